/*
 * Answers Terraform's plugin protocol calls by turning wire messages into calls on a Provider's
 * handlers, and the outcome back into messages. A typical resource call looks up its type, decodes
 * the objects, hands sensitive texts to the masker, runs the handler on a ResourceDataTree and
 * encodes the state left there. Definitions are built on first use and then shared, while the
 * value made by Configure is kept under meta_mu_ and copied out for handlers. Private bytes carry
 * facts between calls: raw configured values from plan to apply, and a marker from import to the
 * following read.
 */
#include "framework/provider_server.h"

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "base/format.h"
#include "framework/codec.h"
#include "framework/config_validate.h"
#include "framework/diagnostics.h"
#include "framework/equivalence.h"
#include "framework/plan.h"
#include "framework/resource_data_tree.h"
#include "framework/schema_proto.h"
#include "framework/schema_self_check.h"
#include "framework/sensitive_values.h"
#include "framework/unset.h"
#include "framework/value_conversion.h"
#include "framework/value_json.h"

namespace framework {

// What the calls need to know about one schema. The wire type and the sensitive flag are derived
// from the schema held beside them, so the three must be set together; once published, the object
// is shared between calls as const and no longer changes.
struct ProviderServer::BlockInfo {
  std::shared_ptr<Resource> resource;  // null for the provider's settings
  std::shared_ptr<const SchemaMap> schema;
  WireTypePtr type;
  int64_t version = 0;
  bool sensitive = true;  // whether the schema holds a sensitive attribute

