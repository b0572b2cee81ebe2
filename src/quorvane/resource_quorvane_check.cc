#include "quorvane/resource_quorvane_check.h"

#include <mutex>
#include <utility>
#include <vector>

#include "api/check_bundle.h"
#include "api/main.h"
#include "base/format.h"
#include "framework/set.h"
#include "quorvane/check_rules.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/duration.h"
#include "quorvane/duration_state.h"
#include "quorvane/metric.h"
#include "quorvane/provider_context.h"
#include "quorvane/tags.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

std::shared_ptr<Schema> attr(ValueType type, bool required, bool optional, bool computed) {
  Schema s;
  s.Type = type;
  s.Required = required;
  s.Optional = optional;
  s.Computed = computed;
  return std::make_shared<Schema>(std::move(s));
}

std::shared_ptr<Schema> optionalAttr(ValueType type) { return attr(type, false, true, false); }
std::shared_ptr<Schema> optionalComputedAttr(ValueType type) {
  return attr(type, false, true, true);
}
std::shared_ptr<Schema> computedAttr(ValueType type) { return attr(type, false, false, true); }
std::shared_ptr<Schema> requiredAttr(ValueType type) { return attr(type, true, false, false); }

std::shared_ptr<Schema> textElems(std::shared_ptr<Schema> s) {
  s->Elem = std::make_shared<Schema>(Schema{.Type = ValueType::kString});
  return s;
}

std::shared_ptr<framework::Resource> block(framework::SchemaMap attrs) {
  auto r = std::make_shared<framework::Resource>();
  r->Schema = std::move(attrs);
  return r;
}

// A configured 0 cannot reach the service as "disable": the record leaves a
// zero limit out, and the service then keeps its own value, so every plan
// would differ. Refuse it rather than send something else.
framework::Diagnostics refuseZeroMetricLimit(const Value& v, const std::string& key) {
  framework::Diagnostics d;
  if (v.kind() == Value::Kind::kInt && v.AsInt() == 0) {
    d.errors.push_back(qv::Status::Error(
        "Invalid metric_limit specified (0): a limit of 0 cannot be sent to the service; use -1 "
        "for all metrics or a positive limit"));
  }
  return d;
}

// Likewise the record leaves a zero timeout out, so the service keeps its own.
framework::Diagnostics refuseZeroTimeout(const Value& v, const std::string& key) {
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kString) return d;
  qv::Result<Duration> t = parseDuration(v.AsString());
  if (t.ok() && *t == 0) {
    d.errors.push_back(
        qv::Errorf("Invalid timeout specified (%q): a timeout of 0 cannot be sent to the "
                   "service; use a positive duration",
                   v.AsString()));
  }
  return d;
}

framework::SchemaMap collectorAttributes() {
  framework::SchemaMap m;
  m["id"] = requiredAttr(ValueType::kString);
  m["id"]->ValidateFn = validateRegexp("id", "^(/broker/(.+))$");
  return m;
}

framework::SchemaMap metricAttributes() {
  framework::SchemaMap m;
  m["active"] = optionalAttr(ValueType::kBool);
  m["active"]->Default = Value(true);
  m["name"] = requiredAttr(ValueType::kString);
  m["name"]->ValidateFn = validateRegexp("name", "[\\S]+");
  m["tags"] = metricTagsSchema();
  m["type"] = requiredAttr(ValueType::kString);
  m["type"]->ValidateFn = validateMetricType;
  m["unit"] = optionalAttr(ValueType::kString);
  m["unit"]->Default = Value("");
  m["unit"]->ValidateFn = validateRegexp("unit", "^.*$");
  return m;
}

framework::SchemaMap metricFilterAttributes() {
  framework::SchemaMap m;
  m["type"] = requiredAttr(ValueType::kString);
  m["type"]->ValidateFn = validateRegexp("type", "allow|deny");
  m["regex"] = requiredAttr(ValueType::kString);
  m["regex"]->ValidateFn = validateRegexp("regex", ".+");
  m["comment"] = optionalAttr(ValueType::kString);
  m["comment"]->ValidateFn = validateRegexp("comment", ".+");
  m["tag_query"] = optionalAttr(ValueType::kString);
  m["tag_query"]->ValidateFn = validateRegexp("tag_query", ".+");
  return m;
}

// The descriptions written into the shared check-type block schemas.
std::mutex& sharedSchemaMu() {
  static std::mutex mu;
  return mu;
}

}  // namespace

