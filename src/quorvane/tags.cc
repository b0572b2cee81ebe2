#include "quorvane/tags.h"

#include "base/unicode_case.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

namespace {

void appendRune(std::string* out, uint32_t r) {
  if (r < 0x80) {
    *out += static_cast<char>(r);
  } else if (r < 0x800) {
    *out += static_cast<char>(0xC0 | (r >> 6));
    *out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    *out += static_cast<char>(0xE0 | (r >> 12));
    *out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (r >> 18));
    *out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace

std::string toLowerUnicode(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t r = c & (0x7F >> len);
    bool valid = len != 0 && i + len <= s.size();
    for (size_t k = 1; valid && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      r = (r << 6) | (cc & 0x3F);
    }
    if (!valid || (r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) {
      out += s[i];
      ++i;
      continue;
    }
    appendRune(&out, static_cast<uint32_t>(qv::LowerCase(r)));
    i += len;
  }
  return out;
}

framework::Set tagsToState(const quorvaneTags& tags) {
  framework::Set set(framework::HashStringValue);
  for (const auto& tag : tags) set.Add(framework::Value(toLowerUnicode(tag)));
  return set;
}

quorvaneTags apiToTags(const std::vector<std::string>& apiTags) {
  return quorvaneTags(apiTags.begin(), apiTags.end());
}

std::shared_ptr<framework::Schema> tagMakeConfigSchema() {
  return textSet({.Optional = true}, {.ValidateFn = validateTag});
}

framework::HashCode hashTagCaseBlind(framework::Value& v) {
  return framework::HashString(
      toLowerUnicode(v.kind() == framework::Value::Kind::kString ? v.AsString() : std::string()));
}

bool sameLowerCased(const framework::Value& a, const framework::Value& b) {
  auto lower = [](const framework::Value& v) {
    return toLowerUnicode(v.kind() == framework::Value::Kind::kString ? v.AsString()
                                                                      : std::string());
  };
  return lower(a) == lower(b);
}

std::shared_ptr<framework::Schema> tagMakeCaseBlindSchema() {
  return textSet({.Optional = true, .SetFn = hashTagCaseBlind},
                 {.ValidateFn = validateTag, .Equivalent = sameLowerCased});
}

}  // namespace quorvane
