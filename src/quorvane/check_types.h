// The check types of quorvane_check: one registry entry per type, a struct of
// its hooks and rules, and the registry that the dispatch, the resource's
// schema and rules, and the start-up step walk.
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
//                            checkPromTextConfigChecksum). Where the element's
//                            attributes map to configuration keys one to one,
//                            the three walk one field table (checkField,
//                            check_translators.h; http, json, snmp, tcp).
//   validateCheck<Type>      optional: refuses what the service cannot take or
//                            give back as written
// and, in the entry, the block's description line, its service type and its
// target rule.
//
// Adding a type (say ftp), every place there is:
//   1. src/quorvane/resource_quorvane_check_ftp.cc: the hooks above and the
//      entry kCheckFTP, with .description, .serviceType and .target (one of
//      targetNone(), targetFixed(text), targetFromAttribute(attr),
//      targetFollowsURL(attr)). The target rule sets the check's target after
//      the writer and plans it: a writer never sets Target itself. A fixed or
//      attribute rule wants a validate hook refusing a configured target that
//      differs (see tcp). The file is built without a build-file line.
//   2. Here: extern const checkType kCheckFTP; among the others below.
//   3. check_types.cc: &kCheckFTP in checkTypes().
//   4. tests/quorvane/check_type_rows.h: a row with one block of the type.
//      Through it the round trip (plan = what the read stores), the target
//      rule (plan = apply) and the set hash (every attribute changes it) are
//      tested; a type without its row, description or target rule fails
//      CheckTypeRegistry, a hash that leaves an attribute out SetHashCoverage.
//   5. tests/quorvane/check_ftp_test.cc: its writer's keys, its reader's
//      leftovers and its hash's canonical text, pinned.
//   6. examples/resources/quorvane_check/ftp.tf: shown in the docs and applied
//      by a Terraform suite of its own (both Terraform versions).
//   7. tests/e2e/check_types_jmx_to_tcp_test.cc (or the vorn_to_ping one): a
//      row of create, empty plan, update, import.
//   8. tools/docgen/notes/quorvane_check.md, where a note lists the types a
//      behaviour applies to (the target following a URL, sensitive values).
//   9. Regenerated, not written: docs/ (scripts/docs) and the schema golden
//      (QV_WRITE_GOLDEN=1 ctest -R terraform.current.schema).
// The validators, the resource's schema, descriptions and rules, and the
// dispatch take the type from the registry.
//
// Adding an attribute to a type's block: in the type's file its description,
// its schema and its field-table row (or its writer, reader and hash lines);
// in its row of check_type_rows.h a value for it, so the round trip covers it;
// a case in its test file; then docs/ and the golden regenerated as above. A
// hash that leaves it out fails SetHashCoverage. Existing state holds the
// codes of today's hashes: an attribute added to a hash must add nothing at
// the value existing elements get (an unset text adds nothing; a number or a
// flag does, unless its form skips its default).
//
// The entries are constants; the block schemas are built once and their
// elements filled by the start-up step; after it they are only read, so any
// thread may use them.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/set.h"
#include "framework/value.h"
#include "quorvane/check.h"
#include "quorvane/check_translators.h"
#include "quorvane/descriptions.h"
// The consul type's health expression, which the start-up step compiles.
#include "quorvane/resource_quorvane_check_consul.h"

namespace quorvane {

// Where a check's target comes from. The writer's step sets the target by
// this rule (checkConfigToAPI), and the plan predicts it by the same rule
// (planCheckDerived), so a plan never hides a target change the apply makes.
struct targetRule {
  enum class source {
    kUnstated,   // no rule given: a test of the registry fails on it
    kNone,       // only the target attribute: the configured (or carried-over) one
    kFixed,      // always text
    kAttribute,  // always the block attribute named text
    kURLHost,    // unless configured, the host of the URL in the block attribute named text
  };
  source from = source::kUnstated;
  const char* text = nullptr;
  // kURLHost: the host of the attribute's text; nothing when it names none.
  std::optional<std::string> (*host)(std::string_view url) = nullptr;
};

inline constexpr targetRule targetNone() { return {.from = targetRule::source::kNone}; }
inline constexpr targetRule targetFixed(const char* target) {
  return {.from = targetRule::source::kFixed, .text = target};
}
inline constexpr targetRule targetFromAttribute(const char* attr) {
  return {.from = targetRule::source::kAttribute, .text = attr};
}
inline constexpr targetRule targetFollowsURL(
    const char* attr, std::optional<std::string> (*host)(std::string_view) = checkURLHost) {
  return {.from = targetRule::source::kURLHost, .text = attr, .host = host};
}

// One check type.
struct checkType {
  const char* block;        // the attribute on quorvane_check; writers are chosen by it
  const char* serviceType;  // the service's type; readers are chosen by it
  // The block's description line.
  const char* description;
  // The block's shape: kSet, a set of exactly one element identified by hash
  // (the default element hash when hash is null); kList, a list of at most one
  // element (consul).
  framework::ValueType shape;
  const attrDescrs& (*descriptions)();
  framework::SchemaMap (*attributes)();
  checkConfigToAPIFunc writer;
  checkAPIToStateFunc reader;
  framework::HashCode (*hash)(framework::Value& element);
  targetRule target;
  // Optional (null: none). What the configuration holds that the service
  // cannot take or give back as sent, added to d: config is the whole
  // configuration, elem the block's element written for certain. Unknown
  // values are skipped.
  void (*validate)(const framework::Value::Map& config, const framework::Value::Map* elem,
                   framework::Diagnostics* d) = nullptr;
  // Optional (null: none). Plans what the apply will store where the block's
  // settings have more than one form; prior is null on create.
  void (*plan)(const framework::Value& prior, const framework::Value::Map& config,
               framework::Value::Map* planned) = nullptr;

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

// One type's part of turning a configuration into a record: its writer, then
// the check's target by its rule (applyTargetRule). The writer's error as it is.
qv::Status writeCheckType(const checkType& t, quorvaneCheck* check,
                          const framework::Value::List& elements);

// The check's target by the type's rule, from the block's elements: a fixed
// or attribute rule sets it; a URL's host fills or replaces a target the
// configuration does not set (quorvaneCheck::deriveTarget).
void applyTargetRule(const checkType& t, const framework::Value::List& elements,
                     quorvaneCheck* check);

// The start-up work for the check-type blocks: for each registered type, its
// description table joined with a fresh attribute map (convertToHelperSchema)
// becomes the attribute map of its block's element. Runs once per process;
// later calls return at once.
void fillCheckTypeSchemas();

}  // namespace quorvane