  // Hands the sensitive texts of v to the masker (a walk only where there can be some).
  void Remember(const Value& v) const {
    if (sensitive) RememberSensitiveValues(*schema, v);
  }
};

// One named type whose definition is built on demand. Find writes info inside the call_once and
// reads it afterwards, so no other lock is needed. A once_flag can be neither copied nor moved,
// which is why the slots are held by pointer.
struct ProviderServer::Slot {
  ResourceFunc build;  // gives the definition (once)
  std::once_flag once;
  std::shared_ptr<const BlockInfo> info;  // null when the type has no definition
};

namespace {

using Diags = google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>;
using Json = nlohmann::json;

// Handlers are provider code: an exception from one becomes an error, never a crash.
template <typename F>
Status Guard(const char* what, F&& f) {
  // std::bad_any_cast derives from std::exception, so its clause must stand first, or the more
  // exact message would never be chosen.
  try {
    return f();
  } catch (const std::bad_any_cast& e) {
    return qv::Errorf("%s: the provider value has an unexpected type (%s)", what, e.what());
  } catch (const std::exception& e) {
    return qv::Errorf("%s: %s", what, e.what());
  } catch (...) {
    return qv::Errorf("%s: unexpected failure", what);
  }
}

// The last line of defence: whatever a provider callback throws becomes an error.
template <typename F>
void Protect(Diags* diags, F&& f) {
  // Wraps a whole call, where Guard wraps a single handler. Guard turns a throw into a Status, so
  // the caller can still choose which state to return; a throw that arrives here abandons the rest
  // of the call, and the reply keeps only what was set before it.
  try {
    f();
  } catch (const std::exception& e) {
    AddError(diags, qv::Sprintf("provider error: %s", e.what()));
  } catch (...) {
    AddError(diags, "provider error: unexpected failure");
  }
}

// Msgpack wins when both forms are filled. With neither, the result is a null Value and not an
// error, so callers see an absent object.
Result<Value> DecodeDynamic(const tfplugin5::DynamicValue& dv, const WireType& t) {
  if (!dv.msgpack().empty()) return DecodeMsgpack(dv.msgpack(), t);
  if (!dv.json().empty()) return DecodeJson(dv.json(), t);
  return Value();
}

// Decodes an object; a non-object (null) gives null.
bool DecodeObject(const tfplugin5::DynamicValue& dv, const WireType& t, const char* what,
                  Value* out, Diags* diags) {
  // On failure *out is left untouched and the error is already in diags, so a caller only has to
  // return.
  Result<Value> v = DecodeDynamic(dv, t);
  if (!v.ok()) {
    AddError(diags, qv::Sprintf("Invalid %s", what), v.status().message());
    return false;
  }
  *out = std::move(v).value();
  return true;
}

// Reports a resource or data-source type the provider does not have; true when
// b was found.
template <typename B>
bool Known(const B& b, const char* what, const std::string& name, Diags* diags) {
  // The name test covers two cases: a type that has no slot, and one whose definition could not be
  // built, as Find gives null for both.
  if (b) return true;
  AddError(diags, qv::Sprintf("unknown %s type %q", what, name));
  return false;
}

// The validation of a resource's or data source's configuration. The implicit
// "id" is the provider's to set: a configured one would replace the real
// identifier and leave the object behind.
void DecodeAndValidate(const tfplugin5::DynamicValue& dv, const WireType& t,
                       const SchemaMap& schema, bool sensitive, const Resource& r, bool implicit_id,
                       Diags* diags) {
  Value config;
  if (!DecodeObject(dv, t, "configuration", &config, diags)) return;
  if (sensitive) RememberSensitiveValues(schema, config);
  // A null id passes, because Terraform sends an object with all its attributes and the unset ones
  // as null. An unknown id, one computed from another resource, is not null and is refused too.
  if (implicit_id) {
    auto id = config.AsMap().find("id");
    if (id != config.AsMap().end() && !id->second.IsNull()) {
      AddError(diags, "invalid or unknown key: id");
      return;
    }
  }
  AddDiags(ValidateResourceConfig(r, schema, config.AsMap()), diags);
}

// On failure nothing is written to out and the error is added to diags, so callers that go on to
// fill other fields must check the result.
bool Encode(const Value& v, const WireType& t, tfplugin5::DynamicValue* out, Diags* diags) {
  Result<std::string> b = EncodeMsgpack(v, t);
  if (!b.ok()) {
    AddError(diags, "Provider produced a value it cannot encode", b.status().message());
    return false;
  }
  out->set_msgpack(std::move(b).value());
  return true;
}

Value JsonToValue(const Json& j) {
  // The order of the number tests matters: is_number is also true for integers, so testing it
  // first would turn 5 into a double. A JSON null matches no test and ends as a null Value.
  if (j.is_boolean()) return Value(j.get<bool>());
  if (j.is_number_integer()) return Value(static_cast<long long>(j.get<int64_t>()));
  if (j.is_number()) return Value(j.get<double>());
  if (j.is_string()) return Value(j.get<std::string>());
  if (j.is_array()) {
    Value::List l;
    for (const auto& e : j) l.push_back(JsonToValue(e));
    return Value(std::move(l));
  }
  if (j.is_object()) {
    Value::Map m;
    for (auto it = j.begin(); it != j.end(); ++it) m[it.key()] = JsonToValue(it.value());
    return Value(std::move(m));
  }
  return Value();
}

// The private bytes are a JSON object; "raw" holds, between plan and apply,
// the configured values the plan holds in another (equivalent) form.
constexpr const char* kRawKey = "raw";

// Always gives an object. The false argument turns parse exceptions off, so bytes that do not
// parse, or that hold an array or a plain value, count as having no entries.
Json ParsePrivate(const std::string& bytes) {
  if (bytes.empty()) return Json::object();
  Json j = Json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Json::object();
  return j;
}

// Replaces the "raw" entry and leaves the other keys alone. The old entry goes first, so an empty
// map leaves none behind: {"k":1,"raw":{"a":"x"}} with nothing raw becomes {"k":1}. If no key is
// left the result is the empty string, not "{}".
std::string WithRaw(const std::string& prior_private, const std::map<std::string, Value>& raw) {
  Json j = ParsePrivate(prior_private);
  j.erase(kRawKey);
  if (!raw.empty()) {
    Json r = Json::object();
    for (const auto& [k, v] : raw) r[k] = ValueToJson(v);
    j[kRawKey] = r;
  }
  return j.empty() ? "" : j.dump();
}

// The reverse of WithRaw: a missing or malformed entry gives an empty map, which means that no
// value was held in another form.
std::map<std::string, Value> RawOf(const std::string& priv) {
  std::map<std::string, Value> out;
  Json j = ParsePrivate(priv);
  if (j.contains(kRawKey) && j[kRawKey].is_object())
    for (auto it = j[kRawKey].begin(); it != j[kRawKey].end(); ++it)
      out[it.key()] = JsonToValue(it.value());
  return out;
}

// Parses and writes the JSON anew, so the bytes may differ from the input even when the key was
// absent. Removing the last key gives the empty string.
std::string Without(const std::string& priv, const char* key) {
  Json j = ParsePrivate(priv);
  j.erase(key);
  return j.empty() ? "" : j.dump();
}

// Marks the state of an import until the read that completes it: that read
// has nothing held to keep (framework/unset.h, framework/equivalence.h).
constexpr const char* kImportedKey = "imported";

// A handler's state, unknowns cleared (the cleared value shares it when
// nothing was unknown), with the identifier `id` where the schema has one.
Value::Map WithId(Value::Map state, const ResourceDataTree& d, std::string id) {
  // The identifier is set after the clearing, so the one the accessor reports replaces whatever
  // the state map held under "id".
  Value cleared = ClearUnknown(Value(std::move(state)));
  Value::Map m = std::move(cleared.MutableMap());
  if (d.schema().count("id")) m["id"] = Value(std::move(id));
  return m;
}

// The state a handler left: one copy.
Value::Map StateOf(const ResourceDataTree& d) { return WithId(d.state(), d, d.Id()); }

// The state a handler left, moved out of an accessor not used again (its
// identifier read first, as it is part of that state).
Value::Map TakeStateOf(ResourceDataTree* d) {
  // TakeState moves the map out of the accessor, so asking for the identifier afterwards could
  // find nothing.
  std::string id = d->Id();
  return WithId(d->TakeState(), *d, std::move(id));
}

void AddStatus(Diags* diags, const Status& s) {
  if (!s.ok()) AddError(diags, s.message());
}

// The warnings a handler added, after its outcome.
void AddWarnings(Diags* diags, const ResourceDataTree& d) {
  std::vector<Diag> out;
  for (const auto& [summary, detail] : d.warnings()) out.push_back({false, summary, detail, {}});
  AddDiags(out, diags);
}

}  // namespace

// Builds only the provider's own block here. For resources and data sources it fills slots that
// hold a builder, so starting up costs little however many types there are.
ProviderServer::ProviderServer(ProviderFunc factory) : factory_(std::move(factory)) {
  if (factory_) {
    try {
      provider_ = factory_();
    } catch (...) {
      provider_ = nullptr;
    }
  }
  // A factory that is missing, throws or returns null ends here with a default Provider, so the
  // other methods can use provider_ without a null check.
  if (!provider_) provider_ = std::make_shared<Provider>();
  auto info = std::make_shared<BlockInfo>();
  // The schema is copied, and the wire type and flag below come from that copy, so a later change
  // to provider_->Schema would not put them out of step.
  info->schema = std::make_shared<const SchemaMap>(provider_->Schema);
  info->type = WireTypeOf(*info->schema);
  info->sensitive = HoldsSensitive(*info->schema);
  provider_info_ = info;
  // Each type's effective schema and wire type are made when a call first
  // names it, with its definition where the provider builds that on first use.
  auto add = [](const std::map<std::string, std::shared_ptr<Resource>>& built,
                const std::map<std::string, ResourceFunc>& funcs, Slots* out) {
    auto slot = [out](const std::string& name, ResourceFunc build) {
      auto& s = (*out)[name];
      s = std::make_unique<Slot>();
      s->build = std::move(build);
    };
    // Ready-made definitions go first and win over a builder of the same name. A null entry takes
    // no slot, so for a name that is null here and has a builder below, the builder is used.
    for (const auto& [name, resource] : built) {
      if (resource) slot(name, [r = resource] { return r; });
    }
    for (const auto& [name, f] : funcs) {
      if (f && !out->count(name)) slot(name, f);
    }
  };
  add(provider_->ResourcesMap, provider_->ResourceFuncs, &resources_);
  add(provider_->DataSourcesMap, provider_->DataSourceFuncs, &data_sources_);
}

ProviderServer::~ProviderServer() = default;

// Builds the definition on the first call for a name; calls for the same name that arrive
// meanwhile wait in call_once. The slot is reached through a pointer, so it can be filled although
// the map itself is const here.
std::shared_ptr<const ProviderServer::BlockInfo> ProviderServer::Find(const Slots& slots,
                                                                      const std::string& name) {
  auto it = slots.find(name);
  if (it == slots.end()) return nullptr;
  Slot& slot = *it->second;
  std::call_once(slot.once, [&] {
    // The builder's exceptions are caught inside the lambda, so call_once still counts as done. A
    // builder that throws or returns null is therefore not tried again: info stays null and the
    // type is reported as unknown from then on.
    std::shared_ptr<Resource> r;
    try {
      r = slot.build();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[ERROR] PROVIDER BUG: building %s: %s\n", name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "[ERROR] PROVIDER BUG: building %s failed\n", name.c_str());
    }
    if (!r) return;
    auto b = std::make_shared<BlockInfo>();
    b->resource = r;
    // The effective schema, with the implicit id, is what the wire type, the sensitive flag and
    // the calls work from. The resource keeps its own Schema, which still tells whether the
    // provider declared "id" itself.
    b->schema = WithImplicitId(r->Schema);
    b->type = WireTypeOf(*b->schema);
    b->sensitive = HoldsSensitive(*b->schema);
    b->version = r->SchemaVersion;
    slot.info = std::move(b);
  });
  return slot.info;
}

std::shared_ptr<const ProviderServer::BlockInfo> ProviderServer::FindResource(
    const std::string& name) const {
  return Find(resources_, name);
}

std::shared_ptr<const ProviderServer::BlockInfo> ProviderServer::FindDataSource(
    const std::string& name) const {
  return Find(data_sources_, name);
}

// Gives a copy, so a handler runs without holding the lock and many can run at once. Configure
// holds the same lock while ConfigureFn runs, so a call that arrives meanwhile waits here for the
// outcome.
Meta ProviderServer::CurrentMeta() {
  std::lock_guard<std::mutex> lock(meta_mu_);
  return meta_;
}

void ProviderServer::GetSchema(const tfplugin5::GetProviderSchema::Request&,
                               tfplugin5::GetProviderSchema::Response* resp) {
  // The reply is assembled once in schema_ and copied into each response. A conversion error
  // recorded in its diagnostics is therefore repeated in later replies as well.
  std::call_once(schema_once_, [this] {
    // Every definition built, for the self-check of the whole.
    Provider whole;
    whole.Schema = provider_->Schema;
    std::map<std::string, std::shared_ptr<const BlockInfo>> resources, data_sources;
    // This is the one call that builds all definitions, the others build just the type they name.
    // A type whose builder failed is left out of both the check and the reply.
    for (const auto& [name, unused] : resources_) {
      if (auto b = FindResource(name)) {
        whole.ResourcesMap[name] = b->resource;
        resources[name] = b;
      }
    }
    for (const auto& [name, unused] : data_sources_) {
      if (auto b = FindDataSource(name)) {
        whole.DataSourcesMap[name] = b->resource;
        data_sources[name] = b;
      }
    }
    // Schema mistakes go to the log (stderr, which Terraform collects); serving goes on.
    // Checked here, not at start, so the handshake does not wait for it.
    for (const auto& problem : CheckProviderSchema(whole))
      std::fprintf(stderr, "[WARN] PROVIDER BUG: invalid schema: %s\n", problem.c_str());
    Protect(schema_.mutable_diagnostics(), [&] {
      // The provider's own block has no version of its own and is sent as 0.
      SchemaToProto(*provider_info_->schema, 0, schema_.mutable_provider());
      for (const auto& [name, b] : resources)
        SchemaToProto(*b->schema, b->version, &(*schema_.mutable_resource_schemas())[name],
                      b->resource->Description);
      for (const auto& [name, b] : data_sources)
        SchemaToProto(*b->schema, b->version, &(*schema_.mutable_data_source_schemas())[name],
                      b->resource->Description);
    });
    // Every call finds its type's definition without the schema having been
    // asked for, so Terraform 1.6 and later may ask once per command and give
    // the other instances its cached copy.
    schema_.mutable_server_capabilities()->set_get_provider_schema_optional(true);
  });
  resp->MergeFrom(schema_);
}

void ProviderServer::GetMetadata(const tfplugin5::GetProviderMetadata::Request&,
                                 tfplugin5::GetProviderMetadata::Response* resp) {
  // Names come from the slots alone, so no definition is built for this call.
  resp->mutable_server_capabilities()->set_get_provider_schema_optional(true);
  for (const auto& [name, unused] : data_sources_) resp->add_data_sources()->set_type_name(name);
  for (const auto& [name, unused] : resources_) resp->add_resources()->set_type_name(name);
}

void ProviderServer::PrepareProviderConfig(const tfplugin5::PrepareProviderConfig::Request& req,
                                           tfplugin5::PrepareProviderConfig::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    Value config;
    if (!DecodeObject(req.config(), *provider_info_->type, "provider configuration", &config,
                      resp->mutable_diagnostics()))
      return;
    // The masker gets the texts before validation, so it knows them by the time any message about
    // these values is written.
    provider_info_->Remember(config);
    Value::Map prepared = ApplyDefaults(*provider_info_->schema, config.AsMap());
    // Validation looks at the configuration as written, while the reply carries the one with
    // defaults filled in. The prepared object is encoded even when validation reports errors, as
    // those travel beside it in the diagnostics.
    AddDiags(ValidateConfig(*provider_info_->schema, config.AsMap()), resp->mutable_diagnostics());
    Encode(Value(prepared), *provider_info_->type, resp->mutable_prepared_config(),
           resp->mutable_diagnostics());
  });
}

