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
#include "quorvane/lifecycle.h"
#include "quorvane/metric.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/tags.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

constexpr char kNotEmptyOrLeftOut[] = "a text that is not empty (leave it out for none)";

// A configured 0 cannot reach the service as "disable": the record leaves a
// zero limit out, and the service then keeps its own value, so every plan
// would differ. Refuse it rather than send something else.
framework::Diagnostics refuseZeroMetricLimit(const Value& v, const std::string& key) {
  framework::Diagnostics d;
  // The range check beside this one has -1 as its lower bound, so 0 lies inside its range and
  // needs a test of its own: -1 and 25 pass, 0 is refused. A value that is not an integer gives no
  // error here.
  if (v.kind() == Value::Kind::kInt && v.AsInt() == 0) {
    d.errors.push_back(qv::Status::Error(
        "Invalid metric_limit specified (0): a limit of 0 cannot be sent to the service; use -1 "
        "for all metrics or a positive limit"));
  }
  return d;
}

// The record holds the period in whole seconds: a fraction would be dropped.
framework::Diagnostics refuseFractionalPeriod(const Value& v, const std::string&) {
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kString) return d;
  qv::Result<Duration> p = parseDuration(v.AsString());
  if (p.ok() && *p % kSecond != 0) {
    d.errors.push_back(
        qv::Errorf("Invalid period specified (%q): expected whole seconds (\"90s\", \"2m\"); the "
                   "service keeps no fraction of a second",
                   v.AsString()));
  }
  return d;
}

// Likewise the record leaves a zero timeout out, so the service keeps its own.
framework::Diagnostics refuseZeroTimeout(const Value& v, const std::string& key) {
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kString) return d;
  qv::Result<Duration> t = parseDuration(v.AsString());
  // The range check beside this one names 0s as its lower bound, so zero is refused here: "0s"
  // parses to 0 and gives the error, "2.5s" passes. A text that does not parse gives no error from
  // this function.
  if (t.ok() && *t == 0) {
    d.errors.push_back(
        qv::Errorf("Invalid timeout specified (%q): a timeout of 0 cannot be sent to the "
                   "service; use a positive duration",
                   v.AsString()));
  }
  return d;
}

// What the attributes filled in when left unset take: "" written is none of
// it, and the check would never hold it (the template gives the period and
// timeout, the check-type block the type and, for some types, the target).
constexpr char kPeriodTakes[] =
    "a duration from 10s to 300s (\"60s\", \"1m\"); leave period out for 60s";
constexpr char kTimeoutTakes[] =
    "a duration above 0s up to 300s (\"10s\", \"2.5s\"); leave timeout out for 10s";
constexpr char kTypeTakes[] =
    "the service type of the check-type block (\"http\" for http, \"ping_icmp\" for "
    "icmp_ping); leave type out to take it from the block";

framework::SchemaMap collectorAttributes() {
  return {
      {"id", attr({.Type = ValueType::kString,
                   .Required = true,
                   .ValidateFn = validateCollectorCID("id")})},
  };
}

framework::SchemaMap metricAttributes() {
  return {
      {"active", attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(true)})},
      {"name", attr({.Type = ValueType::kString,
                     .Required = true,
                     .ValidateFn = validateRegexp("name", "[\\S]+",
                                                  "a metric name holding more than blanks")})},
      {"tags", metricTagsSchema()},
      {"type",
       attr({.Type = ValueType::kString, .Required = true, .ValidateFn = validateMetricType})},
      {"unit", attr({.Type = ValueType::kString,
                     .Optional = true,
                     .Default = Value(""),
                     .ValidateFn = validateRegexp("unit", "^.*$", "one line of text")})},
  };
}

framework::SchemaMap metricFilterAttributes() {
  return {
      {"type",
       attr({.Type = ValueType::kString,
             .Required = true,
             .ValidateFn = validateRegexp("type", "^(allow|deny)$", "\"allow\" or \"deny\"")})},
      {"regex", attr({.Type = ValueType::kString,
                      .Required = true,
                      .ValidateFn = validateFuncs(
                          {validateRegexp("regex", ".+", "a regular expression that is not empty"),
                           validateRegexpSyntax("regex")})})},
      {"comment", attr({.Type = ValueType::kString,
                        .Optional = true,
                        .ValidateFn = validateRegexp("comment", ".+", kNotEmptyOrLeftOut)})},
      {"tag_query", attr({.Type = ValueType::kString,
                          .Optional = true,
                          .ValidateFn = validateRegexp("tag_query", ".+", kNotEmptyOrLeftOut)})},
  };
}

