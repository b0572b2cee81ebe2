// The importer of the resources whose identifiers may arrive path-escaped
// (maintenance windows, rule sets, rule set groups): it unescapes the given
// identifier and uses it as the resource identifier; nothing is fetched.
//
// Stateless, safe from any thread. An identifier that does not unescape
// becomes "", which makes the framework refuse the import.
#pragma once

#include <memory>
#include <vector>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"

namespace quorvane {

// Importer state function.
qv::Result<std::vector<std::shared_ptr<framework::ResourceData>>> importStatePassthroughUnescape(
    std::shared_ptr<framework::ResourceData> d, const framework::Meta& meta);
// The importer made of it.
std::shared_ptr<framework::Importer> importerPassthroughUnescape();

}  // namespace quorvane
