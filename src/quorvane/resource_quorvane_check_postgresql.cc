// The postgresql check type of quorvane_check: an SQL query against a
// PostgreSQL database, service type "postgres" (the shared part is in
// resource_quorvane_check_sql.cc).
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/resource_quorvane_check_sql.h"

namespace quorvane {

using framework::Value;

namespace {

// Binds the shared SQL check code to PostgreSQL. The functions forward to the shared descriptions,
// schema, writer, reader and hash, and the table gathers them, so a change to the forwarded
// behavior belongs in the shared code.
const attrDescrs& checkPostgreSQLDescriptions() {
  static const attrDescrs* const t = new attrDescrs(checkSQLDescriptions("PostgreSQL"));
  return *t;
}

// The function passed here is the only part of the schema chosen for PostgreSQL; the MySQL check
// passes a different one.
framework::SchemaMap schemaCheckPostgreSQL() { return checkSQLAttributes(suppressWhitespace); }

qv::Status checkConfigToAPIPostgreSQL(quorvaneCheck* check, const Value::List& elements) {
  // This is the service type, as in the table below, and not the block name "postgresql" that a
  // configuration uses.
  return checkConfigToAPISQL(check, elements, "postgres");
}

qv::Status checkAPIToStatePostgreSQL(quorvaneCheck* check, framework::ResourceData* d) {
  return checkAPIToStateSQL(check, d, kCheckPostgreSQL);
}

framework::HashCode hashCheckPostgreSQL(Value& v) { return hashCheckSQL(v); }

}  // namespace

constexpr checkType kCheckPostgreSQL = {
    .block = "postgresql",
    .serviceType = "postgres",
    .description = "PostgreSQL check configuration",
    .shape = framework::ValueType::kSet,
    .descriptions = checkPostgreSQLDescriptions,
    .attributes = schemaCheckPostgreSQL,
    .writer = checkConfigToAPIPostgreSQL,
    .reader = checkAPIToStatePostgreSQL,
    .hash = hashCheckPostgreSQL,
    .target = targetNone(),
};

}  // namespace quorvane