const attrDescrs& checkDescriptions() {
  static const attrDescrs kTable = {
      {"active", "If the check is activate or disabled"},
      {"collector", "The collector(s) that are responsible for gathering the metrics"},
      {"metric", "Configuration for a stream of metrics"},
      {"metric_filter", "Allow/deny configuration for regex based metric ingestion"},
      {"metric_limit",
       "Setting a metric_limit will enable all (-1), disable (0), or allow up to the specified "
       "limit of metrics for this check (\"N+\", where N is a positive integer)"},
      {"name", "The name of the check bundle that will be displayed in the web interface"},
      {"notes", "Notes about this check bundle"},
      {"period", "The period between each time the check is made"},
      {"tags", "A list of tags assigned to the check"},
      {"target", "The target of the check (e.g. hostname, URL, IP, etc)"},
      {"timeout",
       "The length of time in seconds (and fractions of a second) before the check will timeout "
       "if no response is returned to the collector"},
      {"type", "The check type"},
      {"check_id",
       "The CID of the check the service runs for this bundle (\"/check/<number>\"), set when the "
       "bundle runs on exactly one collector"},
      {"check_by_collector",
       "The CID of the check each collector runs for this bundle, keyed by the collector's CID"},
      {"uuids", "The UUIDs of the checks the service runs for this bundle, one per collector"},
      {"checks",
       "The CIDs of the checks the service runs for this bundle (\"/check/<number>\"), one per "
       "collector"},
      {"created", "When the service created the check bundle, in seconds since the Unix epoch"},
      {"last_modified",
       "When the check bundle was last changed at the service, in seconds since the Unix epoch"},
      {"last_modified_by",
       "The CID of the user who last changed the check bundle (\"/user/<number>\")"},
      {"reverse_connect_urls",
       "The URLs through which collectors reach the check's target by reverse connection"},
      {"vorn", "VORN check configuration"},
      {"cloudwatch", "CloudWatch check configuration"},
      {"consul", "Consul check configuration"},
      {"dns", "DNS check configuration"},
      {"external", "External check configuration"},
      {"http", "HTTP check configuration"},
      {"httptrap", "HTTP Trap check configuration"},
      {"icmp_ping", "ICMP ping check configuration"},
      {"jmx", "JMX check configuration"},
      {"json", "JSON check configuration"},
      {"memcached", "Memcached check configuration"},
      {"mysql", "MySQL check configuration"},
      {"postgresql", "PostgreSQL check configuration"},
      {"promtext", "Prometheus URL scraper check configuration"},
      {"redis", "Redis check configuration"},
      {"snmp", "SNMP check configuration"},
      {"statsd", "statsd check configuration"},
      {"tcp", "TCP check configuration"},
  };
  return kTable;
}

const attrDescrs& checkCollectorDescriptions() {
  static const attrDescrs kTable = {{"id", "The ID of the collector"}};
  return kTable;
}

const attrDescrs& checkMetricFilterDescriptions() {
  static const attrDescrs kTable = {
      {"type", "'allow' or 'deny'"},
      {"regex", "Regex of the filter"},
      {"comment", "Comment on this filter"},
      {"tag_query", "The tag query to apply"},
  };
  return kTable;
}

const attrDescrs& checkMetricDescriptions() { return metricDescriptions(); }

