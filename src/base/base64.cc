#include "base/base64.h"

#include <openssl/evp.h>

#include <climits>

namespace qv {

namespace {

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  if (data.empty()) return "";
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');  // room for the NUL it writes
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(data),
                          static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64EncodeNoPad(std::string_view data) {
  std::string out = Base64Encode(data);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // OpenSSL's decoder would skip white space at either end and read "=" as a
  // zero: only the alphabet is base64 here.
  if (text.find_first_not_of(kAlphabet) != std::string_view::npos || text.size() > INT_MAX / 2) {
    return Status::Error("illegal base64 data");
  }
  if (text.size() % 4 == 1) return Status::Error("illegal base64 data: truncated");
  if (text.empty()) return std::string();
  std::string padded(text);
  const size_t pad = (4 - padded.size() % 4) % 4;
  padded.append(pad, '=');
  std::string out(padded.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(padded),
                          static_cast<int>(padded.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return Status::Error("illegal base64 data");
  out.resize(out.size() - pad);  // the zeros the padding decodes to
  return out;
}

}  // namespace qv
