#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/config_validate.h"
#include "framework/resource_data_tree.h"
#include "quorvane/data_source_quorvane_account.h"
#include "quorvane/data_source_quorvane_collector.h"
#include "quorvane/provider.h"
#include "standin/server.h"

namespace quorvane {
namespace {

using framework::Value;

// Given both to the service and to the provider as its key, so the two agree.
constexpr char kToken[] = "data-source-token";

// An in-process stand-in service and a provider context configured against it.
class DataSourceTest : public ::testing::Test {
 protected:
  // The service must be running before the settings are built, since they take its base URL. If an
  // ASSERT fails here, gtest skips the test body but still calls TearDown.
  void SetUp() override {
    standin::ServerOptions opts;
    opts.token = kToken;
    server_ = std::make_unique<standin::Server>(opts);
    ASSERT_TRUE(server_->Start().ok());
    auto p = Provider();
    auto settings = framework::ResourceDataTree(
        std::make_shared<framework::SchemaMap>(p->Schema),
        Value::Map{{"key", Value(kToken)}, {"api_url", Value(server_->BaseUrl())}});
    auto meta = providerConfigure(&settings, "1.5.7");
    ASSERT_TRUE(meta.ok()) << meta.status().message();
    meta_ = *meta;
  }
  void TearDown() override { server_->Stop(); }

  // Makes a tree whose configured values are the given map, over a copy of the resource's schema
  // map. An empty map stands for a data block with no arguments.
  std::unique_ptr<framework::ResourceDataTree> data(const framework::Resource& r,
                                                    Value::Map config) {
    return std::make_unique<framework::ResourceDataTree>(
        std::make_shared<framework::SchemaMap>(r.Schema), std::move(config));
  }

  // The target (path and query) of the last request the service saw.
  std::string lastTarget() {
    // Gives an empty string when nothing has been requested, so a comparison with an expected path
    // fails plainly instead of reading the end of an empty list.
    auto entries = server_->request_log().Entries();
    return entries.empty() ? "" : entries.back()["target"].get<std::string>();
  }

