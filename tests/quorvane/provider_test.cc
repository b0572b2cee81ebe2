/*
 * Tests the provider definition and the step that turns its settings into a client. The first
 * tests look at the schema, its validation and its defaults from the environment, and at what
 * separate definitions share, including when built on several threads. One test compares the
 * served definition, which builds types on first use, with the one built whole. The configure
 * tests feed settings through providerConfigure and unpack the context from the returned meta.
 * Environment variables, the app name and the log sink belong to the whole process, so the tests
 * set them explicitly or put them back.
 */
#include "quorvane/provider.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/provider_server.h"
#include "framework/resource_data_tree.h"
#include "framework/schema_self_check.h"
#include "quorvane/log.h"
#include "quorvane/provider_context.h"

namespace quorvane {
namespace {

using framework::Value;

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the variable is changed, since setenv and unsetenv may
    // invalidate the text getenv points to.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An unset variable and an empty one are told apart: with no old value it is removed again, not
  // set to "".
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The provider settings accessor as configure sees it.
std::unique_ptr<framework::ResourceDataTree> settings(const framework::Provider& p,
                                                      Value::Map values) {
  // Copies the schema map into shared ownership, so the accessor does not depend on the life of
  // p's own map.
  auto schema = std::make_shared<framework::SchemaMap>(p.Schema);
  return std::make_unique<framework::ResourceDataTree>(schema, std::move(values));
}

// The pointer form of any_cast gives null when the type does not match, and the result is
// dereferenced at once. Call it just with the meta of a configure that succeeded, and keep that
// meta alive while using the reference.
const providerContext& contextOf(const framework::Meta& meta) {
  return **std::any_cast<std::shared_ptr<providerContext>>(&meta);
}

TEST(Provider, Settings) {
  auto p = Provider();
  ASSERT_EQ(p->Schema.size(), 3u);
  const auto& apiURL = *p->Schema.at("api_url");
  const auto& autoTag = *p->Schema.at("auto_tag");
  const auto& key = *p->Schema.at("key");
  EXPECT_EQ(apiURL.Description, "URL of the Quorvane API");
  EXPECT_TRUE(apiURL.Optional);
  EXPECT_EQ(autoTag.Default, Value(false));
  EXPECT_TRUE(autoTag.Optional);
  EXPECT_EQ(key.Description, "API token used to authenticate with the Quorvane API");
  EXPECT_TRUE(key.Required);
  EXPECT_TRUE(key.Sensitive);
  for (const auto& [name, s] : p->Schema) {
    // Of the three settings, api_url alone has a validator, and none forces a new resource when it
    // changes.
    EXPECT_EQ(static_cast<bool>(s->ValidateFn), name == "api_url") << name;
    EXPECT_FALSE(s->ForceNew) << name;
  }
  // A host alone stands for https://<host>/v2; a URL needs its scheme.
  struct Case {
    const char* url;
    std::vector<std::string> errors;
  } cases[] = {
      {"", {}},
      {"api.example.invalid", {}},
      {"https://api.example.invalid/v2", {}},
      {"api.example.invalid/v2",
       {"Invalid api_url specified: host can not be empty",
        "Invalid api_url specified (\"api.example.invalid/v2\"): the URL's scheme is missing: "
        "begin it with \"https://\" (or \"http://\")"}},
      {"ftp://api.example.invalid/v2",
       {"Invalid api_url specified: scheme unsupported (only support http and https)"}},
  };
  // Messages are compared as a whole list and in order. "api.example.invalid" passes as a bare
  // host, but with "/v2" added it is taken as a URL and gives two errors: no host, then no scheme.
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    for (const auto& e : apiURL.ValidateFn(Value(c.url), "api_url").errors) {
      errors.push_back(e.message());
    }
    EXPECT_EQ(errors, c.errors) << c.url;
  }
  EXPECT_EQ(p->DataSourcesMap.size(), 2u);
  EXPECT_TRUE(p->DataSourcesMap.count("quorvane_account"));
  EXPECT_TRUE(p->DataSourcesMap.count("quorvane_collector"));
}

TEST(Provider, SchemaIsConsistent) {
  EXPECT_EQ(framework::CheckProviderSchema(*Provider()), std::vector<std::string>{});
}

TEST(Provider, EnvironmentDefaultsAreReadWhenAsked) {
  auto p = Provider();
  const auto& apiURL = *p->Schema.at("api_url");
  const auto& key = *p->Schema.at("key");
  {
    ScopedEnv url("QUORVANE_API_URL", nullptr);
    ScopedEnv token("QUORVANE_API_TOKEN", nullptr);
    // The first star opens the returned result; the value inside is what is compared.
    EXPECT_EQ(*apiURL.DefaultValue(), Value(defaultQuorvaneAPIURL));
    EXPECT_TRUE(key.DefaultValue()->IsNull());  // the required setting has no default
  }
  {
    // Variables set to the empty text must behave like unset ones: the URL falls back to the
    // built-in address and the key stays null.
    ScopedEnv url("QUORVANE_API_URL", "");
    ScopedEnv token("QUORVANE_API_TOKEN", "");
    EXPECT_EQ(*apiURL.DefaultValue(), Value(defaultQuorvaneAPIURL));
    EXPECT_TRUE(key.DefaultValue()->IsNull());
  }
  {
    // Set after the definition was built: still seen.
    ScopedEnv url("QUORVANE_API_URL", "http://127.0.0.1:1/v2");
    ScopedEnv token("QUORVANE_API_TOKEN", "secret");
    EXPECT_EQ(*apiURL.DefaultValue(), Value("http://127.0.0.1:1/v2"));
    EXPECT_EQ(*key.DefaultValue(), Value("secret"));
  }
  EXPECT_NE(std::string(defaultQuorvaneAPIURL).rfind("https://", 0), std::string::npos);
  EXPECT_EQ(
      std::string(defaultQuorvaneAPIURL).substr(std::string(defaultQuorvaneAPIURL).size() - 3),
      "/v2");
}

// Each call to Provider() builds its own objects. That matters here because the Terraform version
// is written into the definition: a shared one would give both clients the same app name.
TEST(Provider, DefinitionsAreIndependent) {
  auto a = Provider();
  auto b = Provider();
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a->Schema.at("key").get(), b->Schema.at("key").get());
  EXPECT_NE(a->DataSourcesMap.at("quorvane_account").get(),
            b->DataSourcesMap.at("quorvane_account").get());

