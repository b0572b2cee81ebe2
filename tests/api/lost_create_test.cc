// A create whose answer was lost: the match rule that tells the object at the
// service, and the whole finding against the stand-in service with its clock
// set off this host's.
#include "api/lost_create.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/check_bundle.h"
#include "api/contact_group.h"
#include "api/notices.h"
#include "api/worksheet.h"
#include "main_test_util.h"
#include "standin/server.h"

namespace api::lost_create {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// ---------------------------------------------------------------------------
// The match rule.

struct MatchCase {
  std::string name;
  std::string held;           // the list the service gives
  std::vector<size_t> equal;  // the records equal to what was sent
  std::vector<size_t> taken;  // of those, the ones taken for the object
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

// The POST was in flight from 1000 to 1010 by the service's clock.
constexpr Window kWindow{1000, 1010};

// What the create sent: a nested record with a number, a list and an unset member.
const Json kSent = Json::parse(R"({"title":"w","graphs":[{"graph":"/graph/1","n":2}],
                                   "smart_queries":null,"favourite":false})");

class FindTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FindTest, TakesOnlyWholeMatchesMadeWhileThePOSTWasInFlight) {
  const Json held = Json::parse(GetParam().held);
  Findings got = Find(kSent, held, {}, kWindow, [](const std::string& cid) {
    return cid == "/worksheet/99";  // handed out to another create
  });
  EXPECT_THAT(got.equal, ElementsAreArray(GetParam().equal));
  EXPECT_THAT(got.taken, ElementsAreArray(GetParam().taken));
}

#define W(cid, more) \
  R"({"_cid":")" cid \
  R"(","title":"w","graphs":[{"graph":"/graph/1","n":2}],"favourite":false)" more "}"
#define MADE(t) R"(,"_created":)" #t

const MatchCase kMatchCases[] = {
    {"None", "[]", {}, {}},
    {"OneMadeInFlight", "[" W("/worksheet/1", MADE(1005)) "]", {0}, {0}},
    {"TwoMadeInFlight",
     "[" W("/worksheet/1", MADE(1005)) "," W("/worksheet/2", MADE(1006)) "]",
     {0, 1},
     {0, 1}},
    // No creation time: equal, but never taken.
    {"OneThatTellsNoTime", "[" W("/worksheet/1", "") "]", {0}, {}},
    {"LastChangedInFlightIsNoCreationTime",
     "[" W("/worksheet/1", R"(,"_last_modified":1005)") "]",
     {0},
     {}},
    {"MadeBeforeThePOST", "[" W("/worksheet/1", MADE(999)) "]", {0}, {}},
    {"MadeAsThePOSTWentOut", "[" W("/worksheet/1", MADE(1000)) "]", {0}, {0}},
    {"MadeAsThePOSTFailed", "[" W("/worksheet/1", MADE(1010)) "]", {0}, {0}},
    {"MadeAfterThePOSTFailed", "[" W("/worksheet/1", MADE(1011)) "]", {0}, {}},
    {"OneThatDiffersInAField",
     R"([{"_cid":"/worksheet/1","title":"x","graphs":[{"graph":"/graph/1","n":2}],"favourite":false,"_created":1005}])",
     {},
     {}},
    {"OneThatDiffersDeepInAList",
     R"([{"_cid":"/worksheet/1","title":"w","graphs":[{"graph":"/graph/1","n":3}],"favourite":false,"_created":1005}])",
     {},
     {}},
    {"OneMissingAMemberSent",
     R"([{"_cid":"/worksheet/1","title":"w","favourite":false,"_created":1005}])",
     {},
     {}},
    {"OneWithALongerList",
     R"([{"_cid":"/worksheet/1","title":"w","graphs":[{"graph":"/graph/1","n":2},{}],"favourite":false,"_created":1005}])",
     {},
     {}},
    // Members the request did not set: the service's own, or empty ones, are no difference.
    {"ServiceMembersBesideTheSentOnes",
     "[" W("/worksheet/1", R"(,"_created":1001,"_active":true,"smart_queries":[],"notes":"")") "]",
     {0},
     {0}},
    {"AMemberTheRequestDidNotSet",
     "[" W("/worksheet/1", MADE(1005) R"(,"tags":["team:b"])") "]",
     {},
     {}},
    {"AnUnsetMemberSetAtTheService",
     "[" W("/worksheet/1", MADE(1005) R"(,"smart_queries":[{"query":"x"}])") "]",
     {},
     {}},
    {"ANestedMemberTheRequestDidNotSet",
     R"([{"_cid":"/worksheet/1","title":"w","graphs":[{"graph":"/graph/1","n":2,"axis":"l"}],"favourite":false,"_created":1005}])",
     {},
     {}},
    {"NumbersByValue",
     R"([{"_cid":"/worksheet/1","title":"w","graphs":[{"graph":"/graph/1","n":2.0}],"favourite":false,"_created":1005}])",
     {0},
     {0}},
    {"HandedOutToAnotherCreate",
     "[" W("/worksheet/99", MADE(1005)) "," W("/worksheet/3", MADE(1005)) "]",
     {1},
     {1}},
    {"NoCIDNoObject",
     R"([{"title":"w","graphs":[{"graph":"/graph/1","n":2}],"favourite":false,"_created":1005}])",
     {},
     {}},
    {"OlderTwinAndTheNewOne",
     "[" W("/worksheet/1", MADE(10)) "," W("/worksheet/2", MADE(1005)) "]",
     {0, 1},
     {1}},
};

#undef MADE
#undef W

INSTANTIATE_TEST_SUITE_P(Cases, FindTest, ::testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return info.param.name; });

