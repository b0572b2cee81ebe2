/*
 * Defines a look-up of one collector and the code that copies the service's answer into it. The
 * constructor builds the attribute definitions and hooks in the read handler; the handler picks a
 * CID, fetches the broker and stores it attribute by attribute, with collectorDetailsToState
 * turning the per-instance records into maps. Attribute names are repeated in the description
 * table, in the definitions and in the code that writes the values, so a new attribute needs an
 * entry in all three.
 */
#include "quorvane/data_source_quorvane_collector.h"

#include <utility>

#include "base/format.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/provider_context.h"
#include "quorvane/tags.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

std::shared_ptr<Schema> computed(const std::string& name, ValueType type) {
  return computedAttr(collectorDescriptions(), name, type);
}

// The keys must match those collectorDetailsToState writes. Their descriptions come from the same
// flat table as the top-level attributes, so a name used at both levels would share one text.
std::shared_ptr<framework::Resource> detailsElement() {
  auto elem = std::make_shared<framework::Resource>();
  framework::SchemaMap& m = elem->Schema;
  m["cn"] = computed("cn", ValueType::kString);
  m["external_host"] = computed("external_host", ValueType::kString);
  m["external_port"] = computed("external_port", ValueType::kInt);
  m["ip"] = computed("ip", ValueType::kString);
  m["min_version"] = computed("min_version", ValueType::kInt);
  m["modules"] = computed("modules", ValueType::kList);
  // computed() sets only the type, the computed flag and the description, so a list's element type
  // has to be added by hand.
  m["modules"]->Elem = framework::NewSchema(Schema{.Type = ValueType::kString});
  m["port"] = computed("port", ValueType::kInt);
  m["skew"] = computed("skew", ValueType::kString);
  m["status"] = computed("status", ValueType::kString);
  m["version"] = computed("version", ValueType::kInt);
  return elem;
}

}  // namespace

const std::map<schemaAttr, std::string>& collectorDescriptions() {
  // Built on the first call and never freed, so the reference handed out stays valid until the
  // process ends, even while other statics are destroyed.
  static const auto* const table = new std::map<schemaAttr, std::string>{
      {"details", "Details associated with individual collectors (a.k.a. broker)"},
      {"tags", "Tags assigned to a collector"},
      {"id", "The CID of the collector to read (\"/broker/<id>\")"},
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

std::shared_ptr<framework::Resource> dataSourceQuorvaneCollector() {
  auto r = std::make_shared<framework::Resource>();
  r->Description = "Reads a collector (a broker at the service), which runs checks, by its CID.";
  framework::SchemaMap& m = r->Schema;
  m["details"] = computed("details", ValueType::kList);
  m["details"]->Elem = detailsElement();

  m["id"] = computed("id", ValueType::kString);
  // Optional on top of computed: the configuration may give the CID, and the read stores the
  // attribute either way.
  m["id"]->Optional = true;
  // At least one character must follow the prefix: "/broker/123" matches, "/broker/" and a bare
  // "123" do not.
  m["id"]->ValidateFn = validateRegexp("id", "^(/broker/(.+))$");

  m["latitude"] = computed("latitude", ValueType::kString);
  m["longitude"] = computed("longitude", ValueType::kString);
  m["name"] = computed("name", ValueType::kString);

  m["tags"] = tagMakeConfigSchema();
  // The shared tag schema is made without knowing which resource it serves, so the collector's own
  // text is written over its description here.
  if (auto it = collectorDescriptions().find("tags"); it != collectorDescriptions().end()) {
    m["tags"]->Description = it->second;
  }

  m["type"] = computed("type", ValueType::kString);

  r->Read = dataSourceQuorvaneCollectorRead;
  return r;
}

// Absence is told in different ways: optional fields are left out when unset, the plain numbers
// when 0, the status when empty. So a Port that is present but 0 is written, while an ExternalPort
// of 0 is not, and cn is written even when empty.
Value::List collectorDetailsToState(const api::Broker& broker) {
  Value::List out;
  // A broker without details gives an empty list, just as one with an empty details list does.
  if (!broker.Details) return out;
  out.reserve(broker.Details->size());
  for (const auto& detail : *broker.Details) {
    Value::Map m;
    m["cn"] = Value(detail.CN);
    if (detail.ExternalHost) m["external_host"] = Value(*detail.ExternalHost);
    if (detail.ExternalPort != 0) m["external_port"] = Value(static_cast<int>(detail.ExternalPort));
    if (detail.IP) m["ip"] = Value(*detail.IP);
    if (detail.MinVer != 0) m["min_version"] = Value(detail.MinVer);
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
  api::API* client = providerClient(meta);
  if (client == nullptr) {
    return qv::Status::Error("PROVIDER BUG: the provider is not configured");
  }

  std::string cid = d->Id();
  // A configured id wins over the accessor's identifier, which serves only when the attribute
  // gives no text.
  if (auto [v, ok] = d->GetOk("id"); ok && v.kind() == Value::Kind::kString) cid = v.AsString();

  QV_ASSIGN_OR_RETURN(std::optional<api::Broker> found,
                      api::FetchBroker(*client, api::CIDType(cid)));
  // The service answered with null: there is no collector to write.
  if (!found) return qv::Errorf("collector %q not found", cid);
  const api::Broker& b = *found;

  // The identifier becomes the CID the service returned, not the text that was asked for. From
  // here on the accessor is changed step by step: if a store below fails, the identifier and the
  // attributes stored before it stay written.
  d->SetId(b.CID);

  // Puts the attribute's name in front of a failed Set's message, so the error tells which of the
  // stores failed.
  auto store = [d](const char* name, const Value& v) -> qv::Status {
    qv::Status st = d->Set(name, v);
    if (!st.ok()) {
      return qv::Status::Error(qv::Sprintf("Unable to store collector %q attribute: ", name) +
                               st.message());
    }
    return qv::Status::OK();
  };
  QV_RETURN_IF_ERROR(store("details", Value(collectorDetailsToState(b))));
  QV_RETURN_IF_ERROR(store("id", Value(b.CID)));
  QV_RETURN_IF_ERROR(store("latitude", textOrEmpty(b.Latitude)));
  QV_RETURN_IF_ERROR(store("longitude", textOrEmpty(b.Longitude)));
  QV_RETURN_IF_ERROR(store("name", Value(b.Name)));
  // Absent tags are stored as an empty list, so the attribute is written on every successful read.
  QV_RETURN_IF_ERROR(store("tags", Value(b.Tags.value_or(std::vector<std::string>{}))));
  QV_RETURN_IF_ERROR(store("type", Value(b.Type)));
  return qv::Status::OK();
}

}  // namespace quorvane
