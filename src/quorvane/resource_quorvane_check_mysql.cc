// The mysql check type of quorvane_check: an SQL query against a MySQL
// database (the shared part is in resource_quorvane_check_sql.cc).
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"

namespace quorvane {

using framework::Schema;
using framework::Value;

attrDescrs makeCheckMySQLDescriptions() { return makeCheckSQLDescriptions("MySQL"); }

framework::SchemaMap makeCheckMySQLAttributes() {
  return makeCheckSQLAttributes(mysqlQueryStateFunc);
}

const std::shared_ptr<Schema>& schemaCheckMySQL() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckMySQL);
  return kSchema;
}

qv::Status checkConfigToAPIMySQL(quorvaneCheck* check, const Value::List& elements) {
  return checkConfigToAPISQL(check, elements, "mysql");
}

qv::Status checkAPIToStateMySQL(quorvaneCheck* check, framework::ResourceData* d) {
  return checkAPIToStateSQL(check, d, "mysql", hashCheckMySQL);
}

framework::HashCode hashCheckMySQL(Value& v) { return hashCheckSQL(v); }

}  // namespace quorvane