void ProviderServer::ValidateResourceTypeConfig(
    const tfplugin5::ValidateResourceTypeConfig::Request& req,
    tfplugin5::ValidateResourceTypeConfig::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    auto b = FindResource(req.type_name());
    if (!Known(b, "resource", req.type_name(), resp->mutable_diagnostics())) return;
    // The last argument asks the resource's own Schema, not b->schema, where the id may be the
    // implicit one. A provider that declares "id" itself may have it configured.
    DecodeAndValidate(req.config(), *b->type, *b->schema, b->sensitive, *b->resource,
                      !b->resource->Schema.count("id"), resp->mutable_diagnostics());
  });
}

void ProviderServer::ValidateDataSourceConfig(
    const tfplugin5::ValidateDataSourceConfig::Request& req,
    tfplugin5::ValidateDataSourceConfig::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    auto b = FindDataSource(req.type_name());
    if (!Known(b, "data source", req.type_name(), resp->mutable_diagnostics())) return;
    // Applies the same rule for a configured "id" as the resource check does.
    DecodeAndValidate(req.config(), *b->type, *b->schema, b->sensitive, *b->resource,
                      !b->resource->Schema.count("id"), resp->mutable_diagnostics());
  });
}

void ProviderServer::UpgradeResourceState(const tfplugin5::UpgradeResourceState::Request& req,
                                          tfplugin5::UpgradeResourceState::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    auto b = FindResource(req.type_name());
    if (!Known(b, "resource", req.type_name(), resp->mutable_diagnostics())) return;
    const auto& raw = req.raw_state();
    // Terraform 0.12 and later store the state as JSON. Without JSON there are two cases: a flat
    // map, which is refused with advice, and nothing at all, which is answered as a null object.
    if (raw.json().empty()) {
      if (!raw.flatmap().empty()) {
        AddError(resp->mutable_diagnostics(),
                 qv::Sprintf("The stored state of this %s was written by Terraform 0.11 or older",
                             req.type_name()),
                 "Its flat-map form is not supported. Refresh the state with Terraform 0.12 or "
                 "newer, or remove the resource from the state and import it again.");
        return;
      }
      // 0xc0 is the msgpack encoding of nil. The explicit length makes the string exactly that one
      // byte.
      resp->mutable_upgraded_state()->set_msgpack(std::string("\xc0", 1));
      return;
    }
    // Attributes that the schema no longer has are dropped, as the stored JSON
    // may come from an older version of the provider.
    Result<Value> v = DecodeJson(raw.json(), *b->type, /*drop_unknown_attributes=*/true);
    if (!v.ok()) {
      AddError(resp->mutable_diagnostics(), "Invalid stored state", v.status().message());
      return;
    }
    b->Remember(*v);
    // A stored state describes a real object, so unknown values have no place in it and are
    // cleared before encoding.
    Encode(ClearUnknown(*v), *b->type, resp->mutable_upgraded_state(), resp->mutable_diagnostics());
  });
}

