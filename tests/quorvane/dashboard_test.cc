/*
 * Checks the dashboard resource in stages: the record built from a planned configuration, the
 * errors validation gives, the text and hash made of widgets, and last create and read against a
 * service fixture. The helper functions write configuration JSON by joining strings; planned turns
 * that text into resource data, and recordOf carries it on through ParseConfig and Encode to the
 * JSON record. The validation tests bypass that path and hand their text to validationErrors. The
 * service tests run create or read on one data object, so later checks see what earlier calls
 * wrote into it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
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

// The resource is built on the first call and shared by the tests after that. The shared_ptr
// itself lives on the heap and is not deleted, so the returned reference stays valid until the
// process ends, whatever the order of static destruction.
const framework::Resource& dashboard() {
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceDashboard());
  return **r;
}

// Both arguments are pasted inside a JSON array, so a caller can pass several blocks separated by
// commas, or empty text for no block. The padded title and the depth key matter to the tests
// below: the record must keep the spaces and lose depth. Validation refuses depth, so this text
// suits planned and not validationErrors.
std::string config(const std::string& widgets, const std::string& options = "{}") {
  return R"({"title": "  Ops  ", "grid_layout": {"width": 4, "height": 3, "depth": 9},
             "options": [)" +
         options + R"(], "widget": [)" + widgets + "]}";
}

// The settings text goes inside an array too, which is how a test gives two settings blocks. Type
// and id are pasted without escaping, so they must not hold quotes or backslashes.
std::string widget(const std::string& type, const std::string& id,
                   const std::string& settings = "{}") {
  return R"({"type": ")" + type + R"(", "widget_id": ")" + id +
         R"(", "name": "n", "origin": "a0", "height": 1, "width": 2, "settings": [)" + settings +
         "]}";
}

// Gives the record as the service would receive it, by encoding the parsed dashboard and reading
// the text back as JSON. The cast makes Encode see the plain api::Dashboard. EXPECT is used since
// gtest's ASSERT macros need a function that returns void.
json recordOf(const std::string& cfg) {
  auto d = planned(dashboard(), cfg);
  quorvaneDashboard db = newDashboard();
  EXPECT_TRUE(db.ParseConfig(d.get()).ok());
  auto text = api::json::Encode(static_cast<const api::Dashboard&>(db));
  EXPECT_TRUE(text.ok());
  return json::parse(*text);
}

// Searches by widget_id and not by position, since the configuration holds widgets as a set and
// their order in the record is nothing to rely on. When the id is missing the test is marked
// failed and a null JSON value comes back, so the caller's checks still run.
json settingsOf(const json& rec, const std::string& id) {
  for (const json& w : rec["widgets"]) {
    if (w["widget_id"] == id) return w["settings"];
  }
  ADD_FAILURE() << "no widget " << id;
  return json();
}

// Puts three widget types in one dashboard to show that the type decides which settings are sent:
// the range for a gauge, show_value for a state widget, neither for a chart.
TEST(DashboardBuild, WidgetTypesAndDefaults) {
  json rec =
      recordOf(config(widget("gauge", "g") + "," +
                          widget("state", "s", R"({"range_high": 5, "bad_rules": [{"value": "0",
              "criterion": "equals", "color": "#f00"}]})") +
                          "," + widget("chart", "c", R"({"threshold": 0.1, "real_time": true,
              "thresholds": [{"colors": ["", "#0f0"], "values": ["1"], "flip": true}],
              "datapoints": [{"_metric_type": "numeric", "_check_id": 7, "label": "l",
                              "metric": "m"}]})"),
                      R"({"access_configs": [{"shared_id": "x"}]})"));
  EXPECT_EQ(rec["title"], "  Ops  ");
  // The configured depth of 9 must be gone: comparing the whole object would also catch any other
  // extra key.
  EXPECT_EQ(rec["grid_layout"], json::parse(R"({"width": 4, "height": 3})"));
  EXPECT_EQ(rec["options"]["text_size"], 12);
  EXPECT_EQ(rec["options"]["scale_text"], true);
  // Nothing was configured for linkages, and the record must still carry an empty array, not null.
  EXPECT_EQ(rec["options"]["linkages"], json::array());
  ASSERT_EQ(rec["options"]["access_configs"].size(), 1u);
  // The same name has two defaults: an unset text_size becomes 12 in the options and 16 in an
  // access config.
  EXPECT_EQ(rec["options"]["access_configs"][0]["text_size"], 16);
  EXPECT_EQ(rec["options"]["access_configs"][0]["black_dash"], true);

  json g = settingsOf(rec, "g");
  // The gauge configures no range, yet both ends must be present as 0. An unset show_value or
  // thresholds is left out altogether.
  EXPECT_EQ(g["range_high"], 0);
  EXPECT_EQ(g["range_low"], 0);
  EXPECT_FALSE(g.contains("show_value"));
  EXPECT_FALSE(g.contains("thresholds"));
  json s = settingsOf(rec, "s");
  // Here it is the other way round: show_value is sent as false though not configured, and the
  // configured range_high of 5 is dropped because this is not a gauge.
  EXPECT_EQ(s["show_value"], false);
  EXPECT_FALSE(s.contains("range_high"));
  EXPECT_EQ(s["bad_rules"], json::parse(R"([{"value":"0","criterion":"equals","color":"#f00"}])"));
  json c = settingsOf(rec, "c");
  EXPECT_FALSE(c.contains("show_value"));
  // The attribute is real_time in the configuration and realtime in the record.
  EXPECT_EQ(c["realtime"], true);
  // Narrowed to float before comparing: the double 0.1 and 0.1f widened to double are different
  // numbers, so a comparison as double would depend on how many digits the encoder printed.
  EXPECT_EQ(c["threshold"].get<float>(), 0.1f);
  // A list holding one block in the configuration becomes a single object in the record.
  EXPECT_EQ(c["thresholds"], json::parse(R"({"colors":["","#0f0"],"values":["1"],"flip":true})"));
  ASSERT_EQ(c["datapoints"].size(), 1u);
  EXPECT_EQ(c["datapoints"][0]["_check_id"], 7);
  EXPECT_EQ(c["datapoints"][0]["_metric_type"], "numeric");
}

TEST(DashboardBuild, NegativeHeightWraps) {
  json rec = recordOf(config(R"({"type": "chart", "widget_id": "w", "name": "n", "origin": "a",
      "height": -1, "width": 1, "settings": [{}]})"));
  // The height goes into an unsigned 64-bit count, so -1 becomes 2^64 - 1. It must be fetched as
  // uint64_t, since the value is beyond the range of int64_t.
  EXPECT_EQ(rec["widgets"][0]["height"].get<uint64_t>(), 18446744073709551615ull);
}

TEST(DashboardSchema, NoWidgetRejected) {
  EXPECT_FALSE(testing_util::validationErrors(
                   dashboard(), R"({"title": "t", "grid_layout": {}, "options": [{}]})")
                   .empty());
}

// Runs a table of configurations through validation and compares the first error of each with the
// expected text. Cases with an empty want stand next to the refused ones and mark where a rule
// stops.
TEST(DashboardSchema, RefusesWhatIsNotReadBack) {
  struct Case {
    std::string config;
    std::string want;  // a fragment of the first error; empty: passes
  };
  // Unlike config, this takes the grid as an argument, so that a case can leave out height or add
  // depth, and it gives a plain title.
  auto dash = [](const std::string& grid, const std::string& widgets,
                 const std::string& options = "{}") {
    return R"({"title": "t", "options": [)" + options + R"(], "grid_layout": )" + grid +
           R"(, "widget": [)" + widgets + "]}";
  };
  // A valid grid for the cases that are about something else, so that a grid error does not come
  // first.
  const std::string grid = R"({"width": 4, "height": 3})";
  // Some passing cases show the limits of the rules. A chart may write range_low 0 and show_value
  // false, since those equal the unset values, while range_low -1 on a text widget is refused. Two
  // identical options blocks pass because options is a set and equal elements count once; an empty
  // block next to one with hide_grid makes two. Access configs without a shared_id are not
  // duplicates of each other, but two with "s1" are.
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
      // The service keeps one set of display options and one of settings per
      // widget: the others would be dropped and planned again forever.
      {dash(grid, widget("chart", "w1"), R"({}, {"hide_grid": true})"),
       "options: 2 blocks given, the service keeps one: give one options block"},
      {dash(grid, widget("chart", "w1"), R"({"text_size": 10}, {"text_size": 10})"), ""},
      {dash(grid, widget("chart", "w4", R"({"title": "a"}, {"title": "b"})")),
       "widget \"w4\": settings: 2 blocks given, the service keeps one: give one settings "
       "block"},
      {dash(grid, widget("gauge", "w5", R"({"thresholds": [
           {"colors": ["#000000"], "values": [], "flip": false},
           {"colors": ["#ffffff"], "values": [], "flip": false}]})")),
       "widget \"w5\": thresholds: 2 blocks given, the service keeps one: give one thresholds "
       "block"},
      // Counts the record holds unsigned: a negative one would go as 2^64-n
      // and read back as itself.
      {dash(R"({"width": -1, "height": 3})", widget("chart", "w1")),
       "Invalid grid_layout width specified (-1): minimum value must be 1"},
      {dash(grid, widget("chart", "w1"), R"({"text_size": -1})"),
       "Invalid text_size specified (-1): minimum value must be 0"},
      {dash(grid, widget("chart", "w1"), R"({"access_configs": [{"text_size": -2}]})"),
       "Invalid text_size specified (-2): minimum value must be 0"},
      {dash(grid, widget("chart", "w1", R"({"period": -1})")),
       "Invalid period specified (-1): minimum value must be 0"},
      {dash(grid, widget("list", "w1", R"({"limit": -5})")),
       "Invalid limit specified (-5): minimum value must be 0"},
      {dash(grid, widget("graph", "w1", R"({"key_size": -1})")),
       "Invalid key_size specified (-1): minimum value must be 0"},
      {dash(grid, widget("cluster", "w1", R"({"cluster_id": -1})")),
       "Invalid cluster_id specified (-1): minimum value must be 0"},
      {dash(grid, widget("chart", "w1", R"({"datapoints": [{"_metric_type": "numeric",
           "_check_id": -7, "label": "l", "metric": "m"}]})")),
       "Invalid _check_id specified (-7): minimum value must be 0"},
      {dash(grid, R"({"type": "chart", "widget_id": "w1", "name": "n", "origin": "a0",
           "height": 1, "width": 0, "settings": [{}]})"),
       "Invalid width specified (0): minimum value must be 1"},
      {dash(grid, R"({"type": "chart", "widget_id": "w1", "name": "n", "origin": "zz",
           "height": 1, "width": 1, "settings": [{}]})"),
       "Invalid origin specified (\"zz\"): expected a column letter and a row number, the "
       "widget's top left cell (\"a0\")"},
      // Colours and threshold values as the descriptions give them.
      {dash(grid, widget("state", "w1", R"({"good_color": "green"})")),
       "Invalid good_color specified (\"green\"): expected a colour, \"#\" and three or six "
       "hexadecimal digits (\"#f00\", \"#4a00e0\")"},
      {dash(grid, widget("state", "w1", R"({"good_color": "#00ff00", "bad_rules": [{"value": "0",
           "criterion": "equals", "color": "red"}]})")),
       "Invalid color specified (\"red\"): expected a colour, \"#\" and three or six hexadecimal "
       "digits (\"#f00\", \"#4a00e0\")"},
      {dash(grid, widget("gauge", "w1", R"({"thresholds": [{"colors": ["red"], "values": ["1"],
           "flip": false}]})")),
       "Invalid colors specified (\"red\"): expected a colour, \"#\" and three or six hexadecimal "
       "digits (\"#f00\", \"#4a00e0\")"},
      {dash(grid, widget("gauge", "w1", R"({"thresholds": [{"colors": ["#00ff00", "#ff0000"],
           "values": ["x"], "flip": false}]})")),
       "Invalid values specified (\"x\"): expected a number (\"10\", \"-0.5\", \"1e3\")"},
      {dash(grid, widget("gauge", "w1", R"({"thresholds": [{"colors": ["#00ff00", "#ff0000"],
           "values": ["0.5"], "flip": false}]})")),
       ""},
      // Kept by their identifiers: a second of one identifier replaces the first.
      {dash(grid, widget("chart", "w1") + "," + widget("text", "w1")),
       "widget: two blocks have the widget_id \"w1\", and the service keeps one: give each its "
       "own widget_id"},
      {dash(grid, widget("chart", "w1"),
            R"({"access_configs": [{"shared_id": "s1"}, {"shared_id": "s1", "nick_name": "b"}]})"),
       "options: access_configs: two blocks have the shared_id \"s1\", and the service keeps "
       "one: give each its own shared_id"},
      {dash(grid, widget("chart", "w1"),
            R"({"access_configs": [{"nick_name": "a"}, {"nick_name": "b"}]})"),
       ""},
  };
  for (const auto& c : cases) {
    auto errs = testing_util::validationErrors(dashboard(), c.config);
    if (c.want.empty()) {
      // The streamed text is evaluated only when the expectation fails, so errs[0] is not touched
      // while the list is empty.
      EXPECT_TRUE(errs.empty()) << c.config << ": " << errs[0];
      continue;
    }
    // Must be an ASSERT, because the next line reads the first element. A failure here ends the
    // test and leaves the remaining cases unrun.
    ASSERT_FALSE(errs.empty()) << c.config;
    // The entire first message has to match, so a change of wording or of the order in which rules
    // report breaks the case. Further errors are not looked at.
    EXPECT_EQ(errs[0], c.want);
  }
}

// At validation a widget's type or a setting may come from a variable, and a
// dynamic block of unknown count stands as an element of unknowns in 0.12:
// the rules wait for the plan, except over what is written for certain.
TEST(DashboardSchema, WaitsForWhatIsNotKnownYet) {
  struct Case {
    std::string config;
    std::set<std::string> unknown;  // the members written from variables
    std::string want;               // the first error; empty: passes
  };
  // The grid is fixed here, since these cases vary only in widgets, options and the names of
  // unknown members.
  auto dash = [](const std::string& widgets, const std::string& options = "{}") {
    return R"({"title": "t", "options": [)" + options +
           R"(], "grid_layout": {"width": 4, "height": 3}, "widget": [)" + widgets + "]}";
  };
  // With the type unknown the widget may yet be a gauge, and with range_high unknown it may yet be
  // 0, so neither case is an error. An unknown title has no bearing on the range rule, which still
  // reports. For two settings blocks the labels "l" and "m" are written in both and differ, so the
  // blocks are distinct whatever the titles become; when one block merely lacks the label, the
  // rule waits. The options case with hide_grid in one block passes for the same reason.
  const std::vector<Case> cases = {
      {dash(widget("chart", "w1", R"({"range_high": 9})")), {"type"}, ""},
      {dash(widget("chart", "w1", R"({"range_high": 9})")), {"range_high"}, ""},
      {dash(widget("chart", "w1", R"({"range_high": 9})")),
       {"title"},
       "widget \"w1\" of type \"chart\": range_high is sent only for gauge widgets; remove it"},
      {dash(widget("chart", "w4", R"({"title": "a", "label": "l"}, {"title": "b"})")),
       {"title"},
       ""},
      {dash(widget("chart", "w4", R"({"title": "a", "label": "l"}, {"title": "b", "label": "m"})")),
       {"title"},
       "widget \"w4\": settings: 2 blocks given, the service keeps one: give one settings "
       "block"},
      {dash(widget("chart", "w1"), R"({"hide_grid": true}, {"text_size": 10})"), {"text_size"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    auto errs = testing_util::validationErrors(dashboard(), c.config, c.unknown);
    if (c.want.empty()) {
      EXPECT_TRUE(errs.empty()) << errs[0];
      continue;
    }
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs[0], c.want);
  }
}

// Builds the widget through dashboardWidgetsToState, so the hash tests work on the same shape that
// the conversion from a service record gives, with its settings filled in, and not on a map
// written by hand.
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
  // The text joins the values without separators. It starts with active, height 4, the name,
  // origin, type and id, then the width: integers are written in hexadecimal, so 10 appears as
  // "a". The rest comes from the settings, where unset members stand as false, 0 or 0.000000.
  EXPECT_EQ(widgetsCanonicalText(one),
            "true4CPUa0chartw1afalse0false00.000000falsefalsefalsefalse0false0falsefalse");
  // The hash is taken from this text alone, so a change in how it is written changes the hash of
  // the widgets.
  EXPECT_EQ(hashWidgets(one), static_cast<int>(framework::HashString(widgetsCanonicalText(one))));

  // Spaces around a name must not count, otherwise a padded name would look like another widget.
  Value::List trimmed{Value(plainWidget("w1", "  CPU "))};
  EXPECT_EQ(hashWidgets(trimmed), hashWidgets(one));
  // The same two widgets in either order must hash alike.
  Value::List ab{Value(plainWidget("a", "x")), Value(plainWidget("b", "y"))};
  Value::List ba{Value(plainWidget("b", "y")), Value(plainWidget("a", "x"))};
  EXPECT_EQ(hashWidgets(ab), hashWidgets(ba));

  api::DashboardWidget gauge;
  // No type is set on this widget; the range gets into the text because its two members are given
  // values.
  gauge.Settings.RangeLow = -26;
  gauge.Settings.RangeHigh = 0;
  Value::List g = dashboardWidgetsToState({gauge});
  // The high end comes first, as 0, followed by the low end in signed hexadecimal: -26 is written
  // "-1a", as 26 is 1 * 16 + 10.
  EXPECT_NE(widgetsCanonicalText(g).find("0-1a"), std::string::npos) << widgetsCanonicalText(g);
  EXPECT_FALSE(plainWidget("w", "n").count("range_high"));
}

// Nested lists under no schema (as widget blocks with their settings lists)
// used to recurse without end in the default element hash.
TEST(DashboardHash, NestedListsWithoutSchemaTerminate) {
  Value v(
      Value::Map{{"w", Value(Value::List{Value(Value::Map{
                           {"s", Value(Value::List{Value(Value::List{Value(1)}), Value()})}})})}});
  // A null schema leaves the function nothing but the value's own shape to go by. The value has a
  // list directly within a list, next to a default-built element; that the call returns at all is
  // the main point.
  EXPECT_FALSE(framework::CanonicalText(v, nullptr).empty());
}

// Adds nothing to the shared fixture, which supplies put, objects and meta_; it gives these tests
// a suite name of their own.
class DashboardService : public testing_util::ServiceFixture {};

// The record is placed in the service directly, so read is tested without relying on create.
TEST_F(DashboardService, ReadWritesServiceRecord) {
  const std::string cid = put("dashboard", R"({"title": "T", "shared": true,
      "grid_layout": {"width": 2, "height": 3},
      "options": {"access_configs": [], "text_size": 12, "scale_text": true},
      "widgets": [{"active": true, "height": 1, "width": 1, "name": "n", "origin": "a",
                   "type": "gauge", "widget_id": "w", "settings": {"range_high": 9,
                   "threshold": 0.1}}]})");
  // Cuts the "/dashboard/" prefix off, so that read starts from the bare number, as in an import.
  // The Id check below then shows that read replaces it with the full CID.
  auto d = testing_util::idOnly(dashboard(), cid.substr(std::string("/dashboard/").size()));
  ASSERT_TRUE(dashboardRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Id(), cid);
  EXPECT_EQ(d->Get("shared"), Value(true));
  EXPECT_EQ(d->Get("title"), Value("T"));
  EXPECT_NE(d->Get("uuid"), Value(""));
  Value::Map grid = d->Get("grid_layout").AsMap();
  // Exactly width and height: an added member would show up as a difference to the configuration.
  EXPECT_EQ(grid.size(), 2u);
  EXPECT_EQ(grid.at("height").AsInt(), 3);
  EXPECT_EQ(d->Get("options").AsSet().Len(), 1);
  Value widgets = d->Get("widget");
  ASSERT_EQ(widgets.AsSet().Len(), 1);
  Value::Map w = widgets.AsSet().List()[0].AsMap();
  Value::Map s = w.at("settings").AsSet().List()[0].AsMap();
  EXPECT_EQ(s.at("range_high").AsInt(), 9);
  // Compared as a double on purpose of precision: 0.1f widened is about 0.1000000015, so a plain
  // conversion from 32 bits would fail here.
  EXPECT_EQ(s.at("threshold").AsFloat(), 0.1);
}

// The service keeps a 32-bit threshold: what was planned must be what create and
// read give back, or Terraform 0.12 plans the widget out and in on every run.
TEST_F(DashboardService, ThresholdReadsBackAsPlanned) {
  // 0.25 is exact in 32 bits and the others are not. 0.123456789 has more digits than a float can
  // keep, so it cannot be recovered from the service's value alone; it has to come from what the
  // data object already holds.
  for (double t : {0.1, 0.3, 0.7, 0.25, 0.123456789}) {
    auto d =
        planned(dashboard(), config(widget("chart", "w", qv::Sprintf(R"({"threshold": %v})", t))));
    ASSERT_TRUE(dashboardCreate(d.get(), meta_).ok());
    Value::Map w = d->Get("widget").AsSet().List()[0].AsMap();
    EXPECT_EQ(w.at("settings").AsSet().List()[0].AsMap().at("threshold"), Value(t)) << t;
    // Read runs on the object that create has just filled, so the planned threshold is still there
    // for it to compare with.
    ASSERT_TRUE(dashboardRead(d.get(), meta_).ok());
    w = d->Get("widget").AsSet().List()[0].AsMap();
    EXPECT_EQ(w.at("settings").AsSet().List()[0].AsMap().at("threshold"), Value(t)) << t;
  }
}

// Every plain attribute of the settings block (as the schema declares it)
// reaches the service and reads back as configured: a setting added to the
// table needs nothing else to travel.
TEST_F(DashboardService, EverySettingTravels) {
  // Walks from the dashboard through the widget block to the settings block, so the test follows
  // the schema itself and not a list of names kept here.
  const framework::SchemaMap& settings = dashboard()
                                             .Schema.at("widget")
                                             ->ElemResource()
                                             ->Schema.at("settings")
                                             ->ElemResource()
                                             ->Schema;
  // Pins the number of settings, nested blocks included: whoever adds or removes one has to change
  // this figure as well.
  EXPECT_EQ(settings.size(), 62u);
  json given = json::object();
  for (const auto& [key, schema] : settings) {
    switch (schema->Type) {
      case framework::ValueType::kString:
        // Each string carries its own key, so a value that lands under another attribute is
        // noticed.
        given[key] = "v-" + key;
        break;
      case framework::ValueType::kBool:
        // The widget below is a gauge, for which show_value is not sent, so false is the value
        // that can read back unchanged.
        given[key] = key != "show_value";  // a state widget's alone
        break;
      case framework::ValueType::kInt:
        given[key] = 7;
        break;
      case framework::ValueType::kFloat:
        // One half is exact in 32 bits, which keeps rounding out of this test.
        given[key] = 0.5;
        break;
      default:  // the nested blocks, tested above
        break;
    }
  }
  // The type has to be gauge: for another type range_high and range_low would not be sent, and
  // their 7 would be lost.
  auto d = planned(dashboard(), config(widget("gauge", "w", given.dump())));
  ASSERT_TRUE(dashboardCreate(d.get(), meta_).ok());
  ASSERT_TRUE(dashboardRead(d.get(), meta_).ok());
  Value::Map read =
      d->Get("widget").AsSet().List()[0].AsMap().at("settings").AsSet().List()[0].AsMap();
  for (const auto& [key, value] : given.items()) {
    // A setting missing from what was read makes at throw, which fails the test instead of passing
    // unnoticed.
    const Value& got = read.at(key);
    if (value.is_string()) {
      EXPECT_EQ(got, Value(value.get<std::string>())) << key;
    } else if (value.is_boolean()) {
      EXPECT_EQ(got, Value(value.get<bool>())) << key;
    } else if (value.is_number_integer()) {
      EXPECT_EQ(got.AsInt(), 7) << key;
    } else if (value.is_number_float()) {
      EXPECT_EQ(got.AsFloat(), 0.5) << key;
    }
  }
}

// What only the dashboard's create does; the lifecycle every resource shares is
// lifecycle_test.cc's.
TEST_F(DashboardService, CreateReadsBackTrimmedTitleAndUUID) {
  api::API* client = providerClient(meta_);
  ASSERT_NE(client, nullptr);
  auto d = planned(dashboard(), config(widget("chart", "w")));
  ASSERT_TRUE(dashboardCreate(d.get(), meta_).ok());
  // State holds the trimmed title while the service has the padded one, so the trimming happens on
  // the way into state and not on the way out.
  EXPECT_EQ(d->Get("title"), Value("Ops"));
  EXPECT_EQ(objects("dashboard")[0]["title"], "  Ops  ");
  EXPECT_NE(d->Get("uuid"), Value(""));
  // The shared client's debug mode is the provider's setting, not a dashboard's.
  EXPECT_FALSE(client->Debug.load());
}

}  // namespace
}  // namespace quorvane
