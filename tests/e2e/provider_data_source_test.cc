// The provider's configure and its two data sources, end to end: the plugin
// binary driven through tfdriver's workflow (and, where Terraform itself is
// installed, through Terraform for the values read back) against an in-process
// stand-in service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "base/version.h"
#include "resource_e2e.h"

namespace frame_e2e {
namespace {

using json = nlohmann::json;

// Plans configurations with data sources against the service and judges each run by its exit code,
// its printed text and the service's request log. One plan is enough for most tests, because
// planning already configures the provider and reads the data sources. Where the values read
// matter, a test goes further: one applies and looks into the saved state, and the last has the
// terraform command print them. The log grows over the runs of a test, so an expectation of no
// requests holds only from a fresh or cleared log.
class ProviderE2E : public qv_e2e::ResourceE2E {
 protected:
  // Runs plan (refresh and data-source reads) with cfg; the output lands in out_.
  int plan(const json& cfg, std::map<std::string, std::string> env) {
    tfdriver::WorkflowOptions o = optionsFor(cfg);
    // This replaces the environment in the options, so callers that change a variable start from
    // defaultEnv() and pass the whole map.
    o.env = std::move(env);
    // Emptied for each run, so output() never shows text from an earlier plan. AccountErrors and
    // CollectorErrors depend on this, as they plan several times.
    out_.str("");
    tfdriver::Workflow w(o, out_, out_);
    return w.Plan();
  }
  int plan(const json& cfg) { return plan(cfg, defaultEnv()); }

  std::string output() const { return out_.str(); }

