// The part the mysql and postgresql check types of quorvane_check share: a
// block of "dsn" and "query", sent as the configuration keys "dsn" and "sql".
// The reader knows only those two keys and ignores every other.
//
// Pure functions over the caller's values; safe from any thread.
#pragma once

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/value.h"
#include "quorvane/check.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"

namespace quorvane {

// database names the product in the descriptions.
attrDescrs checkSQLDescriptions(const char* database);
// queryAsRead gives the form a query reads back in: a query of the same form
// is the same query.
framework::SchemaMap checkSQLAttributes(std::string (*queryAsRead)(const framework::Value&));
// serviceType is the type the writer sends.
qv::Status checkConfigToAPISQL(quorvaneCheck* check, const framework::Value::List& elements,
                               const char* serviceType);
// Stores the block of type, the query trimmed as it reads back.
qv::Status checkAPIToStateSQL(quorvaneCheck* check, framework::ResourceData* d,
                              const checkType& type);
framework::HashCode hashCheckSQL(framework::Value& v);

}  // namespace quorvane
