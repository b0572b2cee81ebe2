/*
 * Turns a provider's schema message into JSON by walking its blocks recursively. SchemaToJson
 * handles the provider, resource and data source schemas, and each of them passes through
 * SchemaJson to BlockToJson, which calls itself for nested blocks. Nothing is kept between calls.
 */
#include "schema_json.h"

namespace tfdriver {
namespace {

// An unset or unrecognised mode becomes "invalid", so the dump still completes.
const char* NestingName(tfplugin5::Schema::NestedBlock::NestingMode m) {
  switch (m) {
    case tfplugin5::Schema::NestedBlock::SINGLE:
      return "single";
    case tfplugin5::Schema::NestedBlock::LIST:
      return "list";
    case tfplugin5::Schema::NestedBlock::SET:
      return "set";
    case tfplugin5::Schema::NestedBlock::MAP:
      return "map";
    case tfplugin5::Schema::NestedBlock::GROUP:
      return "group";
    default:
      return "invalid";
  }
}

nlohmann::json SchemaJson(const tfplugin5::Schema& s) {
  return {{"version", s.version()}, {"block", BlockToJson(s.block())}};
}

}  // namespace

// Empty parts are left out, so a block without content becomes {}. The recursion ends at blocks
// that have no nested block types.
nlohmann::json BlockToJson(const tfplugin5::Schema::Block& block) {
  nlohmann::json out = nlohmann::json::object();
  if (block.attributes_size() > 0) {
    nlohmann::json attrs = nlohmann::json::object();
    for (const auto& a : block.attributes()) {
      nlohmann::json j;
      // The type arrives as JSON text, such as ["list","string"], and is parsed so that it appears
      // as structure and not as an escaped string. With exceptions off, bad text yields a
      // discarded value to test for.
      nlohmann::json type = nlohmann::json::parse(a.type(), nullptr, /*allow_exceptions=*/false);
      j["type"] = type.is_discarded() ? nlohmann::json(a.type()) : type;
      if (!a.description().empty()) j["description"] = a.description();
      // Flags appear only when true; a reader must take a missing key as false.
      if (a.required()) j["required"] = true;
      if (a.optional()) j["optional"] = true;
      if (a.computed()) j["computed"] = true;
      if (a.sensitive()) j["sensitive"] = true;
      if (a.deprecated()) j["deprecated"] = true;
      attrs[a.name()] = std::move(j);
    }
    out["attributes"] = std::move(attrs);
  }
  if (block.block_types_size() > 0) {
    nlohmann::json blocks = nlohmann::json::object();
    for (const auto& b : block.block_types()) {
      nlohmann::json j = {{"nesting_mode", NestingName(b.nesting())},
                          {"block", BlockToJson(b.block())}};
      // Zero is also what protobuf returns for an unset number, so it is left out as no limit.
      if (b.min_items() != 0) j["min_items"] = b.min_items();
      if (b.max_items() != 0) j["max_items"] = b.max_items();
      blocks[b.type_name()] = std::move(j);
    }
    out["block_types"] = std::move(blocks);
  }
  if (!block.description().empty()) out["description"] = block.description();
  if (block.deprecated()) out["deprecated"] = true;
  return out;
}

// Unlike the parts of a block, the three top-level keys are present even when their maps are
// empty.
nlohmann::json SchemaToJson(const tfplugin5::GetProviderSchema::Response& resp) {
  nlohmann::json out = nlohmann::json::object();
  out["provider"] = SchemaJson(resp.provider());
  nlohmann::json res = nlohmann::json::object();
  for (const auto& [name, s] : resp.resource_schemas()) res[name] = SchemaJson(s);
  out["resource_schemas"] = std::move(res);
  nlohmann::json ds = nlohmann::json::object();
  for (const auto& [name, s] : resp.data_source_schemas()) ds[name] = SchemaJson(s);
  out["data_source_schemas"] = std::move(ds);
  return out;
}

}  // namespace tfdriver
