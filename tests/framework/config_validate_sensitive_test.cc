// Validation messages of sensitive attributes name the attribute, never the value.
#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "framework/config_validate.h"
#include "framework/set.h"

namespace framework {
namespace {

std::shared_ptr<Schema> Attr(ValueType type, bool sensitive, ValidateFunc fn) {
  auto s = std::make_shared<Schema>();
  s->Type = type;
  s->Optional = true;
  s->Sensitive = sensitive;
  s->ValidateFn = std::move(fn);
  if (type == ValueType::kMap) {
    auto e = std::make_shared<Schema>();
    e->Type = ValueType::kString;
    e->ValidateFn = s->ValidateFn;
    s->Elem = e;
  }
  return s;
}

Diagnostics Refuse(std::string msg) {
  Diagnostics d;
  d.errors.push_back(qv::Status::Error(std::move(msg)));
  return d;
}

// Quotes the whole value, as most validators do.
Diagnostics QuotesValue(const Value& v, const std::string& key) {
  if (v.kind() != Value::Kind::kString) return {};
  return Refuse(
      qv::Sprintf("Invalid %s specified (%q): regexp failed to match string", key, v.AsString()));
}

// Quotes a piece of the value only.
Diagnostics QuotesAPiece(const Value& v, const std::string& key) {
  (void)key;
  return Refuse("Path is present on URL (HINT: drop the " + v.AsString().substr(8) + ")");
}

TEST(ValidateSensitive, MessagesNeverCarryTheValue) {
  SchemaMap schema{{"open", Attr(ValueType::kString, false, QuotesValue)},
                   {"secret", Attr(ValueType::kString, true, QuotesValue)},
                   {"hook", Attr(ValueType::kString, true, QuotesAPiece)},
                   {"headers", Attr(ValueType::kMap, true, QuotesValue)}};
  Value::Map config{{"open", Value("visible")},
                    {"secret", Value("hunter2\"x")},
                    {"hook", Value("https://h/T0KEN-12345")},
                    {"headers", Value(Value::Map{{"Authorization", Value("Bearer zz9")}})}};
  std::string all;
  for (const Diag& d : ValidateConfig(schema, config)) all += d.summary + "\n";
  EXPECT_NE(all.find("Invalid open specified (\"visible\")"), std::string::npos) << all;
  EXPECT_NE(all.find("Invalid secret specified (\"********\"): regexp failed"), std::string::npos)
      << all;
  EXPECT_NE(all.find("invalid value for \"hook\" (not shown: the attribute is sensitive)"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("Invalid headers.Authorization specified (\"********\")"), std::string::npos)
      << all;
  for (const char* secret : {"hunter2", "T0KEN", "zz9"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
  }
}

// A sensitive attribute in a set element, as a check-type block holds it.
SchemaMap trapSchema(ValidateFunc fn) {
  auto elem = std::make_shared<Resource>();
  elem->Schema["secret"] = Attr(ValueType::kString, true, std::move(fn));
  auto trap = std::make_shared<Schema>();
  trap->Type = ValueType::kSet;
  trap->Optional = true;
  trap->Elem = elem;
  return {{"trap", trap}};
}

Value::Map trapConfig(const SchemaMap& schema, const char* secret) {
  Value::Map e{{"secret", Value(secret)}};
  return {{"trap", Value(Set(HashResource(schema.at("trap")->ElemResource()), {Value(e)}))}};
}

// The attribute's name in a message is no piece of its value: the message
// stays whole, the value masked.
TEST(ValidateSensitive, TheAttributesNameIsNoPieceOfItsValue) {
  auto says = [](const Value& v, const std::string&) {
    return Refuse(qv::Sprintf(
        "Invalid secret specified (%q): expected letters, digits and underscores", v.AsString()));
  };
  SchemaMap schema = trapSchema(says);
  std::vector<Diag> got = ValidateConfig(schema, trapConfig(schema, "my secret!"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary,
            "Invalid secret specified (\"********\"): expected letters, digits and underscores");
}

// Where a piece still shows, the message names the attribute by its path,
// without the set element's contents: also a piece beside the attribute's name
// when the value holds the name.
TEST(ValidateSensitive, AMessageThatShowsAPieceNamesThePath) {
  for (const auto& [value, from] : std::vector<std::pair<const char*, size_t>>{
           {"abcdefghij", 3}, {"abcdesecretfghij", 0}, {"abcdesecretfghij", 5}}) {
    auto quotesAPiece = [from = from](const Value& v, const std::string&) {
      return Refuse("bad part " + v.AsString().substr(from, 11));
    };
    SchemaMap schema = trapSchema(quotesAPiece);
    std::vector<Diag> got = ValidateConfig(schema, trapConfig(schema, value));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary,
              "invalid value for \"trap.secret\" (not shown: the attribute is sensitive)")
        << value << " from " << from;
  }
}

}  // namespace
}  // namespace framework