TEST(MatchesTest, KindsMustAgree) {
  EXPECT_FALSE(Matches(Json::parse(R"({"a":"1"})"), Json::parse(R"({"a":1})"), {}));
  EXPECT_FALSE(Matches(Json::parse(R"({"a":true})"), Json::parse(R"({"a":1})"), {}));
  EXPECT_FALSE(
      Matches(Json::parse(R"({"a":-1})"), Json::parse(R"({"a":18446744073709551615})"), {}));
  EXPECT_FALSE(Matches(Json::parse(R"({"a":{"b":1}})"), Json::parse(R"({"a":[1]})"), {}));
  EXPECT_FALSE(Matches(Json::parse(R"({"a":[]})"), Json::parse(R"({"a":[1]})"), {}));
}

TEST(MatchesTest, UnsetIsUnsetHoweverWritten) {
  EXPECT_TRUE(Matches(Json::parse(R"({"a":null,"b":[],"c":""})"),
                      Json::parse(R"({"a":"","c":null,"d":{},"e":false,"f":0})"), {}));
  EXPECT_FALSE(Matches(Json::parse(R"({"a":null})"), Json::parse(R"({"a":"x"})"), {}));
  EXPECT_FALSE(Matches(Json::parse(R"({"a":{}})"), Json::parse(R"({"a":{"b":1}})"), {}));
}

TEST(MatchesTest, MembersTheServiceFillsIn) {
  const Json sent = Json::parse(R"({"config":{"url":"u"},"_cid":null})");
  const Json held = Json::parse(
      R"({"config":{"url":"u","reverse:secret_key":"k"},"_cid":"/check_bundle/1","_checks":["/check/1"]})");
  EXPECT_TRUE(Matches(sent, held, {"config.reverse:secret_key"}));
  EXPECT_FALSE(Matches(sent, held, {}));
  // Only at the path named.
  EXPECT_FALSE(Matches(Json::parse(R"({"reverse:secret_key":null})"),
                       Json::parse(R"({"reverse:secret_key":"k"})"),
                       {"config.reverse:secret_key"}));
}

TEST(WindowTest, ReadsTheServiceClockLessTheTimesSinceThePOSTBeganAndEnded) {
  RequestNotes post, look;
  post.began = std::chrono::steady_clock::time_point{} + std::chrono::seconds(100);
  post.ended = post.began + std::chrono::milliseconds(1500);
  look.answered = post.began + std::chrono::milliseconds(2300);
  look.date = "Tue, 14 Nov 2023 22:13:20 GMT";  // 1700000000
  std::optional<Window> w = WindowOf(post, look);
  ASSERT_TRUE(w.has_value());
  // 2.3 s rounded up and 0.8 s rounded down, and one second for the header's whole seconds.
  EXPECT_EQ(w->not_before, 1700000000 - 3 - 1);
  EXPECT_EQ(w->not_after, 1700000000 - 0 + 1);
  // Without the service's clock there is no window.
  look.date = "";
  EXPECT_FALSE(WindowOf(post, look).has_value());
  look.date = "yesterday";
  EXPECT_FALSE(WindowOf(post, look).has_value());
}

