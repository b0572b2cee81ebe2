/*
 * Takes the CloudWatch check type through its whole cycle: a configured element is written to a
 * flat map of texts, read back into an element, and hashed for its identity in a set. Metrics
 * travel as one comma-joined text and each dimension under its own key with the prefix "dim_". The
 * tests cover the writer, the schema's environment defaults and the reader one by one, then writer
 * and reader together, and last the exact text that is hashed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "check_type_test_util.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace testing_util;
using strings = std::map<std::string, std::string>;

// The metrics are given as b, a so that the writer test can show them sorted, and version is left
// out so that its default shows in the output.
Value::Map cloudWatchConfig() {
  return {{"api_key", Value("AKIDEXAMPLE")},
          {"api_secret", Value("secret")},
          {"dimmensions", Value(strings{{"region", "us-east-1"}, {"InstanceId", "i-1"}})},
          {"metric", Value(std::vector<std::string>{"b", "a"})},
          {"namespace", Value("AWS/EC2")},
          {"url", Value("https://monitoring.us-east-1.amazonaws.com")}};
}

TEST(CloudWatchWriter, Keys) {
  written w = runWriter(kCheckCloudWatch, cloudWatchConfig(), "example.com");
  ASSERT_TRUE(w.status.ok());
  EXPECT_EQ(w.check.Type, "cloudwatch");
  EXPECT_EQ(w.check.Target, "example.com");
  EXPECT_EQ(w.config(), (configMap{{"api_key", "AKIDEXAMPLE"},
                                   {"api_secret", "secret"},
                                   {"cloudwatch_metrics", "a,b"},
                                   {"dim_InstanceId", "i-1"},
                                   {"dim_region", "us-east-1"},
                                   {"namespace", "AWS/EC2"},
                                   {"url", "https://monitoring.us-east-1.amazonaws.com"},
                                   {"version", "2010-08-01"}}));

  // With an empty dimension map no prefixed key may appear; rfind with position 0 matches solely
  // at the start of the key, so a result of 0 means the prefix is there.
  Value::Map noDims = cloudWatchConfig();
  noDims["dimmensions"] = Value(strings{});
  written w2 = runWriter(kCheckCloudWatch, noDims);
  for (const auto& [k, v] : w2.config()) EXPECT_NE(k.rfind("dim_", 0), 0u) << k;
}

TEST(CloudWatchSchema, CredentialsDefaultFromTheEnvironment) {
  setenv("AWS_ACCESS_KEY_ID", "from-env", 1);
  // Clears any value from the machine running the test, which would otherwise replace the empty
  // text expected below.
  unsetenv("AWS_SECRET_ACCESS_KEY");
  Value::Map given = cloudWatchConfig();
  given.erase("api_key");
  given.erase("api_secret");
  Value e = planElement(kCheckCloudWatch.schema(), given);
  // The environment belongs to the whole process, so the variable is cleared before the
  // expectations and later tests plan without it.
  unsetenv("AWS_ACCESS_KEY_ID");
  EXPECT_EQ(e.AsMap().at("api_key").AsString(), "from-env");
  EXPECT_EQ(e.AsMap().at("api_secret").AsString(), "");
  EXPECT_TRUE(elementAttributes(kCheckCloudWatch.schema()).at("api_key")->Sensitive);
}

TEST(CloudWatchReader, Table) {
  // Keys longer than "dim_" leave with the dimension walk, tolerated ones too.
  const std::string left = "map[config.Key]string{\"dim_\":\"x\"}";
  struct Case {
    configMap config;
    std::vector<std::string> wantMetrics;  // in listing order
    strings wantDims;
    std::vector<std::string> wantLog;
  };
  const Case cases[] = {
      {{{"cloudwatch_metrics", "a,b"}, {"dim_region", "us-east-1"}, {"granularity", "1"}},
       {"a", "b"},
       {{"region", "us-east-1"}},
       {}},
      // Without the key the metric set holds one empty text.
      {{}, {""}, {}, {}},
      // "dim_" alone is no dimension and is reported; longer unknown keys are not.
      {{{"dim_", "x"},
        {"unknownkey", "1"},
        {"submission_url", "u"},
        {"reverse:secret_key", "s3cret"}},
       {""},
       {},
       {"[ERROR]: PROVIDER BUG: API Config not empty: " + left}},
  };
  for (const Case& tc : cases) {
    readBack r = runReader(kCheckCloudWatch.reader, "cloudwatch", "cloudwatch", tc.config);
    // element.at() below throws on a missing member, so a failed read ends the test first.
    ASSERT_TRUE(r.status.ok()) << r.status.message();
    std::vector<std::string> metrics;
    for (const Value& m : r.element.at("metric").AsSet().List()) metrics.push_back(m.AsString());
    // Sorting makes the comparison independent of the set's own order, which follows from its
    // hash; expected names must therefore be in alphabetical order.
    std::sort(metrics.begin(), metrics.end());
    EXPECT_EQ(metrics, tc.wantMetrics);
    strings dims;
    for (const auto& [k, v] : r.element.at("dimmensions").AsMap()) dims[k] = v.AsString();
    EXPECT_EQ(dims, tc.wantDims);
    EXPECT_EQ(r.logLines, tc.wantLog);
  }
}

TEST(CloudWatchReader, RoundTripKeepsTheIdentity) {
  written w = runWriter(kCheckCloudWatch, cloudWatchConfig());
  configMap stored = w.config();
  // A key that the writer does not produce but a stored check may carry; it must neither be logged
  // nor alter the hash.
  stored["granularity"] = "1";
  readBack r = runReader(kCheckCloudWatch.reader, "cloudwatch", "cloudwatch", stored);
  ASSERT_TRUE(r.status.ok());
  EXPECT_TRUE(r.logLines.empty());
  // The configuration is planned first so that defaults such as version are filled in, as they are
  // in the element read back.
  Value configured = planElement(kCheckCloudWatch.schema(), cloudWatchConfig());
  Value readElem(r.element);
  EXPECT_EQ(kCheckCloudWatch.hash(configured), kCheckCloudWatch.hash(readElem));
}

TEST(CloudWatchHash, CanonicalTextWithDimensionValues) {
  Value e(Value::Map{{"api_key", Value(" k ")},
                     {"api_secret", Value("s")},
                     {"dimmensions", Value(strings{{"b", "2"}, {"a", "1"}})},
                     {"metric", Value(framework::Set(framework::HashStringValue, {Value("m")}))},
                     {"namespace", Value("ns")},
                     {"url", Value("https://u")},
                     {"version", Value("2010-08-01")}});
  // The parts in order: " k " trimmed to k, s, the dimensions sorted by name as a1 and b2, the
  // metric m, ns, the URL and the version.
  EXPECT_EQ(kCheckCloudWatch.hash(e), framework::HashString("ksa1b2mnshttps://u2010-08-01"));

  // Changing only a dimension value changes the identity, so the change is planned.
  Value::Map other = e.AsMap();
  // The dimension part goes from a1b2 to a1b3 with the names unchanged.
  other["dimmensions"] = Value(strings{{"b", "3"}, {"a", "1"}});
  Value changed(other);
  EXPECT_NE(kCheckCloudWatch.hash(e), kCheckCloudWatch.hash(changed));
}

}  // namespace
}  // namespace quorvane
