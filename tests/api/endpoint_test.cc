/*
 * Runs the generic endpoint operations against a local HTTP service, using a record type and kind
 * made up for these tests. A test sets a reply, which stays in force until the next one is set,
 * and then calls an operation through a client. It checks the request line or body that arrived,
 * the decoded value, or the exact text of the failure. The service keeps its requests in order for
 * the whole test, so an assertion on them covers all calls made up to that point. Input that must
 * be refused early is proved by an empty request list.
 */
#include "api/endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "endpoint_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A small record that still reaches the main paths of the operations. Extra takes any JSON value,
// which lets the Update test plant a NaN and make the encoding fail.
struct Thing {
  std::string CID;
  std::string Name;
  OpenValue Extra;
  static const json::Fields<Thing>& JSONFields();
};

// The omit marks decide the bodies expected below: an empty CID and a null Extra disappear, while
// the name is written even when empty. A default Thing therefore encodes as {"name":""}.
const json::Fields<Thing>& Thing::JSONFields() {
  static const json::Fields<Thing> f{
      json::Member("_cid", &Thing::CID, json::kOmitEmpty),
      json::Member("name", &Thing::Name),
      json::Member("extra", &Thing::Extra, json::kOmitEmpty),
  };
  return f;
}

// The singular appears in messages about one record ("fetching thing"), the plural in those about
// lists ("fetching things"), and the path starts each request target. The static is shared by all
// tests, so a test that needs other settings changes a copy.
const Kind& ThingKind() {
  static const Kind k = Kind::Family("thing", "things", "/thing");
  return k;
}

class EndpointTest : public ::testing::Test {
 protected:
  // Must be declared before client_: members are initialised in declaration order, and the client
  // is made from this service.
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

TEST_F(EndpointTest, FetchCompletesAndEscapesTheCID) {
  struct Case {
    std::string cid;
    std::string request;
  };
  // A bare id gets the kind's path put in front, a full CID keeps its own, and what follows is
  // escaped as one segment. In "a b%2F" the percent sign itself is encoded, giving a%20b%252F, so
  // text that already looks escaped cannot turn into a slash when the service decodes it.
  const Case cases[] = {
      {"12", "GET /thing/12"},
      {"/thing/12", "GET /thing/12"},
      {"abc-1.2_3~", "GET /thing/abc-1.2_3~"},
      // Ids from outside stay inside the kind's path and add no query.
      {"12/../../account/current", "GET /thing/12%2F..%2F..%2Faccount%2Fcurrent"},
      {"/thing/1?search=x#f", "GET /thing/1%3Fsearch%3Dx%23f"},
      {"a b%2F", "GET /thing/a%20b%252F"},
      {"..a", "GET /thing/..a"},
  };
  // No reply has to be set: the service starts with status 200 and {}, which decodes to a Thing
  // with default fields.
  for (const Case& c : cases) {
    Result<Thing> r = endpoint::Fetch<Thing>(*client_, ThingKind(), c.cid);
    ASSERT_TRUE(r.ok()) << c.cid << ": " << r.status().message();
  }
  std::vector<std::string> want;
  for (const Case& c : cases) want.push_back(c.request);
  EXPECT_EQ(service_.requests(), want);
}

TEST_F(EndpointTest, BadCIDsFailWithoutARequest) {
  struct Case {
    CIDType cid;
    std::string message;
  };
  // The message shows the CID after completion, so the bare ".." is reported as /thing/.., while
  // "/thing" starts with a slash and is reported as given. Dot segments have to be refused
  // outright, because escaping leaves dots unchanged and a URL parser may resolve them to another
  // path.
  const Case cases[] = {
      {std::nullopt, "invalid thing CID (none)"},
      {"", "invalid thing CID (none)"},
      {"/thing", "invalid thing CID (/thing)"},
      {"/thing/", "invalid thing CID (/thing/)"},
      {"/things/1", "invalid thing CID (/things/1)"},
      {"/thing/1\n2", "invalid thing CID (/thing/1\n2)"},
      {"..", "invalid thing CID (/thing/..)"},
      {"/thing/.", "invalid thing CID (/thing/.)"},
  };
  for (const Case& c : cases) {
    // Both operations must give the same text, without a prefix such as "fetching thing: ".
    EXPECT_EQ(endpoint::Fetch<Thing>(*client_, ThingKind(), c.cid).status().message(), c.message);
    EXPECT_EQ(endpoint::DeleteByCID(*client_, ThingKind(), c.cid).status().message(), c.message);
  }
  EXPECT_THAT(service_.requests(), IsEmpty());
}

TEST_F(EndpointTest, FetchOutcomes) {
  // The member "other" has no entry in the field table and is skipped without an error.
  service_.Reply(200, R"({"_cid":"/thing/1","name":"n","other":1})");
  Result<Thing> ok = endpoint::Fetch<Thing>(*client_, ThingKind(), "1");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->CID, "/thing/1");
  EXPECT_EQ(ok->Name, "n");

