// Annotations: titled, categorised spans of time, optionally tied to metrics.
// Records, their JSON form and the endpoint operations on "/annotation".
//
// Records are plain values; the operations return new records and never change
// the one given. Every failure comes back as a Status and no record with it.
// The operations keep no state and may run at once on one API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct Annotation {
  std::string Category;
  std::string CID;
  uint64_t Created = 0;
  std::string Description;
  uint64_t LastModified = 0;
  std::string LastModifiedBy;
  std::optional<std::vector<std::string>> RelatedMetrics;
  uint64_t Start = 0;
  uint64_t Stop = 0;
  std::string Title;
  static const json::Fields<Annotation>& JSONFields();
};

const Kind& AnnotationKind();

Result<Annotation> FetchAnnotation(API& a, const CIDType& cid);
Result<std::vector<Annotation>> FetchAnnotations(API& a);
Result<Annotation> UpdateAnnotation(API& a, const Annotation* cfg);
Result<Annotation> CreateAnnotation(API& a, const Annotation* cfg);
Result<bool> DeleteAnnotation(API& a, const Annotation* cfg);
Result<bool> DeleteAnnotationByCID(API& a, const CIDType& cid);
Result<std::vector<Annotation>> SearchAnnotations(API& a, const SearchQueryType* query,
                                                  const SearchFilterType* filter);

}  // namespace api
