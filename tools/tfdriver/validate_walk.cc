/*
 * Checks a configuration against the provider without planning or applying anything. It opens a
 * session, has the provider examine its own configuration, and then sends each object, in
 * dependency order, to the validation call for data sources or for resources. The walk stops at
 * the first object that fails. A failure is either a call that did not succeed or an answer whose
 * diagnostics count as errors, and result carries both.
 */
#include "workflow_session.h"

namespace tfdriver {

qv::Status Workflow::ValidateWalk() {
  auto s = Open();
  if (!s.ok()) return s.status();
  Session* session = s->get();
  qv::Status result;
  // This resolver knows no object, so a reference inside the provider block is reported as
  // undeclared.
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
  // A successful call can still carry errors in its diagnostics, so both are checked; the
  // diagnostics mean something only if the call went through.
  if (result.ok() && Diagnostics(presp.diagnostics(), "provider")) {
    result = qv::Status::Error("invalid provider configuration");
  }
  for (const auto& o : config_.objects) {
    // Covers the provider check above as well as the previous object: once either has failed, no
    // further object is sent.
    if (!result.ok()) break;
    // This walk reads and applies no objects, so there are no attribute values for references to
    // resolve to.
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
      // Tells the provider that this client accepts write-only attributes in a configuration.
      req.mutable_client_capabilities()->set_write_only_attributes_allowed(true);
      tfplugin5::ValidateResourceTypeConfig::Response resp;
      result = Call(session->client->provider(),
                    &tfplugin5::Provider::Stub::ValidateResourceTypeConfig, req, &resp);
      failed = result.ok() && Diagnostics(resp.diagnostics(), o.Addr());
    }
    // Keeps a call's own error as it is; only a call that succeeded with bad diagnostics gets this
    // message.
    if (failed) result = qv::Status::Error("invalid configuration for " + o.Addr());
  }
  Close(session);
  return result;
}

}  // namespace tfdriver
