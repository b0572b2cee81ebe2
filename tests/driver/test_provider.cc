// terraform-provider-qvtest: a small provider built on the framework, for the
// driver, conformance and Terraform tests. Its objects live as JSON files in
// the configured `store_dir`, so a test can change or delete them "outside
// Terraform". Thread-safe: each object is its own file, written whole.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>

#include "base/wait_notice.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/serve.h"

namespace {

using framework::Meta;
using framework::NewSchema;
using framework::ResourceData;
using framework::Schema;
using framework::Value;
using framework::ValueType;
using qv::Status;

// The cast throws unless Meta holds exactly a std::string, which is what ConfigureFn at the end
// stores in it.
std::string StoreDir(const Meta& meta) { return std::any_cast<std::string>(meta); }

std::string PathOf(const Meta& meta, const std::string& id) {
  return StoreDir(meta) + "/" + id + ".json";
}

// Calls may run in parallel and the generator is shared, so each draw is made under the lock.
// Initialising the two statics needs no lock, as the language runs it once.
std::string NewId() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mu);
  char buf[32];
  // The mask keeps 48 bits, which are at most twelve hex digits, padded with zeros to exactly
  // twelve. With "thing-" and the final null that is 19 bytes of the 32.
  std::snprintf(buf, sizeof buf, "thing-%012llx",
                static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
  return buf;
}

// A missing file and unreadable JSON both come back as an error status; the parser's exception is
// caught here so that it does not leave the callback.
qv::Result<nlohmann::json> Load(const Meta& meta, const std::string& id) {
  std::ifstream in(PathOf(meta, id));
  if (!in) return Status::Error("object " + id + " not found");
  try {
    return nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    return Status::Error("object " + id + ": " + e.what());
  }
}

Status Save(const Meta& meta, const std::string& id, const nlohmann::json& j) {
  std::string path = PathOf(meta, id);
  // Written beside the target and then renamed over it, so a reader finds either the old object or
  // the new one. The name ends in ".json.tmp", which keeps it out of counts that go by the
  // extension ".json".
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp);
    out << j.dump();
    if (!out) return Status::Error("writing " + path);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return Status::Error("writing " + path);
  return Status::OK();
}

// The object's stored form, from the accessor.
nlohmann::json FromData(const ResourceData* d) {
  // The serial is left out and has to be added by the caller, as only Create and Update know its
  // value.
  nlohmann::json j;
  j["name"] = d->Get("name").AsString();
  j["size"] = d->Get("size").AsInt();
  j["zone"] = d->Get("zone").AsString();
  nlohmann::json tags = nlohmann::json::object();
  Value t = d->Get("tags");
  // A null value has another kind, so unset tags are stored as an empty object. The rule and peer
  // parts below treat null the same way, with empty arrays.
  if (t.kind() == Value::Kind::kMap) {
    for (const auto& [k, v] : t.AsMap()) tags[k] = v.AsString();
  }
  j["tags"] = tags;
  nlohmann::json rules = nlohmann::json::array();
  Value r = d->Get("rule");
  if (r.kind() == Value::Kind::kList) {
    for (const auto& e : r.AsList()) {
      const auto& m = e.AsMap();
      rules.push_back({{"port", m.at("port").AsInt()}, {"proto", m.at("proto").AsString()}});
    }
  }
  j["rule"] = rules;
  nlohmann::json peers = nlohmann::json::array();
  Value pe = d->Get("peer");
  if (pe.kind() == Value::Kind::kSet) {
    // Only `to` is stored for a peer. Its cid can be derived from `to`, and ToData does so on each
    // read.
    for (const auto& e : pe.AsSet().List()) peers.push_back(e.AsMap().at("to").AsString());
  }
  j["peer"] = peers;
  return j;
}

