/*
 * Brings one existing remote object into the state: the provider imports it by ID, reads it back,
 * and the object that was read is stored under the given address. The address must name a
 * configured resource that the state does not hold yet, which is checked before the plugin is
 * opened. Both replies are checked before the state is touched, and it is saved once at the end.
 */
#include "workflow_session.h"

namespace tfdriver {

// Returns the exit code of the command, 0 or 1, and reports failures through Error.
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
  // Once the session is open, every failure goes through here so that it gets closed. An empty
  // message adds no error line, for replies whose diagnostics were already passed to Diagnostics.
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
  // Exactly one object is accepted, since there is one address to store it under.
  if (iresp.imported_resources_size() == 0) return fail("Import returned no resources");
  if (iresp.imported_resources_size() > 1) return fail("Multiple import states not supported");
  const auto& imported = iresp.imported_resources(0);
  if (imported.type_name() != o->type) {
    return fail("Import returned an object of type " + imported.type_name());
  }
  // Decoded for the checks only. The read below gets the imported state in the provider's own
  // encoding, together with its private data.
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
  // An import may return little more than the ID, so a wrong ID can show up only here, as a null
  // object.
  if (read->IsNull()) {
    return fail("Cannot import non-existent remote object: " + addr + " with ID \"" + id + "\"");
  }
  if (!read->IsWhollyKnown())
    return fail("The returned state of " + addr + " contains unknown values");
  auto j = StateJson(*read);
  if (!j.ok()) return fail(j.status().message());
  // The address was found to be free above, so this creates a new entry.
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