// The descriptions written into the shared check-type block schemas.
std::mutex& sharedSchemaMu() {
  static std::mutex mu;
  return mu;
}

}  // namespace

const attrDescrs& checkDescriptions() {
  static const attrDescrs kTable = [] {
    attrDescrs table = {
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
         "The CID of the check the service runs for this bundle (\"/check/<number>\"), set "
         "when the bundle runs on exactly one collector"},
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
    };
    // Each check-type block's line is its registry entry's.
    for (const checkType* t : checkTypes()) {
      if (t->description != nullptr) table[t->block] = t->description;
    }
    return table;
  }();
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

  framework::SchemaMap m = {
      {"active", attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(true)})},
      {"collector",
       setBlock({.Optional = true, .MinItems = 1},
                convertToHelperSchema(checkCollectorDescriptions(), collectorAttributes()))},
      {"metric", listBlock({.Optional = true},
                           convertToHelperSchema(checkMetricDescriptions(), metricAttributes()))},
      {"metric_filter",
       listBlock({.Optional = true},
                 convertToHelperSchema(checkMetricFilterDescriptions(), metricFilterAttributes()))},
      {"metric_limit", attr({.Type = ValueType::kInt,
                             .Optional = true,
                             .Computed = true,
                             .ValidateFn = validateFuncs(
                                 {validateIntMin("metric_limit", -1), refuseZeroMetricLimit})})},
      {"name", attr({.Type = ValueType::kString, .Optional = true})},
      {"notes", attr({.Type = ValueType::kString,
                      .Optional = true,
                      .Computed = true,
                      .Equivalent = sameTrimmed})},
      {"period", attr({.Type = ValueType::kString,
                       .Optional = true,
                       .Computed = true,
                       .ValidateFn = validateFuncs({validateRegexp("period", ".+", kPeriodTakes),
                                                    validateDurationMin("period", "10s"),
                                                    validateDurationMax("period", "300s"),
                                                    refuseFractionalPeriod}),
                       .Equivalent = sameWholeSeconds})},
      {"tags", tagMakeConfigSchema()},
      {"target", attr({.Type = ValueType::kString,
                       .Optional = true,
                       .Computed = true,
                       .ValidateFn = validateRegexp("target", ".+",
                                                    "the host, address or name the check is about, "
                                                    "not empty")})},
      {"timeout", attr({.Type = ValueType::kString,
                        .Optional = true,
                        .Computed = true,
                        .ValidateFn = validateFuncs({validateRegexp("timeout", ".+", kTimeoutTakes),
                                                     validateDurationMin("timeout", "0s"),
                                                     validateDurationMax("timeout", "300s"),
                                                     refuseZeroTimeout}),
                        .Equivalent = sameSeconds})},
      // An empty type says nothing; any other is checked with the block that
      // makes the type (validateCheckConfig).
      {"type", attr({.Type = ValueType::kString,
                     .Optional = true,
                     .Computed = true,
                     .ForceNew = true,
                     .ValidateFn = validateRegexp("type", ".+", kTypeTakes)})},
      // The service keeps a check per collector: a change of collectors
      // gives these new values, and every update a new modification.
      {"check_id",
       attr({.Type = ValueType::kString, .Computed = true, .RenewedWith = {"collector"}})},
      {"check_by_collector", attr({.Type = ValueType::kMap,
                                   .Computed = true,
                                   .Elem = attr({.Type = ValueType::kString}),
                                   .RenewedWith = {"collector"}})},
      {"uuids", textList({.Computed = true, .RenewedWith = {"collector"}})},
      {"checks", textList({.Computed = true, .RenewedWith = {"collector"}})},
      {"created", computed(ValueType::kInt)},
      {"last_modified", attr({.Type = ValueType::kInt, .Computed = true, .RenewedOnUpdate = true})},
      {"last_modified_by",
       attr({.Type = ValueType::kString, .Computed = true, .RenewedOnUpdate = true})},
      {"reverse_connect_urls", textList({.Computed = true, .RenewedWith = {"collector"}})},
  };
  for (const checkType* t : checkTypes()) m[t->block] = t->schema();

  std::lock_guard<std::mutex> lock(sharedSchemaMu());
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(checkDescriptions(), m),
      .Create = checkCreate,
      .Read = checkRead,
      .Update = checkUpdate,
      .Delete = checkDelete,
      .Exists = checkExists,
      .Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough()),
      .ValidateConfigFn = validateCheckConfig,
      .CustomizePlanFn = planCheckDerived,
      .Description =
          qv::Sprintf("A check bundle: what the service checks (one of %d check types), from which "
                      "collectors, how often, and which of its metrics it collects.",
                      checkTypes().size()),
  });
}

