// Diag and AttrPath: the framework's own diagnostics before they become
// tfplugin5.Diagnostic messages, with the attribute path of the failing value.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tfplugin5.pb.h"

namespace framework {

struct PathStep {
  enum class Kind { kAttr, kKey, kIndex };
  Kind kind = Kind::kAttr;
  std::string name;  // kAttr: attribute name; kKey: map key
  int64_t index = 0;
};
using AttrPath = std::vector<PathStep>;

AttrPath Append(AttrPath p, std::string attr);
AttrPath AppendIndex(AttrPath p, int64_t i);
AttrPath AppendKey(AttrPath p, std::string key);

struct Diag {
  bool error = true;
  std::string summary;
  std::string detail;
  AttrPath path;
};

void ToProto(const AttrPath& p, tfplugin5::AttributePath* out);
void AddDiags(const std::vector<Diag>& diags,
              google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* out);
void AddError(google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* out, std::string summary,
              std::string detail = "", const AttrPath& path = {});

}  // namespace framework