  std::unique_ptr<standin::Server> server_;
  framework::Meta meta_;
};

// With neither id nor current set, the read falls back to the account the token belongs to. The
// CID then comes from the record, as the configuration has none.
TEST_F(DataSourceTest, AccountOfTheToken) {
  auto r = dataSourceQuorvaneAccount();
  auto d = data(*r, {});
  ASSERT_TRUE(dataSourceQuorvaneAccountRead(d.get(), meta_).ok());
  EXPECT_EQ(lastTarget(), "/v2/account/current");
  EXPECT_EQ(d->Id(), "/account/3141");
  EXPECT_EQ(d->Get("id"), Value("/account/3141"));
  EXPECT_EQ(d->Get("name"), Value("example-org"));
  EXPECT_EQ(d->Get("address1"), Value("1 Harbour Street"));
  EXPECT_EQ(d->Get("address2"), Value(""));  // absent in the record
  EXPECT_EQ(d->Get("state"), Value(""));
  EXPECT_EQ(d->Get("country"), Value("NZ"));
  EXPECT_EQ(d->Get("owner"), Value("/user/2718"));
  EXPECT_EQ(d->Get("timezone"), Value("Pacific/Auckland"));
  EXPECT_EQ(d->Get("contact_groups").AsList().size(), 0u);
  // Nested values are addressed by dotted paths: a number picks a list element counting from zero,
  // and "#" gives the length of the list.
  EXPECT_EQ(d->Get("invites.0.email"), Value("new.colleague@example.invalid"));
  EXPECT_EQ(d->Get("usage.#"), Value(2));
  EXPECT_EQ(d->Get("usage.1.limit"), Value(50000));
  EXPECT_EQ(d->Get("usage.1.type"), Value("Metric"));
  EXPECT_EQ(d->Get("users.0.id"), Value("/user/2718"));
  EXPECT_EQ(d->Get("users.0.role"), Value("Admin"));
}

TEST_F(DataSourceTest, ApplicationNameWithoutTerraformVersion) {
  auto p = Provider();  // TerraformVersion left empty, as when Terraform sends none
  auto settings = framework::ResourceDataTree(
      std::make_shared<framework::SchemaMap>(p->Schema),
      Value::Map{{"key", Value(kToken)}, {"api_url", Value(server_->BaseUrl())}});
  // Goes through the provider's own ConfigureFn and not providerConfigure, which SetUp calls with
  // a version. The read below must use this new meta and not the fixture's, or the header would
  // carry the other version.
  auto meta = p->ConfigureFn(&settings);
  ASSERT_TRUE(meta.ok()) << meta.status().message();
  auto r = dataSourceQuorvaneAccount();
  auto d = data(*r, {});
  ASSERT_TRUE(dataSourceQuorvaneAccountRead(d.get(), *meta).ok());
  auto entries = server_->request_log().Entries();
  ASSERT_FALSE(entries.empty());
  // The application name is sent as a request header, with "0.11+compatible" in place of the
  // version that was not given.
  EXPECT_EQ(entries.back()["headers"]["X-Quorvane-App-Name"], "Terraform v0.11+compatible");
}

TEST_F(DataSourceTest, AccountByIDAndCurrent) {
  auto r = dataSourceQuorvaneAccount();
  // A current of false does not count as a request for the current account, so the id decides the
  // path. The schema declares the two as conflicting, which plays no part when the read is called
  // directly.
  auto byID = data(*r, {{"id", Value("/account/3141")}, {"current", Value(false)}});
  ASSERT_TRUE(dataSourceQuorvaneAccountRead(byID.get(), meta_).ok());
  EXPECT_EQ(lastTarget(), "/v2/account/3141");
  EXPECT_EQ(byID->Get("current"), Value(false));  // never written from the record

  auto current = data(*r, {{"current", Value(true)}});
  ASSERT_TRUE(dataSourceQuorvaneAccountRead(current.get(), meta_).ok());
  EXPECT_EQ(lastTarget(), "/v2/account/current");
  EXPECT_EQ(current->Get("current"), Value(true));
}

TEST_F(DataSourceTest, AccountFetchErrorWritesNothing) {
  auto r = dataSourceQuorvaneAccount();
  auto d = data(*r, {{"id", Value("/account/999")}});
  // No account has this id, so the service answers 404 and the read must return that error.
  qv::Status st = dataSourceQuorvaneAccountRead(d.get(), meta_);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.Contains("API response code 404:")) << st.message();
  // An empty name shows that the failed read left the tree as it was.
  EXPECT_EQ(d->Get("name"), Value(""));
}

TEST_F(DataSourceTest, AccountWithoutListsOrAddress) {
  // Loads a minimal account and makes it the current one, so the plain read finds a record with
  // nothing but its CID and name.
  ASSERT_TRUE(server_->store()
                  .LoadSeed(standin::Json::parse(R"({
    "account": [{"_cid": "/account/7", "name": "bare"}],
    "current": {"account": "/account/7"}})"))
                  .ok());
  auto r = dataSourceQuorvaneAccount();
  auto d = data(*r, {});
  ASSERT_TRUE(dataSourceQuorvaneAccountRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Id(), "/account/7");
  for (const char* list : {"invites", "usage", "users", "contact_groups"}) {
    // A list absent from the record must read as an empty list, and an absent text below as an
    // empty string.
    EXPECT_EQ(d->Get(list), Value(Value::List{})) << list;
  }
  for (const char* text : {"address1", "address2", "city", "state", "cc_email", "description"}) {
    EXPECT_EQ(d->Get(text), Value("")) << text;
  }
}

TEST_F(DataSourceTest, AccountSchema) {
  auto r = dataSourceQuorvaneAccount();
  EXPECT_FALSE(r->Description.empty());
  // The attribute count is pinned, so adding one to the schema means changing this number too.
  EXPECT_EQ(r->Schema.size(), 17u);
  EXPECT_EQ(r->Schema.at("users")->Description, "Users attached to this account");
  EXPECT_EQ(r->Schema.at("name")->Description, "The name of the account");
  // A nested attribute is described under its block: users.id is not the account's id.
  EXPECT_EQ(r->Schema.at("users")->ElemResource()->Schema.at("id")->Description,
            accountDescriptions().at("users.id"));
  EXPECT_EQ(r->Schema.at("id")->ConflictsWith, std::vector<std::string>{"current"});
  EXPECT_EQ(r->Schema.at("current")->ConflictsWith, std::vector<std::string>{"id"});
  // Holds for id and current as well, though both can be configured: left unset, they may be
  // filled by the read.
  for (const auto& [name, s] : r->Schema) EXPECT_TRUE(s->Computed) << name;
  auto usage = r->Schema.at("usage")->ElemResource();
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(usage->Schema.at("limit")->Type, framework::ValueType::kInt);

  // Calls the validator directly. The plural "/accounts/1" is refused for its prefix, and
  // "/account/" further down because nothing follows the prefix.
  auto d = r->Schema.at("id")->ValidateFn(Value("/accounts/1"), "id");
  ASSERT_EQ(d.errors.size(), 1u);
  EXPECT_EQ(d.errors[0].message(),
            "Invalid id specified (\"/accounts/1\"): expected an account CID, \"/account/<id>\"");
  EXPECT_EQ(r->Schema.at("id")->ValidateFn(Value("/account/"), "id").errors.size(), 1u);
}

TEST_F(DataSourceTest, CollectorByID) {
  auto r = dataSourceQuorvaneCollector();
  auto d = data(*r, {{"id", Value("/broker/1")}});
  ASSERT_TRUE(dataSourceQuorvaneCollectorRead(d.get(), meta_).ok());
  EXPECT_EQ(lastTarget(), "/v2/broker/1");
  EXPECT_EQ(d->Id(), "/broker/1");
  EXPECT_EQ(d->Get("name"), Value("Public collectors (Lowport)"));
  EXPECT_EQ(d->Get("type"), Value("public"));
  // Coordinates are strings in the schema and compare as text, as does the skew below, so no
  // rounding comes into it.
  EXPECT_EQ(d->Get("latitude"), Value("-36.8485"));
  EXPECT_EQ(d->Get("details.#"), Value(2));
  EXPECT_EQ(d->Get("details.0.external_port"), Value(43191));
  EXPECT_EQ(d->Get("details.1.external_port"), Value(0));  // left out, reads as zero
  EXPECT_EQ(d->Get("details.1.skew"), Value("-0.0012"));
  EXPECT_EQ(d->Get("details.1.modules.#"), Value(3));
  // Tags as the service holds them, upper case kept.
  const framework::Set& tags = d->Get("tags").AsSet();
  EXPECT_TRUE(tags.Contains(Value("Provider:Public")));
  EXPECT_TRUE(tags.Contains(Value("region:apac")));
}

TEST_F(DataSourceTest, CollectorWithoutIDOrUnknown) {
  auto r = dataSourceQuorvaneCollector();
  // Without an id there is nothing to ask the service for, and the message tells the user what to
  // set. It is compared in full, whereas the 404 below is matched by a fragment.
  auto none = data(*r, {});
  qv::Status st = dataSourceQuorvaneCollectorRead(none.get(), meta_);
  EXPECT_EQ(st.message(),
            "No collector to read: set id to the collector's CID, \"/broker/<number>\" (a "
            "collector is found by its id alone)");

  auto missing = data(*r, {{"id", Value("/broker/77")}});
  st = dataSourceQuorvaneCollectorRead(missing.get(), meta_);
  EXPECT_TRUE(st.Contains("API response code 404:")) << st.message();
  EXPECT_EQ(missing->Get("name"), Value(""));
}

TEST_F(DataSourceTest, CollectorNullReply) {
  // Makes the service answer with success and a body of JSON null. The status alone reveals no
  // problem, so the read has to notice that no record came and report the collector as not found.
  ASSERT_TRUE(server_->faults()
                  .Add(standin::Json::parse(
                      R"({"faults": [{"prefix": "/broker/1", "status": 200, "body": "null"}]})"))
                  .ok());
  auto r = dataSourceQuorvaneCollector();
  auto d = data(*r, {{"id", Value("/broker/1")}});
  qv::Status st = dataSourceQuorvaneCollectorRead(d.get(), meta_);
  EXPECT_EQ(st.message(), "collector \"/broker/1\" not found");
  EXPECT_EQ(d->Get("name"), Value(""));
}

// Shows when a detail member gets into state: a number that is set appears even when it is 0,
// while an unset member or an empty module list is left out.
TEST(CollectorDetails, PresenceRules) {
  api::BrokerDetail zeroPort;
  zeroPort.CN = "a";
  // Set to zero explicitly, which differs from not being set; the expected map below therefore has
  // port and version but no external port.
  zeroPort.Port = 0;
  zeroPort.Version = 0;
  zeroPort.Modules = std::vector<std::string>{};
  api::BrokerDetail full;
  full.CN = "b";
  full.ExternalHost = "h";
  full.ExternalPort = 43191;
  full.IP = "198.51.100.1";
  full.MinVer = 7;
  full.Modules = std::vector<std::string>{"http"};
  full.Status = "active";
  full.Skew = "0.1";
  api::Broker b;
  b.Details = std::vector<api::BrokerDetail>{zeroPort, full};

  Value::List got = collectorDetailsToState(b);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0],
            Value(Value::Map{{"cn", Value("a")}, {"port", Value(0)}, {"version", Value(0)}}));
  // The eight members set above give eight entries, so the unset port and version do not appear as
  // zeros.
  EXPECT_EQ(got[1].AsMap().size(), 8u);  // no port, no version
  EXPECT_EQ(got[1].AsMap().at("min_version"), Value(7));

  // A broker whose details were not set at all gives an empty list.
  EXPECT_TRUE(collectorDetailsToState(api::Broker{}).empty());
}

