/*
 * Defines a read-only lookup of one collector: a description table, a schema with a nested details
 * block, and the handler that fills the state. The handler settles on a CID, fetches the record,
 * and writes it through one stateWriter, leaving the nested block to collectorDetailsToState. That
 * function and the details schema must agree on attribute names and types. Nothing is written to
 * the accessor until a collector has actually been found.
 */
#include "quorvane/data_source_quorvane_collector.h"

#include <utility>

#include "base/format.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/tags.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

const std::map<schemaAttr, std::string>& collectorDescriptions() {
  // One table serves both the top-level attributes and those inside details, without a prefix.
  // That works as long as no name occurs at both levels; a nested "name", for example, would get
  // the text of the collector's own name. The map is never freed, so references to it hold until
  // the process ends.
  static const auto* const table = new std::map<schemaAttr, std::string>{
      {"details", "Details associated with individual collectors (a.k.a. broker)"},
      {"tags", "Tags assigned to a collector"},
      {"id", "The CID of the collector to read (\"/broker/<number>\")"},
      {"latitude", "The latitude of the collector's location, as text"},
      {"longitude", "The longitude of the collector's location, as text"},
      {"name", "The name of the collector"},
      {"type", "The kind of collector, as the service names it"},
      {"cn", "The common name of the collector's certificate"},
      {"external_host", "The host name by which checks reach the collector from outside"},
      {"external_port", "The port by which checks reach the collector from outside"},
      {"ip", "The IP address of the collector"},
      {"min_version", "The oldest collector software version the service accepts"},
      {"modules", "The check types (modules) the collector can run"},
      {"port", "The port the collector listens on"},
      {"skew", "How far the collector's clock is off the service's, as the service reports it"},
      {"status", "The collector's state, as the service reports it"},
      {"version", "The version of the collector's software"},
  };
  return *table;
}

namespace {

// Returned before any request is made, when neither the attribute nor the accessor gives an id.
constexpr char kNoID[] =
    "No collector to read: set id to the collector's CID, \"/broker/<number>\" (a collector is "
    "found by its id alone)";

}  // namespace

// The details attributes are converted first because the outer schema takes them as the content of
// its list block. The id is the one input and is required; the rest is computed.
std::shared_ptr<framework::Resource> dataSourceQuorvaneCollector() {
  framework::SchemaMap details = convertToHelperSchema(
      collectorDescriptions(), {
                                   {"cn", computed(ValueType::kString)},
                                   {"external_host", computed(ValueType::kString)},
                                   {"external_port", computed(ValueType::kInt)},
                                   {"ip", computed(ValueType::kString)},
                                   {"min_version", computed(ValueType::kInt)},
                                   {"modules", textList({.Computed = true})},
                                   {"port", computed(ValueType::kInt)},
                                   {"skew", computed(ValueType::kString)},
                                   {"status", computed(ValueType::kString)},
                                   {"version", computed(ValueType::kInt)},
                               });
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(collectorDescriptions(),
                                      {
                                          {"details", listBlock({.Computed = true}, details)},
                                          // A collector is found by its id alone.
                                          {"id", attr({.Type = ValueType::kString,
                                                       .Required = true,
                                                       .ValidateFn = validateCollectorCID("id")})},
                                          {"latitude", computed(ValueType::kString)},
                                          {"longitude", computed(ValueType::kString)},
                                          {"name", computed(ValueType::kString)},
                                          {"tags", tagMakeConfigSchema()},
                                          {"type", computed(ValueType::kString)},
                                      }),
      .Read = dataSourceQuorvaneCollectorRead,
      .Description = "Reads a collector (a broker at the service), which runs checks, by its CID.",
  });
}

// Gives one map per detail, in the record's order, and leaves a key out when its field has no
// value. What counts as no value depends on the field: an optional one must be absent, while a
// plain number or text must be zero or empty. So an ExternalPort of 0 is left out, but a Port that
// is present and 0 is written as 0. The cn key is the exception and is written even when empty.
Value::List collectorDetailsToState(const api::Broker& broker) {
  Value::List out;
  // A record without details gives an empty list, so the attribute is still written.
  if (!broker.Details) return out;
  out.reserve(broker.Details->size());
  for (const auto& detail : *broker.Details) {
    Value::Map m;
    m["cn"] = Value(detail.CN);
    if (detail.ExternalHost) m["external_host"] = Value(*detail.ExternalHost);
    if (detail.ExternalPort != 0) m["external_port"] = Value(static_cast<int>(detail.ExternalPort));
    if (detail.IP) m["ip"] = Value(*detail.IP);
    if (detail.MinVer != 0) m["min_version"] = Value(detail.MinVer);
    // A present but empty module list is treated like an absent one.
    if (detail.Modules && !detail.Modules->empty()) m["modules"] = Value(*detail.Modules);
    if (detail.Port) m["port"] = Value(static_cast<int>(*detail.Port));
    if (detail.Skew) m["skew"] = Value(*detail.Skew);
    if (!detail.Status.empty()) m["status"] = Value(detail.Status);
    if (detail.Version) m["version"] = Value(*detail.Version);
    out.emplace_back(std::move(m));
  }
  return out;
}

qv::Status dataSourceQuorvaneCollectorRead(framework::ResourceData* d,
                                           const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  // The attribute comes first; the accessor's own id is used only when the attribute has no value.
  const std::string cid = optionalText(d, "id").value_or(d->Id());
  // An empty id names no collector (validation refuses one it sees).
  if (cid.empty()) return qv::Status::Error(kNoID);

  // There are two ways to get no collector: a failed fetch returns from inside the macro, while a
  // successful one may still hold no value. The optional therefore has to be tested before it is
  // dereferenced below.
  QV_ASSIGN_OR_RETURN(std::optional<api::Broker> found,
                      api::FetchBroker(*client, api::CIDType(cid)));
  // The service answered with null: there is no collector to write.
  if (!found) return qv::Errorf("collector %q not found", cid);
  // Refers into found without copying, so it is valid only as long as found is.
  const api::Broker& b = *found;

  // Set only after the checks above, and from the record's own CID, not from the one asked for.
  d->SetId(b.CID);
  stateWriter state(d, "Unable to store collector %q attribute: {{err}}");
  state.Set("details", Value(collectorDetailsToState(b)));
  state.Set("id", b.CID);
  state.Set("latitude", textOrEmpty(b.Latitude));
  state.Set("longitude", textOrEmpty(b.Longitude));
  state.Set("name", b.Name);
  // Absent tags are written as an empty list.
  state.Set("tags", Value(b.Tags.value_or(std::vector<std::string>{})));
  state.Set("type", b.Type);
  // Reports what went wrong in the writes above, none of which is checked where it is made.
  return state.status();
}

}  // namespace quorvane
