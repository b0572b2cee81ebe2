// mysql and postgresql share one shape; both are run through the same table.
#include <gtest/gtest.h>

#include "check_type_harness.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace type_harness;

TEST(SQLTypes, WriteReadHash) {
  struct Type {
    std::string block, service;
    checkConfigToAPIFunc writer;
    checkAPIToStateFunc reader;
    framework::HashCode (*hash)(Value&);
    // Held by reference, so the shared pointer it names must outlive the table.
    const std::shared_ptr<framework::Schema>& schema;
  };
  const std::vector<Type> types = {
      {"mysql", "mysql", kCheckMySQL.writer, kCheckMySQL.reader, kCheckMySQL.hash,
       kCheckMySQL.schema()},
      {"postgresql", "postgres", kCheckPostgreSQL.writer, kCheckPostgreSQL.reader,
       kCheckPostgreSQL.hash, kCheckPostgreSQL.schema()},
  };
  for (const Type& t : types) {
    SCOPED_TRACE(t.block);
    written w =
        writeBlock(t.writer, t.schema, {{"dsn", Value("d")}, {"query", Value(" SELECT 1 ")}});
    EXPECT_EQ(w.check.Type, t.service);
    // The query attribute is sent under the key sql, and its outer blanks go out as written;
    // trimming belongs to the hash and the comparison.
    EXPECT_EQ(w.config(), (Config{{"dsn", "d"}, {"sql", " SELECT 1 "}}));

    // The missing dsn reads as "", and the unknown key x causes neither an error nor a log line.
    readBack r = readBlock(t.reader, t.block, t.service, {{"sql", "SELECT 1"}, {"x", "1"}});
    ASSERT_TRUE(r.status.ok());
    EXPECT_TRUE(r.logs.empty());
    EXPECT_EQ(r.elem().at("dsn").AsString(), "");
    EXPECT_EQ(r.elem().at("query").AsString(), "SELECT 1");

    Value padded(Value::Map{{"dsn", Value("d")}, {"query", Value(" SELECT 1 ")}});
    Value trimmed(Value::Map{{"dsn", Value("d")}, {"query", Value("SELECT 1")}});
    // Outer blanks must not change the hash, or " SELECT 1 " in the configuration and "SELECT 1"
    // read back would be two set elements.
    EXPECT_EQ(t.hash(padded), t.hash(trimmed));
    EXPECT_EQ(t.hash(trimmed), framework::HashString("dSELECT 1"));
    EXPECT_TRUE(
        t.schema->ElemResource()->Schema.at("query")->Equivalent(Value(" q\n"), Value("q")));
    // The reader is chosen by the service's type.
    EXPECT_EQ(findCheckTypeByServiceType(t.service)->block, t.block);
  }
  // The lookup takes service types only: the postgresql block is found under postgres, and its
  // block name finds nothing.
  EXPECT_EQ(findCheckTypeByServiceType("postgresql"), nullptr);
}

}  // namespace
}  // namespace quorvane
