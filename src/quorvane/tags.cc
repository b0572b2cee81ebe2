/*
 * Lower-cases tags for state and builds the tags schemas. toLowerUnicode is the shared base:
 * tagsToState stores its result, while hashTagCaseBlind and sameLowerCased compare through it, so
 * configuration and state agree on which tags are the same. Lower-casing in one of these places
 * only would make stored tags look different from configured ones.
 */
#include "quorvane/tags.h"

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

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
    char32_t r = 0;
    size_t len = qv::DecodeRune(s, i, &r);
    // A zero length means no rune could be decoded here; the byte is copied and skipped alone, so
    // the loop still advances.
    if (len == 0) {
      out += s[i];
      ++i;
      continue;
    }
    qv::AppendRune(&out, qv::LowerCase(r));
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
  // Hash and equivalence must stay paired: two tags that sameLowerCased calls equal need the same
  // hash, or the set would look for them in different places.
  return textSet({.Optional = true, .SetFn = hashTagCaseBlind},
                 {.ValidateFn = validateTag, .Equivalent = sameLowerCased});
}

}  // namespace quorvane
