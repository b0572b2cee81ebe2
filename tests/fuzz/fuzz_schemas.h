// What the fuzz targets share: the provider's resource types, built once, and the choice of
// one of them by an input's first byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/codec.h"

namespace qv_fuzz {

struct ResourceType {
  std::string name;
  framework::WireTypePtr type;
};

// Every resource and data source of the provider, in name order.
const std::vector<ResourceType>& ResourceTypes();

// The resource type the first byte names; the rest of the input is the payload.
const ResourceType& Pick(std::string_view input, std::string_view* payload);

}  // namespace qv_fuzz