  // A JSON null counts as success and gives a record with default fields, so ok() alone does not
  // show that the service sent an object.
  service_.Reply(200, "null");
  Result<Thing> null_reply = endpoint::Fetch<Thing>(*client_, ThingKind(), "1");
  ASSERT_TRUE(null_reply.ok());
  EXPECT_EQ(null_reply->CID, "");

  service_.Reply(404, "no such thing");
  EXPECT_EQ(endpoint::Fetch<Thing>(*client_, ThingKind(), "1").status().message(),
            "fetching thing: API response code 404: no such thing");

  // A reply that arrived but does not fit the record is reported as "parsing", which sets it apart
  // from the "fetching" of a refused request.
  service_.Reply(200, R"({"name": 3})");
  EXPECT_EQ(endpoint::Fetch<Thing>(*client_, ThingKind(), "1").status().message(),
            R"(parsing thing: json: member "name": want text, got 3)");
  EXPECT_THAT(service_.debug_lines(), IsEmpty());  // debug off
}

TEST_F(EndpointTest, DebugLinesOnlyWithDebug) {
  // This client shares the service's request list and log with the fixture's client.
  std::shared_ptr<API> debug = service_.Client(true);
  service_.Reply(200, R"({"name":"n"})");
  ASSERT_TRUE(endpoint::Fetch<Thing>(*debug, ThingKind(), "1").ok());
  Thing t;
  t.CID = "/thing/1";
  ASSERT_TRUE(endpoint::Update(*debug, ThingKind(), &t).ok());
  ASSERT_TRUE(endpoint::Create(*debug, ThingKind(), &t).ok());
  // Fetch logs the JSON it received, Update and Create the JSON they send. The lines come in call
  // order.
  EXPECT_THAT(service_.debug_lines(),
              ElementsAre(R"(fetch thing, received JSON: {"name":"n"})",
                          R"(update thing, sending JSON: {"_cid":"/thing/1","name":""})",
                          R"(create thing, sending JSON: {"_cid":"/thing/1","name":""})"));
}

TEST_F(EndpointTest, FetchAll) {
  service_.Reply(200, R"([{"name":"a"},{"name":"b"}])");
  Result<std::vector<Thing>> all = endpoint::FetchAll<Thing>(*client_, ThingKind());
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].Name, "b");

  // A null list reply is an empty list, not a failure.
  service_.Reply(200, "null");
  Result<std::vector<Thing>> none = endpoint::FetchAll<Thing>(*client_, ThingKind());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  service_.Reply(200, R"({"name":"a"})");
  EXPECT_EQ(endpoint::FetchAll<Thing>(*client_, ThingKind()).status().message(),
            "parsing things: json: want a list, got object");
  service_.Reply(400, "bad");
  EXPECT_EQ(endpoint::FetchAll<Thing>(*client_, ThingKind()).status().message(),
            "fetching things: API response code 400: bad");
  // The two failing calls are counted too, since their errors arise only after the request was
  // answered.
  EXPECT_THAT(service_.requests(),
              ElementsAre("GET /thing", "GET /thing", "GET /thing", "GET /thing"));
}

