/*
 * Tests the httptrap check type, which has just a flag and a secret but treats the two
 * differently. The writer sends the flag only when it is on and under a differently spelled key,
 * and the secret in every case. The reader tolerates what it doesn't know: bad flag values and
 * foreign keys are logged, and the read goes on.
 */
#include <gtest/gtest.h>

#include "check_type_test_util.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace testing_util;

TEST(HTTPTrapWriter, Table) {
  struct Case {
    Value::Map given;
    configMap want;
  };
  // A flag that is false leaves no key behind, so false and not configured look the same in the
  // config.
  const Case cases[] = {
      {{}, {{"secret", ""}}},
      {{{"async_metrics", Value(false)}, {"secret", Value("abc_1")}}, {{"secret", "abc_1"}}},
      {{{"async_metrics", Value(true)}}, {{"asynch_metrics", "true"}, {"secret", ""}}},
  };
  for (const Case& tc : cases) {
    written w = runWriter(kCheckHTTPTrap, tc.given);
    ASSERT_TRUE(w.status.ok());
    EXPECT_EQ(w.check.Type, "httptrap");
    EXPECT_EQ(w.config(), tc.want);
  }
}

TEST(HTTPTrapReader, Table) {
  const std::string notEmpty = "[ERROR]: PROVIDER BUG: API Config not empty: ";
  struct Case {
    configMap config;
    Value wantAsync;  // as stored (unset is false)
    std::vector<std::string> wantLog;
  };
  // "on" counts as true, but "yes" isn't recognised: it is logged and the flag is stored as false.
  const Case cases[] = {
      {{{"asynch_metrics", "on"}, {"secret", "s"}}, Value(true), {}},
      {{{"asynch_metrics", "false"}, {"secret", "s"}, {"submission_url", "u"}}, Value(false), {}},
      {{{"asynch_metrics", "yes"}},
       Value(false),
       {"PROVIDER BUG: unsupported value \"yes\" returned in key \"asynch_metrics\""}},
      // One line per foreign key, each showing all of them but the secret.
      {{{"secret", "s"}, {"a", "1"}, {"b", "2"}, {"reverse:secret_key", "hidden"}},
       Value(false),
       {notEmpty + "map[config.Key]string{\"a\":\"1\", \"b\":\"2\"}",
        notEmpty + "map[config.Key]string{\"a\":\"1\", \"b\":\"2\"}"}},
  };
  for (const Case& tc : cases) {
    readBack r = runReader(kCheckHTTPTrap.reader, "httptrap", "httptrap", tc.config);
    // Holds for the cases with log lines too, since none of them may fail the read.
    ASSERT_TRUE(r.status.ok()) << r.status.message();
    EXPECT_EQ(r.element.at("async_metrics"), tc.wantAsync);
    EXPECT_EQ(r.logLines, tc.wantLog);
  }
}

TEST(HTTPTrapHash, CanonicalText) {
  Value e(Value::Map{{"async_metrics", Value(true)}, {"secret", Value(" s3 ")}});
  // The flag enters as the word "true", followed by the trimmed secret.
  EXPECT_EQ(kCheckHTTPTrap.hash(e), framework::HashString("trues3"));
  Value planned = planElement(kCheckHTTPTrap.schema(), {});
  // An unset flag still adds "false"; the empty secret adds nothing.
  EXPECT_EQ(kCheckHTTPTrap.hash(planned), framework::HashString("false"));
}

}  // namespace
}  // namespace quorvane
