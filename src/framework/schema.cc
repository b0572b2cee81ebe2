/*
 * Turns the element variant of a Schema and its two ways of giving a default into single answers,
 * and supplies the pass-through importer and a small builder.
 */
#include "framework/schema.h"

#include "framework/resource_data.h"

namespace framework {

std::shared_ptr<Resource> Schema::ElemResource() const {
  if (auto* r = std::get_if<std::shared_ptr<Resource>>(&Elem)) return *r;
  return nullptr;
}

std::shared_ptr<Schema> Schema::ElemSchema() const {
  if (auto* s = std::get_if<std::shared_ptr<Schema>>(&Elem)) return *s;
  return nullptr;
}

// The fixed Default wins. DefaultFn runs again on each call, so its result may change between
// calls or be an error.
Result<Value> Schema::DefaultValue() const {
  if (!Default.IsNull()) return Default;
  if (DefaultFn) return DefaultFn();
  return Value();
}

Importer ImportStatePassthrough() {
  Importer imp;
  imp.State = [](std::shared_ptr<ResourceData> d,
                 const Meta&) -> Result<std::vector<std::shared_ptr<ResourceData>>> {
    return std::vector<std::shared_ptr<ResourceData>>{std::move(d)};
  };
  return imp;
}

std::shared_ptr<Schema> NewSchema(Schema s) { return std::make_shared<Schema>(std::move(s)); }

}  // namespace framework
