#include "quorvane/check.h"

#include <re2/re2.h>

#include <cmath>
#include <utility>

#include "api/check_bundle.h"
#include "base/format.h"
#include "framework/set.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/duration.h"
#include "quorvane/log.h"
#include "quorvane/metric.h"
#include "quorvane/url.h"

namespace quorvane {

using framework::Value;

namespace {

// The non-empty texts of a set of strings, in the set's listing order.
std::vector<std::string> setTexts(const Value& v) {
  std::vector<std::string> out;
  if (v.kind() != Value::Kind::kSet) return out;
  for (const Value& item : v.AsSet().List()) {
    if (item.kind() == Value::Kind::kString && !item.AsString().empty()) {
      out.push_back(item.AsString());
    }
  }
  return out;
}

// The elements of a list or set value as a list (a set in its listing order).
Value::List elementsOf(const Value& v) {
  if (v.kind() == Value::Kind::kSet) return v.AsSet().List();
  if (v.kind() == Value::Kind::kList) return v.AsList();
  return {};
}

// Whether a consul check's configured URL names a health query.
bool consulHasCheckMode(const checkConfigMap& config) {
  auto it = config.find("url");
  if (it == config.end() || it->second.empty()) return false;
  qv::Result<parsedURL> u = parseURL(it->second);
  if (!u.ok()) return false;
  return RE2::PartialMatch(u->path, consulHealthRegexp());
}

}  // namespace

api::CheckBundleConfig& quorvaneCheck::config() {
  if (!Config) Config.emplace();
  return *Config;
}

const api::CheckBundleConfig& quorvaneCheck::config() const { return orEmpty(Config); }

quorvaneCheck newQuorvaneCheck() { return quorvaneCheck(api::NewCheckBundle()); }

qv::Status quorvaneCheck::ParseConfig(framework::ResourceData* d) {
  Status = d->Get("active").AsBool() ? "active" : "disabled";

  if (auto [v, ok] = d->GetOk("collector"); ok) {
    Value::List elems = elementsOf(v);
    std::vector<std::string> brokers;
    brokers.reserve(elems.size());
    for (const Value& e : elems) brokers.push_back(elemString(hashElement(e), "id"));
    Brokers = std::move(brokers);
  }

  // A configured 0 is refused by the attribute's validator, so absent here
  // means unset and the template's -1 (all metrics) stays.
  if (auto [v, ok] = d->GetOk("metric_limit"); ok) MetricLimit = v.AsInt();

  if (auto [v, ok] = d->GetOk("name"); ok) DisplayName = v.AsString();
  if (auto [v, ok] = d->GetOk("notes"); ok) Notes = v.AsString();

  if (auto [v, ok] = d->GetOk("period"); ok) {
    qv::Result<Duration> p = parseDuration(v.AsString());
    if (!p.ok()) {
      return p.status().WrapTemplate(
          qv::Sprintf("unable to parse %q as a duration: {{err}}", "period"));
    }
    Period = static_cast<uint64_t>(*p / kSecond);
  }

  if (auto [v, ok] = d->GetOk("metric"); ok) {
    Value::List elems = elementsOf(v);
    std::vector<api::CheckBundleMetric> metrics;
    metrics.reserve(elems.size());
    for (const Value& e : elems) {
      qv::Result<metricID> id = newMetricID();
      if (!id.ok()) return id.status().WrapTemplate("unable to create a new metric ID: {{err}}");
      quorvaneMetric m;
      QV_RETURN_IF_ERROR(m.ParseConfigMap(*id, hashElement(e)));
      metrics.push_back(static_cast<const api::CheckBundleMetric&>(m));
    }
    Metrics = std::move(metrics);
  } else {
    Metrics = std::vector<api::CheckBundleMetric>();
  }

  if (auto [v, ok] = d->GetOk("metric_filter"); ok) {
    Value::List elems = elementsOf(v);
    std::vector<std::vector<std::string>> filters;
    filters.reserve(elems.size());
    for (const Value& e : elems) {
      const Value::Map& m = hashElement(e);
      std::vector<std::string> f;
      f.reserve(3);
      if (m.count("type")) f.push_back(elemString(m, "type"));
      if (m.count("regex")) f.push_back(elemString(m, "regex"));
      if (m.count("tag_query")) {
        f.push_back("tags");
        f.push_back(elemString(m, "tag_query"));
      }
      if (m.count("comment")) f.push_back(elemString(m, "comment"));
      filters.push_back(std::move(f));
    }
    MetricFilters = std::move(filters);
  }

  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = setTexts(v);
  if (auto [v, ok] = d->GetOk("target"); ok) Target = v.AsString();
  targetConfigured_ = d->IsConfigured("target");

  if (auto [v, ok] = d->GetOk("timeout"); ok) {
    qv::Result<Duration> t = parseDuration(v.AsString());
    if (!t.ok()) {
      return t.status().WrapTemplate(
          qv::Sprintf("unable to parse %q as a duration: {{err}}", "timeout"));
    }
    Timeout = static_cast<float>(static_cast<double>(*t) / static_cast<double>(kSecond));
  }

  if (qv::Status s = checkConfigToAPI(this, d); !s.ok()) {
    return s.WrapTemplate("unable to parse check type: {{err}}");
  }
  QV_RETURN_IF_ERROR(Fixup());
  return Validate();
}

qv::Status quorvaneCheck::Fixup() {
  if (Type == "cloudwatch") {
    if (Period == 60) config()["granularity"] = "1";
    if (Period == 300) config()["granularity"] = "5";
  }
  return qv::Status::OK();
}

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
  qv::Result<api::CheckBundle> created = api::CreateCheckBundle(client, this);
  if (!created.ok()) return created.status();
  CID = created->CID;
  return qv::Status::OK();
}

qv::Status quorvaneCheck::Update(api::API& client) {
  qv::Result<api::CheckBundle> updated = api::UpdateCheckBundle(client, this);
  if (!updated.ok()) {
    return updated.status().WrapTemplate(
        qv::Sprintf("Unable to update check bundle %s: {{err}}", CID));
  }
  return qv::Status::OK();
}

qv::Status checkConfigToAPI(quorvaneCheck* check, framework::ResourceData* d) {
  for (const checkTypeDef& t : checkTypes()) {
    auto [v, ok] = d->GetOk(t.block);
    if (!ok) continue;
    Value::List elems;
    if (v.kind() == Value::Kind::kList) {
      elems = v.AsList();
    } else if (v.kind() == Value::Kind::kSet) {
      elems = v.AsSet().List();
    } else {
      return qv::Errorf("PROVIDER BUG: unsupported check type interface: %q", t.block);
    }
    if (qv::Status s = t.writer(check, elems); !s.ok()) {
      return s.WrapTemplate(qv::Sprintf("Unable to parse type %q: {{err}}", t.block));
    }
  }
  return qv::Status::OK();
}

qv::Status parseCheckTypeConfig(quorvaneCheck* check, framework::ResourceData* d) {
  const checkTypeDef* t = findCheckTypeByServiceType(check->Type);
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
  logLine(qv::Sprintf("[ERROR] PROVIDER BUG: check status %q unsupported", status));
  return false;
}

qv::Status storeCheckTypeBlock(framework::ResourceData* d, const std::string& block,
                               Value::Map elem, const framework::HashFunc& hash) {
  framework::Set s(hash);
  s.Add(Value(std::move(elem)));
  if (qv::Status st = d->Set(block, Value(s)); !st.ok()) {
    return st.WrapTemplate(qv::Sprintf("Unable to store check %q attribute: {{err}}", block));
  }
  return qv::Status::OK();
}

}  // namespace quorvane
