/*
 * Drives a ProviderServer in process with plugin protocol messages and checks the diagnostics,
 * plans and states that come back. The ServerTest fixture holds one provider definition that it
 * shares with its server, so a handler or schema replaced on def_ is the one the server runs. Its
 * helpers encode Value objects by a type's wire type and chain into each other: a plan's response
 * feeds the apply, and the applied state feeds the next plan or read. The type names and special
 * object names used here belong to the test provider, which decides how each call turns out. The
 * last tests build servers and definitions of their own, to look at lazily built types and at the
 * schema self-check.
 */
#include "framework/provider_server.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "framework/codec.h"
#include "framework/equivalence.h"
#include "framework/resource_data.h"
#include "framework/schema_proto.h"
#include "framework/schema_self_check.h"
#include "framework/value_json.h"
#include "testprovider.h"

namespace framework {
namespace {

class ServerTest : public ::testing::Test {
 protected:
  // The token's default comes from QVTEST_TOKEN, so the variables are cleared before the
  // definition is made. A value left in the developer's shell would make the token optional and
  // fill it in where a test expects an error. Configure comes last because it needs both def_ and
  // server_.
  void SetUp() override {
    unsetenv("QVTEST_TOKEN");
    unsetenv("QVTEST_API_KEY");
    def_ = testprovider::New();
    // The factory hands out the fixture's own def_ and not a new definition. Tests rely on this
    // when they replace Exists, Read or Delete on def_ and then call the server.
    server_ = std::make_unique<ProviderServer>([this] { return def_; });
    Configure("1.2.3");
  }

  // Resources are looked up before data sources, so a name in both maps would give the resource's
  // type. The name must be registered in one of them, because the entry found is dereferenced at
  // once. The implicit id is added before the wire type is made, so packed objects can carry an id
  // that the schema itself does not declare.
  WireTypePtr TypeOf(const std::string& name) {
    auto r = def_->ResourcesMap.count(name) ? def_->ResourcesMap[name] : def_->DataSourcesMap[name];
    return WireTypeOf(*WithImplicitId(r->Schema));
  }

  // Uses EXPECT because ASSERT needs a function that returns void. A value that does not encode
  // fails the test and gives "", and the test then runs on with that empty text.
  std::string Pack(const std::string& type, const Value& v) {
    auto b = EncodeMsgpack(v, *TypeOf(type));
    EXPECT_TRUE(b.ok()) << b.status().message();
    return b.ok() ? *b : "";
  }

  // On a decoding error the test is marked as failed and a null Value comes back, so a later
  // IsNull check can hold even though nothing was decoded. Look at the first failure in the
  // output, not at the last.
  Value Unpack(const std::string& type, const tfplugin5::DynamicValue& dv) {
    auto v = DecodeMsgpack(dv.msgpack(), *TypeOf(type));
    EXPECT_TRUE(v.ok()) << v.status().message();
    return v.ok() ? *v : Value();
  }

  // The provider's configuration is encoded by its plain schema, without the implicit id that
  // TypeOf adds for resources. store_dir goes as null, which means left out. The default token "t"
  // is accepted by the test provider, while "bad" makes its hook fail.
  tfplugin5::Configure::Response Configure(const std::string& version,
                                           const std::string& token = "t") {
    tfplugin5::Configure::Request req;
    req.set_terraform_version(version);
    Value cfg(Value::Map{{"token", token}, {"store_dir", Value()}});
    req.mutable_config()->set_msgpack(*EncodeMsgpack(cfg, *WireTypeOf(def_->Schema)));
    tfplugin5::Configure::Response resp;
    server_->Configure(req, &resp);
    return resp;
  }

  // The configuration is sent a second time as the proposed new state. Terraform itself would
  // merge prior computed values into the proposal, so here the server has to take them from
  // prior_state: an update planned through this helper keeps its id although the proposal has
  // none. Nothing is validated on the way, so a test can plan a value that validation refuses.
  tfplugin5::PlanResourceChange::Response Plan(const Value& prior, const Value& config,
                                               const std::string& prior_private = "") {
    tfplugin5::PlanResourceChange::Request req;
    req.set_type_name("qvtest_check");
    req.mutable_prior_state()->set_msgpack(Pack("qvtest_check", prior));
    req.mutable_config()->set_msgpack(Pack("qvtest_check", config));
    req.mutable_proposed_new_state()->set_msgpack(Pack("qvtest_check", config));
    req.set_prior_private(prior_private);
    tfplugin5::PlanResourceChange::Response resp;
    server_->PlanResourceChange(req, &resp);
    return resp;
  }

  // The planned state and the private data are passed on exactly as the plan returned them, as
  // Terraform does, so an apply sees unknown values still marked as unknown. For a destroy the
  // caller passes a plan whose planned state is null and a null config.
  tfplugin5::ApplyResourceChange::Response Apply(
      const Value& prior, const tfplugin5::PlanResourceChange::Response& plan,
      const Value& config) {
    tfplugin5::ApplyResourceChange::Request req;
    req.set_type_name("qvtest_check");
    req.mutable_prior_state()->set_msgpack(Pack("qvtest_check", prior));
    *req.mutable_planned_state() = plan.planned_state();
    req.mutable_config()->set_msgpack(Pack("qvtest_check", config));
    req.set_planned_private(plan.planned_private());
    tfplugin5::ApplyResourceChange::Response resp;
    server_->ApplyResourceChange(req, &resp);
    return resp;
  }

  // Creates the check from config and returns its state.
  Value Create(const Value& config) {
    // A null prior state is what makes this a create. The message after the second check reads
    // diagnostics(0), which exists whenever that message is evaluated, since it is built only when
    // the count is not 0.
    auto plan = Plan(Value(), config);
    EXPECT_EQ(plan.diagnostics_size(), 0);
    auto applied = Apply(Value(), plan, config);
    EXPECT_EQ(applied.diagnostics_size(), 0) << applied.diagnostics(0).summary();
    return Unpack("qvtest_check", applied.new_state());
  }

  // Gives the smallest configuration that validates without a diagnostic, with extra laid over it.
  // Assigning through m[k] lets an extra entry replace a base one: {"type", "ping"} turns http
  // into ping, where an insert would have kept http.
  static Value Config(Value::Map extra = {}) {
    Value::Map m{{"name", "web"}, {"type", "http"}};
    for (auto& [k, v] : extra) m[k] = v;
    return Value(std::move(m));
  }

