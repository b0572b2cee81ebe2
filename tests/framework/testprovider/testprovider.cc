/*
 * Builds a provider with two resources, whose objects live in a small store, and one data source
 * that computes its answer. ConfigureFn creates a Context holding the Store, and handlers reach it
 * through the Meta they receive, so configuration must succeed before they run. Create and Update
 * write the attributes as JSON with SaveAll, while ReadAll copies the stored object back into the
 * accessor and clears the identifier when the object is gone. Certain names, such as "vanish" or
 * "fail-update", make a handler lose its object or fail on purpose.
 */
#include "testprovider.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "base/format.h"
#include "framework/resource_data.h"
#include "framework/set.h"
#include "framework/value_json.h"
#include "store_path.h"

namespace testprovider {

using framework::Diagnostics;
using framework::Meta;
using framework::NewSchema;
using framework::Resource;
using framework::ResourceData;
using framework::Schema;
using framework::Value;
using framework::ValueType;
using Json = nlohmann::json;
using qv::Result;
using qv::Status;

namespace {

// The objects by identifier: in memory, or one JSON file per object.
class Store {
 public:
  // An empty folder name selects memory. The choice holds for the life of the store, since dir_ is
  // not changed afterwards.
  explicit Store(std::string dir) : dir_(std::move(dir)) {}

  // Replaces the whole object under the identifier. In folder mode the stream is declared after
  // the lock, so it is closed before the mutex is released and another call on this store does not
  // meet a half-written file.
  Status Put(const std::string& id, const Json& j) {
    std::lock_guard<std::mutex> lock(mu_);
    if (dir_.empty()) {
      mem_[id] = j;
      return Status::OK();
    }
    std::ofstream out(Path(id));
    out << j.dump();
    return out ? Status::OK() : qv::Errorf("writing object %s failed", id);
  }

  std::optional<Json> GetObject(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    if (dir_.empty()) {
      auto it = mem_.find(id);
      if (it == mem_.end()) return std::nullopt;
      return it->second;
    }
    std::ifstream in(Path(id));
    if (!in) return std::nullopt;
    // With the last argument false, malformed JSON gives a discarded value instead of an
    // exception; the caller then sees the object as absent, just as when the file cannot be
    // opened.
    Json j = Json::parse(in, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
  }

  void Delete(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    if (dir_.empty()) {
      mem_.erase(id);
      return;
    }
    // The result is ignored, so deleting an absent object is no error, matching erase on the map
    // above.
    std::remove(Path(id).c_str());
  }

  // One counter serves all kinds: a check may get "/check/1" and the next thing "/thing/2". With a
  // folder, a random hexadecimal suffix follows the number, because the counter starts again at
  // zero in each new Store.
  std::string NextId(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mu_);
    // Files outlive the process: their identifiers must not repeat in the next one.
    return qv::Sprintf("/%s/%d", kind, ++next_) +
           (dir_.empty() ? "" : qv::Sprintf("-%x", static_cast<unsigned long long>(rng_())));
  }

 private:
  // For the folder "d", the identifier "/check/1-ab" becomes "d/_check_1-ab.json".
  std::string Path(const std::string& id) const { return testprovider::StorePath(dir_, id); }

