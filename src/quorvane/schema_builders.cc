/*
 * Completes schema literals by adding the type and element that a builder's name implies. The set
 * and list builders pass through ofTexts or ofBlocks, which attach the element, and end in typed,
 * which sets the type; attr goes straight to NewSchema. exclusiveGroup stands apart and only
 * computes lists of names.
 */
#include "quorvane/schema_builders.h"

#include <algorithm>
#include <cassert>

namespace quorvane {

using framework::Schema;
using framework::ValueType;

namespace {

std::shared_ptr<Schema> typed(Schema s, ValueType type) {
  // A literal may leave the type out or repeat the builder's own. With asserts compiled out, a
  // different type is silently overwritten below.
  assert((s.Type == ValueType::kInvalid || s.Type == type) && "the builder gives the type");
  s.Type = type;
  return framework::NewSchema(std::move(s));
}

std::shared_ptr<Schema> ofTexts(Schema s, Schema elem, ValueType type) {
  elem.Type = ValueType::kString;
  s.Elem = framework::NewSchema(std::move(elem));
  return typed(std::move(s), type);
}

// The element is a Resource, not a Schema as in ofTexts; that is what makes it a block with
// attributes of its own.
std::shared_ptr<Schema> ofBlocks(Schema s, framework::SchemaMap block, ValueType type) {
  auto element = std::make_shared<framework::Resource>();
  element->Schema = std::move(block);
  s.Elem = std::move(element);
  return typed(std::move(s), type);
}

}  // namespace

std::shared_ptr<Schema> attr(Schema s) { return framework::NewSchema(std::move(s)); }

std::shared_ptr<Schema> computed(ValueType type) { return attr({.Type = type, .Computed = true}); }

std::shared_ptr<Schema> textSet(Schema s, Schema elem) {
  return ofTexts(std::move(s), std::move(elem), ValueType::kSet);
}

std::shared_ptr<Schema> textList(Schema s, Schema elem) {
  return ofTexts(std::move(s), std::move(elem), ValueType::kList);
}

std::shared_ptr<Schema> listBlock(Schema s, framework::SchemaMap block) {
  return ofBlocks(std::move(s), std::move(block), ValueType::kList);
}

std::shared_ptr<Schema> setBlock(Schema s, framework::SchemaMap block) {
  return ofBlocks(std::move(s), std::move(block), ValueType::kSet);
}

exclusiveGroup::exclusiveGroup(std::string prefix, std::vector<std::string> members,
                               std::vector<std::pair<std::string, std::string>> compatible)
    : prefix_(std::move(prefix)),
      members_(std::move(members)),
      compatible_(std::move(compatible)) {}

// A pair counts in either order, so each exception needs listing once.
bool exclusiveGroup::compatible(std::string_view a, std::string_view b) const {
  return std::any_of(compatible_.begin(), compatible_.end(), [&](const auto& p) {
    return (p.first == a && p.second == b) || (p.first == b && p.second == a);
  });
}

// Names are compared bare and prefixed only on output. With prefix "consul.", members a, b, c and
// the compatible pair (a, b), member a yields just "consul.c", while c yields "consul.a" and
// "consul.b".
std::vector<std::string> exclusiveGroup::conflictsOf(std::string_view member) const {
  assert(std::find(members_.begin(), members_.end(), member) != members_.end());
  std::vector<std::string> out;
  for (const std::string& other : members_) {
    if (other != member && !compatible(member, other)) out.push_back(prefix_ + other);
  }
  return out;
}

}  // namespace quorvane