std::shared_ptr<framework::Resource> resourceCheck() {
  fillCheckTypeSchemas();

  framework::SchemaMap m;
  m["active"] = optionalAttr(ValueType::kBool);
  m["active"]->Default = Value(true);

  m["collector"] = optionalAttr(ValueType::kSet);
  m["collector"]->MinItems = 1;
  m["collector"]->Elem =
      block(convertToHelperSchema(checkCollectorDescriptions(), collectorAttributes()));

  m["metric"] = optionalAttr(ValueType::kList);
  m["metric"]->Elem = block(convertToHelperSchema(checkMetricDescriptions(), metricAttributes()));

  m["metric_filter"] = optionalAttr(ValueType::kList);
  m["metric_filter"]->Elem =
      block(convertToHelperSchema(checkMetricFilterDescriptions(), metricFilterAttributes()));

  m["metric_limit"] = optionalComputedAttr(ValueType::kInt);
  m["metric_limit"]->ValidateFn =
      validateFuncs({validateIntMin("metric_limit", -1), refuseZeroMetricLimit});

  m["name"] = optionalAttr(ValueType::kString);

  m["notes"] = optionalComputedAttr(ValueType::kString);
  m["notes"]->StateFn = suppressWhitespace;

  m["period"] = optionalComputedAttr(ValueType::kString);
  m["period"]->ValidateFn =
      validateFuncs({validateDurationMin("period", "10s"), validateDurationMax("period", "300s")});
  m["period"]->StateFn = normalizeTimeDurationStringToSeconds;

  m["tags"] = tagMakeConfigSchema();

  m["target"] = optionalComputedAttr(ValueType::kString);
  m["target"]->ValidateFn = validateRegexp("target", ".+");

  m["timeout"] = optionalComputedAttr(ValueType::kString);
  m["timeout"]->ValidateFn =
      validateFuncs({validateDurationMin("timeout", "0s"), validateDurationMax("timeout", "300s"),
                     refuseZeroTimeout});
  m["timeout"]->StateFn = normalizeTimeDurationStringToFractionalSeconds;

  m["type"] = optionalComputedAttr(ValueType::kString);
  m["type"]->ForceNew = true;
  m["type"]->ValidateFn = validateCheckType;

  m["check_id"] = computedAttr(ValueType::kString);
  m["check_by_collector"] = textElems(computedAttr(ValueType::kMap));
  m["uuids"] = textElems(computedAttr(ValueType::kList));
  m["checks"] = textElems(computedAttr(ValueType::kList));
  m["created"] = computedAttr(ValueType::kInt);
  m["last_modified"] = computedAttr(ValueType::kInt);
  m["last_modified_by"] = computedAttr(ValueType::kString);
  m["reverse_connect_urls"] = textElems(computedAttr(ValueType::kList));

  for (const checkTypeDef& t : checkTypes()) m[t.block] = t.schema();

  auto r = std::make_shared<framework::Resource>();
  {
    std::lock_guard<std::mutex> lock(sharedSchemaMu());
    r->Schema = convertToHelperSchema(checkDescriptions(), m);
  }
  r->Description =
      "A check bundle: what the service checks (one of 18 check types), from which collectors, how "
      "often, and which of its metrics it collects.";
  r->Create = checkCreate;
  r->Read = checkRead;
  r->Update = checkUpdate;
  r->Delete = checkDelete;
  r->Exists = checkExists;
  r->Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  r->ValidateConfigFn = validateCheckConfig;
  r->CustomizePlanFn = planCheckTarget;
  return r;
}

bool isNotFound(const qv::Status& err) { return api::IsNotFound(err); }

qv::Result<quorvaneCheck> loadCheck(api::API& client, const std::string& cid) {
  qv::Result<api::CheckBundle> b = api::FetchCheckBundle(client, cid);
  if (!b.ok()) return b.status();
  return quorvaneCheck(std::move(b).value());
}

qv::Status checkCreate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneCheck c = newQuorvaneCheck();
  if (qv::Status s = c.ParseConfig(d); !s.ok()) {
    return s.WrapTemplate("error parsing check schema during create: {{err}}");
  }
  if (qv::Status s = c.Create(*client); !s.ok()) {
    return s.WrapTemplate("error creating check: {{err}}");
  }
  d->SetId(c.CID);
  return framework::ReadBack(d, meta, checkRead);
}

qv::Result<bool> checkExists(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  qv::Result<api::CheckBundle> b = api::FetchCheckBundle(*client, d->Id());
  if (!b.ok()) {
    // Deleted outside Terraform: absent, so the next plan creates it again.
    if (isNotFound(b.status())) return false;
    return b.status();
  }
  return !b->CID.empty();
}