  std::shared_ptr<Provider> def_;
  std::unique_ptr<ProviderServer> server_;
};

// Writes an attribute path as text for comparison, so the steps metric, 1, tags become
// ".metric[1].tags". A string key is put in quotes to tell it from a list index. A diagnostic
// without a path gives "".
std::string PathText(const tfplugin5::AttributePath& p) {
  std::string out;
  for (const auto& s : p.steps()) {
    if (s.has_attribute_name()) out += "." + s.attribute_name();
    if (s.has_element_key_int()) out += "[" + std::to_string(s.element_key_int()) + "]";
    if (s.has_element_key_string()) out += "[\"" + s.element_key_string() + "\"]";
  }
  return out;
}

TEST_F(ServerTest, SchemaDeclaresBlocksAttributesAndImplicitId) {
  // Set on the shared definition before GetSchema is called, so the text has to travel from the
  // definition into the response.
  def_->ResourcesMap.at("qvtest_check")->Description = "A check";
  tfplugin5::GetProviderSchema::Response resp;
  server_->GetSchema({}, &resp);
  const auto& token = resp.provider().block().attributes();
  // A name that is not found gives an empty Attribute, with false flags and empty texts. The
  // checks that expect a value then fail with a readable message instead of reading past the list.
  // A check that a flag is false would pass for a missing attribute, so it needs a positive check
  // beside it.
  auto find = [](const auto& attrs, const std::string& n) {
    for (const auto& a : attrs)
      if (a.name() == n) return a;
    return tfplugin5::Schema::Attribute();
  };
  EXPECT_TRUE(find(token, "token").required());
  EXPECT_TRUE(find(token, "token").sensitive());
  EXPECT_EQ(find(token, "token").description(), "Token");
  const auto& check = resp.resource_schemas().at("qvtest_check").block();
  EXPECT_EQ(check.description(), "A check");
  auto id = find(check.attributes(), "id");
  EXPECT_TRUE(id.optional() && id.computed());
  EXPECT_EQ(id.description(), "The identifier of the object.");
  // Types travel as JSON text and are compared letter by letter, so a space or another order of
  // the parts would fail here.
  EXPECT_EQ(find(check.attributes(), "tags").type(), R"(["set","string"])");
  EXPECT_EQ(find(check.attributes(), "limit").type(), R"("number")");
  EXPECT_TRUE(find(check.attributes(), "created").computed());
  std::map<std::string, tfplugin5::Schema::NestedBlock> blocks;
  // Indexing this map with a missing name gives an empty block, whose min_items is 0. The nesting
  // check on collector is what proves that the block is there.
  for (const auto& b : check.block_types()) blocks[b.type_name()] = b;
  EXPECT_EQ(blocks["collector"].nesting(), tfplugin5::Schema::NestedBlock::SET);
  EXPECT_EQ(blocks["collector"].min_items(), 0);  // optional: may be left out
  EXPECT_EQ(blocks["http"].max_items(), 1);
  EXPECT_EQ(blocks["metric"].nesting(), tfplugin5::Schema::NestedBlock::LIST);
  EXPECT_EQ(blocks["metric"].block().description(), "Metrics");
  ASSERT_EQ(blocks["metric"].block().block_types_size(), 1);
  EXPECT_EQ(blocks["metric"].block().block_types(0).type_name(), "option");

  const auto& info = resp.data_source_schemas().at("qvtest_info").block();
  // details is a list of objects, yet it is served as an attribute with an object type, so the
  // data source has no nested blocks at all.
  EXPECT_EQ(info.block_types_size(), 0);
  EXPECT_EQ(find(info.attributes(), "details").type(),
            R"(["list",["object",{"name":"string","port":"number"}]])");

  // With the environment default set, the required token is declared optional.
  setenv("QVTEST_TOKEN", "env", 1);
  // A second server on a fresh definition, made after the variable was set, so nothing worked out
  // without the default can be reused.
  ProviderServer again(testprovider::New);
  tfplugin5::GetProviderSchema::Response resp2;
  again.GetSchema({}, &resp2);
  auto t2 = find(resp2.provider().block().attributes(), "token");
  EXPECT_TRUE(t2.optional());
  EXPECT_FALSE(t2.required());
  // The environment belongs to the whole process, so the variable is removed again for the tests
  // that follow. The checks since setenv are EXPECTs, which do not leave the function early.
  unsetenv("QVTEST_TOKEN");
}

// One configuration holds seven mistakes, so the test also shows that validation goes on after the
// first. The first metric is correct and the second is not, which is why the index in
// ".metric[1].tags" proves something: an index that was always 0 would be caught.
TEST_F(ServerTest, ValidationReportsWithPaths) {
  Value metric0(Value::Map{{"name", "a"}});
  Value metric1(Value::Map{{"name", "b"}, {"tags", Value(std::vector<std::string>{"nocat"})}});
  Value http(Value::Map{{"url", "u"}});
  Value http2(Value::Map{{"url", "v"}});
  Value cfg = Config({{"type", "gopher"},
                      {"notes", "n"},
                      {"description", "d"},
                      {"period", "soon"},
                      {"created", 5},
                      {"metric", Value::List{metric0, metric1}},
                      {"http", Value::List{http, http2}}});
  tfplugin5::ValidateResourceTypeConfig::Request req;
  req.set_type_name("qvtest_check");
  req.mutable_config()->set_msgpack(Pack("qvtest_check", cfg));
  tfplugin5::ValidateResourceTypeConfig::Response resp;
  server_->ValidateResourceTypeConfig(req, &resp);
  std::map<std::string, std::string> got;
  // Several diagnostics on one path are joined, so none is lost. A path that got none reads back
  // as "" below, where the search finds nothing and the check fails.
  for (const auto& d : resp.diagnostics()) got[PathText(d.attribute())] += d.summary() + "|";
  EXPECT_NE(got[".type"].find("unsupported type \"gopher\""), std::string::npos);
  EXPECT_NE(got[".notes"].find("conflicts with description"), std::string::npos);
  EXPECT_NE(got[".description"].find("conflicts with notes"), std::string::npos);
  EXPECT_NE(got[".period"].find("invalid duration"), std::string::npos);
  EXPECT_NE(got[".created"].find("cannot be set"), std::string::npos);
  EXPECT_NE(got[".metric[1].tags"].find("has no category"), std::string::npos);
  EXPECT_NE(got[".http"].find("1 item maximum"), std::string::npos);
  // One each for type, notes, description, period, created, the tags of the second metric, and
  // http. The conflict between notes and description counts twice because it is reported on both
  // sides. The exact total catches any extra diagnostic the searches above would miss.
  EXPECT_EQ(resp.diagnostics_size(), 7) << resp.DebugString();
}

TEST_F(ServerTest, ValidationSkipsUnknownsAndKeepsWarnings) {
  // name, period and the one tag are unknown, as they are when they come from an object not yet
  // created. A duration or a tag's category cannot be judged before its text is known, so none of
  // them may give an error. The one diagnostic that remains must be a warning.
  Value cfg = Config({{"type", "ping"},
                      {"name", Value::Unknown()},
                      {"period", Value::Unknown()},
                      {"tags", Set(HashStringValue, {Value::Unknown()})}});
  tfplugin5::ValidateResourceTypeConfig::Request req;
  req.set_type_name("qvtest_check");
  req.mutable_config()->set_msgpack(Pack("qvtest_check", cfg));
  tfplugin5::ValidateResourceTypeConfig::Response resp;
  server_->ValidateResourceTypeConfig(req, &resp);
  ASSERT_EQ(resp.diagnostics_size(), 1) << resp.DebugString();
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::WARNING);
}

// Sends four forms of the same attribute, which needs at least one item. An empty set is written
// and counts 0, so it is refused. Null was left out and has nothing to count, one text meets the
// minimum, and an unknown set may still turn out large enough.
TEST_F(ServerTest, SetOfTextsCountsItsMinimum) {
  auto validate = [&](const Value& labels) {
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name("qvtest_thing");
    req.mutable_config()->set_msgpack(
        Pack("qvtest_thing", Value(Value::Map{{"name", "n"}, {"labels", labels}})));
    tfplugin5::ValidateResourceTypeConfig::Response resp;
    server_->ValidateResourceTypeConfig(req, &resp);
    return resp;
  };
  auto empty = validate(Value(Set(HashStringValue)));
  ASSERT_EQ(empty.diagnostics_size(), 1);
  EXPECT_EQ(empty.diagnostics(0).summary(),
            "labels: attribute supports 1 item as a minimum, config has 0 declared");
  EXPECT_EQ(validate(Value()).diagnostics_size(), 0);  // left out: nothing to count
  EXPECT_EQ(validate(Value(std::vector<std::string>{"x"})).diagnostics_size(), 0);
  EXPECT_EQ(validate(Value::Unknown()).diagnostics_size(), 0);
}

TEST_F(ServerTest, ProviderConfigRequiredAndDefaults) {
  tfplugin5::PrepareProviderConfig::Request req;
  // An empty object, so the required token is missing. The same request is sent twice, and the
  // environment alone decides whether it passes.
  req.mutable_config()->set_msgpack(*EncodeMsgpack(Value(Value::Map{}), *WireTypeOf(def_->Schema)));
  tfplugin5::PrepareProviderConfig::Response resp;
  server_->PrepareProviderConfig(req, &resp);
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(PathText(resp.diagnostics(0).attribute()), ".token");
  setenv("QVTEST_TOKEN", "from-env", 1);
  tfplugin5::PrepareProviderConfig::Response resp2;
  server_->PrepareProviderConfig(req, &resp2);
  // Removed before the checks, so a failing one cannot leave the variable set for another test.
  unsetenv("QVTEST_TOKEN");
  EXPECT_EQ(resp2.diagnostics_size(), 0);
  auto prepared = DecodeMsgpack(resp2.prepared_config().msgpack(), *WireTypeOf(def_->Schema));
  // The default has to be in the prepared configuration as well, since Terraform passes that on to
  // Configure.
  EXPECT_EQ(prepared->AsMap().at("token"), Value("from-env"));
}

TEST_F(ServerTest, ConfigureStoresVersionAndReportsHookErrors) {
  EXPECT_EQ(def_->TerraformVersion, "1.2.3");
  // SetUp has already configured the server with version 1.2.3 and an accepted token. This second
  // call is refused by the hook, so it must not disturb what the first one set up.
  auto resp = Configure("0.12.31", "bad");
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).summary(), "Error initializing test provider: token refused");
  // The earlier meta stays in use.
  tfplugin5::ReadDataSource::Request req;
  req.set_type_name("qvtest_info");
  req.mutable_config()->set_msgpack(Pack("qvtest_info", Value(Value::Map{{"name", "x"}})));
  tfplugin5::ReadDataSource::Response ds;
  server_->ReadDataSource(req, &ds);
  ASSERT_EQ(ds.diagnostics_size(), 0);
  Value st = Unpack("qvtest_info", ds.state());
  EXPECT_EQ(st.AsMap().at("message"), Value("hello, x"));
  EXPECT_EQ(st.AsMap().at("id"), Value("info-x"));
  // Still the version from SetUp and not 0.12.31, which shows that the data source ran with what
  // the accepted call had made.
  EXPECT_EQ(st.AsMap().at("terraform_version"), Value("1.2.3"));
  EXPECT_EQ(st.AsMap().at("details").AsList()[1].AsMap().at("port"), Value(0));
}

