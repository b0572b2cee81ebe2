// Attribute descriptions: the tables from attribute name to description text
// that resources keep, and convertToHelperSchema, which writes a table's texts
// into a block's attribute schemas.
//
// The tables are built once and only read afterwards. convertToHelperSchema
// writes into the schema objects it is given, so callers must not build over
// one shared schema from two threads at once. An attribute without an entry is
// a provider bug: logged at run time, and failed by the descriptions test.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "framework/schema.h"

namespace quorvane {

// An attribute name, a description, and a table from names to descriptions.
// An entry with empty text counts as missing.
using schemaAttr = std::string;
using attrDescr = std::string;
using attrDescrs = std::map<schemaAttr, attrDescr>;

// Writes each attribute's description from the table into its schema object (in
// place: holders of a shared schema see it); an attribute without an entry (or
// with an empty one) keeps its description and logs "[WARN] PROVIDER BUG: Unable
// to find description for attr %q". Returns the same schema objects under their
// names.
framework::SchemaMap convertToHelperSchema(const attrDescrs& table,
                                           const framework::SchemaMap& attributes);

// A computed attribute of the given type, described from the table (no
// description when the table has no entry).
std::shared_ptr<framework::Schema> computedAttr(const attrDescrs& table, const std::string& name,
                                                framework::ValueType type);

}  // namespace quorvane
