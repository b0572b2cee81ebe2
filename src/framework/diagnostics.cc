#include "framework/diagnostics.h"

#include "base/mask.h"

namespace framework {

void ToProto(const AttrPath& p, tfplugin5::AttributePath* out) {
  for (const auto& s : p) {
    if (s.kind == PathStep::Kind::kElement) return;
    auto* step = out->add_steps();
    switch (s.kind) {
      case PathStep::Kind::kAttr:
        step->set_attribute_name(s.name);
        break;
      case PathStep::Kind::kKey:
        step->set_element_key_string(s.name);
        break;
      case PathStep::Kind::kIndex:
        step->set_element_key_int(s.index);
        break;
      case PathStep::Kind::kElement:
        break;
    }
  }
}

void AddDiags(const std::vector<Diag>& diags,
              google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* out) {
  for (const auto& d : diags) {
    auto* m = out->Add();
    m->set_severity(d.error ? tfplugin5::Diagnostic::ERROR : tfplugin5::Diagnostic::WARNING);
    // Every text handed to Terraform passes the masking rule: an error may quote a
    // request or reply body, and Terraform prints and logs diagnostics as they are.
    m->set_summary(qv::MaskSecrets(d.summary));
    m->set_detail(qv::MaskSecrets(d.detail));
    // With an empty path the attribute field stays unset, which marks the diagnostic as belonging
    // to no particular attribute.
    if (!d.path.empty()) ToProto(d.path, m->mutable_attribute());
  }
}

void AddError(google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* out, std::string summary,
              std::string detail, const AttrPath& path) {
  AddDiags({Diag{true, std::move(summary), std::move(detail), path}}, out);
}

}  // namespace framework
