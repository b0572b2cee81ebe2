/*
 * Reads typed values out of loosely typed ones. The overloads for a block element and for the
 * accessor differ only in how they find the value, through member() or through Get(); both then
 * hand it to the same converter, so the rule for a wrong kind is kept in one place. Lists and sets
 * are first brought to one form by members(), whose result texts() and blocks() filter.
 */
#include "quorvane/element.h"

#include "framework/set.h"

namespace quorvane {

using framework::Value;

namespace {

// A missing name gives a reference to one shared null value that is never freed. For a name that
// is present, the reference points into e and must not outlive that entry.
const Value& member(const Value::Map& e, std::string_view name) {
  static const Value* const kNull = new Value();
  auto it = e.find(std::string(name));
  return it == e.end() ? *kNull : it->second;
}

std::string textOf(const Value& v) {
  return v.kind() == Value::Kind::kString ? v.AsString() : std::string();
}

std::optional<std::string> optionalTextOf(const Value& v) {
  if (v.kind() != Value::Kind::kString || v.AsString().empty()) return std::nullopt;
  return v.AsString();
}

// The kind is checked and nothing is converted from text, so the text "5" gives 0, not 5.
int64_t integerOf(const Value& v) {
  return v.kind() == Value::Kind::kInt || v.kind() == Value::Kind::kFloat ? v.AsInt() : 0;
}

bool flagOf(const Value& v) { return v.kind() == Value::Kind::kBool && v.AsBool(); }

// Other kinds, null among them, give no members, so the loops in texts() and blocks() simply do
// not run.
std::vector<Value> members(const Value& v) {
  if (v.kind() == Value::Kind::kList) return v.AsList();
  if (v.kind() == Value::Kind::kSet) return v.AsSet().List();
  return {};
}

// An entry of another kind loses its key as well; it does not appear with an empty text.
std::map<std::string, std::string> textMapOf(const Value& v) {
  std::map<std::string, std::string> out;
  if (v.kind() != Value::Kind::kMap) return out;
  for (const auto& [k, e] : v.AsMap()) {
    if (e.kind() == Value::Kind::kString) out.emplace(k, e.AsString());
  }
  return out;
}

}  // namespace

std::vector<std::string> texts(const Value& v) {
  std::vector<std::string> out;
  for (const Value& e : members(v)) {
    if (e.kind() == Value::Kind::kString) out.push_back(e.AsString());
  }
  return out;
}

// Skipped members leave no gap, so an index into the result need not be the index in the
// configured list.
std::vector<Value::Map> blocks(const Value& v) {
  std::vector<Value::Map> out;
  for (const Value& e : members(v)) {
    if (e.kind() == Value::Kind::kMap) out.push_back(e.AsMap());
  }
  return out;
}

std::string text(const Value::Map& e, std::string_view name) { return textOf(member(e, name)); }
std::optional<std::string> optionalText(const Value::Map& e, std::string_view name) {
  return optionalTextOf(member(e, name));
}
int64_t integer(const Value::Map& e, std::string_view name) { return integerOf(member(e, name)); }
bool flag(const Value::Map& e, std::string_view name) { return flagOf(member(e, name)); }
std::vector<std::string> texts(const Value::Map& e, std::string_view name) {
  return texts(member(e, name));
}
std::map<std::string, std::string> textMap(const Value::Map& e, std::string_view name) {
  return textMapOf(member(e, name));
}
std::vector<Value::Map> blocks(const Value::Map& e, std::string_view name) {
  return blocks(member(e, name));
}

// The converters return copies, so nothing these accessor overloads give back points into d.
std::string text(const framework::ResourceData* d, std::string_view name) {
  return textOf(d->Get(name));
}
std::optional<std::string> optionalText(const framework::ResourceData* d, std::string_view name) {
  return optionalTextOf(d->Get(name));
}
int64_t integer(const framework::ResourceData* d, std::string_view name) {
  return integerOf(d->Get(name));
}
bool flag(const framework::ResourceData* d, std::string_view name) { return flagOf(d->Get(name)); }
std::vector<std::string> texts(const framework::ResourceData* d, std::string_view name) {
  return texts(d->Get(name));
}
std::map<std::string, std::string> textMap(const framework::ResourceData* d,
                                           std::string_view name) {
  return textMapOf(d->Get(name));
}
std::vector<Value::Map> blocks(const framework::ResourceData* d, std::string_view name) {
  return blocks(d->Get(name));
}

}  // namespace quorvane
