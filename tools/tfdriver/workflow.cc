#include "workflow.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <set>

namespace tfdriver {

using framework::WireTypePtr;

struct Workflow::Session {
  std::unique_ptr<PluginClient> client;
  tfplugin5::GetProviderSchema::Response schema;
  WireTypePtr provider_type;
  std::map<std::string, WireTypePtr> resource_types;
  std::map<std::string, WireTypePtr> data_types;

  const tfplugin5::Schema* Resource(const std::string& type) const {
    auto it = schema.resource_schemas().find(type);
    return it == schema.resource_schemas().end() ? nullptr : &it->second;
  }
  const tfplugin5::Schema* Data(const std::string& type) const {
    auto it = schema.data_source_schemas().find(type);
    return it == schema.data_source_schemas().end() ? nullptr : &it->second;
  }
};

struct Workflow::Change {
  std::string addr;
  bool data = false;
  const ConfigObject* cfg = nullptr;  // null for an object only in the state
  std::string type;
  std::string name;
  Action action = Action::kNoOp;
  Value prior;
  std::string prior_private;
  Value config;
  Value planned;
  std::string planned_private;
  std::vector<std::string> replace_paths;
};

namespace {

constexpr auto kRpcTimeout = std::chrono::minutes(5);

std::string RpcError(const grpc::Status& st) {
  return "rpc error: code = " + std::to_string(static_cast<int>(st.error_code())) +
         " desc = " + st.error_message();
}

template <typename Req, typename Resp, typename Method>
qv::Status Call(tfplugin5::Provider::Stub& stub, Method method, const Req& req, Resp* resp) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + kRpcTimeout);
  grpc::Status st = (stub.*method)(&ctx, req, resp);
  if (!st.ok()) return qv::Status::Error(RpcError(st));
  return qv::Status::OK();
}

const Value kNull;

const Value& AttrOf(const Value& obj, const std::string& name) {
  if (obj.kind() != Value::Kind::kMap) return kNull;
  auto it = obj.AsMap().find(name);
  return it == obj.AsMap().end() ? kNull : it->second;
}

std::string IdOf(const Value& v) {
  const Value& id = AttrOf(v, "id");
  return id.kind() == Value::Kind::kString ? id.AsString() : "";
}

// A data source whose read waits for apply: its computed attributes unknown.
Value DeferredRead(const tfplugin5::Schema::Block& block, const Value& config) {
  Value::Map out = config.kind() == Value::Kind::kMap ? config.AsMap() : Value::Map{};
  for (const auto& a : block.attributes()) {
    if (a.computed() && AttrOf(config, a.name()).IsNull()) out[a.name()] = Value::Unknown();
  }
  return Value(out);
}

}  // namespace

Workflow::Workflow(WorkflowOptions opts, std::ostream& out, std::ostream& err)
    : opts_(std::move(opts)), out_(out), err_(err) {}

Workflow::~Workflow() = default;

qv::Status Workflow::Stop() {
  std::shared_ptr<grpc::Channel> channel;
  {
    std::lock_guard<std::mutex> lock(live_mu_);
    channel = live_;
  }
  if (channel == nullptr) return qv::Status::OK();
  auto stub = tfplugin5::Provider::NewStub(channel);
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  tfplugin5::Stop::Request req;
  tfplugin5::Stop::Response resp;
  grpc::Status st = stub->Stop(&ctx, req, &resp);
  if (!st.ok()) return qv::Status::Error("Stop: " + st.error_message());
  return qv::Status::OK();
}

void Workflow::Error(const std::string& msg) {
  errors_.push_back(msg);
  err_ << "Error: " << msg << "\n";
}

void Workflow::Warning(const std::string& msg) {
  warnings_.push_back(msg);
  err_ << "Warning: " << msg << "\n";
}

void Workflow::Report(const Findings& f) {
  for (const auto& w : f.warnings) {
    Warning(w + " (tolerated because the provider uses the legacy type system)");
  }
  for (const auto& e : f.errors) Error(e + "\n\nThis is a bug in the provider.");
}

bool Workflow::Diagnostics(const google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>& diags,
                           const std::string& addr) {
  bool failed = false;
  for (const auto& d : diags) {
    std::string text = d.summary();
    if (!addr.empty()) {
      text += "\n\n  with " + addr;
      if (d.has_attribute() && d.attribute().steps_size() > 0) {
        text += ", on " + PathText(d.attribute());
      }
    }
    if (!d.detail().empty()) text += "\n\n" + d.detail();
    if (d.severity() == tfplugin5::Diagnostic::WARNING) {
      Warning(text);
    } else {
      failed = true;
      Error(text);
    }
  }
  return failed;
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
    std::lock_guard<std::mutex> lock(live_mu_);
    live_ = s->client->channel();
  }
  QV_RETURN_IF_ERROR(Call(s->client->provider(), &tfplugin5::Provider::Stub::GetSchema,
                          tfplugin5::GetProviderSchema::Request(), &s->schema));
  if (Diagnostics(s->schema.diagnostics(), "")) {
    return qv::Status::Error("the provider reported errors in its schema");
  }
  auto pt = BlockType(s->schema.provider().block());
  if (!pt.ok()) return pt.status().Wrap("provider schema");
  s->provider_type = *pt;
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

