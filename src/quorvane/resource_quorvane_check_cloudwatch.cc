#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "quorvane/check_rules.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

// A dimension InstanceId is sent under the key dim_InstanceId, and the reader strips the same
// prefix to get the name back.
constexpr char kDimPrefix[] = "dim_";

// The value of an environment variable, empty text when it is not set.
framework::DefaultFunc envDefault(const char* name) {
  // The variable is read when the framework calls the function, not when the schema is built. The
  // lambda keeps the pointer, not a copy of the text, so name has to outlive it, as the string
  // literals passed below do.
  return [name]() -> qv::Result<Value> {
    const char* v = std::getenv(name);
    return Value(std::string(v != nullptr ? v : ""));
  };
}

// The names travel as one comma-separated text: a name holding a comma would
// come back as two.
framework::Diagnostics validateMetricName(const Value& v, const std::string&) {
  framework::Diagnostics d;
  if (v.kind() == Value::Kind::kString && v.AsString().find(',') != std::string::npos) {
    d.errors.push_back(
        qv::Errorf("Invalid metric specified (%q): a CloudWatch metric name holds no comma (the "
                   "names are sent as one text, separated by commas); give each name on its own",
                   v.AsString()));
  }
  return d;
}

const attrDescrs& checkCloudWatchDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"api_key", "The AWS API Key"},
      {"api_secret", "The AWS API Secret"},
      {"dimmensions", "The dimensions to query for the metric"},
      {"metric", "One or more CloudWatch Metric attributes"},
      {"namespace", "The namespace to pull telemetry from"},
      {"url",
       "The URL including schema and hostname for the Cloudwatch monitoring server. This value "
       "will be used to specify the region - for example, to pull from us-east-1, the URL would "
       "be https://monitoring.us-east-1.amazonaws.com."},
      {"version", "The version of the Cloudwatch API to use."},
  };
  return *t;
}

framework::SchemaMap schemaCheckCloudWatch() {
  return {
      {"api_key", attr({.Type = ValueType::kString,
                        .Required = true,
                        .Sensitive = true,
                        .DefaultFn = envDefault("AWS_ACCESS_KEY_ID"),
                        .ValidateFn = validateRegexp("api_key", R"([\S]+)",
                                                     "a key holding more than blanks")})},
      {"api_secret", attr({.Type = ValueType::kString,
                           .Required = true,
                           .Sensitive = true,
                           .DefaultFn = envDefault("AWS_SECRET_ACCESS_KEY"),
                           .ValidateFn = validateRegexp("api_secret", R"([\S]+)",
                                                        "a secret holding more than blanks")})},
      {"dimmensions", attr({.Type = ValueType::kMap,
                            .Required = true,
                            .Elem = attr({.Type = ValueType::kString}),
                            .ValidateFn = validateCheckCloudWatchDimmensions})},
      {"metric",
       textSet({.Required = true, .MinItems = 1, .SetFn = framework::HashStringValue},
               {.ValidateFn = validateFuncs(
                    {validateRegexp("metric", R"(^([\S]+)$)", "a metric name without blanks"),
                     validateMetricName})})},
      {"namespace", attr({.Type = ValueType::kString,
                          .Required = true,
                          .ValidateFn = validateRegexp("namespace", ".+",
                                                       "a namespace, not empty (\"AWS/EC2\")")})},
      {"url", attr({.Type = ValueType::kString,
                    .Required = true,
                    .ValidateFn = validateHTTPURL("url", urlSchemeRequired)})},
      {"version", attr({.Type = ValueType::kString,
                        .Optional = true,
                        .Default = Value("2010-08-01"),
                        .ValidateFn = validateRegexp("version", R"(^[\d]{4}-[\d]{2}-[\d]{2}$)",
                                                     "an API version, a date \"YYYY-MM-DD\" "
                                                     "(\"2010-08-01\")")})},
  };
}

