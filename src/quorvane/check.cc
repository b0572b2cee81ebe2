#include "quorvane/check.h"

#include <re2/re2.h>

#include <cmath>
#include <utility>

#include "api/check_bundle.h"
#include "base/format.h"
#include "base/url.h"
#include "framework/set.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/duration.h"
#include "quorvane/element.h"
#include "quorvane/lifecycle.h"
#include "quorvane/log.h"
#include "quorvane/metric.h"
#include "quorvane/resource_quorvane_check_consul.h"

namespace quorvane {

using framework::Value;

namespace {

// Whether a consul check's configured URL names a health query.
bool consulHasCheckMode(const checkConfigMap& config) {
  auto it = config.find("url");
  if (it == config.end() || it->second.empty()) return false;
  qv::Result<qv::URL> u = qv::ParseURL(it->second, qv::URLStrictness::kValidator);
  if (!u.ok()) return false;
  return RE2::PartialMatch(qv::Unescape(u->path), consulHealthRegexp());
}

}  // namespace

// Creates the configuration on first use, so callers can assign keys straight away. The const
// overload leaves an unset Config unset.
api::CheckBundleConfig& quorvaneCheck::config() {
  if (!Config) Config.emplace();
  return *Config;
}

const api::CheckBundleConfig& quorvaneCheck::config() const { return orEmpty(Config); }

quorvaneCheck newQuorvaneCheck() { return quorvaneCheck(api::NewCheckBundle()); }

qv::Status quorvaneCheck::ParseConfig(framework::ResourceData* d) {
  Status = flag(d, "active") ? "active" : "disabled";

  // Brokers is replaced only when there is at least one collector block.
  if (std::vector<Value::Map> collectors = blocks(d, "collector"); !collectors.empty()) {
    std::vector<std::string> brokers;
    brokers.reserve(collectors.size());
    for (const Value::Map& e : collectors) brokers.push_back(text(e, "id"));
    Brokers = std::move(brokers);
  }

  // A configured 0 is refused by the attribute's validator, so 0 here means
  // unset and the template's -1 (all metrics) stays.
  if (int64_t limit = integer(d, "metric_limit"); limit != 0) MetricLimit = limit;

  if (auto v = optionalText(d, "name")) DisplayName = *v;
  if (auto v = optionalText(d, "notes")) Notes = *v;

  if (auto v = optionalText(d, "period")) {
    qv::Result<Duration> p = parseDuration(*v);
    if (!p.ok()) {
      return p.status().WrapTemplate(
          qv::Sprintf("unable to parse %q as a duration: {{err}}", "period"));
    }
    // Period holds whole seconds, the remainder dropped: 1m gives 60, and 1500ms gives 1.
    Period = static_cast<uint64_t>(*p / kSecond);
  }

  std::vector<api::CheckBundleMetric> metrics;
  for (const Value::Map& e : blocks(d, "metric")) {
    qv::Result<metricID> id = newMetricID();
    if (!id.ok()) return id.status().WrapTemplate("unable to create a new metric ID: {{err}}");
    quorvaneMetric m;
    QV_RETURN_IF_ERROR(m.ParseConfigMap(*id, e));
    // Only the API part of the metric is stored; what quorvaneMetric adds to it is cut off here.
    metrics.push_back(static_cast<const api::CheckBundleMetric&>(m));
  }
  // Assigned even when there are no metric blocks, so Metrics may be set but empty. Validate
  // therefore tests for entries, not for presence.
  Metrics = std::move(metrics);

  if (std::vector<Value::Map> elems = blocks(d, "metric_filter"); !elems.empty()) {
    std::vector<std::vector<std::string>> filters;
    filters.reserve(elems.size());
    for (const Value::Map& e : elems) {
      // Always the tag form: an unset tag query is sent as "".
      filters.push_back(
          {text(e, "type"), text(e, "regex"), "tags", text(e, "tag_query"), text(e, "comment")});
    }
    MetricFilters = std::move(filters);
  }

  if (std::vector<std::string> tags = texts(d, "tags"); !tags.empty()) {
    // Empty tags are dropped after the test above, so a list of nothing but empty strings still
    // replaces Tags, with an empty list.
    std::erase(tags, "");
    Tags = std::move(tags);
  }
  if (auto v = optionalText(d, "target")) Target = *v;
  targetConfigured_ = d->IsConfigured("target");

  if (auto v = optionalText(d, "timeout")) {
    qv::Result<Duration> t = parseDuration(*v);
    if (!t.ok()) {
      return t.status().WrapTemplate(
          qv::Sprintf("unable to parse %q as a duration: {{err}}", "timeout"));
    }
    // Unlike Period, the timeout keeps its fraction: 500ms gives 0.5. Both operands are converted
    // first so that the division is not an integer one.
    Timeout = static_cast<float>(static_cast<double>(*t) / static_cast<double>(kSecond));
  }

  // The writers run after the common attributes are in the bundle and before Fixup and Validate,
  // which look at the check type and its configuration.
  if (qv::Status s = checkConfigToAPI(this, d); !s.ok()) {
    return s.WrapTemplate("unable to parse check type: {{err}}");
  }
  QV_RETURN_IF_ERROR(Fixup());
  return Validate();
}

// For cloudwatch, derives the granularity in minutes from the period in seconds (60 gives "1", 300
// gives "5"), overwriting a value set earlier. Other periods pass through untouched, and Validate
// then refuses them.
qv::Status quorvaneCheck::Fixup() {
  if (Type == "cloudwatch") {
    if (Period == 60) config()["granularity"] = "1";
    if (Period == 300) config()["granularity"] = "5";
  }
  return qv::Status::OK();
}

// Works on the finished bundle, so it must follow Fixup. Exactly one of metrics and metric filters
// must have entries, and the first broken rule is the one reported.
qv::Status quorvaneCheck::Validate() const {
  const bool hasMetrics = !orEmpty(Metrics).empty();
  const bool hasFilters = !orEmpty(MetricFilters).empty();
  if (hasMetrics && hasFilters) {
    return qv::Status::Error(
        "Metrics and MetricFilters both have entries, you can only have one or the other");
  }
  if (!hasMetrics && !hasFilters) {
    return qv::Status::Error(
        "You must supply one or more 'metric' blocks *or* one or more 'metric_filter' blocks");
  }
  // A timeout equal to the period is accepted: with a period of 60, 60 passes and 60.5 fails.
  // Comparing as double avoids rounding a large period to float.
  if (static_cast<double>(Timeout) > static_cast<double>(Period)) {
    return qv::Errorf("Timeout (%f) can not exceed period (%d)", static_cast<double>(Timeout),
                      Period);
  }
  if (Type == "consul" && !consulHasCheckMode(config())) {
    return qv::Errorf("%s must have at least one check mode set: %s, %s, or %s must be set",
                      "consul", "service", "node", "state");
  }
  if (Type == "cloudwatch" && Period != 60 && Period != 300) {
    return qv::Errorf("Period must be either 1m or 5m for a %s check", "cloudwatch");
  }
  return qv::Status::OK();
}

qv::Status quorvaneCheck::Create(api::API& client) {
  return createRecord(this, client, api::CreateCheckBundle);
}

qv::Status quorvaneCheck::Update(api::API& client) {
  return updateRecord(*this, client, api::UpdateCheckBundle,
                      "Unable to update check bundle %s: {{err}}");
}

qv::Status checkConfigToAPI(quorvaneCheck* check, framework::ResourceData* d) {
  for (const checkType* t : checkTypes()) {
    auto [v, ok] = d->GetOk(t->block);
    if (!ok) continue;
    Value::List elems;
    if (v.kind() == Value::Kind::kList) {
      elems = v.AsList();
    } else if (v.kind() == Value::Kind::kSet) {
      elems = v.AsSet().List();
    } else {
      return qv::Errorf("PROVIDER BUG: unsupported check type interface: %q", t->block);
    }
    if (qv::Status s = writeCheckType(*t, check, elems); !s.ok()) {
      return s.WrapTemplate(qv::Sprintf("Unable to parse type %q: {{err}}", t->block));
    }
  }
  return qv::Status::OK();
}

// Type must already be filled in, since it alone selects the reader.
qv::Status parseCheckTypeConfig(quorvaneCheck* check, framework::ResourceData* d) {
  const checkType* t = findCheckTypeByServiceType(check->Type);
  if (t == nullptr) return qv::Errorf("check type %q not supported", check->Type);
  if (qv::Status s = t->reader(check, d); !s.ok()) {
    return s.WrapTemplate(
        qv::Sprintf("unable to parse the API config for %q: {{err}}", check->Type));
  }
  return qv::Status::OK();
}

bool checkAPIStatusToBool(const std::string& status) {
  if (status == "active") return true;
  if (status == "disabled") return false;
  // An unexpected status is logged and treated as inactive, so the caller gets no error.
  logLine(qv::Sprintf("[ERROR] PROVIDER BUG: check status %q unsupported", status));
  return false;
}

}  // namespace quorvane