  std::mutex mu_;
  std::string dir_;
  std::map<std::string, Json> mem_;
  long long next_ = 0;
  // The generator changes state with each draw, so it is used only under mu_, as NextId does.
  std::mt19937_64 rng_{std::random_device{}()};
};

// Created by each successful ConfigureFn and carried inside Meta as a shared pointer, which keeps
// the store alive for as long as a Meta refers to it.
struct Context {
  std::shared_ptr<Store> store;
  std::string token;
  std::string terraform_version;
};

// The cast must name exactly the type ConfigureFn stored, a shared_ptr<Context>; any other content
// makes any_cast throw. The reference stays valid after the temporary pointer is gone because meta
// still owns the Context.
Context& Ctx(const Meta& meta) { return *std::any_cast<std::shared_ptr<Context>>(meta); }

// Reverses ValueToJson for stored objects, recursing through arrays and objects. JSON null falls
// through to the null Value at the end.
Value FromJson(const Json& j) {
  if (j.is_boolean()) return Value(j.get<bool>());
  // Integers are tested first because is_number is true for them too; in the other order a stored
  // 80 would come back as a double.
  if (j.is_number_integer()) return Value(static_cast<long long>(j.get<int64_t>()));
  if (j.is_number()) return Value(j.get<double>());
  if (j.is_string()) return Value(j.get<std::string>());
  if (j.is_array()) {
    Value::List l;
    for (const auto& e : j) l.push_back(FromJson(e));
    return Value(std::move(l));
  }
  if (j.is_object()) {
    Value::Map m;
    for (auto it = j.begin(); it != j.end(); ++it) m[it.key()] = FromJson(it.value());
    return Value(std::move(m));
  }
  return Value();
}

// Adds up number and unit pairs: "1m30s" gives 60 + 30 = 90, and "500ms" gives 0.5. Empty text, a
// sign, a space, a missing unit as in "60", or a unit other than ms, s, m and h yields nullopt for
// the whole text.
std::optional<double> DurationSeconds(const std::string& s) {
  if (s.empty()) return std::nullopt;
  double total = 0;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    // No digit or dot at this position means there is no number to read. Returning here also
    // guarantees that the outer loop advances on each pass.
    if (start == i) return std::nullopt;
    double n = std::atof(s.substr(start, i - start).c_str());
    size_t ustart = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    std::string unit = s.substr(ustart, i - ustart);
    if (unit == "ms") {
      total += n / 1000;
    } else if (unit == "s") {
      total += n;
    } else if (unit == "m") {
      total += n * 60;
    } else if (unit == "h") {
      total += n * 3600;
    } else {
      return std::nullopt;
    }
  }
  return total;
}

// Accepts just what DurationSeconds can parse, so an empty string is rejected too.
Diagnostics ValidateDuration(const Value& v, const std::string& key) {
  Diagnostics d;
  if (!DurationSeconds(v.AsString()))
    d.errors.push_back(qv::Errorf("%q: invalid duration %q", key, v.AsString()));
  return d;
}

// "http" passes silently, "ping" passes with a warning, and anything else is an error. The warning
// leaves the errors list empty.
Diagnostics ValidateType(const Value& v, const std::string& key) {
  Diagnostics d;
  if (v.AsString() != "http" && v.AsString() != "ping")
    d.errors.push_back(qv::Errorf("%q: unsupported type %q", key, v.AsString()));
  if (v.AsString() == "ping") d.warnings.push_back("ping checks are deprecated");
  return d;
}

// Wants a colon anywhere in the text: "env:prod" passes, "prod" does not.
Diagnostics ValidateTag(const Value& v, const std::string& key) {
  Diagnostics d;
  if (v.AsString().find(':') == std::string::npos)
    d.errors.push_back(qv::Errorf("tag %q in %q has no category", v.AsString(), key));
  return d;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\n\r");
  // Text made only of whitespace ends here; past this point at least one other character exists,
  // so the second search must find something.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\n\r");
  return s.substr(b, e - b + 1);
}

// The http block's own hash: the trimmed URL, the method and the sorted headers.
framework::HashCode HashHTTP(Value& v) {
  const auto& m = v.AsMap();
  std::string buf;
  auto get = [&](const char* k) {
    auto it = m.find(k);
    return it == m.end() ? Value() : it->second;
  };
  // Trimming keeps the hash in step with SameTrimmed on the url attribute: two blocks whose URLs
  // differ only in outer whitespace hash alike. With url " u ", method "GET" and header a=1, the
  // hashed text is "uGETa1".
  buf += Trim(get("url").AsString());
  buf += get("method").AsString();
  for (const auto& [k, h] : get("headers").AsMap()) buf += k + h.AsString();
  return framework::HashString(buf);
}

// Shared by the check and its metric blocks. The validator sits on the element schema, so it
// concerns a single tag and not the set.
std::shared_ptr<Schema> TagsSchema() {
  auto s = NewSchema({.Type = ValueType::kSet, .Optional = true});
  s->Elem = NewSchema({.Type = ValueType::kString, .ValidateFn = ValidateTag});
  return s;
}

std::shared_ptr<Resource> CheckResource();
std::shared_ptr<Resource> ThingResource();
std::shared_ptr<Resource> InfoDataSource();

// The service keeps a canonical form of what it is sent, as real services do:
// the period in whole seconds, the notes trimmed.
Json Canonical(const std::string& name, const Value& v) {
  // "1m" is stored as "60s", so a read can return a different spelling than was configured.
  // SameSeconds and SameTrimmed on the schema are the counterparts that treat such spellings as
  // equal.
  if (name == "period") return NormalizeDuration(v);
  if (name == "notes" && v.kind() == Value::Kind::kString) return Trim(v.AsString());
  return framework::ValueToJson(v);
}

// Compares whole seconds, as the stored form does: "1m" equals "60s", and "1500ms" equals "1s". If
// either side does not parse the two are not equal, even when the texts are identical.
bool SameSeconds(const Value& a, const Value& b) {
  auto x = DurationSeconds(a.AsString());
  auto y = DurationSeconds(b.AsString());
  return x && y && std::trunc(*x) == std::trunc(*y);
}

// The kind checks keep null apart from an empty or blank string.
bool SameTrimmed(const Value& a, const Value& b) {
  return a.kind() == Value::Kind::kString && b.kind() == Value::Kind::kString &&
         Trim(a.AsString()) == Trim(b.AsString());
}

// Generic handlers: the object is the accessor's attributes as JSON.
Status SaveAll(ResourceData* d, const Resource& r, const Meta& meta) {
  // Computed attributes are written along with configured ones, so a handler must set them on the
  // accessor, and set the identifier, before calling this.
  Json j = Json::object();
  for (const auto& [name, s] : r.Schema) j[name] = Canonical(name, d->Get(name));
  // Written after the loop so that the accessor's identifier wins over a schema attribute of the
  // same name.
  j["id"] = d->Id();
  return Ctx(meta).store->Put(d->Id(), j);
}

Status ReadAll(ResourceData* d, const Resource& r, const Meta& meta) {
  // "vanish": the service accepts the write, then answers that the object does not exist.
  if (d->Get("name").AsString() == "vanish") Ctx(meta).store->Delete(d->Id());
  auto j = Ctx(meta).store->GetObject(d->Id());
  if (!j) {
    // An empty identifier with an OK status reports the object as gone, which differs from a
    // failed read.
    d->SetId("");
    return Status::OK();
  }
  for (const auto& [name, s] : r.Schema) {
    // Attributes absent from the stored object keep the value the accessor already has.
    if (!j->contains(name)) continue;
    Status st = d->Set(name, FromJson((*j)[name]));
    if (!st.ok())
      return st.WrapTemplate(qv::Sprintf("Unable to store %q attribute: {{err}}", name));
  }
  return Status::OK();
}

std::shared_ptr<Resource> CheckResource() {
  auto r = std::make_shared<Resource>();
  auto& m = r->Schema;
  m["name"] = NewSchema({.Type = ValueType::kString, .Required = true, .Description = "Name"});
  m["type"] = NewSchema(
      {.Type = ValueType::kString, .Required = true, .ForceNew = true, .ValidateFn = ValidateType});
  m["period"] = NewSchema({.Type = ValueType::kString,
                           .Optional = true,
                           .Default = "60s",
                           .ValidateFn = ValidateDuration,
                           .Equivalent = SameSeconds});
  // Optional and computed together: the user's value is kept if given, otherwise Create fills in
  // "10s".
  m["timeout"] = NewSchema({.Type = ValueType::kString,
                            .Optional = true,
                            .Computed = true,
                            .ValidateFn = ValidateDuration,
                            .Equivalent = SameSeconds});
  // The conflict is declared on both sides, here and on description.
  m["notes"] = NewSchema({.Type = ValueType::kString,
                          .Optional = true,
                          .ConflictsWith = {"description"},
                          .Equivalent = SameTrimmed});
  m["description"] =
      NewSchema({.Type = ValueType::kString, .Optional = true, .ConflictsWith = {"notes"}});
  m["active"] = NewSchema({.Type = ValueType::kBool, .Optional = true, .Default = true});
  m["limit"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
  m["ratio"] = NewSchema({.Type = ValueType::kFloat, .Optional = true, .Default = 0});
  m["api_key"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Sensitive = true});
  // Read from the environment each time the default is asked for. An unset variable gives an empty
  // string here, unlike the provider's token, whose default is then null.
  m["api_key"]->DefaultFn = []() -> Result<Value> {
    const char* v = std::getenv("QVTEST_API_KEY");
    return Value(v ? v : "");
  };
  m["tags"] = TagsSchema();
  m["created"] = NewSchema({.Type = ValueType::kInt, .Computed = true});
  // Create and Update both write it, so it goes from "create 60s" to "update 60s" even when the
  // period stays the same.
  m["last_modified"] =
      NewSchema({.Type = ValueType::kString, .Computed = true, .RenewedOnUpdate = true});

  auto collector = std::make_shared<Resource>();
  collector->Schema["id"] = NewSchema({.Type = ValueType::kString, .Required = true});
  m["collector"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .MinItems = 1});
  m["collector"]->Elem = collector;

