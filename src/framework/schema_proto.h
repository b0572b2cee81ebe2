// Translation of the framework's schemas into tfplugin5.Schema, and the
// effective schema of a resource or data source (the implicit "id" added).
//
// Reads the schemas only; safe from any thread once they are built.
#pragma once

#include <memory>
#include <string>

#include "framework/schema.h"
#include "tfplugin5.pb.h"

namespace framework {

// The block with a string "id" (optional and computed, described as the
// object's identifier) unless one is declared.
std::shared_ptr<const SchemaMap> WithImplicitId(const SchemaMap& m);

void BlockToProto(const SchemaMap& m, tfplugin5::Schema::Block* out);
// description is the resource's or data source's own, shown for its top-level block.
void SchemaToProto(const SchemaMap& m, int64_t version, tfplugin5::Schema* out,
                   const std::string& description = "");

}  // namespace framework
