// The jmx, promtext, memcached, mysql, postgresql, statsd, redis, snmp and tcp
// check types end to end: create, an empty plan, an update in place, import and
// an empty plan again, one configuration per type.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "check_e2e.h"

namespace quorvane_e2e {
namespace {

// Runs a table of check types through one parameterized test. A row supplies the block as JSON
// text, an edit to apply to it, and two callbacks that inspect the config the provider sent. The
// test builds a full configuration from the row, applies it, plans it, applies the edited form,
// plans again and finally imports the same object into a second state file. What the provider sent
// is read from the logged POST and PUT bodies, so the log has to be cleared before an apply whose
// request is to be examined.
struct typeCase {
  std::string block;
  std::string serviceType;
  // With no target configured the provider has to derive one; the promtext, statsd and tcp rows
  // rely on this.
  std::string target;         // "" leaves the check's target unset
  std::string updatedTarget;  // the target after the update ("" as target)
  const char* blockJSON;
  // Edits a parsed copy of blockJSON, so a row states the one key that changes instead of a second
  // whole block.
  std::function<void(json&)> update;  // changes the block
  std::function<void(const json& config)> checkSent;
  std::function<void(const json& config)> checkUpdated;
};

// Built once, on the first call, and handed out by reference. Several rows pin a value the block
// does not spell out: promtext has port 0 and the URL's 9100 is sent, and an empty memcached block
// gives port 11211. The mysql query keeps its outer spaces on the way to the sql key.
const std::vector<typeCase>& cases() {
  static const std::vector<typeCase> kCases = {
      {"jmx", "jmx", "jmx.example.invalid", "",
       R"({"host": "jmx.example.invalid", "port": 9999, "mbean_domains": ["java.lang", "java.nio"],
           "mbean_properties": [{"index": "2", "name": "Heap", "type": "Memory"},
                                {"index": "10", "name": "Count", "type": "Threading"}]})",
       [](json& b) { b["port"] = 9998; },
       [](const json& c) {
         // The list becomes one string joined by spaces.
         EXPECT_EQ(c["mbean_domains"], "java.lang java.nio");
         // The index forms the key's suffix and the other two fields the value, so index 10 lands
         // in mbean_properties_10.
         EXPECT_EQ(c["mbean_properties_10"], "name=Count,type=Threading");
         EXPECT_EQ(c["uri"], "/jmxrmi");
       },
       [](const json& c) { EXPECT_EQ(c["port"], "9998"); }},
      {"promtext", "promtext", "", "",
       R"({"url": "http://metrics.example.invalid:9100/metrics", "port": 0})",
       [](json& b) { b["url"] = "http://metrics.example.invalid:9101/metrics"; },
       [](const json& c) { EXPECT_EQ(c["port"], "9100"); },
       [](const json& c) { EXPECT_EQ(c["port"], "9101"); }},
      {"memcached", "memcached", "cache.example.invalid", "", R"({})",
       [](json& b) { b["port"] = 11212; }, [](const json& c) { EXPECT_EQ(c["port"], "11211"); },
       [](const json& c) { EXPECT_EQ(c["port"], "11212"); }},
      {"mysql", "mysql", "db.example.invalid", "",
       R"({"dsn": "user=monitor host=db", "query": "  SELECT 1  "})",
       [](json& b) { b["query"] = "SELECT 2"; },
       [](const json& c) { EXPECT_EQ(c["sql"], "  SELECT 1  "); },
       [](const json& c) { EXPECT_EQ(c["sql"], "SELECT 2"); }},
      {"postgresql", "postgres", "pg.example.invalid", "",
       R"({"dsn": "dbname=app", "query": "SELECT count(*) FROM t"})",
       [](json& b) { b["dsn"] = "dbname=other"; },
       [](const json& c) { EXPECT_EQ(c["sql"], "SELECT count(*) FROM t"); },
       [](const json& c) { EXPECT_EQ(c["dsn"], "dbname=other"); }},
      // No target configured: the one derived from the source follows it.
      {"statsd", "statsd", "", "", R"({"source_ip": "10.1.2.3"})",
       [](json& b) { b["source_ip"] = "10.1.2.4"; }, [](const json&) {}, [](const json&) {}},
      {"redis", "redis", "redis.example.invalid", "", R"({"password": "hunter2"})",
       [](json& b) { b["db_index"] = 3; },
       [](const json& c) {
         // Neither command nor port is in the block, so both values are the provider's defaults.
         EXPECT_EQ(c["command"], "INFO");
         EXPECT_EQ(c["port"], "6379");
       },
       [](const json& c) { EXPECT_EQ(c["dbindex"], "3"); }},
      {"snmp", "snmp", "switch.example.invalid", "",
       R"({"version": "2c", "community": "public",
           "oid": [{"name": "uptime", "path": "1.3.6.1.2.1.1.3.0"},
                   {"name": "descr", "path": "1.3.6.1.2.1.1.1.0", "type": "string"}]})",
       [](json& b) { b["oid"][0]["type"] = "uint64"; },
       [](const json& c) {
         // The entry's name becomes the suffix of two keys: descr gives oid_descr for the path and
         // type_descr for the type.
         EXPECT_EQ(c["oid_uptime"], "1.3.6.1.2.1.1.3.0");
         EXPECT_EQ(c["type_descr"], "string");
       },
       [](const json& c) { EXPECT_EQ(c["type_uptime"], "uint64"); }},
      {"tcp", "tcp", "", "",
       R"({"host": "smtp.example.invalid", "port": 25, "banner_regexp": "^220"})",
       [](json& b) { b["tls"] = true; }, [](const json& c) { EXPECT_EQ(c["use_ssl"], "false"); },
       [](const json& c) { EXPECT_EQ(c["use_ssl"], "true"); }},
  };
  return kCases;
}

