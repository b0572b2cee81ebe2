/*
 * Checks the JSON form of an annotation, and that a search with no criteria takes the same path as
 * fetching all annotations.
 */
#include "api/annotation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "endpoint_test_util.h"
#include "record_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::api::testing::MustEncode;
using ::testing::ElementsAre;

TEST(AnnotationRecord, Encodings) {
  // These six members are written even when unset, with null for an unset rel_metrics; the full
  // record below has [] instead, so the two must not be merged.
  EXPECT_EQ(MustEncode(Annotation{}),
            R"({"category":"","description":"","rel_metrics":null,"start":0,"stop":0,)"
            R"("title":""})");
  const std::string full =
      R"({"category":"deploy","_cid":"/annotation/1","_created":10,"description":"d",)"
      R"("_last_modified":11,"_last_modified_by":"/user/1","rel_metrics":[],"start":1,)"
      R"("stop":2,"title":"t"})";
  testing::ExpectRoundTrip<Annotation>(full);
}

TEST(AnnotationEndpoint, SearchWithNothingToSearchIsFetchAll) {
  FakeService service;
  std::shared_ptr<API> client = service.Client();
  // An object where a list is wanted makes both calls fail in parsing, so equal messages show they
  // share one path.
  service.Reply(200, "{}");
  SearchQueryType empty;
  SearchFilterType no_values{{"category", {}}};
  Result<std::vector<Annotation>> searched = SearchAnnotations(*client, &empty, &no_values);
  Result<std::vector<Annotation>> fetched = FetchAnnotations(*client);
  ASSERT_FALSE(searched.ok());
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(searched.status().message(), fetched.status().message());
  EXPECT_THAT(searched.status().message(), ::testing::StartsWith("parsing annotations: "));
  EXPECT_THAT(service.requests(), ElementsAre("GET /annotation", "GET /annotation"));
}

}  // namespace
}  // namespace api
