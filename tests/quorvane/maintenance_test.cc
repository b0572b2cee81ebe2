/*
 * Checks maintenance windows, above all how start and stop move between RFC 3339 text and whole
 * Unix seconds. recordOf shows what a configuration sends, the validation table shows what is
 * refused, and the plan test shows that a time keeps its written form while a read in the local
 * zone names the same second. ScopedTZ sets the process's zone where the expected text depends on
 * it, so such tests must not share the process with other threads that use local time. The service
 * tests run the handlers on seeded records, and the last test covers import.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "alerting_test_util.h"
#include "quorvane/resource_quorvane_maintenance.h"

namespace quorvane {
namespace {

using framework::Value;
using nlohmann::json;
using testing_util::planned;
using testing_util::validationErrors;

const framework::Resource& maintenance() {
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceMaintenance());
  return **r;
}

// A window of one day: 1577836800 to 1577923200 in the records below, 86400 seconds apart.
const char kTimes[] = R"("start": "2020-01-01T00:00:00Z", "stop": "2020-01-02T00:00:00Z")";

// Takes bare "key": value pairs without braces. The comma is added only when there are some, so
// empty input still gives valid JSON.
std::string withTimes(const std::string& fields) {
  return "{" + fields + (fields.empty() ? "" : ", ") + kTimes + "}";
}

// Runs the process's local time zone as tz for the life of the object.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // Copied before setenv, because the pointer from getenv may not survive a change to the
    // environment.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ; the destructor calls it again for the restored one.
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Holds no value when TZ was not set at all, which is not the same as an empty TZ; the
  // destructor then unsets the variable.
  std::optional<std::string> old_;
};

json recordOf(const std::string& config) {
  auto d = planned(maintenance(), config);
  quorvaneMaintenance m = newMaintenance();
  // EXPECT, not ASSERT, since gtest's ASSERT needs a function that returns void.
  EXPECT_TRUE(m.ParseConfig(d.get()).ok());
  auto text = api::json::Encode(static_cast<const api::Maintenance&>(m));
  EXPECT_TRUE(text.ok());
  return json::parse(*text);
}

TEST(MaintenanceBuild, RecordJSON) {
  struct Case {
    std::string config;
    std::string want;
  };
  // The field that is set decides type, and its value becomes item: target gives "host", account
  // gives "account". Empty notes and empty tags are left out. In the last case 10:00 at +02:00 is
  // 08:00 UTC, so start is 1577836800 + 28800 = 1577865600, and the .9 of stop is dropped, not
  // rounded up.
  const std::vector<Case> cases = {
      {withTimes(R"("target": "web01", "severities": ["1", "3"], "notes": "patching")"),
       R"({"item":"web01","notes":"patching","severities":["1","3"],"start":1577836800,
           "stop":1577923200,"type":"host"})"},
      {withTimes(R"("account": "/account/1", "severities": ["10"])"),
       R"({"item":"/account/1","severities":["10"],"start":1577836800,"stop":1577923200,
           "type":"account"})"},
      {withTimes(R"("check": "/check/2", "severities": ["1"], "notes": "")"),
       R"({"item":"/check/2","severities":["1"],"start":1577836800,"stop":1577923200,
           "type":"check"})"},
      {withTimes(R"("rule_set": "/rule_set/3", "severities": ["1"], "tags": ["a", "", "b"])"),
       R"({"item":"/rule_set/3","severities":["1"],"start":1577836800,"stop":1577923200,
           "tags":["a","b"],"type":"rule_set"})"},
      // None of the four: neither item nor type is sent.
      {R"({"severities": ["5"], "start": "2020-01-01T10:00:00+02:00",
           "stop": "2020-01-01T00:00:00.9Z"})",
       R"({"severities":["5"],"start":1577865600,"stop":1577836800})"},
  };
  for (const auto& c : cases) EXPECT_EQ(recordOf(c.config), json::parse(c.want)) << c.config;
}

TEST(MaintenanceSchema, Validation) {
  struct Case {
    std::string config;
    std::string want;  // a fragment of the first error; empty: passes
  };
  // The last two cases mark the edge of the window: 10:00 at +02:00 is 08:00 UTC, so a stop of
  // 08:00:00Z equals start and passes, while 07:59:59.9Z is earlier and is refused. The 1969 start
  // is one second before the epoch, the first time refused on that side.
  const std::vector<Case> cases = {
      {withTimes(R"("severities": ["1"])"), ""},
      {withTimes(R"("severities": ["10"])"), ""},
      {withTimes(R"("severities": ["0"])"),
       "Invalid severities specified (\"0\"): expected a severity, \"1\" to \"5\""},
      {withTimes(R"("severities": ["6"])"),
       "Invalid severities specified (\"6\"): expected a severity, \"1\" to \"5\""},
      {withTimes(R"("severities": ["1"], "account": "/account/1", "check": "/check/1")"),
       "conflicts with"},
      // Not sent, so never read back.
      {withTimes(R"("severities": ["1"], "tags": ["env:prod", ""])"),
       "Invalid tags specified (\"\"): expected a tag that is not empty"},
      {withTimes(R"("severities": ["1"], "tags": ["env:prod", "maintenance"])"), ""},
      // What the window covers, by its CID: any other text names nothing.
      {withTimes(R"("severities": ["1"], "check": "check one")"),
       "Invalid check specified (\"check one\"): expected a CID, \"/check/<id>\""},
      {withTimes(R"("severities": ["1"], "rule_set": "/check/1")"),
       "Invalid rule_set specified (\"/check/1\"): expected a CID, \"/rule_set/<id>\""},
      {withTimes(R"("severities": ["1"], "account": "/account/")"),
       "Invalid account specified (\"/account/\"): expected a CID, \"/account/<id>\""},
      {withTimes(R"("severities": ["1"], "rule_set": "/rule_set/12_cpu")"), ""},
      {withTimes(R"("severities": ["1"], "target": "web 01.example.com")"), ""},
      {R"({"severities": ["1"], "start": "yesterday", "stop": "2020-01-02T00:00:00Z"})",
       "\"start\": invalid RFC3339 timestamp"},
      {R"({"severities": ["1"], "start": "2020-01-01T00:00:00Z", "stop": "2020-01-02 00:00:00"})",
       "\"stop\": invalid RFC3339 timestamp"},
      {R"({"severities": ["1"], "start": "1969-12-31T23:59:59Z", "stop": "2020-01-02T00:00:00Z"})",
       "\"start\": \"1969-12-31T23:59:59Z\" is before 1970-01-01T00:00:00Z"},
      {R"({"severities": ["1"], "start": "2020-01-01T10:00:00+02:00",
           "stop": "2020-01-01T08:00:00Z"})",
       ""},
      {R"({"severities": ["1"], "start": "2020-01-01T10:00:00+02:00",
           "stop": "2020-01-01T07:59:59.9Z"})",
       "stop (\"2020-01-01T07:59:59.9Z\") is before start (\"2020-01-01T10:00:00+02:00\"): a "
       "maintenance window ends at or after its start"},
  };
  for (const auto& c : cases) {
    auto errs = validationErrors(maintenance(), c.config);
    if (c.want.empty()) {
      EXPECT_TRUE(errs.empty()) << c.config << ": " << errs[0];
      continue;
    }
    ASSERT_FALSE(errs.empty()) << c.config;
    EXPECT_NE(errs[0].find(c.want), std::string::npos) << errs[0];
  }
}

// start and stop stay as written whatever zone the provider runs in: planned
// so, kept while a read (in the provider's zone) gives the same second, and a
// state holding the read form of one (an import) plans no change.
TEST(MaintenancePlan, TimesStayAsWrittenInEveryZone) {
  struct Case {
    const char* tz;
    std::string written;
    std::string read;  // the same second as read gives it in that zone
  };
  // Traced for the last row: 22:00 at -04:00 is 02:00 UTC on the next day, which a zone five hours
  // west of UTC shows as 21:00 at -05:00. POSIX zone text counts west as positive, so "QVT+05:00"
  // gives the offset -05:00.
  const std::vector<Case> cases = {
      {"UTC", "2030-03-01T22:00:00+02:00", "2030-03-01T20:00:00Z"},
      {"UTC", "2030-03-01T22:00:00.000Z", "2030-03-01T22:00:00Z"},
      {"UTC", "2030-03-01T22:00:00.5Z", "2030-03-01T22:00:00Z"},
      {"UTC", "2030-03-01T22:00:00-00:00", "2030-03-01T22:00:00Z"},
      {"QVT-01:00", "2030-03-01T22:00:00Z", "2030-03-01T23:00:00+01:00"},
      {"QVT+05:00", "2030-03-01T22:00:00-04:00", "2030-03-01T21:00:00-05:00"},
  };
  auto schema = testing_util::withID(maintenance().Schema);
  auto config = [](const std::string& start) {
    return testing_util::configOf(maintenance(), R"({"severities": ["1"], "start": ")" + start +
                                                     R"(", "stop": "2030-03-02T02:00:00.25Z"})");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.written);
    ScopedTZ zone(c.tz);
    // Checks the row itself first: written and read must name one second in this zone, or the rest
    // proves nothing.
    ASSERT_EQ(formatRFC3339Local(*parseRFC3339Seconds(c.written)), c.read);
    // An empty prior value stands for a resource not yet created, so the plan can only take its
    // times from the configuration.
    auto plan = framework::PlanChange(schema, Value(), config(c.written));
    ASSERT_TRUE(plan.ok()) << plan.status().message();
    EXPECT_EQ(plan->planned.at("start"), Value(c.written));
    EXPECT_EQ(plan->planned.at("stop"), Value("2030-03-02T02:00:00.25Z"));

    // Plays a refresh: the planned values with both times replaced by their local form. stop loses
    // its .25, as the service keeps whole seconds. ReadAsHeld must then give back the planned text
    // for both.
    Value::Map read = plan->planned;
    read["start"] = Value(c.read);
    read["stop"] = Value(formatRFC3339Local(*parseRFC3339Seconds("2030-03-02T02:00:00Z")));
    EXPECT_TRUE(framework::Identical(Value(framework::ReadAsHeld(*schema, plan->planned, read)),
                                     Value(plan->planned)));
    // After an import the state holds the read form and never saw the written one. The plan must
    // keep the state's text, or the import would be followed by a change that alters nothing.
    auto imported = framework::PlanChange(schema, Value(read), config(c.written));
    ASSERT_TRUE(imported.ok());
    EXPECT_TRUE(framework::Identical(Value(imported->planned), Value(read)));
    // Another second is a change.
    read["start"] = Value("2030-03-01T22:00:01Z");
    EXPECT_EQ(framework::PlanChange(schema, Value(read), config(c.written))->planned.at("start"),
              Value(c.written));
  }
}

TEST(MaintenanceTimes, ParseAndFormat) {
  struct Case {
    std::string text;
    int64_t want;  // -1: refused
  };
  // Offsets are subtracted to reach UTC: 21:30 at -02:30 is midnight, hence 1577836800. Nine
  // fractional digits are accepted and dropped. February 29 passes in 2020 and is refused in 2019;
  // also refused are hour 24, a missing offset, a dot without digits, a lower-case t and empty
  // text.
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2020-01-01T10:00:00+02:00", 1577865600},
      {"2019-12-31T21:30:00-02:30", 1577836800},
      {"2020-02-29T00:00:00.123456789Z", 1582934400},
      {"2019-02-29T00:00:00Z", -1},
      {"2020-01-01T24:00:00Z", -1},
      {"2020-01-01T00:00:00", -1},
      {"2020-01-01T00:00:00.Z", -1},
      {"2020-01-01t00:00:00Z", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    auto got = parseRFC3339Seconds(c.text);
    // The marker is negative because 0 is a real result, the epoch itself.
    if (c.want < 0) {
      EXPECT_FALSE(got.ok()) << c.text;
    } else {
      ASSERT_TRUE(got.ok()) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
  {
    // Each zone lives in its own block, so it is restored before the next one is set.
    ScopedTZ utc("UTC");
    EXPECT_EQ(formatRFC3339Local(1577865600), "2020-01-01T08:00:00Z");
  }
  {
    ScopedTZ plusTwo("QVT-02:00");  // POSIX: two hours east of UTC
    EXPECT_EQ(formatRFC3339Local(1577865600), "2020-01-01T10:00:00+02:00");
  }
  {
    // Half-hour zones keep their minutes: 08:00 UTC less 3:30 is 04:30.
    ScopedTZ minus("QVT+03:30");
    EXPECT_EQ(formatRFC3339Local(1577865600), "2020-01-01T04:30:00-03:30");
  }
}

class MaintenanceService : public testing_util::ServiceFixture {};

TEST_F(MaintenanceService, ReadMapsTypeBack) {
  // The read writes times in the local zone, so the zone is fixed for the "Z" texts expected
  // below.
  ScopedTZ utc("UTC");
  const std::string cid = put("maintenance", R"({"item": "web01", "type": "host",
      "severities": ["1", 3], "start": 1577865600, "stop": 1577923200, "tags": ["A:b"]})");
  auto d = testing_util::idOnly(maintenance(), cid);
  ASSERT_TRUE(maintenanceRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Get("target"), Value("web01"));
  // The record mixes the text "1" and the number 3; both come back as text.
  EXPECT_EQ(d->Get("severities"), Value(std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(d->Get("start"), Value("2020-01-01T08:00:00Z"));
  EXPECT_EQ(d->Get("stop"), Value("2020-01-02T00:00:00Z"));
  EXPECT_EQ(d->Get("notes"), Value(""));
  // Tags keep their case here, unlike a graph's, which read back lower-cased.
  EXPECT_EQ(d->Get("tags"), Value(std::vector<std::string>{"A:b"}));

  // Another kind of item writes none of the four; earlier values stay.
  const std::string other =
      put("maintenance", R"({"item": "x", "type": "metric", "start": 1, "stop": 2})");
  // The same resource data is used again, now with a check set and pointing at the second record,
  // so values left from before can be told from values the read writes.
  ASSERT_TRUE(d->Set("check", "/check/9").ok());
  d->SetId(other);
  ASSERT_TRUE(maintenanceRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Get("check"), Value("/check/9"));
  EXPECT_EQ(d->Get("target"), Value("web01"));
  // severities is absent from the second record and is emptied, unlike the target and check above,
  // which are left alone.
  EXPECT_EQ(d->Get("severities"), Value(std::vector<std::string>{}));
}

// The shared lifecycle table covers the handlers' common steps; here the
// client's own message for an empty identifier.
TEST_F(MaintenanceService, EmptyIdentifier) {
  // Read and exists must both fail with the client's message: an empty identifier is an error, not
  // an object that is absent.
  auto empty = testing_util::idOnly(maintenance(), "");
  qv::Status s = maintenanceRead(empty.get(), meta_);
  EXPECT_EQ(s.message(), "invalid maintenance window CID (none)");
  EXPECT_EQ(maintenanceExists(empty.get(), meta_).status().message(),
            "invalid maintenance window CID (none)");
}

TEST(MaintenanceImport, Unescapes) {
  auto d = testing_util::idOnly(maintenance(), "%2Fmaintenance%2F12");
  // The importer is given shared ownership, so the unique pointer is moved from and d must not be
  // used after this.
  std::shared_ptr<framework::ResourceData> shared(std::move(d));
  auto out = maintenance().Importer->State(shared, framework::Meta());
  ASSERT_TRUE(out.ok());
  // "%2F" is an escaped slash, so the identifier becomes a CID of the "/<kind>/<id>" form that the
  // handlers use.
  EXPECT_EQ((*out)[0]->Id(), "/maintenance/12");
}

}  // namespace
}  // namespace quorvane
