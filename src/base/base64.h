// Standard-alphabet base64 (RFC 4648), through OpenSSL's encoder.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace qv {

// With "=" padding to a multiple of four characters.
std::string Base64Encode(std::string_view data);
// Without the trailing "=" padding (the plugin handshake's certificate).
std::string Base64EncodeNoPad(std::string_view data);
// Padded or not; fails on any other character ("illegal base64 data") and on
// a last group of a single character ("illegal base64 data: truncated").
Result<std::string> Base64Decode(std::string_view text);

}  // namespace qv
