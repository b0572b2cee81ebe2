// Acknowledgements of alerts: records and the fetch, create, update and search
// operations on "/acknowledgement" (the service offers no delete here).
//
// Records are plain values; the operations return new records and never change
// the one given. Every failure comes back as a Status and no record with it.
// The operations keep no state and may run at once on one API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct Acknowledgement {
  std::string AcknowledgedBy;
  uint64_t AcknowledgedOn = 0;
  OpenValue AcknowledgedUntil;  // whatever the writer stored; null is absent
  bool Active = false;
  std::string AlertCID;
  std::string CID;
  uint64_t LastModified = 0;
  std::string LastModifiedBy;
  std::string Notes;
  static const json::Fields<Acknowledgement>& JSONFields();
};

// Its update and create debug lines read "acknowledgement update/create, ...";
// the create line is written only once the POST has succeeded.
const Kind& AcknowledgementKind();

Result<Acknowledgement> FetchAcknowledgement(API& a, const CIDType& cid);
Result<std::vector<Acknowledgement>> FetchAcknowledgements(API& a);
Result<Acknowledgement> UpdateAcknowledgement(API& a, const Acknowledgement* cfg);
Result<Acknowledgement> CreateAcknowledgement(API& a, const Acknowledgement* cfg);
Result<std::vector<Acknowledgement>> SearchAcknowledgements(API& a, const SearchQueryType* query,
                                                            const SearchFilterType* filter);

}  // namespace api