// Missing keys get defaults, so a file written by hand for an import may be incomplete. The first
// Set that fails ends the function, with the earlier attributes already set.
Status ToData(const nlohmann::json& j, ResourceData* d) {
  QV_RETURN_IF_ERROR(d->Set("name", j.value("name", "")));
  QV_RETURN_IF_ERROR(d->Set("size", j.value("size", 0)));
  QV_RETURN_IF_ERROR(d->Set("zone", j.value("zone", "")));
  QV_RETURN_IF_ERROR(d->Set("serial", j.value("serial", 0)));
  std::map<std::string, std::string> tags;
  // Kept in a named variable because items() refers to the object it was called on; a temporary
  // could be gone before the loop body runs.
  const nlohmann::json stored_tags = j.value("tags", nlohmann::json::object());
  for (const auto& [k, v] : stored_tags.items()) {
    if (v.is_string()) tags[k] = v.get<std::string>();
  }
  QV_RETURN_IF_ERROR(d->Set("tags", tags));
  Value::List rules;
  const nlohmann::json stored_rules = j.value("rule", nlohmann::json::array());
  for (const auto& r : stored_rules) {
    // The fallback "tcp" equals the default of proto in the schema. If the two differed, an object
    // stored without proto would show a difference on every plan.
    rules.push_back(Value::Map{{"port", Value(r.value("port", 0))},
                               {"proto", Value(r.value("proto", std::string("tcp")))}});
  }
  QV_RETURN_IF_ERROR(d->Set("rule", Value(rules)));
  Value::List peers;
  for (const auto& to : j.value("peer", nlohmann::json::array())) {
    std::string t = to.is_string() ? to.get<std::string>() : "";
    // The cid depends on `to` alone: "fixed" gives "cid-fixed". An element therefore keeps its cid
    // when other elements of the set change, which the workflow tests check.
    peers.push_back(Value::Map{{"to", Value(t)}, {"cid", Value("cid-" + t)}});
  }
  return d->Set("peer", Value(peers));
}

