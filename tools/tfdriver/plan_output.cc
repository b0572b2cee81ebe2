/*
 * Writes the plan to out_: a short text when nothing changes and no read is pending, otherwise the
 * rendered changes and the totals from summary_, which must be complete beforehand.
 */
#include "plan_render.h"
#include "workflow_session.h"

namespace tfdriver {

void Workflow::PrintPlan(const std::vector<Change>& changes, Session* s) {
  if (!summary_.HasChanges() && summary_.read == 0) {
    out_ << "\nNo changes. Your infrastructure matches the configuration.\n";
    return;
  }
  out_ << "\nTerraform will perform the following actions:\n";
  for (const auto& c : changes) {
    RenderInput in;
    in.addr = c.addr;
    in.type = c.type;
    in.name = c.name;
    in.data = c.data;
    in.action = c.action;
    // Without a schema the block stays null, and RenderChange then prints just the heading and the
    // closing brace.
    const tfplugin5::Schema* sch = c.data ? s->Data(c.type) : s->Resource(c.type);
    in.block = sch == nullptr ? nullptr : &sch->block();
    in.prior = c.prior;
    in.planned = c.planned;
    in.replace_paths = c.replace_paths;
    out_ << RenderChange(in);
  }
  out_ << "\nPlan: " << summary_.add << " to add, " << summary_.change << " to change, "
       << summary_.destroy << " to destroy.\n";
}

}  // namespace tfdriver