  // Going through text gives a nlohmann value detached from the log: a snapshot, to be taken again
  // after another run.
  json requests() { return json::parse(server_->request_log().Entries().dump()); }
};

// Pass json::object() for an empty block. A bare {} would become null in nlohmann JSON.
json withData(json provider, json data) {
  return json{{"provider", {{"quorvane", std::move(provider)}}}, {"data", std::move(data)}};
}

TEST_F(ProviderE2E, ConfigureFromTheEnvironmentSendsTheApplicationNameAndUserAgent) {
  ASSERT_EQ(plan(withData(json::object(), {{"quorvane_account", {{"a", json::object()}}}})), 0)
      << output();
  json log = requests();
  // The single entry is the account read, so configure itself sends no request.
  ASSERT_EQ(log.size(), 1u) << log.dump();
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["target"], "/v2/account/current");
  EXPECT_EQ(log[0]["auth"], "ok");
  // The driver plays Terraform 1.11.4.
  EXPECT_EQ(log[0]["headers"]["X-Quorvane-App-Name"], "Terraform v1.11.4");
  EXPECT_EQ(log[0]["headers"]["User-Agent"],
            "terraform-provider-quorvane/" + std::string(qv::Version()));
  EXPECT_FALSE(log[0]["headers"].contains("X-Quorvane-Account-ID"));
}

TEST_F(ProviderE2E, SettingsWinOverTheEnvironment) {
  auto env = defaultEnv();
  env["QUORVANE_API_URL"] = "http://127.0.0.1:9/v2";  // nothing listens there
  env["QUORVANE_API_TOKEN"] = "wrong";
  json provider = {{"api_url", server_->BaseUrl()}, {"key", kToken}, {"auto_tag", true}};
  // Both variables are wrong, so the run succeeds only if the URL and the token both come from the
  // provider block.
  ASSERT_EQ(plan(withData(provider, {{"quorvane_account", {{"a", json::object()}}}}), env), 0)
      << output();
  EXPECT_EQ(requests()[0]["auth"], "ok");
}

TEST_F(ProviderE2E, EmptyKeyFailsConfigure) {
  int rc = plan(withData({{"key", ""}}, {{"quorvane_account", {{"a", json::object()}}}}));
  EXPECT_NE(rc, 0);
  EXPECT_NE(output().find("Error initializing Quorvane: Quorvane API Token is required"),
            std::string::npos)
      << output();
  // Configure fails before the data source is read, so nothing reaches the service.
  EXPECT_TRUE(requests().empty());
}

TEST_F(ProviderE2E, MissingKeyIsRefused) {
  auto env = defaultEnv();
  env["QUORVANE_API_TOKEN"] = "";  // empty counts as unset
  int rc = plan(withData(json::object(), {{"quorvane_account", {{"a", json::object()}}}}), env);
  EXPECT_NE(rc, 0);
  EXPECT_NE(output().find("key"), std::string::npos) << output();
  EXPECT_TRUE(requests().empty());
}

TEST_F(ProviderE2E, AccountErrors) {
  // This id has the right form, so it is sent and the service answers 404. The next one,
  // "/accounts/1", fails on its form.
  EXPECT_NE(
      plan(withData(json::object(), {{"quorvane_account", {{"a", {{"id", "/account/999"}}}}}})), 0);
  EXPECT_NE(output().find("fetching account: API response code 404:"), std::string::npos)
      << output();

  EXPECT_NE(
      plan(withData(json::object(), {{"quorvane_account", {{"a", {{"id", "/accounts/1"}}}}}})), 0);
  EXPECT_NE(output().find("Invalid id specified (\"/accounts/1\"): expected an account CID, "
                          "\"/account/<id>\""),
            std::string::npos)
      << output();

  // The 404 above left its request in the log, which would fail the check for an empty log below.
  server_->request_log().Clear();
  EXPECT_NE(
      plan(withData(json::object(),
                    {{"quorvane_account", {{"a", {{"id", "/account/3141"}, {"current", true}}}}}})),
      0);
  EXPECT_NE(output().find("conflicts with"), std::string::npos) << output();
  EXPECT_TRUE(requests().empty());
}

TEST_F(ProviderE2E, AccountByID) {
  // Setting current as well, even to false, is refused by the framework as a conflict.
  ASSERT_EQ(
      plan(withData(json::object(), {{"quorvane_account", {{"a", {{"id", "/account/3141"}}}}}})), 0)
      << output();
  // The CID is appended to the base path as it stands: "/v2" and "/account/3141".
  EXPECT_EQ(requests()[0]["target"], "/v2/account/3141");
}

TEST_F(ProviderE2E, CollectorErrors) {
  // Refused before any request: a collector is found by its id alone.
  server_->request_log().Clear();
  // An empty block is an error here, whereas an empty quorvane_account block reads the current
  // account.
  EXPECT_NE(plan(withData(json::object(), {{"quorvane_collector", {{"c", json::object()}}}})), 0);
  EXPECT_NE(output().find("\"id\": required field is not set"), std::string::npos) << output();
  EXPECT_TRUE(requests().empty());

  EXPECT_NE(
      plan(withData(json::object(), {{"quorvane_collector", {{"c", {{"id", "/broker/77"}}}}}})), 0);
  EXPECT_NE(output().find("fetching broker: API response code 404:"), std::string::npos)
      << output();

  // The id is missing here too, yet the malformed tag still has to be reported.
  EXPECT_NE(plan(withData(json::object(),
                          {{"quorvane_collector", {{"c", {{"tags", json::array({"nocolon"})}}}}}})),
            0);
  EXPECT_NE(output().find("tag \"nocolon\" is missing a category"), std::string::npos) << output();
}

TEST_F(ProviderE2E, CollectorByID) {
  ASSERT_EQ(
      plan(withData(json::object(), {{"quorvane_collector", {{"c", {{"id", "/broker/1"}}}}}})), 0)
      << output();
  EXPECT_EQ(requests()[0]["target"], "/v2/broker/1");
}

// The values read reach a resource that refers to them (the state-only metric
// resource calls no API, so its state shows exactly what it was given).
TEST_F(ProviderE2E, DataSourceValuesFlowIntoResources) {
  json cfg = withData(json::object(), {{"quorvane_account", {{"a", json::object()}}},
                                       {"quorvane_collector", {{"c", {{"id", "/broker/275"}}}}}});
  cfg["resource"] = {{"quorvane_metric",
                      {{"m",
                        {{"name", "${data.quorvane_account.a.name}"},
                         {"type", "numeric"},
                         {"unit", "${data.quorvane_collector.c.name}"}}}}}};
  // An apply and not a plan, because the resolved references are read from the saved state.
  ASSERT_EQ(runConfig("apply", cfg), 0) << output();
  auto st = tfdriver::LoadState(path("state.json"));
  ASSERT_TRUE(st.ok());
  const json& m = st->resources.at("quorvane_metric.m").attributes;
  // Neither name appears in the configuration, so a match proves that the values came from the
  // service through the references.
  EXPECT_EQ(m["name"], "example-org");
  EXPECT_EQ(m["unit"], "Public collector (Eastfield)");
}

// Terraform itself reads both data sources and prints every attribute as an
// output. Skipped where Terraform is not installed.
TEST_F(ProviderE2E, TerraformReadsBothDataSourcesBack) {
  if (std::system("command -v terraform >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "terraform not on PATH";
  }
  std::filesystem::create_directories(path("bin"));
  std::filesystem::create_directories(path("cfg"));
  // Terraform looks in the override directory for a file with exactly this name, whatever the
  // built binary is called.
  std::filesystem::create_symlink(QV_PROVIDER_BINARY, path("bin/terraform-provider-quorvane"));
  {
    // The inner scope closes the stream, so the file is complete on disk before terraform reads
    // it.
    std::ofstream f(path("cli.tfrc"));
    // With a development override Terraform runs the local binary without installing the provider,
    // so no init is needed before apply. The direct block leaves other providers to the usual
    // installation.
    f << "provider_installation {\n  dev_overrides {\n    \"example.com/qv/quorvane\" = \""
      << path("bin") << "\"\n  }\n  direct {}\n}\n";
  }
  json cfg = {
      {"terraform",
       {{"required_providers", {{"quorvane", {{"source", "example.com/qv/quorvane"}}}}}}},
      {"provider", {{"quorvane", {{"api_url", server_->BaseUrl()}, {"key", kToken}}}}},
      {"data",
       {{"quorvane_account", {{"a", json::object()}}},
        {"quorvane_collector", {{"c", {{"id", "/broker/1"}}}, {"p", {{"id", "/broker/1490"}}}}}}},
      {"output",
       {{"account", {{"value", "${data.quorvane_account.a}"}}},
        {"collector", {{"value", "${data.quorvane_collector.c}"}}},
        {"private", {{"value", "${data.quorvane_collector.p}"}}}}}};
  {
    std::ofstream f(path("cfg/main.tf.json"));
    f << cfg.dump(2);
  }
  // These assignments precede the command in the shell and hold for it alone. HOME points into the
  // test's directory to keep the user's own Terraform settings out, and an empty TF_LOG turns
  // logging off.
  std::string envs = "TF_CLI_CONFIG_FILE=" + path("cli.tfrc") +
                     " CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1 HOME=" + dir_ + " TF_LOG= ";
  std::string tf = envs + "terraform -chdir=" + path("cfg");
  // Both output streams go to the file, which is printed if the apply fails.
  ASSERT_EQ(std::system(
                (tf + " apply -auto-approve -input=false -no-color >" + path("apply.out") + " 2>&1")
                    .c_str()),
            0)
      << std::ifstream(path("apply.out")).rdbuf();
  // Stderr is kept apart here, because out.json must hold nothing but JSON to be parsed.
  ASSERT_EQ(std::system((tf + " output -json >" + path("out.json") + " 2>/dev/null").c_str()), 0);
  json out = json::parse(std::ifstream(path("out.json")));

  // The JSON output wraps each output in an object with its type and sensitivity, so the data
  // itself is under "value".
  json a = out["account"]["value"];
  EXPECT_EQ(a["id"], "/account/3141");
  EXPECT_EQ(a["name"], "example-org");
  EXPECT_EQ(a["address1"], "1 Harbour Street");
  EXPECT_EQ(a["address2"], "");
  EXPECT_EQ(a["state"], "");
  EXPECT_EQ(a["city"], "Lowport");
  EXPECT_EQ(a["country"], "NZ");
  EXPECT_EQ(a["owner"], "/user/2718");
  EXPECT_EQ(a["timezone"], "Pacific/Auckland");
  EXPECT_EQ(a["ui_base_url"], "https://example-org.quorvane.invalid/");
  EXPECT_EQ(a["contact_groups"], json::array());
  EXPECT_EQ(a["invites"],
            json::parse(R"([{"email":"new.colleague@example.invalid","role":"Normal"}])"));
  // Arrays compare in order, so Host has to come before Metric. The order of keys within an object
  // doesn't matter.
  EXPECT_EQ(a["usage"], json::parse(R"([{"limit":500,"type":"Host","used":3},
                                        {"limit":50000,"type":"Metric","used":127}])"));
  EXPECT_EQ(a["users"], json::parse(R"([{"id":"/user/2718","role":"Admin"}])"));

  json c = out["collector"]["value"];
  EXPECT_EQ(c["id"], "/broker/1");
  EXPECT_EQ(c["name"], "Public collectors (Lowport)");
  EXPECT_EQ(c["type"], "public");
  // Coordinates are strings, and so is skew below, so their digits are compared exactly. Ports are
  // numbers.
  EXPECT_EQ(c["latitude"], "-36.8485");
  EXPECT_EQ(c["longitude"], "174.7633");
  EXPECT_EQ(c["tags"], json::parse(R"(["Provider:Public", "region:apac"])"));
  ASSERT_EQ(c["details"].size(), 2u);
  EXPECT_EQ(c["details"][0]["cn"], "collector-a1.quorvane.invalid");
  EXPECT_EQ(c["details"][0]["external_port"], 43191);
  EXPECT_EQ(c["details"][0]["version"], 1604961052);
  EXPECT_EQ(c["details"][1]["external_host"], "");  // absent: empty
  EXPECT_EQ(c["details"][1]["external_port"], 0);   // zero: left out
  EXPECT_EQ(c["details"][1]["skew"], "-0.0012");

  // A collector that is not provisioned still reads back in full: what it lacks comes as an empty
  // string, an empty list or 0, not as null.
  json p = out["private"]["value"];
  EXPECT_EQ(p["latitude"], "");
  EXPECT_EQ(p["details"][0]["status"], "unprovisioned");
  EXPECT_EQ(p["details"][0]["modules"], json::array());
  EXPECT_EQ(p["details"][0]["port"], 0);
}

}  // namespace
}  // namespace frame_e2e
