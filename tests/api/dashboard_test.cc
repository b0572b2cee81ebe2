/*
 * Pins the JSON of dashboards and their widget settings, and the exact wording of errors from
 * dashboard calls. The record tests compare whole strings, first for sparse values, where it
 * matters which empty members are written, and then for settings with every member filled, which
 * must survive decoding and encoding unchanged. The endpoint test runs calls against a FakeService
 * whose replies are chosen to fail, first by status and then by the shape of the body.
 */
#include "api/dashboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "endpoint_test_util.h"
#include "record_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::api::testing::MustDecode;
using ::api::testing::MustEncode;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Widget settings with every member set, in the order the client writes them.
const char kFullSettings[] =
    R"({"account_id":"account_id","acknowledged":"acknowledged",)"
    R"("agent_status_settings":{"search":"s","show_agent_types":"a","show_contact":true,)"
    R"("show_feeds":true,"show_setup":true,"show_skew":true,"show_updates":true},)"
    R"("algorithm":"algorithm","autoformat":true,"bad_rules":[{"value":"v","criterion":"c",)"
    R"("color":"#f00"}],"body_format":"body_format","vorn":"vorn","chart_type":"chart_type",)"
    R"("check_uuid":"check_uuid","cleared":"cleared","cluster_id":12,)"
    R"("cluster_name":"cluster_name","contact_groups":[1,2],"content_type":"content_type",)"
    R"("datapoints":[{"account_id":"1","_check_id":2,"cluster_id":3,"_cluster_title":"ct",)"
    R"("label":"l","_label":"l2","metric":"m","_metric_type":"numeric",)"
    R"("numeric_only":true}],"date_window":"date_window","definition":{"datasource":"d",)"
    R"("derive":"gauge","disable_autoformat":true,"formula":"f","legend":{"show":true,)"
    R"("type":"t"},"period":60,"pop_onhover":true,"wedge_labels":{"on_chart":true,)"
    R"("tooltips":true},"wedge_values":{"angle":"30","color":"#0f0","show":true}},)"
    R"("dependents":"dependents","disable_autoformat":true,"display":"display",)"
    R"("display_markup":"display_markup","format":"format","formula":"formula",)"
    R"("good_color":"good_color","graph_id":"graph_id","hide_xaxis":true,"hide_yaxis":true,)"
    R"("host_status_settings":{"layout_style":"grid","search":"s","sort_by":"name",)"
    R"("tag_filter_set":["a:b"]},"key_inline":true,"key_loc":"key_loc","key_size":32,)"
    R"("key_wrap":true,"label":"label","layout":"layout","layout_style":"layout_style",)"
    R"("limit":37,"link_url":"link_url","maintenance":"maintenance","markup":"markup",)"
    R"("metric_display_name":"metric_display_name","metric_name":"metric_name",)"
    R"("metric_type":"metric_type","min_age":"min_age","off_hours":[1,2],)"
    R"("overlay_set_id":"overlay_set_id","period":47,"range_high":-5,"range_low":0,)"
    R"("realtime":true,"resource_limit":"resource_limit","resource_usage":"resource_usage",)"
    R"("search":"search","severity":"severity","show_flags":true,"show_value":false,)"
    R"("size":"size","text_align":"text_align","tag_filter_set":["x","y"],"threshold":0.1,)"
    R"("thresholds":{"colors":["#000"],"flip":true,"values":["1"]},)"
    R"("time_window":"time_window","title":"title","title_format":"title_format",)"
    R"("trend":"trend","type":"type","use_default":true,"value_type":"value_type",)"
    R"("weekdays":["x","y"]})";

// A new dashboard writes its false, 0 and "" values instead of dropping them, and shows widgets,
// access_configs and linkages as null. Members the service fills in, such as _cid and _created, do
// not appear while unset.
TEST(DashboardRecord, NewDashboard) {
  EXPECT_EQ(MustEncode(NewDashboard()),
            R"({"account_default":false,"grid_layout":{"height":0,"width":0},)"
            R"("options":{"access_configs":null,"fullscreen_hide_title":false,)"
            R"("hide_grid":false,"linkages":null,"scale_text":false,"text_size":0},)"
            R"("shared":false,"title":"","widgets":null})");
}

