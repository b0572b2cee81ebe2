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
  Status out = *this;
  out.message_ = std::string(context) + ": " + message();
  return out;
}

Status Status::WrapTemplate(std::string_view tmpl) const {
  Status out = *this;
  out.message_ = ReplaceAll(tmpl, "{{err}}", message());
  return out;
}

Status Status::WithHTTPStatus(int code) const {
  assert(!ok());
  Status out = *this;
  out.http_status_ = code;
  return out;
}

Status Status::WithOutcomeUnknown(std::string object_id) const {
  assert(!ok());
  Status out = *this;
  out.outcome_unknown_ = true;
  if (!object_id.empty()) out.unknown_object_ = std::move(object_id);
  return out;
}

bool Status::Contains(std::string_view needle) const {
  return message().find(needle) != std::string::npos;
}

Status ErrWrap(std::string_view tmpl, const Status& err) { return err.WrapTemplate(tmpl); }

}  // namespace qv