TEST_F(ServerTest, DataSourceErrorGivesNoState) {
  tfplugin5::ReadDataSource::Request req;
  req.set_type_name("qvtest_info");
  req.mutable_config()->set_msgpack(Pack("qvtest_info", Value(Value::Map{{"name", "missing"}})));
  tfplugin5::ReadDataSource::Response ds;
  server_->ReadDataSource(req, &ds);
  ASSERT_EQ(ds.diagnostics_size(), 1);
  // On an error the state field is left unset altogether, which is different from a state that
  // holds an encoded null.
  EXPECT_FALSE(ds.has_state());
}

// The written forms are planned and stay in state after apply, though the
// service keeps its own (whole seconds, trimmed notes).
TEST_F(ServerTest, CreatePlansUnknownComputedAndKeepsTheWrittenForms) {
  Value cfg = Config({{"period", "1m"}, {"notes", "  spaced  "}});
  auto plan = Plan(Value(), cfg);
  ASSERT_EQ(plan.diagnostics_size(), 0);
  // This flag tells Terraform to tolerate small differences between configuration, plan and state
  // and to log them, where it would otherwise stop with an error about an inconsistent provider.
  EXPECT_TRUE(plan.legacy_type_system());
  Value planned = Unpack("qvtest_check", plan.planned_state());
  const auto& p = planned.AsMap();
  EXPECT_TRUE(p.at("id").IsUnknown());
  EXPECT_TRUE(p.at("created").IsUnknown());
  EXPECT_TRUE(p.at("timeout").IsUnknown());  // optional+computed, unset
  EXPECT_EQ(p.at("period"), Value("1m"));
  EXPECT_EQ(p.at("notes"), Value("  spaced  "));
  // Attributes left out of the configuration are planned in three ways. active and ratio have
  // known values already, true and 0.0, limit has none and stays null, and timeout above is
  // unknown because the service fills it in during the apply.
  EXPECT_EQ(p.at("active"), Value(true));
  EXPECT_EQ(p.at("ratio"), Value(0.0));
  EXPECT_TRUE(p.at("limit").IsNull());
  EXPECT_EQ(plan.requires_replace_size(), 0);

  auto applied = Apply(Value(), plan, cfg);
  ASSERT_EQ(applied.diagnostics_size(), 0);
  EXPECT_TRUE(applied.legacy_type_system());
  EXPECT_EQ(applied.private_(), "");
  Value st = Unpack("qvtest_check", applied.new_state());
  const auto& s = st.AsMap();
  EXPECT_EQ(s.at("period"), Value("1m"));
  EXPECT_EQ(s.at("notes"), Value("  spaced  "));
  EXPECT_EQ(s.at("last_modified"), Value("create 1m"));  // the handler saw what is written
  // rfind with start 0 can match only at the very beginning, so a result of 0 means that the id
  // starts with "/check/".
  EXPECT_EQ(s.at("id").AsString().rfind("/check/", 0), 0u);
  EXPECT_EQ(s.at("timeout"), Value("10s"));
  EXPECT_EQ(s.at("created"), Value(1700000000));
  // Terraform rejects an applied state that still holds unknown values, so each one in the plan
  // must have been replaced, as timeout is by "10s" and created by its number.
  EXPECT_TRUE(st.IsWhollyKnown());
}

// The configuration is spelled differently from how the service keeps it: spaces around the URL,
// 1m for 60s, 10000ms for 10s, and tags out of order. None of these differences may show up as a
// change in the next plan, or users would see a change after each apply.
TEST_F(ServerTest, SamePlanAfterApplyShowsNoChange) {
  Value http(Value::Map{{"url", " http://x/ "},
                        {"headers", Value(std::map<std::string, std::string>{{"a", "b"}})}});
  Value metric(Value::Map{{"name", "m"}, {"option", Value::List{Value(Value::Map{{"key", "k"}})}}});
  Value cfg = Config({{"period", "1m"},
                      {"timeout", "10000ms"},
                      {"tags", Value(std::vector<std::string>{"b:2", "a:1"})},
                      {"collector", Value::List{Value(Value::Map{{"id", "c1"}})}},
                      {"http", Value::List{http}},
                      {"metric", Value::List{metric}}});
  Value state = Create(cfg);
  // The handler saw the configured URL inside the set element and stored it.
  EXPECT_EQ(state.AsMap().at("http").AsSet().List()[0].AsMap().at("url"), Value(" http://x/ "));
  EXPECT_EQ(state.AsMap().at("period"), Value("1m"));
  auto plan = Plan(state, cfg);
  ASSERT_EQ(plan.diagnostics_size(), 0);
  Value planned = Unpack("qvtest_check", plan.planned_state());
  EXPECT_EQ(planned, state) << planned.DebugString() << "\n" << state.DebugString();
  EXPECT_EQ(plan.requires_replace_size(), 0);
  // A state holding the service's forms of the URL, the period and the timeout
  // (an import, say): the same values, so the plan keeps them.
  Value canonical = state;
  // The element is changed in a copy, and the set is then built anew with the schema's own SetFn,
  // so the new content is filed under the key that function gives it.
  Value::Map el = canonical.AsMap().at("http").AsSet().List()[0].AsMap();
  el["url"] = Value("http://x/");
  canonical.MutableMap()["http"] =
      Value(Set(def_->ResourcesMap["qvtest_check"]->Schema["http"]->SetFn, {Value(el)}));
  canonical.MutableMap()["timeout"] = Value("10s");
  canonical.MutableMap()["period"] = Value("60s");
  auto kept = Plan(canonical, cfg);
  EXPECT_TRUE(Identical(Unpack("qvtest_check", kept.planned_state()), canonical));
  // The counterpart to the case above. 10000ms is 10 seconds and equals 10s, but not 11s, so this
  // is a real change and the configured spelling is planned instead of the stored one.
  Value changed = canonical;
  changed.MutableMap()["timeout"] = Value("11s");
  EXPECT_EQ(Unpack("qvtest_check", Plan(changed, cfg).planned_state()).AsMap().at("timeout"),
            Value("10000ms"));
  // Deterministic: the same inputs give the same bytes.
  auto again = Plan(state, cfg);
  EXPECT_EQ(again.planned_state().msgpack(), plan.planned_state().msgpack());
  EXPECT_EQ(again.planned_private(), plan.planned_private());
}

