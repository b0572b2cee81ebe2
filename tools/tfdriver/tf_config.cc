/*
 * Reads a JSON configuration and puts its objects into an order in which dependencies come first.
 * ParseConfig checks the top-level blocks, takes the provider body, and lets AddObjects turn each
 * data and resource entry into a ConfigObject whose deps combine depends_on with the references
 * found in the body. A depth-first walk over those deps then produces the final order and rejects
 * cycles and unknown addresses. References stay in the body as text; only their addresses are
 * extracted here.
 */
#include "tf_config.h"

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "values.h"

namespace tfdriver {

// A linear search. The pointer refers into objects and is good only while that vector is
// unchanged.
const ConfigObject* TfConfig::Find(const std::string& addr) const {
  for (const auto& o : objects) {
    if (o.Addr() == addr) return &o;
  }
  return nullptr;
}

// "data.t.n.id" has four parts and a head of 3, which gives the address "data.t.n" and the
// attribute "id". "t.n.a.b" has four parts where three are required, so it is refused, as is any
// deeper path into an attribute. The outputs are written only on success.
bool SplitReference(const std::string& ref, std::string* addr, std::string* attr) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = ref.find('.', start);
    parts.push_back(ref.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  size_t head = parts[0] == "data" ? 3 : 2;
  if (parts.size() != head + 1) return false;
  for (const auto& p : parts) {
    // Catches "t..id" and a trailing dot, which have the right number of parts but leave one of
    // them empty.
    if (p.empty()) return false;
  }
  *addr = parts[0];
  for (size_t i = 1; i < head; ++i) *addr += "." + parts[i];
  *attr = parts[head];
  return true;
}

namespace {

// Visits array elements and object values at any depth; object keys are not searched.
void CollectRefs(const nlohmann::json& j, std::set<std::string>* refs) {
  if (j.is_string()) {
    std::string ref = ReferenceOf(j.get<std::string>());
    if (!ref.empty()) refs->insert(ref);
  } else if (j.is_array() || j.is_object()) {
    for (const auto& e : j) CollectRefs(e, refs);
  }
}

qv::Status AddObjects(const nlohmann::json& blocks, bool data, std::vector<ConfigObject>* out) {
  const char* kind = data ? "data" : "resource";
  if (!blocks.is_object()) return qv::Status::Error(std::string(kind) + " must be an object");
  for (const auto& [type, named] : blocks.items()) {
    if (!named.is_object()) {
      return qv::Status::Error(std::string(kind) + " \"" + type + "\" must be an object");
    }
    for (const auto& [name, raw] : named.items()) {
      // The JSON syntax allows a body to be wrapped in a list of one, so [{...}] is treated like
      // {...}. A longer list stays an array and fails the object check below.
      nlohmann::json body = raw.is_array() && raw.size() == 1 ? raw[0] : raw;
      ConfigObject o;
      o.data = data;
      o.type = type;
      o.name = name;
      std::string where = std::string(kind) + " \"" + type + "\" \"" + name + "\"";
      if (!body.is_object()) return qv::Status::Error(where + ": the body must be an object");
      // Refusing these early gives a clear message; left in the body, they would be taken for
      // ordinary arguments.
      for (const char* meta : {"count", "for_each", "provider", "lifecycle", "provisioner"}) {
        if (body.contains(meta)) {
          return qv::Status::Error(where + ": \"" + meta + "\" is not supported by this driver");
        }
      }
      // A set, so an object that is both listed in depends_on and referenced counts once, and deps
      // comes out sorted.
      std::set<std::string> deps;
      if (body.contains("depends_on")) {
        if (!body["depends_on"].is_array()) {
          return qv::Status::Error(where + ": depends_on must be a list of addresses");
        }
        for (const auto& d : body["depends_on"]) {
          if (!d.is_string()) return qv::Status::Error(where + ": depends_on must hold strings");
          deps.insert(d.get<std::string>());
        }
        // Removed before the references are collected, because the stored body must hold only what
        // the schema describes.
        body.erase("depends_on");
      }
      std::set<std::string> refs;
      CollectRefs(body, &refs);
      for (const auto& ref : refs) {
        std::string addr, attr;
        if (!SplitReference(ref, &addr, &attr)) {
          return qv::Status::Error(where + ": unsupported reference \"${" + ref + "}\"");
        }
        deps.insert(addr);
      }
      o.deps.assign(deps.begin(), deps.end());
      o.body = std::move(body);
      out->push_back(std::move(o));
    }
  }
  return qv::Status::OK();
}

}  // namespace

qv::Result<TfConfig> ParseConfig(const nlohmann::json& doc) {
  if (!doc.is_object()) return qv::Status::Error("the configuration must be a JSON object");
  TfConfig cfg;
  // Checked up front so that a misspelt or unsupported block is reported and not silently ignored.
  // A "terraform" block is accepted, but nothing is read from it.
  for (const auto& [key, unused] : doc.items()) {
    if (key != "provider" && key != "resource" && key != "data" && key != "terraform") {
      return qv::Status::Error("unsupported top-level block \"" + key + "\"");
    }
  }
  if (doc.contains("provider")) {
    const auto& p = doc["provider"];
    if (!p.is_object() || p.size() != 1) {
      return qv::Status::Error("provider must hold exactly one provider configuration");
    }
    cfg.provider_name = p.begin().key();
    nlohmann::json body = p.begin().value();
    if (body.is_array()) {
      if (body.size() != 1)
        return qv::Status::Error("only one provider configuration is supported");
      body = body[0];
    }
    if (!body.is_object()) return qv::Status::Error("the provider body must be an object");
    cfg.provider_body = body;
  }
  std::vector<ConfigObject> objects;
  if (doc.contains("data")) QV_RETURN_IF_ERROR(AddObjects(doc["data"], true, &objects));
  if (doc.contains("resource")) QV_RETURN_IF_ERROR(AddObjects(doc["resource"], false, &objects));

  // Dependencies first; a cycle or a dangling reference is an error.
  std::map<std::string, const ConfigObject*> by_addr;
  // These pointers refer into objects, which must not grow from here on.
  for (const auto& o : objects) by_addr[o.Addr()] = &o;
  std::map<std::string, int> mark;  // 1 visiting, 2 done
  std::vector<ConfigObject> ordered;
  // Depth-first: an object is appended only after everything it depends on. If a needs b and b
  // needs c, visiting a appends c, b, a, and the later visits to b and c return at once.
  std::function<qv::Status(const ConfigObject&)> visit = [&](const ConfigObject& o) -> qv::Status {
    // The reference survives the recursion because inserting into a std::map does not move its
    // other entries.
    int& m = mark[o.Addr()];
    if (m == 2) return qv::Status::OK();
    // Meeting an object that is still being visited means that its dependencies lead back to it;
    // an object that refers to itself ends here too.
    if (m == 1) return qv::Status::Error("Cycle: " + o.Addr());
    m = 1;
    for (const auto& d : o.deps) {
      auto it = by_addr.find(d);
      if (it == by_addr.end()) {
        return qv::Status::Error(o.Addr() + ": reference to undeclared resource " + d);
      }
      QV_RETURN_IF_ERROR(visit(*it->second));
    }
    mark[o.Addr()] = 2;
    ordered.push_back(o);
    return qv::Status::OK();
  };
  // Objects without dependencies between them keep the order in which they were added: data before
  // resources, each sorted by type and name as the JSON library sorts its keys.
  for (const auto& o : objects) QV_RETURN_IF_ERROR(visit(o));
  cfg.objects = std::move(ordered);
  return cfg;
}

qv::Result<TfConfig> LoadConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) return qv::Status::Error("reading " + path + ": cannot open the file");
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return qv::Status::Error("reading " + path + ": invalid JSON");
  auto cfg = ParseConfig(doc);
  // ParseConfig does not know the file, so the path is added to its error here.
  if (!cfg.ok()) return cfg.status().Wrap(path);
  return cfg;
}

}  // namespace tfdriver
