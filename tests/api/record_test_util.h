// Test helpers for the records of the object kinds: encode or decode a record
// and fail the test (not crash) when the codec refuses.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "api/json_record.h"

namespace api::testing {

template <typename T>
std::string MustEncode(const T& v) {
  qv::Result<std::string> r = json::Encode(v);
  EXPECT_TRUE(r.ok()) << r.status().message();
  return r.ok() ? *r : "<encoding failed>";
}

template <typename T>
T MustDecode(std::string_view text) {
  qv::Result<T> r = json::Decode<T>(text);
  EXPECT_TRUE(r.ok()) << r.status().message();
  return r.ok() ? *r : T{};
}

// Decoding text and writing it again gives text unchanged.
template <typename T>
void ExpectRoundTrip(std::string_view text) {
  EXPECT_EQ(MustEncode(MustDecode<T>(text)), text);
}

}  // namespace api::testing
