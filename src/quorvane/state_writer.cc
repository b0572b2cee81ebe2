/*
 * Both Set overloads meet in the three-argument one, which alone stores values and changes the
 * kept status.
 */
#include "quorvane/state_writer.h"

#include <utility>

#include "base/format.h"

namespace quorvane {

stateWriter::stateWriter(framework::ResourceData* d, std::string tmpl)
    : d_(d), tmpl_(std::move(tmpl)) {}

void stateWriter::Set(std::string_view name, const framework::Value& v) { Set(name, v, tmpl_); }

void stateWriter::Set(std::string_view name, const framework::Value& v, std::string_view tmpl) {
  if (!status_.ok()) return;
  if (qv::Status s = d_->Set(name, v); !s.ok()) {
    // Sprintf fills in the name first; WrapTemplate then handles {{err}}.
    status_ = s.WrapTemplate(qv::Sprintf(std::string(tmpl), std::string(name)));
  }
}

}  // namespace quorvane
