// Brokers (the service's collectors, which run checks): their record and the
// operations on "/broker" (fetch by CID, fetch all, search).
//
// Records are plain values owned by the caller. Failures come back as a Status
// (see api/endpoint.h); the operations may run from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

// One collector instance of a broker.
struct BrokerDetail {
  std::optional<std::string> ClusterIP;
  std::string CN;
  std::optional<std::string> ExternalHost;
  uint16_t ExternalPort = 0;
  std::optional<std::string> IP;
  uint64_t MinVer = 0;
  std::optional<std::vector<std::string>> Modules;
  std::optional<uint16_t> Port;
  std::optional<std::string> Skew;
  std::string Status;
  std::optional<uint64_t> Version;

  static const json::Fields<BrokerDetail>& JSONFields();
};

struct Broker {
  std::string CID;
  std::optional<std::vector<BrokerDetail>> Details;
  std::optional<std::string> Latitude;
  std::optional<std::string> Longitude;
  std::string Name;
  std::optional<std::vector<std::string>> Tags;
  std::string Type;

  static const json::Fields<Broker>& JSONFields();
};

const Kind& BrokerKind();

// A reply that is the JSON literal null gives no record and no error.
Result<std::optional<Broker>> FetchBroker(API& a, const CIDType& cid);
Result<std::vector<Broker>> FetchBrokers(API& a);
Result<std::vector<Broker>> SearchBrokers(API& a, const SearchQueryType* query,
                                          const SearchFilterType* filter);

}  // namespace api
