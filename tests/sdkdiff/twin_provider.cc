// terraform-provider-diff on our framework: the twin of the Go SDK reference
// provider the differential test compares against, with the same schema and the
// same create, read, update and delete. Objects are JSON files in the `dir`
// setting (default: $DIFF_DIR); identifiers "<kind>-<n>" from a counter file
// there, so both providers name their objects alike. Tests only.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "base/format.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/serve.h"
#include "framework/set.h"
#include "framework/value_json.h"
#include "store_path.h"

namespace {

using framework::Meta;
using framework::NewSchema;
using framework::Resource;
using framework::ResourceData;
using framework::Schema;
using framework::SchemaMap;
using framework::Value;
using framework::ValueType;
using Json = nlohmann::json;
using qv::Result;
using qv::Status;

// Keeps each object as one JSON file under a directory, so state outlives the process and is found
// again by id alone. Create takes an id from Next and then calls Put; reads go through Get and
// deletes through Del. A public method takes mu_ for its whole body and the mutex is not
// recursive, so these methods must not call one another. The lock covers threads of this process
// only.
class Store {
 public:
  explicit Store(std::string dir) : dir_(std::move(dir)) {}

  // One counter serves both kinds: a thing made first is "thing-1" and a ref made next is "ref-2".
  // A missing or unreadable counter counts as 0. The number is used up even if the create fails
  // later, so ids may have gaps.
  Result<std::string> Next(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mu_);
    std::string p = dir_ + "/counter";
    long long n = 0;
    // The input stream lives only inside this if statement, so it is closed before the output
    // stream below truncates the same file.
    if (std::ifstream in(p); in) in >> n;
    ++n;
    std::ofstream out(p);
    out << n;
    if (!out) return qv::Errorf("writing %s failed", p);
    return qv::Sprintf("%s-%d", kind, n);
  }

  // Replaces the whole file, so obj must hold the full object and not just the changed fields.
  Status Put(const std::string& id, const Json& obj) {
    std::lock_guard<std::mutex> lock(mu_);
    std::ofstream out(Path(id));
    out << obj.dump();
    return out ? Status::OK() : qv::Errorf("writing object %s failed", id);
  }

  // A missing file, text that does not parse and JSON that is not an object all give nullopt,
  // which Load then treats as an object that no longer exists.
  std::optional<Json> Get(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    std::ifstream in(Path(id));
    if (!in) return std::nullopt;
    // The last argument turns exceptions off; a parse error gives a discarded value, tested on the
    // next line.
    Json j = Json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
  }

  // The result of remove is ignored, so deleting an object that is already gone succeeds.
  void Del(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    std::remove(Path(id).c_str());
  }

 private:
  std::string Path(const std::string& id) const { return testprovider::StorePath(dir_, id); }

  std::mutex mu_;
  std::string dir_;
};

// The cast copies the shared_ptr and the copy dies with this statement; the reference stays valid
// because meta still owns the Store. The type must match exactly what ConfigureFn put in, or
// any_cast throws.
Store& StoreOf(const Meta& meta) { return *std::any_cast<std::shared_ptr<Store>>(meta); }

// ---- schema ----

std::shared_ptr<Schema> Attr(ValueType t, bool optional, bool required, bool computed) {
  // The three flags are positional: (false, true, false) is a required attribute, and (true,
  // false, true) one the user may set and the service otherwise fills in.
  return NewSchema({.Type = t, .Optional = optional, .Required = required, .Computed = computed});
}

// The service fills in a text of its own where s_oc or an item's oc is "", as
// where it is unset: "" could never be kept, so it is refused, as a provider on
// this framework refuses "" where its service does so.
framework::Diagnostics RefuseEmptyText(const Value& v, const std::string& key) {
  framework::Diagnostics d;
  // The kind is tested first, so AsString is reached only for a string; a value of another kind
  // passes without an error.
  if (v.kind() == Value::Kind::kString && v.AsString().empty())
    d.errors.push_back(qv::Errorf("%s: the service fills in its own value; leave it out", key));
  return d;
}

std::shared_ptr<Schema> Defaulted(ValueType t, Value def) {
  return NewSchema({.Type = t, .Optional = true, .Default = std::move(def)});
}

// Elem holds either a plain schema or a nested resource. A block wins when given, so callers with
// a block pass nullptr for the element. FromJson later tells the two apart by ElemResource and
// ElemSchema.
std::shared_ptr<Schema> ListOf(ValueType kind, std::shared_ptr<Schema> elem_or_null,
                               std::shared_ptr<Resource> block = nullptr) {
  auto s = NewSchema({.Type = kind, .Optional = true});
  if (block) {
    s->Elem = std::move(block);
  } else {
    s->Elem = std::move(elem_or_null);
  }
  return s;
}

