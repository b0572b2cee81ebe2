/*
 * Decodes an import identifier, so "%2Frule_set%2F12" becomes "/rule_set/12", and hands the same
 * ResourceData object back as the only result; the importer merely points its State at that
 * function.
 */
#include "quorvane/importer.h"

#include <utility>

#include "base/url.h"

namespace quorvane {

qv::Result<std::vector<std::shared_ptr<framework::ResourceData>>> importStatePassthroughUnescape(
    std::shared_ptr<framework::ResourceData> d, const framework::Meta&) {
  auto id = qv::PathUnescape(d->Id());
  d->SetId(id.ok() ? *id : std::string());
  return std::vector<std::shared_ptr<framework::ResourceData>>{std::move(d)};
}

std::shared_ptr<framework::Importer> importerPassthroughUnescape() {
  auto imp = std::make_shared<framework::Importer>();
  imp->State = importStatePassthroughUnescape;
  return imp;
}

}  // namespace quorvane
