/*
 * Maps brokers and their nested details to JSON and serves the read operations on "/broker". A
 * Broker holds a list of BrokerDetail, so decoding one uses both field tables. The operations pass
 * BrokerKind to the endpoint templates.
 */
#include "api/broker.h"

namespace api {

using json::Member;

const json::Fields<BrokerDetail>& BrokerDetail::JSONFields() {
  using D = BrokerDetail;
  // No member has an omit flag. Port is optional and can tell absent from 0, but ExternalPort is a
  // plain number whose default is 0.
  static const json::Fields<D> f{
      Member("cluster_ip", &D::ClusterIP),
      Member("cn", &D::CN),
      Member("external_host", &D::ExternalHost),
      Member("external_port", &D::ExternalPort),
      Member("ipaddress", &D::IP),
      Member("minimum_version_required", &D::MinVer),
      Member("modules", &D::Modules),
      Member("port", &D::Port),
      Member("skew", &D::Skew),
      Member("status", &D::Status),
      Member("version", &D::Version),
  };
  return f;
}

const json::Fields<Broker>& Broker::JSONFields() {
  static const json::Fields<Broker> f{
      Member("_cid", &Broker::CID),           Member("_details", &Broker::Details),
      Member("_latitude", &Broker::Latitude), Member("_longitude", &Broker::Longitude),
      Member("_name", &Broker::Name),         Member("_tags", &Broker::Tags),
      Member("_type", &Broker::Type),
  };
  return f;
}

const Kind& BrokerKind() {
  static const Kind k = Kind::Family("broker", "brokers", "/broker");
  return k;
}

// Success has two layers: an ok Result may still hold an empty optional, so callers must test both
// before using the broker.
Result<std::optional<Broker>> FetchBroker(API& a, const CIDType& cid) {
  return endpoint::Fetch<std::optional<Broker>>(a, BrokerKind(), cid);
}

Result<std::vector<Broker>> FetchBrokers(API& a) {
  return endpoint::FetchAll<Broker>(a, BrokerKind());
}

Result<std::vector<Broker>> SearchBrokers(API& a, const SearchQueryType* query,
                                          const SearchFilterType* filter) {
  return endpoint::Search<Broker>(a, BrokerKind(), query, filter);
}

}  // namespace api