  ScopedEnv log("TF_LOG", nullptr);
  a->TerraformVersion = "0.12.31";
  // An empty version is what an older Terraform leaves; it is shown as "0.11+compatible" in the
  // app name.
  b->TerraformVersion = "";
  auto da = settings(*a, {{"key", Value("k")}});
  auto db = settings(*b, {{"key", Value("k")}});
  auto ma = a->ConfigureFn(da.get());
  ASSERT_TRUE(ma.ok()) << ma.status().message();
  EXPECT_EQ(contextOf(*ma).client->App(), "Terraform v0.12.31");
  auto mb = b->ConfigureFn(db.get());
  ASSERT_TRUE(mb.ok());
  EXPECT_EQ(contextOf(*mb).client->App(), "Terraform v0.11+compatible");
  // tfAppName() takes no argument and reports the version of the latest configure, here b's. The
  // same call would have named 0.12.31 before b was configured.
  EXPECT_EQ(tfAppName(), "Terraform v0.11+compatible");
  EXPECT_NE(contextOf(*ma).client.get(), contextOf(*mb).client.get());
}

// The exception to separate definitions: the "http" block is the same object in both, though the
// check resources around it differ. Changing that block through one definition would change it for
// all.
TEST(Provider, CheckTypeBlocksAreSharedAcrossDefinitions) {
  auto a = Provider();
  auto b = Provider();
  ASSERT_TRUE(a->ResourcesMap.count("quorvane_check"));
  const auto& ha = a->ResourcesMap.at("quorvane_check")->Schema.at("http");
  const auto& hb = b->ResourcesMap.at("quorvane_check")->Schema.at("http");
  EXPECT_EQ(ha.get(), hb.get());
  EXPECT_EQ(ha->Description, "HTTP check configuration");
  EXPECT_NE(a->ResourcesMap.at("quorvane_check").get(), b->ResourcesMap.at("quorvane_check").get());
}

TEST(Provider, ConcurrentBuilds) {
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<framework::Provider>> built(4);
  for (size_t i = 0; i < built.size(); ++i) {
    // i is copied and built is already at its full size, so each thread stores into its own slot
    // without a lock.
    threads.emplace_back([&built, i] { built[i] = Provider(); });
  }
  for (auto& t : threads) t.join();
  for (const auto& p : built) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->DataSourcesMap.size(), 2u);
  }
}

// The response's bytes, map entries in key order.
std::string Bytes(const google::protobuf::MessageLite& m) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream s(&out);
    google::protobuf::io::CodedOutputStream c(&s);
    c.SetSerializationDeterministic(true);
    m.SerializeToCodedStream(&c);
  }
  return out;
}