// Names the case in test listings (instead of the struct's raw bytes).
void PrintTo(const typeCase& tc, std::ostream* os) { *os << tc.block; }

// Wraps the block in a complete check with a collector and one metric. The block's name doubles as
// the attribute name, and the target key is left out, not sent empty, when the row has none.
json checkFor(const typeCase& tc, const json& block, bool updated = false) {
  json c = {{"name", tc.block + " check"},
            {"collector", json::array({{{"id", "/broker/1"}}})},
            {"metric", json::array({{{"name", "value"}, {"type", "numeric"}}})},
            {tc.block, json::array({block})}};
  // A row with an empty updatedTarget keeps its first target through the update, so the edit to
  // the block is the sole difference between the two configurations.
  std::string target = updated && !tc.updatedTarget.empty() ? tc.updatedTarget : tc.target;
  if (!target.empty()) c["target"] = target;
  return configOf({{"quorvane_check", {{"it", c}}}});
}

// Gives JSON null unless exactly one request was logged. A missing or a repeated POST or PUT
// therefore fails the test at the comparisons that follow, without a separate count. The logged
// body is text and needs parsing.
json onlyBody(const json& reqs) {
  if (reqs.size() != 1) return json();
  return json::parse(reqs[0].value("body", "null"));
}

class CheckTypesJmxToTcpE2E : public CheckE2E, public ::testing::WithParamInterface<typeCase> {};

// Failures that would make the later steps meaningless use ASSERT and end the case; the others use
// EXPECT and let it continue.
TEST_P(CheckTypesJmxToTcpE2E, CreatePlanUpdateImport) {
  const typeCase& tc = GetParam();
  const std::string state = tc.block + ".json";
  json block = json::parse(tc.blockJSON);
  // Leaves just this apply's requests in the log, which onlyBody depends on.
  clearRequests();
  ASSERT_EQ(run("apply", checkFor(tc, block), state), 0) << output() << providerLog();
  json sent = onlyBody(requests("POST"));
  EXPECT_EQ(sent["type"], tc.serviceType);
  if (tc.block == "tcp") {
    EXPECT_EQ(sent["target"], "smtp.example.invalid");  // the block's host
  }
  tc.checkSent(sent["config"]);
  std::string cid = stateOf("quorvane_check.it", state)["id"];
  // rfind with position 0 can match at the start alone, so this is a prefix test on the id.
  ASSERT_EQ(cid.rfind("/check_bundle/", 0), 0u);

  EXPECT_EQ(run("plan", checkFor(tc, block), state), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output();

  json changed = block;
  tc.update(changed);
  clearRequests();
  ASSERT_EQ(run("apply", checkFor(tc, changed, true), state), 0) << output() << providerLog();
  // No POST means the check was updated in place, not destroyed and created anew.
  EXPECT_TRUE(requests("POST").empty());
  json put = onlyBody(requests("PUT"));
  tc.checkUpdated(put["config"]);
  if (tc.block == "statsd") {
    EXPECT_EQ(put["target"], "10.1.2.4");  // follows the new source_ip
  }
  // The same id as after the create confirms that the object was kept.
  EXPECT_EQ(stateOf("quorvane_check.it", state)["id"], cid);
  EXPECT_EQ(run("plan", checkFor(tc, changed, true), state), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output();

  // A state file of its own makes the import start from nothing. The plan after it is empty only
  // if the attributes read from the service agree with the configuration.
  const std::string imported = tc.block + "-imported.json";
  ASSERT_EQ(run("import", checkFor(tc, changed, true), imported, "quorvane_check.it", cid), 0)
      << output() << providerLog();
  EXPECT_EQ(stateOf("quorvane_check.it", imported)["id"], cid);
  EXPECT_EQ(run("plan", checkFor(tc, changed, true), imported), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output();
}

INSTANTIATE_TEST_SUITE_P(Types, CheckTypesJmxToTcpE2E, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<typeCase>& info) {
                           // Test names may hold letters, digits and underscores and must be
                           // unique within the suite, so a new row needs a block name that fits.
                           return info.param.block;
                         });

}  // namespace
}  // namespace quorvane_e2e
