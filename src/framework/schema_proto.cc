/*
 * Translates schema maps into the protocol's schema message: SchemaToProto sets the version and
 * description and hands the entries to BlockToProto, which recurses through nested blocks.
 * WithImplicitId supplies a map that is sure to have an "id" entry.
 */
#include "framework/schema_proto.h"

#include "framework/codec.h"
#include "framework/value_conversion.h"

namespace framework {

// The copy is shallow: the caller's map gains no entry, but both maps share the Schema objects. An
// "id" already declared is kept as it is.
std::shared_ptr<const SchemaMap> WithImplicitId(const SchemaMap& m) {
  auto out = std::make_shared<SchemaMap>(m);
  if (!out->count("id")) {
    auto id = std::make_shared<Schema>();
    id->Type = ValueType::kString;
    id->Optional = true;
    id->Computed = true;
    id->Description = "The identifier of the object.";
    (*out)["id"] = id;
  }
  return out;
}

namespace {

bool IsBlock(const Schema& s) {
  return s.ElemResource() && (s.Type == ValueType::kList || s.Type == ValueType::kSet) &&
         !IsComputedOnly(s);
}

// A required setting whose default yields a value need not be written, so
// Terraform is told it is optional.
bool RequiredWithDefault(const Schema& s) {
  if (!s.Required) return false;
  if (!s.Default.IsNull()) return true;
  if (!s.DefaultFn) return false;
  // A default function that fails or throws counts as no default, so the setting stays required.
  try {
    Result<Value> v = s.DefaultFn();
    return v.ok() && !v->IsNull();
  } catch (...) {
    return false;
  }
}

}  // namespace

// Entries are appended, so out must start empty.
void BlockToProto(const SchemaMap& m, tfplugin5::Schema::Block* out) {
  for (const auto& [name, s] : m) {
    if (!s) continue;
    if (IsBlock(*s)) {
      auto* nb = out->add_block_types();
      nb->set_type_name(name);
      nb->set_nesting(s->Type == ValueType::kList ? tfplugin5::Schema::NestedBlock::LIST
                                                  : tfplugin5::Schema::NestedBlock::SET);
      int64_t min = s->MinItems;
      // A required block with MinItems 0 is announced with 1, an optional one with MinItems 2 as
      // 0.
      if (s->Required && min == 0) min = 1;
      if (!s->Required) min = 0;  // an optional block may be left out
      nb->set_min_items(min);
      nb->set_max_items(s->MaxItems);
      BlockToProto(s->ElemResource()->Schema, nb->mutable_block());
      nb->mutable_block()->set_description(s->Description);
      continue;
    }
    auto* a = out->add_attributes();
    a->set_name(name);
    a->set_type(WireTypeOf(*s)->Json());
    a->set_description(s->Description);
    bool optional = s->Optional || RequiredWithDefault(*s);
    // Terraform rejects an attribute that is both required and optional, so a usable default
    // clears the required flag.
    a->set_required(s->Required && !optional);
    a->set_optional(optional);
    a->set_computed(s->Computed);
    a->set_sensitive(s->Sensitive);
  }
}

void SchemaToProto(const SchemaMap& m, int64_t version, tfplugin5::Schema* out,
                   const std::string& description) {
  out->set_version(version);
  BlockToProto(m, out->mutable_block());
  out->mutable_block()->set_description(description);
}

}  // namespace framework