qv::Status checkRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  qv::Result<quorvaneCheck> loaded = loadCheck(*client, d->Id());
  if (!loaded.ok()) {
    if (isNotFound(loaded.status())) {
      d->SetId("");
      return qv::Status::OK();
    }
    return loaded.status();
  }
  quorvaneCheck& c = *loaded;
  // Refused before anything is stored: the state keeps what it held, so a
  // destroy without refresh can still remove the object.
  if (findCheckTypeByServiceType(c.Type) == nullptr) {
    return qv::Errorf(
        "Unable to parse check config: check type %q not supported: check %s cannot be read "
        "or updated; remove it with \"terraform destroy -refresh=false\" or at the service",
        c.Type, d->Id());
  }
  d->SetId(c.CID);

  const std::vector<std::string>& brokers = orEmpty(c.Brokers);
  const std::vector<std::string>& checks = orEmpty(c.Checks);
  std::map<std::string, std::string> checkByCollector;
  for (size_t i = 0; i < brokers.size() && i < checks.size(); ++i) {
    checkByCollector[brokers[i]] = checks[i];
  }
  std::string checkID;
  if (checks.size() == 1) checkID = checks[0];

  Value::List metrics;
  for (const api::CheckBundleMetric& m : orEmpty(c.Metrics)) {
    Value::Map e;
    e["active"] = metricAPIStatusToBool(m.Status);
    e["name"] = m.Name;
    e["tags"] = Value(tagsToState(apiToTags(orEmpty(m.Tags))));
    e["type"] = m.Type;
    e["unit"] = indirect(m.Units);
    metrics.push_back(Value(std::move(e)));
  }

  Value::List filters;
  for (const std::vector<std::string>& f : orEmpty(c.MetricFilters)) {
    auto member = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
    Value::Map e;
    e["type"] = member(0);
    e["regex"] = member(1);
    if (member(2) == "tags") {
      e["tag_query"] = member(3);
      e["comment"] = member(4);
    } else {
      e["tag_query"] = "";
      e["comment"] = member(2);
    }
    filters.push_back(Value(std::move(e)));
  }

  auto reported = [d](const char* name, const Value& v) -> qv::Status {
    if (qv::Status s = d->Set(name, v); !s.ok()) {
      return s.WrapTemplate(qv::Sprintf("Unable to store check %q attribute: {{err}}", name));
    }
    return qv::Status::OK();
  };

  (void)d->Set("active", checkAPIStatusToBool(c.Status));
  QV_RETURN_IF_ERROR(reported("collector", Value(stringListToSet(brokers, "id"))));
  (void)d->Set("metric_limit", c.MetricLimit);
  (void)d->Set("name", c.DisplayName);
  // In the form the state function plans (trimmed): the service keeps the text
  // as sent, which a plan would otherwise show as a change every time.
  (void)d->Set("notes", c.Notes ? Value(suppressWhitespace(Value(*c.Notes))) : Value());
  (void)d->Set("period", qv::Sprintf("%ds", c.Period));
  QV_RETURN_IF_ERROR(reported("metric", Value(std::move(metrics))));
  QV_RETURN_IF_ERROR(reported("metric_filter", Value(std::move(filters))));
  QV_RETURN_IF_ERROR(reported("tags", Value(orEmpty(c.Tags))));
  (void)d->Set("target", c.Target);
  // Read back in the form the state function plans, so a plan after apply
  // shows no change for values such as 60s or 2.5s, and a change of 2.5s to
  // 2.9s is one.
  (void)d->Set("timeout", secondsText(c.Timeout));
  (void)d->Set("type", c.Type);
  if (qv::Status s = parseCheckTypeConfig(&c, d); !s.ok()) {
    return s.WrapTemplate("Unable to parse check config: {{err}}");
  }
  QV_RETURN_IF_ERROR(reported("check_by_collector", Value(checkByCollector)));
  QV_RETURN_IF_ERROR(reported("uuids", Value(orEmpty(c.CheckUUIDs))));
  QV_RETURN_IF_ERROR(reported("checks", Value(checks)));
  if (!checkID.empty()) (void)d->Set("check_id", checkID);
  (void)d->Set("created", c.Created);
  (void)d->Set("last_modified", c.LastModified);
  (void)d->Set("last_modified_by", c.LastModifedBy);
  QV_RETURN_IF_ERROR(reported("reverse_connect_urls", Value(orEmpty(c.ReverseConnectURLs))));
  return qv::Status::OK();
}

qv::Status checkUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneCheck c = newQuorvaneCheck();
  QV_RETURN_IF_ERROR(c.ParseConfig(d));
  c.CID = d->Id();
  if (qv::Status s = c.Update(*client); !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("unable to update check %q: {{err}}", d->Id()));
  }
  return framework::ReadBack(d, meta, checkRead);
}

qv::Status checkDelete(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  // Through the endpoint family, which checks the CID and escapes it, so an
  // identifier can never change what the request addresses.
  qv::Result<bool> deleted = api::DeleteCheckBundleByCID(*client, d->Id());
  if (!deleted.ok()) {
    return deleted.status().WrapTemplate(
        qv::Sprintf("unable to delete check %q: {{err}}", d->Id()));
  }
  d->SetId("");
  return qv::Status::OK();
}

}  // namespace quorvane
