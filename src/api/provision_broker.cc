/*
 * Describes broker provisioning records for the JSON layer and sends fetch, update and create
 * requests through the shared endpoint functions. The field tables and the Kind are built on first
 * use and then shared, unchanged, by later calls. Fetch and create pass their arguments straight
 * on, while update checks them here and builds the path from the separate CID argument.
 */
#include "api/provision_broker.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

const json::Fields<BrokerQuillend>& BrokerQuillend::JSONFields() {
  static const json::Fields<BrokerQuillend> f{
      Member("cn", &BrokerQuillend::CN, kOmitEmpty),
      Member("host", &BrokerQuillend::Host, kOmitEmpty),
      Member("port", &BrokerQuillend::Port, kOmitEmpty),
  };
  return f;
}

const json::Fields<ProvisionBroker>& ProvisionBroker::JSONFields() {
  using P = ProvisionBroker;
  // The keys are the names used in the JSON and need not match the members: Name goes under
  // "zask_name". Changing a key changes the format, while renaming a member does not.
  static const json::Fields<P> f{
      Member("_cert", &P::Cert, kOmitEmpty),
      Member("_cid", &P::CID, kOmitEmpty),
      Member("_csr", &P::CSR, kOmitEmpty),
      Member("external_host", &P::ExternalHost, kOmitEmpty),
      Member("external_port", &P::ExternalPort, kOmitEmpty),
      Member("ipaddress", &P::IPAddress, kOmitEmpty),
      Member("latitude", &P::Latitude, kOmitEmpty),
      Member("longitude", &P::Longitude, kOmitEmpty),
      Member("zask_name", &P::Name, kOmitEmpty),
      Member("port", &P::Port, kOmitEmpty),
      Member("prefer_reverse_connection", &P::PreferReverseConnection, kOmitEmpty),
      Member("rebuild", &P::Rebuild, kOmitEmpty),
      Member("_quillends", &P::Quillends, kOmitEmpty),
      Member("tags", &P::Tags, kOmitEmpty),
  };
  return f;
}

const Kind& ProvisionBrokerKind() {
  // The lambda finishes the texts before the object becomes const, and C++ runs it once even when
  // several threads arrive together.
  static const Kind k = [] {
    Kind k = Kind::Family("provision broker", "provision brokers", "/provision_broker");
    k.fetch_debug = "fetch broker provision request, received JSON: %s";
    k.update_debug = "update broker provision request, sending JSON: %s";
    k.create_debug = "create broker provision request, sending JSON: %s";
    return k;
  }();
  return k;
}

Result<ProvisionBroker> FetchProvisionBroker(API& a, const CIDType& cid) {
  return endpoint::Fetch<ProvisionBroker>(a, ProvisionBrokerKind(), cid);
}

Result<ProvisionBroker> UpdateProvisionBroker(API& a, const CIDType& cid,
                                              const ProvisionBroker* cfg) {
  const Kind& k = ProvisionBrokerKind();
  // The CID is tested before the record, so a call lacking both reports no_cid. has_value() has to
  // come first, because an empty optional must not be dereferenced.
  if (!cid.has_value() || cid->empty()) return Status::Error(k.no_cid);
  if (cfg == nullptr) return Status::Error(k.no_record);
  // A CID that PathOfCID rejects ends the call here, before the update is attempted.
  QV_ASSIGN_OR_RETURN(std::string path, endpoint::PathOfCID(k, *cid));
  return endpoint::UpdatePath(a, k, path, *cfg);
}

Result<ProvisionBroker> CreateProvisionBroker(API& a, const ProvisionBroker* cfg) {
  return endpoint::Create(a, ProvisionBrokerKind(), cfg);
}

}  // namespace api
