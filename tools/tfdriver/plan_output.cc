/*
 * Turns a finished list of changes into the readable plan. Each change whose action has wording
 * gets a heading and, when its schema is found, one line per top-level attribute whose prior and
 * planned values differ. summary_ must be filled beforehand, because it decides the short "No
 * changes" exit and supplies the closing totals.
 */
#include <algorithm>
#include <set>

#include "workflow_session.h"

namespace tfdriver {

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
      // A no-op, such as a data source that was already read, leaves what null and is skipped
      // below.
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
    // A create has a null prior and a delete a null plan, so names are gathered from both sides; a
    // null object adds none.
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
        // A null is shown even for a sensitive attribute, since it reveals only that nothing is
        // set.
        return sensitive.contains(n) && !v.IsNull() ? std::string("(sensitive value)") : Display(v);
      };
      // Only an entry equal to the bare attribute name matches, and the note is printed on "~"
      // lines alone.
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

}  // namespace tfdriver
