#include "api/reply_text.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/utf8.h"

namespace api {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
// U+FDD0, a noncharacter no text carries: marks, in a copy parsed only to find
// them, where bytes were replaced.
constexpr std::string_view kMark = "\xEF\xB7\x90";
// Deeper replies are not walked (the record decoder refuses them anyway).
constexpr int kMaxDepth = 256;

// Each run of bytes that is no UTF-8 written as with, the rest as it is.
std::string Replaced(std::string_view s, std::string_view with) {
  std::string out;
  out.reserve(s.size() + 8);
  bool in_run = false;
  for (size_t i = 0; i < s.size();) {
    char32_t rune = 0;
    size_t n = qv::DecodeRune(s, i, &rune);
    if (n == 0) {
      if (!in_run) out.append(with);
      in_run = true;
      ++i;
      continue;
    }
    in_run = false;
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

bool Valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t rune = 0;
    size_t n = qv::DecodeRune(s, i, &rune);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool Marked(std::string_view s) { return s.find(kMark) != std::string_view::npos; }

std::string Shown(std::string text) {
  for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at)) {
    text.replace(at, kMark.size(), kReplacement);
  }
  return text;
}

void Walk(const Json& v, const std::string& path, const std::string& of, int depth,
          std::vector<std::string>* out) {
  if (depth > kMaxDepth) return;
  if (v.is_string()) {
    if (Marked(v.get_ref<const std::string&>())) {
      out->push_back((path.empty() ? std::string("the reply's text") : path) + of);
    }
  } else if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      const std::string below = path.empty() ? Shown(key) : path + "." + Shown(key);
      if (Marked(key)) out->push_back(below + " (its name)" + of);
      Walk(value, below, of, depth + 1, out);
    }
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) {
      std::string record = of;
      // An element of the reply's list is a record: named by its CID.
      if (depth == 0 && v[i].is_object()) {
        auto cid = v[i].find("_cid");
        if (cid != v[i].end() && cid->is_string()) {
          record = " (" + Shown(cid->get<std::string>()) + ")";
        }
      }
      Walk(v[i], path + "[" + std::to_string(i) + "]", record, depth + 1, out);
    }
  }
}

}  // namespace

RepairedText RepairUTF8(std::string* body) {
  RepairedText out;
  if (Valid(*body)) return out;
  out.changed = true;
  Json::parser_callback_t bounded = [](int depth, Json::parse_event_t, Json&) {
    return depth <= kMaxDepth;
  };
  const Json marked = Json::parse(Replaced(*body, kMark), bounded, /*allow_exceptions=*/false);
  if (!marked.is_discarded()) Walk(marked, "", "", 0, &out.members);
  *body = Replaced(*body, kReplacement);
  return out;
}

}  // namespace api