// limit stays at 3 through the update and the replacement, so each of those plans has one cause
// for its difference. Leaving it out is then the one change of the last plan.
TEST_F(ServerTest, UpdateInPlaceAndReplacement) {
  Value state = Create(Config({{"limit", 3}}));
  auto plan = Plan(state, Config({{"name", "web2"}, {"limit", 3}}));
  Value planned = Unpack("qvtest_check", plan.planned_state());
  EXPECT_EQ(planned.AsMap().at("name"), Value("web2"));
  // The helper's proposal holds no id, so this value can have come only from the prior state.
  EXPECT_EQ(planned.AsMap().at("id"), state.AsMap().at("id"));
  EXPECT_EQ(plan.requires_replace_size(), 0);
  auto applied = Apply(state, plan, Config({{"name", "web2"}, {"limit", 3}}));
  ASSERT_EQ(applied.diagnostics_size(), 0);
  Value st = Unpack("qvtest_check", applied.new_state());
  EXPECT_EQ(st.AsMap().at("name"), Value("web2"));
  // No period is configured, so the update handler saw 60s. The create test finds "create 1m" here
  // because it writes 1m itself.
  EXPECT_EQ(st.AsMap().at("last_modified"), Value("update 60s"));

  auto replace = Plan(st, Config({{"name", "web2"}, {"type", "ping"}, {"limit", 3}}));
  // Exactly one path: type forces a replacement, while the unchanged name and limit must not be
  // listed with it.
  ASSERT_EQ(replace.requires_replace_size(), 1);
  EXPECT_EQ(PathText(replace.requires_replace(0)), ".type");
  // Removing an optional value plans it away; nothing forces a replacement.
  auto removed = Plan(st, Config({{"name", "web2"}}));
  EXPECT_TRUE(Unpack("qvtest_check", removed.planned_state()).AsMap().at("limit").IsNull());
  EXPECT_EQ(removed.requires_replace_size(), 0);
}

// The object's name tells the test provider which step has to fail. What goes back into state
// follows what exists at the service afterwards: null if nothing was created, the partial object
// once it has an id, and the prior state when an update or a delete did not happen.
TEST_F(ServerTest, ApplyFailures) {
  // Create failing before an identifier: nothing is kept.
  auto plan = Plan(Value(), Config({{"name", "fail-before-id"}}));
  auto a = Apply(Value(), plan, Config({{"name", "fail-before-id"}}));
  ASSERT_EQ(a.diagnostics_size(), 1);
  EXPECT_TRUE(Unpack("qvtest_check", a.new_state()).IsNull());
  // Create failing after the identifier was set: the partial object is returned.
  plan = Plan(Value(), Config({{"name", "fail-after-id"}}));
  a = Apply(Value(), plan, Config({{"name", "fail-after-id"}}));
  ASSERT_EQ(a.diagnostics_size(), 1);
  Value partial = Unpack("qvtest_check", a.new_state());
  EXPECT_FALSE(partial.AsMap().at("id").AsString().empty());
  // The plan held unknown values, and the handler stopped before filling them all in. They must be
  // resolved even beside an error, because Terraform does not store unknown values.
  EXPECT_TRUE(partial.IsWhollyKnown());
  // Update failing: the prior state comes back.
  Value state = Create(Config());
  plan = Plan(state, Config({{"name", "fail-update"}}));
  a = Apply(state, plan, Config({{"name", "fail-update"}}));
  ASSERT_EQ(a.diagnostics_size(), 1);
  EXPECT_EQ(Unpack("qvtest_check", a.new_state()), state);
  // Delete failing keeps the state; a successful delete gives null.
  Value doomed = Create(Config({{"name", "fail-delete"}}));
  tfplugin5::PlanResourceChange::Response destroy;
  // 0xc0 is nil in msgpack. A null planned state is how Terraform asks for a destroy, so the same
  // response serves for both deletes below.
  destroy.mutable_planned_state()->set_msgpack(std::string("\xc0", 1));
  a = Apply(doomed, destroy, Value());
  ASSERT_EQ(a.diagnostics_size(), 1);
  EXPECT_EQ(Unpack("qvtest_check", a.new_state()), doomed);
  // state is the object whose update failed above. It still exists, so its delete can succeed.
  a = Apply(state, destroy, Value());
  EXPECT_EQ(a.diagnostics_size(), 0);
  EXPECT_TRUE(Unpack("qvtest_check", a.new_state()).IsNull());
}

// The service takes the change, but the read that follows finds no object of this name. This must
// be told apart from a refused change: forgetting the object, or putting back its old values,
// would leave state out of step with the service.
TEST_F(ServerTest, AFailedReadBackKeepsWhatTheServiceAccepted) {
  // Created, then read back as gone: the identifier stays (Terraform taints it) with the error,
  // so the next apply or a destroy finds the object.
  auto plan = Plan(Value(), Config({{"name", "vanish"}}));
  auto a = Apply(Value(), plan, Config({{"name", "vanish"}}));
  ASSERT_EQ(a.diagnostics_size(), 1);
  EXPECT_NE(a.diagnostics(0).summary().find("back after the service accepted it"),
            std::string::npos)
      << a.diagnostics(0).summary();
  Value kept = Unpack("qvtest_check", a.new_state());
  ASSERT_FALSE(kept.IsNull());
  EXPECT_FALSE(kept.AsMap().at("id").AsString().empty());
  // Updated, then the read back failed: state holds the planned values the service took.
  Value state = Create(Config());
  plan = Plan(state, Config({{"name", "vanish"}}));
  a = Apply(state, plan, Config({{"name", "vanish"}}));
  ASSERT_EQ(a.diagnostics_size(), 1);
  Value updated = Unpack("qvtest_check", a.new_state());
  // Unlike the refused update in ApplyFailures, where the prior name comes back, the planned name
  // is kept here because the service has already taken it.
  EXPECT_EQ(updated.AsMap().at("name"), Value("vanish"));
  EXPECT_EQ(updated.AsMap().at("id"), state.AsMap().at("id"));
}

