/*
 * Opens the plugin process of a walk, configures its provider and evaluates configuration bodies
 * against its schema. Open comes first, since ConfigureProvider and EvalConfig read the schema it
 * stores in the Session; Close shuts the client down at the end. Open also publishes the channel
 * in live_, under live_mu_, which is how Stop reaches the plugin from another thread. References
 * between objects are answered from config_, which says what is declared, and values_, which holds
 * what is known so far.
 */
#include "workflow_session.h"

namespace tfdriver {

namespace {
// Has static lifetime so that AttrOf can return a reference to it when there is no attribute to
// point at.
const Value kNull;
}  // namespace

// The result may point into obj, so it must not outlive it. An obj that is not a map, such as a
// null or unknown one, gives null rather than an error.
const Value& AttrOf(const Value& obj, const std::string& name) {
  if (obj.kind() != Value::Kind::kMap) return kNull;
  auto it = obj.AsMap().find(name);
  return it == obj.AsMap().end() ? kNull : it->second;
}

// An unknown, null or non-string id also gives "", so the result does not tell these apart from an
// empty id.
std::string IdOf(const Value& v) {
  const Value& id = AttrOf(v, "id");
  return id.kind() == Value::Kind::kString ? id.AsString() : "";
}

qv::Result<std::unique_ptr<Workflow::Session>> Workflow::Open() {
  auto s = std::make_unique<Session>();
  LaunchOptions lo;
  lo.binary = opts_.binary;
  lo.env = opts_.env;
  lo.stderr_path = opts_.stderr_path;
  auto c = PluginClient::Start(lo);
  if (!c.ok()) return c.status().Wrap("Failed to load plugin schemas");
  s->client = std::move(c).value();
  {
    // Published before the first RPC, so Stop can already reach this plugin while the schema call
    // is running.
    std::lock_guard<std::mutex> lock(live_mu_);
    live_ = s->client->channel();
  }
  QV_RETURN_IF_ERROR(Call(s->client->provider(), &tfplugin5::Provider::Stub::GetSchema,
                          tfplugin5::GetProviderSchema::Request(), &s->schema));
  // A call that succeeds can still carry errors in its diagnostics, so both are checked. Warnings
  // alone are printed and the walk goes on.
  if (Diagnostics(s->schema.diagnostics(), "")) {
    return qv::Status::Error("the provider reported errors in its schema");
  }
  auto pt = BlockType(s->schema.provider().block());
  if (!pt.ok()) return pt.status().Wrap("provider schema");
  s->provider_type = *pt;
  // Types are built for the whole schema, not just for what the configuration uses, so one bad
  // block fails the opening of the session.
  for (const auto& [name, sch] : s->schema.resource_schemas()) {
    auto t = BlockType(sch.block());
    if (!t.ok()) return t.status().Wrap(name);
    s->resource_types[name] = *t;
  }
  for (const auto& [name, sch] : s->schema.data_source_schemas()) {
    auto t = BlockType(sch.block());
    if (!t.ok()) return t.status().Wrap("data." + name);
    s->data_types[name] = *t;
  }
  // Current Terraform asks for identity schemas right after; UNIMPLEMENTED is fine.
  tfplugin5::GetResourceIdentitySchemas::Response ids;
  (void)Call(s->client->provider(), &tfplugin5::Provider::Stub::GetResourceIdentitySchemas,
             tfplugin5::GetResourceIdentitySchemas::Request(), &ids);
  return s;
}

// A failed shutdown becomes a warning, which leaves the result of the walk as it was. A null
// session or one without a client is accepted.
void Workflow::Close(Session* s) {
  if (s == nullptr || !s->client) return;
  qv::Status st = s->client->Shutdown();
  if (!st.ok()) Warning(st.message());
}

qv::Status Workflow::ConfigureProvider(Session* s) {
  // The resolver answers every reference with "no such object", so the provider body cannot refer
  // to resources or data sources.
  auto cfg = ConfigValue(
      config_.provider_body, s->schema.provider().block(),
      [](const std::string&) -> std::optional<Value> { return std::nullopt; }, "provider");
  if (!cfg.ok()) return cfg.status();
  auto dv = Encode(*cfg, *s->provider_type);
  if (!dv.ok()) return dv.status().Wrap("provider configuration");
  tfplugin5::PrepareProviderConfig::Request preq;
  *preq.mutable_config() = *dv;
  tfplugin5::PrepareProviderConfig::Response presp;
  // Configure is sent only after this call passes without errors, and both requests carry the same
  // encoded configuration.
  QV_RETURN_IF_ERROR(
      Call(s->client->provider(), &tfplugin5::Provider::Stub::PrepareProviderConfig, preq, &presp));
  if (Diagnostics(presp.diagnostics(), "provider")) {
    return qv::Status::Error("invalid provider configuration");
  }
  tfplugin5::Configure::Request creq;
  creq.set_terraform_version("1.11.4");
  *creq.mutable_config() = *dv;
  creq.mutable_client_capabilities()->set_write_only_attributes_allowed(true);
  tfplugin5::Configure::Response cresp;
  QV_RETURN_IF_ERROR(
      Call(s->client->provider(), &tfplugin5::Provider::Stub::Configure, creq, &cresp));
  if (Diagnostics(cresp.diagnostics(), "provider")) {
    return qv::Status::Error("the provider could not be configured");
  }
  return qv::Status::OK();
}

// With unknown_refs, every reference to a declared object becomes unknown, even if values_ already
// holds it; otherwise known values are filled in.
qv::Result<Value> Workflow::EvalConfig(Session* s, const ConfigObject& o, bool unknown_refs) {
  const tfplugin5::Schema* sch = o.data ? s->Data(o.type) : s->Resource(o.type);
  if (sch == nullptr) {
    return qv::Status::Error(std::string("The provider does not support ") +
                             (o.data ? "data source" : "resource type") + " \"" + o.type + "\"");
  }
  return ConfigValue(
      o.body, sch->block(),
      [&](const std::string& ref) -> std::optional<Value> {
        std::string addr, attr;
        // An undeclared address is reported as missing, while a declared one without a value yet
        // is unknown.
        if (!SplitReference(ref, &addr, &attr) || config_.Find(addr) == nullptr) {
          return std::nullopt;
        }
        if (unknown_refs) return Value::Unknown();
        auto it = values_.find(addr);
        if (it == values_.end() || it->second.IsUnknown()) return Value::Unknown();
        const Value& obj = it->second;
        // The attribute name is checked only here, once the object is known: if values_ holds {id:
        // "x"}, a reference to id gives "x" and one to idd gives nullopt.
        if (obj.kind() != Value::Kind::kMap || !obj.AsMap().contains(attr)) return std::nullopt;
        return obj.AsMap().at(attr);
      },
      o.Addr());
}

}  // namespace tfdriver
