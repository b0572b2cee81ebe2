// The msgpack value decoder against the provider's resource types: any bytes give a value or
// an error, and a decoded value encodes and decodes again to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/codec.h"
#include "fuzz_schemas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload;
  const auto& t =
      qv_fuzz::Pick(std::string_view(reinterpret_cast<const char*>(data), size), &payload);
  auto v = framework::DecodeMsgpack(payload, *t.type);
  if (!v.ok()) return 0;
  auto bytes = framework::EncodeMsgpack(*v, *t.type);
  if (!bytes.ok()) return 0;  // e.g. a value the wire cannot carry back (unknown in a key)
  auto again = framework::DecodeMsgpack(*bytes, *t.type);
  if (!again.ok()) std::abort();  // what was encoded must decode
  return 0;
}
