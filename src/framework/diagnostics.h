// Diag: the framework's own diagnostics before they become tfplugin5.Diagnostic
// messages, with the attribute path (attr_path.h) of the failing value.
//
// Plain values; safe to copy between threads.
#pragma once

#include <string>
#include <vector>

#include "framework/attr_path.h"
#include "tfplugin5.pb.h"

namespace framework {

struct Diag {
  bool error = true;
  std::string summary;
  std::string detail;
  AttrPath path;
};

// Terraform's attribute paths cannot name a set element: the path ends at the set.
void ToProto(const AttrPath& p, tfplugin5::AttributePath* out);
void AddDiags(const std::vector<Diag>& diags,
              google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* out);
void AddError(google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* out, std::string summary,
              std::string detail = "", const AttrPath& path = {});

}  // namespace framework
