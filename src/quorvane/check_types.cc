#include "quorvane/check_types.h"

#include <mutex>

#include "quorvane/descriptions.h"

namespace quorvane {

const std::vector<checkTypeDef>& checkTypes() {
  // One line per check type, in the start-up order.
  static const std::vector<checkTypeDef> kTypes = {
      {"vorn", "vorn", makeCheckVORNDescriptions, makeCheckVORNAttributes, schemaCheckVORN,
       checkConfigToAPIVORN, checkAPIToStateVORN},
      {"cloudwatch", "cloudwatch", makeCheckCloudWatchDescriptions, makeCheckCloudWatchAttributes,
       schemaCheckCloudWatch, checkConfigToAPICloudWatch, checkAPIToStateCloudWatch},
      {"consul", "consul", makeCheckConsulDescriptions, makeCheckConsulAttributes,
       schemaCheckConsul, checkConfigToAPIConsul, checkAPIToStateConsul},
      {"dns", "dns", makeCheckDNSDescriptions, makeCheckDNSAttributes, schemaCheckDNS,
       checkConfigToAPIDNS, checkAPIToStateDNS},
      {"external", "external", makeCheckExternalDescriptions, makeCheckExternalAttributes,
       schemaCheckExternal, checkConfigToAPIExternal, checkAPIToStateExternal},
      {"http", "http", makeCheckHTTPDescriptions, makeCheckHTTPAttributes, schemaCheckHTTP,
       checkConfigToAPIHTTP, checkAPIToStateHTTP},
      {"httptrap", "httptrap", makeCheckHTTPTrapDescriptions, makeCheckHTTPTrapAttributes,
       schemaCheckHTTPTrap, checkConfigToAPIHTTPTrap, checkAPIToStateHTTPTrap},
      {"icmp_ping", "ping_icmp", makeCheckICMPPingDescriptions, makeCheckICMPPingAttributes,
       schemaCheckICMPPing, checkConfigToAPIICMPPing, checkAPIToStateICMPPing},
      {"jmx", "jmx", makeCheckJMXDescriptions, makeCheckJMXAttributes, schemaCheckJMX,
       checkConfigToAPIJMX, checkAPIToStateJMX},
      {"json", "json", makeCheckJSONDescriptions, makeCheckJSONAttributes, schemaCheckJSON,
       checkConfigToAPIJSON, checkAPIToStateJSON},
      {"memcached", "memcached", makeCheckMemcachedDescriptions, makeCheckMemcachedAttributes,
       schemaCheckMemcached, checkConfigToAPIMemcached, checkAPIToStateMemcached},
      {"mysql", "mysql", makeCheckMySQLDescriptions, makeCheckMySQLAttributes, schemaCheckMySQL,
       checkConfigToAPIMySQL, checkAPIToStateMySQL},
      {"postgresql", "postgres", makeCheckPostgreSQLDescriptions, makeCheckPostgreSQLAttributes,
       schemaCheckPostgreSQL, checkConfigToAPIPostgreSQL, checkAPIToStatePostgreSQL},
      {"promtext", "promtext", makeCheckPromTextDescriptions, makeCheckPromTextAttributes,
       schemaCheckPromText, checkConfigToAPIPromText, checkAPIToStatePromText},
      {"redis", "redis", makeCheckRedisDescriptions, makeCheckRedisAttributes, schemaCheckRedis,
       checkConfigToAPIRedis, checkAPIToStateRedis},
      {"snmp", "snmp", makeCheckSNMPDescriptions, makeCheckSNMPAttributes, schemaCheckSNMP,
       checkConfigToAPISNMP, checkAPIToStateSNMP},
      {"statsd", "statsd", makeCheckStatsdDescriptions, makeCheckStatsdAttributes,
       schemaCheckStatsd, checkConfigToAPIStatsd, checkAPIToStateStatsd},
      {"tcp", "tcp", makeCheckTCPDescriptions, makeCheckTCPAttributes, schemaCheckTCP,
       checkConfigToAPITCP, checkAPIToStateTCP},
  };
  return kTypes;
}

const checkTypeDef* findCheckTypeByBlock(const std::string& block) {
  for (const checkTypeDef& t : checkTypes()) {
    if (t.block == block) return &t;
  }
  return nullptr;
}

const checkTypeDef* findCheckTypeByServiceType(const apiCheckType& serviceType) {
  for (const checkTypeDef& t : checkTypes()) {
    if (t.serviceType == serviceType) return &t;
  }
  return nullptr;
}

void fillCheckTypeSchemas() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const checkTypeDef& t : checkTypes()) {
      attrDescrs table = t.descriptions();
      framework::SchemaMap attrs = t.attributes();
      t.schema()->ElemResource()->Schema = convertToHelperSchema(table, attrs);
    }
  });
}

std::shared_ptr<framework::Schema> newCheckTypeSetSchema(framework::HashFunc hash) {
  framework::Schema s;
  s.Type = framework::ValueType::kSet;
  s.Optional = true;
  s.MinItems = 1;
  s.MaxItems = 1;
  s.SetFn = std::move(hash);
  s.Elem = std::make_shared<framework::Resource>();
  return std::make_shared<framework::Schema>(std::move(s));
}

}  // namespace quorvane
