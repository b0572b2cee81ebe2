// The mysql check type of quorvane_check: the service runs an SQL query against
// a MySQL database given by a connection string. The reader knows only "dsn" and "sql" and
// ignores every other key.
#include <string>
#include <utility>

#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/utils.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

attrDescrs makeCheckMySQLDescriptions() {
  return {
      {"dsn", "The connect DSN for the MySQL instance"},
      {"query", "The SQL to use as the query"},
  };
}

framework::SchemaMap makeCheckMySQLAttributes() {
  framework::SchemaMap m;
  {
    Schema s;
    s.Type = ValueType::kString;
    s.Required = true;
    s.ValidateFn = validateRegexp("dsn", "^.+$");
    m["dsn"] = std::make_shared<Schema>(std::move(s));
  }
  {
    Schema s;
    s.Type = ValueType::kString;
    s.Required = true;
    s.ValidateFn = validateRegexp("query", ".+");
    s.StateFn = mysqlQueryStateFunc;
    m["query"] = std::make_shared<Schema>(std::move(s));
  }
  return m;
}

const std::shared_ptr<Schema>& schemaCheckMySQL() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckMySQL);
  return kSchema;
}

qv::Status checkConfigToAPIMySQL(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "mysql";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    if (elem.count("dsn")) check->config()["dsn"] = elemString(elem, "dsn");
    if (elem.count("query")) check->config()["sql"] = elemString(elem, "query");
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateMySQL(quorvaneCheck* check, framework::ResourceData* d) {
  auto text = [&](const char* key) {
    auto it = check->config().find(key);
    return Value(it == check->config().end() ? std::string() : it->second);
  };
  return storeCheckTypeBlock(d, "mysql", Value::Map{{"dsn", text("dsn")}, {"query", text("sql")}},
                             hashCheckMySQL);
}

framework::HashCode hashCheckMySQL(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashString("dsn");
  w.writeHashString("query");
  return framework::HashString(buf);
}

}  // namespace quorvane
