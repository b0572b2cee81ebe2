// The check types of quorvane_check: one registry entry per type, a struct of
// its hooks, and the registry that the dispatch and the start-up step walk.
//
// Every check type lives in its own file (resource_quorvane_check_<block>.cc),
// which defines its hooks and its one entry kCheck<Type>:
//   check<Type>Descriptions  its description table (element attribute -> text)
//   schemaCheck<Type>        a fresh map of its element's attribute schemas,
//                            without descriptions
//   checkConfigToAPI<Type>   its writer, checkAPIToState<Type> its reader, and
//   hashCheck<Type>          its set hash (none for consul and statsd; json and
//                            promtext keep their established names
//                            checkJSONConfigChecksum and
//                            checkPromTextConfigChecksum)
//   validateCheck<Type>      optional: refuses what cannot come back as written
// and one line in checkTypes() (check_types.cc). Adding a type is adding its
// file, its entry below and that line.
//
// The entries are constants; the block schemas are built once and their
// elements filled by the start-up step; after it they are only read, so any
// thread may use them.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/set.h"
#include "framework/value.h"
#include "quorvane/check.h"
#include "quorvane/descriptions.h"
// The consul type's health expression, which the start-up step compiles.
#include "quorvane/resource_quorvane_check_consul.h"

namespace quorvane {

// One check type.
struct checkType {
  const char* block;        // the attribute on quorvane_check; writers are chosen by it
  const char* serviceType;  // the service's type; readers are chosen by it
  // The block's shape: kSet, a set of exactly one element identified by hash
  // (the default element hash when hash is null); kList, a list of at most one
  // element (consul).
  framework::ValueType shape;
  const attrDescrs& (*descriptions)();
  framework::SchemaMap (*attributes)();
  checkConfigToAPIFunc writer;
  checkAPIToStateFunc reader;
  framework::HashCode (*hash)(framework::Value& element);
  // Optional (null: none). What the configured element holds that the service
  // cannot give back as sent, added to d; unknown values are skipped.
  void (*validate)(const framework::Value::Map& element, framework::Diagnostics* d) = nullptr;

  // The block schema object of this type, one per process and shared by every
  // build of the check resource (its element is filled by fillCheckTypeSchemas).
  const std::shared_ptr<framework::Schema>& schema() const;
};

extern const checkType kCheckVORN;        // service type "vorn"
extern const checkType kCheckCloudWatch;  // "cloudwatch"
extern const checkType kCheckConsul;      // "consul"
extern const checkType kCheckDNS;         // "dns"
extern const checkType kCheckExternal;    // "external"
extern const checkType kCheckHTTP;        // "http"
extern const checkType kCheckHTTPTrap;    // "httptrap"
extern const checkType kCheckICMPPing;    // "ping_icmp"
extern const checkType kCheckJMX;         // "jmx"
extern const checkType kCheckJSON;        // "json"
extern const checkType kCheckMemcached;   // "memcached"
extern const checkType kCheckMySQL;       // "mysql"
extern const checkType kCheckPostgreSQL;  // "postgres"
extern const checkType kCheckPromText;    // "promtext"
extern const checkType kCheckRedis;       // "redis"
extern const checkType kCheckSNMP;        // "snmp"
extern const checkType kCheckStatsd;      // "statsd"
extern const checkType kCheckTCP;         // "tcp"

// The target of every vorn check: its query runs inside the service.
inline constexpr char kVORNTarget[] = "q._vorn";

// The registered types, in the start-up order (the order above).
std::span<const checkType* const> checkTypes();

// The registered type of a block name or of a service type; null when none.
const checkType* findCheckTypeByBlock(const std::string& block);
const checkType* findCheckTypeByServiceType(const apiCheckType& serviceType);

// The start-up work for the check-type blocks: for each registered type, its
// description table joined with a fresh attribute map (convertToHelperSchema)
// becomes the attribute map of its block's element. Runs once per process;
// later calls return at once.
void fillCheckTypeSchemas();

}  // namespace quorvane
