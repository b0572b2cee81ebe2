// The postgresql check type of quorvane_check: an SQL query against a
// PostgreSQL database, service type "postgres" (the shared part is in
// resource_quorvane_check_sql.cc).
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"

namespace quorvane {

using framework::Schema;
using framework::Value;

attrDescrs makeCheckPostgreSQLDescriptions() { return makeCheckSQLDescriptions("PostgreSQL"); }

framework::SchemaMap makeCheckPostgreSQLAttributes() {
  return makeCheckSQLAttributes(suppressWhitespace);
}

const std::shared_ptr<Schema>& schemaCheckPostgreSQL() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckPostgreSQL);
  return kSchema;
}

qv::Status checkConfigToAPIPostgreSQL(quorvaneCheck* check, const Value::List& elements) {
  return checkConfigToAPISQL(check, elements, "postgres");
}

qv::Status checkAPIToStatePostgreSQL(quorvaneCheck* check, framework::ResourceData* d) {
  return checkAPIToStateSQL(check, d, "postgresql", hashCheckPostgreSQL);
}

framework::HashCode hashCheckPostgreSQL(Value& v) { return hashCheckSQL(v); }

}  // namespace quorvane
