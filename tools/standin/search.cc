/*
 * Decides whether a stored record fits the parameters of a query. RecordMatches sorts them into
 * search texts and named filters; every search text must be found and every filter name must be
 * satisfied, while repeated values of one name are alternatives.
 */
#include "search.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace standin {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The needle must already be in lower case. Only text values are searched, at any depth: member
// names and numbers are not, so "42" does not find the number 42.
bool ContainsText(const Json& value, const std::string& lowered_needle) {
  if (value.is_string()) {
    return Lower(value.get_ref<const std::string&>()).find(lowered_needle) != std::string::npos;
  }
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (ContainsText(item, lowered_needle)) return true;
    }
  }
  return false;
}

// An array matches if one of its items does. Numbers are compared as JSON text, so 1.0 equals
// "1.0" but not "1".
bool ValueEquals(const Json& value, const std::string& wanted) {
  if (value.is_string()) return value.get_ref<const std::string&>() == wanted;
  if (value.is_array()) {
    return std::any_of(value.begin(), value.end(),
                       [&](const Json& item) { return ValueEquals(item, wanted); });
  }
  if (value.is_number() || value.is_boolean()) return value.dump() == wanted;
  return false;
}

}  // namespace

bool RecordMatches(const Json& record, const QueryParams& params) {
  std::map<std::string, std::vector<std::string>> filters;
  std::vector<std::string> searches;
  for (const auto& [name, value] : params) {
    if (name == "extra") continue;
    if (name == "search") {
      searches.push_back(value);
    } else {
      filters[name].push_back(value);
    }
  }
  for (const auto& text : searches) {
    if (!text.empty() && !ContainsText(record, Lower(text))) return false;
  }
  for (const auto& [name, values] : filters) {
    std::string member = name;
    // "f_type" falls back to "type" only when the record has no member "f_type" itself.
    if (!record.is_object() || !record.contains(member)) {
      if (member.rfind("f_", 0) == 0) member = member.substr(2);
    }
    if (!record.is_object() || !record.contains(member)) return false;
    const Json& value = record[member];
    if (std::none_of(values.begin(), values.end(),
                     [&](const std::string& v) { return ValueEquals(value, v); })) {
      return false;
    }
  }
  return true;
}

}  // namespace standin
