/*
 * Ties the Maintenance record to the shared endpoint templates, which do the requests and the
 * decoding. Each operation passes them the caller's API handle and the one Kind built here, and
 * the field table gives the record its JSON form. A change of path or error wording therefore
 * belongs in the Kind, and a change of the wire form in the table.
 */
#include "api/maintenance.h"

namespace api {

using json::kOmitAbsent;
using json::kOmitEmpty;
using json::Member;

const json::Fields<Maintenance>& Maintenance::JSONFields() {
  using R = Maintenance;
  // Built once on the first call, which C++ makes thread-safe, then shared read-only. Under
  // kOmitEmpty a Start or Stop of 0 is left out of the JSON, so a zero time cannot be sent.
  static const json::Fields<R> f{
      Member("_cid", &R::CID, kOmitEmpty),    Member("item", &R::Item, kOmitEmpty),
      Member("notes", &R::Notes, kOmitEmpty), Member("severities", &R::Severities, kOmitAbsent),
      Member("start", &R::Start, kOmitEmpty), Member("stop", &R::Stop, kOmitEmpty),
      Member("tags", &R::Tags, kOmitEmpty),   Member("type", &R::Type, kOmitEmpty),
  };
  return f;
}

const Kind& MaintenanceKind() {
  // The lambda lets fetch_context be replaced while the Kind is still mutable; the other texts
  // stay as Family made them.
  static const Kind k = [] {
    Kind k = Kind::Family("maintenance window", "maintenance windows", "/maintenance");
    k.fetch_context = "fetching maitenance window";
    return k;
  }();
  return k;
}

Result<Maintenance> FetchMaintenanceWindow(API& a, const CIDType& cid) {
  return endpoint::Fetch<Maintenance>(a, MaintenanceKind(), cid);
}

Result<std::vector<Maintenance>> FetchMaintenanceWindows(API& a) {
  return endpoint::FetchAll<Maintenance>(a, MaintenanceKind());
}

Result<Maintenance> UpdateMaintenanceWindow(API& a, const Maintenance* cfg) {
  return endpoint::Update(a, MaintenanceKind(), cfg);
}

Result<Maintenance> CreateMaintenanceWindow(API& a, const Maintenance* cfg) {
  return endpoint::Create(a, MaintenanceKind(), cfg);
}

Result<bool> DeleteMaintenanceWindow(API& a, const Maintenance* cfg) {
  return endpoint::Delete(a, MaintenanceKind(), cfg);
}

Result<bool> DeleteMaintenanceWindowByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, MaintenanceKind(), cid);
}

Result<std::vector<Maintenance>> SearchMaintenanceWindows(API& a, const SearchQueryType* query,
                                                          const SearchFilterType* filter) {
  return endpoint::Search<Maintenance>(a, MaintenanceKind(), query, filter);
}

Maintenance NewMaintenanceWindow() { return Maintenance{}; }

}  // namespace api