TEST(Provider, ServedDefinitionBuildsEachTypeOnFirstUseToTheSameSchema) {
  auto whole = Provider();
  auto served = servedProvider();
  // The served definition keeps its types as functions to be called later, so the ready-made maps
  // must be empty.
  EXPECT_TRUE(served->ResourcesMap.empty());
  EXPECT_TRUE(served->DataSourcesMap.empty());
  std::vector<std::string> names, lazyNames;
  for (const auto& [name, r] : whole->ResourcesMap) names.push_back(name);
  for (const auto& [name, r] : whole->DataSourcesMap) names.push_back(name);
  for (const auto& [name, f] : served->ResourceFuncs) lazyNames.push_back(name);
  for (const auto& [name, f] : served->DataSourceFuncs) lazyNames.push_back(name);
  // Compares names in iteration order, resources first and data sources after, so a missing, extra
  // or renamed type shows up.
  EXPECT_EQ(lazyNames, names);

  // First uses of every type at once, each on its own thread.
  framework::ProviderServer server(servedProvider);
  std::vector<std::thread> threads;
  for (const auto& [name, f] : served->ResourceFuncs) {
    // name = name makes a copy for the thread. A structured binding cannot be captured by its
    // plain name in C++17, and a reference would follow the loop.
    threads.emplace_back([&server, name = name] {
      tfplugin5::UpgradeResourceState::Request req;
      req.set_type_name(name);
      tfplugin5::UpgradeResourceState::Response resp;
      // The upgrade request carries nothing but the type name, enough to have that type's schema
      // built. Every resource type is asked for at about the same time.
      server.UpgradeResourceState(req, &resp);
      EXPECT_EQ(resp.diagnostics_size(), 0) << name;
    });
  }
  for (auto& t : threads) t.join();

  tfplugin5::GetProviderSchema::Response lazy, eager;
  // Asked after the threads have built the resource types, so the full schema is put together from
  // types that were first made one by one under load.
  server.GetSchema({}, &lazy);
  framework::ProviderServer(Provider).GetSchema({}, &eager);
  EXPECT_TRUE(lazy.server_capabilities().get_provider_schema_optional());
  EXPECT_EQ(lazy.resource_schemas_size(), static_cast<int>(whole->ResourcesMap.size()));
  // Byte equality covers every field of every type, so a schema that comes out differently when
  // built late fails here.
  EXPECT_EQ(Bytes(lazy), Bytes(eager));
}

TEST(ProviderConfigure, BuildsTheClientAndContext) {
  // Cleared so that the Debug check below does not depend on how the test run itself was started.
  ScopedEnv log("TF_LOG", nullptr);
  auto p = Provider();
  auto d = settings(*p, {{"key", Value("token")},
                         {"api_url", Value("http://127.0.0.1:9/v2")},
                         {"auto_tag", Value(true)}});
  // The version is passed as an argument and ends up in the app name of both the client and
  // tfAppName().
  auto meta = providerConfigure(d.get(), "1.5.7");
  ASSERT_TRUE(meta.ok()) << meta.status().message();
  const providerContext& c = contextOf(*meta);
  EXPECT_EQ(c.client->BaseURL(), "http://127.0.0.1:9/v2");
  EXPECT_EQ(c.client->App(), "Terraform v1.5.7");
  EXPECT_FALSE(c.client->Debug.load());
  EXPECT_TRUE(c.autoTag);
  EXPECT_EQ(c.defaultTag, "author:terraform");
  // providerClient returns a plain pointer to the client the context owns, so it must not outlive
  // the meta.
  EXPECT_EQ(providerClient(*meta), c.client.get());
  EXPECT_EQ(tfAppName(), "Terraform v1.5.7");
}

// Debug is on for "DEBUG" and for the lowercase "trace"; an empty TF_LOG counts as unset and
// leaves it off.
TEST(ProviderConfigure, DebugFollowsTFLog) {
  auto p = Provider();
  struct Case {
    const char* tfLog;
    bool debug;
  } cases[] = {{"DEBUG", true}, {"trace", true}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    ScopedEnv log("TF_LOG", c.tfLog);
    auto d = settings(*p, {{"key", Value("token")}});
    auto meta = providerConfigure(d.get(), "1.0.0");
    ASSERT_TRUE(meta.ok());
    EXPECT_EQ(contextOf(*meta).client->Debug.load(), c.debug) << (c.tfLog ? c.tfLog : "(unset)");
  }
}

// The URL is bad as well, so the expected message also shows that the missing token is reported
// ahead of it.
TEST(ProviderConfigure, EmptyKeyFails) {
  auto p = Provider();
  auto d = settings(*p, {{"key", Value("")}, {"api_url", Value("::not a url")}});
  auto meta = providerConfigure(d.get(), "1.0.0");
  ASSERT_FALSE(meta.ok());
  EXPECT_EQ(meta.status().message(), "Error initializing Quorvane: Quorvane API Token is required");
}

// An empty meta and one holding another type both give a null client instead of an exception, so
// callers can test for it.
TEST(ProviderContext, AbsentMeta) {
  EXPECT_EQ(providerClient(framework::Meta{}), nullptr);
  EXPECT_EQ(providerClient(framework::Meta{std::string("x")}), nullptr);
}

TEST(StartupTables, RunOnceAndQuietly) {
  std::vector<std::string> lines;
  // The sink writes into the local vector through a reference, so it has to be taken out again
  // before the test returns.
  setLogSinkForTesting([&](const std::string& l) { lines.push_back(l); });
  initStartupTables();
  // The second call, and the building of a provider after it, must find the tables ready and log
  // nothing.
  initStartupTables();
  Provider();
  setLogSinkForTesting(nullptr);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(providerDescriptions().size(), 3u);
}

}  // namespace
}  // namespace quorvane