void ProviderServer::Configure(const tfplugin5::Configure::Request& req,
                               tfplugin5::Configure::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    Value config;
    if (!DecodeObject(req.config(), *provider_info_->type, "provider configuration", &config,
                      resp->mutable_diagnostics()))
      return;
    provider_info_->Remember(config);
    // The handler sees the defaults filled in, through the same accessor type that resources use.
    ResourceDataTree d(provider_info_->schema,
                       ApplyDefaults(*provider_info_->schema, config.AsMap()));
    // Held until the end of the call, so TerraformVersion, the run of ConfigureFn and the new
    // meta_ form one step for anyone who asks CurrentMeta.
    std::lock_guard<std::mutex> lock(meta_mu_);
    provider_->TerraformVersion = req.terraform_version();
    if (!provider_->ConfigureFn) return;
    Meta meta;
    // The result goes to a local first: if the handler fails or throws, meta_ keeps its former
    // value instead of a half-made one.
    Status st = Guard("configure", [&]() -> Status {
      Result<Meta> r = provider_->ConfigureFn(&d);
      if (!r.ok()) return r.status();
      meta = std::move(r).value();
      return Status::OK();
    });
    if (!st.ok()) {
      AddStatus(resp->mutable_diagnostics(), st);
      return;
    }
    meta_ = std::move(meta);
  });
}

