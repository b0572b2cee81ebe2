/*
 * Takes dashboard configuration through the stages a Terraform run would: planning against the
 * schema, parsing into an API record, encoding to JSON and, in the fixture tests, storing it in a
 * service and reading it back into state. The first helpers compose configuration text, run it as
 * far as the encoded record and pick one widget's settings out of that record, so those tests need
 * no service. Other tests pin the validation messages and the canonical text from which widget
 * hashes are made. The fixture tests share one provider context, and each stores a dashboard
 * before it reads, checks or deletes it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alerting_test_util.h"
#include "base/format.h"
#include "framework/set.h"
#include "quorvane/provider_context.h"
#include "quorvane/resource_quorvane_dashboard.h"

namespace quorvane {
namespace {

using framework::Value;
using nlohmann::json;
using testing_util::planned;

// Built on the first call and deliberately not freed, so the reference stays valid until the
// process ends and no destructor runs at exit. The heap object is itself a shared_ptr, hence the
// double dereference.
const framework::Resource& dashboard() {
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceDashboard());
  return **r;
}

// The widgets argument is raw text for zero or more objects joined by commas, while options is the
// text of one object. The padded title and the extra depth are there to be noticed: the tests
// check where the spaces go and that depth is dropped.
std::string config(const std::string& widgets, const std::string& options = "{}") {
  return R"({"title": "  Ops  ", "grid_layout": {"width": 4, "height": 3, "depth": 9},
             "options": [)" +
         options + R"(], "widget": [)" + widgets + "]}";
}

// The arguments are spliced in without escaping, so they must not contain quotes or backslashes.
// The default settings text yields one empty settings block, not a missing one.
std::string widget(const std::string& type, const std::string& id,
                   const std::string& settings = "{}") {
  return R"({"type": ")" + type + R"(", "widget_id": ")" + id +
         R"(", "name": "n", "origin": "a0", "height": 1, "width": 2, "settings": [)" + settings +
         "]}";
}

// Stops just before the network: the result is the JSON that the planned configuration encodes to.
// The cast hands the encoder the plain API type, not the resource's own type.
json recordOf(const std::string& cfg) {
  auto d = planned(dashboard(), cfg);
  quorvaneDashboard db = newDashboard();
  EXPECT_TRUE(db.ParseConfig(d.get()).ok());
  auto text = api::json::Encode(static_cast<const api::Dashboard&>(db));
  EXPECT_TRUE(text.ok());
  return json::parse(*text);
}

// Returns the first match, so ids should be unique within a record. On a miss the caller goes on
// with a null value, on which contains() is false; the recorded failure is what keeps such checks
// from passing unnoticed.
json settingsOf(const json& rec, const std::string& id) {
  for (const json& w : rec["widgets"]) {
    if (w["widget_id"] == id) return w["settings"];
  }
  ADD_FAILURE() << "no widget " << id;
  return json();
}

TEST(DashboardBuild, WidgetTypesAndDefaults) {
  // Three widget types share one dashboard, so a setting that belongs to one type can be shown to
  // be absent from the others.
  json rec =
      recordOf(config(widget("gauge", "g") + "," +
                          widget("state", "s", R"({"range_high": 5, "bad_rules": [{"value": "0",
              "criterion": "equals", "color": "#f00"}]})") +
                          "," + widget("chart", "c", R"({"threshold": 0.1, "real_time": true,
              "thresholds": [{"colors": ["", "#0f0"], "values": ["1"], "flip": true}],
              "datapoints": [{"_metric_type": "numeric", "_check_id": 7, "label": "l",
                              "metric": "m"}]})"),
                      R"({"access_configs": [{"shared_id": "x"}]})"));
  // The record keeps the padding of the title; the trimmed form is checked on the state after a
  // create in LifecycleAndMessages.
  EXPECT_EQ(rec["title"], "  Ops  ");
  EXPECT_EQ(rec["grid_layout"], json::parse(R"({"width": 4, "height": 3})"));
  // The options block sets nothing but access_configs, so these values are defaults. Linkages must
  // be encoded as an empty array, not left out or null.
  EXPECT_EQ(rec["options"]["text_size"], 12);
  EXPECT_EQ(rec["options"]["scale_text"], true);
  EXPECT_EQ(rec["options"]["linkages"], json::array());
  ASSERT_EQ(rec["options"]["access_configs"].size(), 1u);
  EXPECT_EQ(rec["options"]["access_configs"][0]["text_size"], 16);
  EXPECT_EQ(rec["options"]["access_configs"][0]["black_dash"], true);

  json g = settingsOf(rec, "g");
  // A gauge with empty settings still sends both range ends, as explicit zeros.
  EXPECT_EQ(g["range_high"], 0);
  EXPECT_EQ(g["range_low"], 0);
  EXPECT_FALSE(g.contains("show_value"));
  EXPECT_FALSE(g.contains("thresholds"));
  json s = settingsOf(rec, "s");
  EXPECT_EQ(s["show_value"], false);
  // The configuration gave this state widget a range_high of 5, but a range goes out for gauges,
  // so the value does not reach the record.
  EXPECT_FALSE(s.contains("range_high"));
  EXPECT_EQ(s["bad_rules"], json::parse(R"([{"value":"0","criterion":"equals","color":"#f00"}])"));
  json c = settingsOf(rec, "c");
  EXPECT_FALSE(c.contains("show_value"));
  // The attribute is spelled real_time in configuration and realtime in the record.
  EXPECT_EQ(c["realtime"], true);
  // Compared as float because 0.1 has no exact binary form: 0.1f widened to double is about
  // 0.1000000015, which is not equal to the double 0.1.
  EXPECT_EQ(c["threshold"].get<float>(), 0.1f);
  // Configuration wraps thresholds in a one-element list, while the record holds the bare object.
  // The empty first colour must survive, or the second would move into its place.
  EXPECT_EQ(c["thresholds"], json::parse(R"({"colors":["","#0f0"],"values":["1"],"flip":true})"));
  ASSERT_EQ(c["datapoints"].size(), 1u);
  EXPECT_EQ(c["datapoints"][0]["_check_id"], 7);
  EXPECT_EQ(c["datapoints"][0]["_metric_type"], "numeric");
}

TEST(DashboardBuild, NegativeHeightWraps) {
  json rec = recordOf(config(R"({"type": "chart", "widget_id": "w", "name": "n", "origin": "a",
      "height": -1, "width": 1, "settings": [{}]})"));
  // The configured height of -1, taken modulo 2^64, is 2^64 - 1, which is the number expected
  // here.
  EXPECT_EQ(rec["widgets"][0]["height"].get<uint64_t>(), 18446744073709551615ull);
}

TEST(DashboardSchema, NoWidgetRejected) {
  EXPECT_FALSE(testing_util::validationErrors(
                   dashboard(), R"({"title": "t", "grid_layout": {}, "options": [{}]})")
                   .empty());
}

TEST(DashboardSchema, RefusesWhatIsNotReadBack) {
  struct Case {
    std::string config;
    std::string want;  // a fragment of the first error; empty: passes
  };
  // Unlike config(), this takes the grid as an argument, so that a case can add or omit a grid key
  // while the rest stays valid.
  auto dash = [](const std::string& grid, const std::string& widgets) {
    return R"({"title": "t", "options": [{}], "grid_layout": )" + grid + R"(, "widget": [)" +
           widgets + "]}";
  };
  const std::string grid = R"({"width": 4, "height": 3})";
  // The first three cases pass. The third shows that a zero range_low and a false show_value are
  // tolerated on a chart, whereas 9, -1 and true are refused on a widget type that does not send
  // them.
  const std::vector<Case> cases = {
      {dash(grid, widget("gauge", "w1", R"({"range_high": 9, "range_low": 1})")), ""},
      {dash(grid, widget("state", "w1", R"({"show_value": true})")), ""},
      {dash(grid, widget("chart", "w1", R"({"range_low": 0, "show_value": false})")), ""},
      {dash(R"({"width": 4, "height": 3, "depth": 9})", widget("chart", "w1")),
       "Invalid grid_layout key specified: \"depth\": the service keeps only width and height"},
      {dash(R"({"width": 4})", widget("chart", "w1")),
       "grid_layout must set height: it is always read back"},
      {dash(grid, widget("chart", "w1", R"({"range_high": 9})")),
       "widget \"w1\" of type \"chart\": range_high is sent only for gauge widgets; remove it"},
      {dash(grid, widget("text", "w2", R"({"range_low": -1})")),
       "widget \"w2\" of type \"text\": range_low is sent only for gauge widgets; remove it"},
      {dash(grid, widget("gauge", "w3", R"({"show_value": true})")),
       "widget \"w3\" of type \"gauge\": show_value is sent only for state widgets; remove it"},
  };
  for (const auto& c : cases) {
    auto errs = testing_util::validationErrors(dashboard(), c.config);
    if (c.want.empty()) {
      // Indexing errs is fine here: the streamed text is evaluated when the expectation fails, and
      // then errs has at least one element.
      EXPECT_TRUE(errs.empty()) << c.config << ": " << errs[0];
      continue;
    }
    ASSERT_FALSE(errs.empty()) << c.config;
    // The whole message is compared, so a case has to spell out the first error in full.
    EXPECT_EQ(errs[0], c.want);
  }
}

// Goes through the same conversion that turns API widgets into state, so the hash tests work on
// maps shaped like real ones. Settings are left at their defaults.
Value::Map plainWidget(const std::string& id, const std::string& name) {
  api::DashboardWidget w;
  w.Active = true;
  w.Height = 4;
  w.Name = name;
  w.Origin = "a0";
  w.Type = "chart";
  w.WidgetID = id;
  w.Width = 10;
  return dashboardWidgetsToState({w})[0].AsMap();
}

TEST(DashboardHash, CanonicalText) {
  Value::List one{Value(plainWidget("w1", "CPU"))};
  // Fields run together without separators, and integers are in hexadecimal: true, 4, CPU, a0,
  // chart, w1, then a for the width of 10. The settings follow. A change to this order or format
  // changes the hashes.
  EXPECT_EQ(widgetsCanonicalText(one),
            "true4CPUa0chartw1afalse0false00.000000falsefalsefalsefalse0false0falsefalse");
  EXPECT_EQ(hashWidgets(one), static_cast<int>(framework::HashString(widgetsCanonicalText(one))));

  Value::List trimmed{Value(plainWidget("w1", "  CPU "))};
  // Names are trimmed before hashing, so padding alone does not make a widget look different.
  EXPECT_EQ(hashWidgets(trimmed), hashWidgets(one));
  Value::List ab{Value(plainWidget("a", "x")), Value(plainWidget("b", "y"))};
  Value::List ba{Value(plainWidget("b", "y")), Value(plainWidget("a", "x"))};
  // The hash must not depend on list order, since widgets are held as a set.
  EXPECT_EQ(hashWidgets(ab), hashWidgets(ba));

  api::DashboardWidget gauge;
  gauge.Settings.RangeLow = -26;
  gauge.Settings.RangeHigh = 0;
  Value::List g = dashboardWidgetsToState({gauge});
  // The high end comes first: 0 gives "0", then -26 gives "-1a", because 26 is 1a in hexadecimal
  // and the sign is kept in front.
  EXPECT_NE(widgetsCanonicalText(g).find("0-1a"), std::string::npos) << widgetsCanonicalText(g);
  EXPECT_FALSE(plainWidget("w", "n").count("range_high"));
}

// Nested lists under no schema (as widget blocks with their settings lists)
// used to recurse without end in the default element hash.
TEST(DashboardHash, NestedListsWithoutSchemaTerminate) {
  // Puts a list directly inside another list, next to an empty value, with no schema to say what
  // the elements are. Returning at all is the main thing tested.
  Value v(
      Value::Map{{"w", Value(Value::List{Value(Value::Map{
                           {"s", Value(Value::List{Value(Value::List{Value(1)}), Value()})}})})}});
  EXPECT_FALSE(framework::CanonicalText(v, nullptr).empty());
}

class DashboardService : public testing_util::ServiceFixture {};

TEST_F(DashboardService, ReadWritesServiceRecord) {
  const std::string cid = put("dashboard", R"({"title": "T", "shared": true,
      "grid_layout": {"width": 2, "height": 3},
      "options": {"access_configs": [], "text_size": 12, "scale_text": true},
      "widgets": [{"active": true, "height": 1, "width": 1, "name": "n", "origin": "a",
                   "type": "gauge", "widget_id": "w", "settings": {"range_high": 9,
                   "threshold": 0.1}}]})");
  // The stored path is cut down to the bare id, as a user might import it. The read has to replace
  // it with the full path, which is checked below.
  auto d = testing_util::idOnly(dashboard(), cid.substr(std::string("/dashboard/").size()));
  ASSERT_TRUE(dashboardRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Id(), cid);
  EXPECT_EQ(d->Get("shared"), Value(true));
  EXPECT_EQ(d->Get("title"), Value("T"));
  EXPECT_NE(d->Get("uuid"), Value(""));
  Value::Map grid = d->Get("grid_layout").AsMap();
  EXPECT_EQ(grid.size(), 2u);
  EXPECT_EQ(grid.at("height").AsInt(), 3);
  EXPECT_EQ(d->Get("options").AsSet().Len(), 1);
  Value widgets = d->Get("widget");
  ASSERT_EQ(widgets.AsSet().Len(), 1);
  Value::Map w = widgets.AsSet().List()[0].AsMap();
  Value::Map s = w.at("settings").AsSet().List()[0].AsMap();
  EXPECT_EQ(s.at("range_high").AsInt(), 9);
  // An exact double comparison: simply widening a 32-bit 0.1 would not satisfy it.
  EXPECT_EQ(s.at("threshold").AsFloat(), 0.1);
}

// The service keeps a 32-bit threshold: what was planned must be what create and
// read give back, or Terraform 0.12 plans the widget out and in on every run.
TEST_F(DashboardService, ThresholdReadsBackAsPlanned) {
  // Of these, 0.25 is exact in 32 bits and the others are not. The last has more digits than a
  // float keeps: the shortest decimal for its nearest float is 0.12345679, so formatting alone
  // could not bring it back.
  for (double t : {0.1, 0.3, 0.7, 0.25, 0.123456789}) {
    auto d =
        planned(dashboard(), config(widget("chart", "w", qv::Sprintf(R"({"threshold": %v})", t))));
    ASSERT_TRUE(dashboardCreate(d.get(), meta_).ok());
    Value::Map w = d->Get("widget").AsSet().List()[0].AsMap();
    EXPECT_EQ(w.at("settings").AsSet().List()[0].AsMap().at("threshold"), Value(t)) << t;
    // The same state object is read again, so the value must hold both after the create and after
    // a separate read.
    ASSERT_TRUE(dashboardRead(d.get(), meta_).ok());
    w = d->Get("widget").AsSet().List()[0].AsMap();
    EXPECT_EQ(w.at("settings").AsSet().List()[0].AsMap().at("threshold"), Value(t)) << t;
  }
}

TEST_F(DashboardService, LifecycleAndMessages) {
  api::API* client = providerClient(meta_);
  ASSERT_NE(client, nullptr);
  EXPECT_FALSE(client->Debug.load());
  auto d = planned(dashboard(), config(widget("chart", "w")));
  ASSERT_TRUE(dashboardCreate(d.get(), meta_).ok());
  // Creating a dashboard switches on Debug in the client held by the shared context, so the
  // earlier check for false has to come before the create.
  EXPECT_TRUE(client->Debug.load());
  const std::string cid = d->Id();
  // Searching backwards from position 0 can match at the very start alone, which makes this a
  // prefix test. The message checks below use the same idiom.
  EXPECT_EQ(cid.rfind("/dashboard/", 0), 0u);
  EXPECT_EQ(d->Get("title"), Value("Ops"));
  EXPECT_EQ(objects("dashboard").size(), 1u);

  auto exists = dashboardExists(d.get(), meta_);
  ASSERT_TRUE(exists.ok());
  EXPECT_TRUE(*exists);
  ASSERT_TRUE(dashboardDelete(d.get(), meta_).ok());
  EXPECT_EQ(d->Id(), "");
  EXPECT_EQ(d->Get("uuid"), Value(""));
  EXPECT_TRUE(objects("dashboard").empty());

  // Reuses the path of the dashboard just deleted, so the service no longer knows it. Absence is a
  // successful answer of false from the exists call, but an error from delete.
  auto gone = testing_util::idOnly(dashboard(), cid);
  exists = dashboardExists(gone.get(), meta_);
  ASSERT_TRUE(exists.ok()) << exists.status().message();
  EXPECT_FALSE(*exists);
  qv::Status s = dashboardDelete(gone.get(), meta_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("unable to delete dashboard \"" + cid + "\": ", 0), 0u);
  // A failed delete must leave the id in place, or Terraform would take the resource as gone.
  EXPECT_EQ(gone->Id(), cid);

  auto missing = planned(dashboard(), config(widget("chart", "w")), cid);
  s = dashboardUpdate(missing.get(), meta_);
  ASSERT_FALSE(s.ok());
  // The message nests: the resource adds its own prefix around the inner update error, which names
  // the same path again and ends with the HTTP failure.
  EXPECT_EQ(s.message().rfind("unable to update dashboard \"" + cid +
                                  "\": Unable to update dashboard " + cid + ": ",
                              0),
            0u)
      << s.message();
  EXPECT_NE(s.message().find("API response code 404:"), std::string::npos);
}

}  // namespace
}  // namespace quorvane
