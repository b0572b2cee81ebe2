// Every set block whose identity is a hand-written hash (a SetFn) must give a
// changed element a changed code: an attribute the hash leaves out would plan
// "No changes" for a change of it alone, and nothing would be sent. The blocks
// are found by walking the provider's schemas, so a new block with a hash of
// its own is covered without a line here.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema.h"
#include "framework/set.h"
#include "framework/value_conversion.h"
#include "quorvane/check_types.h"
#include "quorvane/provider.h"

namespace quorvane {
namespace {

using framework::Schema;
using framework::Value;
using framework::ValueType;

struct hashedBlock {
  std::string path;  // resource.block(.nested)
  std::shared_ptr<Schema> schema;
};

void collectHashedBlocks(const framework::SchemaMap& m, const std::string& path,
                         std::vector<hashedBlock>* out) {
  for (const auto& [name, s] : m) {
    if (!s) continue;
    std::shared_ptr<framework::Resource> elem = s->ElemResource();
    if (!elem) continue;
    std::string here = path + "." + name;
    if (s->Type == ValueType::kSet && s->SetFn) out->push_back({here, s});
    collectHashedBlocks(elem->Schema, here, out);
  }
}

std::vector<hashedBlock> hashedBlocks() {
  auto p = Provider();
  std::vector<hashedBlock> out;
  for (const auto* kind : {&p->ResourcesMap, &p->DataSourcesMap}) {
    for (const auto& [type, r] : *kind) {
      if (r) collectHashedBlocks(r->Schema, type, &out);
    }
  }
  return out;
}

// Values of a primitive type, the first the base; the others differ from it in
// a way no hash may fold away (durations, numbers, texts alike).
std::vector<Value> primitiveSamples(ValueType t) {
  switch (t) {
    case ValueType::kString:
      return {Value("1s"), Value("2s"), Value("b")};
    case ValueType::kInt:
      return {Value(1), Value(2), Value(0)};
    case ValueType::kFloat:
      return {Value(1.5), Value(2.5)};
    case ValueType::kBool:
      return {Value(false), Value(true)};
    default:
      return {};
  }
}

Value::Map baseElement(const framework::Resource& block);

// The base value of an attribute.
Value baseValue(const Schema& s) {
  if (auto elem = s.ElemResource()) return Value(Value::List{Value(baseElement(*elem))});
  std::shared_ptr<Schema> e = s.ElemSchema();
  ValueType member = e ? e->Type : ValueType::kString;
  switch (s.Type) {
    case ValueType::kList:
    case ValueType::kSet:
      return Value(Value::List{primitiveSamples(member).front()});
    case ValueType::kMap:
      return Value(Value::Map{{"k", primitiveSamples(member).front()}});
    default:
      return primitiveSamples(s.Type).front();
  }
}

// The attribute's other values, each under the path of what it changes.
std::vector<std::pair<std::string, Value>> otherValues(const std::string& name, const Schema& s);

Value::Map baseElement(const framework::Resource& block) {
  Value::Map m;
  for (const auto& [name, s] : block.Schema) {
    if (!framework::IsComputedOnly(*s)) m[name] = baseValue(*s);
  }
  return m;
}

std::vector<std::pair<std::string, Value>> otherValues(const std::string& name, const Schema& s) {
  std::vector<std::pair<std::string, Value>> out;
  if (auto elem = s.ElemResource()) {
    const Value::Map base = baseElement(*elem);
    for (const auto& [nested, ns] : elem->Schema) {
      if (framework::IsComputedOnly(*ns)) continue;
      for (auto& [path, v] : otherValues(nested, *ns)) {
        Value::Map changed = base;
        changed[nested] = v;
        out.emplace_back(name + "." + path, Value(Value::List{Value(std::move(changed))}));
      }
    }
    return out;
  }
  std::shared_ptr<Schema> e = s.ElemSchema();
  std::vector<Value> members = primitiveSamples(e ? e->Type : ValueType::kString);
  switch (s.Type) {
    case ValueType::kList:
    case ValueType::kSet:
      for (size_t i = 1; i < members.size(); ++i) {
        out.emplace_back(name, Value(Value::List{members[i]}));
        out.emplace_back(name, Value(Value::List{members[0], members[i]}));
      }
      break;
    case ValueType::kMap:
      for (size_t i = 1; i < members.size(); ++i) {
        out.emplace_back(name, Value(Value::Map{{"k", members[i]}}));
      }
      out.emplace_back(name, Value(Value::Map{{"l", members[0]}}));
      break;
    default: {
      std::vector<Value> samples = primitiveSamples(s.Type);
      for (size_t i = 1; i < samples.size(); ++i) out.emplace_back(name, samples[i]);
    }
  }
  return out;
}

// The element as the framework hands it to the hash: every attribute of the
// block's type, sets built with their own hash.
Value typed(const Value::Map& m, const Schema& block, const std::string& path) {
  qv::Result<Value> v = framework::ConvertValue(Value(Value::List{Value(m)}), block, path);
  EXPECT_TRUE(v.ok()) << path << ": " << v.status().message();
  if (!v.ok()) return Value();
  std::vector<Value> elems = v->kind() == Value::Kind::kSet ? v->AsSet().List() : v->AsList();
  return elems.empty() ? Value() : elems.front();
}

framework::HashCode codeOf(const hashedBlock& b, const Value::Map& m) {
  Value e = typed(m, *b.schema, b.path);
  return b.schema->SetFn(e);
}

TEST(SetHashCoverage, EveryAttributeOfAHashedBlockChangesItsHash) {
  std::vector<hashedBlock> blocks = hashedBlocks();
  ASSERT_FALSE(blocks.empty());
  for (const hashedBlock& b : blocks) {
    SCOPED_TRACE(b.path);
    const framework::Resource& elem = *b.schema->ElemResource();
    const Value::Map base = baseElement(elem);
    const framework::HashCode baseCode = codeOf(b, base);
    // Each attribute path, and whether some other value of it changed the code.
    std::map<std::string, bool> changes;
    for (const auto& [name, s] : elem.Schema) {
      if (framework::IsComputedOnly(*s)) continue;
      for (auto& [path, v] : otherValues(name, *s)) {
        Value::Map changed = base;
        changed[name] = v;
        changes[path] = changes[path] || codeOf(b, changed) != baseCode;
      }
    }
    for (const auto& [path, changed] : changes) {
      EXPECT_TRUE(changed) << b.path << ": a change of " << path
                           << " alone leaves the set hash as it is";
    }
  }
}

// The walk finds the blocks it is meant to hold to their hashes.
TEST(SetHashCoverage, TheWalkFindsEveryHashedCheckTypeAndTheOtherResources) {
  std::set<std::string> found;
  for (const hashedBlock& b : hashedBlocks()) found.insert(b.path);
  for (const checkType* t : checkTypes()) {
    if (t->hash != nullptr) {
      EXPECT_EQ(found.count(std::string("quorvane_check.") + t->block), 1u) << t->block;
    }
  }
  EXPECT_EQ(found.count("quorvane_contact_group.alert_option"), 1u);
}

}  // namespace
}  // namespace quorvane