void Workflow::Close(Session* s) {
  if (s == nullptr || !s->client) return;
  qv::Status st = s->client->Shutdown();
  if (!st.ok()) Warning(st.message());
}

qv::Status Workflow::ConfigureProvider(Session* s) {
  auto cfg = ConfigValue(
      config_.provider_body, s->schema.provider().block(),
      [](const std::string&) -> std::optional<Value> { return std::nullopt; }, "provider");
  if (!cfg.ok()) return cfg.status();
  auto dv = Encode(*cfg, *s->provider_type);
  if (!dv.ok()) return dv.status().Wrap("provider configuration");
  tfplugin5::PrepareProviderConfig::Request preq;
  *preq.mutable_config() = *dv;
  tfplugin5::PrepareProviderConfig::Response presp;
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
        if (!SplitReference(ref, &addr, &attr) || config_.Find(addr) == nullptr) {
          return std::nullopt;
        }
        if (unknown_refs) return Value::Unknown();
        auto it = values_.find(addr);
        if (it == values_.end() || it->second.IsUnknown()) return Value::Unknown();
        const Value& obj = it->second;
        if (obj.kind() != Value::Kind::kMap || !obj.AsMap().contains(attr)) return std::nullopt;
        return obj.AsMap().at(attr);
      },
      o.Addr());
}

qv::Status Workflow::ValidateWalk() {
  auto s = Open();
  if (!s.ok()) return s.status();
  Session* session = s->get();
  qv::Status result;
  auto cfg = ConfigValue(
      config_.provider_body, session->schema.provider().block(),
      [](const std::string&) -> std::optional<Value> { return std::nullopt; }, "provider");
  if (!cfg.ok()) {
    Close(session);
    return cfg.status();
  }
  auto dv = Encode(*cfg, *session->provider_type);
  if (!dv.ok()) {
    Close(session);
    return dv.status();
  }
  tfplugin5::PrepareProviderConfig::Request preq;
  *preq.mutable_config() = *dv;
  tfplugin5::PrepareProviderConfig::Response presp;
  result = Call(session->client->provider(), &tfplugin5::Provider::Stub::PrepareProviderConfig,
                preq, &presp);
  if (result.ok() && Diagnostics(presp.diagnostics(), "provider")) {
    result = qv::Status::Error("invalid provider configuration");
  }
  for (const auto& o : config_.objects) {
    if (!result.ok()) break;
    auto v = EvalConfig(session, o, /*unknown_refs=*/true);
    if (!v.ok()) {
      result = v.status();
      break;
    }
    bool failed = false;
    if (o.data) {
      auto enc = Encode(*v, *session->data_types.at(o.type));
      if (!enc.ok()) return enc.status().Wrap(o.Addr());
      tfplugin5::ValidateDataSourceConfig::Request req;
      req.set_type_name(o.type);
      *req.mutable_config() = *enc;
      tfplugin5::ValidateDataSourceConfig::Response resp;
      result = Call(session->client->provider(),
                    &tfplugin5::Provider::Stub::ValidateDataSourceConfig, req, &resp);
      failed = result.ok() && Diagnostics(resp.diagnostics(), o.Addr());
    } else {
      auto enc = Encode(*v, *session->resource_types.at(o.type));
      if (!enc.ok()) return enc.status().Wrap(o.Addr());
      tfplugin5::ValidateResourceTypeConfig::Request req;
      req.set_type_name(o.type);
      *req.mutable_config() = *enc;
      req.mutable_client_capabilities()->set_write_only_attributes_allowed(true);
      tfplugin5::ValidateResourceTypeConfig::Response resp;
      result = Call(session->client->provider(),
                    &tfplugin5::Provider::Stub::ValidateResourceTypeConfig, req, &resp);
      failed = result.ok() && Diagnostics(resp.diagnostics(), o.Addr());
    }
    if (failed) result = qv::Status::Error("invalid configuration for " + o.Addr());
  }
  Close(session);
  return result;
}