  auto option = std::make_shared<Resource>();
  option->Schema["key"] = NewSchema({.Type = ValueType::kString, .Required = true});
  option->Schema["value"] =
      NewSchema({.Type = ValueType::kString, .Optional = true, .Default = "on"});
  auto metric = std::make_shared<Resource>();
  metric->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  metric->Schema["unit"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Default = ""});
  metric->Schema["active"] =
      NewSchema({.Type = ValueType::kBool, .Optional = true, .Default = true});
  metric->Schema["tags"] = TagsSchema();
  metric->Schema["option"] = NewSchema({.Type = ValueType::kList, .Optional = true, .MaxItems = 1});
  metric->Schema["option"]->Elem = option;
  m["metric"] = NewSchema({.Type = ValueType::kList, .Optional = true, .Description = "Metrics"});
  m["metric"]->Elem = metric;

  auto http = std::make_shared<Resource>();
  http->Schema["url"] =
      NewSchema({.Type = ValueType::kString, .Required = true, .Equivalent = SameTrimmed});
  http->Schema["method"] =
      NewSchema({.Type = ValueType::kString, .Optional = true, .Default = "GET"});
  http->Schema["headers"] = NewSchema({.Type = ValueType::kMap, .Optional = true});
  m["http"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .MaxItems = 1});
  m["http"]->Elem = http;
  m["http"]->SetFn = HashHTTP;

  // The handlers capture a raw pointer because a shared one, stored inside the resource itself,
  // would form a cycle and never be freed. The resource must therefore outlive any use of its
  // handlers.
  auto self = r.get();
  r->Create = [self](ResourceData* d, const Meta& meta) -> Status {
    if (d->Get("name").AsString() == "fail-before-id")
      return Status::Error("refused by the service");
    // The identifier is set between the two failure names on purpose: "fail-before-id" leaves no
    // identifier behind, while "fail-after-id" returns an error with one already set but nothing
    // stored.
    d->SetId(Ctx(meta).store->NextId("check"));
    if (d->Get("name").AsString() == "fail-after-id")
      return Status::Error("created, then the follow-up failed");
    Status st = d->Set("created", 1700000000);
    if (!st.ok()) return st;
    st = d->Set("last_modified", "create " + d->Get("period").AsString());
    if (!st.ok()) return st;
    // Has to come before SaveAll, or the stored object would lack the default timeout.
    if (!d->GetOk("timeout").second) QV_RETURN_IF_ERROR(d->Set("timeout", "10s"));
    QV_RETURN_IF_ERROR(SaveAll(d, *self, meta));
    // The read-back goes through ReadAll, so the accessor ends up with the canonical forms, and
    // the name "vanish" takes effect already during the create.
    return ReadBack(d, meta,
                    [self](ResourceData* d, const Meta& meta) { return ReadAll(d, *self, meta); });
  };
  r->Read = [self](ResourceData* d, const Meta& meta) { return ReadAll(d, *self, meta); };
  r->Update = [self](ResourceData* d, const Meta& meta) -> Status {
    // Refused before anything is set or saved, so the stored object keeps its previous content.
    if (d->Get("name").AsString() == "fail-update") return Status::Error("update refused");
    QV_RETURN_IF_ERROR(d->Set("last_modified", "update " + d->Get("period").AsString()));
    QV_RETURN_IF_ERROR(SaveAll(d, *self, meta));
    return ReadBack(d, meta,
                    [self](ResourceData* d, const Meta& meta) { return ReadAll(d, *self, meta); });
  };
  r->Delete = [](ResourceData* d, const Meta& meta) -> Status {
    // A refused delete leaves both the object and the identifier in place.
    if (d->Get("name").AsString() == "fail-delete") return Status::Error("delete refused");
    Ctx(meta).store->Delete(d->Id());
    d->SetId("");
    return Status::OK();
  };
  // Goes by the store alone, so a file that cannot be parsed counts as not existing.
  r->Exists = [](ResourceData* d, const Meta& meta) -> Result<bool> {
    return Ctx(meta).store->GetObject(d->Id()).has_value();
  };
  r->Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  return r;
}