std::shared_ptr<Schema> Strings(ValueType kind) {
  return ListOf(kind, NewSchema({.Type = ValueType::kString}));
}

// Gives one primitive type its five variants; with prefix "i" these are i_req, i_opt, i_comp, i_oc
// and i_def. Create and ServerFill set the _comp and _oc ones by these names, so a changed suffix
// must be changed there too.
void Prims(SchemaMap& m, const std::string& prefix, ValueType t, Value def) {
  m[prefix + "_req"] = Attr(t, false, true, false);
  m[prefix + "_opt"] = Attr(t, true, false, false);
  m[prefix + "_comp"] = Attr(t, false, false, true);
  m[prefix + "_oc"] = Attr(t, true, false, true);
  m[prefix + "_def"] = Defaulted(t, std::move(def));
}

SchemaMap ThingSchema() {
  SchemaMap m;
  Prims(m, "s", ValueType::kString, "sdef");
  // Has to follow Prims, which creates the entry; before it, the map would hand back a null
  // pointer.
  m["s_oc"]->ValidateFn = RefuseEmptyText;
  Prims(m, "i", ValueType::kInt, 7);
  Prims(m, "f", ValueType::kFloat, 1.5);
  Prims(m, "b", ValueType::kBool, true);
  m["s_fn"] = NewSchema({.Type = ValueType::kString, .Optional = true, .ForceNew = true});
  m["i_fn"] = NewSchema({.Type = ValueType::kInt, .Optional = true, .ForceNew = true});
  // The conflict is declared on both sides, so each attribute names the other.
  m["c_a"] = NewSchema({.Type = ValueType::kString, .Optional = true, .ConflictsWith = {"c_b"}});
  m["c_b"] = NewSchema({.Type = ValueType::kString, .Optional = true, .ConflictsWith = {"c_a"}});
  m["l_str"] = Strings(ValueType::kList);
  m["l_min"] = Strings(ValueType::kList);
  m["l_min"]->MinItems = 2;
  m["set_str"] = Strings(ValueType::kSet);
  m["m_str"] = Strings(ValueType::kMap);

  // A list of at most one block, with a ForceNew field inside it, so replacement can be triggered
  // from a nested field as well as by s_fn and i_fn at the top.
  auto single = std::make_shared<Resource>();
  single->Schema["name"] = Attr(ValueType::kString, false, true, false);
  single->Schema["size"] = Defaulted(ValueType::kInt, 3);
  single->Schema["note"] = Attr(ValueType::kString, true, false, false);
  single->Schema["fn"] =
      NewSchema({.Type = ValueType::kString, .Optional = true, .ForceNew = true});
  m["single"] = ListOf(ValueType::kList, nullptr, single);
  m["single"]->MaxItems = 1;

  // sub sits inside items, a list of blocks within a list of blocks, which FromJson and
  // BlockFromJson follow by calling each other.
  auto sub = std::make_shared<Resource>();
  sub->Schema["x"] = Attr(ValueType::kString, true, false, false);
  sub->Schema["y"] = Defaulted(ValueType::kInt, 5);
  auto items = std::make_shared<Resource>();
  items->Schema["key"] = Attr(ValueType::kString, false, true, false);
  items->Schema["val"] = Attr(ValueType::kString, true, false, false);
  items->Schema["num"] = Attr(ValueType::kInt, true, false, false);
  items->Schema["flag"] = Attr(ValueType::kBool, true, false, false);
  items->Schema["def"] = Defaulted(ValueType::kString, "idef");
  items->Schema["oc"] = Attr(ValueType::kString, true, false, true);
  items->Schema["oc"]->ValidateFn = RefuseEmptyText;
  items->Schema["tags"] = Strings(ValueType::kList);
  items->Schema["sub"] = ListOf(ValueType::kList, nullptr, sub);
  m["items"] = ListOf(ValueType::kList, nullptr, items);

  // cid is computed inside a set element, where there is no index to rely on; ServerFill derives
  // it from name instead.
  auto setb = std::make_shared<Resource>();
  setb->Schema["name"] = Attr(ValueType::kString, false, true, false);
  setb->Schema["port"] = Attr(ValueType::kInt, true, false, false);
  setb->Schema["proto"] = Defaulted(ValueType::kString, "tcp");
  setb->Schema["cid"] = Attr(ValueType::kString, false, false, true);
  m["setb"] = ListOf(ValueType::kSet, nullptr, setb);
  return m;
}

