// The check types of quorvane_check: each type's hooks and the registry that
// the dispatch and the start-up step walk.
//
// Every check type lives in its own file (resource_quorvane_check_<block>.cc)
// and offers six hooks:
//   makeCheckXDescriptions()  its description table (element attribute -> text)
//   makeCheckXAttributes()    a fresh map of its element's attribute schemas,
//                             without descriptions
//   schemaCheckX()            the one block schema object shared by every build
//                             of the check resource (shape and set hash; its
//                             element is filled by fillCheckTypeSchemas)
//   checkConfigToAPIX         its writer, checkAPIToStateX its reader, and (but
//                             for consul and statsd) its set hash
// and one registration line in checkTypes() (check_types.cc). Adding a type is
// adding its file and that line.
//
// The registry and the block schemas are built once; after the start-up step
// they are only read, so any thread may use them.
#pragma once

#include <re2/re2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/set.h"
#include "framework/value.h"
#include "quorvane/check.h"
#include "quorvane/descriptions.h"

namespace quorvane {

// One registered check type.
struct checkTypeDef {
  std::string block;         // the attribute on quorvane_check, key of the writer table
  apiCheckType serviceType;  // the service's type, key of the reader table
  attrDescrs (*descriptions)();
  framework::SchemaMap (*attributes)();
  const std::shared_ptr<framework::Schema>& (*schema)();
  checkConfigToAPIFunc writer;
  checkAPIToStateFunc reader;
};

// The registered types, in the start-up order (vorn, cloudwatch, consul, dns,
// external, http, httptrap, icmp_ping, jmx, json, memcached, mysql, postgresql,
// promtext, redis, snmp, statsd, tcp).
const std::vector<checkTypeDef>& checkTypes();

// The registered type of a block name or of a service type; null when none.
const checkTypeDef* findCheckTypeByBlock(const std::string& block);
const checkTypeDef* findCheckTypeByServiceType(const apiCheckType& serviceType);

// The start-up work for the check-type blocks: for each registered type, its
// description table joined with a fresh attribute map (convertToHelperSchema)
// becomes the attribute map of its block's element. Runs once per process;
// later calls return at once.
void fillCheckTypeSchemas();

// A new block schema object of the common shape: an optional set of at least 1
// and at most 1 element, with hash as its set function (none: the default
// element hash) and an empty element resource.
std::shared_ptr<framework::Schema> newCheckTypeSetSchema(framework::HashFunc hash);

// vorn (service type "vorn")
attrDescrs makeCheckVORNDescriptions();
framework::SchemaMap makeCheckVORNAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckVORN();
qv::Status checkConfigToAPIVORN(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateVORN(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckVORN(framework::Value& v);

// cloudwatch (service type "cloudwatch")
attrDescrs makeCheckCloudWatchDescriptions();
framework::SchemaMap makeCheckCloudWatchAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckCloudWatch();
qv::Status checkConfigToAPICloudWatch(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateCloudWatch(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckCloudWatch(framework::Value& v);

// consul (service type "consul")
attrDescrs makeCheckConsulDescriptions();
framework::SchemaMap makeCheckConsulAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckConsul();
qv::Status checkConfigToAPIConsul(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateConsul(quorvaneCheck* check, framework::ResourceData* d);
// The target the writer derives from an agent address; nothing when it does not parse.
std::optional<std::string> consulTargetOf(std::string_view httpAddr);
// "^/v1/health/(node|service|state)/(.+)": the Consul health query kind and the
// rest of the path. Compiled once (the start-up step forces it).
const RE2& consulHealthRegexp();

// dns (service type "dns")
attrDescrs makeCheckDNSDescriptions();
framework::SchemaMap makeCheckDNSAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckDNS();
qv::Status checkConfigToAPIDNS(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateDNS(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckDNS(framework::Value& v);

// external (service type "external")
attrDescrs makeCheckExternalDescriptions();
framework::SchemaMap makeCheckExternalAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckExternal();
qv::Status checkConfigToAPIExternal(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateExternal(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckExternal(framework::Value& v);

// http (service type "http")
attrDescrs makeCheckHTTPDescriptions();
framework::SchemaMap makeCheckHTTPAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckHTTP();
qv::Status checkConfigToAPIHTTP(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateHTTP(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckHTTP(framework::Value& v);

// httptrap (service type "httptrap")
attrDescrs makeCheckHTTPTrapDescriptions();
framework::SchemaMap makeCheckHTTPTrapAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckHTTPTrap();
qv::Status checkConfigToAPIHTTPTrap(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateHTTPTrap(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckHTTPTrap(framework::Value& v);

// icmp_ping (service type "ping_icmp")
attrDescrs makeCheckICMPPingDescriptions();
framework::SchemaMap makeCheckICMPPingAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckICMPPing();
qv::Status checkConfigToAPIICMPPing(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateICMPPing(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckICMPPing(framework::Value& v);

// jmx (service type "jmx")
attrDescrs makeCheckJMXDescriptions();
framework::SchemaMap makeCheckJMXAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckJMX();
qv::Status checkConfigToAPIJMX(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateJMX(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckJMX(framework::Value& v);

// json (service type "json")
attrDescrs makeCheckJSONDescriptions();
framework::SchemaMap makeCheckJSONAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckJSON();
qv::Status checkConfigToAPIJSON(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateJSON(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode checkJSONConfigChecksum(framework::Value& v);

// memcached (service type "memcached")
attrDescrs makeCheckMemcachedDescriptions();
framework::SchemaMap makeCheckMemcachedAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckMemcached();
qv::Status checkConfigToAPIMemcached(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateMemcached(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckMemcached(framework::Value& v);

// The shared implementation of the two SQL types (mysql, postgresql): a block
// of "dsn" and "query", sent as the configuration keys "dsn" and "sql".
// database names the product in the descriptions; queryStateFn is the query's
// state function; serviceType and block name the type on each side.
attrDescrs makeCheckSQLDescriptions(const char* database);
framework::SchemaMap makeCheckSQLAttributes(framework::StateFunc queryStateFn);
qv::Status checkConfigToAPISQL(quorvaneCheck* check, const framework::Value::List& elements,
                               const char* serviceType);
qv::Status checkAPIToStateSQL(quorvaneCheck* check, framework::ResourceData* d, const char* block,
                              const framework::HashFunc& hash);
framework::HashCode hashCheckSQL(framework::Value& v);

// mysql (service type "mysql")
attrDescrs makeCheckMySQLDescriptions();
framework::SchemaMap makeCheckMySQLAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckMySQL();
qv::Status checkConfigToAPIMySQL(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateMySQL(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckMySQL(framework::Value& v);

// postgresql (service type "postgres")
attrDescrs makeCheckPostgreSQLDescriptions();
framework::SchemaMap makeCheckPostgreSQLAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckPostgreSQL();
qv::Status checkConfigToAPIPostgreSQL(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStatePostgreSQL(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckPostgreSQL(framework::Value& v);

// promtext (service type "promtext")
attrDescrs makeCheckPromTextDescriptions();
framework::SchemaMap makeCheckPromTextAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckPromText();
qv::Status checkConfigToAPIPromText(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStatePromText(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode checkPromTextConfigChecksum(framework::Value& v);

// redis (service type "redis")
attrDescrs makeCheckRedisDescriptions();
framework::SchemaMap makeCheckRedisAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckRedis();
qv::Status checkConfigToAPIRedis(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateRedis(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckRedis(framework::Value& v);

// snmp (service type "snmp")
attrDescrs makeCheckSNMPDescriptions();
framework::SchemaMap makeCheckSNMPAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckSNMP();
qv::Status checkConfigToAPISNMP(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateSNMP(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckSNMP(framework::Value& v);

// statsd (service type "statsd")
attrDescrs makeCheckStatsdDescriptions();
framework::SchemaMap makeCheckStatsdAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckStatsd();
qv::Status checkConfigToAPIStatsd(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateStatsd(quorvaneCheck* check, framework::ResourceData* d);

// tcp (service type "tcp")
attrDescrs makeCheckTCPDescriptions();
framework::SchemaMap makeCheckTCPAttributes();
const std::shared_ptr<framework::Schema>& schemaCheckTCP();
qv::Status checkConfigToAPITCP(quorvaneCheck* check, const framework::Value::List& elements);
qv::Status checkAPIToStateTCP(quorvaneCheck* check, framework::ResourceData* d);
framework::HashCode hashCheckTCP(framework::Value& v);

}  // namespace quorvane
