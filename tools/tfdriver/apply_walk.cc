/*
 * Carries out a list of planned changes through the provider plugin. ApplyWalk opens one session,
 * configures the provider and hands the changes to ApplyOne in the order of the vector, stopping
 * at the first failure and closing the session either way. ApplyOne reads a data source, or
 * destroys, creates or updates a resource. The outcome goes to two places: the state, which is
 * saved to its file after each stored or removed object, and values_, which keeps the resulting
 * object by address.
 */
#include "workflow_session.h"

namespace tfdriver {

// The planned action picks the path. A data source is only read; kDelete ends after the destroy;
// kReplace destroys and then goes on as a create; a create or update is planned again and compared
// with the saved plan before it is applied.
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
    // A data source has no later step that could fill in a missing value, so a null object or a
    // remaining unknown is an error here.
    if (st->IsNull() || !st->IsWhollyKnown()) {
      return qv::Status::Error("Provider produced an invalid object for " + c->addr);
    }
    values_[c->addr] = *st;
    return qv::Status::OK();
  }
  const tfplugin5::Schema* sch = s->Resource(c->type);
  const auto& type = *s->resource_types.at(c->type);

  // Sends one ApplyResourceChange. The result and its private data are set as soon as the reply
  // decodes, before the failure checks, so that the caller can still store a partial object. When
  // the call or the decoding fails they keep the caller's initial null and empty string.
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
    // After a provider error the object may be partial, so it is not held against the plan.
    if (!failed) CheckApplied(c->addr, sch->block(), planned, *got, resp.legacy_type_system(), &f);
    Report(f);
    if (failed) return qv::Status::Error("applying " + c->addr + " failed");
    if (!f.errors.empty()) return qv::Status::Error("invalid result for " + c->addr);
    return qv::Status::OK();
  };
  // A null value removes the address from the state, anything else fills its entry. The file is
  // written at once, so a failure later in the walk does not lose this step.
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
      // A change without configuration keeps the dependencies already stored.
      so.deps = c->cfg ? c->cfg->deps : so.deps;
      so.tainted = tainted;
    }
    return SaveState(opts_.state_path, state);
  };

  if (c->action == Action::kDelete || c->action == Action::kReplace) {
    out_ << c->addr << ": Destroying... [id=" << IdOf(c->prior) << "]\n";
    Value got;
    std::string priv;
    // A null planned value with a null configuration is the protocol's request to destroy.
    qv::Status st = apply(c->prior, Value(), Value(), c->prior_private, &got, &priv);
    if (!st.ok()) {
      // The object stays in the state as it was.
      return st;
    }
    // For a replacement this is saved before the create half starts. If the create then fails
    // without an object, the state no longer names the destroyed one.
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
  // The work is done on a copy, because CheckFinalPlan needs the saved plan in c unchanged.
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
  // The create half plans from a null prior, so the private data planned against the old object
  // must not go with it.
  if (c->action == Action::kReplace) fresh.planned_private.clear();
  QV_RETURN_IF_ERROR(PlanOne(s, &fresh, prior));
  Findings f;
  CheckFinalPlan(c->addr, sch->block(), c->planned, c->action, fresh.planned, fresh.action, &f);
  Report(f);
  if (!f.errors.empty()) return qv::Status::Error("inconsistent final plan for " + c->addr);
  // Past the check above, this means a saved update that turned out to need no change. The prior
  // object stays the result and the state is not written.
  if (fresh.action == Action::kNoOp) {  // nothing left to do
    values_[c->addr] = prior;
    return qv::Status::OK();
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
  // A failure here is not returned directly: the loop breaks on its first turn and Close still
  // runs.
  qv::Status st = ConfigureProvider(session);
  for (auto& c : *changes) {
    if (!st.ok()) break;
    if (c.action == Action::kNoOp) continue;
    if (!c.prior.IsNull() && !c.data) {
      // Terraform upgrades every stored object before it uses it.
      tfplugin5::UpgradeResourceState::Request ureq;
      ureq.set_type_name(c.type);
      // A prior object without an entry in the state is sent as version 0.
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
      // Leaves the loop instead of returning, so that the session is closed below.
      if (!st.ok()) break;
    }
    st = ApplyOne(session, &c, state);
  }
  Close(session);
  return st;
}

}  // namespace tfdriver