TEST(WindowTest, HTTPDates) {
  EXPECT_EQ(ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHTTPDate("Tue, 14 Nov 2023 22:13:20 GMT"), 1700000000);
  EXPECT_EQ(ParseHTTPDate("Thu, 29 Feb 2024 00:00:00 GMT"), 1709164800);
  EXPECT_EQ(ParseHTTPDate("Fri, 31 Feb 2023 00:00:00 GMT"), std::nullopt);
  EXPECT_EQ(ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT trailing"), std::nullopt);
  EXPECT_EQ(ParseHTTPDate(""), std::nullopt);
}

TEST(NameOfTest, FirstNameMemberThatIsSet) {
  EXPECT_EQ(NameOf(Json::parse(R"({"display_name":"web","name":"x"})")), "web");
  EXPECT_EQ(NameOf(Json::parse(R"({"name":"","title":"t"})")), "t");
  EXPECT_EQ(NameOf(Json::parse(R"({"item":"/check/1"})")), "/check/1");
  EXPECT_EQ(NameOf(Json::parse(R"({"x":1})")), "");
}

// ---------------------------------------------------------------------------
// The finding against the stand-in, the connection closed once it stored the object.

class LostCreateTest : public ::testing::Test {
 protected:
  static constexpr char kToken[] = "lost-create-token";

  // skew: the service's clock minus this host's.
  void Start(std::chrono::seconds skew, standin::Json seed = standin::DefaultSeed()) {
    standin::ServerOptions o;
    o.token = kToken;
    o.seed = std::move(seed);
    o.store.now = [skew] {
      return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                       (std::chrono::system_clock::now() + skew).time_since_epoch())
                                       .count());
    };
    server_ = std::make_unique<standin::Server>(std::move(o));
    ASSERT_TRUE(server_->Start().ok());
    Config cfg;
    cfg.URL = server_->BaseUrl();
    cfg.TokenKey = kToken;
    cfg.Log = log_;
    auto made = New(&cfg);
    ASSERT_TRUE(made.ok());
    client_ = *made;
    client_->SetClockForTesting(clock_.AsClock());
    client_->EnableExponentialBackoff();
  }

  void LoseTheAnswer(const std::string& prefix, standin::Json more = standin::Json::object()) {
    standin::Json rule = {{"prefix", prefix}, {"method", "POST"}, {"close_after_serving", true}};
    rule.update(more);
    ASSERT_TRUE(server_->faults().Add({{"faults", {rule}}}).ok());
  }

  size_t Posts() {
    size_t n = 0;
    for (const auto& r : server_->request_log().Entries()) n += r.value("method", "") == "POST";
    return n;
  }

  standin::Json Held(const std::string& kind) { return server_->store().Objects(false, kind); }

  static CheckBundle Bundle(const std::string& name) {
    CheckBundle b = NewCheckBundle();
    b.DisplayName = name;
    b.Brokers = {"/broker/1"};
    b.Target = "h.example.invalid";
    b.Type = "http";
    (*b.Config)["url"] = "https://h.example.invalid/";
    b.Metrics = {CheckBundleMetric{.Name = "code", .Type = "text"}};
    return b;
  }

  std::shared_ptr<testing::CaptureLogger> log_ = std::make_shared<testing::CaptureLogger>();
  testing::RecordingClock clock_;
  std::unique_ptr<standin::Server> server_;
  std::shared_ptr<API> client_;
};

// The service's clock an hour behind this host's: an object it stamps an hour
// "before" the request is still the one the request made. The adoption is a
// notice for the user, not only a log line.
TEST_F(LostCreateTest, AdoptsTheOneObjectWithTheServiceClockBehind) {
  Start(-std::chrono::hours(1));
  LoseTheAnswer("/check_bundle");
  CheckBundle want = Bundle("web");
  NoticeCollector notices;
  Result<CheckBundle> got = CreateCheckBundle(*client_, &want);
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ(Posts(), 1u);
  standin::Json held = Held("check_bundle");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(got->CID, held[0].value("_cid", ""));
  EXPECT_EQ(got->DisplayName, "web");
  EXPECT_THAT(log_->all(), HasSubstr("no answer came to the POST, but the service holds one "
                                     "check bundle \"web\" equal to it, made while it was in "
                                     "flight ("));
  EXPECT_THAT(log_->all(), HasSubstr("): " + got->CID + " is taken as the one created"));
  std::vector<Notice> shown = notices.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "The check bundle " + got->CID +
                                  " was taken over after the answer to its create was lost");
  EXPECT_THAT(shown[0].detail,
              HasSubstr("No answer came to the POST that creates the check bundle \"web\" ("));
  EXPECT_THAT(shown[0].detail, HasSubstr("The service holds exactly one check bundle equal to it "
                                         "in every member sent, setting no other, made at "));
  EXPECT_THAT(shown[0].detail, HasSubstr(got->CID + " is taken as the one created."));
}

