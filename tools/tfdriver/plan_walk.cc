/*
 * Builds a plan through a provider session: it refreshes the state, plans the configured objects,
 * adds the deletes and prints the result. PlanWalk holds the session around PlanIn, which runs
 * these stages in order, and PlanOne makes and checks a single resource plan. The stages share
 * values_, the latest value by address, and summary_, the counts that PrintPlan reads. Planning
 * uses the priors and private data left by the refresh, so the refresh has to come first. An error
 * reported by the provider, or an invalid answer from it, ends the walk.
 */
#include <algorithm>
#include <set>

#include "plan_render.h"
#include "workflow_session.h"

namespace tfdriver {

namespace {

// A data source whose read waits for apply: its computed attributes unknown.
Value DeferredRead(const tfplugin5::Schema::Block& block, const Value& config) {
  // Starts from the configured values. Only top-level attributes that are both computed and unset
  // become unknown; an unset one that is not computed stays null, and nested blocks are left as
  // configured.
  Value::Map out = config.kind() == Value::Kind::kMap ? config.AsMap() : Value::Map{};
  for (const auto& a : block.attributes()) {
    if (a.computed() && AttrOf(config, a.name()).IsNull()) out[a.name()] = Value::Unknown();
  }
  return Value(out);
}

}  // namespace

// Fills in the action, planned value and private data of c from one provider plan; c->config must
// be set before. The prior is taken from the argument and not from c->prior, so the same change
// can be planned again as a creation by passing null.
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
  // With no prior, whatever planned_private already holds is sent instead. In the second plan of a
  // replacement that is the private data returned by the first.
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
  // Both checks add to the same Findings, so their messages are reported together before the plan
  // is refused. On an error c->planned keeps its old value, though action and replace_paths may
  // already have changed.
  Findings f;
  CheckPlan(c->addr, sch->block(), prior, c->config, *planned, resp.legacy_type_system(), &f);
  // Without a prior there is nothing to compare, so the action is a create and replace_paths is
  // left as it was.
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

// Closes the session after success and failure alike, which is why PlanIn can return early from
// any stage without closing it.
qv::Status Workflow::PlanWalk(bool destroy, std::vector<Change>* changes, TfState* refreshed) {
  auto s = Open();
  if (!s.ok()) return s.status();
  qv::Status st = PlanIn(s->get(), destroy, changes, refreshed);
  Close(s->get());
  return st;
}

// The refreshed state is both input and output: objects are upgraded, updated or erased in place,
// so an error midway leaves it partly refreshed.
qv::Status Workflow::PlanIn(Session* session, bool destroy, std::vector<Change>* changes,
                            TfState* refreshed) {
  QV_RETURN_IF_ERROR((ConfigureProvider(session)));
  // Both are members, so a second walk would otherwise begin with the results of the first.
  values_.clear();
  summary_ = PlanSummary();

  // Refresh: upgrade and read every object in the state.
  std::map<std::string, Value> priors;
  // The header has no increment because erase already yields the next iterator; the path that
  // keeps the object advances at the end of the body.
  for (auto it = refreshed->resources.begin(); it != refreshed->resources.end();) {
    const std::string addr = it->first;
    StateObject& so = it->second;
    const tfplugin5::Schema* sch = session->Resource(so.type);
    if (sch == nullptr) return (qv::Status::Error(addr + ": unknown resource type " + so.type));
    // Upgrades only go forward. An object stored at version 3 under a schema at version 2 stops
    // here, while versions up to 2 are sent to the provider, even when the two are equal.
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
      // The provider gets the upgraded state back exactly as it encoded it, along with the stored
      // private data.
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
      // Null means the object no longer exists. Erasing it here leaves no prior, so it is planned
      // as a create if it is still configured and gets no delete if it is not.
      if (read->IsNull()) {
        out_ << addr << ": has been deleted outside of Terraform\n";
        ++summary_.drifted;
        it = refreshed->resources.erase(it);
        continue;
      }
      // Terraform logs what a refresh changed against the prior object, and a
      // refresh-only plan is applyable when the refreshed object is not the
      // stored one (as upgraded).
      for (const auto& w : CheckRefreshed(addr, sch->block(), prior, *read)) Tolerated(w);
      if (!Differences(prior, *read).empty()) {
        ++summary_.drifted;
        // In an ordinary plan the drift is only counted, and planning goes on from the value just
        // read.
        if (opts_.refresh_only) {
          RenderInput in;
          in.addr = addr;
          in.type = so.type;
          in.name = so.name;
          in.action = Action::kUpdate;
          in.what = "has changed";
          in.block = &sch->block();
          in.prior = prior;
          in.planned = *read;
          out_ << RenderChange(in);
        }
      }
      prior = *read;
      so.private_data = rresp.private_();
      auto j = StateJson(prior);
      if (!j.ok()) return (j.status().Wrap(addr));
      so.attributes = *j;
    }
    // The stored attributes now have the form of the current schema, so the version must move with
    // them; under the old number they would be upgraded a second time.
    so.schema_version = sch->version();
    priors[addr] = prior;
    values_[addr] = prior;
    ++it;
  }