// Tests both sides of the limit. One byte more, 1025, gives an error and no object, and exactly
// 1024 passes. That second id names no object either, yet the import succeeds, since finding the
// object is left to the read that comes after it.
TEST_F(ServerTest, AnOverlongImportIdIsRefusedAtOnce) {
  tfplugin5::ImportResourceState::Request ireq;
  ireq.set_type_name("qvtest_check");
  ireq.set_id(std::string(kMaxImportIDBytes + 1, 'x'));
  tfplugin5::ImportResourceState::Response iresp;
  server_->ImportResourceState(ireq, &iresp);
  EXPECT_EQ(iresp.imported_resources_size(), 0);
  ASSERT_EQ(iresp.diagnostics_size(), 1);
  EXPECT_EQ(iresp.diagnostics(0).summary(),
            "import of qvtest_check: the id is 1025 bytes long; at most 1024 are accepted");
  ireq.set_id(std::string(kMaxImportIDBytes, 'x'));
  tfplugin5::ImportResourceState::Response at_limit;
  server_->ImportResourceState(ireq, &at_limit);
  EXPECT_EQ(at_limit.imported_resources_size(), 1);
}

// Follows an import as Terraform runs it. The import gives little more than the id, the read then
// fills in the rest, and a read of an id that the service does not know gives a null state.
TEST_F(ServerTest, ReadImportAndGone) {
  Value state = Create(Config({{"tags", Value(std::vector<std::string>{"a:1"})}}));
  std::string id = state.AsMap().at("id").AsString();

  tfplugin5::ImportResourceState::Request ireq;
  ireq.set_type_name("qvtest_check");
  ireq.set_id(id);
  tfplugin5::ImportResourceState::Response iresp;
  server_->ImportResourceState(ireq, &iresp);
  ASSERT_EQ(iresp.imported_resources_size(), 1);
  Value imported = Unpack("qvtest_check", iresp.imported_resources(0).state());
  EXPECT_EQ(imported.AsMap().at("id"), Value(id));
  EXPECT_TRUE(imported.AsMap().at("name").IsNull());

  tfplugin5::ReadResource::Request rreq;
  rreq.set_type_name("qvtest_check");
  *rreq.mutable_current_state() = iresp.imported_resources(0).state();
  // This text takes the place of the private data that the import returned. It has to come back
  // unchanged from the read.
  rreq.set_private_("{\"x\":1}");
  tfplugin5::ReadResource::Response rresp;
  server_->ReadResource(rreq, &rresp);
  ASSERT_EQ(rresp.diagnostics_size(), 0);
  EXPECT_EQ(rresp.private_(), "{\"x\":1}");
  Value read = Unpack("qvtest_check", rresp.new_state());
  EXPECT_EQ(read.AsMap().at("name"), Value("web"));
  EXPECT_EQ(read.AsMap().at("tags"), state.AsMap().at("tags"));

  tfplugin5::ReadResource::Request gone;
  gone.set_type_name("qvtest_check");
  Value other = state;
  other.MutableMap()["id"] = Value("/check/none");
  gone.mutable_current_state()->set_msgpack(Pack("qvtest_check", other));
  tfplugin5::ReadResource::Response gresp;
  server_->ReadResource(gone, &gresp);
  // A missing object is not an error. The null state tells Terraform that it is gone, so the next
  // plan can offer to create it again.
  EXPECT_EQ(gresp.diagnostics_size(), 0);
  EXPECT_TRUE(Unpack("qvtest_check", gresp.new_state()).IsNull());
}

TEST_F(ServerTest, ExistsErrorKeepsStateAndEmptyImportIsRefused) {
  auto thing = def_->ResourcesMap["qvtest_thing"];
  // A service that cannot answer must not be taken for an object that does not exist. A null state
  // here would make Terraform forget the object and create a second one, so the error comes back
  // together with the state that was sent.
  thing->Exists = [](ResourceData*, const Meta&) -> Result<bool> {
    return Status::Error("service unavailable");
  };
  Value st(Value::Map{{"id", "/thing/1"}, {"name", "n"}, {"size", 1}});
  tfplugin5::ReadResource::Request rreq;
  rreq.set_type_name("qvtest_thing");
  rreq.mutable_current_state()->set_msgpack(Pack("qvtest_thing", st));
  tfplugin5::ReadResource::Response rresp;
  server_->ReadResource(rreq, &rresp);
  ASSERT_EQ(rresp.diagnostics_size(), 1);
  EXPECT_EQ(rresp.diagnostics(0).summary(), "service unavailable");
  EXPECT_EQ(Unpack("qvtest_thing", rresp.new_state()).AsMap().at("name"), Value("n"));

  // An importer that clears the identifier (an escape it cannot undo) fails the import.
  thing->Importer->State = [](std::shared_ptr<ResourceData> d,
                              const Meta&) -> Result<std::vector<std::shared_ptr<ResourceData>>> {
    // An object without an id cannot be tracked, so the server must turn this result into an
    // error, even though the importer itself reports success.
    d->SetId("");
    return std::vector<std::shared_ptr<ResourceData>>{d};
  };
  tfplugin5::ImportResourceState::Request ireq;
  ireq.set_type_name("qvtest_thing");
  ireq.set_id("bad%zz");
  tfplugin5::ImportResourceState::Response iresp;
  server_->ImportResourceState(ireq, &iresp);
  EXPECT_EQ(iresp.imported_resources_size(), 0);
  ASSERT_EQ(iresp.diagnostics_size(), 1);
  // A handler that throws gives an error, not a crash.
  thing->Read = [](ResourceData*, const Meta& m) -> Status {
    (void)std::any_cast<int>(m);
    return Status::OK();
  };
  // The Exists handler set above fails each time and would answer before Read is reached, so it
  // has to be taken away first.
  thing->Exists = nullptr;
  tfplugin5::ReadResource::Response thrown;
  server_->ReadResource(rreq, &thrown);
  ASSERT_EQ(thrown.diagnostics_size(), 1);
  EXPECT_NE(thrown.diagnostics(0).summary().find("read:"), std::string::npos);
}

// A handler's warnings reach Terraform beside its outcome, masked like errors.
TEST_F(ServerTest, HandlerWarningsBesideTheOutcome) {
  // The handlers are replaced on the shared definition. Read warns and succeeds, Delete warns and
  // fails, so the test sees a warning beside both outcomes.
  auto thing = def_->ResourcesMap["qvtest_thing"];
  thing->Read = [](ResourceData* d, const Meta&) -> Status {
    d->AddWarning("left out: rule 2", "dsn password=pw1");
    return d->Set("size", Value(3));
  };
  thing->Delete = [](ResourceData* d, const Meta&) -> Status {
    d->AddWarning("deleted with a warning", "");
    return Status::Error("still there");
  };
  Value st(Value::Map{{"id", "/thing/1"}, {"name", "n"}, {"size", 1}});
  tfplugin5::ReadResource::Request rreq;
  rreq.set_type_name("qvtest_thing");
  rreq.mutable_current_state()->set_msgpack(Pack("qvtest_thing", st));
  tfplugin5::ReadResource::Response rresp;
  server_->ReadResource(rreq, &rresp);
  ASSERT_EQ(rresp.diagnostics_size(), 1);
  EXPECT_EQ(rresp.diagnostics(0).severity(), tfplugin5::Diagnostic::WARNING);
  EXPECT_EQ(rresp.diagnostics(0).summary(), "left out: rule 2");
  // Only the value after "password=" is replaced, and the rest of the text stays readable. The
  // mask is eight characters long for a value of three, so it does not give away the length.
  EXPECT_EQ(rresp.diagnostics(0).detail(), "dsn password=********");
  // The warning did not stop the read: size went from the 1 that was sent to the 3 that the
  // handler set.
  EXPECT_EQ(Unpack("qvtest_thing", rresp.new_state()).AsMap().at("size"), Value(3));

  tfplugin5::ApplyResourceChange::Request dreq;
  dreq.set_type_name("qvtest_thing");
  dreq.mutable_prior_state()->set_msgpack(Pack("qvtest_thing", st));
  // Planned state and configuration are both null, which makes this apply a destroy and so runs
  // the Delete handler.
  dreq.mutable_planned_state()->set_msgpack(Pack("qvtest_thing", Value()));
  dreq.mutable_config()->set_msgpack(Pack("qvtest_thing", Value()));
  tfplugin5::ApplyResourceChange::Response dresp;
  server_->ApplyResourceChange(dreq, &dresp);
  ASSERT_EQ(dresp.diagnostics_size(), 2);
  // The order matters to the checks: the warning added while the handler ran comes first, and the
  // error it returned comes after it.
  EXPECT_EQ(dresp.diagnostics(0).severity(), tfplugin5::Diagnostic::WARNING);
  EXPECT_EQ(dresp.diagnostics(0).summary(), "deleted with a warning");
  EXPECT_EQ(dresp.diagnostics(1).severity(), tfplugin5::Diagnostic::ERROR);
}