qv::Status Workflow::PlanOne(Session* s, Change* c, const Value& prior) {
  const tfplugin5::Schema* sch = s->Resource(c->type);
  const auto& type = *s->resource_types.at(c->type);
  Value proposed = ProposedNew(sch->block(), prior, c->config);
  tfplugin5::PlanResourceChange::Request req;
  req.set_type_name(c->type);
  auto enc_prior = Encode(prior, type);
  auto enc_prop = Encode(proposed, type);
  auto enc_cfg = Encode(c->config, type);
  if (!enc_prior.ok()) return enc_prior.status().Wrap(c->addr);
  if (!enc_prop.ok()) return enc_prop.status().Wrap(c->addr);
  if (!enc_cfg.ok()) return enc_cfg.status().Wrap(c->addr);
  *req.mutable_prior_state() = *enc_prior;
  *req.mutable_proposed_new_state() = *enc_prop;
  *req.mutable_config() = *enc_cfg;
  req.set_prior_private(prior.IsNull() ? c->planned_private : c->prior_private);
  req.mutable_client_capabilities()->set_write_only_attributes_allowed(true);
  tfplugin5::PlanResourceChange::Response resp;
  QV_RETURN_IF_ERROR(
      Call(s->client->provider(), &tfplugin5::Provider::Stub::PlanResourceChange, req, &resp));
  if (Diagnostics(resp.diagnostics(), c->addr)) {
    return qv::Status::Error("planning " + c->addr + " failed");
  }
  auto planned = Decode(resp.planned_state(), resp.has_planned_state(), type);
  if (!planned.ok()) {
    return planned.status().Wrap("Provider produced invalid plan for " + c->addr +
                                 ": planned an invalid value");
  }
  if (resp.has_deferred()) {
    return qv::Status::Error("Provider deferred " + c->addr + " although deferral is not allowed");
  }
  Findings f;
  CheckPlan(c->addr, sch->block(), prior, c->config, *planned, resp.legacy_type_system(), &f);
  if (!prior.IsNull()) {
    c->replace_paths.clear();
    c->action =
        ChooseAction(c->addr, prior, *planned, resp.requires_replace(), &c->replace_paths, &f);
  } else {
    c->action = Action::kCreate;
  }
  Report(f);
  if (!f.errors.empty()) return qv::Status::Error("invalid plan for " + c->addr);
  c->planned = *planned;
  c->planned_private = resp.planned_private();
  return qv::Status::OK();
}

qv::Status Workflow::PlanWalk(bool destroy, std::vector<Change>* changes, TfState* refreshed) {
  auto s = Open();
  if (!s.ok()) return s.status();
  qv::Status st = PlanIn(s->get(), destroy, changes, refreshed);
  Close(s->get());
  return st;
}

