/*
 * Runs the commands as a chain of walks: Begin loads the configuration and state, then validation,
 * planning and applying follow, each only while the status is still OK. A failing status is
 * reported once at the end of the command and gives exit code 1. Messages pass through Error,
 * Warning and Tolerated, which also record them for the accessors.
 */
#include "workflow.h"

#include "workflow_session.h"

namespace tfdriver {

// The streams are kept by reference and must outlive the workflow.
Workflow::Workflow(WorkflowOptions opts, std::ostream& out, std::ostream& err)
    : opts_(std::move(opts)), out_(out), err_(err) {}

Workflow::~Workflow() = default;

qv::Status Workflow::Stop() {
  std::shared_ptr<grpc::Channel> channel;
  {
    // The lock covers only the copy of the pointer. The copy keeps the channel alive during the
    // call, which may take up to ten seconds, without holding up whoever needs live_mu_.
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

void Workflow::Tolerated(const std::string& msg) {
  warnings_.push_back(msg);
  if (opts_.verbose) err_ << "Warning: " << msg << "\n";
}

void Workflow::Report(const Findings& f) {
  for (const auto& w : f.warnings) {
    Tolerated(w + " (tolerated because the provider uses the legacy type system)");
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
    // Anything but WARNING counts as an error, including a severity the provider left unset.
    if (d.severity() == tfplugin5::Diagnostic::WARNING) {
      Warning(text);
    } else {
      failed = true;
      Error(text);
    }
  }
  return failed;
}

// The caller's state is assigned only after a successful load; Validate passes null because it
// needs none.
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
  // The refreshed state is not saved here. With refresh_only, one drifted object and
  // detailed_exitcode set, the result is 2 even though HasChanges() is false.
  bool changed = opts_.refresh_only ? summary_.drifted > 0 : summary_.HasChanges();
  return opts_.detailed_exitcode && changed ? 2 : 0;
}

int Workflow::Apply() {
  TfState state;
  if (!Begin(&state)) return 1;
  qv::Status st = ValidateWalk();
  std::vector<Change> changes;
  if (st.ok()) st = PlanWalk(false, &changes, &state);
  // Saved before anything is applied, so what the refresh found is kept even when the apply fails.
  // This raises the serial although no resource may change.
  if (st.ok()) st = SaveState(opts_.state_path, &state);  // the refreshed state
  PlanSummary planned = summary_;
  // HasChanges() leaves reads out, so they are tested separately: a plan with 0 to add and 1 to
  // read still needs the apply walk.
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
  // The closing line reports these planned counts, copied before the apply walk starts.
  PlanSummary planned = summary_;
  if (st.ok() && planned.HasChanges()) st = ApplyWalk(&changes, &state);
  if (!st.ok()) {
    Error(st.message());
    return 1;
  }
  out_ << "\nDestroy complete! Resources: " << planned.destroy << " destroyed.\n";
  return 0;
}

}  // namespace tfdriver
