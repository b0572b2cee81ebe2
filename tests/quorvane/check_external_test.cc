/*
 * Covers the external check type, whose command and ten numbered arguments are written as separate
 * config keys whether set or not. The reader is stricter than a plain copy: keys left over after
 * it has taken its own make the read fail, apart from two that the service adds. The hash test
 * ties both sides together by comparing a sparse block with a planned one.
 */
#include <gtest/gtest.h>

#include "check_type_test_util.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace testing_util;

// Builds the complete key set with arg1 to arg10 empty, so that a test changes just the entries it
// is about.
configMap allExternalKeys(const std::string& command, const std::string& extract) {
  configMap m = {{"command", command}, {"output_extract", extract}};
  for (int i = 1; i <= 10; ++i) m["arg" + std::to_string(i)] = "";
  return m;
}

TEST(ExternalWriter, EveryKeyWritten) {
  written w = runWriter(kCheckExternal, {{"command", Value("/usr/bin/check")},
                                         {"output_extract", Value("JSON")},
                                         {"arg2", Value("-v")}});
  ASSERT_TRUE(w.status.ok());
  EXPECT_EQ(w.check.Type, "external");
  configMap want = allExternalKeys("/usr/bin/check", "JSON");
  want["arg2"] = "-v";
  EXPECT_EQ(w.config(), want);
}

TEST(ExternalReader, Table) {
  const std::string prefix = "PROVIDER BUG: API Config not empty: map[config.Key]string";
  struct Case {
    configMap extra;
    std::string wantError;
  };
  // submission_url and reverse:secret_key alone are accepted. Once a foreign key such as "foo"
  // remains, submission_url is listed too, but masked.
  const Case cases[] = {
      {{}, ""},
      {{{"reverse:secret_key", "s3cret"}, {"submission_url", "https://x/"}}, ""},
      {{{"arg11", "x"}}, prefix + "{\"arg11\":\"x\"}"},
      // The remaining keys are listed sorted; the secret is never shown.
      {{{"foo", "1"}, {"submission_url", "u"}, {"reverse:secret_key", "s3cret"}},
       prefix + "{\"foo\":\"1\", \"submission_url\":\"********\"}"},
  };
  for (const Case& tc : cases) {
    configMap stored = allExternalKeys("/bin/c", "NAGIOS");
    // insert keeps existing entries, so the extras can add keys but not replace the base ones.
    stored.insert(tc.extra.begin(), tc.extra.end());
    readBack r = runReader(kCheckExternal.reader, "external", "external", stored);
    EXPECT_EQ(r.status.message(), tc.wantError);
    if (!tc.wantError.empty()) {
      EXPECT_EQ(r.block.AsSet().Len(), 0);  // nothing stored
      continue;
    }
    EXPECT_EQ(r.element.at("command").AsString(), "/bin/c");
    EXPECT_EQ(r.element.at("output_extract").AsString(), "NAGIOS");
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(r.element.at("arg" + std::to_string(i)), Value(""));
  }
}

TEST(ExternalHash, CanonicalText) {
  Value e(Value::Map{{"command", Value("/bin/c ")},
                     {"output_extract", Value("JSON")},
                     {"arg1", Value("a")},
                     {"arg10", Value("z")}});
  // Order is command, output_extract, then the arguments: "/bin/c" trimmed, "JSON", "a", "z".
  // Attributes that are absent add nothing, which is why the planned block below, with its empty
  // arguments, hashes the same.
  EXPECT_EQ(kCheckExternal.hash(e), framework::HashString("/bin/cJSONaz"));
  Value planned = planElement(kCheckExternal.schema(), {{"command", Value("/bin/c")},
                                                        {"output_extract", Value("JSON")},
                                                        {"arg1", Value("a")},
                                                        {"arg10", Value("z")}});
  EXPECT_EQ(kCheckExternal.hash(planned), kCheckExternal.hash(e));
}

}  // namespace
}  // namespace quorvane
