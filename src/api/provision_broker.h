// Broker provisioning requests: their record and the operations on
// "/provision_broker" (fetch by CID, update at a given CID, create).
//
// Records are plain values owned by the caller. Failures come back as a Status
// (see api/endpoint.h); the operations may run from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

// One upstream relay of a provisioned broker.
struct BrokerQuillend {
  std::string CN;
  std::string Host;
  std::string Port;

  static const json::Fields<BrokerQuillend>& JSONFields();
};

// Unlike BrokerDetail, the port numbers here are texts.
struct ProvisionBroker {
  std::string Cert;
  std::string CID;
  std::string CSR;
  std::string ExternalHost;
  std::string ExternalPort;
  std::string IPAddress;
  std::string Latitude;
  std::string Longitude;
  std::string Name;
  std::string Port;
  bool PreferReverseConnection = false;
  bool Rebuild = false;
  std::optional<std::vector<BrokerQuillend>> Quillends;
  std::optional<std::vector<std::string>> Tags;

  static const json::Fields<ProvisionBroker>& JSONFields();
};

const Kind& ProvisionBrokerKind();

Result<ProvisionBroker> FetchProvisionBroker(API& a, const CIDType& cid);
// PUTs cfg to cid, which is tested as it is (no completion); cfg's own CID is not used.
Result<ProvisionBroker> UpdateProvisionBroker(API& a, const CIDType& cid,
                                              const ProvisionBroker* cfg);
Result<ProvisionBroker> CreateProvisionBroker(API& a, const ProvisionBroker* cfg);

}  // namespace api