// Eight threads run ten rounds each against one server and one definition, so 80 objects are
// created while other calls are under way. Each round also plans again, since a state mixed up
// with that of another thread would show as a change.
TEST_F(ServerTest, ConcurrentOperations) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. The rest
    // is shared by reference, which is sound because the threads are joined before the function
    // ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        Value cfg = Config({{"name", "n" + std::to_string(t)},
                            {"tags", Value(std::vector<std::string>{"a:1", "b:2"})}});
        auto plan = Plan(Value(), cfg);
        auto applied = Apply(Value(), plan, cfg);
        if (applied.diagnostics_size() != 0) ++failures;
        Value st = Unpack("qvtest_check", applied.new_state());
        if (Unpack("qvtest_check", Plan(st, cfg).planned_state()) != st) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(ServerTest, UpgradeStoredJsonAndRefuseFlatmap) {
  tfplugin5::UpgradeResourceState::Request req;
  req.set_type_name("qvtest_thing");
  // The stored object does not fit today's schema at both ends: it has a key the schema lacks,
  // "gone", and it lacks one the schema has, "labels". The result must hold exactly id, name, size
  // and labels.
  req.mutable_raw_state()->set_json(
      "{\n  \"id\": \"/thing/1\",\n  \"name\": \"n\", \"size\": 2, \"gone\": 1}");
  tfplugin5::UpgradeResourceState::Response resp;
  server_->UpgradeResourceState(req, &resp);
  ASSERT_EQ(resp.diagnostics_size(), 0);
  Value v = Unpack("qvtest_thing", resp.upgraded_state());
  EXPECT_EQ(v.AsMap().at("size"), Value(2));
  EXPECT_EQ(v.AsMap().size(), 4u);  // "gone" dropped, "labels" null
  EXPECT_TRUE(v.AsMap().at("labels").IsNull());

  // Flatmap is the form in which Terraform 0.11 and older wrote their state. The server does not
  // convert it and says so in a diagnostic.
  tfplugin5::UpgradeResourceState::Request old;
  old.set_type_name("qvtest_thing");
  (*old.mutable_raw_state()->mutable_flatmap())["id"] = "/thing/1";
  tfplugin5::UpgradeResourceState::Response oresp;
  server_->UpgradeResourceState(old, &oresp);
  ASSERT_EQ(oresp.diagnostics_size(), 1);
  EXPECT_NE(oresp.diagnostics(0).summary().find("Terraform 0.11 or older"), std::string::npos);
}

TEST_F(ServerTest, MalformedInputGivesDiagnostics) {
  tfplugin5::PlanResourceChange::Request req;
  req.set_type_name("qvtest_check");
  // Well-formed msgpack with the wrong content: 0x81 opens a map of one entry, 0xa3 starts a text
  // of three bytes, "zzz", and 0xc0 is nil. Decoding fails because the type has no such attribute,
  // and the diagnostic must name it so that the cause can be found.
  req.mutable_config()->set_msgpack("\x81\xa3zzz\xc0");
  tfplugin5::PlanResourceChange::Response resp;
  server_->PlanResourceChange(req, &resp);
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_NE(resp.diagnostics(0).detail().find("zzz"), std::string::npos);
  tfplugin5::ValidateResourceTypeConfig::Request v;
  v.set_type_name("nope");
  tfplugin5::ValidateResourceTypeConfig::Response vr;
  server_->ValidateResourceTypeConfig(v, &vr);
  EXPECT_EQ(vr.diagnostics_size(), 1);
}

}  // namespace
}  // namespace framework

