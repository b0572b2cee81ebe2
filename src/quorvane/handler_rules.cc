/*
 * Replaces a resource's Create and Delete in place with lambdas that own the former handlers and
 * adjust their outcome. Each call wraps once more, so it belongs once per resource.
 */
#include "quorvane/handler_rules.h"

#include <utility>

#include "api/notices.h"
#include "base/format.h"
#include "framework/resource_data.h"

namespace quorvane {

std::string importCommand(const std::string& typeName) {
  // An overlay set is imported by its graph's CID and its key.
  const char* id = typeName == "quorvane_overlay_set" ? "<graph CID>/<key>" : "<CID>";
  return qv::Sprintf("terraform import %s.<name> %s", typeName, id);
}

void applyHandlerRules(const std::string& typeName, framework::Resource* r) {
  if (r->Delete) {
    // The old handler is moved into the capture before the assignment; reading r->Delete at call
    // time would make the wrapper call itself.
    r->Delete = [inner = std::move(r->Delete)](framework::ResourceData* d,
                                               const framework::Meta& meta) -> qv::Status {
      qv::Status s = inner(d, meta);
      if (s.ok() || s.http_status() != 404) return s;
      d->SetId("");
      return qv::Status::OK();
    };
  }
  if (r->Create) {
    r->Create = [inner = std::move(r->Create), command = importCommand(typeName)](
                    framework::ResourceData* d, const framework::Meta& meta) -> qv::Status {
      // Must exist before inner runs, to gather what is given during the call; its notices become
      // warnings even when the create fails.
      api::NoticeCollector notices;
      qv::Status s = inner(d, meta);
      for (api::Notice& n : notices.Take())
        d->AddWarning(std::move(n.summary), std::move(n.detail));
      // An identifier already set means state tracks the object, so no import hint is needed.
      if (s.ok() || !s.outcome_unknown() || !d->Id().empty()) return s;
      std::string line = command;
      // The object's CID, when the service named it.
      if (size_t at = line.rfind("<CID>"); !s.unknown_object().empty() && at != std::string::npos) {
        // Five is the length of "<CID>". The overlay set command holds "<graph CID>" instead, so
        // it keeps its placeholders.
        line.replace(at, 5, s.unknown_object());
      }
      return s.WrapTemplate(qv::Sprintf(
          "{{err}}. Look for it there; to take it over, import it (<name>: this resource's "
          "name in the configuration): %s",
          line));
    };
  }
}

}  // namespace quorvane
