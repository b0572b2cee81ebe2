/*
 * Follows a write with a read without letting the object lose its identifier.
 */
#include "base/format.h"
#include "framework/resource_data.h"

namespace framework {

Status ReadBack(ResourceData* d, const Meta& meta, const ReadFunc& read) {
  const std::string id = d->Id();
  d->MarkApplied();
  Status st = read(d, meta);
  if (d->Id().empty() && !id.empty()) {
    d->SetId(id);
    // A failed read keeps its own error; only an OK is replaced.
    if (st.ok()) {
      st = qv::Errorf(
          "reading %q back after the service accepted it: the service answered that it does "
          "not exist",
          id);
    }
  }
  return st;
}

}  // namespace framework