TEST_F(EndpointTest, Update) {
  // A bare nullptr gives the compiler no record type to deduce, so the template argument is
  // spelled out.
  EXPECT_EQ(endpoint::Update<Thing>(*client_, ThingKind(), nullptr).status().message(),
            "invalid thing config (nil)");
  Thing bare;
  bare.CID = "42";  // update never completes a CID
  EXPECT_EQ(endpoint::Update(*client_, ThingKind(), &bare).status().message(),
            "invalid thing CID (42)");
  Thing nan;
  nan.CID = "/thing/1";
  // NaN has no JSON form, so the update fails while encoding the body, before a request is made.
  nan.Extra = std::nan("");
  EXPECT_EQ(endpoint::Update(*client_, ThingKind(), &nan).status().message(),
            "json: unsupported value: NaN");
  Kind wrapping = ThingKind();
  // With this flag the same encoding error gains the prefix "updating thing: "; without it the
  // error comes through bare.
  wrapping.update_encode_with_context = true;
  EXPECT_EQ(endpoint::Update(*client_, wrapping, &nan).status().message(),
            "updating thing: json: unsupported value: NaN");
  // This has to stand before the first successful update, because requests add up over the test.
  EXPECT_THAT(service_.requests(), IsEmpty());

  Thing t;
  t.CID = "/thing/1";
  t.Name = "x";
  service_.Reply(200, R"({"_cid":"/thing/1","name":"stored"})");
  Result<Thing> stored = endpoint::Update(*client_, ThingKind(), &t);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->Name, "stored");
  EXPECT_EQ(t.Name, "x");  // the given record is left alone
  ASSERT_EQ(service_.seen().size(), 1u);
  EXPECT_EQ(service_.seen()[0].body, R"({"_cid":"/thing/1","name":"x"})");

  service_.Reply(403, "no");
  EXPECT_EQ(endpoint::Update(*client_, ThingKind(), &t).status().message(),
            "updating thing: API response code 403: no");
  service_.Reply(200, "[]");
  EXPECT_EQ(endpoint::Update(*client_, ThingKind(), &t).status().message(),
            "parsing thing: json: want an object, got list");
  // The record's own CID is escaped as well: it may come from an import.
  service_.Reply(200, "{}");
  // The /thing/ prefix makes this a valid CID. The rest is escaped as one segment: ? becomes %3F,
  // = becomes %3D and / becomes %2F, while the dots stay.
  t.CID = "/thing/1?x=../2";
  ASSERT_TRUE(endpoint::Update(*client_, ThingKind(), &t).ok());
  EXPECT_THAT(service_.requests(), ElementsAre("PUT /thing/1", "PUT /thing/1", "PUT /thing/1",
                                               "PUT /thing/1%3Fx%3D..%2F2"));
}

TEST_F(EndpointTest, Create) {
  EXPECT_EQ(endpoint::Create<Thing>(*client_, ThingKind(), nullptr).status().message(),
            "invalid thing config (nil)");
  Thing t;
  // Create posts to the kind's own path and does not check the CID, which still travels in the
  // body.
  t.CID = "ignored";
  service_.Reply(200, R"({"_cid":"/thing/9"})");
  Result<Thing> made = endpoint::Create(*client_, ThingKind(), &t);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->CID, "/thing/9");
  service_.Reply(404, "gone");
  EXPECT_EQ(endpoint::Create(*client_, ThingKind(), &t).status().message(),
            "creating thing: API response code 404: gone");
  EXPECT_THAT(service_.requests(), ElementsAre("POST /thing", "POST /thing"));
  EXPECT_EQ(service_.seen()[0].body, R"({"_cid":"ignored","name":""})");
}

TEST_F(EndpointTest, CreateDebugLineAfterPostOnlyOnSuccess) {
  std::shared_ptr<API> debug = service_.Client(true);
  Kind after = ThingKind();
  // With this flag the debug line waits for the POST to succeed, so the refused creation below
  // must leave the log empty.
  after.create_debug_after_post = true;
  Thing t;
  service_.Reply(404, "refused");
  EXPECT_EQ(endpoint::Create(*debug, after, &t).status().message(),
            "creating thing: API response code 404: refused");
  EXPECT_THAT(service_.debug_lines(), IsEmpty());
  service_.Reply(200, "{}");
  ASSERT_TRUE(endpoint::Create(*debug, after, &t).ok());
  EXPECT_THAT(service_.debug_lines(), ElementsAre(R"(create thing, sending JSON: {"name":""})"));
}

TEST_F(EndpointTest, Delete) {
  EXPECT_EQ(endpoint::Delete<Thing>(*client_, ThingKind(), nullptr).status().message(),
            "invalid thing config (nil)");
  Thing none;
  EXPECT_EQ(endpoint::Delete(*client_, ThingKind(), &none).status().message(),
            "invalid thing CID (none)");
  Thing t;
  t.CID = "/thing/3";
  // A 204 with an empty body gives true, although empty text would not decode as JSON.
  service_.Reply(204, "");
  Result<bool> yes = endpoint::Delete(*client_, ThingKind(), &t);
  ASSERT_TRUE(yes.ok());
  EXPECT_TRUE(*yes);
  ASSERT_TRUE(endpoint::DeleteByCID(*client_, ThingKind(), "7").ok());
  service_.Reply(404, "x");
  EXPECT_EQ(endpoint::DeleteByCID(*client_, ThingKind(), "7").status().message(),
            "deleting thing: API response code 404: x");
  EXPECT_THAT(service_.requests(),
              ElementsAre("DELETE /thing/3", "DELETE /thing/7", "DELETE /thing/7"));
}

