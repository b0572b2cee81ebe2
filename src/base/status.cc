#include "base/status.h"

namespace qv {

namespace {
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}
}  // namespace

Status Status::Error(std::string message) { return Status(std::move(message)); }

const std::string& Status::message() const {
  static const std::string kEmpty;
  return message_ ? *message_ : kEmpty;
}

Status Status::Wrap(std::string_view context) const {
  return Status(std::string(context) + ": " + message(), http_status_, outcome_unknown_);
}

Status Status::WrapTemplate(std::string_view tmpl) const {
  return Status(ReplaceAll(tmpl, "{{err}}", message()), http_status_, outcome_unknown_);
}

Status Status::WithHTTPStatus(int code) const {
  assert(!ok());
  return Status(message(), code, outcome_unknown_);
}

Status Status::WithOutcomeUnknown() const {
  assert(!ok());
  return Status(message(), http_status_, true);
}

bool Status::Contains(std::string_view needle) const {
  return message().find(needle) != std::string::npos;
}

Status ErrWrap(std::string_view tmpl, const Status& err) { return err.WrapTemplate(tmpl); }

}  // namespace qv