void ProviderServer::ReadResource(const tfplugin5::ReadResource::Request& req,
                                  tfplugin5::ReadResource::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    // The marker is read from the request and then left out of the reply, so exactly one read is
    // treated as the one after an import. Private bytes of {"imported":true} go back as the empty
    // string. This is set before the early returns below, so they carry it too.
    const bool imported = ParsePrivate(req.private_()).contains(kImportedKey);
    resp->set_private_(Without(req.private_(), kImportedKey));
    auto b = FindResource(req.type_name());
    if (!Known(b, "resource", req.type_name(), resp->mutable_diagnostics())) return;
    Value current;
    if (!DecodeObject(req.current_state(), *b->type, "current state", &current,
                      resp->mutable_diagnostics()))
      return;
    b->Remember(current);
    // Nothing is held, so there is nothing to ask the service for; the answer is null again and no
    // handler runs.
    if (current.IsNull()) {
      Encode(Value(), *b->type, resp->mutable_new_state(), resp->mutable_diagnostics());
      return;
    }
    // The accessor holds the object read twice: as its working object and as
    // the prior one, which stays as it came.
    Value::Map working = current.AsMap();
    // The working copy is made first because this line moves the map out of current, which must
    // not be read afterwards. The lambda below takes the old state from d.prior() for that reason.
    ResourceDataTree d(b->schema, std::move(working), std::move(current.MutableMap()));
    auto keep = [&] {
      Encode(Value(d.prior()), *b->type, resp->mutable_new_state(), resp->mutable_diagnostics());
    };
    Meta meta = CurrentMeta();
    // Exists is optional and runs before Read. If it fails, the object's fate is unknown, so the
    // old state is kept; only a clear "false" drops it.
    if (b->resource->Exists) {
      bool exists = true;
      Status st = Guard("exists", [&]() -> Status {
        Result<bool> r = b->resource->Exists(&d, meta);
        if (!r.ok()) return r.status();
        exists = *r;
        return Status::OK();
      });
      if (!st.ok()) {
        AddStatus(resp->mutable_diagnostics(), st);
        keep();
        return;
      }
      if (!exists) {
        // Gone: Terraform drops it from state and plans a create.
        Encode(Value(), *b->type, resp->mutable_new_state(), resp->mutable_diagnostics());
        return;
      }
    }
    if (b->resource->Read) {
      Status st = Guard("read", [&] { return b->resource->Read(&d, meta); });
      AddWarnings(resp->mutable_diagnostics(), d);
      if (!st.ok()) {
        AddStatus(resp->mutable_diagnostics(), st);
        keep();
        return;
      }
    }
    // A Read handler reports that the object is gone by clearing the identifier, with no error.
    // The null state makes Terraform plan a create, just as a false from Exists does.
    if (d.Id().empty()) {
      Encode(Value(), *b->type, resp->mutable_new_state(), resp->mutable_diagnostics());
      return;
    }
    // After an import the object is what the service gives, in its forms, "",
    // 0 and false included, and zero where it gives nothing (the configuration
    // may write them, or read them in a condition).
    Value read = imported ? Value(WithZeroValues(*b->schema, TakeStateOf(&d)))
                          : Value(ReadAsHeld(*b->schema, d.prior(), TakeStateOf(&d)));
    b->Remember(read);
    Encode(read, *b->type, resp->mutable_new_state(), resp->mutable_diagnostics());
  });
}

