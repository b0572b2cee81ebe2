#include "tf_state.h"

#include <cstdio>
#include <fstream>

#include "framework/plugin_tls.h"

namespace tfdriver {

qv::Result<TfState> LoadState(const std::string& path) {
  TfState st;
  std::ifstream in(path);
  if (!in) return st;
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) {
    return qv::Status::Error("reading state " + path + ": invalid JSON");
  }
  try {
    st.serial = doc.value("serial", int64_t{0});
    const nlohmann::json resources = doc.value("resources", nlohmann::json::object());
    for (const auto& [addr, o] : resources.items()) {
      StateObject so;
      so.type = o.at("type").get<std::string>();
      so.name = o.at("name").get<std::string>();
      so.schema_version = o.value("schema_version", int64_t{0});
      so.attributes = o.at("attributes");
      so.tainted = o.value("tainted", false);
      auto priv = framework::Base64Decode(o.value("private", ""));
      if (!priv.ok()) return priv.status().Wrap("reading state " + path + ": " + addr);
      so.private_data = *priv;
      so.deps = o.value("dependencies", std::vector<std::string>{});
      st.resources[addr] = std::move(so);
    }
  } catch (const std::exception& e) {
    return qv::Status::Error("reading state " + path + ": " + e.what());
  }
  return st;
}

qv::Status SaveState(const std::string& path, TfState* state) {
  ++state->serial;
  nlohmann::json doc = {{"version", 1}, {"serial", state->serial}};
  nlohmann::json res = nlohmann::json::object();
  for (const auto& [addr, o] : state->resources) {
    std::string priv = framework::Base64NoPad(o.private_data);
    while (priv.size() % 4 != 0) priv.push_back('=');
    res[addr] = {{"type", o.type},
                 {"name", o.name},
                 {"schema_version", o.schema_version},
                 {"attributes", o.attributes},
                 {"private", priv},
                 {"dependencies", o.deps},
                 {"tainted", o.tainted}};
  }
  doc["resources"] = res;
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp);
    out << doc.dump(2) << "\n";
    if (!out) return qv::Status::Error("writing state " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    return qv::Status::Error("writing state " + path);
  }
  return qv::Status::OK();
}

}  // namespace tfdriver
