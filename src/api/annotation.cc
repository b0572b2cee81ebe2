/*
 * Maps annotation records to JSON and forwards the full set of operations on "/annotation",
 * deletion included, to the endpoint templates. All of them share AnnotationKind, and those that
 * decode records also rely on the field table below.
 */
#include "api/annotation.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

const json::Fields<Annotation>& Annotation::JSONFields() {
  using R = Annotation;
  // The omit flag is on the names with a leading underscore: the CID, the creation time and the
  // two last-modified members. Category, description, rel_metrics, start, stop and title carry no
  // flag, so an empty title or a zero stop is not marked for omission.
  static const json::Fields<R> f{
      Member("category", &R::Category),
      Member("_cid", &R::CID, kOmitEmpty),
      Member("_created", &R::Created, kOmitEmpty),
      Member("description", &R::Description),
      Member("_last_modified", &R::LastModified, kOmitEmpty),
      Member("_last_modified_by", &R::LastModifiedBy, kOmitEmpty),
      Member("rel_metrics", &R::RelatedMetrics),
      Member("start", &R::Start),
      Member("stop", &R::Stop),
      Member("title", &R::Title),
  };
  return f;
}

const Kind& AnnotationKind() {
  static const Kind k = Kind::Family("annotation", "annotations", "/annotation");
  return k;
}

Result<Annotation> FetchAnnotation(API& a, const CIDType& cid) {
  return endpoint::Fetch<Annotation>(a, AnnotationKind(), cid);
}

Result<std::vector<Annotation>> FetchAnnotations(API& a) {
  return endpoint::FetchAll<Annotation>(a, AnnotationKind());
}

Result<Annotation> UpdateAnnotation(API& a, const Annotation* cfg) {
  return endpoint::Update(a, AnnotationKind(), cfg);
}

Result<Annotation> CreateAnnotation(API& a, const Annotation* cfg) {
  return endpoint::Create(a, AnnotationKind(), cfg);
}

// Takes the whole record, whereas DeleteAnnotationByCID needs just the identifier; both yield a
// bool inside the Result, so check the status before reading it.
Result<bool> DeleteAnnotation(API& a, const Annotation* cfg) {
  return endpoint::Delete(a, AnnotationKind(), cfg);
}

Result<bool> DeleteAnnotationByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, AnnotationKind(), cid);
}

Result<std::vector<Annotation>> SearchAnnotations(API& a, const SearchQueryType* query,
                                                  const SearchFilterType* filter) {
  return endpoint::Search<Annotation>(a, AnnotationKind(), query, filter);
}

}  // namespace api