// With keeper forcing a new object and value computed, no field can change in place, which is why
// RefResource sets no Update.
SchemaMap RefSchema() {
  SchemaMap m;
  m["keeper"] = NewSchema({.Type = ValueType::kString, .Optional = true, .ForceNew = true});
  m["value"] = Attr(ValueType::kString, false, false, true);
  return m;
}

// ---- JSON <-> resource data ----

Value FromJson(const Json& j, const Schema& s);

// Walks the schema, not the JSON: stored keys unknown to the schema are dropped, and schema keys
// missing from the JSON stay absent rather than null. Anything but an object gives an empty map.
Value BlockFromJson(const Json& j, const SchemaMap& m) {
  Value::Map out;
  if (!j.is_object()) return Value(std::move(out));
  for (const auto& [k, s] : m)
    if (j.contains(k)) out[k] = FromJson(j[k], *s);
  return Value(std::move(out));
}

// What the SDK's decoding of a stored JSON value gives for the attribute's type.
Value FromJson(const Json& j, const Schema& s) {
  if (j.is_null()) return Value();
  switch (s.Type) {
    case ValueType::kInt:
      if (j.is_number_integer()) return Value(static_cast<long long>(j.get<int64_t>()));
      // A number stored with a fraction is cut towards zero, so 7.9 becomes 7.
      if (j.is_number()) return Value(static_cast<long long>(j.get<double>()));
      break;
    case ValueType::kFloat:
      if (j.is_number()) return Value(j.get<double>());
      break;
    case ValueType::kList:
    case ValueType::kSet: {
      Value::List out;
      // A non-null value that is not an array gives an empty list, while null has already returned
      // a null Value above.
      if (!j.is_array()) return Value(std::move(out));
      for (const auto& e : j) {
        if (auto r = s.ElemResource()) {
          out.push_back(BlockFromJson(e, r->Schema));
        } else if (auto es = s.ElemSchema()) {
          out.push_back(FromJson(e, *es));
        }
      }
      return Value(std::move(out));
    }
    case ValueType::kMap: {
      Value::Map out;
      if (!j.is_object()) return Value(std::move(out));
      // The element schema is not consulted: a string is kept, and an entry of another type keeps
      // its key with a null value.
      for (auto it = j.begin(); it != j.end(); ++it)
        out[it.key()] = it.value().is_string() ? Value(it.value().get<std::string>()) : Value();
      return Value(std::move(out));
    }
    default:
      break;
  }
  // Reached for string and bool attributes, and for numeric ones whose JSON is not a number. The
  // JSON's own type decides here, so "7" under an int attribute comes back as a string; a number
  // under a string attribute becomes null.
  if (j.is_string()) return Value(j.get<std::string>());
  if (j.is_boolean()) return Value(j.get<bool>());
  return Value();
}

// The id must be set beforehand, since it names the file. Every schema key is written, set or not,
// and "id" is added last beside them.
Status Save(ResourceData* d, const SchemaMap& sm, Store& st) {
  Json obj = Json::object();
  for (const auto& [k, s] : sm) obj[k] = framework::ValueToJson(d->Get(k));
  obj["id"] = d->Id();
  return st.Put(d->Id(), obj);
}

Status Load(ResourceData* d, const SchemaMap& sm, Store& st) {
  auto obj = st.Get(d->Id());
  if (!obj) {
    // An empty id is how a provider reports that the object is gone, so this is a success and not
    // an error.
    d->SetId("");
    return Status::OK();
  }
  // Only schema keys are copied, so the stored "id" is passed over. The first Set that fails ends
  // the loop, with the earlier attributes already set.
  for (const auto& [k, s] : sm) {
    if (!obj->contains(k)) continue;
    Status set = d->Set(k, FromJson((*obj)[k], *s));
    if (!set.ok()) return qv::Errorf("Unable to store %q attribute: %s", k, set.message());
  }
  return Status::OK();
}

