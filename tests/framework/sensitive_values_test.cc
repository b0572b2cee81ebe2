// Marking an attribute sensitive keeps its values out of every text: the server
// hands them to the masker from whatever configuration or state it receives.
#include "framework/sensitive_values.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "base/mask.h"
#include "framework/codec.h"
#include "framework/provider_server.h"
#include "framework/resource_data.h"
#include "framework/schema_proto.h"
#include "framework/set.h"

namespace framework {
namespace {

// Optional string attribute, the leaf the schemas below are built from; only the flag varies.
std::shared_ptr<Schema> Text(bool sensitive = false) {
  return NewSchema({.Type = ValueType::kString, .Optional = true, .Sensitive = sensitive});
}

// The flag sits on the map itself while its element schema stays unmarked, so a walk that looked
// only at elements would miss it.
std::shared_ptr<Schema> TextMap(bool sensitive) {
  auto s = NewSchema({.Type = ValueType::kMap, .Optional = true, .Sensitive = sensitive});
  s->Elem = Text();
  return s;
}

// Wraps the attributes in a Resource used as Elem, which is what makes the list or set a block.
// The block itself is never marked, so a sensitive attribute inside is found only by descending
// into the Resource.
std::shared_ptr<Schema> Block(ValueType type, SchemaMap attrs) {
  auto r = std::make_shared<Resource>();
  r->Schema = std::move(attrs);
  auto s = NewSchema({.Type = type, .Optional = true});
  s->Elem = r;
  return s;
}

class SensitiveValuesTest : public ::testing::Test {
 protected:
  // The masker's values outlive a single test, so they are dropped here; otherwise a value
  // remembered by one test could be masked in the next.
  void TearDown() override { qv::ForgetSecretValuesForTesting(); }
};

TEST_F(SensitiveValuesTest, EveryTextUnderASensitiveAttributeAtAnyDepth) {
  // The reverse of TextMap: the list is unmarked and its element schema carries the flag.
  auto secretList = NewSchema({.Type = ValueType::kList, .Optional = true});
  secretList->Elem = Text(/*sensitive=*/true);
  SchemaMap schema{
      {"name", Text()},
      {"password", Text(true)},
      {"headers", TextMap(true)},
      {"labels", TextMap(false)},
      {"keys", secretList},
      {"http", Block(ValueType::kList, {{"url", Text()}, {"auth", Text(true)}})},
      {"dns", Block(ValueType::kSet, {{"server", Text()}, {"tsig", Text(true)}})},
  };
  // Open values sit beside secret ones at the same level, so masking too much fails the test just
  // as masking too little does. The last key has no entry in the schema and holds an unknown
  // value, which the walk has to get past.
  Value::Map object{
      {"name", Value("open-name")},
      {"password", Value("pw-value-1")},
      {"headers", Value(Value::Map{{"X-Probe-Sig", Value("sig-value-2")},
                                   {"X-Consul-Extra", Value("extra-value-3")}})},
      {"labels", Value(Value::Map{{"team", Value("open-team")}})},
      {"keys", Value(Value::List{Value("key-value-4")})},
      {"http", Value(Value::List{Value(Value::Map{{"url", Value("https://open.example/")},
                                                  {"auth", Value("auth-value-5")}})})},
      {"dns", Value(Set(nullptr, {Value(Value::Map{{"server", Value("open-server")},
                                                   {"tsig", Value("tsig-value-6")}})}))},
      {"unknown_elsewhere", Value::Unknown()},
  };
  RememberSensitiveValues(schema, Value(object));
  // The line repeats the known texts of the object plus one header name. Six values must turn into
  // asterisks, while X-Probe-Sig stays readable because it is a map key and not a value.
  const std::string line =
      "open-name pw-value-1 sig-value-2 extra-value-3 open-team key-value-4 "
      "https://open.example/ auth-value-5 open-server tsig-value-6 X-Probe-Sig";
  EXPECT_EQ(qv::MaskSecrets(line),
            "open-name ******** ******** ******** open-team ******** https://open.example/ "
            "******** open-server ******** X-Probe-Sig");
}

// The server skips the walk for a schema without a sensitive attribute: the
// test must see every place one can hide.
TEST_F(SensitiveValuesTest, HoldsSensitiveFindsEveryKindOfSensitiveAttribute) {
  auto secretList = NewSchema({.Type = ValueType::kList, .Optional = true});
  secretList->Elem = Text(/*sensitive=*/true);
  // The false cases guard against an answer that is simply always true. The nested case puts the
  // marked attribute two blocks down, a list inside a set, so looking one level deep is not
  // enough.
  const struct {
    const char* name;
    SchemaMap schema;
    bool holds;
  } cases[] = {
      {"none", {{"name", Text()}, {"labels", TextMap(false)}}, false},
      {"empty", {}, false},
      {"an attribute", {{"name", Text()}, {"password", Text(true)}}, true},
      {"a map", {{"headers", TextMap(true)}}, true},
      {"list elements", {{"keys", secretList}}, true},
      {"in a block", {{"http", Block(ValueType::kList, {{"auth", Text(true)}})}}, true},
      {"in a nested block",
       {{"a", Block(ValueType::kSet, {{"b", Block(ValueType::kList, {{"c", Text(true)}})}})}},
       true},
      {"blocks without", {{"http", Block(ValueType::kList, {{"url", Text()}})}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(HoldsSensitive(c.schema), c.holds) << c.name;
}

// A handler whose error quotes its request, as a service's 400 does: the header
// values come back masked in the diagnostic, whatever the header is called.
TEST_F(SensitiveValuesTest, AnErrorQuotingTheRequestShowsNoHeaderValue) {
  auto def = std::make_shared<Provider>();
  auto r = std::make_shared<Resource>();
  r->Schema = {{"name", Text()}, {"headers", TextMap(true)}};
  // The body is quoted twice: %q wraps the key and value, then the outer %q escapes those quotes
  // again. A header therefore shows up as \"name\":\"value\" in the error, the form the search
  // below expects.
  r->Create = [](ResourceData* d, const Meta&) {
    std::string body;
    for (const auto& [k, v] : d->Get("headers").AsMap())
      body += qv::Sprintf("%q:%q,", k, v.AsString());
    return qv::Errorf("API response code 400: {\"message\":%q}", "{" + body + "}");
  };
  r->Read = [](ResourceData*, const Meta&) { return Status::OK(); };
  r->Delete = [](ResourceData*, const Meta&) { return Status::OK(); };
  def->ResourcesMap["t_thing"] = r;
  ProviderServer server([def] { return def; });

  // The wire type includes the implicit id, so the encoded object has to carry an id as well; it
  // is null because nothing has been created yet.
  const WireTypePtr type = WireTypeOf(*WithImplicitId(r->Schema));
  Value config(Value::Map{{"id", Value()},
                          {"name", Value("n")},
                          {"headers", Value(Value::Map{{"X-Probe-Sig", Value("ProbeSig1x")},
                                                       {"X-Consul-Extra", Value("Extra2x")}})}});
  tfplugin5::ApplyResourceChange::Request req;
  req.set_type_name("t_thing");
  // A null prior state with a non-null planned state is what makes this apply a create, and so
  // runs the Create handler above.
  req.mutable_prior_state()->set_msgpack(*EncodeMsgpack(Value(), *type));
  req.mutable_planned_state()->set_msgpack(*EncodeMsgpack(config, *type));
  req.mutable_config()->set_msgpack(*EncodeMsgpack(config, *type));
  tfplugin5::ApplyResourceChange::Response resp;
  server.ApplyResourceChange(req, &resp);
  ASSERT_EQ(resp.diagnostics_size(), 1);
  // Summary and detail are joined so that a leak in either one is caught.
  const std::string shown = resp.diagnostics(0).summary() + resp.diagnostics(0).detail();
  // The first check proves that the quoted request reached the diagnostic with its header name
  // intact; without it, the two absence checks would also pass on an empty message.
  EXPECT_NE(shown.find(R"(\"X-Probe-Sig\":\"********\")"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ProbeSig1x"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Extra2x"), std::string::npos) << shown;
}

}  // namespace
}  // namespace framework
