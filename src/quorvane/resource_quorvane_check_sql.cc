// The part the mysql and postgresql check types of quorvane_check share: both
// run an SQL query against a database given by a connection string. The reader
// knows only "dsn" and "sql" and ignores every other key.
#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

attrDescrs makeCheckSQLDescriptions(const char* database) {
  return {
      {"dsn", qv::Sprintf("The connect DSN for the %s instance", database)},
      {"query", "The SQL to use as the query"},
  };
}

framework::SchemaMap makeCheckSQLAttributes(framework::StateFunc queryStateFn) {
  framework::SchemaMap m;
  {
    Schema s;
    s.Type = ValueType::kString;
    s.Required = true;
    s.Sensitive = true;  // a DSN holds the database password
    s.ValidateFn = validateRegexp("dsn", "^.+$");
    m["dsn"] = std::make_shared<Schema>(std::move(s));
  }
  {
    Schema s;
    s.Type = ValueType::kString;
    s.Required = true;
    s.ValidateFn = validateRegexp("query", ".+");
    s.StateFn = std::move(queryStateFn);
    m["query"] = std::make_shared<Schema>(std::move(s));
  }
  return m;
}

qv::Status checkConfigToAPISQL(quorvaneCheck* check, const Value::List& elements,
                               const char* serviceType) {
  check->Type = serviceType;
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    if (elem.count("dsn")) check->config()["dsn"] = elemString(elem, "dsn");
    if (elem.count("query")) check->config()["sql"] = elemString(elem, "query");
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateSQL(quorvaneCheck* check, framework::ResourceData* d, const char* block,
                              const framework::HashFunc& hash) {
  auto text = [&](const char* key) {
    auto it = check->config().find(key);
    return Value(it == check->config().end() ? std::string() : it->second);
  };
  return storeCheckTypeBlock(d, block, Value::Map{{"dsn", text("dsn")}, {"query", text("sql")}},
                             hash);
}

framework::HashCode hashCheckSQL(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashString("dsn");
  w.writeHashString("query");
  return framework::HashString(buf);
}

}  // namespace quorvane