qv::Status checkConfigToAPICloudWatch(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "cloudwatch";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    api::CheckBundleConfig& config = check->config();
    for (const char* attr : {"api_key", "api_secret"}) config[attr] = text(elem, attr);
    for (const auto& [name, value] : textMap(elem, "dimmensions"))
      config[kDimPrefix + name] = value;
    // A set gives no order to rely on, so the names are sorted to make equal sets send equal text:
    // NetworkOut and CPUUtilization go out as "CPUUtilization,NetworkOut".
    std::vector<std::string> names = texts(elem, "metric");
    std::sort(names.begin(), names.end());
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) joined += ",";
      joined += names[i];
    }
    config["cloudwatch_metrics"] = joined;
    for (const char* attr : {"namespace", "url", "version"}) config[attr] = text(elem, attr);
  }
  // "granularity" follows from the check's period (Fixup).
  return qv::Status::OK();
}

qv::Status checkAPIToStateCloudWatch(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap config(check->config().begin(), check->config().end());
  swamp scratch = config;
  configReader r(config, &elem, &scratch);

  r.configStringToState("api_key", "api_key");
  r.configStringToState("api_secret", "api_secret");
  // Every key longer than the prefix leaves the scratch copy here, which is
  // what consumes "cloudwatch_metrics" and "granularity".
  r.configPrefixMapToState(kDimPrefix, "dimmensions");

  framework::Set metrics(framework::HashStringValue);
  std::string joined;
  if (auto it = config.find("cloudwatch_metrics"); it != config.end()) joined = it->second;
  size_t start = 0;
  // Splits at the commas. In "CPUUtilization,NetworkOut" the first comma is at 14, so the first
  // name is taken and start becomes 15; no further comma is found, substr then runs to the end of
  // the text, and the loop stops.
  while (true) {
    size_t comma = joined.find(',', start);
    metrics.Add(Value(joined.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  elem["metric"] = Value(metrics);

  // The values come from config, which stays unchanged, so namespace and version can still be read
  // although the prefix walk has already taken their keys out of the scratch copy.
  r.configStringToState("namespace", "namespace");
  r.configStringToState("url", "url");
  r.configStringToState("version", "version");

  // Has to follow the last read, since a key not yet crossed off would count as left over. An
  // error here returns before the block is stored.
  QV_RETURN_IF_ERROR(checkLeftovers(scratch, leftoverPolicy::kLogging));
  return storeCheckTypeBlock(d, kCheckCloudWatch, std::move(elem));
}

// The hash identifies the block inside its set, so a change to an attribute left out here could go
// unseen. The fields are added in a fixed order; reordering them would give unchanged blocks new
// hashes.
framework::HashCode hashCheckCloudWatch(Value& v) {
  const Value::Map& elem = hashElement(v);
  std::string buf = newHashBuffer();
  hashWriter w(elem, &buf);
  w.writeHashString("api_key");
  w.writeHashString("api_secret");
  // Names and values both: a changed dimension value is a changed check.
  w.writeHashStringMap("dimmensions");
  if (auto it = elem.find("metric"); it != elem.end()) {
    for (const std::string& name : derefStringList(flattenSet(it->second))) buf += name;
  }
  w.writeHashString("namespace");
  w.writeHashString("url");
  w.writeHashString("version");
  return framework::HashString(buf);
}

// The record's own validation at apply takes no other granularity.
void validateCheckCloudWatch(const Value::Map& config, const Value::Map*,
                             framework::Diagnostics* d) {
  if (std::optional<uint64_t> period = plannedPeriod(config);
      period && *period != 60 && *period != 300) {
    d->errors.push_back(qv::Errorf("Period must be either 1m or 5m for a %s check", "cloudwatch"));
  }
}

}  // namespace

constexpr checkType kCheckCloudWatch = {
    .block = "cloudwatch",
    .serviceType = "cloudwatch",
    .description = "CloudWatch check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkCloudWatchDescriptions,
    .attributes = schemaCheckCloudWatch,
    .writer = checkConfigToAPICloudWatch,
    .reader = checkAPIToStateCloudWatch,
    .hash = hashCheckCloudWatch,
    .target = targetNone(),
    .validate = validateCheckCloudWatch,
};

}  // namespace quorvane
