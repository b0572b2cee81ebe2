/*
 * Checks the worksheet resource from three sides: the record built from a configuration, the
 * messages of validation, and what worksheetRead and worksheetCreate exchange with the service
 * fixture. The build tests take configuration text through planned() and ParseConfig to a
 * quorvaneWorksheet; recordOf goes on to encode it and parse the text again, so key order and
 * spacing don't count in the comparison. The service tests put or look up stored objects through
 * the fixture and pass its meta_ to the resource functions. The tests share the one resource that
 * worksheet() returns.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alerting_test_util.h"
#include "quorvane/resource_quorvane_worksheet.h"

namespace quorvane {
namespace {

using framework::Value;
using nlohmann::json;
using testing_util::planned;
using testing_util::validationErrors;

const framework::Resource& worksheet() {
  // The heap-held shared_ptr is made on the first call and never deleted, so the returned
  // reference stays valid until the process ends, whatever the order in which statics are
  // destroyed.
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceWorksheet());
  return **r;
}

quorvaneWorksheet parsed(const std::string& config) {
  auto d = planned(worksheet(), config);
  quorvaneWorksheet w = newWorksheet();
  // EXPECT, as ASSERT's bare return compiles only in a void function. After a failed parse the
  // caller still gets w.
  EXPECT_TRUE(w.ParseConfig(d.get()).ok());
  return w;
}

json recordOf(const std::string& config) {
  quorvaneWorksheet w = parsed(config);
  auto text = api::json::Encode(static_cast<const api::Worksheet&>(w));
  EXPECT_TRUE(text.ok());
  return json::parse(*text);
}

TEST(WorksheetBuild, RecordJSON) {
  struct Case {
    std::string config;
    std::string want;
  };
  // The configuration says "favourite", the record "favorite", and a graph written as "/graph/1"
  // becomes {"graph":"/graph/1"}. Without smart queries that key is missing from the record
  // altogether, while absent tags are null.
  const std::vector<Case> cases = {
      {R"({"title": "t", "favourite": true, "description": "d", "notes": "n",
           "graphs": ["/graph/1"], "tags": ["Env:Prod"],
           "smart_queries": [{"name": "q", "query": "*", "order": ["/graph/1"]}]})",
       R"({"description":"d","favorite":true,"graphs":[{"graph":"/graph/1"}],
           "notes":"n","smart_queries":[{"name":"q","order":["/graph/1"],"query":"*"}],
           "tags":["Env:Prod"],"title":"t"})"},
      // No graphs: an empty list; empty description and notes: absent; no
      // order: an empty order list.
      {R"({"title": "t", "description": "", "notes": "",
           "smart_queries": [{"name": "q", "query": "*"}]})",
       R"({"description":null,"favorite":false,"graphs":[],"notes":null,"tags":null,
           "smart_queries":[{"name":"q","order":[],"query":"*"}],"title":"t"})"},
      // Only an empty graph CID: the list is absent.
      {R"({"title": "t", "graphs": [""]})",
       R"({"description":null,"favorite":false,"graphs":null,"notes":null,
                                      "tags":null,"title":"t"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(recordOf(c.config), json::parse(c.want)) << c.config;
}

TEST(WorksheetBuild, OrderInSetListingOrder) {
  quorvaneWorksheet w = parsed(R"({"title": "t", "smart_queries": [{"name": "q", "query": "*",
      "order": ["c", "a", "b"]}]})");
  // Guards the dereference and the index 0 below.
  ASSERT_TRUE(w.SmartQueries && w.SmartQueries->size() == 1);
  // The expected order is how a set hashed by HashStringValue lists the same three texts, not the
  // written c, a, b.
  framework::Set want(framework::HashStringValue);
  for (const char* s : {"c", "a", "b"}) want.Add(Value(s));
  std::vector<std::string> order;
  for (const Value& v : want.List()) order.push_back(v.AsString());
  EXPECT_EQ((*w.SmartQueries)[0].Order, order);
}

TEST(WorksheetSchema, Validation) {
  // A text that is no graph's CID names no graph.
  EXPECT_EQ(validationErrors(worksheet(), R"({"title": "t", "graphs": ["graph 1"]})"),
            std::vector<std::string>{"Invalid graphs specified (\"graph 1\"): expected a graph "
                                     "CID, \"/graph/<id>\" (quorvane_graph.x.id)"});
  EXPECT_TRUE(validationErrors(worksheet(), R"({"title": "t", "graphs": ["/graph/12",
      "/graph/6f6bdc73-a7d4-4ee0-b8d7-0cc3f0a6c1b1"]})")
                  .empty());
  auto errs = validationErrors(worksheet(), R"({"title": "t", "tags": ["x"]})");
  ASSERT_FALSE(errs.empty());
  EXPECT_NE(errs[0].find("tag \"x\" is missing a category"), std::string::npos) << errs[0];
  // An empty CID is not sent, so it would never read back.
  errs = validationErrors(worksheet(), R"({"title": "t", "graphs": ["/graph/1", ""]})");
  // One error for two graphs: the valid "/graph/1" beside the empty CID adds none.
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0], "Invalid graphs specified (\"\"): a graph CID must not be empty");
}

class WorksheetService : public testing_util::ServiceFixture {};

TEST_F(WorksheetService, ReadWritesServiceRecord) {
  const std::string cid = put("worksheet", R"({"title": "t", "favorite": true,
      "graphs": [{"graph": "/graph/1"}, {"graph": "/graph/2"}], "tags": ["Env:Prod"],
      "smart_queries": [{"name": "q", "query": "*", "order": ["b", "a"]}]})");
  // The resource starts from the bare identifier, without "/worksheet/"; the read must put the
  // full CID in its place.
  auto d = testing_util::idOnly(worksheet(), cid.substr(std::string("/worksheet/").size()));
  ASSERT_TRUE(worksheetRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Id(), cid);
  EXPECT_EQ(d->Get("favourite"), Value(true));
  // The stored object has no description, and it reads as "" rather than null.
  EXPECT_EQ(d->Get("description"), Value(""));
  EXPECT_EQ(d->Get("graphs").AsSet().Len(), 2);
  ASSERT_EQ(d->Get("tags").AsSet().Len(), 1);
  EXPECT_EQ(d->Get("tags").AsSet().List()[0], Value("env:prod"));
  Value sq = d->Get("smart_queries");
  ASSERT_EQ(sq.kind(), Value::Kind::kSet);
  ASSERT_EQ(sq.AsSet().Len(), 1);
  EXPECT_EQ(sq.AsSet().List()[0].AsMap().at("name"), Value("q"));
}

// The lifecycle itself is a row of lifecycle_test.cc; what only a worksheet
// sends is here.
TEST_F(WorksheetService, CreateSendsTheFavouriteFlagAndAnEmptyGraphList) {
  auto d = planned(worksheet(), R"({"title": "t", "favourite": true})");
  ASSERT_TRUE(worksheetCreate(d.get(), meta_).ok());
  ASSERT_EQ(objects("worksheet").size(), 1u);
  EXPECT_EQ(objects("worksheet")[0]["favorite"], true);
  // An empty array, not null: null is what the record holds when the list has just an empty CID.
  EXPECT_EQ(objects("worksheet")[0]["graphs"], standin::Json::array());
  EXPECT_EQ(d->Get("graphs").AsSet().Len(), 0);
}

}  // namespace
}  // namespace quorvane
