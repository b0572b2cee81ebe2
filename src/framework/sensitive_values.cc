/*
 * Walks a value side by side with its schema and hands the strings found under sensitive
 * attributes to the masker. Once a sensitive attribute is reached, the schema no longer matters
 * and the rest is walked by value kind alone. The schema-only query makes the same tests in the
 * same order, so a change to one walk must be made in the other.
 */
#include "framework/sensitive_values.h"

#include "base/mask.h"
#include "framework/set.h"

namespace framework {

namespace {

// Every text in v, at any depth.
void RememberAll(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kString:
      qv::RememberSecretValue(v.AsString());
      break;
    case Value::Kind::kList:
      for (const Value& e : v.AsList()) RememberAll(e);
      break;
    case Value::Kind::kSet:
      for (const Value& e : v.AsSet().List()) RememberAll(e);
      break;
    case Value::Kind::kMap:
      // The keys (header names, say) name what a value is; they are no secret.
      for (const auto& [key, e] : v.AsMap()) RememberAll(e);
      break;
    default:
      break;
  }
}

}  // namespace

void RememberSensitiveValues(const SchemaMap& schema, const Value& object) {
  // A null or unknown object has no attributes to visit; this also ends the recursion for block
  // elements that are not known yet.
  if (object.kind() != Value::Kind::kMap) return;
  const Value::Map& attrs = object.AsMap();
  for (const auto& [name, s] : schema) {
    auto it = attrs.find(name);
    if (s == nullptr || it == attrs.end()) continue;
    const Value& v = it->second;
    if (s->Sensitive) {
      RememberAll(v);
    } else if (std::shared_ptr<Resource> block = s->ElemResource()) {
      // Each element of a nested block is an object of its own, matched against the block's
      // schema.
      for (const Value& e : v.Elements()) RememberSensitiveValues(block->Schema, e);
    } else if (std::shared_ptr<Schema> elem = s->ElemSchema(); elem && elem->Sensitive) {
      RememberAll(v);
    }
  }
}

bool HoldsSensitive(const SchemaMap& schema) {
  for (const auto& [name, s] : schema) {
    if (s == nullptr) continue;
    if (s->Sensitive) return true;
    if (std::shared_ptr<Resource> block = s->ElemResource()) {
      if (HoldsSensitive(block->Schema)) return true;
    } else if (std::shared_ptr<Schema> elem = s->ElemSchema(); elem && elem->Sensitive) {
      return true;
    }
  }
  return false;
}

}  // namespace framework