void ProviderServer::PlanResourceChange(const tfplugin5::PlanResourceChange::Request& req,
                                        tfplugin5::PlanResourceChange::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    // Tells Terraform to tolerate small differences between configured, planned and applied
    // values, which it would otherwise reject. This provider needs that because a plan may hold a
    // value in another, equivalent form.
    resp->set_legacy_type_system(true);
    auto b = FindResource(req.type_name());
    if (!Known(b, "resource", req.type_name(), resp->mutable_diagnostics())) return;
    Value prior, config;
    if (!DecodeObject(req.prior_state(), *b->type, "prior state", &prior,
                      resp->mutable_diagnostics()) ||
        !DecodeObject(req.config(), *b->type, "configuration", &config,
                      resp->mutable_diagnostics()))
      return;
    b->Remember(prior);
    b->Remember(config);
    if (config.IsNull()) {
      // A destroy: the planned object is absent.
      Encode(Value(), *b->type, resp->mutable_planned_state(), resp->mutable_diagnostics());
      // Private bytes pass through unchanged, as a destroy has no configured values to carry over
      // to apply.
      resp->set_planned_private(req.prior_private());
      return;
    }
    // The prior is passed as a Value, not a map, so that a null one still tells a create from an
    // update.
    Result<Plan> plan = PlanResource(*b->resource, b->schema, prior, config.AsMap());
    if (!plan.ok()) {
      AddStatus(resp->mutable_diagnostics(), plan.status());
      return;
    }
    if (!Encode(Value(std::move(plan->planned)), *b->type, resp->mutable_planned_state(),
                resp->mutable_diagnostics()))
      return;
    // On a create there is no object to replace, so the paths are sent only when a prior state
    // exists.
    if (!prior.IsNull())
      for (const auto& p : plan->requires_replace) ToProto(p, resp->add_requires_replace());
    // Apply gets these bytes back and reads the raw values from them with RawOf. Entries left by
    // an earlier plan are replaced, not merged.
    resp->set_planned_private(WithRaw(req.prior_private(), plan->raw));
  });
}