// The service's clock an hour ahead: a twin it made half an hour ago (after the
// request by this host's clock) is older than the request by the service's.
TEST_F(LostCreateTest, AnOlderTwinIsToldApartByTheServiceClock) {
  standin::Json seed = standin::DefaultSeed();
  standin::Json twin = standin::Json::parse(json::Encode(Bundle("web")).value());
  twin["_cid"] = "/check_bundle/500";
  twin["_created"] =
      std::chrono::duration_cast<std::chrono::seconds>(
          (std::chrono::system_clock::now() + std::chrono::minutes(30)).time_since_epoch())
          .count();
  seed["check_bundle"] = standin::Json::array({twin});
  Start(std::chrono::hours(1), seed);
  LoseTheAnswer("/check_bundle");
  CheckBundle want = Bundle("web");
  Result<CheckBundle> got = CreateCheckBundle(*client_, &want);
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_NE(got->CID, "/check_bundle/500");
  EXPECT_EQ(Held("check_bundle").size(), 1u);  // the seeded twin is not counted here
}

// A kind that records no time of creation: the object the POST made and two
// twins made before are alike, and even the one alone would not be known as
// the POST's, so none is taken and the error lists them.
TEST_F(LostCreateTest, AKindWithoutCreationTimesIsNeverTaken) {
  Worksheet w = NewWorksheet();
  w.Title = "twins";
  standin::Json seed = standin::DefaultSeed();
  const standin::Json twin = standin::Json::parse(json::Encode(w).value());
  seed["worksheet"] = standin::Json::array({twin, twin});
  Start(std::chrono::seconds(0), seed);
  LoseTheAnswer("/worksheet", {{"times", 2}});
  Result<Worksheet> got = CreateWorksheet(*client_, &w);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.status().outcome_unknown());
  standin::Json held = server_->store().Objects(true, "worksheet");
  ASSERT_EQ(held.size(), 3u);
  const std::string cids = held[0].value("_cid", "") + ", " + held[1].value("_cid", "") + ", " +
                           held[2].value("_cid", "");
  const std::string& msg = got.status().message();
  EXPECT_THAT(msg, ::testing::StartsWith("creating worksheet: "));
  EXPECT_THAT(msg, HasSubstr("no answer came, so the service may hold the worksheet \"twins\" "
                             "all the same: the service records no time of creation for "
                             "worksheets, so the 3 worksheets it lists equal to the one sent (" +
                             cids +
                             ") cannot be told from one made by another or before; none "
                             "is taken"));

  w.Title = "alone";
  got = CreateWorksheet(*client_, &w);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.status().message(),
              HasSubstr("the one worksheet it lists equal to the one sent (/worksheet/4) cannot "
                        "be told from one made by another or before; none is taken"));
  EXPECT_EQ(Posts(), 2u);
}

// An equal contact group whose owner edits it while the POST is in flight (the
// service dropped the POST unserved): its change time falls in the window, but
// a change time is no time of creation, so it is not taken.
TEST_F(LostCreateTest, AnEditedLookAlikeIsNotTaken) {
  ContactGroup mine = NewContactGroup();
  mine.Name = "ops";
  standin::Json seed = standin::DefaultSeed();
  standin::Json theirs = standin::Json::parse(json::Encode(mine).value());
  theirs["_cid"] = "/contact_group/77";
  seed["contact_group"] = standin::Json::array({theirs});
  Start(std::chrono::seconds(0), seed);
  ASSERT_TRUE(server_->faults()
                  .Add({{"faults",
                         {{{"prefix", "/contact_group"},
                           {"method", "POST"},
                           {"latency_ms", 1500},
                           {"close", true}}}}})
                  .ok());
  std::thread owner([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    standin::Json same = theirs;
    same.erase("_cid");
    server_->store().Replace("contact_group", "77", same);
  });
  Result<ContactGroup> got = CreateContactGroup(*client_, &mine);
  owner.join();
  ASSERT_FALSE(got.ok()) << "took " << got->CID;
  EXPECT_TRUE(got.status().outcome_unknown());
  EXPECT_THAT(got.status().message(),
              HasSubstr("the service records no time of creation for contact groups, so the one "
                        "contact group it lists equal to the one sent (/contact_group/77) cannot "
                        "be told from one made by another or before; none is taken"));
}