std::shared_ptr<Resource> ThingResource() {
  auto r = std::make_shared<Resource>();
  r->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true, .ForceNew = true});
  r->Schema["size"] = NewSchema({.Type = ValueType::kInt, .Optional = true, .Default = 1});
  // A set of texts with a minimum: Terraform counts only blocks, so the framework must.
  r->Schema["labels"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .MinItems = 1});
  r->Schema["labels"]->Elem = NewSchema({.Type = ValueType::kString});
  auto self = r.get();
  r->Create = [self](ResourceData* d, const Meta& meta) -> Status {
    d->SetId(Ctx(meta).store->NextId("thing"));
    // Unlike the check, nothing is read back here: a thing named "vanish" is created normally and
    // disappears at its next Read.
    return SaveAll(d, *self, meta);
  };
  r->Read = [self](ResourceData* d, const Meta& meta) { return ReadAll(d, *self, meta); };
  r->Update = [self](ResourceData* d, const Meta& meta) { return SaveAll(d, *self, meta); };
  r->Delete = [](ResourceData* d, const Meta& meta) -> Status {
    Ctx(meta).store->Delete(d->Id());
    return Status::OK();
  };
  r->Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  return r;
}

std::shared_ptr<Resource> InfoDataSource() {
  auto r = std::make_shared<Resource>();
  r->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  r->Schema["id"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
  r->Schema["greeting"] =
      NewSchema({.Type = ValueType::kString, .Optional = true, .Default = "hello"});
  r->Schema["message"] = NewSchema({.Type = ValueType::kString, .Computed = true});
  r->Schema["terraform_version"] = NewSchema({.Type = ValueType::kString, .Computed = true});
  // Computed-only blocks go to Terraform as an attribute of type list(object).
  auto detail = std::make_shared<Resource>();
  detail->Schema["name"] = NewSchema({.Type = ValueType::kString, .Computed = true});
  detail->Schema["port"] = NewSchema({.Type = ValueType::kInt, .Computed = true});
  r->Schema["details"] = NewSchema({.Type = ValueType::kList, .Computed = true});
  r->Schema["details"]->Elem = detail;
  // Needs no stored object: the name "x" gives the identifier "info-x" and, with the default
  // greeting, the message "hello, x". Only the Terraform version comes from the Context.
  r->Read = [](ResourceData* d, const Meta& meta) -> Status {
    if (d->Get("name").AsString() == "missing") return Status::Error("no such info");
    d->SetId("info-" + d->Get("name").AsString());
    QV_RETURN_IF_ERROR(
        d->Set("message", d->Get("greeting").AsString() + ", " + d->Get("name").AsString()));
    QV_RETURN_IF_ERROR(d->Set("terraform_version", Ctx(meta).terraform_version));
    // The second element leaves out port, so the result covers a block with a missing computed
    // attribute.
    return d->Set("details", Value::List{Value(Value::Map{{"name", "a"}, {"port", 80}}),
                                         Value(Value::Map{{"name", "b"}})});
  };
  return r;
}

}  // namespace

