// Declarative schemas: attribute Schema, Resource (a resource, a data source or
// a nested block element) and Provider, with the handler function types.
// Provider-facing API.
//
// Schema objects are held by shared_ptr and shared by reference: a description
// written into a shared block schema is seen by every holder. Each is built
// before the calls that read it (at start, or once on first use of its type:
// Provider::ResourceFuncs) and only read afterwards, so serving threads never race.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/status.h"
#include "framework/set.h"
#include "framework/value.h"

namespace framework {

using qv::Result;
using qv::Status;

class ResourceData;
class Resource;
class Schema;

enum class ValueType { kInvalid, kBool, kInt, kFloat, kString, kList, kMap, kSet };

// What every handler receives: the value the provider's configure hook returned.
using Meta = std::any;

// (value, attribute key) -> warnings and errors. Each error keeps its message; the
// framework adds the attribute path to the diagnostic.
struct Diagnostics {
  std::vector<std::string> warnings;
  std::vector<Status> errors;
  // Checks of a whole configuration only: the attribute errors[i] is about, as
  // a dotted key whose numbers index lists ("if.1.then.0.notify"), so that
  // Terraform can point at that block; missing or empty: the resource itself.
  std::vector<std::string> errorKeys;
};
using ValidateFunc = std::function<Diagnostics(const Value& v, const std::string& key)>;
// True when a and b are two forms of one value to the service (the same
// duration in other units, the same text in another case): the form written
// stays (framework/equivalence.h). Called with two values that are not equal
// and not unknown; either may be null.
using EquivalentFunc = std::function<bool(const Value& a, const Value& b)>;
// The default when the configuration leaves the attribute unset; a null Value means none.
using DefaultFunc = std::function<Result<Value>()>;

using SchemaMap = std::map<std::string, std::shared_ptr<Schema>>;

class Schema {
 public:
  ValueType Type = ValueType::kInvalid;
  bool Optional = false;
  bool Required = false;
  bool Computed = false;
  bool ForceNew = false;
  bool Sensitive = false;
  std::string Description;

  Value Default;  // null: no default
  DefaultFunc DefaultFn;

  std::vector<std::string> ConflictsWith;  // absolute keys, e.g. "consul.service"
  int MinItems = 0;
  int MaxItems = 0;  // 0: no maximum

  // Element of a list, set or map: a primitive schema or a nested block.
  std::variant<std::monostate, std::shared_ptr<Schema>, std::shared_ptr<Resource>> Elem;
  HashFunc SetFn;  // empty: the default element hash

  ValidateFunc ValidateFn;
  // Forms of one value the service may give back for another (for a
  // collection: on its element schema). Empty: only equal values are one.
  EquivalentFunc Equivalent;

  // A computed-only attribute the service sets anew when the object changes:
  // planned unknown in every plan that updates the object (RenewedOnUpdate),
  // or in one that changes one of the top-level attributes named (RenewedWith).
  bool RenewedOnUpdate = false;
  std::vector<std::string> RenewedWith;

  // The nested block, when Elem is a Resource; null otherwise.
  std::shared_ptr<Resource> ElemResource() const;
  // The primitive element schema, when Elem is a Schema; null otherwise.
  std::shared_ptr<Schema> ElemSchema() const;
  // The default from Default or DefaultFn (null when none).
  Result<Value> DefaultValue() const;
};

// Handler types. Create, Read, Update and Delete return an error or OK; Exists
// answers whether the object is still there. A handler runs on the thread its
// call arrived on; before it waits on anything outside the process (the
// service, another call) it calls qv::AboutToWait() (base/wait_notice.h), so
// the other calls go on meanwhile.
using CreateFunc = std::function<Status(ResourceData* d, const Meta& meta)>;
using ReadFunc = std::function<Status(ResourceData* d, const Meta& meta)>;
using UpdateFunc = std::function<Status(ResourceData* d, const Meta& meta)>;
using DeleteFunc = std::function<Status(ResourceData* d, const Meta& meta)>;
using ExistsFunc = std::function<Result<bool>(ResourceData* d, const Meta& meta)>;
// Given a state holding only the identifier; returns the states to read.
using StateFunc_Import = std::function<Result<std::vector<std::shared_ptr<ResourceData>>>(
    std::shared_ptr<ResourceData> d, const Meta& meta)>;

struct Importer {
  StateFunc_Import State;
};

// Checks of a resource's configuration as a whole (attributes that must agree),
// run after every attribute's own checks. The configuration may hold unknown
// values, which the hook skips. Messages name the attributes; an error may also
// carry the key of the one it is about (Diagnostics::errorKeys).
using ConfigValidateFunc = std::function<Diagnostics(const Value::Map& config)>;
// Adjusts the planned object after planning, for instance marks unknown a
// computed attribute that the change will move. prior is null on create.
using CustomizePlanFunc =
    std::function<Status(const Value& prior, const Value::Map& config, Value::Map* planned)>;

// The importer that uses the given identifier as it is.
Importer ImportStatePassthrough();

class Resource {
 public:
  SchemaMap Schema;
  int SchemaVersion = 0;

  CreateFunc Create;
  ReadFunc Read;
  UpdateFunc Update;
  DeleteFunc Delete;
  ExistsFunc Exists;
  std::shared_ptr<framework::Importer> Importer;  // null: not importable
  ConfigValidateFunc ValidateConfigFn;            // empty: none
  CustomizePlanFunc CustomizePlanFn;              // empty: none

  std::string Description;
};

using ConfigureFunc = std::function<Result<Meta>(ResourceData* d)>;
// Builds the definition of one resource or data source.
using ResourceFunc = std::function<std::shared_ptr<Resource>()>;

class Provider {
 public:
  SchemaMap Schema;
  std::map<std::string, std::shared_ptr<Resource>> ResourcesMap;
  std::map<std::string, std::shared_ptr<Resource>> DataSourcesMap;
  // Types whose definitions are built on first use instead: the server runs
  // each function once, on whichever thread first names the type (or asks for
  // the whole schema), so a start builds only what its calls need. A name is
  // in one map of its kind or the other, not both; the functions may run
  // concurrently for different types.
  std::map<std::string, ResourceFunc> ResourceFuncs;
  std::map<std::string, ResourceFunc> DataSourceFuncs;
  ConfigureFunc ConfigureFn;
  // Terraform's Stop (Ctrl-C): cut the work in flight short so the calls
  // running return soon. May run at any time, on any thread, more than once.
  std::function<void()> StopFn;
  // The terminal's Ctrl-C reached the plugin (it shares Terraform's process
  // group), which Terraform may follow with no Stop (while it refreshes or
  // plans): end waits that would only delay the calls running; what is in
  // flight goes on. May run at any time, on any thread, more than once.
  std::function<void()> InterruptFn;

  // Set by the framework from Configure's request before ConfigureFn runs.
  std::string TerraformVersion;
};

using ProviderFunc = std::function<std::shared_ptr<Provider>()>;

// Convenience builders for schema maps.
std::shared_ptr<Schema> NewSchema(Schema s);

}  // namespace framework