qv::Status Workflow::PlanIn(Session* session, bool destroy, std::vector<Change>* changes,
                            TfState* refreshed) {
  QV_RETURN_IF_ERROR((ConfigureProvider(session)));
  values_.clear();

  // Refresh: upgrade and read every object in the state.
  std::map<std::string, Value> priors;
  for (auto it = refreshed->resources.begin(); it != refreshed->resources.end();) {
    const std::string addr = it->first;
    StateObject& so = it->second;
    const tfplugin5::Schema* sch = session->Resource(so.type);
    if (sch == nullptr) return (qv::Status::Error(addr + ": unknown resource type " + so.type));
    if (so.schema_version > sch->version()) {
      return (qv::Status::Error("Resource instance managed by newer provider version: " + addr));
    }
    const auto& type = *session->resource_types.at(so.type);
    tfplugin5::UpgradeResourceState::Request ureq;
    ureq.set_type_name(so.type);
    ureq.set_version(so.schema_version);
    ureq.mutable_raw_state()->set_json(so.attributes.dump());
    tfplugin5::UpgradeResourceState::Response uresp;
    QV_RETURN_IF_ERROR((Call(session->client->provider(),
                             &tfplugin5::Provider::Stub::UpgradeResourceState, ureq, &uresp)));
    if (Diagnostics(uresp.diagnostics(), addr)) {
      return (qv::Status::Error("upgrading " + addr + " failed"));
    }
    auto up = Decode(uresp.upgraded_state(), uresp.has_upgraded_state(), type);
    if (!up.ok())
      return (up.status().Wrap("Provider produced an invalid upgraded state for " + addr));
    if (!up->IsWhollyKnown()) {
      return (
          qv::Status::Error("Provider returned unknown values in the upgraded state of " + addr));
    }
    Value prior = *up;
    {
      out_ << addr << ": Refreshing state... [id=" << IdOf(prior) << "]\n";
      tfplugin5::ReadResource::Request rreq;
      rreq.set_type_name(so.type);
      *rreq.mutable_current_state() = uresp.upgraded_state();
      rreq.set_private_(so.private_data);
      rreq.mutable_client_capabilities()->set_write_only_attributes_allowed(true);
      tfplugin5::ReadResource::Response rresp;
      QV_RETURN_IF_ERROR((Call(session->client->provider(),
                               &tfplugin5::Provider::Stub::ReadResource, rreq, &rresp)));
      if (Diagnostics(rresp.diagnostics(), addr)) {
        return (qv::Status::Error("refreshing " + addr + " failed"));
      }
      auto read = Decode(rresp.new_state(), rresp.has_new_state(), type);
      if (!read.ok())
        return (read.status().Wrap("Provider produced an invalid object for " + addr));
      if (!read->IsWhollyKnown()) {
        return (qv::Status::Error("Provider produced invalid object for " + addr +
                                  ": The returned state contains unknown values"));
      }
      if (read->IsNull()) {
        out_ << addr << ": has been deleted outside of Terraform\n";
        it = refreshed->resources.erase(it);
        continue;
      }
      prior = *read;
      so.private_data = rresp.private_();
      auto j = StateJson(prior);
      if (!j.ok()) return (j.status().Wrap(addr));
      so.attributes = *j;
    }
    so.schema_version = sch->version();
    priors[addr] = prior;
    values_[addr] = prior;
    ++it;
  }

  changes->clear();
  summary_ = PlanSummary();
  if (!destroy) {
    for (const auto& o : config_.objects) {
      Change c;
      c.addr = o.Addr();
      c.data = o.data;
      c.cfg = &o;
      c.type = o.type;
      c.name = o.name;
      auto cfg = EvalConfig(session, o, /*unknown_refs=*/false);
      if (!cfg.ok()) return (cfg.status());
      c.config = *cfg;
      if (o.data) {
        const tfplugin5::Schema* sch = session->Data(o.type);
        const auto& type = *session->data_types.at(o.type);
        auto enc = Encode(c.config, type);
        if (!enc.ok()) return (enc.status().Wrap(c.addr));
        tfplugin5::ValidateDataSourceConfig::Request vreq;
        vreq.set_type_name(o.type);
        *vreq.mutable_config() = *enc;
        tfplugin5::ValidateDataSourceConfig::Response vresp;
        QV_RETURN_IF_ERROR(
            (Call(session->client->provider(), &tfplugin5::Provider::Stub::ValidateDataSourceConfig,
                  vreq, &vresp)));
        if (Diagnostics(vresp.diagnostics(), c.addr)) {
          return (qv::Status::Error("invalid configuration for " + c.addr));
        }
        if (!c.config.IsWhollyKnown()) {
          c.action = Action::kRead;
          c.planned = DeferredRead(sch->block(), c.config);
          values_[c.addr] = c.planned;
          ++summary_.read;
          changes->push_back(std::move(c));
          continue;
        }
        out_ << c.addr << ": Reading...\n";
        tfplugin5::ReadDataSource::Request rreq;
        rreq.set_type_name(o.type);
        *rreq.mutable_config() = *enc;
        tfplugin5::ReadDataSource::Response rresp;
        QV_RETURN_IF_ERROR((Call(session->client->provider(),
                                 &tfplugin5::Provider::Stub::ReadDataSource, rreq, &rresp)));
        if (Diagnostics(rresp.diagnostics(), c.addr)) {
          return (qv::Status::Error("reading " + c.addr + " failed"));
        }
        auto st = Decode(rresp.state(), rresp.has_state(), type);
        if (!st.ok())
          return (st.status().Wrap("Provider produced an invalid object for " + c.addr));
        if (st->IsNull()) return (qv::Status::Error("Provider produced null object for " + c.addr));
        if (!st->IsWhollyKnown()) {
          return (qv::Status::Error("Provider produced invalid object for " + c.addr +
                                    ": the returned state contains unknown values"));
        }
        out_ << c.addr << ": Read complete\n";
        c.action = Action::kNoOp;
        c.planned = *st;
        values_[c.addr] = *st;
        changes->push_back(std::move(c));
        continue;
      }

      const auto& type = *session->resource_types.at(o.type);
      auto enc = Encode(c.config, type);
      if (!enc.ok()) return (enc.status().Wrap(c.addr));
      tfplugin5::ValidateResourceTypeConfig::Request vreq;
      vreq.set_type_name(o.type);
      *vreq.mutable_config() = *enc;
      vreq.mutable_client_capabilities()->set_write_only_attributes_allowed(true);
      tfplugin5::ValidateResourceTypeConfig::Response vresp;
      QV_RETURN_IF_ERROR(
          (Call(session->client->provider(), &tfplugin5::Provider::Stub::ValidateResourceTypeConfig,
                vreq, &vresp)));
      if (Diagnostics(vresp.diagnostics(), c.addr)) {
        return (qv::Status::Error("invalid configuration for " + c.addr));
      }
      auto pit = priors.find(c.addr);
      c.prior = pit == priors.end() ? Value() : pit->second;
      if (pit != priors.end()) c.prior_private = refreshed->resources.at(c.addr).private_data;
      QV_RETURN_IF_ERROR((PlanOne(session, &c, c.prior)));
      // A tainted object (its create failed part way) is replaced, as Terraform does.
      if (pit != priors.end() && refreshed->resources.at(c.addr).tainted) {
        c.action = Action::kReplace;
      }
      if (c.action == Action::kReplace) {
        // The replacement's "after" comes from a second plan with no prior.
        Value first_planned = c.planned;
        Change second = c;
        second.planned_private = c.planned_private;
        QV_RETURN_IF_ERROR((PlanOne(session, &second, Value())));
        c.planned = second.planned;
        c.planned_private = second.planned_private;
        c.action = Action::kReplace;
      }
      switch (c.action) {
        case Action::kCreate:
          ++summary_.add;
          break;
        case Action::kUpdate:
          ++summary_.change;
          break;
        case Action::kReplace:
          ++summary_.add;
          ++summary_.destroy;
          break;
        default:
          break;
      }
      values_[c.addr] = c.planned;
      changes->push_back(std::move(c));
    }
  }
  // Objects only in the state are destroyed, dependants first.
  std::vector<Change> deletes;
  for (const auto& [addr, so] : refreshed->resources) {
    if (!destroy && config_.Find(addr) != nullptr) continue;
    Change c;
    c.addr = addr;
    c.type = so.type;
    c.name = so.name;
    c.action = Action::kDelete;
    c.prior = priors.at(addr);
    c.prior_private = so.private_data;
    deletes.push_back(std::move(c));
  }
  // Order: an object is destroyed before the objects it depends on.
  std::vector<Change> ordered;
  std::set<std::string> placed;
  while (!deletes.empty()) {
    bool progress = false;
    for (auto it = deletes.begin(); it != deletes.end();) {
      bool blocked = false;
      for (const auto& other : deletes) {
        if (other.addr == it->addr) continue;
        const auto& deps = refreshed->resources.at(other.addr).deps;
        if (std::find(deps.begin(), deps.end(), it->addr) != deps.end()) blocked = true;
      }
      if (!blocked) {
        ordered.push_back(std::move(*it));
        it = deletes.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
    if (!progress) {  // a cycle in recorded dependencies: any order will do
      for (auto& d : deletes) ordered.push_back(std::move(d));
      deletes.clear();
    }
  }
  for (auto& d : ordered) {
    ++summary_.destroy;
    changes->push_back(std::move(d));
  }
  PrintPlan(*changes, session);
  return qv::Status::OK();
}

void Workflow::PrintPlan(const std::vector<Change>& changes, Session* s) {
  if (!summary_.HasChanges() && summary_.read == 0) {
    out_ << "\nNo changes. Your infrastructure matches the configuration.\n";
    return;
  }
  out_ << "\nTerraform will perform the following actions:\n";
  for (const auto& c : changes) {
    const char* what = nullptr;
    const char* sign = "  ";
    switch (c.action) {
      case Action::kCreate:
        what = "will be created";
        sign = "+ ";
        break;
      case Action::kUpdate:
        what = "will be updated in place";
        sign = "~ ";
        break;
      case Action::kReplace:
        what = "must be replaced";
        sign = "-/+ ";
        break;
      case Action::kDelete:
        what = "will be destroyed";
        sign = "- ";
        break;
      case Action::kRead:
        what = "will be read during apply";
        sign = "<= ";
        break;
      default:
        break;
    }
    if (what == nullptr) continue;
    out_ << "\n  # " << c.addr << " " << what << "\n  " << sign << c.addr << "\n";
    const tfplugin5::Schema* sch = c.data ? s->Data(c.type) : s->Resource(c.type);
    if (sch == nullptr) continue;
    std::set<std::string> sensitive;
    for (const auto& a : sch->block().attributes()) {
      if (a.sensitive()) sensitive.insert(a.name());
    }
    std::set<std::string> names;
    for (const Value* v : {&c.prior, &c.planned}) {
      if (v->kind() == Value::Kind::kMap) {
        for (const auto& [k, unused] : v->AsMap()) names.insert(k);
      }
    }
    for (const auto& n : names) {
      const Value& before = AttrOf(c.prior, n);
      const Value& after = AttrOf(c.planned, n);
      if (SameValue(before, after)) continue;
      auto show = [&](const Value& v) {
        return sensitive.contains(n) && !v.IsNull() ? std::string("(sensitive value)") : Display(v);
      };
      bool forces =
          std::find(c.replace_paths.begin(), c.replace_paths.end(), n) != c.replace_paths.end();
      if (c.action == Action::kDelete) {
        out_ << "      - " << n << " = " << show(before) << "\n";
      } else if (before.IsNull()) {
        out_ << "      + " << n << " = " << show(after) << "\n";
      } else {
        out_ << "      ~ " << n << " = " << show(before) << " -> " << show(after)
             << (forces ? " # forces replacement" : "") << "\n";
      }
    }
  }
  out_ << "\nPlan: " << summary_.add << " to add, " << summary_.change << " to change, "
       << summary_.destroy << " to destroy.\n";
}

qv::Status Workflow::ApplyOne(Session* s, Change* c, TfState* state) {
  if (c->data) {
    if (c->action != Action::kRead) return qv::Status::OK();
    auto cfg = EvalConfig(s, *c->cfg, false);
    if (!cfg.ok()) return cfg.status();
    const auto& type = *s->data_types.at(c->type);
    auto enc = Encode(*cfg, type);
    if (!enc.ok()) return enc.status().Wrap(c->addr);
    tfplugin5::ReadDataSource::Request req;
    req.set_type_name(c->type);
    *req.mutable_config() = *enc;
    tfplugin5::ReadDataSource::Response resp;
    QV_RETURN_IF_ERROR(
        Call(s->client->provider(), &tfplugin5::Provider::Stub::ReadDataSource, req, &resp));
    if (Diagnostics(resp.diagnostics(), c->addr)) {
      return qv::Status::Error("reading " + c->addr + " failed");
    }
    auto st = Decode(resp.state(), resp.has_state(), type);
    if (!st.ok()) return st.status().Wrap("Provider produced an invalid object for " + c->addr);
    if (st->IsNull() || !st->IsWhollyKnown()) {
      return qv::Status::Error("Provider produced an invalid object for " + c->addr);
    }
    values_[c->addr] = *st;
    return qv::Status::OK();
  }
  const tfplugin5::Schema* sch = s->Resource(c->type);
  const auto& type = *s->resource_types.at(c->type);

  auto apply = [&](const Value& prior, const Value& planned, const Value& config,
                   const std::string& priv, Value* result, std::string* result_private) {
    tfplugin5::ApplyResourceChange::Request req;
    req.set_type_name(c->type);
    auto a = Encode(prior, type), b = Encode(planned, type), d = Encode(config, type);
    if (!a.ok() || !b.ok() || !d.ok()) {
      return qv::Status::Error("encoding the change of " + c->addr);
    }
    *req.mutable_prior_state() = *a;
    *req.mutable_planned_state() = *b;
    *req.mutable_config() = *d;
    req.set_planned_private(priv);
    tfplugin5::ApplyResourceChange::Response resp;
    QV_RETURN_IF_ERROR(
        Call(s->client->provider(), &tfplugin5::Provider::Stub::ApplyResourceChange, req, &resp));
    bool failed = Diagnostics(resp.diagnostics(), c->addr);
    auto got = Decode(resp.new_state(), resp.has_new_state(), type);
    if (!got.ok()) return got.status().Wrap("Provider produced invalid object for " + c->addr);
    *result = *got;
    *result_private = resp.private_();
    Findings f;
    if (!failed) CheckApplied(c->addr, sch->block(), planned, *got, resp.legacy_type_system(), &f);
    Report(f);
    if (failed) return qv::Status::Error("applying " + c->addr + " failed");
    if (!f.errors.empty()) return qv::Status::Error("invalid result for " + c->addr);
    return qv::Status::OK();
  };
  auto store = [&](const Value& v, const std::string& priv, bool tainted) -> qv::Status {
    if (v.IsNull()) {
      state->resources.erase(c->addr);
    } else {
      Value known = v;
      auto j = StateJson(v);
      if (!j.ok()) return j.status().Wrap(c->addr);
      StateObject& so = state->resources[c->addr];
      so.type = c->type;
      so.name = c->name;
      so.schema_version = sch->version();
      so.attributes = *j;
      so.private_data = priv;
      so.deps = c->cfg ? c->cfg->deps : so.deps;
      so.tainted = tainted;
    }
    return SaveState(opts_.state_path, state);
  };

  if (c->action == Action::kDelete || c->action == Action::kReplace) {
    out_ << c->addr << ": Destroying... [id=" << IdOf(c->prior) << "]\n";
    Value got;
    std::string priv;
    qv::Status st = apply(c->prior, Value(), Value(), c->prior_private, &got, &priv);
    if (!st.ok()) {
      // The object stays in the state as it was.
      return st;
    }
    QV_RETURN_IF_ERROR(store(Value(), "", false));
    out_ << c->addr << ": Destruction complete\n";
    if (c->action == Action::kDelete) {
      values_.erase(c->addr);
      return qv::Status::OK();
    }
  }

  // Create, update, or the second half of a replacement: re-plan with the now
  // known configuration, which must agree with the saved plan.
  Value prior = c->action == Action::kReplace ? Value() : c->prior;
  auto cfg = EvalConfig(s, *c->cfg, false);
  if (!cfg.ok()) return cfg.status();
  Change fresh = *c;
  fresh.config = *cfg;
  auto enc = Encode(*cfg, type);
  if (!enc.ok()) return enc.status().Wrap(c->addr);
  tfplugin5::ValidateResourceTypeConfig::Request vreq;
  vreq.set_type_name(c->type);
  *vreq.mutable_config() = *enc;
  tfplugin5::ValidateResourceTypeConfig::Response vresp;
  QV_RETURN_IF_ERROR(Call(s->client->provider(),
                          &tfplugin5::Provider::Stub::ValidateResourceTypeConfig, vreq, &vresp));
  if (Diagnostics(vresp.diagnostics(), c->addr)) {
    return qv::Status::Error("invalid configuration for " + c->addr);
  }
  if (c->action == Action::kReplace) fresh.planned_private.clear();
  QV_RETURN_IF_ERROR(PlanOne(s, &fresh, prior));
  Findings f;
  CheckApplied(c->addr, sch->block(), c->planned, fresh.planned, /*legacy=*/false, &f);
  if (!f.errors.empty()) {
    // Same rules as after apply; worded as Terraform does for the final plan.
    Findings g;
    for (const auto& e : f.errors) {
      if (e.find("unknown value") != std::string::npos) continue;  // a plan may hold unknowns
      g.errors.push_back("Provider produced inconsistent final plan: " + e);
    }
    Report(g);
    if (!g.errors.empty()) return qv::Status::Error("inconsistent final plan for " + c->addr);
  }

  bool creating = prior.IsNull();
  out_ << c->addr << (creating ? ": Creating...\n" : ": Modifying... [id=" + IdOf(prior) + "]\n");
  Value got;
  std::string priv;
  qv::Status st = apply(prior, fresh.planned, *cfg, fresh.planned_private, &got, &priv);
  if (!st.ok()) {
    // A partial object is kept (tainted when it was being created).
    if (!got.IsNull() && got.IsWhollyKnown()) QV_RETURN_IF_ERROR(store(got, priv, creating));
    return st;
  }
  QV_RETURN_IF_ERROR(store(got, priv, false));
  values_[c->addr] = got;
  out_ << c->addr << (creating ? ": Creation complete" : ": Modifications complete")
       << " [id=" << IdOf(got) << "]\n";
  return qv::Status::OK();
}

qv::Status Workflow::ApplyWalk(std::vector<Change>* changes, TfState* state) {
  auto s = Open();
  if (!s.ok()) return s.status();
  Session* session = s->get();
  qv::Status st = ConfigureProvider(session);
  for (auto& c : *changes) {
    if (!st.ok()) break;
    if (c.action == Action::kNoOp) continue;
    if (!c.prior.IsNull() && !c.data) {
      // Terraform upgrades every stored object before it uses it.
      tfplugin5::UpgradeResourceState::Request ureq;
      ureq.set_type_name(c.type);
      ureq.set_version(state->resources.count(c.addr) ? state->resources.at(c.addr).schema_version
                                                      : 0);
      auto j = StateJson(c.prior);
      if (j.ok()) ureq.mutable_raw_state()->set_json(j->dump());
      tfplugin5::UpgradeResourceState::Response uresp;
      st = Call(session->client->provider(), &tfplugin5::Provider::Stub::UpgradeResourceState, ureq,
                &uresp);
      if (st.ok() && Diagnostics(uresp.diagnostics(), c.addr)) {
        st = qv::Status::Error("upgrading " + c.addr + " failed");
      }
      if (!st.ok()) break;
    }
    st = ApplyOne(session, &c, state);
  }
  Close(session);
  return st;
}

bool Workflow::Begin(TfState* state) {
  errors_.clear();
  warnings_.clear();
  auto cfg = LoadConfig(opts_.config_path);
  if (!cfg.ok()) {
    Error(cfg.status().message());
    return false;
  }
  config_ = std::move(cfg).value();
  if (state == nullptr) return true;
  auto loaded = LoadState(opts_.state_path);
  if (!loaded.ok()) {
    Error(loaded.status().message());
    return false;
  }
  *state = std::move(loaded).value();
  return true;
}

int Workflow::Validate() {
  if (!Begin(nullptr)) return 1;
  qv::Status st = ValidateWalk();
  if (!st.ok()) {
    Error(st.message());
    return 1;
  }
  out_ << "Success! The configuration is valid.\n";
  return 0;
}

int Workflow::Plan() {
  TfState state;
  if (!Begin(&state)) return 1;
  qv::Status st = ValidateWalk();
  std::vector<Change> changes;
  if (st.ok()) st = PlanWalk(false, &changes, &state);
  if (!st.ok()) {
    Error(st.message());
    return 1;
  }
  return opts_.detailed_exitcode && summary_.HasChanges() ? 2 : 0;
}

int Workflow::Apply() {
  TfState state;
  if (!Begin(&state)) return 1;
  qv::Status st = ValidateWalk();
  std::vector<Change> changes;
  if (st.ok()) st = PlanWalk(false, &changes, &state);
  if (st.ok()) st = SaveState(opts_.state_path, &state);  // the refreshed state
  PlanSummary planned = summary_;
  if (st.ok() && (planned.HasChanges() || planned.read > 0)) st = ApplyWalk(&changes, &state);
  if (!st.ok()) {
    Error(st.message());
    return 1;
  }
  out_ << "\nApply complete! Resources: " << planned.add << " added, " << planned.change
       << " changed, " << planned.destroy << " destroyed.\n";
  return 0;
}

int Workflow::Destroy() {
  TfState state;
  if (!Begin(&state)) return 1;
  std::vector<Change> changes;
  // Refresh (objects already gone are not destroyed again), then plan the destroy.
  qv::Status st = ValidateWalk();
  if (st.ok()) st = PlanWalk(true, &changes, &state);
  if (st.ok()) st = SaveState(opts_.state_path, &state);
  PlanSummary planned = summary_;
  if (st.ok() && planned.HasChanges()) st = ApplyWalk(&changes, &state);
  if (!st.ok()) {
    Error(st.message());
    return 1;
  }
  out_ << "\nDestroy complete! Resources: " << planned.destroy << " destroyed.\n";
  return 0;
}

int Workflow::Import(const std::string& addr, const std::string& id) {
  TfState state;
  if (!Begin(&state)) return 1;
  const ConfigObject* o = config_.Find(addr);
  if (o == nullptr || o->data) {
    Error("resource address \"" + addr + "\" does not exist in the configuration");
    return 1;
  }
  if (state.resources.contains(addr)) {
    Error("Resource already managed by Terraform: " + addr);
    return 1;
  }
  auto s = Open();
  if (!s.ok()) {
    Error(s.status().message());
    return 1;
  }
  Session* session = s->get();
  auto fail = [&](const std::string& msg) {
    if (!msg.empty()) Error(msg);
    Close(session);
    return 1;
  };
  qv::Status st = ConfigureProvider(session);
  if (!st.ok()) return fail(st.message());
  const tfplugin5::Schema* sch = session->Resource(o->type);
  if (sch == nullptr)
    return fail("The provider does not support resource type \"" + o->type + "\"");
  const auto& type = *session->resource_types.at(o->type);
  out_ << addr << ": Importing from ID \"" << id << "\"...\n";
  tfplugin5::ImportResourceState::Request ireq;
  ireq.set_type_name(o->type);
  ireq.set_id(id);
  tfplugin5::ImportResourceState::Response iresp;
  st = Call(session->client->provider(), &tfplugin5::Provider::Stub::ImportResourceState, ireq,
            &iresp);
  if (!st.ok()) return fail(st.message());
  if (Diagnostics(iresp.diagnostics(), addr)) return fail("");
  if (iresp.imported_resources_size() == 0) return fail("Import returned no resources");
  if (iresp.imported_resources_size() > 1) return fail("Multiple import states not supported");
  const auto& imported = iresp.imported_resources(0);
  if (imported.type_name() != o->type) {
    return fail("Import returned an object of type " + imported.type_name());
  }
  auto ist = Decode(imported.state(), imported.has_state(), type);
  if (!ist.ok())
    return fail(ist.status().Wrap("Provider produced an invalid import state").message());
  if (ist->IsNull()) return fail("Import returned null resource");
  out_ << addr << ": Import prepared!\n";
  tfplugin5::ReadResource::Request rreq;
  rreq.set_type_name(o->type);
  *rreq.mutable_current_state() = imported.state();
  rreq.set_private_(imported.private_());
  tfplugin5::ReadResource::Response rresp;
  st = Call(session->client->provider(), &tfplugin5::Provider::Stub::ReadResource, rreq, &rresp);
  if (!st.ok()) return fail(st.message());
  if (Diagnostics(rresp.diagnostics(), addr)) return fail("");
  auto read = Decode(rresp.new_state(), rresp.has_new_state(), type);
  if (!read.ok()) return fail(read.status().Wrap("Provider produced an invalid object").message());
  if (read->IsNull()) {
    return fail("Cannot import non-existent remote object: " + addr + " with ID \"" + id + "\"");
  }
  if (!read->IsWhollyKnown())
    return fail("The returned state of " + addr + " contains unknown values");
  auto j = StateJson(*read);
  if (!j.ok()) return fail(j.status().message());
  StateObject& so = state.resources[addr];
  so.type = o->type;
  so.name = o->name;
  so.schema_version = sch->version();
  so.attributes = *j;
  so.private_data = rresp.private_();
  so.deps = o->deps;
  st = SaveState(opts_.state_path, &state);
  if (!st.ok()) return fail(st.message());
  Close(session);
  out_ << "\nImport successful!\n";
  return 0;
}

}  // namespace tfdriver