void ProviderServer::ApplyResourceChange(const tfplugin5::ApplyResourceChange::Request& req,
                                         tfplugin5::ApplyResourceChange::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    resp->set_legacy_type_system(true);
    auto b = FindResource(req.type_name());
    if (!Known(b, "resource", req.type_name(), resp->mutable_diagnostics())) return;
    auto* diags = resp->mutable_diagnostics();
    // The three objects decide what happens: a null planned state means delete, a null prior state
    // means create, and with both present the object is updated in place. Terraform carries out a
    // replacement as two calls, a delete and a create.
    Value prior, planned, config;
    if (!DecodeObject(req.prior_state(), *b->type, "prior state", &prior, diags) ||
        !DecodeObject(req.planned_state(), *b->type, "planned state", &planned, diags) ||
        !DecodeObject(req.config(), *b->type, "configuration", &config, diags))
      return;
    for (const Value* v : {&prior, &planned, &config}) b->Remember(*v);
    // The raw values belong to this one plan, so they are taken out before the bytes are stored
    // with the state. Set ahead of the handlers, this holds for failed applies as well.
    resp->set_private_(Without(req.planned_private(), kRawKey));
    Meta meta = CurrentMeta();
    const Resource& r = *b->resource;
    auto encode = [&](const Value& v) {
      b->Remember(v);
      Encode(v, *b->type, resp->mutable_new_state(), diags);
    };

    if (planned.IsNull()) {
      if (prior.IsNull()) {
        encode(Value());
        return;
      }
      ResourceDataTree d(b->schema, prior.AsMap(), prior.AsMap());
      // A resource without a Delete handler is simply dropped from the state, with nothing asked
      // of the service.
      Status st = r.Delete ? Guard("delete", [&] { return r.Delete(&d, meta); }) : Status::OK();
      AddWarnings(diags, d);
      if (!st.ok()) {
        AddStatus(diags, st);
        encode(prior);  // the object is still there
        return;
      }
      encode(Value());
      return;
    }

    // The planned values are the working object and the prior state is what changes are measured
    // against; for a create that is an empty map.
    ResourceDataTree d(b->schema, planned.AsMap(), prior.IsNull() ? Value::Map{} : prior.AsMap());
    // Gives the accessor the configured form of values that the plan holds in an equivalent one,
    // as recorded by PlanResourceChange.
    d.SetRawOverlay(RawOf(req.planned_private()));
    if (config.kind() == Value::Kind::kMap) d.SetConfig(config.AsMap());
    if (prior.IsNull()) {
      Status st = r.Create ? Guard("create", [&] { return r.Create(&d, meta); })
                           : Status::Error("the resource has no create handler");
      AddWarnings(diags, d);
      if (!st.ok()) {
        AddStatus(diags, st);
        // An object that got an identifier exists remotely: keep it (tainted).
        encode(d.Id().empty() ? Value() : Value(StateOf(d)));
        return;
      }
      // Without an identifier no later read, update or delete could find the object, so success
      // without one is reported as an error and no state is kept.
      if (d.Id().empty()) {
        AddError(diags, qv::Sprintf("%s: the create handler set no identifier", req.type_name()));
        encode(Value());
        return;
      }
      // The planned object is the reference here, where ReadResource uses the prior state: after
      // an apply, Terraform compares the result with the plan.
      encode(Value(ReadAsHeld(*b->schema, planned.AsMap(), StateOf(d))));
      return;
    }
    // A resource without an Update handler skips to the last line, which returns the accessor's
    // state as it is, made from the planned values.
    if (r.Update) {
      Status st = Guard("update", [&] { return r.Update(&d, meta); });
      AddWarnings(diags, d);
      if (!st.ok()) {
        AddStatus(diags, st);
        // Once the service took the write, the planned values are what it holds.
        encode(d.Applied() ? Value(ReadAsHeld(*b->schema, planned.AsMap(), StateOf(d))) : prior);
        return;
      }
    }
    encode(Value(ReadAsHeld(*b->schema, planned.AsMap(), StateOf(d))));
  });
}