// What the service fills in on create and update.
Status ServerFill(ResourceData* d) {
  if (!d->GetOk("s_oc").second) QV_RETURN_IF_ERROR(d->Set("s_oc", "server"));
  if (!d->GetOk("i_oc").second) QV_RETURN_IF_ERROR(d->Set("i_oc", 99));
  if (!d->GetOk("f_oc").second) QV_RETURN_IF_ERROR(d->Set("f_oc", 9.5));
  if (!d->GetOk("b_oc").second) QV_RETURN_IF_ERROR(d->Set("b_oc", true));
  Value::List items = d->Get("items").AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    Value::Map& m = items[i].MutableMap();
    // Indexing adds a null "oc" where the key is missing. The filled text uses the zero-based
    // position: items with oc unset, "x" and unset end as "srv-0", "x" and "srv-2".
    if (m["oc"].kind() != Value::Kind::kString || m["oc"].AsString().empty())
      m["oc"] = Value(qv::Sprintf("srv-%d", static_cast<long long>(i)));
  }
  QV_RETURN_IF_ERROR(d->Set("items", Value(std::move(items))));
  // Unlike oc, cid is overwritten on each call, and depends on name alone: "web" gives "cid-web"
  // in whatever order the elements come. The elements are edited as a list and the set is built
  // anew from it.
  Value::List set = d->Get("setb").AsSet().List();
  for (Value& e : set) {
    Value::Map& m = e.MutableMap();
    m["cid"] = Value("cid-" + m["name"].AsString());
  }
  return d->Set("setb", Value(std::move(set)));
}

// Read, delete and import work alike for both kinds of object.
void ReadDeleteImport(Resource& r, std::shared_ptr<SchemaMap> sm) {
  r.Read = [sm](ResourceData* d, const Meta& meta) { return Load(d, *sm, StoreOf(meta)); };
  r.Delete = [](ResourceData* d, const Meta& meta) -> Status {
    StoreOf(meta).Del(d->Id());
    return Status::OK();
  };
  r.Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
}

std::shared_ptr<Resource> ThingResource() {
  auto r = std::make_shared<Resource>();
  r->Schema = ThingSchema();
  // The closures capture this copy of the map; capturing r itself would make the resource own
  // itself through its callbacks and never be freed.
  auto sm = std::make_shared<SchemaMap>(r->Schema);
  // The id comes first because Save files the object under it. The final Load reads the stored
  // JSON back, so the resulting state has passed through the same decoding as a later Read.
  r->Create = [sm](ResourceData* d, const Meta& meta) -> Status {
    Store& st = StoreOf(meta);
    QV_ASSIGN_OR_RETURN(std::string id, st.Next("thing"));
    d->SetId(id);
    QV_RETURN_IF_ERROR(d->Set("s_comp", "computed"));
    QV_RETURN_IF_ERROR(d->Set("i_comp", 42));
    QV_RETURN_IF_ERROR(d->Set("f_comp", 2.5));
    QV_RETURN_IF_ERROR(d->Set("b_comp", true));
    QV_RETURN_IF_ERROR(ServerFill(d));
    QV_RETURN_IF_ERROR(Save(d, *sm, st));
    return Load(d, *sm, st);
  };
  // Leaves the _comp values as d holds them and fills only what ServerFill covers, then rewrites
  // the whole object under its existing id.
  r->Update = [sm](ResourceData* d, const Meta& meta) -> Status {
    Store& st = StoreOf(meta);
    QV_RETURN_IF_ERROR(ServerFill(d));
    QV_RETURN_IF_ERROR(Save(d, *sm, st));
    return Load(d, *sm, st);
  };
  ReadDeleteImport(*r, sm);
  return r;
}

std::shared_ptr<Resource> RefResource() {
  auto r = std::make_shared<Resource>();
  r->Schema = RefSchema();
  auto sm = std::make_shared<SchemaMap>(r->Schema);
  r->Create = [sm](ResourceData* d, const Meta& meta) -> Status {
    Store& st = StoreOf(meta);
    QV_ASSIGN_OR_RETURN(std::string id, st.Next("ref"));
    d->SetId(id);
    QV_RETURN_IF_ERROR(d->Set("value", "val-" + id));
    QV_RETURN_IF_ERROR(Save(d, *sm, st));
    return Load(d, *sm, st);
  };
  ReadDeleteImport(*r, sm);
  return r;
}

std::shared_ptr<framework::Provider> NewProvider() {
  auto p = std::make_shared<framework::Provider>();
  p->Schema["dir"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  // The environment is read when the default is asked for, not when the schema is built. An unset
  // variable gives "", which ConfigureFn refuses.
  p->Schema["dir"]->DefaultFn = []() -> Result<Value> {
    const char* v = std::getenv("DIFF_DIR");
    return Value(v ? v : "");
  };
  p->ResourcesMap["diff_thing"] = ThingResource();
  p->ResourcesMap["diff_ref"] = RefResource();
  p->ConfigureFn = [](ResourceData* d) -> Result<Meta> {
    std::string dir = d->Get("dir").AsString();
    if (dir.empty()) return Status::Error("dir (or DIFF_DIR) must be set");
    // Meta must hold exactly a shared_ptr<Store>, the type StoreOf casts to.
    return Meta(std::make_shared<Store>(dir));
  };
  return p;
}

}  // namespace

int main() { return framework::Serve(NewProvider); }