std::shared_ptr<framework::Resource> Thing() {
  auto rule = std::make_shared<framework::Resource>();
  rule->Schema["port"] = NewSchema({.Type = ValueType::kInt, .Required = true});
  rule->Schema["proto"] = NewSchema({.Type = ValueType::kString,
                                     .Optional = true,
                                     .Description = "Protocol",
                                     .Default = Value("tcp")});

  auto r = std::make_shared<framework::Resource>();
  r->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  r->Schema["size"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
  // The one attribute whose change replaces the object; changes to name, size, tags, rule and peer
  // go through Update.
  r->Schema["zone"] = NewSchema({.Type = ValueType::kString, .Optional = true, .ForceNew = true});
  r->Schema["tags"] = NewSchema(
      {.Type = ValueType::kMap, .Optional = true, .Elem = NewSchema({.Type = ValueType::kString})});
  // Counts writes of the object: 1 after Create and one more with each Update. This lets a test
  // tell an update from a new object.
  r->Schema["serial"] = NewSchema({.Type = ValueType::kInt, .Computed = true});
  r->Schema["rule"] = NewSchema({.Type = ValueType::kList, .Optional = true, .Elem = rule});
  auto peer = std::make_shared<framework::Resource>();
  peer->Schema["to"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  peer->Schema["cid"] = NewSchema({.Type = ValueType::kString, .Computed = true});
  r->Schema["peer"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = peer});
  // Read from the plugin's own environment while the schema is being built, so the variable must
  // be set when the process is launched.
  if (std::getenv("QVTEST_PLAN_FROM_UNKNOWNS") != nullptr) {
    // A faulty provider for the driver's own tests: it plans `size` from `name`,
    // which reads as empty while not known yet, so the plan at apply differs.
    r->CustomizePlanFn = [](const Value& prior, const Value::Map& config,
                            Value::Map* planned) -> Status {
      auto name = config.find("name");
      // The condition holds only in the first plan. With name unknown and no prior object, size is
      // planned as null even if the configuration says 5; once name is known the function changes
      // nothing and 5 stands.
      if (name != config.end() && name->second.IsUnknown()) {
        (*planned)["size"] = prior.kind() == Value::Kind::kMap && prior.AsMap().count("size")
                                 ? prior.AsMap().at("size")
                                 : Value();
      }
      return Status::OK();
    };
  }

  r->Create = [](ResourceData* d, const Meta& meta) -> Status {
    std::string id = NewId();
    nlohmann::json j = FromData(d);
    j["serial"] = 1;
    // Saved before the id is set, so a failed write leaves the data without an id, and no object
    // is claimed that has no file.
    QV_RETURN_IF_ERROR(Save(meta, id, j));
    d->SetId(id);
    // Reading back from the stored form fills in the computed serial and the cids, which the
    // configuration does not supply.
    return ToData(j, d);
  };
  // A missing object is an error here. Exists is the callback that can report absence without one.
  r->Read = [](ResourceData* d, const Meta& meta) -> Status {
    auto j = Load(meta, d->Id());
    if (!j.ok()) return j.status();
    return ToData(*j, d);
  };
  // The old object is loaded first for its serial. If it has vanished the update fails, and the
  // file is not created anew under the old id.
  r->Update = [](ResourceData* d, const Meta& meta) -> Status {
    auto old = Load(meta, d->Id());
    if (!old.ok()) return old.status();
    nlohmann::json j = FromData(d);
    // A stored serial of 1 becomes 2. A file without one counts as 0 and gets 1.
    j["serial"] = old->value("serial", 0) + 1;
    QV_RETURN_IF_ERROR(Save(meta, d->Id(), j));
    return ToData(j, d);
  };
  r->Delete = [](ResourceData* d, const Meta& meta) -> Status {
    if (unlink(PathOf(meta, d->Id()).c_str()) != 0) {
      return Status::Error("deleting " + d->Id() + ": not found");
    }
    // The id is cleared only after the file is gone, so a failed delete keeps the object known.
    d->SetId("");
    return Status::OK();
  };
  // Any failure of stat reads as "does not exist"; this callback does not return an error.
  r->Exists = [](ResourceData* d, const Meta& meta) -> qv::Result<bool> {
    struct stat st;
    return stat(PathOf(meta, d->Id()).c_str(), &st) == 0;
  };
  r->Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  return r;
}

// A read of "gather:N" waits until N such reads are running at once (at most
// ten seconds), so a test can show that reads run side by side; Ctrl-C ends
// the wait.
std::mutex gather_mu;
std::condition_variable gather_cv;
// Guarded by gather_mu and not set back to false, so after an interrupt later gathers in the same
// process give up at once.
bool interrupted = false;

Status Gather(int n) {
  // The count belongs to the process and only grows. A test that needs it to start from zero has
  // to start its own plugin.
  static int arrived = 0;
  qv::AboutToWait();  // on the other calls, as a provider announces its waits
  std::unique_lock<std::mutex> lock(gather_mu);
  ++arrived;
  // Those already waiting have to test the count again. With n = 3 the first two sleep, and the
  // third arrival wakes them with arrived at 3 and passes its own check without sleeping.
  gather_cv.notify_all();
  // With a predicate, wait_for returns the predicate's last value, so false means that the ten
  // seconds ran out with neither condition met.
  if (!gather_cv.wait_for(lock, std::chrono::seconds(10),
                          [&] { return arrived >= n || interrupted; })) {
    return Status::Error("only " + std::to_string(arrived) + " of " + std::to_string(n) +
                         " reads ran at once");
  }
  // Looked at after the wait, since the wait succeeds for either reason; an interrupt wins even if
  // enough reads have arrived.
  if (interrupted) return Status::Error("interrupted");
  return Status::OK();
}

std::shared_ptr<framework::Resource> Info() {
  auto r = std::make_shared<framework::Resource>();
  r->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  r->Schema["greeting"] = NewSchema({.Type = ValueType::kString, .Computed = true});
  r->Read = [](ResourceData* d, const Meta&) -> Status {
    std::string name = d->Get("name").AsString();
    // "gather:" has seven characters, so "gather:3" leaves "3" and waits for three. What follows
    // the prefix must be a number, as std::stoi throws otherwise.
    if (name.rfind("gather:", 0) == 0) QV_RETURN_IF_ERROR(Gather(std::stoi(name.substr(7))));
    d->SetId(name);
    return d->Set("greeting", "hello " + name);
  };
  return r;
}

std::shared_ptr<framework::Provider> Provider() {
  auto p = std::make_shared<framework::Provider>();
  p->Schema["store_dir"] = NewSchema(
      {.Type = ValueType::kString, .Required = true, .Description = "Where objects are kept"});
  p->ResourcesMap["qvtest_thing"] = Thing();
  p->DataSourcesMap["qvtest_info"] = Info();
  // The flag changes under the same mutex the waiters hold while testing it. Without the lock a
  // waiter could test it, miss the notification and sleep out its ten seconds.
  p->InterruptFn = [] {
    std::lock_guard<std::mutex> lock(gather_mu);
    interrupted = true;
    gather_cv.notify_all();
  };
  p->ConfigureFn = [](ResourceData* d) -> qv::Result<Meta> {
    std::string dir = d->Get("store_dir").AsString();
    if (dir.empty()) return Status::Error("store_dir must not be empty");
    // The result is not looked at, so a directory that already exists is accepted. Only the last
    // path component is created.
    mkdir(dir.c_str(), 0700);
    // Must hold a std::string and not, say, a const char*, or the cast in StoreDir throws.
    return Meta(dir);
  };
  return p;
}

}  // namespace

// Serve receives the function and not a finished provider, so building the provider is left to it.
int main() { return framework::Serve(Provider); }