namespace framework {
namespace {

// The id that the server adds to a resource is in its wire type, so a configured one decodes
// without trouble and has to be refused by validation.
TEST_F(ServerTest, ConfiguredImplicitIdIsRefused) {
  auto validate = [&](const std::string& type, const Value& cfg) {
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name(type);
    req.mutable_config()->set_msgpack(Pack(type, cfg));
    tfplugin5::ValidateResourceTypeConfig::Response resp;
    server_->ValidateResourceTypeConfig(req, &resp);
    std::string all;
    // All summaries are joined and compared as a whole, so a second diagnostic would fail the
    // check, and "" means that there was none.
    for (const auto& d : resp.diagnostics()) all += d.summary() + "|";
    return all;
  };
  // A known and an unknown id are refused alike. What is wrong is that the key is set at all, so
  // its value does not need to be known, unlike a duration or a tag.
  EXPECT_EQ(validate("qvtest_check", Config({{"id", "mine"}})), "invalid or unknown key: id|");
  EXPECT_EQ(validate("qvtest_check", Config({{"id", Value::Unknown()}})),
            "invalid or unknown key: id|");
  EXPECT_EQ(validate("qvtest_check", Config()), "");
  // A data source that declares "id" itself takes it.
  tfplugin5::ValidateDataSourceConfig::Request req;
  req.set_type_name("qvtest_info");
  req.mutable_config()->set_msgpack(
      Pack("qvtest_info", Value(Value::Map{{"name", "n"}, {"id", "mine"}})));
  tfplugin5::ValidateDataSourceConfig::Response resp;
  server_->ValidateDataSourceConfig(req, &resp);
  EXPECT_EQ(resp.diagnostics_size(), 0) << resp.DebugString();
}

// "" written for a computed string is a value, planned as written: the
// schema refuses it where the service would fill in one of its own (the
// timeout is such), and unset leaves the service's value.
TEST_F(ServerTest, EmptyTextForComputedStringIsPlannedAsWritten) {
  Value cfg = Config({{"timeout", ""}});
  tfplugin5::ValidateResourceTypeConfig::Request req;
  req.set_type_name("qvtest_check");
  req.mutable_config()->set_msgpack(Pack("qvtest_check", cfg));
  tfplugin5::ValidateResourceTypeConfig::Response refused;
  server_->ValidateResourceTypeConfig(req, &refused);
  ASSERT_EQ(refused.diagnostics_size(), 1);
  EXPECT_EQ(refused.diagnostics(0).summary(), "\"timeout\": invalid duration \"\"");
  Value state =
      Unpack("qvtest_check", Apply(Value(), Plan(Value(), Config()), Config()).new_state());
  EXPECT_EQ(state.AsMap().at("timeout"), Value("10s"));
  // With timeout left out of the configuration, the plan keeps the 10s that the service gave, so
  // nothing changes.
  EXPECT_EQ(Unpack("qvtest_check", Plan(state, Config()).planned_state()), state);
  // The Plan helper does not validate, so the text refused above gets this far. The plan must
  // carry "" and must not treat it as unset, which would have kept 10s.
  auto plan = Plan(state, cfg);
  ASSERT_EQ(plan.diagnostics_size(), 0);
  EXPECT_EQ(Unpack("qvtest_check", plan.planned_state()).AsMap().at("timeout"), Value(""));
  // 0 is a value, not "unset".
  auto zero = Plan(state, Config({{"ratio", 0}}));
  EXPECT_EQ(Unpack("qvtest_check", zero.planned_state()).AsMap().at("ratio"), Value(0.0));
}

TEST_F(ServerTest, UnsetCollectionsStayNullAfterCreateAndUpdate) {
  // The handler writes back what it read: an unset set comes back empty.
  Value created = Create(Config());
  EXPECT_TRUE(created.AsMap().at("tags").IsNull()) << created.DebugString();
  // The update touches limit alone, so tags passes through the handler unset once more and must
  // not turn from null into an empty set.
  Value cfg = Config({{"limit", 3}});
  auto plan = Plan(created, cfg);
  Value updated = Unpack("qvtest_check", Apply(created, plan, cfg).new_state());
  EXPECT_EQ(updated.AsMap().at("limit"), Value(3));
  EXPECT_TRUE(updated.AsMap().at("tags").IsNull()) << updated.DebugString();
}

// A refresh of an object nobody touched finds what the apply stored (unset
// values null). An import has nothing held: it keeps the zero values the
// service gives, and a plan after it plans no change, whether the
// configuration leaves them out or writes them; the refresh after that keeps
// them too.
TEST_F(ServerTest, RefreshKeepsUnsetValuesNullAndImportKeepsZeroValues) {
  // limit is configured as 0 and most other attributes are left out, so one object holds both a
  // written zero and unset values. The two must not be confused when the service reports them
  // alike.
  Value metric(Value::Map{{"name", "m"}});
  Value cfg = Config({{"limit", 0}, {"metric", Value::List{metric}}});
  Value created = Create(cfg);
  const Value::Map& c = created.AsMap();
  for (const char* unset : {"notes", "description", "tags"})
    EXPECT_TRUE(c.at(unset).IsNull()) << unset << " in " << created.DebugString();
  EXPECT_EQ(c.at("limit"), Value(0));  // configured: stays as written

  // Runs one refresh with the given state and private data. It expects empty private data back in
  // each case, so the mark that an import leaves must be used up by the first read.
  auto read = [&](const tfplugin5::DynamicValue& current, const std::string& priv) {
    tfplugin5::ReadResource::Request req;
    req.set_type_name("qvtest_check");
    *req.mutable_current_state() = current;
    req.set_private_(priv);
    tfplugin5::ReadResource::Response resp;
    server_->ReadResource(req, &resp);
    EXPECT_EQ(resp.diagnostics_size(), 0);
    EXPECT_EQ(resp.private_(), "");  // the import's mark is gone
    return Unpack("qvtest_check", resp.new_state());
  };
  tfplugin5::DynamicValue current;
  current.set_msgpack(Pack("qvtest_check", created));
  EXPECT_EQ(read(current, "").DebugString(), created.DebugString());

  tfplugin5::ImportResourceState::Request ireq;
  ireq.set_type_name("qvtest_check");
  ireq.set_id(c.at("id").AsString());
  tfplugin5::ImportResourceState::Response iresp;
  server_->ImportResourceState(ireq, &iresp);
  ASSERT_EQ(iresp.imported_resources_size(), 1);
  // The private data of the import goes with its state, as Terraform would send it. It lets the
  // read tell a fresh import, which keeps "" and empty sets, from a refresh of a created object,
  // where the same values become null again.
  Value imported =
      read(iresp.imported_resources(0).state(), iresp.imported_resources(0).private_());
  const Value::Map& i = imported.AsMap();
  EXPECT_EQ(i.at("notes"), Value(""));
  EXPECT_EQ(i.at("description"), Value(""));
  EXPECT_EQ(i.at("limit"), Value(0));
  EXPECT_EQ(i.at("tags").AsSet().Len(), 0);
  const Value::Map& m = i.at("metric").AsList().at(0).AsMap();
  // The rule reaches into nested blocks too: the unit of the metric was never written, and the
  // import holds it as "".
  EXPECT_EQ(m.at("unit"), Value("")) << imported.DebugString();
  EXPECT_EQ(m.at("name"), Value("m"));
  EXPECT_EQ(i.at("name"), Value("web"));
  // The first configuration leaves notes out and the second writes it as "". The imported state
  // holds "", and both must plan exactly that state.
  for (const Value& config :
       {cfg, Config({{"limit", 0}, {"notes", ""}, {"metric", Value::List{metric}}})}) {
    auto plan = Plan(imported, config);
    ASSERT_EQ(plan.diagnostics_size(), 0);
    EXPECT_EQ(Unpack("qvtest_check", plan.planned_state()).DebugString(), imported.DebugString());
  }
  // The import's mark is gone by now, so this refresh can go only by the state it is given. The
  // zero values held there must stay and not turn into null.
  tfplugin5::DynamicValue held;
  held.set_msgpack(Pack("qvtest_check", imported));
  EXPECT_EQ(read(held, "").DebugString(), imported.DebugString());
}

TEST_F(ServerTest, FractionsGoAsShortestTextInPlanAndState) {
  Value cfg = Config({{"ratio", 0.1}});
  auto plan = Plan(Value(), cfg);
  ASSERT_EQ(plan.diagnostics_size(), 0);
  // 0xa3 starts a msgpack text of three bytes, so this finds 0.1 written as text and not as a
  // float. The literal is split because a hex escape in C++ takes in all the hex digits that
  // follow it, and "\xa30" would be read as one escape.
  EXPECT_NE(plan.planned_state().msgpack().find("\xa3"
                                                "0.1"),
            std::string::npos);
  auto applied = Apply(Value(), plan, cfg);
  EXPECT_NE(applied.new_state().msgpack().find("\xa3"
                                               "0.1"),
            std::string::npos);
  EXPECT_EQ(Unpack("qvtest_check", applied.new_state()).AsMap().at("ratio"), Value(0.1));
}

// Terraform calls a refresh-only plan applyable unless the refreshed object is
// identical in memory to the stored one, as read from its state's JSON; a
// number read from a msgpack integer or float is not (another precision). So
// the upgrade of the stored JSON and a refresh of the untouched object give
// back the same bytes, every number as the text the state holds.
TEST_F(ServerTest, RefreshOfAnUntouchedObjectGivesItsNumbersAsTheStateHoldsThem) {
  Value state = Create(Config({{"ratio", 0.5}, {"limit", 3}}));
  tfplugin5::UpgradeResourceState::Request ureq;
  ureq.set_type_name("qvtest_check");
  // The state goes out as JSON, as Terraform stores it, and comes back through the upgrade, which
  // is the first step of a refresh.
  ureq.mutable_raw_state()->set_json(ValueToJson(state).dump());
  tfplugin5::UpgradeResourceState::Response uresp;
  server_->UpgradeResourceState(ureq, &uresp);
  ASSERT_EQ(uresp.diagnostics_size(), 0);
  tfplugin5::ReadResource::Request rreq;
  rreq.set_type_name("qvtest_check");
  *rreq.mutable_current_state() = uresp.upgraded_state();
  tfplugin5::ReadResource::Response rresp;
  server_->ReadResource(rreq, &rresp);
  ASSERT_EQ(rresp.diagnostics_size(), 0);
  EXPECT_EQ(Unpack("qvtest_check", rresp.new_state()), state);
  // Equal values are not enough here: 3 as an integer and 3 as text may compare equal once
  // decoded, but their bytes differ.
  EXPECT_EQ(rresp.new_state().msgpack(), uresp.upgraded_state().msgpack());
  // Each search text is a key followed directly by its number, both with their length byte: 0xa5
  // for the five letters of ratio, then 0xa3 for the three of 0.5. With the key in front, the same
  // digits elsewhere in the object cannot match.
  for (const std::string& number : {std::string("\xa5ratio\xa3"
                                                "0.5"),
                                    std::string("\xa5limit\xa1"
                                                "3"),
                                    std::string("\xa7"
                                                "created\xaa"
                                                "1700000000")})
    for (const auto* dv : {&uresp.upgraded_state(), &rresp.new_state()})
      EXPECT_NE(dv->msgpack().find(number), std::string::npos) << number;
}

// The test provider with every type moved to the functions built on first
// use; builds[name] counts the builds of each.
std::shared_ptr<Provider> BuiltOnFirstUse(std::map<std::string, std::atomic<int>>* builds) {
  auto p = testprovider::New();
  auto move = [builds](std::map<std::string, std::shared_ptr<Resource>>* built,
                       std::map<std::string, ResourceFunc>* funcs) {
    // The counter is created here, on the calling thread, and the function keeps a pointer to it.
    // A std::map does not move its entries, so the pointer stays valid as more are added, and
    // later builds touch only the atomic and not the map. builds must therefore outlive the
    // provider.
    for (const auto& [name, r] : *built) {
      (*funcs)[name] = [count = &(*builds)[name], r] {
        ++*count;
        return r;
      };
    }
    // With the ready-made types removed, the server can find a type only by calling its function.
    built->clear();
  };
  move(&p->ResourcesMap, &p->ResourceFuncs);
  move(&p->DataSourcesMap, &p->DataSourceFuncs);
  return p;
}

TEST(TypesBuiltOnFirstUse, OnceEachOnTheFirstCallThatNamesThem) {
  std::map<std::string, std::atomic<int>> builds;
  auto def = BuiltOnFirstUse(&builds);
  // Two resources and one data source. The entries exist with a count of 0 before anything has
  // been built.
  ASSERT_EQ(builds.size(), 3u);
  ProviderServer server([def] { return def; });
  tfplugin5::GetProviderMetadata::Response meta;
  server.GetMetadata({}, &meta);
  EXPECT_TRUE(meta.server_capabilities().get_provider_schema_optional());
  ASSERT_EQ(meta.resources_size(), 2);
  EXPECT_EQ(meta.resources(0).type_name(), "qvtest_check");
  ASSERT_EQ(meta.data_sources_size(), 1);
  // The metadata lists type names alone, so answering it must not build a type.
  for (const auto& [name, count] : builds) EXPECT_EQ(count, 0) << name;

  // Ten calls at once name one type: it is built once, and they all find it.
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 10; ++i) {
    // The request holds no stored state, so the upgrade has nothing to convert and answers null,
    // the single byte 0xc0. The call still has to look up the type, which is all the test needs.
    // Results are counted in an atomic because the threads finish in any order.
    threads.emplace_back([&] {
      tfplugin5::UpgradeResourceState::Request req;
      req.set_type_name("qvtest_check");
      tfplugin5::UpgradeResourceState::Response resp;
      server.UpgradeResourceState(req, &resp);
      if (resp.diagnostics_size() == 0 && resp.upgraded_state().msgpack() == "\xc0") ++answered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, 10);
  EXPECT_EQ(builds["qvtest_check"], 1);
  // Building one type must not pull in the others.
  EXPECT_EQ(builds["qvtest_info"], 0);

  // The whole schema builds the rest and is the one of the definition built at once.
  tfplugin5::GetProviderSchema::Response lazy, again, eager;
  server.GetSchema({}, &lazy);
  // Asked a second time so that the counts below also show that a built type is kept: they stay at
  // 1.
  server.GetSchema({}, &again);
  for (const auto& [name, count] : builds) EXPECT_EQ(count, 1) << name;
  ProviderServer(testprovider::New).GetSchema({}, &eager);
  EXPECT_TRUE(lazy.server_capabilities().get_provider_schema_optional());
  EXPECT_EQ(lazy.resource_schemas_size(), 2);
  EXPECT_EQ(lazy.data_source_schemas_size(), 1);
  // Protobuf maps have no fixed order when written, so two equal schemas could give different
  // bytes. Deterministic output sorts the keys and makes a comparison of bytes meaningful.
  auto bytes = [](const google::protobuf::MessageLite& m) {
    std::string out;
    google::protobuf::io::StringOutputStream s(&out);
    google::protobuf::io::CodedOutputStream c(&s);
    c.SetSerializationDeterministic(true);
    m.SerializeToCodedStream(&c);
    // The coded stream takes buffer space in advance. Trim gives back the unused part, so out ends
    // at the last byte written before it is returned.
    c.Trim();
    return out;
  };
  EXPECT_EQ(bytes(lazy), bytes(eager));
  EXPECT_EQ(bytes(again), bytes(eager));

  tfplugin5::UpgradeResourceState::Request req;
  // A name without a ready type or a function gives an error that names it.
  req.set_type_name("qvtest_nothing");
  tfplugin5::UpgradeResourceState::Response resp;
  server.UpgradeResourceState(req, &resp);
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).summary(), "unknown resource type \"qvtest_nothing\"");
}

// The test provider itself must pass, since the other tests stand on it. The second definition
// then has one mistake per attribute, and all are expected from a single call, so the check must
// not stop at the first.
TEST(CheckProviderSchema, TestProviderIsValidAndMistakesAreNamed) {
  EXPECT_EQ(CheckProviderSchema(*testprovider::New()), std::vector<std::string>{});
  Provider p;
  auto r = std::make_shared<Resource>();
  r->Schema["Bad"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  r->Schema["both"] = NewSchema({.Type = ValueType::kString, .Required = true, .Computed = true});
  // The default is a text that is not a number, on an attribute of type kInt.
  r->Schema["count"] = NewSchema({.Type = ValueType::kInt, .Optional = true, .Default = "many"});
  r->Schema["items"] =
      NewSchema({.Type = ValueType::kList, .Optional = true, .MinItems = 2, .MaxItems = 1});
  // The attribute is optional and not computed, so its value comes from the configuration and the
  // service cannot renew it.
  r->Schema["stamp"] =
      NewSchema({.Type = ValueType::kInt, .Optional = true, .RenewedOnUpdate = true});
  // peers is not an attribute of this resource, so the reference leads nowhere.
  r->Schema["ids"] =
      NewSchema({.Type = ValueType::kString, .Computed = true, .RenewedWith = {"peers"}});
  p.ResourcesMap["x_thing"] = r;
  auto problems = CheckProviderSchema(p);
  std::string all;
  // The problems are joined into one text, so the checks depend neither on their order nor on
  // their number, and a failing check prints them all.
  for (const auto& s : problems) all += s + "\n";
  EXPECT_NE(all.find("resource x_thing: Bad: names may hold"), std::string::npos) << all;
  EXPECT_NE(all.find("both: Required and Computed are exclusive"), std::string::npos) << all;
  EXPECT_NE(all.find("count: Default does not convert"), std::string::npos) << all;
  EXPECT_NE(all.find("items: MinItems exceeds MaxItems"), std::string::npos) << all;
  EXPECT_NE(all.find("stamp: only a top-level computed-only attribute is renewed"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("ids: RenewedWith names peers"), std::string::npos) << all;
  // No handler was set on the resource, so the check looks at the handlers as well as at the
  // attributes.
  EXPECT_NE(all.find("Create must be set"), std::string::npos) << all;
}

}  // namespace
}  // namespace framework
