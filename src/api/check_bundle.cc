/*
 * Ties the check bundle records to their JSON member names and to the "/check_bundle" prefix, then
 * passes each operation on to the endpoint templates. The kind supplies the path and message
 * texts, and the field tables drive encoding and decoding. The tables and the kind are
 * function-local statics, built once on first use even when threads race.
 */
#include "api/check_bundle.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

const json::Fields<CheckBundleMetric>& CheckBundleMetric::JSONFields() {
  using M = CheckBundleMetric;
  static const json::Fields<M> f{
      Member("name", &M::Name),
      Member("result", &M::Result, kOmitEmpty),
      Member("status", &M::Status, kOmitEmpty),
      Member("tags", &M::Tags),
      Member("type", &M::Type),
      Member("units", &M::Units, kOmitEmpty),
  };
  return f;
}

const json::Fields<CheckBundle>& CheckBundle::JSONFields() {
  using B = CheckBundle;
  // A member marked kOmitEmpty is left out when empty, so a Period of 0 is not sent; unmarked ones
  // such as "config" go out even when unset.
  static const json::Fields<B> f{
      Member("brokers", &B::Brokers),
      Member("_checks", &B::Checks, kOmitEmpty),
      Member("_check_uuids", &B::CheckUUIDs, kOmitEmpty),
      Member("_cid", &B::CID, kOmitEmpty),
      Member("config", &B::Config),
      Member("_created", &B::Created, kOmitEmpty),
      Member("display_name", &B::DisplayName),
      Member("_last_modifed_by", &B::LastModifedBy, kOmitEmpty),
      Member("_last_modified", &B::LastModified, kOmitEmpty),
      Member("metric_filters", &B::MetricFilters, kOmitEmpty),
      Member("metric_limit", &B::MetricLimit, kOmitEmpty),
      Member("metrics", &B::Metrics),
      Member("notes", &B::Notes, kOmitEmpty),
      Member("period", &B::Period, kOmitEmpty),
      Member("_reverse_connection_urls", &B::ReverseConnectURLs, kOmitEmpty),
      Member("status", &B::Status, kOmitEmpty),
      Member("tags", &B::Tags, kOmitEmpty),
      Member("target", &B::Target),
      Member("timeout", &B::Timeout, kOmitEmpty),
      Member("type", &B::Type),
  };
  return f;
}

const Kind& CheckBundleKind() {
  // Filled in through a lambda so that the shared kind is already const when callers see it.
  static const Kind k = [] {
    Kind k = Kind::Family("check bundle", "check bundles", "/check_bundle");
    // The service's own keys of every bundle's config.
    k.service_members = {"config.reverse:secret_key", "config.submission_url"};
    return k;
  }();
  return k;
}

CheckBundle NewCheckBundle() {
  CheckBundle b;
  // Makes the map present, so callers can add keys through *Config; dereferencing an absent
  // optional is undefined.
  b.Config.emplace();
  b.MetricLimit = -1;
  b.Period = 60;
  b.Timeout = 10;
  b.Status = "active";
  return b;
}

Result<CheckBundle> FetchCheckBundle(API& a, const CIDType& cid) {
  return endpoint::Fetch<CheckBundle>(a, CheckBundleKind(), cid);
}

Result<std::vector<CheckBundle>> FetchCheckBundles(API& a) {
  return endpoint::FetchAll<CheckBundle>(a, CheckBundleKind());
}

// A CID of "123" fails the pattern here, while FetchCheckBundle completes it to
// "/check_bundle/123".
Result<CheckBundle> UpdateCheckBundle(API& a, const CheckBundle* cfg) {
  return endpoint::Update(a, CheckBundleKind(), cfg);
}

// A failure does not prove that nothing was created, so a blind retry may duplicate the bundle.
Result<CheckBundle> CreateCheckBundle(API& a, const CheckBundle* cfg) {
  return endpoint::Create(a, CheckBundleKind(), cfg);
}

// Reads only the record's CID; its other members may be stale.
Result<bool> DeleteCheckBundle(API& a, const CheckBundle* cfg) {
  return endpoint::Delete(a, CheckBundleKind(), cfg);
}

Result<bool> DeleteCheckBundleByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, CheckBundleKind(), cid);
}

// When nothing is searched for, failures carry the fetch-all texts.
Result<std::vector<CheckBundle>> SearchCheckBundles(API& a, const SearchQueryType* query,
                                                    const SearchFilterType* filter) {
  return endpoint::Search<CheckBundle>(a, CheckBundleKind(), query, filter);
}

}  // namespace api