// The POST dropped unserved, and while the lookup is held up another workspace
// makes an equal check bundle: made after the POST had failed, it is another's.
TEST_F(LostCreateTest, ALookAlikeMadeAfterThePOSTFailedIsNotTaken) {
  Start(std::chrono::seconds(0));
  ASSERT_TRUE(server_->faults()
                  .Add({{"faults",
                         {{{"prefix", "/check_bundle"}, {"method", "POST"}, {"close", true}},
                          {{"prefix", "/check_bundle"}, {"method", "GET"}, {"latency_ms", 3000}}}}})
                  .ok());
  const standin::Json body = standin::Json::parse(json::Encode(Bundle("web")).value());
  std::thread other([&] {
    // The lookup has begun (its fault used up), 2.5 s after the POST failed.
    while (server_->faults().ToJson()["faults"][1].value("left", 1) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    server_->store().Create("check_bundle", body);
  });
  CheckBundle want = Bundle("web");
  Result<CheckBundle> got = CreateCheckBundle(*client_, &want);
  other.join();
  ASSERT_FALSE(got.ok()) << "took " << got->CID;
  EXPECT_THAT(got.status().message(),
              HasSubstr("the one check bundle it lists equal to the one sent (/check_bundle/1) "
                        "was made before the POST went out or after it had failed, so none is "
                        "taken"));
}

struct GatewayCase {
  int status;
  std::string kind;  // "check_bundle" (taken) or "worksheet" (no time of creation)
};

void PrintTo(const GatewayCase& c, std::ostream* os) { *os << c.status << " " << c.kind; }

class GatewayTest : public LostCreateTest, public ::testing::WithParamInterface<GatewayCase> {};

// The service stored the POST, then a gateway answered 502 or 504 in its place: the POST is
// not sent again (no second object); the object is looked for as after a lost answer.
TEST_P(GatewayTest, AGatewayAnswerToAPOSTIsNotRepeated) {
  const GatewayCase& c = GetParam();
  Start(std::chrono::seconds(0));
  LoseTheAnswer("/" + c.kind, {{"close_after_serving", nullptr},
                               {"after_serving", {{"status", c.status}, {"body", "<html>"}}}});
  if (c.kind == "check_bundle") {
    CheckBundle want = Bundle("web");
    Result<CheckBundle> got = CreateCheckBundle(*client_, &want);
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(got->CID, Held("check_bundle")[0].value("_cid", ""));
  } else {
    Worksheet w = NewWorksheet();
    w.Title = "w";
    Result<Worksheet> got = CreateWorksheet(*client_, &w);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.status().outcome_unknown());
    EXPECT_THAT(got.status().message(),
                HasSubstr("- response: " + std::to_string(c.status) +
                          " <html>; a gateway "
                          "answered " +
                          std::to_string(c.status) +
                          " in the service's place, so "
                          "the service may hold the worksheet \"w\" all the same"));
  }
  EXPECT_EQ(Posts(), 1u);
  EXPECT_EQ(Held(c.kind).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, GatewayTest,
    ::testing::Values(GatewayCase{502, "check_bundle"}, GatewayCase{504, "check_bundle"},
                      GatewayCase{502, "worksheet"}, GatewayCase{504, "worksheet"}),
    [](const auto& info) { return info.param.kind + "_" + std::to_string(info.param.status); });

// A reply to a POST that came whole but does not decode: the object may exist, and the error
// says so with its CID when the reply names one.
TEST_F(LostCreateTest, AReplyThatDoesNotDecodeSaysTheObjectMayExist) {
  Start(std::chrono::seconds(0));
  ASSERT_TRUE(server_->faults()
                  .Add({{"faults",
                         {{{"prefix", "/worksheet"},
                           {"method", "POST"},
                           // "title":"w" becomes "title":w
                           {"after_serving",
                            {{"replace", "\"title\":\"w\""}, {"with_hex", "227469746c65223a77"}}}},
                          {{"prefix", "/worksheet"},
                           {"method", "POST"},
                           {"after_serving", {{"truncate", 5}}}}}}})
                  .ok());
  Worksheet w = NewWorksheet();
  w.Title = "w";
  Result<Worksheet> got = CreateWorksheet(*client_, &w);
  ASSERT_FALSE(got.ok());
  const std::string cid = Held("worksheet")[0].value("_cid", "");
  EXPECT_THAT(got.status().message(),
              ::testing::MatchesRegex("creating worksheet: the service took the POST, but its "
                                      "reply did not decode \\(parsing worksheet: json: .*\\), "
                                      "so the worksheet \"w\" may exist all the same \\(its CID: " +
                                      cid + "\\)"));
  EXPECT_TRUE(got.status().outcome_unknown());
  EXPECT_EQ(got.status().unknown_object(), cid);

  got = CreateWorksheet(*client_, &w);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.status().message(), ::testing::EndsWith("may exist all the same"));
  EXPECT_EQ(got.status().unknown_object(), "");
  EXPECT_EQ(Posts(), 2u);
}