// Gives the whole-second form: "1m30s" becomes "90s" and "500ms" becomes "0s". A text that does
// not parse yields a marker containing it instead of an error, so the result is not always a
// duration.
std::string NormalizeDuration(const Value& v) {
  auto s = DurationSeconds(v.AsString());
  if (!s) return qv::Sprintf("<unable to normalize %s>", v.AsString());
  return qv::Sprintf("%ds", static_cast<long long>(std::trunc(*s)));
}

std::shared_ptr<framework::Provider> New() {
  auto p = std::make_shared<framework::Provider>();
  p->Schema["store_dir"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  p->Schema["token"] = NewSchema(
      {.Type = ValueType::kString, .Required = true, .Sensitive = true, .Description = "Token"});
  p->Schema["token"]->DefaultFn = []() -> Result<Value> {
    const char* v = std::getenv("QVTEST_TOKEN");
    // An empty variable is treated like an unset one, and both give null, so a blank token is not
    // passed off as a configured value.
    if (v && *v) return Value(v);
    return Value();
  };
  p->DataSourcesMap["qvtest_info"] = InfoDataSource();
  p->ResourcesMap["qvtest_check"] = CheckResource();
  p->ResourcesMap["qvtest_thing"] = ThingResource();
  // Raw for the same reason as in the resources: the provider owns ConfigureFn, and a shared
  // pointer in it would keep the provider alive forever.
  auto* self = p.get();
  p->ConfigureFn = [self](ResourceData* d) -> Result<Meta> {
    std::string token = d->Get("token").AsString();
    // Checked first, so a refused token creates no Context or Store.
    if (token == "bad") return Status::Error("Error initializing test provider: token refused");
    auto ctx = std::make_shared<Context>();
    // Each configuration gets its own Store. In memory it starts empty; with store_dir set,
    // objects written earlier to that folder can still be found.
    ctx->store = std::make_shared<Store>(d->Get("store_dir").AsString());
    ctx->token = token;
    // Copied at this moment, so TerraformVersion must be set on the provider before ConfigureFn
    // runs; later changes do not reach the Context.
    ctx->terraform_version = self->TerraformVersion;
    return Meta(ctx);
  };
  return p;
}

}  // namespace testprovider
