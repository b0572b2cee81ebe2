// The mysql check type of quorvane_check: an SQL query against a MySQL
// database (the shared part is in resource_quorvane_check_sql.cc).
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/resource_quorvane_check_sql.h"

namespace quorvane {

using framework::Value;

namespace {

// Adapts the shared SQL check code to MySQL. Each function forwards to a shared one and adds at
// most what differs for this database: the name in the descriptions, the query function in the
// schema, the service type in the writer and the table in the reader.
const attrDescrs& checkMySQLDescriptions() {
  static const attrDescrs* const t = new attrDescrs(checkSQLDescriptions("MySQL"));
  return *t;
}

framework::SchemaMap schemaCheckMySQL() { return checkSQLAttributes(mysqlQueryStateFunc); }

qv::Status checkConfigToAPIMySQL(quorvaneCheck* check, const Value::List& elements) {
  return checkConfigToAPISQL(check, elements, "mysql");
}

qv::Status checkAPIToStateMySQL(quorvaneCheck* check, framework::ResourceData* d) {
  // kCheckMySQL is defined further down, so this use depends on its declaration in an included
  // header.
  return checkAPIToStateSQL(check, d, kCheckMySQL);
}

framework::HashCode hashCheckMySQL(Value& v) { return hashCheckSQL(v); }

}  // namespace

// The table stands after the functions because its initializer names them.
constexpr checkType kCheckMySQL = {
    .block = "mysql",
    .serviceType = "mysql",
    .description = "MySQL check configuration",
    .shape = framework::ValueType::kSet,
    .descriptions = checkMySQLDescriptions,
    .attributes = schemaCheckMySQL,
    .writer = checkConfigToAPIMySQL,
    .reader = checkAPIToStateMySQL,
    .hash = hashCheckMySQL,
    .target = targetNone(),
};

}  // namespace quorvane