TEST_F(EndpointTest, SearchQueries) {
  struct Case {
    std::optional<SearchQueryType> query;
    std::optional<SearchFilterType> filter;
    std::string request;
  };
  // Parameters come out sorted by name, so e precedes f[] although it is listed second, while the
  // values of one name keep their order (2, then 1). The query text goes in as "search", ahead of
  // a filter of that name. A space becomes + here, not the %20 used in paths. Filters without
  // values add nothing, and with no parameters left the request is a plain GET /thing.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "GET /thing"},
      {"", SearchFilterType{}, "GET /thing"},
      {std::nullopt, SearchFilterType{{"f", {}}, {"g", {}}}, "GET /thing"},
      {"a b", SearchFilterType{{"f", {"2", "1"}}}, "GET /thing?f=2&f=1&search=a+b"},
      {"q", SearchFilterType{{"search", {"more"}}}, "GET /thing?search=q&search=more"},
      {"(active:1)&x=y#", std::nullopt, "GET /thing?search=%28active%3A1%29%26x%3Dy%23"},
      {std::nullopt, SearchFilterType{{"f[]", {"/a/b"}}, {"e", {"1"}}},
       "GET /thing?e=1&f%5B%5D=%2Fa%2Fb"},
  };
  service_.Reply(200, "[]");
  for (const Case& c : cases) {
    // Search takes pointers, with null for an absent part. They point into cases, which outlives
    // the calls.
    const SearchQueryType* q = c.query ? &*c.query : nullptr;
    const SearchFilterType* f = c.filter ? &*c.filter : nullptr;
    ASSERT_TRUE(endpoint::Search<Thing>(*client_, ThingKind(), q, f).ok());
  }
  std::vector<std::string> want;
  for (const Case& c : cases) want.push_back(c.request);
  EXPECT_EQ(service_.requests(), want);
}

TEST_F(EndpointTest, SearchFailures) {
  SearchQueryType q = "x";
  service_.Reply(400, "bad");
  EXPECT_EQ(endpoint::Search<Thing>(*client_, ThingKind(), &q, nullptr).status().message(),
            "searching things: API response code 400: bad");
  // Nothing to search: the fetch all's messages.
  EXPECT_EQ(endpoint::Search<Thing>(*client_, ThingKind(), nullptr, nullptr).status().message(),
            "fetching things: API response code 400: bad");
  service_.Reply(200, "{}");
  EXPECT_EQ(endpoint::Search<Thing>(*client_, ThingKind(), &q, nullptr).status().message(),
            "parsing things: json: want a list, got object");
  Kind bare = ThingKind();
  // With search_parse changed, the decoding error arrives without the "parsing things: " prefix
  // seen above.
  bare.search_parse = "";
  EXPECT_EQ(endpoint::Search<Thing>(*client_, bare, &q, nullptr).status().message(),
            "json: want a list, got object");
}

TEST(EndpointPathTest, Escaping) {
  EXPECT_EQ(endpoint::EscapePathSegment("AZaz09-._~"), "AZaz09-._~");
  // Bytes are encoded one by one with uppercase hex digits, so 0xff becomes %FF even though it is
  // not valid UTF-8.
  EXPECT_EQ(endpoint::EscapePathSegment("/?#%& +\xff"), "%2F%3F%23%25%26%20%2B%FF");
  // A leading slash is enough for CompleteCID to leave the text alone, even under another path.
  // Refusing a wrong path is a separate step, as the bad CID cases show.
  EXPECT_EQ(endpoint::CompleteCID(ThingKind(), "/thingamajig/1"), "/thingamajig/1");
  EXPECT_EQ(endpoint::CompleteCID(ThingKind(), "5"), "/thing/5");
  EXPECT_EQ(*endpoint::PathOfCID(ThingKind(), "/thing/123"), "/thing/123");
}

}  // namespace
}  // namespace api