// A twin that another create of this process was handed is never taken, even
// when it is the only match.
TEST_F(LostCreateTest, AnObjectHandedToAnotherCreateIsNotTaken) {
  Start(std::chrono::seconds(0));
  Worksheet w = NewWorksheet();
  w.Title = "mine";
  ASSERT_TRUE(CreateWorksheet(*client_, &w).ok());
  ASSERT_TRUE(
      server_->faults()
          .Add({{"faults", {{{"prefix", "/worksheet"}, {"method", "POST"}, {"close", true}}}}})
          .ok());
  Result<Worksheet> got = CreateWorksheet(*client_, &w);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.status().message(), HasSubstr("no worksheet it lists equals the one sent"));
  EXPECT_EQ(Held("worksheet").size(), 1u);
}

// Closed before the service stored anything: nothing to find, and it says so.
TEST_F(LostCreateTest, NothingStoredIsReportedAsNotFound) {
  Start(std::chrono::seconds(0));
  ASSERT_TRUE(
      server_->faults()
          .Add({{"faults", {{{"prefix", "/worksheet"}, {"method", "POST"}, {"close", true}}}}})
          .ok());
  Worksheet w = NewWorksheet();
  w.Title = "lost";
  Result<Worksheet> got = CreateWorksheet(*client_, &w);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.status().outcome_unknown());
  EXPECT_THAT(got.status().message(),
              HasSubstr("may hold the worksheet \"lost\" all the same: no worksheet it lists "
                        "equals the one sent"));
  EXPECT_EQ(Posts(), 1u);
}

// Stop while the POST is in flight: it may finish within its grace, and the service's answer
// makes the object known; no lookup is needed.
TEST_F(LostCreateTest, StopDuringAHeldPOSTLetsTheServiceAnswer) {
  Start(std::chrono::seconds(0));
  ASSERT_TRUE(
      server_->faults()
          .Add({{"faults", {{{"prefix", "/worksheet"}, {"method", "POST"}, {"latency_ms", 1000}}}}})
          .ok());
  std::thread stop([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client_->Interrupt();
  });
  Worksheet w = NewWorksheet();
  w.Title = "stopped";
  Result<Worksheet> got = CreateWorksheet(*client_, &w);
  stop.join();
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ(got->CID, Held("worksheet")[0].value("_cid", ""));
  EXPECT_EQ(server_->request_log().Entries().size(), 1u);
}

// Stop while the POST is held past its grace: cut then, and the lookup still runs, past the
// interruption; the service stores the object only later, so it finds nothing yet.
TEST_F(LostCreateTest, StopPastTheGraceStillLooks) {
  Start(std::chrono::seconds(0));
  Clock c = clock_.AsClock();
  c.stop_grace = std::chrono::milliseconds(200);
  client_->SetClockForTesting(c);
  LoseTheAnswer("/worksheet", {{"latency_ms", 1500}});
  std::thread stop([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client_->Interrupt();
  });
  Worksheet w = NewWorksheet();
  w.Title = "stopped";
  const auto start = std::chrono::steady_clock::now();
  Result<Worksheet> got = CreateWorksheet(*client_, &w);
  stop.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.status().outcome_unknown());
  EXPECT_THAT(got.status().message(), HasSubstr("interrupted"));
  EXPECT_THAT(got.status().message(), HasSubstr("no worksheet it lists equals the one sent"));
  size_t gets = 0;
  for (const auto& r : server_->request_log().Entries()) gets += r.value("method", "") == "GET";
  EXPECT_EQ(gets, 1u);
  // After Stop, the lookup alone goes out.
  RequestNotes notes;
  EXPECT_TRUE(client_->lookupRequest("/worksheet", &notes).ok());
  EXPECT_FALSE(client_->Get("/worksheet").ok());
}

}  // namespace
}  // namespace api::lost_create
