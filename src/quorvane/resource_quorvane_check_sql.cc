/*
 * Provides the schema, the two-way translation and the set hash for a check block that holds a
 * connect DSN and a query. The caller supplies what differs between databases: the product name
 * for the descriptions, the service type to send and the function that gives a query's form on
 * reading back. No state is kept between calls.
 */
#include "quorvane/resource_quorvane_check_sql.h"

#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/element.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

attrDescrs checkSQLDescriptions(const char* database) {
  return {
      {"dsn", qv::Sprintf("The connect DSN for the %s instance", database)},
      {"query", "The SQL to use as the query"},
  };
}

framework::SchemaMap checkSQLAttributes(std::string (*queryAsRead)(const Value&)) {
  return {
      // A DSN holds the database password.
      {"dsn", attr({.Type = ValueType::kString,
                    .Required = true,
                    .Sensitive = true,
                    .ValidateFn = validateRegexp("dsn", "^.+$", "a DSN on one line, not empty")})},
      {"query", attr({.Type = ValueType::kString,
                      .Required = true,
                      .ValidateFn = validateRegexp("query", ".+", "a query that is not empty"),
                      .Equivalent = sameAsRead(queryAsRead)})},
  };
}

qv::Status checkConfigToAPISQL(quorvaneCheck* check, const Value::List& elements,
                               const char* serviceType) {
  // The type is set even when the list is empty. With several elements the last one wins, because
  // each pass assigns the same two keys.
  check->Type = serviceType;
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    check->config()["dsn"] = text(elem, "dsn");
    check->config()["sql"] = text(elem, "query");
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateSQL(quorvaneCheck* check, framework::ResourceData* d,
                              const checkType& type) {
  // A key the service did not return becomes an empty text, so the stored block has both
  // attributes in every case.
  auto configText = [&](const char* key) {
    auto it = check->config().find(key);
    return Value(it == check->config().end() ? std::string() : it->second);
  };
  // The query goes out as written and reads back trimmed, the form both
  // types' queries are held in; a written query that differs only in its
  // surrounding blanks is the same query (the framework keeps it).
  Value query(trimUnicodeSpace(configText("sql").AsString()));
  return storeCheckTypeBlock(d, type, {{"dsn", configText("dsn")}, {"query", std::move(query)}});
}

// Writer order is part of the hashed text, so swapping the two calls would give existing elements
// new codes.
framework::HashCode hashCheckSQL(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashString("dsn");
  w.writeHashString("query");
  return framework::HashString(buf);
}

}  // namespace quorvane
