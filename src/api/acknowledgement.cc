/*
 * Maps acknowledgement records to JSON and forwards fetch, update, create and search to the shared
 * endpoint templates. Each operation passes the same AcknowledgementKind, which carries the path
 * and the debug texts, so a change there reaches them all.
 */
#include "api/acknowledgement.h"

namespace api {

using json::kOmitAbsent;
using json::kOmitEmpty;
using json::Member;

const json::Fields<Acknowledgement>& Acknowledgement::JSONFields() {
  using R = Acknowledgement;
  // acknowledged_until is the one member under kOmitAbsent: it is an open value in which null
  // already means absent. The rest use kOmitEmpty.
  static const json::Fields<R> f{
      Member("_acknowledged_by", &R::AcknowledgedBy, kOmitEmpty),
      Member("_acknowledged_on", &R::AcknowledgedOn, kOmitEmpty),
      Member("acknowledged_until", &R::AcknowledgedUntil, kOmitAbsent),
      Member("_active", &R::Active, kOmitEmpty),
      Member("alert", &R::AlertCID, kOmitEmpty),
      Member("_cid", &R::CID, kOmitEmpty),
      Member("_last_modified", &R::LastModified, kOmitEmpty),
      Member("_last_modified_by", &R::LastModifiedBy, kOmitEmpty),
      Member("notes", &R::Notes, kOmitEmpty),
  };
  return f;
}

const Kind& AcknowledgementKind() {
  // The debug settings have to be made on the local copy inside the lambda, since the static
  // itself is const once initialised.
  static const Kind k = [] {
    Kind k = Kind::Family("acknowledgement", "acknowledgements", "/acknowledgement");
    k.update_debug = "acknowledgement update, sending JSON: %s";
    k.create_debug = "acknowledgement create, sending JSON: %s";
    k.create_debug_after_post = true;
    return k;
  }();
  return k;
}

Result<Acknowledgement> FetchAcknowledgement(API& a, const CIDType& cid) {
  return endpoint::Fetch<Acknowledgement>(a, AcknowledgementKind(), cid);
}

Result<std::vector<Acknowledgement>> FetchAcknowledgements(API& a) {
  return endpoint::FetchAll<Acknowledgement>(a, AcknowledgementKind());
}

// The record type is deduced from cfg here and in create; fetch and search must name it, as none
// of their arguments mentions it.
Result<Acknowledgement> UpdateAcknowledgement(API& a, const Acknowledgement* cfg) {
  return endpoint::Update(a, AcknowledgementKind(), cfg);
}

Result<Acknowledgement> CreateAcknowledgement(API& a, const Acknowledgement* cfg) {
  return endpoint::Create(a, AcknowledgementKind(), cfg);
}

Result<std::vector<Acknowledgement>> SearchAcknowledgements(API& a, const SearchQueryType* query,
                                                            const SearchFilterType* filter) {
  return endpoint::Search<Acknowledgement>(a, AcknowledgementKind(), query, filter);
}

}  // namespace api