void ProviderServer::ImportResourceState(const tfplugin5::ImportResourceState::Request& req,
                                         tfplugin5::ImportResourceState::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    auto* diags = resp->mutable_diagnostics();
    auto b = FindResource(req.type_name());
    if (!Known(b, "resource", req.type_name(), diags)) return;
    // Both the importer and its handler may be missing; either way the type cannot be imported.
    if (!b->resource->Importer || !b->resource->Importer->State) {
      AddError(diags, qv::Sprintf("resource %s doesn't support import", req.type_name()));
      return;
    }
    // No service names an object with kilobytes of text; a longer id is a mistake
    // (a pasted file, say), refused before it becomes a request.
    if (req.id().size() > kMaxImportIDBytes) {
      AddError(diags, qv::Sprintf("import of %s: the id is %d bytes long; at most %d are accepted",
                                  req.type_name(), req.id().size(), kMaxImportIDBytes));
      return;
    }
    // The accessor starts with nothing but the identifier. It is shared because the importer may
    // return this same object among its results, or others in its place.
    auto d = std::make_shared<ResourceDataTree>(b->schema, Value::Map{{"id", Value(req.id())}});
    Meta meta = CurrentMeta();
    std::vector<std::shared_ptr<ResourceData>> found;
    Status st = Guard("import", [&]() -> Status {
      auto r = b->resource->Importer->State(d, meta);
      if (!r.ok()) return r.status();
      found = std::move(r).value();
      return Status::OK();
    });
    if (!st.ok()) {
      AddStatus(diags, st);
      return;
    }
    // One identifier may yield several objects, or none, in which case the reply is empty and has
    // no error from here.
    for (const auto& rd : found) {
      // Only a ResourceDataTree can give up its state for encoding. The cast also gives null for a
      // null entry, and that test comes first, so rd is not dereferenced then.
      auto* tree = dynamic_cast<ResourceDataTree*>(rd.get());
      if (tree == nullptr || rd->Id().empty()) {
        AddError(diags, qv::Sprintf("import of %s %q: the importer gave no identifier",
                                    req.type_name(), qv::Abbreviated(req.id())));
        // Entries added by earlier rounds are dropped as well: with one object lacking an
        // identifier, none is imported.
        resp->clear_imported_resources();
        return;
      }
      auto* out = resp->add_imported_resources();
      out->set_type_name(req.type_name());
      Value imported = Value(StateOf(*tree));
      b->Remember(imported);
      if (!Encode(imported, *b->type, out->mutable_state(), diags)) return;
      // ReadResource finds this marker in the read that follows and fills in zero values, instead
      // of matching the result to a held state that has only the import's few attributes.
      out->set_private_(Json{{kImportedKey, true}}.dump());
    }
  });
}

void ProviderServer::ReadDataSource(const tfplugin5::ReadDataSource::Request& req,
                                    tfplugin5::ReadDataSource::Response* resp) {
  Protect(resp->mutable_diagnostics(), [&] {
    auto* diags = resp->mutable_diagnostics();
    auto b = FindDataSource(req.type_name());
    if (!Known(b, "data source", req.type_name(), diags)) return;
    Value config;
    if (!DecodeObject(req.config(), *b->type, "configuration", &config, diags)) return;
    b->Remember(config);
    // No prior state is given: a data source is read afresh from its configuration, with defaults
    // filled in.
    ResourceDataTree d(b->schema, ApplyDefaults(*b->schema, config.AsMap()));
    Meta meta = CurrentMeta();
    // Without a Read handler the configuration with its defaults becomes the result.
    Status st = b->resource->Read ? Guard("read", [&] { return b->resource->Read(&d, meta); })
                                  : Status::OK();
    if (!st.ok()) {
      AddStatus(diags, st);
      // No state is set on failure; unlike a resource, a data source has no earlier object to
      // keep.
      return;
    }
    Value read = Value(StateOf(d));
    b->Remember(read);
    Encode(read, *b->type, resp->mutable_state(), diags);
  });
}

// Not serialised with the other calls: it must reach them while they run.
void ProviderServer::Interrupt() {
  // Takes no lock: waiting for meta_mu_ here would block until a running ConfigureFn returned, the
  // very call an interrupt may have to reach.
  if (provider_->InterruptFn) provider_->InterruptFn();
}

void ProviderServer::Stop(const tfplugin5::Stop::Request&, tfplugin5::Stop::Response*) {
  // The hook is optional, and the reply is left empty whether or not it runs.
  if (provider_->StopFn) provider_->StopFn();
}

}  // namespace framework