// Widget settings follow the opposite rule to the dashboard around them: whatever is not set is
// left out, down to a bare {}. The table therefore checks that a value which is set but happens to
// be zero, false or empty is not mistaken for an unset one.
TEST(DashboardRecord, WidgetSettingsEncodings) {
  struct Case {
    const char* name;
    DashboardWidgetSettings settings;
    std::string json;
  };
  // Builds default settings, lets the given lambda change them and returns the result, so that
  // each row can state its changes in place.
  auto with = [](auto change) {
    DashboardWidgetSettings s;
    change(s);
    return s;
  };
  // Present but empty records are not all written as {}: definition still holds its three nested
  // objects, and thresholds still holds "flip":false. The threshold rows fix how floats are
  // printed, with the shortest text that reads back as the same float: 0.1 and not the longer
  // digits of its double value, 10 without a decimal point, 1e-7 with an exponent, and 16777216 in
  // full.
  const Case cases[] = {
      {"nothing set", DashboardWidgetSettings{}, "{}"},
      {"present zero and false", with([](DashboardWidgetSettings& s) {
         s.RangeHigh = 0;
         s.RangeLow = 0;
         s.ShowValue = false;
       }),
       R"({"range_high":0,"range_low":0,"show_value":false})"},
      {"present empty records", with([](DashboardWidgetSettings& s) {
         s.AgentStatusSettings.emplace();
         s.Definition.emplace();
         s.HostStatusSettings.emplace();
         s.Thresholds.emplace();
       }),
       R"({"agent_status_settings":{},"definition":{"legend":{},"wedge_labels":{},)"
       R"("wedge_values":{}},"host_status_settings":{},"thresholds":{"flip":false}})"},
      {"threshold 0.1", with([](DashboardWidgetSettings& s) { s.Threshold = 0.1f; }),
       R"({"threshold":0.1})"},
      {"threshold 10", with([](DashboardWidgetSettings& s) { s.Threshold = 10; }),
       R"({"threshold":10})"},
      {"threshold 1e-7", with([](DashboardWidgetSettings& s) { s.Threshold = 1e-7f; }),
       R"({"threshold":1e-7})"},
      {"threshold 16777216", with([](DashboardWidgetSettings& s) { s.Threshold = 16777216.f; }),
       R"({"threshold":16777216})"},
  };
  for (const Case& c : cases) EXPECT_EQ(MustEncode(c.settings), c.json) << c.name;
}

TEST(DashboardRecord, WidgetsAndOptions) {
  Dashboard d = NewDashboard();
  // A new dashboard has no widget list at all, so emplace must create one before push_back can
  // reach it. The same goes for AccessConfigs below.
  d.Widgets.emplace();
  d.Widgets->push_back(DashboardWidget{});
  d.Options.AccessConfigs.emplace();
  d.Options.AccessConfigs->push_back(DashboardAccessConfig{});
  // The second linkage is empty on purpose: it has to come out as [] and not vanish, as that would
  // change the number of rows.
  d.Options.Linkages = std::vector<std::vector<std::string>>{{"a", "b"}, {}};
  EXPECT_EQ(MustEncode(d),
            R"({"account_default":false,"grid_layout":{"height":0,"width":0},)"
            R"("options":{"access_configs":[{"black_dash":false,"enabled":false,)"
            R"("fullscreen":false,"fullscreen_hide_title":false,"nickname":"",)"
            R"("scale_text":false,"shared_id":"","text_size":0}],)"
            R"("fullscreen_hide_title":false,"hide_grid":false,"linkages":[["a","b"],[]],)"
            R"("scale_text":false,"text_size":0},"shared":false,"title":"",)"
            R"("widgets":[{"active":false,"height":0,"name":"","origin":"","settings":{},)"
            R"("type":"","widget_id":"","width":0}]})");
}

