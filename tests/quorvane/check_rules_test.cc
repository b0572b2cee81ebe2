// Rules over a whole quorvane_check configuration, through the framework's
// validation and planning as the server runs them.
#include "quorvane/check_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "check_type_harness.h"
#include "check_type_rows.h"
#include "framework/config_validate.h"
#include "framework/testing/handler_testing.h"
#include "quorvane/check.h"
#include "quorvane/check_types.h"
#include "quorvane/data_source_quorvane_collector.h"
#include "quorvane/resource_quorvane_check.h"

namespace quorvane {
namespace {

using framework::Value;

// Wraps one block body in a one-element list, the form in which these configurations hold nested
// blocks. one({}) is therefore a block written with nothing in it, not a missing one.
Value one(Value::Map m) { return Value(Value::List{Value(std::move(m))}); }

// A check of the block m holds, with a name, a collector, a metric and, for a
// type whose block gives no target, a target (unless m says otherwise).
Value::Map withMetric(Value::Map m) {
  // emplace leaves a key that m already holds, even when its value is null. That is how
  // no_collector keeps its null collector and how the metric cases bring a list of their own.
  m.emplace("name", Value("c"));
  m.emplace("collector", one({{"id", Value("/broker/1")}}));
  m.emplace("metric", one({{"name", Value("m")}, {"type", Value("numeric")}}));
  // Whether a target is added depends on the type: icmp_ping gets host.example.invalid, while
  // http, whose target comes from its URL, is left without one. A configuration with no type block
  // gets no target either.
  for (const checkType* t : checkTypes()) {
    if (m.count(t->block) != 0 && t->target.from == targetRule::source::kNone) {
      m.emplace("target", Value("host.example.invalid"));
    }
  }
  return m;
}

const Value::Map kHTTP = {{"url", Value("https://a.example.invalid/x")}};
// The host is also the only target that validation accepts for this check, which the tcp_target
// cases rely on.
const Value::Map kTCP = {{"host", Value("smtp.example.invalid")}, {"port", Value(25)}};
const Value::Map kPing = {{"count", Value(3)}};

// service, node and state start out null, so consul({}) is the block with no mode chosen. Here
// extra overwrites what is there, unlike the emplace in withMetric, and a case can thus replace
// http_addr.
Value::Map consul(Value::Map extra) {
  Value::Map m = {{"http_addr", Value("http://consul.example.invalid:8500")},
                  {"service", Value()},
                  {"node", Value()},
                  {"state", Value()}};
  for (auto& [k, v] : extra) m[k] = v;
  return m;
}

// The block is complete, so a case needs to name only what it changes. An oid in extra replaces
// the whole list and does not add to it.
Value::Map snmp(Value::Map extra) {
  Value::Map m = {{"version", Value("2c")},
                  {"community", Value("public")},
                  {"oid", one({{"name", Value("up")}, {"path", Value("1.3.6.1.2.1.1.3.0")}})}};
  for (auto& [k, v] : extra) m[k] = v;
  return m;
}

Value names(std::vector<std::string> v) { return Value(std::move(v)); }

// Terraform 0.12's stand-in for a dynamic block whose for_each is unknown: one
// element of the content's attributes, each unknown.
Value standIn(std::vector<std::string> written) {
  // The attributes must be unknown throughout, and there must be at least one. An element with a
  // known value counts as a written block, as block_with_a_known_value_is_set shows, and so does
  // one with no attributes, as written_empty_block_is_set shows.
  Value::Map m;
  for (const std::string& name : written) m[name] = Value::Unknown();
  return Value(Value::List{Value(std::move(m))});
}

// Name and type are the same in each filter made here, so two of them differ by index alone and a
// refusal can be put down to the index.
Value jmxProp(std::string index) {
  return Value(
      Value::Map{{"index", Value(index)}, {"name", Value("Heap")}, {"type", Value("Memory")}});
}

// Without the second argument mbean_domains is null, which keeps the domain rules out of the cases
// about filters.
Value::Map jmx(Value::List props, Value domains = Value()) {
  return {{"host", Value("jmx.example.invalid")},
          {"port", Value(9999)},
          {"mbean_domains", std::move(domains)},
          {"mbean_properties", Value(std::move(props))}};
}

// The path is the same for each name. That up and descr are accepted together shows that the rule
// against duplicates looks at the name and not at the path.
Value snmpOID(std::string name) {
  return Value(Value::Map{{"name", Value(name)}, {"path", Value("1.3.6.1.2.1.1.3.0")}});
}

// Metric names and version are the parts under test, and the other values stay fixed. The key
// dimmensions has to match the schema's attribute name letter for letter.
Value::Map cloudwatch(Value metrics, std::string version = "2010-08-01") {
  return {{"api_key", Value("k")},
          {"api_secret", Value("s")},
          {"dimmensions", Value(Value::Map{{"InstanceId", Value("i-1")}})},
          {"metric", std::move(metrics)},
          {"namespace", Value("AWS/EC2")},
          {"url", Value("https://monitoring.us-east-1.amazonaws.com")},
          {"version", Value(std::move(version))}};
}

// An http check of kHTTP's URL and the given attributes.
Value::Map http(Value::Map attrs) {
  // The URL is added only if attrs has none. withMetric supplies the rest, so the attribute passed
  // in is the one thing the case can be refused for.
  attrs.emplace("url", Value("https://a.example.invalid/x"));
  return withMetric({{"http", one(std::move(attrs))}});
}

Value metric(std::string name) {
  return Value(Value::Map{{"name", Value(std::move(name))}, {"type", Value("numeric")}});
}

// Every registered block name, in the registry's order.
std::string registeredBlocks() {
  // The names come from the registry, so registering another type changes the expected message of
  // no_type_block along with the real one. The first name gets no separator before it.
  std::string out;
  for (const checkType* t : checkTypes()) out += (out.empty() ? "" : ", ") + std::string(t->block);
  return out;
}

// Rows are filled by position and may stop early. A row that expects a warning must first give ""
// for both error and at, as unlisted_type_unknown_block does.
struct ruleCase {
  std::string name;
  Value::Map config;
  std::string error;    // a text the first error holds; empty: accepted
  std::string at;       // where the first error points ("metric.1.name"); empty: anywhere
  std::string warning;  // a text the one warning holds; empty: none
};

// gtest finds this overload by argument-dependent lookup and prints the row's name. Without it a
// failing parameter would be shown as a dump of its bytes.
void PrintTo(const ruleCase& c, std::ostream* os) { *os << c.name; }

// A path as a dotted key: "jmx.mbean_properties.1.index".
std::string dotted(const framework::AttrPath& p) {
  std::string out;
  for (const framework::PathStep& s : p) {
    // The parentheses around both choices are needed, since + binds tighter than ?: and would
    // otherwise become part of the condition or of the last branch.
    out += (out.empty() ? "" : ".") +
           (s.kind == framework::PathStep::Kind::kIndex ? std::to_string(s.index) : s.name);
  }
  return out;
}

class CheckConfigRules : public ::testing::TestWithParam<ruleCase> {};

// Validates one configuration and sorts the findings. Errors are kept whole because the path of
// the first is compared too, while of a warning only the text is needed.
TEST_P(CheckConfigRules, RefusedAtValidation) {
  auto r = resourceCheck();
  std::vector<framework::Diag> errors;
  std::vector<std::string> warnings;
  for (const framework::Diag& d :
       framework::ValidateResourceConfig(*r, r->Schema, GetParam().config)) {
    if (d.error) {
      errors.push_back(d);
    } else {
      warnings.push_back(d.summary);
    }
  }
  // This comes before the early return for accepted rows, so a row that names no warning must draw
  // none, whether it is accepted or refused.
  if (GetParam().warning.empty()) {
    EXPECT_TRUE(warnings.empty()) << warnings.front();
  } else {
    // The count has to be asserted and not just expected, because the next line takes front(),
    // which an empty vector does not have.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings.front().find(GetParam().warning), std::string::npos) << warnings.front();
  }
  // An accepted row ends here, as there is no first error to examine. The streamed text is
  // evaluated only when the expectation fails, so front() is not taken from an empty vector.
  if (GetParam().error.empty()) {
    EXPECT_TRUE(errors.empty()) << errors.front().summary;
    return;
  }
  ASSERT_FALSE(errors.empty());
  // Only the first error is compared, and by substring. For a configuration with several errors
  // the order in which validation reports them therefore matters, and later ones go unnoticed.
  EXPECT_NE(errors.front().summary.find(GetParam().error), std::string::npos)
      << errors.front().summary;
  // Indexes count from 0, so metric.2.name is the third metric block. In the expected paths a type
  // block has no index of its own: it is snmp.oid.1.name, with a number for the oid alone.
  if (!GetParam().at.empty()) {
    EXPECT_EQ(dotted(errors.front().path), GetParam().at);
  }
}

// Builds the table in two steps: the rows written out below, then one generated row for each type
// that needs a target. A row's name becomes part of a test name, so it must be unique and hold
// only letters, digits and underscores.
std::vector<ruleCase> ruleCases() {
  // Several limits are tested from both sides. A timeout of 45s fails against a period of 30s, and
  // one of 30s passes; 90s with no period fails because the period defaults to 60s. A period of
  // 1m30s passes as 90 whole seconds, while 90.5s does not. For the mysql dsn and the httptrap
  // secret the expected text holds asterisks, so those messages must mask the configured value.
  std::vector<ruleCase> cases = {
      {"no_type_block", withMetric({}),
       "one of the check-type blocks (" + registeredBlocks() + ") must be set"},
      {"empty_type_block", withMetric({{"http", Value(Value::List{})}}),
       "one of the check-type blocks"},
      {"unknown_type_block", withMetric({{"http", Value::Unknown()}}), ""},
      {"two_type_blocks", withMetric({{"http", one(kHTTP)}, {"tcp", one(kTCP)}}),
       "only one check-type block can be set, but http, tcp are set"},
      // A dynamic block of unknown count may come to nothing: neither set nor
      // missing, as current Terraform's unknown block and 0.12's stand-in.
      {"type_blocks_of_unknown_count",
       withMetric({{"http", Value::Unknown()}, {"tcp", Value::Unknown()}}), ""},
      {"type_block_stand_ins",
       withMetric({{"http", standIn({"url"})}, {"tcp", standIn({"host", "port"})}}), ""},
      {"stand_in_beside_a_written_block",
       withMetric({{"http", one(kHTTP)}, {"tcp", standIn({"host", "port"})}}), ""},
      {"stand_in_beside_a_written_block_of_its_type",
       withMetric({{"http", Value(Value::List{Value(kHTTP), standIn({"url"}).AsList().front()})}}),
       ""},
      {"written_block_checked_beside_a_stand_in",
       withMetric(
           {{"type", Value("tcp")}, {"http", one(kHTTP)}, {"tcp", standIn({"host", "port"})}}),
       "Invalid type specified (\"tcp\"): the http block makes a check of type \"http\""},
      {"metrics_missing_beside_a_stand_in",
       {{"collector", one({{"id", Value("/broker/1")}})}, {"http", standIn({"url"})}},
       "You must supply one or more 'metric' blocks *or* one or more 'metric_filter' blocks"},
      {"metrics_missing_beside_a_type_of_unknown_count",
       {{"collector", one({{"id", Value("/broker/1")}})}, {"http", Value::Unknown()}},
       "You must supply one or more 'metric' blocks *or* one or more 'metric_filter' blocks"},
      {"written_empty_block_is_set", withMetric({{"http", one(kHTTP)}, {"icmp_ping", one({})}}),
       "only one check-type block can be set, but http, icmp_ping are set"},
      {"block_with_a_known_value_is_set",
       withMetric({{"http", one({{"url", Value::Unknown()}, {"method", Value("GET")}})},
                   {"tcp", standIn({"host", "port"})},
                   {"icmp_ping", one(kPing)}}),
       "only one check-type block can be set, but http, icmp_ping are set"},
      {"metric_and_metric_filter_stand_ins",
       {{"collector", one({{"id", Value("/broker/1")}})},
        {"http", one(kHTTP)},
        {"metric", standIn({"name", "type"})},
        {"metric_filter", standIn({"type", "regex"})}},
       ""},
      {"metric_and_metric_filter_of_unknown_count",
       {{"collector", one({{"id", Value("/broker/1")}})},
        {"http", one(kHTTP)},
        {"metric", Value::Unknown()},
        {"metric_filter", Value::Unknown()}},
       ""},
      {"metric_beside_a_metric_filter_stand_in",
       withMetric({{"http", one(kHTTP)}, {"metric_filter", standIn({"type", "regex"})}}), ""},
      {"metric_filter_beside_metric_stand_in_and_metric",
       withMetric({{"http", one(kHTTP)},
                   {"metric", Value(Value::List{withMetric({}).at("metric").AsList().front(),
                                                standIn({"name", "type"}).AsList().front()})},
                   {"metric_filter", one({{"type", Value("allow")}, {"regex", Value(".*")}})}}),
       "Metrics and MetricFilters both have entries, you can only have one or the other"},
      {"type_of_the_block_name",
       withMetric({{"type", Value("icmp_ping")}, {"icmp_ping", one(kPing)}}),
       "Invalid type specified (\"icmp_ping\"): the icmp_ping block makes a check of type "
       "\"ping_icmp\""},
      {"bogus_type", withMetric({{"type", Value("bogus")}, {"http", one(kHTTP)}}),
       "Invalid type specified (\"bogus\"): the http block makes a check of type \"http\""},
      {"service_type", withMetric({{"type", Value("ping_icmp")}, {"icmp_ping", one(kPing)}}), ""},
      // "" written where the service fills in a value when unset: refused
      // where the service cannot keep it, kept as written where it can.
      {"empty_type", withMetric({{"type", Value("")}, {"http", one(kHTTP)}}),
       "Invalid type specified (\"\"): expected the service type of the check-type block "
       "(\"http\" for http, \"ping_icmp\" for icmp_ping); leave type out to take it from the "
       "block"},
      {"empty_period", withMetric({{"period", Value("")}, {"http", one(kHTTP)}}),
       "Invalid period specified (\"\"): expected a duration from 10s to 300s (\"60s\", "
       "\"1m\"); leave period out for 60s"},
      {"empty_timeout", withMetric({{"timeout", Value("")}, {"http", one(kHTTP)}}),
       "Invalid timeout specified (\"\"): expected a duration above 0s up to 300s (\"10s\", "
       "\"2.5s\"); leave timeout out for 10s"},
      {"empty_notes", withMetric({{"notes", Value("")}, {"http", one(kHTTP)}}), ""},
      {"tcp_target_not_host",
       withMetric({{"target", Value("other.example.invalid")}, {"tcp", one(kTCP)}}),
       "Invalid target specified (\"other.example.invalid\"): a tcp check's target is its host "
       "(\"smtp.example.invalid\")"},
      {"tcp_target_is_host",
       withMetric({{"target", Value("smtp.example.invalid")}, {"tcp", one(kTCP)}}), ""},
      {"vorn_target_not_fixed",
       withMetric({{"target", Value("elsewhere")}, {"vorn", one({{"query", Value("q")}})}}),
       "Invalid target specified (\"elsewhere\"): a vorn check's target is always \"q._vorn\"; "
       "leave target out"},
      {"vorn_target_fixed",
       withMetric({{"target", Value("q._vorn")}, {"vorn", one({{"query", Value("q")}})}}), ""},
      {"consul_service_and_node",
       withMetric({{"consul", one(consul({{"service", Value("web")}, {"node", Value("n1")}}))}}),
       "conflicts with consul."},
      {"consul_token_twice",
       withMetric(
           {{"consul",
             one(consul({{"service", Value("web")},
                         {"acl_token", Value("tok")},
                         {"headers", Value(Value::Map{{"X-Consul-Token", Value("tok2")}})}}))}}),
       "Invalid consul block: acl_token and the \"X-Consul-Token\" entry of headers both give "
       "the ACL token, and only one can reach the service; set one of them"},
      {"consul_token_as_header",
       withMetric(
           {{"consul",
             one(consul({{"service", Value("web")},
                         {"headers", Value(Value::Map{{"X-Consul-Token", Value("tok")}})}}))}}),
       ""},
      {"consul_no_mode", withMetric({{"consul", one(consul({}))}}),
       "consul must have at least one check mode set: service, node, or state must be set"},
      {"metric_and_metric_filter",
       withMetric({{"http", one(kHTTP)},
                   {"metric_filter", one({{"type", Value("allow")}, {"regex", Value(".*")}})}}),
       "Metrics and MetricFilters both have entries, you can only have one or the other"},
      {"neither_metric_nor_metric_filter",
       {{"collector", one({{"id", Value("/broker/1")}})}, {"http", one(kHTTP)}},
       "You must supply one or more 'metric' blocks *or* one or more 'metric_filter' blocks"},
      {"metric_filter_alone",
       {{"collector", one({{"id", Value("/broker/1")}})},
        {"http", one(kHTTP)},
        {"metric_filter", one({{"type", Value("allow")}, {"regex", Value(".*")}})}},
       ""},
      {"unknown_metrics",
       {{"collector", one({{"id", Value("/broker/1")}})},
        {"http", one(kHTTP)},
        {"metric", Value::Unknown()}},
       ""},
      {"timeout_over_period",
       withMetric({{"period", Value("30s")}, {"timeout", Value("45s")}, {"http", one(kHTTP)}}),
       "Timeout (45.000000) can not exceed period (30)"},
      {"timeout_over_the_default_period",
       withMetric({{"timeout", Value("90s")}, {"http", one(kHTTP)}}),
       "Timeout (90.000000) can not exceed period (60)"},
      {"timeout_within_period",
       withMetric({{"period", Value("30s")}, {"timeout", Value("30s")}, {"http", one(kHTTP)}}), ""},
      {"statsd_target_not_source",
       withMetric(
           {{"target", Value("10.0.0.2")}, {"statsd", one({{"source_ip", Value("10.0.0.1")}})}}),
       "Target (\"10.0.0.2\") must match source_ip (\"10.0.0.1\")"},
      {"statsd_target_is_source",
       withMetric(
           {{"target", Value("10.0.0.1")}, {"statsd", one({{"source_ip", Value("10.0.0.1")}})}}),
       ""},
      {"cloudwatch_period",
       withMetric(
           {{"period", Value("120s")},
            {"cloudwatch", one({{"api_key", Value("k")},
                                {"api_secret", Value("s")},
                                {"dimmensions", Value(Value::Map{{"InstanceId", Value("i-1")}})},
                                {"metric", Value(std::vector<std::string>{"CPUUtilization"})},
                                {"namespace", Value("AWS/EC2")},
                                {"url", Value("https://monitoring.us-east-1.amazonaws.com")}})}}),
       "Period must be either 1m or 5m for a cloudwatch check"},
      {"consul_one_mode", withMetric({{"consul", one(consul({{"service", Value("web")}}))}}), ""},
      {"consul_addr_with_query",
       withMetric(
           {{"consul", one(consul({{"service", Value("web")},
                                   {"http_addr", Value("http://c.example.invalid?dc=x")}}))}}),
       "Query is present on URL"},
      {"snmp_version", withMetric({{"snmp", one(snmp({{"version", Value("v3x")}}))}}),
       "Invalid version specified (\"v3x\"): expected one of \"1\", \"2c\", \"3\""},
      {"snmp_port", withMetric({{"snmp", one(snmp({{"port", Value(70000)}}))}}),
       "Invalid port specified (70000)"},
      {"url_port",
       withMetric({{"http", one({{"url", Value("https://a.example.invalid:99999/x")}})}}),
       "port \"99999\" is not a valid port"},
      {"url_port_ipv6", withMetric({{"http", one({{"url", Value("https://[::1]:0/x")}})}}),
       "port \"0\" is not a valid port"},
      {"url_port_valid", withMetric({{"http", one({{"url", Value("https://[::1]:8443/x")}})}}), ""},
      {"zero_timeout", withMetric({{"timeout", Value("0s")}, {"http", one(kHTTP)}}),
       "Invalid timeout specified (\"0s\")"},
      // Values the service keeps in a form that cannot give them back as written.
      {"jmx_index_twice", withMetric({{"jmx", one(jmx({jmxProp("2"), jmxProp("2")}))}}),
       "Invalid jmx block: two mbean_properties have the index \"2\", and the service keeps one "
       "filter per index; give each filter an index of its own",
       "jmx.mbean_properties.1.index"},
      {"jmx_indexes_distinct", withMetric({{"jmx", one(jmx({jmxProp("2"), jmxProp("10")}))}}), ""},
      {"jmx_index_unknown",
       withMetric({{"jmx", one(jmx({jmxProp("2"), Value(Value::Map{{"index", Value::Unknown()},
                                                                   {"name", Value("n")},
                                                                   {"type", Value("t")}})}))}}),
       ""},
      {"jmx_domain_with_blank",
       withMetric({{"jmx", one(jmx({}, names({"java.lang", "java.nio java.util"})))}}),
       "Invalid mbean_domains specified (\"java.nio java.util\"): each entry must be one domain, "
       "not empty and without blanks"},
      {"jmx_empty_domain", withMetric({{"jmx", one(jmx({}, names({""})))}}),
       "Invalid mbean_domains specified (\"\")"},
      {"jmx_domains", withMetric({{"jmx", one(jmx({}, names({"java.lang", "java.nio"})))}}), ""},
      {"snmp_oid_name_twice",
       withMetric(
           {{"snmp", one(snmp({{"oid", Value(Value::List{snmpOID("up"), snmpOID("up")})}}))}}),
       "Invalid snmp block: two oid blocks have the name \"up\", and the service keeps one oid "
       "per name; give each oid a name of its own",
       "snmp.oid.1.name"},
      {"snmp_oid_names_distinct",
       withMetric(
           {{"snmp", one(snmp({{"oid", Value(Value::List{snmpOID("up"), snmpOID("descr")})}}))}}),
       ""},
      {"cloudwatch_metric_with_comma",
       withMetric({{"cloudwatch", one(cloudwatch(names({"CPUUtilization,NetworkIn"})))}}),
       "Invalid metric specified (\"CPUUtilization,NetworkIn\"): a CloudWatch metric name holds "
       "no comma"},
      {"cloudwatch_metrics",
       withMetric({{"cloudwatch", one(cloudwatch(names({"CPUUtilization", "NetworkIn"})))}}), ""},
      {"tcp_port_zero",
       withMetric({{"tcp", one({{"host", Value("h.example.invalid")}, {"port", Value(0)}})}}),
       "Invalid port specified (0): minimum value must be 1"},
      {"jmx_port_zero",
       withMetric(
           {{"jmx", one({{"host", Value("h.example.invalid")},
                         {"port", Value(0)},
                         {"mbean_domains", Value(std::vector<std::string>{"java.lang"})}})}}),
       "Invalid port specified (0): minimum value must be 1"},
      {"redis_port_zero", withMetric({{"redis", one({{"port", Value(0)}})}}),
       "Invalid port specified (0): minimum value must be 1"},
      {"http_code_unclosed_group",
       withMetric({{"http", one({{"url", Value("https://a.example.invalid/x")},
                                 {"code", Value("^(200|204$")}})}}),
       "Invalid code specified (\"^(200|204$\"): not a regular expression: missing ): ^(200|204$"},
      {"http_body_regexp_unclosed_class",
       withMetric({{"http", one({{"url", Value("https://a.example.invalid/x")},
                                 {"body_regexp", Value("status: [ok")}})}}),
       "Invalid body_regexp specified (\"status: [ok\"): not a regular expression: missing ]"},
      {"http_extract_glob",
       withMetric({{"http", one({{"url", Value("https://a.example.invalid/x")},
                                 {"extract", Value("*=(\\d+)")}})}}),
       "Invalid extract specified (\"*=(\\\\d+)\"): not a regular expression: no argument for "
       "repetition operator: *"},
      {"tcp_banner_regexp_stray_paren",
       withMetric({{"tcp", one({{"host", Value("h.example.invalid")},
                                {"port", Value(25)},
                                {"banner_regexp", Value("^220 ok)")}})}}),
       "Invalid banner_regexp specified (\"^220 ok)\"): not a regular expression: unexpected )"},
      {"metric_filter_regex_trailing_backslash",
       {{"collector", one({{"id", Value("/broker/1")}})},
        {"http", one(kHTTP)},
        {"metric_filter", one({{"type", Value("allow")}, {"regex", Value("^cpu\\")}})}},
       "Invalid regex specified (\"^cpu\\\\\"): not a regular expression: trailing \\"},
      // The service's engine may know what RE2 does not: left to the service.
      {"http_code_lookahead",
       withMetric({{"http", one({{"url", Value("https://a.example.invalid/x")},
                                 {"code", Value("^(?!5)\\d+$")}})}}),
       ""},
      {"http_extract_backreference",
       withMetric({{"http", one({{"url", Value("https://a.example.invalid/x")},
                                 {"extract", Value("(\\w)=\\1")}})}}),
       ""},
      // What the service would hold otherwise than written, or not use.
      {"period_with_fraction", withMetric({{"period", Value("90.5s")}, {"http", one(kHTTP)}}),
       "Invalid period specified (\"90.5s\"): expected whole seconds (\"90s\", \"2m\"); the "
       "service keeps no fraction of a second"},
      {"period_whole", withMetric({{"period", Value("1m30s")}, {"http", one(kHTTP)}}), ""},
      {"no_collector", withMetric({{"collector", Value()}, {"http", one(kHTTP)}}),
       "A check needs at least one collector block: without one the service runs the check "
       "nowhere",
       "collector"},
      {"unknown_collector", withMetric({{"collector", Value::Unknown()}, {"http", one(kHTTP)}}),
       ""},
      {"empty_target", withMetric({{"target", Value("")}, {"redis", one({})}}),
       "Invalid target specified (\"\"): expected the host, address or name the check is about, "
       "not empty"},
      {"unknown_target", withMetric({{"target", Value::Unknown()}, {"redis", one({})}}), ""},
      {"metric_name_twice",
       withMetric({{"http", one(kHTTP)},
                   {"metric",
                    Value(Value::List{metric("duration"), metric("code"), metric("duration")})}}),
       "Invalid metric block: two metric blocks have the name \"duration\", and the service keeps "
       "one metric per name",
       "metric.2.name"},
      {"http_extract_unclosed_name", http({{"extract", Value("(?P<")}}),
       "Invalid extract specified (\"(?P<\"): not a regular expression: invalid named capture "
       "group: (?P<"},
      {"http_extract_reversed_count", http({{"extract", Value("x{2,1}")}}),
       "Invalid extract specified (\"x{2,1}\"): not a regular expression: invalid repetition "
       "size: {2,1}"},
      {"http_extract_stacked_repetition", http({{"extract", Value("a**")}}),
       "Invalid extract specified (\"a**\"): not a regular expression: bad repetition operator: "
       "**"},
      {"http_extract_empty_name", http({{"extract", Value("(?P<>x)")}}),
       "Invalid extract specified (\"(?P<>x)\"): not a regular expression: invalid named capture "
       "group: (?P<>"},
      {"http_extract_possessive", http({{"extract", Value("(\\w++)=(\\d+)")}}), ""},
      {"icmp_count_zero", withMetric({{"icmp_ping", one({{"count", Value(0)}})}}),
       "Invalid count specified (0): minimum value must be 1"},
      {"icmp_interval_zero", withMetric({{"icmp_ping", one({{"interval", Value("0s")}})}}),
       "Invalid interval specified (\"0s\"): minimum value must be 1ms"},
      {"statsd_source_not_an_ip",
       withMetric({{"statsd", one({{"source_ip", Value("not-an-ip")}})}}),
       "Invalid source_ip specified (\"not-an-ip\"): expected an IP address (\"192.0.2.10\", "
       "\"2001:db8::1\")"},
      {"statsd_source_ipv6", withMetric({{"statsd", one({{"source_ip", Value("2001:db8::1")}})}}),
       ""},
      {"external_empty_command",
       withMetric({{"external", one({{"command", Value("")}, {"output_extract", Value("JSON")}})}}),
       "Invalid command specified (\"\"): expected the full path of a command, not empty"},
      {"external_empty_output_extract",
       withMetric(
           {{"external", one({{"command", Value("/bin/x")}, {"output_extract", Value("")}})}}),
       "Invalid output_extract specified (\"\"): expected \"JSON\", \"NAGIOS\" or a regular "
       "expression, not empty"},
      {"external_output_extract_no_pattern",
       withMetric(
           {{"external", one({{"command", Value("/bin/x")}, {"output_extract", Value("(\\d+")}})}}),
       "Invalid output_extract specified (\"(\\\\d+\"): not a regular expression: missing ):"},
      {"jmx_empty_index", withMetric({{"jmx", one(jmx({jmxProp("")}))}}),
       "Invalid index specified (\"\"): expected an index that is not empty, the end of the "
       "filter's key \"mbean_properties_<index>\""},
      {"metric_filter_type_denyall",
       {{"collector", one({{"id", Value("/broker/1")}})},
        {"http", one(kHTTP)},
        {"metric_filter", one({{"type", Value("denyall")}, {"regex", Value(".*")}})}},
       "Invalid type specified (\"denyall\"): expected \"allow\" or \"deny\""},
      {"snmp_oid_type_float128",
       withMetric({{"snmp", one(snmp({{"oid", one({{"name", Value("up")},
                                                   {"path", Value("1.3.6.1.2.1.1.3.0")},
                                                   {"type", Value("float128")}})}}))}}),
       "Invalid \"type\" specified: \"float128\" not found in list (one of \"guess\", \"int32\", "
       "\"uint32\", \"int64\", \"uint64\", \"double\", \"string\", \"0\", \"i\", \"I\", \"l\", "
       "\"L\", \"n\", \"s\")"},
      {"snmp_oid_type_letter",
       withMetric({{"snmp", one(snmp({{"oid", one({{"name", Value("up")},
                                                   {"path", Value("1.3.6.1.2.1.1.3.0")},
                                                   {"type", Value("L")}})}}))}}),
       ""},
      {"http_method_two_words", http({{"method", Value("FETCH ME")}}),
       "Invalid method specified (\"FETCH ME\"): expected an HTTP method, one word (\"GET\", "
       "\"POST\")"},
      {"http_method_extension", http({{"method", Value("PROPFIND")}}), ""},
      // Each message says what the attribute takes.
      {"collector_id_not_a_cid",
       withMetric({{"collector", one({{"id", Value("/brokers/1")}})}, {"http", one(kHTTP)}}),
       "Invalid id specified (\"/brokers/1\"): expected a collector CID, \"/broker/<number>\""},
      {"tcp_empty_host", withMetric({{"tcp", one({{"host", Value("")}, {"port", Value(25)}})}}),
       "Invalid host specified (\"\"): expected a host name or address, not empty"},
      {"dns_empty_query", withMetric({{"dns", one({{"query", Value("")}})}}),
       "Invalid query specified (\"\"): expected a name to look up, not empty"},
      {"vorn_empty_query", withMetric({{"vorn", one({{"query", Value("")}})}}),
       "Invalid query specified (\"\"): expected a query that is not empty"},
      {"mysql_dsn_two_lines",
       withMetric({{"mysql", one({{"dsn", Value("user=a\npassword=b")}, {"query", Value("q")}})}}),
       "Invalid dsn specified (\"********\"): expected a DSN on one line, not empty"},
      {"snmp_empty_path",
       withMetric(
           {{"snmp", one(snmp({{"oid", one({{"name", Value("up")}, {"path", Value("")}})}}))}}),
       "Invalid path specified (\"\"): expected an OID in decimal notation (\"1.3.6.1.2.1.1.3.0\") "
       "or a MIB name, on one line"},
      {"metric_name_blank",
       withMetric({{"http", one(kHTTP)},
                   {"metric", one({{"name", Value("  ")}, {"type", Value("numeric")}})}}),
       "Invalid name specified (\"  \"): expected a metric name holding more than blanks"},
      {"metric_type_capitalised",
       withMetric({{"http", one(kHTTP)},
                   {"metric", one({{"name", Value("m")}, {"type", Value("Numeric")}})}}),
       "Invalid type specified (\"Numeric\"): expected a metric type (one of \"vorn\", "
       "\"composite\", \"histogram\", \"numeric\", \"text\")"},
      {"metric_filter_empty_regex",
       {{"collector", one({{"id", Value("/broker/1")}})},
        {"http", one(kHTTP)},
        {"metric_filter", one({{"type", Value("allow")}, {"regex", Value("")}})}},
       "Invalid regex specified (\"\"): expected a regular expression that is not empty"},
      {"consul_state_unknown", withMetric({{"consul", one(consul({{"state", Value("ok")}}))}}),
       "Invalid state specified (\"ok\"): expected one of \"any\", \"passing\", \"warning\", "
       "\"critical\""},
      {"snmp_security_level",
       withMetric({{"snmp", one(snmp({{"security_level", Value("authpriv")}}))}}),
       "Invalid security_level specified (\"authpriv\"): expected one of \"noAuthNoPriv\", "
       "\"authNoPriv\", \"authPriv\""},
      {"snmp_auth_protocol",
       withMetric({{"snmp", one(snmp({{"auth_protocol", Value("SHA256")}}))}}),
       "Invalid auth_protocol specified (\"SHA256\"): expected \"MD5\" or \"SHA\""},
      {"cloudwatch_version",
       withMetric({{"cloudwatch", one(cloudwatch(names({"CPUUtilization"}), "2010-8-1"))}}),
       "Invalid version specified (\"2010-8-1\"): expected an API version, a date \"YYYY-MM-DD\" "
       "(\"2010-08-01\")"},
      {"http_auth_method", http({{"auth_method", Value("basic")}}),
       "Invalid auth_method specified (\"basic\"): expected one of \"Basic\", \"Digest\", "
       "\"Auto\""},
      {"httptrap_secret_with_blanks",
       withMetric({{"httptrap", one({{"secret", Value("my secret!")}})}}),
       "Invalid secret specified (\"********\"): expected letters, digits and underscores"},
      // A type is judged by the block that makes it; with no block known yet, only
      // a type the service may not know draws a warning.
      {"consul_type_written",
       withMetric(
           {{"type", Value("consul")}, {"consul", one(consul({{"service", Value("web")}}))}}),
       ""},
      {"promtext_type_written",
       withMetric({{"type", Value("promtext")},
                   {"promtext", one({{"url", Value("https://a.example.invalid/metrics")}})}}),
       ""},
      {"unlisted_type_unknown_block",
       withMetric({{"type", Value("bogus")}, {"http", Value::Unknown()}}), "", "",
       "Possibly unsupported check type: bogus"},
      {"promtext_type_unknown_block",
       withMetric({{"type", Value("promtext")}, {"promtext", Value::Unknown()}}), ""},
  };
  // Each type whose block gives no target: without a target the check probes
  // nothing, so the target is required.
  for (const check_type_rows::roundTripCase& row : check_type_rows::roundTripCases()) {
    const checkType* t = findCheckTypeByBlock(row.block);
    // A type that derives its target from its block is valid without one, so it gets no row. The
    // null test covers a round-trip row whose block is not in the registry, and it must come first
    // because t is dereferenced next.
    if (t == nullptr || t->target.from != targetRule::source::kNone) continue;
    // A block may occur in more than one round-trip row. Only the first adds a case, since gtest
    // does not accept two parameters with the same test name.
    if (std::any_of(cases.begin(), cases.end(),
                    [&](const ruleCase& c) { return c.name == row.block + "_without_target"; })) {
      continue;
    }
    // The round-trip configuration supplies everything else, so taking the target out leaves one
    // thing to refuse. If the row sets no target, erase changes nothing.
    Value::Map config = check_type_rows::configOf(row);
    config.erase("target");
    // The last field pins the path as well: the error must point at the target attribute, although
    // the configuration does not contain it.
    cases.push_back({row.block + "_without_target", config,
                     "A " + row.block +
                         " check needs target: the host, address or name the "
                         "check is about",
                     "target"});
  }
  return cases;
}

// The lambda names each test after its row, for example
// Check/CheckConfigRules.RefusedAtValidation/url_port, so a single row can be run with a gtest
// filter.
INSTANTIATE_TEST_SUITE_P(Check, CheckConfigRules, ::testing::ValuesIn(ruleCases()),
                         [](const auto& info) { return info.param.name; });

// Every text attribute's refusal, at any depth, says what the attribute takes
// rather than that a pattern did not match.
void refusalsSayWhatTheyTake(const framework::SchemaMap& schema, const std::string& where) {
  // The probes go from empty and blank texts over line breaks to a colon and a path, so that
  // differing patterns find something to refuse. A probe that a validator accepts gives no message
  // and is passed over, and no list of refused values is needed.
  const Value probes[] = {Value(""),  Value(" "),    Value("\n"), Value("a\nb"),
                          Value(":"), Value("x y!"), Value("/x/")};
  for (const auto& [name, s] : schema) {
    // Nested blocks are walked by recursion with the path so far as prefix, so a failure deep down
    // is reported with its full place, such as quorvane_check.jmx.mbean_properties.index.
    if (auto r = s->ElemResource()) refusalsSayWhatTheyTake(r->Schema, where + name + ".");
    std::shared_ptr<framework::Schema> elem = s->ElemSchema();
    // For a list of plain values the validator can sit on the element's schema, so the attribute
    // and its element are both tried. The loop holds raw pointers, and the local elem keeps the
    // element's schema alive meanwhile.
    for (const framework::Schema* one : {s.get(), elem.get()}) {
      if (one == nullptr || !one->ValidateFn) continue;
      for (const Value& v : probes) {
        for (const qv::Status& e : one->ValidateFn(v, name).errors) {
          // This catches only the wording of a bare pattern failure. What a message does say is
          // pinned for chosen attributes by the rows of ruleCases.
          EXPECT_EQ(e.message().find("regexp failed"), std::string::npos)
              << where << name << ": " << e.message();
        }
      }
    }
  }
}

// Only these two schemas are walked, so the messages of a further resource or data source need a
// call of their own here.
TEST(CheckMessages, EveryRefusalSaysWhatTheAttributeTakes) {
  refusalsSayWhatTheyTake(resourceCheck()->Schema, "quorvane_check.");
  refusalsSayWhatTheyTake(dataSourceQuorvaneCollector()->Schema, "quorvane_collector.");
}

// The host in before has to be a.example.invalid, because the test writes that target into the
// prior state itself. With another host the state would not be one that applying before leads to.
struct targetCase {
  std::string block;
  std::string attr;
  std::string before;  // the source of the target before and after the update
  std::string after;
  std::string wantTarget;  // what the update sends without a configured target
};

void PrintTo(const targetCase& c, std::ostream* os) { *os << c.block; }

class UnconfiguredTarget : public ::testing::TestWithParam<targetCase> {};

// On update the plan carries the prior target over; one that was only derived
// from the URL (or address) follows the new one and is planned unknown, while
// a configured one is kept.
TEST_P(UnconfiguredTarget, FollowsTheSource) {
  const targetCase& tc = GetParam();
  // The result has no target, since withMetric adds none for the types listed here. A consul block
  // also gets a service, as it must have at least one mode set.
  auto config = [&](const std::string& source) {
    Value::Map elem{{tc.attr, Value(source)}};
    if (tc.block == "consul") elem["service"] = Value("web");
    return withMetric({{tc.block, one(elem)}});
  };
  // The prior state is the old configuration plus what its apply would have added: the id and the
  // target taken from the old source.
  Value::Map state = config(tc.before);
  state["id"] = Value("/check_bundle/1");
  state["target"] = Value("a.example.invalid");

  auto d = framework::DataForUpdate(*resourceCheck(), state, config(tc.after));
  // The result has to be asserted before it is dereferenced, as it holds no data when planning
  // failed.
  ASSERT_TRUE(d.ok()) << d.status().message();
  // If the prior a.example.invalid stayed in the plan, the update would send the old host together
  // with the new URL.
  EXPECT_TRUE((*d)->state().at("target").IsUnknown());  // planned as changing
  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(c.ParseConfig(d->get()).ok());
  EXPECT_EQ(c.Target, tc.wantTarget);

  // The same source: nothing to plan.
  d = framework::DataForUpdate(*resourceCheck(), state, config(tc.before));
  ASSERT_TRUE(d.ok()) << d.status().message();
  // An unknown target here would show a pending change on a configuration that nobody has edited.
  EXPECT_EQ((*d)->state().at("target"), Value("a.example.invalid"));

  // The configured text equals the prior target, so the state alone cannot tell this case from the
  // first one. Only the configuration shows that the target was chosen and not derived.
  Value::Map configured = config(tc.after);
  configured["target"] = Value("a.example.invalid");
  d = framework::DataForUpdate(*resourceCheck(), state, configured);
  ASSERT_TRUE(d.ok()) << d.status().message();
  EXPECT_EQ((*d)->state().at("target"), Value("a.example.invalid"));
  quorvaneCheck kept = newQuorvaneCheck();
  ASSERT_TRUE(kept.ParseConfig(d->get()).ok());
  // The URL already points to b.example.invalid, and the writer still has to leave the target it
  // was given.
  EXPECT_EQ(kept.Target, "a.example.invalid");
}

// Tests are named after the block, so a block can have only one row. The json row also brings in a
// port, and the consul row changes http_addr where the others change url.
INSTANTIATE_TEST_SUITE_P(
    Check, UnconfiguredTarget,
    ::testing::Values(targetCase{"http", "url", "https://a.example.invalid/x",
                                 "https://b.example.invalid/x", "b.example.invalid"},
                      targetCase{"json", "url", "https://a.example.invalid/x",
                                 "https://b.example.invalid:8443/x", "b.example.invalid"},
                      targetCase{"promtext", "url", "http://a.example.invalid/m",
                                 "http://b.example.invalid/m", "b.example.invalid"},
                      targetCase{"consul", "http_addr", "http://a.example.invalid:8500",
                                 "http://b.example.invalid:8500", "b.example.invalid"}),
    [](const auto& info) { return info.param.block; });

// The expected type and target are Values and not texts, so that a row can expect Value::Unknown()
// for something settled only during the apply.
struct derivedCase {
  std::string name;
  Value::Map before;  // the configuration the state was applied from; empty: a create
  Value::Map after;
  Value wantType;
  Value wantTarget;
};

void PrintTo(const derivedCase& c, std::ostream* os) { *os << c.name; }

class DerivedPlan : public ::testing::TestWithParam<derivedCase> {};

// The type and the fixed targets are planned as the apply stores them, so that
// another resource reading them in the same apply gets what the read gives.
TEST_P(DerivedPlan, IsWhatTheApplyStores) {
  const derivedCase& tc = GetParam();
  // The lambda is called on the spot, so that d gets one initializer for both ways of planning.
  // Its two return statements must give the same type, or the deduction of the return type fails.
  auto d = [&] {
    if (tc.before.empty()) return framework::DataForCreate(*resourceCheck(), tc.after);
    // The prior type and target are fixed to those of kTCP, so a row with a non-empty before has
    // to start from that block.
    Value::Map state = tc.before;
    state["id"] = Value("/check_bundle/1");
    state["type"] = Value("tcp");
    state["target"] = Value("smtp.example.invalid");
    return framework::DataForUpdate(*resourceCheck(), state, tc.after);
  }();
  ASSERT_TRUE(d.ok()) << d.status().message();
  // The planned type is the service's name and not the block's: a switch to icmp_ping must plan
  // ping_icmp.
  EXPECT_EQ((*d)->state().at("type"), tc.wantType);
  EXPECT_EQ((*d)->state().at("target"), tc.wantTarget);
}

const Value::Map kVORN = {{"query", Value("find('cpu')")}};
// Differs from kTCP in the host alone, so the planned target must move with it from
// smtp.example.invalid to mx.example.invalid.
const Value::Map kOtherTCP = {{"host", Value("mx.example.invalid")}, {"port", Value(25)}};

// A tcp check's target is its host and a vorn check's is the fixed q._vorn, so both are known when
// planning, unless the host itself is unknown. An http target is planned unknown even though its
// URL is known. The type is known in each row, since the block alone decides it.
INSTANTIATE_TEST_SUITE_P(
    Check, DerivedPlan,
    ::testing::Values(
        derivedCase{"tcp_host_changes", withMetric({{"tcp", one(kTCP)}}),
                    withMetric({{"tcp", one(kOtherTCP)}}), Value("tcp"),
                    Value("mx.example.invalid")},
        derivedCase{"tcp_to_vorn", withMetric({{"tcp", one(kTCP)}}),
                    withMetric({{"vorn", one(kVORN)}}), Value("vorn"), Value("q._vorn")},
        derivedCase{"tcp_to_http", withMetric({{"tcp", one(kTCP)}}),
                    withMetric({{"http", one(kHTTP)}}), Value("http"), Value::Unknown()},
        // Validation wants a target of an icmp_ping check; planned without one, the
        // carried-over one stays.
        derivedCase{"tcp_to_icmp_ping", withMetric({{"tcp", one(kTCP)}}),
                    withMetric({{"target", Value()}, {"icmp_ping", one(kPing)}}),
                    Value("ping_icmp"), Value("smtp.example.invalid")},
        derivedCase{"vorn_configured_target", withMetric({{"tcp", one(kTCP)}}),
                    withMetric({{"target", Value("q._vorn")}, {"vorn", one(kVORN)}}), Value("vorn"),
                    Value("q._vorn")},
        derivedCase{"created_tcp",
                    {},
                    withMetric({{"tcp", one(kTCP)}}),
                    Value("tcp"),
                    Value("smtp.example.invalid")},
        derivedCase{"created_vorn",
                    {},
                    withMetric({{"vorn", one(kVORN)}}),
                    Value("vorn"),
                    Value("q._vorn")},
        derivedCase{"created_http",
                    {},
                    withMetric({{"http", one(kHTTP)}}),
                    Value("http"),
                    Value::Unknown()},
        derivedCase{"created_tcp_unknown_host",
                    {},
                    withMetric({{"tcp", one({{"host", Value::Unknown()}, {"port", Value(25)}})}}),
                    Value("tcp"),
                    Value::Unknown()}),
    [](const auto& info) { return info.param.name; });

// elem is the whole body of the block, in which the test looks up list and then key. Whole vectors
// are compared, so a lost or doubled element fails as well as a wrong order.
struct orderCase {
  std::string name;
  std::string block;
  std::string list;  // the nested list, keyed by key
  std::string key;
  Value::Map elem;
  std::vector<std::string> want;  // the planned keys in order, "?" for an unknown one
};

void PrintTo(const orderCase& c, std::ostream* os) { *os << c.name; }

class StoredOrderPlan : public ::testing::TestWithParam<orderCase> {};

// A nested list the service keeps as one key per element reads back in the
// order of that key; it is planned in that order, so that the apply stores the
// plan and another resource reading the list gets what the read gives.
TEST_P(StoredOrderPlan, IsTheOrderTheReadGives) {
  const orderCase& tc = GetParam();
  // A block that is not a set of exactly one element gives an empty vector. A wrong shape then
  // shows as a failed comparison, and List()[0] is not reached with nothing in the set.
  auto keysOf = [&](const Value& block) {
    std::vector<std::string> out;
    if (block.kind() != Value::Kind::kSet || block.AsSet().Len() != 1) return out;
    for (const Value& e : block.AsSet().List()[0].AsMap().at(tc.list).AsList()) {
      const Value& k = e.AsMap().at(tc.key);
      out.push_back(k.IsUnknown() ? "?" : k.AsString());
    }
    return out;
  };
  auto d = framework::DataForCreate(*resourceCheck(), withMetric({{tc.block, one(tc.elem)}}));
  ASSERT_TRUE(d.ok()) << d.status().message();
  EXPECT_EQ(keysOf((*d)->state().at(tc.block)), tc.want);
  // An unknown key has no text that could be sent, so such a row is checked in the plan only and
  // skips the round trip below.
  if (std::find(tc.want.begin(), tc.want.end(), "?") != tc.want.end()) return;

  // What the writer sends reads back in the planned order.
  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(c.ParseConfig(d->get()).ok());
  const checkType* t = findCheckTypeByBlock(tc.block);
  ASSERT_NE(t, nullptr);
  // The reader gets the config that the writer has just filled and the target it settled on. The
  // list thus passes through the form with one key per element before its order is looked at
  // again.
  type_harness::readBack r =
      type_harness::readBlock(t->reader, tc.block, t->serviceType,
                              type_harness::Config(c.config().begin(), c.config().end()), c.Target);
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  EXPECT_EQ(keysOf(r.block), tc.want);
}

// Indexes sort as text: 2, 10, 9 is planned as 10, 2, 9, because "10" comes before "2", where
// sorting by number would give 2, 9, 10. While one index is unknown the final order cannot be
// worked out, so that list stays as written.
INSTANTIATE_TEST_SUITE_P(
    Check, StoredOrderPlan,
    ::testing::Values(orderCase{"jmx_properties_by_index_text",
                                "jmx",
                                "mbean_properties",
                                "index",
                                jmx({jmxProp("2"), jmxProp("10"), jmxProp("9")}),
                                {"10", "2", "9"}},
                      orderCase{"jmx_unknown_index_keeps_the_order",
                                "jmx",
                                "mbean_properties",
                                "index",
                                jmx({jmxProp("2"), Value(Value::Map{{"index", Value::Unknown()},
                                                                    {"name", Value("n")},
                                                                    {"type", Value("t")}})}),
                                {"2", "?"}},
                      orderCase{"snmp_oids_by_name",
                                "snmp",
                                "oid",
                                "name",
                                snmp({{"oid", Value(Value::List{snmpOID("uptime"), snmpOID("descr"),
                                                                snmpOID("ifInOctets")})}}),
                                {"descr", "ifInOctets", "uptime"}}),
    [](const auto& info) { return info.param.name; });

// Imported, the token reads back in acl_token; configured as the header it is
// the same setting, and the plan after the import shows no change.
TEST(ConsulTokenPlan, AHeaderTokenHeldInAclTokenIsPlannedAsHeld) {
  // The token is given only as a header here, and acl_token is left out.
  Value::Map asHeader = withMetric(
      {{"consul",
        one(consul({{"service", Value("web")},
                    {"headers", Value(Value::Map{{"X-Consul-Token", Value("tok")}})}}))}});
  // This holds the same token in acl_token beside an empty header map, so the two configurations
  // differ in form and not in meaning.
  Value::Map imported = withMetric({{"consul", one(consul({{"service", Value("web")},
                                                           {"acl_token", Value("tok")},
                                                           {"headers", Value(Value::Map{})}}))}});
  imported["id"] = Value("/check_bundle/1");
  auto d = framework::DataForUpdate(*resourceCheck(), imported, asHeader);
  ASSERT_TRUE(d.ok()) << d.status().message();
  // elem refers into the data that d holds. d is assigned again further down, so each later step
  // must take a reference of its own.
  const Value::Map& elem = (*d)->state().at("consul").AsList().front().AsMap();
  // The plan repeats the held form: tok in acl_token, and no header. Planned as written, the token
  // would appear to move although the service gets the same thing either way.
  EXPECT_EQ(elem.at("acl_token"), Value("tok"));
  EXPECT_TRUE(elem.at("headers").AsMap().empty());

  // An import holds no empty map: none is planned either.
  Value::Map nullHeaders = imported;
  // The one difference from the first import is that headers is null and not an empty map.
  nullHeaders["consul"] =
      one(consul({{"service", Value("web")}, {"acl_token", Value("tok")}, {"headers", Value()}}));
  d = framework::DataForUpdate(*resourceCheck(), nullHeaders, asHeader);
  ASSERT_TRUE(d.ok()) << d.status().message();
  // Null and an empty map are different values in a plan, so the held one must come back exactly,
  // or the plan would show a change.
  EXPECT_TRUE((*d)->state().at("consul").AsList().front().AsMap().at("headers").IsNull());
  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(c.ParseConfig(d->get()).ok());
  // The writer sends acl_token under header_X-Consul-Token, the key that a header of that name has
  // too. This is why the two ways of writing the token are one setting.
  EXPECT_EQ(c.config().at("header_X-Consul-Token"), "tok");

  // Another token in the header is a change.
  imported["consul"] = one(consul(
      {{"service", Value("web")}, {"acl_token", Value("old")}, {"headers", Value(Value::Map{})}}));
  d = framework::DataForUpdate(*resourceCheck(), imported, asHeader);
  ASSERT_TRUE(d.ok()) << d.status().message();
  const Value::Map& changed = (*d)->state().at("consul").AsList().front().AsMap();
  // The held token is old and the configured one is tok, so the held form no longer stands for the
  // configuration and the header is planned as written.
  EXPECT_EQ(changed.at("headers").AsMap().at("X-Consul-Token"), Value("tok"));

  // So is another header beside the same token: all planned as written, as
  // Terraform requires of headers neither written nor held.
  Value::Map twoHeaders = asHeader;
  twoHeaders["consul"] = one(consul(
      {{"service", Value("web")},
       {"headers", Value(Value::Map{{"X-Consul-Token", Value("tok")}, {"X-Team", Value("b")}})}}));
  // The token matches here, but X-Team is a in the state and b in the configuration, so the state
  // as a whole does not cover what is written.
  imported["consul"] = one(consul({{"service", Value("web")},
                                   {"acl_token", Value("tok")},
                                   {"headers", Value(Value::Map{{"X-Team", Value("a")}})}}));
  d = framework::DataForUpdate(*resourceCheck(), imported, twoHeaders);
  ASSERT_TRUE(d.ok()) << d.status().message();
  const Value::Map& written = (*d)->state().at("consul").AsList().front().AsMap();
  // Moving just the token to acl_token would leave a headers map with X-Team b alone, which is
  // neither the written map nor the held one. So acl_token is planned null, as it was not written,
  // and headers keeps both entries.
  EXPECT_TRUE(written.at("acl_token").IsNull());
  EXPECT_EQ(written.at("headers"), twoHeaders.at("consul").AsList().front().AsMap().at("headers"));
}

}  // namespace
}  // namespace quorvane
