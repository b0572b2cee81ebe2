// One configuration of each check type's block at least, which the
// registry-wide tests run through the type's writer, reader and rules. A
// registered type without a row fails CheckTypeRegistry.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "framework/value.h"

namespace quorvane {
namespace check_type_rows {

using framework::Value;

inline Value one(Value::Map m) { return Value(Value::List{Value(std::move(m))}); }

struct roundTripCase {
  std::string name;
  std::string block;
  Value::Map elem;
  std::string target;  // the check's target, "" for none
};

inline void PrintTo(const roundTripCase& c, std::ostream* os) { *os << c.name; }

// A resource configuration of the row: its block, a collector, a metric and
// its target, if it has one.
inline Value::Map configOf(const roundTripCase& c) {
  Value::Map m = {{"name", Value("c")},
                  {"collector", one({{"id", Value("/broker/1")}})},
                  {"metric", one({{"name", Value("m")}, {"type", Value("numeric")}})},
                  {c.block, one(c.elem)}};
  if (!c.target.empty()) m["target"] = Value(c.target);
  return m;
}

inline std::vector<roundTripCase> roundTripCases() {
  auto names = [](std::vector<std::string> v) { return Value(std::move(v)); };
  auto textMap = [](Value::Map m) { return Value(std::move(m)); };
  return {
      {"vorn", "vorn", {{"query", Value("  find('duration') | average()\n")}}, ""},
      {"cloudwatch",
       "cloudwatch",
       {{"api_key", Value("AKIA0")},
        {"api_secret", Value("s3cr3t")},
        {"dimmensions", textMap({{"InstanceId", Value("i-1")}, {"AutoScalingGroup", Value("g")}})},
        {"metric", names({"NetworkIn", "CPUUtilization"})},
        {"namespace", Value("AWS/EC2")},
        {"url", Value("https://monitoring.us-east-1.amazonaws.com")}},
       "i-1"},
      {"consul",
       "consul",
       {{"service", Value("web")},
        {"dc", Value("east1")},
        {"allow_stale", Value(false)},
        {"ca_chain", Value("/etc/ca.pem")},
        {"check_blacklist", names({"b", "a"})},
        {"service_blacklist", names({})},
        {"headers", textMap({{"X-Extra", Value(" v ")}})}},
       ""},
      {"consul_state", "consul", {{"state", Value("critical")}, {"allow_stale", Value(true)}}, ""},
      {"dns",
       "dns",
       {{"query", Value("example.com")}, {"ctype", Value("CH")}, {"rtype", Value("TXT")}},
       "ns.example.com"},
      {"external",
       "external",
       {{"command", Value("/usr/bin/check")},
        {"output_extract", Value("NAGIOS")},
        {"arg1", Value("")},
        {"arg2", Value(" -v ")}},
       "host.example.com"},
      {"http",
       "http",
       {{"url", Value("https://www.example.com:8443/health?x=1")},
        {"headers", textMap({{"X-Api-Version", Value("2")}, {"accept", Value("*/*")}})},
        {"code", Value("^2[0-9]{2}$")},
        {"auth_password", Value("")},
        {"read_limit", Value(0)},
        {"version", Value("2.0")}},
       ""},
      {"httptrap",
       "httptrap",
       {{"async_metrics", Value(true)}, {"secret", Value("s_1")}},
       "trap.example.com"},
      {"httptrap_defaults", "httptrap", {}, "trap.example.com"},
      {"icmp_ping",
       "icmp_ping",
       {{"availability", Value(99.0)}, {"count", Value(3)}, {"interval", Value("1500ms")}},
       "host.example.com"},
      {"jmx",
       "jmx",
       {{"host", Value("jvm.example.com")},
        {"port", Value(9999)},
        {"mbean_domains", names({"java.lang", "java.nio"})},
        {"mbean_properties",
         Value(Value::List{
             Value(Value::Map{{"index", Value("2")}, {"name", Value("n")}, {"type", Value("t")}}),
             Value(
                 Value::Map{{"index", Value("10")}, {"name", Value("")}, {"type", Value("u")}})})}},
       "jvm.example.com"},
      {"json",
       "json",
       {{"url", Value("https://api.example.com:8443/stats")},
        {"port", Value(8443)},
        {"headers", textMap({{"Authorization", Value("Bearer t")}})},
        {"read_limit", Value(4096)}},
       ""},
      {"memcached", "memcached", {{"port", Value(11212)}}, "cache.example.com"},
      {"mysql",
       "mysql",
       {{"dsn", Value("user=monitor host=db")}, {"query", Value("SELECT 1")}},
       "db.example.com"},
      // Sent with its blanks, read back without them: planned and stored as written.
      {"mysql_query_in_blanks",
       "mysql",
       {{"dsn", Value("user=monitor host=db")}, {"query", Value("  SELECT 1\n")}},
       "db.example.com"},
      {"postgresql_query_in_blanks",
       "postgresql",
       {{"dsn", Value("dbname=app")}, {"query", Value("\tSELECT 1 ")}},
       "pg.example.com"},
      {"postgresql",
       "postgresql",
       {{"dsn", Value("dbname=app")}, {"query", Value("SELECT count(*) FROM t")}},
       "pg.example.com"},
      {"promtext",
       "promtext",
       {{"url", Value("http://metrics.example.com:9100/metrics")}, {"port", Value(9100)}},
       ""},
      {"redis",
       "redis",
       {{"db_index", Value(3)}, {"password", Value("hunter2")}, {"command", Value("INFO all")}},
       "redis.example.com"},
      {"snmp",
       "snmp",
       {{"version", Value("3")},
        {"community", Value("public")},
        {"separate_queries", Value(true)},
        {"security_level", Value("authNoPriv")},
        {"context_engine", Value("80001f88")},
        {"oid", Value(Value::List{Value(Value::Map{{"name", Value("uptime")},
                                                   {"path", Value("1.3.6.1.2.1.1.3.0")}}),
                                  Value(Value::Map{{"name", Value("descr")},
                                                   {"path", Value("1.3.6.1.2.1.1.1.0")},
                                                   {"type", Value("string")}})})}},
       "switch.example.com"},
      {"statsd", "statsd", {{"source_ip", Value("10.1.2.3")}}, ""},
      {"tcp",
       "tcp",
       {{"host", Value("smtp.example.com")},
        {"port", Value(25)},
        {"tls", Value(true)},
        {"banner_regexp", Value("^220 ")}},
       ""},
  };
}

}  // namespace check_type_rows
}  // namespace quorvane