// Decoding the full text and encoding it again must give the same characters, so a member that is
// lost, renamed or moved in the order shows up at once. A new settings member needs adding to
// kFullSettings to be covered here.
TEST(DashboardRecord, FullSettingsRoundTrip) {
  DashboardWidgetSettings s = MustDecode<DashboardWidgetSettings>(kFullSettings);
  EXPECT_EQ(MustEncode(s), kFullSettings);
  // The round trip alone would still pass if two members of the same type were swapped in both
  // directions, so some fields are checked by name. The JSON key graph_id, for one, lands in
  // GraphUUID.
  EXPECT_EQ(s.GraphUUID, "graph_id");
  EXPECT_EQ(s.Vorn, "vorn");
  // The range limits can be negative, and a low of 0 and a show_value of false must be read as
  // present values.
  EXPECT_EQ(s.RangeHigh, -5);
  EXPECT_EQ(s.RangeLow, 0);
  EXPECT_EQ(s.ShowValue, false);
  EXPECT_EQ(s.Threshold, 0.1f);

  // The first piece is made a std::string because two character arrays cannot be joined with +.
  // The settings are spliced in without quotes, since they are a JSON object inside the widget and
  // not text.
  const std::string reply = std::string(R"({"_active":true,"_cid":"/dashboard/5",)") +
                            R"("_created":1,"_created_by":"/user/1","_last_modified":2,)" +
                            R"("_dashboard_uuid":"u-1","widgets":[{"settings":)" + kFullSettings +
                            "}]}";
  // The reply leaves out much of a dashboard, such as title and options, and must still decode.
  Dashboard d = MustDecode<Dashboard>(reply);
  EXPECT_EQ(d.UUID, "u-1");
  EXPECT_EQ(d.CreatedBy, "/user/1");
  ASSERT_TRUE(d.Widgets.has_value());
  // Settings nested in a widget have to give the same text as settings decoded on their own.
  EXPECT_EQ(MustEncode((*d.Widgets)[0].Settings), kFullSettings);
}

class DashboardEndpointTest : public ::testing::Test {
 protected:
  // Comes first because the initialiser of client_ below calls it.
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

// The messages are compared to the letter. A single fetch, an update and the decoding of a search
// say "dashobard", while the decoding of a full list says "dashboards", so the contexts cannot be
// built from one shared word without changing a message.
TEST_F(DashboardEndpointTest, MessagesKeepTheirSpelling) {
  service_.Reply(404, "none");
  Result<Dashboard> fetched = FetchDashboard(*client_, "5");
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.status().message(), "fetching dashobard: API response code 404: none");

  Dashboard d = NewDashboard();
  d.CID = "/dashboard/5";
  Result<Dashboard> updated = UpdateDashboard(*client_, &d);
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.status().message(), "updating dashobard: API response code 404: none");

  // Status 200 gets past the status check, and the object then fails where an array is needed.
  // Both list calls below are answered with this one body.
  service_.Reply(200, R"({"not":"a list"})");
  SearchQueryType query = "title";
  Result<std::vector<Dashboard>> searched = SearchDashboards(*client_, &query, nullptr);
  ASSERT_FALSE(searched.ok());
  EXPECT_THAT(searched.status().message(), StartsWith("parsing dashobards: "));
  Result<std::vector<Dashboard>> all = FetchDashboards(*client_);
  ASSERT_FALSE(all.ok());
  EXPECT_THAT(all.status().message(), StartsWith("parsing dashboards: "));

  // All four calls reached the service, so every error above comes from the reply and not from a
  // check of the arguments.
  EXPECT_THAT(service_.requests(), ElementsAre("GET /dashboard/5", "PUT /dashboard/5",
                                               "GET /dashboard?search=title", "GET /dashboard"));
}

}  // namespace
}  // namespace api
