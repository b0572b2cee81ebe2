/*
 * Gathers schema mistakes as text messages in one vector that is handed down by pointer, so a run
 * goes on after a problem and reports the later ones too. The provider's own block is walked
 * first, then the resources, then the data sources. The attribute rules sit in a walk that calls
 * itself for nested blocks, while the rules on handlers, version and id are added once per
 * resource around it. An empty result means that no rule was broken.
 */
#include "framework/schema_self_check.h"

#include "base/format.h"
#include "framework/value_conversion.h"

namespace framework {

namespace {

// An empty name fails, and so do capitals and hyphens; a leading digit passes, so "2nd_key" is
// accepted and "Port" is not.
bool ValidName(const std::string& n) {
  if (n.empty()) return false;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// prefix is the dotted path of the enclosing blocks, ending in a dot, and is empty at the top
// level. For "unit" inside the block "metric" it is "metric.", which gives the key "metric.unit".
// The RenewedWith rules also use the empty prefix to recognise a top-level attribute.
void CheckBlock(const SchemaMap& m, const std::string& where, const std::string& prefix,
                std::vector<std::string>* out) {
  auto bad = [&](const std::string& key, const std::string& msg) {
    out->push_back(qv::Sprintf("%s: %s: %s", where, key, msg));
  };
  for (const auto& [name, s] : m) {
    std::string key = prefix + name;
    // The checks below dereference s, so a null schema is reported and left at once.
    if (!s) {
      bad(key, "the schema is null");
      continue;
    }
    if (!ValidName(name)) bad(key, "names may hold only a-z, 0-9 and _");
    if (s->Type == ValueType::kInvalid) bad(key, "Type must be set");
    if (!s->Required && !s->Optional && !s->Computed)
      bad(key, "one of Required, Optional or Computed must be set");
    if (s->Required && s->Optional) bad(key, "Required and Optional are exclusive");
    if (s->Required && s->Computed) bad(key, "Required and Computed are exclusive");
    bool has_default = !s->Default.IsNull() || static_cast<bool>(s->DefaultFn);
    if (!s->Default.IsNull() && s->DefaultFn) bad(key, "Default and DefaultFn are exclusive");
    if (has_default && IsComputedOnly(*s)) bad(key, "a computed-only attribute has no default");
    if (!s->Default.IsNull() && s->Required) bad(key, "Default must be empty when Required");
    if (!s->Default.IsNull()) {
      // A fixed default is converted against its own schema to prove that it fits. A DefaultFn is
      // only tested for presence and never called, so its result is not covered here.
      auto c = ConvertValue(s->Default, *s, key);
      if (!c.ok()) bad(key, "Default does not convert: " + c.status().message());
    }
    if (!s->ConflictsWith.empty() && s->Required) bad(key, "a required attribute cannot conflict");
    // A MaxItems of 0 sets no upper bound here: MinItems 2 passes with MaxItems 0 but is reported
    // with MaxItems 1.
    if (s->MaxItems > 0 && s->MinItems > s->MaxItems) bad(key, "MinItems exceeds MaxItems");
    if (s->MinItems < 0 || s->MaxItems < 0) bad(key, "item counts must not be negative");
    bool collection = s->Type == ValueType::kList || s->Type == ValueType::kSet;
    if ((s->MinItems > 0 || s->MaxItems > 0) && !collection)
      bad(key, "MinItems and MaxItems apply to lists and sets only");
    if (s->SetFn && s->Type != ValueType::kSet) bad(key, "SetFn applies to sets only");
    if (IsComputedOnly(*s) && (s->ValidateFn || s->Equivalent))
      bad(key,
          "a computed-only attribute is never configured: no validate or equivalence function");
    if ((s->RenewedOnUpdate || !s->RenewedWith.empty()) && (!IsComputedOnly(*s) || !prefix.empty()))
      bad(key, "only a top-level computed-only attribute is renewed by the service");
    // The names are looked up among the attributes of this same block, not as dotted paths.
    for (const std::string& by : s->RenewedWith)
      if (!m.count(by)) bad(key, "RenewedWith names " + by + ", which the block does not have");
    if (auto r = s->ElemResource()) {
      if (!collection) bad(key, "a nested block must be a list or a set");
      // The walk goes on into the nested block even when its holder has the wrong type, so one run
      // also shows the problems inside.
      CheckBlock(r->Schema, where, key + ".", out);
    } else if (auto e = s->ElemSchema()) {
      // A map may have a primitive element schema, although the branch above refuses it a nested
      // block.
      if (!collection && s->Type != ValueType::kMap) bad(key, "Elem applies to collections only");
      if (e->Type == ValueType::kInvalid || e->Type == ValueType::kList ||
          e->Type == ValueType::kSet || e->Type == ValueType::kMap)
        bad(key, "the element schema must be a primitive");
    }
  }
}

void CheckResource(const std::string& kind, const std::string& name, const Resource& r,
                   bool data_source, std::vector<std::string>* out) {
  std::string where = kind + " " + name;
  if (!ValidName(name)) out->push_back(where + ": names may hold only a-z, 0-9 and _");
  CheckBlock(r.Schema, where, "", out);
  if (r.SchemaVersion < 0) out->push_back(where + ": SchemaVersion must not be negative");
  if (!r.Read) out->push_back(where + ": Read must be set");
  // A data source is only read, so the handler rules below and the check of id's type are for
  // resources alone.
  if (data_source) return;
  if (!r.Create) out->push_back(where + ": Create must be set");
  if (!r.Delete) out->push_back(where + ": Delete must be set");
  // Without Update, a change to an attribute must replace the object, hence the demand for
  // ForceNew. Computed-only attributes and "id" are exempt. The first offender in name order is
  // named and the loop stops, giving one message per resource.
  if (!r.Update) {
    for (const auto& [n, s] : r.Schema)
      if (s && !IsComputedOnly(*s) && !s->ForceNew && n != "id") {
        out->push_back(where + ": Update must be set unless every configurable attribute is " +
                       "ForceNew (" + n + " is not)");
        break;
      }
  }
  if (auto id = r.Schema.find("id");
      id != r.Schema.end() && id->second && id->second->Type != ValueType::kString)
    out->push_back(where + ": id must be a string");
}

}  // namespace

std::vector<std::string> CheckProviderSchema(const Provider& p) {
  std::vector<std::string> out;
  CheckBlock(p.Schema, "provider", "", &out);
  for (const auto& [n, r] : p.ResourcesMap)
    if (r) CheckResource("resource", n, *r, false, &out);
  for (const auto& [n, r] : p.DataSourcesMap)
    if (r) CheckResource("data source", n, *r, true, &out);
  return out;
}

}  // namespace framework