// Begins with an empty wrapper. checkRead is passed along so that the state is filled from the
// service's record, with computed values such as uuids, and not from the configuration alone.
qv::Status checkCreate(framework::ResourceData* d, const framework::Meta& meta) {
  return createObject(d, meta, newQuorvaneCheck(), "check", checkRead);
}

// Uses the same fetch call as checkRead. The bool sits inside a Result, so a failed request can be
// told from a bundle that is gone.
qv::Result<bool> checkExists(framework::ResourceData* d, const framework::Meta& meta) {
  return objectExists(d, meta, api::FetchCheckBundle);
}

qv::Status checkRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  qv::Result<api::CheckBundle> loaded = api::FetchCheckBundle(*client, d->Id());
  if (!loaded.ok()) {
    // A bundle that is gone is no failure: an empty ID tells the framework to drop the object from
    // state, so the next plan creates it again. Other fetch errors are returned with the ID and
    // the state left as they were.
    if (api::IsNotFound(loaded.status())) {
      d->SetId("");
      return qv::Status::OK();
    }
    return loaded.status();
  }
  quorvaneCheck c(std::move(loaded).value());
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
  // Brokers and checks are paired by position. The loop ends with the shorter list, so two brokers
  // and one check give a single entry, for the first broker, and no index runs past the end.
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
    // A filter arrives as a list of texts whose length varies, so a missing member reads as empty
    // text instead of indexing past the end.
    auto member = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
    Value::Map e;
    e["type"] = member(0);
    e["regex"] = member(1);
    // The third member decides the layout. With "tags" there, the query and the comment follow:
    // deny, ^tmp, tags, env:dev, old hosts gives tag_query "env:dev" and comment "old hosts".
    // Otherwise the third member is the comment itself: allow, ^cpu, main gives comment "main" and
    // an empty tag_query.
    if (member(2) == "tags") {
      e["tag_query"] = member(3);
      e["comment"] = member(4);
    } else {
      e["tag_query"] = "";
      e["comment"] = member(2);
    }
    filters.push_back(Value(std::move(e)));
  }

  // The writes below do not test their results one by one; the writer's status is asked for before
  // the type block is parsed and again at the end. The template names the attribute through %q and
  // takes the cause in place of {{err}}.
  stateWriter state(d, "Unable to store check %q attribute: {{err}}");
  state.Set("active", checkAPIStatusToBool(c.Status));
  state.Set("collector", Value(stringListToSet(brokers, "id")));
  state.Set("metric_limit", c.MetricLimit);
  state.Set("name", c.DisplayName);
  // Trimmed, as the service reads notes back; the framework keeps a written
  // form that differs only in surrounding blanks.
  state.Set("notes", c.Notes ? Value(suppressWhitespace(Value(*c.Notes))) : Value());
  // The number of seconds as a duration text, 60 giving "60s", to match the seconds form the
  // schema's state function plans.
  state.Set("period", qv::Sprintf("%ds", c.Period));
  state.Set("metric", Value(std::move(metrics)));
  state.Set("metric_filter", Value(std::move(filters)));
  state.Set("tags", Value(orEmpty(c.Tags)));
  state.Set("target", c.Target);
  // The seconds the service holds; a written "2500ms" is the same value (the
  // framework keeps it), a change of 2.5s to 2.9s is a change.
  state.Set("timeout", secondsText(c.Timeout));
  state.Set("type", c.Type);
  QV_RETURN_IF_ERROR(state.status());
  if (qv::Status s = parseCheckTypeConfig(&c, d); !s.ok()) {
    return s.WrapTemplate("Unable to parse check config: {{err}}");
  }
  // Written after the type block, so a record whose type settings cannot be parsed ends the read
  // before these derived values are touched.
  state.Set("check_by_collector", Value(checkByCollector));
  state.Set("uuids", Value(orEmpty(c.CheckUUIDs)));
  state.Set("checks", Value(checks));
  if (!checkID.empty()) state.Set("check_id", checkID);
  state.Set("created", c.Created);
  state.Set("last_modified", c.LastModified);
  state.Set("last_modified_by", c.LastModifedBy);
  state.Set("reverse_connect_urls", Value(orEmpty(c.ReverseConnectURLs)));
  return state.status();
}

// Differs from checkCreate in the lifecycle helper alone: it too hands over a new wrapper, not one
// made from the service's current record.
qv::Status checkUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  return updateObject(d, meta, newQuorvaneCheck(), "check", checkRead);
}

qv::Status checkDelete(framework::ResourceData* d, const framework::Meta& meta) {
  return deleteObject(d, meta, api::DeleteCheckBundleByCID, "check");
}

}  // namespace quorvane
