/*
 * Maps check records to JSON and serves fetch, fetch-all and search on "/check" by passing
 * CheckKind to the endpoint templates. There is no update or create here.
 */
#include "api/check.h"

namespace api {

const json::Fields<Check>& Check::JSONFields() {
  using json::Member;
  // The table keeps pointers to members, not values, so one static copy serves every Check, and
  // the reference returned stays valid after the call.
  static const json::Fields<Check> f{
      Member("_active", &Check::Active),
      Member("_broker", &Check::BrokerCID),
      Member("_check_bundle", &Check::CheckBundleCID),
      Member("_check_uuid", &Check::CheckUUID),
      Member("_cid", &Check::CID),
      Member("_details", &Check::Details),
      Member("_reverse_urls", &Check::ReverseURLs),
  };
  return f;
}

const Kind& CheckKind() {
  static const Kind k = Kind::Family("check", "checks", "/check");
  return k;
}

Result<Check> FetchCheck(API& a, const CIDType& cid) {
  return endpoint::Fetch<Check>(a, CheckKind(), cid);
}

Result<std::vector<Check>> FetchChecks(API& a) { return endpoint::FetchAll<Check>(a, CheckKind()); }

Result<std::vector<Check>> SearchChecks(API& a, const SearchQueryType* query,
                                        const SearchFilterType* filter) {
  return endpoint::Search<Check>(a, CheckKind(), query, filter);
}

}  // namespace api