  changes->clear();
  // A refresh-only run stops before planning and leaves changes empty.
  if (opts_.refresh_only) {
    if (summary_.drifted == 0)
      out_ << "\nNo changes. Your infrastructure still matches the configuration.\n";
    return qv::Status::OK();
  }
  // The counts start again for planning, but drift was found during the refresh and has to be
  // carried over.
  const int drifted = summary_.drifted;
  summary_ = PlanSummary();
  summary_.drifted = drifted;
  if (!destroy) {
    for (const auto& o : config_.objects) {
      Change c;
      c.addr = o.Addr();
      c.data = o.data;
      // Points into config_.objects, so it is valid only while that list is left alone.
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
        // With unknowns in its configuration the source cannot be read yet. The read is left for
        // apply, and until then values_ holds an object with the computed results unknown.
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
        // Unlike in the refresh, where null means deleted, a data source has to return an object.
        if (st->IsNull()) return (qv::Status::Error("Provider produced null object for " + c.addr));
        if (!st->IsWhollyKnown()) {
          return (qv::Status::Error("Provider produced invalid object for " + c.addr +
                                    ": the returned state contains unknown values"));
        }
        out_ << c.addr << ": Read complete\n";
        // The read is already done, so the change only carries the value: as a no-op it is neither
        // printed nor counted.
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
      // An object that is new, or that the refresh found deleted, has no entry and gets a null
      // prior, which makes PlanOne plan a create.
      c.prior = pit == priors.end() ? Value() : pit->second;
      if (pit != priors.end()) c.prior_private = refreshed->resources.at(c.addr).private_data;
      QV_RETURN_IF_ERROR((PlanOne(session, &c, c.prior)));
      // A tainted object is replaced whatever its plan says.
      if (pit != priors.end() && refreshed->resources.at(c.addr).tainted)
        c.action = Action::kReplace;
      // A tainted object arrives with replace_paths as its ordinary plan left them. If they are
      // empty, the output marks no attribute as forcing the replacement.
      if (c.action == Action::kReplace) {
        // The replacement's "after" comes from a second plan with no prior.
        Change second = c;
        // The second plan runs on a copy because PlanOne sets the action to create. Only the
        // planned value and private data are taken back, while c keeps its prior and the
        // replace_paths of the first plan.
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
          // A replacement counts on both sides: one create and one replacement give 2 to add, 0 to
          // change, 1 to destroy.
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
    // This lookup cannot miss, since the refresh stored a prior for each object it did not erase.
    c.prior = priors.at(addr);
    c.prior_private = so.private_data;
    deletes.push_back(std::move(c));
  }
  // Order: an object is destroyed before the objects it depends on.
  std::vector<Change> ordered;
  std::set<std::string> placed;
  // Each pass takes out the objects that no remaining delete depends on. If b depends on a, the
  // first pass holds a back and takes b, and the second takes a. Only pending deletes are
  // searched, so dependencies recorded by objects that stay do not block anything.
  while (!deletes.empty()) {
    bool progress = false;
    for (auto it = deletes.begin(); it != deletes.end();) {
      bool blocked = false;
      for (const auto& other : deletes) {
        // An object that lists itself as a dependency would otherwise block itself in every pass.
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
  // The deletes go after the configured objects in changes, in the order just worked out.
  for (auto& d : ordered) {
    ++summary_.destroy;
    changes->push_back(std::move(d));
  }
  // Has to come last, because the totals it prints are complete only after the deletes are
  // counted.
  PrintPlan(*changes, session);
  return qv::Status::OK();
}

}  // namespace tfdriver
