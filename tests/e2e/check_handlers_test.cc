// The check handlers against the stand-in service in-process, with the API
// client the provider builds: what reaches the service when identifiers are
// odd or objects are gone.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "api/main.h"
#include "framework/resource_data_tree.h"
#include "quorvane/provider_context.h"
#include "quorvane/resource_quorvane_check.h"
#include "standin/server.h"

namespace quorvane {
namespace {

// Calls the check handlers directly, with no plugin process or plan in between, against a live
// in-process service. SetUp starts the server, builds the API client and wraps it in the meta
// value that the handlers take; each test then hands a handler a resource data object that holds
// an identifier. The outcome is read from the returned status, from the identifier left in the
// data object, and from the server's store and request log. An identifier that is cleared marks
// the object as gone, while one that stays keeps it in state.
class CheckHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::ServerOptions opts;
    // The client's TokenKey below has to carry this same value.
    opts.token = "t";
    opts.threads = 2;
    server_ = std::make_unique<standin::Server>(opts);
    ASSERT_TRUE(server_->Start().ok());
    api::Config cfg;
    cfg.URL = server_->BaseUrl();
    cfg.TokenKey = "t";
    cfg.TokenApp = "Terraform vtest";
    auto client = api::New(&cfg);
    // The client is checked before it is dereferenced. Its hooks are then replaced by a sleep that
    // returns at once and a constant 0.0, so a wait inside the client costs the test no time.
    ASSERT_TRUE(client.ok()) << client.status().message();
    (*client)->SetClockForTesting({[](std::chrono::nanoseconds) {}, [] { return 0.0; }});
    auto ctx = std::make_shared<providerContext>();
    ctx->client = *client;
    meta_ = ctx;
    // A copy, so that adding the id attribute leaves the resource's own schema as it was.
    schema_ = std::make_shared<framework::SchemaMap>(resourceCheck()->Schema);
    (*schema_)["id"] = framework::NewSchema(
        {.Type = framework::ValueType::kString, .Optional = true, .Computed = true});
  }
  void TearDown() override { server_->Stop(); }

  // The attribute map is empty, so a handler has nothing but the identifier to work from.
  std::unique_ptr<framework::ResourceDataTree> dataWithID(const std::string& id) {
    auto d = std::make_unique<framework::ResourceDataTree>(schema_, framework::Value::Map{});
    d->SetId(id);
    return d;
  }

  // Later entries overwrite earlier ones, so this gives the target of the latest request with the
  // method, or an empty string if there was none.
  std::string lastTarget(const std::string& method) {
    std::string t;
    for (const auto& r : server_->request_log().Entries()) {
      if (r.value("method", "") == method) t = r.value("target", "");
    }
    return t;
  }

  // Goes straight to the store instead of through the client. The display name "x" and the timeout
  // 10 are what the read test expects back.
  std::string createBundle() {
    auto out = server_->store().Create(
        "check_bundle",
        standin::Json::parse(R"({"type":"http","target":"h","config":{"url":"https://h/"},
          "brokers":["/broker/1"],"metrics":[{"name":"a","type":"text","tags":[]}],
          "display_name":"x","period":60,"timeout":10,"status":"active","metric_limit":-1})"));
    return out.body.value("_cid", "");
  }

  std::unique_ptr<standin::Server> server_;
  framework::Meta meta_;
  std::shared_ptr<framework::SchemaMap> schema_;
};

// Sent raw, "?force=1" would become a query string and the DELETE would hit the real bundle.
// Escaped as %3Fforce%3D1 it stays part of the path, matches nothing, and the bundle survives.
TEST_F(CheckHandlers, DeleteEscapesTheIdentifier) {
  std::string cid = createBundle();
  auto d = dataWithID(cid + "?force=1");
  qv::Status s = checkDelete(d.get(), meta_);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("unable to delete check \"" + cid + "?force=1\": ", 0), 0u)
      << s.message();
  EXPECT_EQ(lastTarget("DELETE"), "/v2" + cid + "%3Fforce%3D1");
  EXPECT_EQ(d->Id(), cid + "?force=1");  // the identifier stays
  EXPECT_EQ(server_->store().Objects(false, "check_bundle").size(), 1u);

  // The same bundle without the suffix is deleted, so the failure above came from the identifier
  // alone.
  auto ok = dataWithID(cid);
  ASSERT_TRUE(checkDelete(ok.get(), meta_).ok());
  EXPECT_EQ(ok->Id(), "");
  EXPECT_TRUE(server_->store().Objects(false, "check_bundle").empty());
}

// An object missing at the service is a normal answer and not an error: exists returns false with
// an ok status, and read clears the identifier.
TEST_F(CheckHandlers, GoneIsAbsentForExistsAndRead) {
  auto d = dataWithID("/check_bundle/4040");
  auto exists = checkExists(d.get(), meta_);
  ASSERT_TRUE(exists.ok()) << exists.status().message();
  EXPECT_FALSE(*exists);
  ASSERT_TRUE(checkRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Id(), "");

  std::string cid = createBundle();
  auto present = dataWithID(cid);
  EXPECT_TRUE(*checkExists(present.get(), meta_));
  ASSERT_TRUE(checkRead(present.get(), meta_).ok());
  EXPECT_EQ(present->Get("name"), framework::Value("x"));
  // The service's number 10 becomes a duration string in state.
  EXPECT_EQ(present->Get("timeout"), framework::Value("10s"));
}

TEST_F(CheckHandlers, AFailedUpdateNamesTheIdentifierAndTheCID) {
  // One metric and the active flag are enough for the update to build a bundle and send it, as the
  // 404 in the message shows.
  framework::Value::Map state = {
      {"active", framework::Value(true)},
      {"metric", framework::Value(framework::Value::List{
                     framework::Value(framework::Value::Map{{"name", framework::Value("a")},
                                                            {"type", framework::Value("text")},
                                                            {"active", framework::Value(true)},
                                                            {"unit", framework::Value("")}})})}};
  auto d = std::make_unique<framework::ResourceDataTree>(schema_, state);
  d->SetId("/check_bundle/999");
  qv::Status s = checkUpdate(d.get(), meta_);
  // The message is wrapped at each layer, from the handler through the bundle update to the API
  // response. Only the prefix is compared, since the text after "404: " comes from the service.
  EXPECT_EQ(s.message().rfind("unable to update check \"/check_bundle/999\": Unable to update "
                              "check bundle /check_bundle/999: updating check bundle: API "
                              "response code 404: ",
                              0),
            0u)
      << s.message();
}

// A malformed identifier must not look like a missing object, so exists gives an error here and
// not false.
TEST_F(CheckHandlers, AnInvalidIdentifierIsAnError) {
  auto d = dataWithID("");
  auto exists = checkExists(d.get(), meta_);
  ASSERT_FALSE(exists.ok());
  EXPECT_EQ(exists.status().message(), "invalid check bundle CID (none)");
}

}  // namespace
}  // namespace quorvane