TEST(CollectorSchema, Shape) {
  auto r = dataSourceQuorvaneCollector();
  EXPECT_EQ(r->Schema.size(), 7u);
  EXPECT_EQ(r->Schema.at("details")->Description,
            "Details associated with individual collectors (a.k.a. broker)");
  EXPECT_EQ(r->Schema.at("tags")->Description, "Tags assigned to a collector");
  EXPECT_FALSE(r->Schema.at("tags")->Computed);
  // Ten is the eight members of the full detail above together with port and version.
  EXPECT_EQ(r->Schema.at("details")->ElemResource()->Schema.size(), 10u);
  auto d = r->Schema.at("id")->ValidateFn(Value("/brokers/1"), "id");
  ASSERT_EQ(d.errors.size(), 1u);
  EXPECT_EQ(
      d.errors[0].message(),
      "Invalid id specified (\"/brokers/1\"): expected a collector CID, \"/broker/<number>\"");
}

// A collector is found by its id alone: it is required, and validation refuses
// a configuration without one, naming id, and lets one not known yet through.
TEST(CollectorSchema, ValidationWantsAnID) {
  auto r = dataSourceQuorvaneCollector();
  EXPECT_TRUE(r->Schema.at("id")->Required);
  EXPECT_FALSE(r->Schema.at("id")->Computed);
  // An empty configuration must give exactly one diagnostic. Its path names the id attribute, so
  // the message can be shown at the right place.
  std::vector<framework::Diag> none = framework::ValidateResourceConfig(*r, r->Schema, {});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].summary, "\"id\": required field is not set");
  ASSERT_EQ(none[0].path.size(), 1u);
  EXPECT_EQ(none[0].path[0].name, "id");
  // An unknown value counts as set: the id may come from a resource not created yet, and refusing
  // it here would block a valid plan.
  EXPECT_TRUE(framework::ValidateResourceConfig(*r, r->Schema, {{"id", Value::Unknown()}}).empty());
  EXPECT_TRUE(
      framework::ValidateResourceConfig(*r, r->Schema, {{"id", Value("/broker/1")}}).empty());
}

}  // namespace
}  // namespace quorvane
