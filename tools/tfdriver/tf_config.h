// A configuration in Terraform's JSON syntax (.tf.json): one provider block,
// `resource` and `data` blocks with literal values, where a whole string
// "${TYPE.NAME.ATTR}" (or "${data.TYPE.NAME.ATTR}") refers to another object's
// attribute and orders the work; `depends_on` is honoured too.
//
// Loaded once, read-only afterwards. Bad input comes back as a Status naming
// the file and the block.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/status.h"

namespace tfdriver {

struct ConfigObject {
  bool data = false;
  std::string type;
  std::string name;
  nlohmann::json body;            // without meta-arguments
  std::vector<std::string> deps;  // addresses of the objects it refers to
  std::string Addr() const { return (data ? "data." : "") + type + "." + name; }
};

struct TfConfig {
  std::string provider_name;  // "" when the file has no provider block
  nlohmann::json provider_body = nlohmann::json::object();
  std::vector<ConfigObject> objects;  // dependencies before dependants

  const ConfigObject* Find(const std::string& addr) const;
};

qv::Result<TfConfig> ParseConfig(const nlohmann::json& doc);
qv::Result<TfConfig> LoadConfig(const std::string& path);

// The object address of a reference "T.N.ATTR" / "data.T.N.ATTR", and the
// attribute; false when the reference has neither form.
bool SplitReference(const std::string& ref, std::string* addr, std::string* attr);

}  // namespace tfdriver
