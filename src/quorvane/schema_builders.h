// Schema builders: every attribute is declared once, as one literal holding
// its final shape, in designated-initialiser form:
//
//   {"title", attr({.Type = ValueType::kString, .Required = true})},
//   {"graphs", textSet({.Optional = true})},
//   {"query", setBlock({.Optional = true, .MinItems = 1}, queryElement)},
//
// A builder fills only what its name says (the type, the element schema);
// every other field is the literal's, and nothing is changed afterwards.
// Descriptions come from the description tables (convertToHelperSchema).
// exclusiveGroup gives the ConflictsWith lists of attributes that exclude one
// another from one list of members.
//
// Each call returns a new schema object; no shared state, safe from any thread.
// The builders cannot fail.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema.h"

namespace quorvane {

// The attribute s, as it is.
std::shared_ptr<framework::Schema> attr(framework::Schema s);
// A computed attribute of the given type, nothing else set.
std::shared_ptr<framework::Schema> computed(framework::ValueType type);

// A set (or list) of texts: s with its type, and elem (its own validation, say)
// as the text element.
std::shared_ptr<framework::Schema> textSet(framework::Schema s, framework::Schema elem = {});
std::shared_ptr<framework::Schema> textList(framework::Schema s, framework::Schema elem = {});

// A list (or set) of nested blocks: s with its type and the block's attributes
// as the element.
std::shared_ptr<framework::Schema> listBlock(framework::Schema s, framework::SchemaMap block);
std::shared_ptr<framework::Schema> setBlock(framework::Schema s, framework::SchemaMap block);

// Attributes of which at most one may be set. Each member conflicts with every
// other member, in the order of the list, under prefix (the members' absolute
// key, "consul." for the attributes of the consul block) except with those that
// compatible pairs with it, which is where a group's exceptions are stated once.
class exclusiveGroup {
 public:
  exclusiveGroup(std::string prefix, std::vector<std::string> members,
                 std::vector<std::pair<std::string, std::string>> compatible = {});

  // The ConflictsWith list of member. REQUIRES: member is one of the members.
  std::vector<std::string> conflictsOf(std::string_view member) const;

 private:
  bool compatible(std::string_view a, std::string_view b) const;

  std::string prefix_;
  std::vector<std::string> members_;
  std::vector<std::pair<std::string, std::string>> compatible_;
};

}  // namespace quorvane
