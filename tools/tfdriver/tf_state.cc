/*
 * Reads and writes the driver's state as JSON and decides whether two attribute trees agree.
 * LoadState and SaveState mirror each other key by key, so a field added to one must be added to
 * the other or it is lost on the next round trip. SameAttributes recurses through objects and
 * arrays.
 */
#include "tf_state.h"

#include <cstdio>
#include <fstream>

#include "base/base64.h"

namespace tfdriver {

qv::Result<TfState> LoadState(const std::string& path) {
  TfState st;
  std::ifstream in(path);
  if (!in) return st;
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) {
    return qv::Status::Error("reading state " + path + ": invalid JSON");
  }
  // at() throws when type, name or attributes is missing, and value() throws on a value of the
  // wrong type; the catch below turns either into a Status.
  try {
    st.serial = doc.value("serial", int64_t{0});
    // items() only refers to the object it walks, so the object needs a name that outlives the
    // loop.
    const nlohmann::json resources = doc.value("resources", nlohmann::json::object());
    for (const auto& [addr, o] : resources.items()) {
      StateObject so;
      so.type = o.at("type").get<std::string>();
      so.name = o.at("name").get<std::string>();
      so.schema_version = o.value("schema_version", int64_t{0});
      so.attributes = o.at("attributes");
      so.tainted = o.value("tainted", false);
      auto priv = qv::Base64Decode(o.value("private", ""));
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
    std::string priv = qv::Base64Encode(o.private_data);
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
    // The inner scope closes the stream before the file is renamed.
    std::ofstream out(tmp);
    out << doc.dump(2) << "\n";
    if (!out) return qv::Status::Error("writing state " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    return qv::Status::Error("writing state " + path);
  }
  return qv::Status::OK();
}

namespace {

// Consulted only when one side is null or a key is absent: null agrees with 0, but "" and 0 do not
// agree with each other.
bool Empty(const nlohmann::json& j) {
  return j.is_null() || (j.is_string() && j.get<std::string>().empty()) ||
         (j.is_number() && j == 0) || (j.is_boolean() && !j.get<bool>()) ||
         ((j.is_array() || j.is_object()) && j.empty());
}

}  // namespace

bool SameAttributes(const nlohmann::json& a, const nlohmann::json& b) {
  if ((a.is_null() || b.is_null()) && Empty(a) && Empty(b)) return true;
  if (a.is_object() && b.is_object()) {
    // A key b lacks is compared as null, so {"a": ""} agrees with {}.
    for (const auto& [k, v] : a.items())
      if (!SameAttributes(v, b.contains(k) ? b[k] : nlohmann::json())) return false;
    for (const auto& [k, v] : b.items())
      if (!a.contains(k) && !Empty(v)) return false;
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    // In order, or (a set, whose listing order follows its values) one to one in any order.
    bool in_order = true;
    for (size_t i = 0; i < a.size() && in_order; ++i) in_order = SameAttributes(a[i], b[i]);
    if (in_order) return true;
    std::vector<bool> used(b.size(), false);
    // Each element of b is used once, so duplicates count: for [1,1] against [1,2] the first 1
    // takes b[0], the second finds no partner, and the result is false.
    for (const auto& e : a) {
      bool found = false;
      for (size_t i = 0; i < b.size() && !found; ++i)
        if (!used[i] && SameAttributes(e, b[i])) used[i] = found = true;
      if (!found) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace tfdriver
