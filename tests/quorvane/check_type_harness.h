// Test helpers for the check-type translators: a block element as the framework
// hands it (every attribute, defaults filled), a writer run on a new check, a
// reader run against a fresh resource data with its log lines captured, and the
// validation of one element attribute.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check_test_util.h"
#include "framework/set.h"
#include "framework/value_conversion.h"
#include "log_capture.h"
#include "quorvane/check.h"
#include "quorvane/check_types.h"
#include "quorvane/log.h"
#include "quorvane/resource_quorvane_check.h"

namespace quorvane {
namespace type_harness {

using Config = std::map<std::string, std::string>;

inline framework::Value elementOf(const std::shared_ptr<framework::Schema>& block,
                                  framework::Value::Map given) {
  resourceCheck();  // fills the shared block schemas
  return framework::FillElement(framework::Value(std::move(given)), *block->ElemResource(),
                                /*with_defaults=*/true);
}

struct written {
  qv::Status status;
  quorvaneCheck check;
  Config config() const { return Config(check.config().begin(), check.config().end()); }
};

inline written writeBlock(checkConfigToAPIFunc writer,
                          const std::shared_ptr<framework::Schema>& block,
                          framework::Value::Map given, std::string target = "") {
  written w{qv::Status::OK(), newQuorvaneCheck()};
  w.check.Target = std::move(target);
  w.status = writer(&w.check, {elementOf(block, std::move(given))});
  return w;
}

// The type's whole write step: its writer, then its target rule.
inline written writeBlock(const checkType& t, framework::Value::Map given,
                          std::string target = "") {
  written w{qv::Status::OK(), newQuorvaneCheck()};
  w.check.Target = std::move(target);
  w.status = writeCheckType(t, &w.check, {elementOf(t.schema(), std::move(given))});
  return w;
}

using testing_util::logCapture;

struct readBack {
  qv::Status status;
  framework::Value block;  // the stored attribute
  std::vector<std::string> logs;
  // The one stored element.
  framework::Value::Map elem() const {
    if (block.kind() == framework::Value::Kind::kSet && block.AsSet().Len() == 1) {
      return block.AsSet().List()[0].AsMap();
    }
    return {};
  }
};

inline readBack readBlock(checkAPIToStateFunc reader, const std::string& block,
                          const std::string& type, const Config& config, std::string target = "") {
  auto d = testing_util::dataFor(resourceCheck()->Schema, {});
  quorvaneCheck c;
  c.Type = type;
  c.Target = std::move(target);
  for (const auto& [k, v] : config) c.config()[k] = v;
  readBack r;
  {
    logCapture logs;
    r.status = reader(&c, d.get());
    r.logs = logs.lines;
  }
  r.block = d->Get(block);
  return r;
}

// The error messages of one element attribute's validation.
inline std::vector<std::string> validate(const std::shared_ptr<framework::Schema>& block,
                                         const std::string& attr, const framework::Value& v) {
  resourceCheck();
  std::vector<std::string> out;
  const auto& s = block->ElemResource()->Schema.at(attr);
  if (!s->ValidateFn) return out;
  for (const auto& e : s->ValidateFn(v, attr).errors) out.push_back(e.message());
  return out;
}

}  // namespace type_harness
}  // namespace quorvane
