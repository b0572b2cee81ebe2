// Test helpers for the alerting resources: a resource-data accessor filled the
// way apply fills it (configuration validated, then planned by the framework's
// planner, raw configured texts laid over), and a provider context whose client
// talks to an in-process stand-in service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/main.h"
#include "framework/codec.h"
#include "framework/config_validate.h"
#include "framework/equivalence.h"
#include "framework/plan.h"
#include "framework/resource_data_tree.h"
#include "framework/schema.h"
#include "framework/set.h"
#include "quorvane/provider_context.h"
#include "standin/server.h"

namespace quorvane {
namespace testing_util {

inline std::shared_ptr<framework::SchemaMap> withID(const framework::SchemaMap& m) {
  auto s = std::make_shared<framework::SchemaMap>(m);
  if (!s->count("id")) {
    (*s)["id"] = framework::NewSchema(
        {.Type = framework::ValueType::kString, .Optional = true, .Computed = true});
  }
  return s;
}

// The configuration (JSON text, as in a .tf.json resource body) as a value.
inline framework::Value::Map configOf(const framework::Resource& r, const std::string& json) {
  auto schema = withID(r.Schema);
  auto v = framework::DecodeJson(json, *framework::WireTypeOf(*schema));
  EXPECT_TRUE(v.ok()) << v.status().message();
  return v.ok() && v->kind() == framework::Value::Kind::kMap ? v->AsMap() : framework::Value::Map{};
}

// v with every member of those names that holds a value, at any depth,
// unknown: as validation sees members written from variables, and the whole
// content of a dynamic block in Terraform 0.12's stand-in for it.
inline framework::Value unknownMembers(const framework::Value& v,
                                       const std::set<std::string>& names) {
  using framework::Value;
  switch (v.kind()) {
    case Value::Kind::kMap: {
      Value::Map m;
      for (const auto& [k, x] : v.AsMap()) {
        m[k] = names.count(k) && !x.IsNull() ? Value::Unknown() : unknownMembers(x, names);
      }
      return Value(std::move(m));
    }
    case Value::Kind::kList: {
      Value::List l;
      for (const Value& x : v.AsList()) l.push_back(unknownMembers(x, names));
      return Value(std::move(l));
    }
    case Value::Kind::kSet: {
      std::vector<Value> l;
      for (const Value& x : v.AsSet().List()) l.push_back(unknownMembers(x, names));
      return Value(framework::Set(v.AsSet().hash_func(), l));
    }
    default:
      return v;
  }
}

// The validation messages of a configuration (errors only), its members of
// the names given unknown.
inline std::vector<std::string> validationErrors(const framework::Resource& r,
                                                 const std::string& json,
                                                 const std::set<std::string>& unknown = {}) {
  std::vector<std::string> out;
  framework::Value config = unknownMembers(framework::Value(configOf(r, json)), unknown);
  for (const auto& d : framework::ValidateResourceConfig(r, *withID(r.Schema), config.AsMap())) {
    if (d.error) out.push_back(d.summary);
  }
  return out;
}

// The accessor a create handler gets for this configuration; with prior, the
// one an update gets.
inline std::unique_ptr<framework::ResourceDataTree> planned(
    const framework::Resource& r, const std::string& json, const std::string& id = "",
    const framework::Value& prior = framework::Value()) {
  auto schema = withID(r.Schema);
  auto plan = framework::PlanChange(schema, prior, configOf(r, json));
  EXPECT_TRUE(plan.ok()) << plan.status().message();
  auto d = std::make_unique<framework::ResourceDataTree>(
      schema, plan.ok() ? plan->planned : framework::Value::Map{});
  if (plan.ok()) d->SetRawOverlay(plan->raw);
  if (!id.empty()) d->SetId(id);
  return d;
}

// The planned value under key, as the plan holds it (without the configured
// texts that the accessor lays over it).
inline framework::Value plannedValue(const framework::Resource& r, const std::string& json,
                                     const std::string& key) {
  auto schema = withID(r.Schema);
  auto plan = framework::PlanChange(schema, framework::Value(), configOf(r, json));
  EXPECT_TRUE(plan.ok()) << plan.status().message();
  framework::ResourceDataTree d(schema, plan.ok() ? plan->planned : framework::Value::Map{});
  return d.Get(key);
}

// The value under key that state holds after d's create: what the handler
// read back, taken against the plan as the server takes it (the forms
// written kept where the service gave the same value in another).
inline framework::Value storedValue(const framework::Resource& r, const std::string& json,
                                    const framework::ResourceDataTree& d, const std::string& key) {
  auto schema = withID(r.Schema);
  auto plan = framework::PlanChange(schema, framework::Value(), configOf(r, json));
  EXPECT_TRUE(plan.ok()) << plan.status().message();
  framework::ResourceDataTree stored(
      schema, framework::ReadAsHeld(*schema, plan.ok() ? plan->planned : framework::Value::Map{},
                                    d.state()));
  return stored.Get(key);
}

// An accessor holding only an identifier, as read after an import.
inline std::unique_ptr<framework::ResourceDataTree> idOnly(const framework::Resource& r,
                                                           const std::string& id) {
  auto d = std::make_unique<framework::ResourceDataTree>(withID(r.Schema), framework::Value::Map{});
  d->SetId(id);
  return d;
}

// A stand-in service (empty, no seed) and a provider context pointed at it.
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::ServerOptions opts;
    opts.token = "unit-token";
    opts.seed = standin::Json();
    opts.threads = 2;
    server_ = std::make_unique<standin::Server>(opts);
    auto port = server_->Start();
    ASSERT_TRUE(port.ok()) << port.status().message();
    api::Config cfg;
    cfg.URL = server_->BaseUrl();
    cfg.TokenKey = "unit-token";
    auto client = api::NewAPI(&cfg);
    ASSERT_TRUE(client.ok()) << client.status().message();
    auto ctxt = std::make_shared<providerContext>();
    ctxt->client = *client;
    meta_ = framework::Meta(ctxt);
  }
  void TearDown() override { server_->Stop(); }

  // Stores body under kind; returns its CID.
  std::string put(const std::string& kind, const std::string& body) {
    auto out = server_->store().Create(kind, standin::Json::parse(body));
    EXPECT_EQ(out.status, 200) << standin::Dump(out.body);
    return out.body.value("_cid", "");
  }
  // The records of kind at the service.
  standin::Json objects(const std::string& kind) { return server_->store().Objects(false, kind); }
  // The JSON bodies of the requests with this method, decoded.
  std::vector<standin::Json> bodies(const std::string& method) {
    std::vector<standin::Json> out;
    for (const auto& r : server_->request_log().Entries()) {
      if (r.value("method", "") == method) {
        out.push_back(standin::Json::parse(r.value("body", "null"), nullptr, false));
      }
    }
    return out;
  }

  std::unique_ptr<standin::Server> server_;
  framework::Meta meta_;
};

}  // namespace testing_util
}  // namespace quorvane
