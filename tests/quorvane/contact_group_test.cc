#include "api/contact_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alerting_test_util.h"
#include "framework/codec.h"
#include "framework/set.h"
#include "quorvane/log.h"
#include "quorvane/resource_quorvane_contact.h"

namespace quorvane {
namespace {

using framework::Value;
using nlohmann::json;
using testing_util::planned;
using testing_util::validationErrors;

const std::string kServiceKey = "abcdefghijklmnopqrstuvwxyz012345";

const framework::Resource& contactGroup() {
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceContactGroup());
  return **r;
}

// The record the builder makes of a configuration, as the JSON it is sent as.
json recordOf(const std::string& config) {
  auto d = planned(contactGroup(), config);
  auto cg = getContactGroupInput(d.get());
  EXPECT_TRUE(cg.ok()) << cg.status().message();
  if (!cg.ok()) return json();
  auto text = api::json::Encode(*cg);
  EXPECT_TRUE(text.ok());
  return json::parse(*text);
}

struct BuildCase {
  std::string name;
  std::string config;
  // JSON pointer -> expected JSON value ("absent": the member is left out).
  std::vector<std::pair<std::string, std::string>> want;
};

// A failing case names itself in the log.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class ContactGroupBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ContactGroupBuild, RecordJSON) {
  json got = recordOf(GetParam().config);
  for (const auto& [ptr, want] : GetParam().want) {
    json::json_pointer p(ptr);
    if (want == "absent") {
      EXPECT_FALSE(got.contains(p)) << ptr << " in " << got.dump();
      continue;
    }
    ASSERT_TRUE(got.contains(p)) << ptr << " missing in " << got.dump();
    EXPECT_EQ(got.at(p), json::parse(want)) << ptr;
  }
}

std::string slackTemplateJSON() { return json(std::string(contactGroupSlackLongMessage)).dump(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactGroupBuild,
    ::testing::Values(
        BuildCase{"Defaults",
                  R"({"name": "ops"})",
                  {{"/name", R"("ops")"},
                   {"/aggregation_window", "300"},
                   {"/escalations", "[null,null,null,null,null]"},
                   {"/reminders", "[0,0,0,0,0]"},
                   {"/contacts", R"({"external":[],"users":[]})"},
                   {"/alert_formats", "{}"},
                   {"/tags", "absent"},
                   {"/always_send_clear", "absent"},
                   {"/group_type", "absent"}}},
        BuildCase{
            "ReminderOfOneSeverity",
            R"({"name": "ops", "alert_option": [{"severity": 3, "reminder": "10m"}]})",
            {{"/reminders", "[0,0,600,0,0]"}, {"/escalations", "[null,null,null,null,null]"}}},
        BuildCase{"Escalation",
                  R"({"name": "ops", "alert_option": [{"severity": 1, "escalate_after": "15m",
                      "escalate_to": "/contact_group/7"}]})",
                  {{"/escalations",
                    R"([{"after":900,"contact_group":"/contact_group/7"},null,null,null,null])"},
                   {"/reminders", "[0,0,0,0,0]"}}},
        BuildCase{"FractionalWindowTruncated",
                  R"({"name": "ops", "aggregation_window": "90.9s"})",
                  {{"/aggregation_window", "90"}}},
        BuildCase{"PlainTopLevel",
                  R"({"name": "ops", "always_send_clear": true, "group_type": "severity",
                      "long_message": "lm", "long_subject": "ls", "long_summary": "lsu",
                      "short_message": "sm", "short_summary": "ss"})",
                  {{"/always_send_clear", "true"},
                   {"/group_type", R"("severity")"},
                   {"/alert_formats",
                    R"({"long_message":"lm","long_subject":"ls","long_summary":"lsu",
                        "short_message":"sm","short_summary":"ss"})"}}},
        BuildCase{
            "PagerDutyWithoutFallback",
            R"({"name": "ops", "pager_duty": [{"service_key": ")" + kServiceKey +
                R"(", "webhook_url": "https://hooks.example/pd"}]})",
            {{"/contacts/external/0",
              json({{"contact_info", R"({"failover_group":"0","service_key":")" + kServiceKey +
                                         R"(","webhook_url":"https://hooks.example/pd"})"},
                    {"method", "pagerduty"}})
                  .dump()}}},
        BuildCase{"PagerDutyWithFallback",
                  R"({"name": "ops", "pager_duty": [{"service_key": ")" + kServiceKey +
                      R"(", "webhook_url": "https://hooks.example/pd",
                      "contact_group_fallback": "/contact_group/12"}]})",
                  {{"/contacts/external/0/contact_info",
                    json(R"({"failover_group":"12","service_key":")" + kServiceKey +
                         R"(","webhook_url":"https://hooks.example/pd"})")
                        .dump()}}},
        BuildCase{
            "SlackDefaultsAndTemplate",
            R"({"name": "ops", "slack": [{"channel": "#ops", "team": "T1"}]})",
            {{"/contacts/external/0",
              R"({"contact_info":"{\"buttons\":\"1\",\"channel\":\"#ops\",\"failover_group\":\"0\",\"team\":\"T1\",\"username\":\"Quorvane\"}","method":"slack"})"},
             {"/alert_formats/long_message", slackTemplateJSON()}}},
        BuildCase{
            "SlackWithoutButtonsKeepsConfiguredMessage",
            R"({"name": "ops", "long_message": "mine",
                      "slack": [{"channel": "#ops", "team": "T1", "buttons": false}]})",
            {{"/contacts/external/0/contact_info",
              R"("{\"buttons\":\"0\",\"channel\":\"#ops\",\"failover_group\":\"0\",\"team\":\"T1\",\"username\":\"Quorvane\"}")"},
             {"/alert_formats/long_message", R"("mine")"}}},
        BuildCase{
            "VictorOps",
            R"({"name": "ops", "victorops": [{"api_key": "k", "critical": 1, "info": 3,
                      "warning": 2, "team": "night",
                      "contact_group_fallback": "/contact_group/4"}]})",
            {{"/contacts/external/0",
              R"({"contact_info":"{\"api_key\":\"k\",\"critical\":\"1\",\"failover_group\":\"4\",\"info\":\"3\",\"team\":\"night\",\"warning\":\"2\"}","method":"victorops"})"}}},
        BuildCase{
            "HTTP",
            R"({"name": "ops", "http": [{"address": "https://hooks.example/alert"}]})",
            {{"/contacts/external/0",
              R"({"contact_info":"{\"url\":\"https://hooks.example/alert\",\"params\":\"json\",\"method\":\"POST\"}","method":"http"})"}}},
        BuildCase{"AddressAndUserBothAddedXMPPWithNeitherNothing",
                  R"({"name": "ops", "email": [{"address": "a@example.com", "user": "/user/1"}],
                      "xmpp": [{}]})",
                  {{"/contacts",
                    R"({"external":[{"contact_info":"a@example.com","method":"email"}],
                        "users":[{"method":"email","user":"/user/1"}]})"}}},
        BuildCase{
            "ContactOrderByBlock",
            R"({"name": "ops", "sms": [{"address": "555"}], "irc": [{"user": "/user/3"}],
                      "email": [{"user": "/user/2"}], "xmpp": [{"address": "x@example.com"}],
                      "http": [{"address": "https://h.example/", "method": "GET",
                                "format": "params"}]})",
            {{"/contacts/external/0/method", R"("http")"},
             {"/contacts/external/0/contact_info",
              R"("{\"url\":\"https://h.example/\",\"params\":\"params\",\"method\":\"GET\"}")"},
             {"/contacts/external/1", R"({"contact_info":"555","method":"sms"})"},
             {"/contacts/external/2", R"({"contact_info":"x@example.com","method":"xmpp"})"},
             {"/contacts/users",
              R"([{"method":"email","user":"/user/2"},{"method":"irc","user":"/user/3"}])"}}}),
    [](const auto& info) { return info.param.name; });

TEST(ContactGroupBuilder, TagsInSetOrder) {
  json got = recordOf(R"({"name": "ops", "tags": ["env:prod", "Team:Ops", ""]})");
  ASSERT_TRUE(got.contains("tags")) << got.dump();
  // The set's listing order, letter case kept, the empty tag dropped.
  framework::Set set(framework::SetHashOf(*contactGroup().Schema.at("tags")),
                     {Value("env:prod"), Value("Team:Ops")});
  json want = json::array();
  for (const Value& v : set.List()) want.push_back(v.AsString());
  EXPECT_EQ(got["tags"], want);
}

TEST(ContactGroupBuilder, Errors) {
  struct Case {
    std::string config;
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"({"name": "ops", "alert_option": [{"severity": 1, "escalate_to": "/contact_group/7"}]})",
       "severity 1 escalation requires both escalate_to and escalate_after to be set; only "
       "escalate_to is"},
      {R"({"name": "ops", "alert_option": [{"severity": 2, "reminder": "60s"}]})",
       "severity 2 reminder (60s) is shorter than the aggregation window (300s)"},
      {R"({"name": "ops", "email": [{}]})",
       "In type email, either address or user must be specified"},
      {R"({"name": "ops", "sms": [{"address": ""}]})",
       "In type sms, either address or user must be specified"},
      {R"({"name": "ops", "slack": [{"channel": "#a", "team": "t",
           "contact_group_fallback": "/contact_group/abc"}]})",
       "error reading contact group CID: Did not find a valid contact_group ID in the CID "
       "\"/contact_group/abc\""},
      {R"({"name": "ops", "alert_option": [{"severity": 0, "reminder": "10m"}]})",
       "Invalid alert_option severity specified (0): severity must be between 1 and 5"},
  };
  for (const auto& c : cases) {
    auto d = planned(contactGroup(), c.config);
    auto cg = getContactGroupInput(d.get());
    ASSERT_FALSE(cg.ok()) << c.config;
    EXPECT_EQ(cg.status().message(), c.want);
  }
}

TEST(ContactGroupSchema, SecretsAreSensitive) {
  auto elem = [](const char* block) { return contactGroup().Schema.at(block)->ElemResource(); };
  EXPECT_TRUE(elem("pager_duty")->Schema.at("service_key")->Sensitive);
  EXPECT_TRUE(elem("victorops")->Schema.at("api_key")->Sensitive);
  EXPECT_EQ(elem("slack")->Schema.at("username")->Description,
            "Username Slackbot uses in Slack to deliver a notification");
}

TEST(ContactGroupSchema, Validation) {
  struct Case {
    std::string config;
    std::string want;  // a fragment of the one error; empty: passes
  };
  const std::vector<Case> cases = {
      {R"({"name": "a", "slack": [{"channel": "#a", "team": "t", "username": "two words"}]})",
       "Invalid username specified (\"two words\")"},
      {R"({"name": "a", "slack": [{"channel": "ops", "team": "t"}]})",
       "Invalid channel specified (\"ops\")"},
      {R"({"name": "a", "alert_option": [{"severity": 1, "escalate_after": "4m",
           "escalate_to": "/contact_group/7"}]})",
       "minimum value must be 5m0s"},
      {R"({"name": "a", "aggregation_window": "0s",
           "alert_option": [{"severity": 1, "reminder": "0s"}]})",
       ""},
      {R"({"name": "a", "alert_option": [{"severity": 6}]})",
       "Invalid severity specified (6): maximum value must be 5"},
      {R"({"name": "a", "alert_option": [{"severity": -1}]})",
       "Invalid severity specified (-1): minimum value must be 0"},
      // What building the record refuses is refused at plan, with its message.
      {R"({"name": "a", "alert_option": [{"severity": 0}]})",
       "Invalid alert_option severity specified (0): severity must be between 1 and 5"},
      {R"({"name": "a", "alert_option": [{"severity": 2, "reminder": "60s"}]})",
       "severity 2 reminder (60s) is shorter than the aggregation window (300s)"},
      {R"({"name": "a", "aggregation_window": "1m",
           "alert_option": [{"severity": 2, "reminder": "60s"}]})",
       ""},
      {R"({"name": "a", "alert_option": [{"severity": 1, "escalate_to": "/contact_group/7"}]})",
       "severity 1 escalation requires both escalate_to and escalate_after to be set; only "
       "escalate_to is"},
      // One alert option per severity is kept.
      {R"({"name": "a", "alert_option": [{"severity": 2, "reminder": "10m"},
           {"severity": 2, "escalate_after": "15m", "escalate_to": "/contact_group/7"}]})",
       "alert_option: more than one block for severity 2; the service keeps one alert option "
       "per severity, so give its reminder and escalation in one block"},
      {R"({"name": "a", "alert_option": [{"severity": 2, "reminder": "10m"},
           {"severity": 3, "reminder": "10m"}]})",
       ""},
      {R"({"name": "a", "victorops": [{"api_key": "k", "critical": 0, "info": 1, "warning": 1,
           "team": "t"}]})",
       "Invalid critical specified (0): minimum value must be 1"},
      {R"({"name": "a", "victorops": [{"api_key": "k", "critical": 1, "info": 6, "warning": 1,
           "team": "t"}]})",
       "Invalid info specified (6): maximum value must be 5"},
      {R"({"name": "a", "pager_duty": [{"service_key": "short", "webhook_url": "https://x"}]})",
       "Invalid service_key specified"},
      {R"({"name": "a", "email": [{"address": "a@example.com"}, {"user": "/user/1"}]})", ""},
      // An empty name is not sent at all.
      {R"({"name": ""})", "Invalid name specified (\"\"): expected the group's name, not empty"},
      // An element with neither address nor user makes no contact: refused at
      // plan, as building the record refuses it.
      {R"({"name": "a", "email": [{}]})",
       "In type email, either address or user must be specified"},
      {R"({"name": "a", "xmpp": [{"address": ""}]})",
       "In type xmpp, either address or user must be specified"},
      // The fallback travels as the group's number: "007" names group 7 (and
      // is kept as written), while 0 would come back as no fallback at all.
      {R"({"name": "a", "slack": [{"channel": "#a", "team": "t",
           "contact_group_fallback": "/contact_group/007"}]})",
       ""},
      {R"({"name": "a", "slack": [{"channel": "#a", "team": "t",
           "contact_group_fallback": "/contact_group/0"}]})",
       "Invalid contact_group_fallback specified (\"/contact_group/0\"): expected a contact "
       "group CID, \"/contact_group/<number>\" (a number from 1)"},
      {R"({"name": "a", "slack": [{"channel": "#a", "team": "t",
           "contact_group_fallback": "/contact_group/abc"}]})",
       "Invalid contact_group_fallback specified (\"/contact_group/abc\")"},
      {R"({"name": "a", "slack": [{"channel": "ops", "team": "t"}]})",
       "Invalid channel specified (\"ops\"): expected \"#\" and the channel's name, without "
       "blanks (\"#ops\")"},
      // The scheme to add stays readable; the sensitive value is masked.
      {R"({"name": "a", "pager_duty": [{"service_key": "0123456789abcdef0123456789abcdef",
           "webhook_url": "//hooks.example.com/x"}]})",
       "Invalid webhook_url specified (\"********\"): the URL's scheme is missing: begin it with "
       "\"https://\" (or \"http://\")"},
  };
  for (const auto& c : cases) {
    auto errs = validationErrors(contactGroup(), c.config);
    if (c.want.empty()) {
      EXPECT_TRUE(errs.empty()) << c.config << ": " << errs[0];
      continue;
    }
    ASSERT_EQ(errs.size(), 1u) << c.config;
    EXPECT_NE(errs[0].find(c.want), std::string::npos) << errs[0];
  }
}

TEST(ContactGroupSchema, AddressOrUserNotBoth) {
  // Both in one element would be sent as two contacts and read back as two elements.
  for (const std::string block : {"email", "sms", "xmpp"}) {
    auto errs =
        validationErrors(contactGroup(), R"({"name": "a", ")" + block +
                                             R"(": [{"address": "a", "user": "/user/1"}]})");
    ASSERT_EQ(errs.size(), 2u) << block;
    EXPECT_NE(errs[0].find("\": conflicts with " + block + ".user"), std::string::npos) << errs[0];
    EXPECT_NE(errs[1].find("\": conflicts with " + block + ".address"), std::string::npos)
        << errs[1];
  }
}

TEST(ContactGroupAlertOptionHash, CanonicalText) {
  struct Case {
    Value::Map element;
    std::string want;
  };
  const std::string unset = "<unable to normalize time duration : time: invalid duration >";
  const std::vector<Case> cases = {
      {{{"severity", 2},
        {"escalate_after", "15m"},
        {"escalate_to", "/contact_group/7"},
        {"reminder", "10m"}},
       "2900s/contact_group/7600s"},
      {{{"severity", 3}, {"escalate_after", ""}, {"escalate_to", ""}, {"reminder", "10m"}},
       "3" + unset + "600s"},
      {{{"severity", 3}, {"reminder", "600s"}}, "3" + unset + "600s"},
  };
  for (const auto& c : cases) {
    Value v(c.element);
    EXPECT_EQ(contactGroupAlertOptionsCanonical(v), c.want);
    EXPECT_EQ(contactGroupAlertOptionsChecksum(v), framework::HashString(c.want));
  }
  Value configured(Value::Map{{"severity", 1}, {"escalate_after", "15m"}, {"reminder", "5m"}});
  Value readBack(Value::Map{{"severity", 1}, {"escalate_after", "900s"}, {"reminder", "300s"}});
  EXPECT_EQ(contactGroupAlertOptionsChecksum(configured),
            contactGroupAlertOptionsChecksum(readBack));
}

// Alert options of a record with the given reminders and escalations.
Value::List alertOptionsOf(std::vector<uint64_t> reminders,
                           std::vector<std::optional<api::ContactGroupEscalation>> escalations) {
  api::ContactGroup cg;
  cg.Reminders = std::move(reminders);
  cg.Escalations = std::move(escalations);
  return contactGroupAlertOptionsToState(cg);
}

TEST(ContactGroupRead, AlertOptions) {
  using Esc = std::optional<api::ContactGroupEscalation>;
  EXPECT_EQ(Value(alertOptionsOf({0, 600, 0, 0, 0}, {Esc(), Esc(), Esc(), Esc(), Esc()})),
            Value(Value::List{Value(Value::Map{{"severity", 2}, {"reminder", "600s"}})}));
  EXPECT_EQ(Value(alertOptionsOf({0, 0, 0, 0, 0},
                                 {api::ContactGroupEscalation{0, ""}, Esc(), Esc(), Esc(), Esc()})),
            Value(Value::List{Value(
                Value::Map{{"severity", 1}, {"escalate_after", "0s"}, {"escalate_to", ""}})}));

  std::vector<std::string> lines;
  setLogSinkForTesting([&lines](const std::string& l) { lines.push_back(l); });
  EXPECT_TRUE(alertOptionsOf({0, 0, 0, 0}, {Esc(), Esc(), Esc(), Esc(), Esc()}).empty());
  EXPECT_TRUE(alertOptionsOf({0, 0, 0, 0, 0}, {Esc()}).empty());
  setLogSinkForTesting(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[FATAL] PROVIDER BUG: Need to update constants in "
                          "contactGroupAlertOptionsToState re: reminders"),
            std::string::npos);
  EXPECT_NE(lines[1].find("re: escalations"), std::string::npos);
}

TEST(ContactGroupRead, ContactInfoDecodingFailures) {
  struct Case {
    std::string method;
    std::string info;
    std::string want;  // prefix of the error
  };
  const std::vector<Case> cases = {
      {"pagerduty", "not json", "unable to decode external pager_duty JSON: contact group "},
      {"http", "not json", "unable to decode external http JSON: contact group "},
      {"slack", "{\"buttons\": 1}",
       "unable to decode external slack JSON (\"{\\\"buttons\\\": 1}\"): "},
      {"victorops", "{\"critical\": 1}", "unable to decode external info JSON: contact group "},
  };
  for (const auto& c : cases) {
    api::ContactGroup cg = api::NewContactGroup();
    cg.Contacts.External->push_back({c.info, c.method});
    qv::Status s;
    if (c.method == "pagerduty") s = contactGroupPagerDutyToState(cg).status();
    if (c.method == "http") s = contactGroupHTTPToState(cg).status();
    if (c.method == "slack") s = contactGroupSlackToState(cg).status();
    if (c.method == "victorops") s = contactGroupVictorOpsToState(cg).status();
    ASSERT_FALSE(s.ok()) << c.method;
    EXPECT_EQ(s.message().rfind(c.want, 0), 0u) << s.message();
  }
}

// An http contact's info holds its endpoint, user info and tokens included: the
// message names the group and the contact instead of quoting it.
TEST(ContactGroupRead, HTTPInfoNeverQuotedInTheDecodeError) {
  api::ContactGroup cg = api::NewContactGroup();
  cg.Name = "ops";
  cg.CID = "/contact_group/4";
  cg.Contacts.External->push_back({"a@b.example", "email"});
  cg.Contacts.External->push_back({R"({"url":"https://user:s3cret@h.example/x)", "http"});
  qv::Status s = contactGroupHTTPToState(cg).status();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().find("s3cret"), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("unable to decode external http JSON: contact group \"ops\" "
                             "(/contact_group/4), external contact 2: json: "),
            std::string::npos)
      << s.message();
}

class ContactGroupService : public testing_util::ServiceFixture {};

TEST_F(ContactGroupService, ReadWritesEveryBlock) {
  const std::string cid = put("contact_group", R"({
    "name": "ops", "aggregation_window": 0, "always_send_clear": true, "group_type": "severity",
    "alert_formats": {"long_message": "  spaced  ", "short_summary": "s"},
    "reminders": [0, 600, 0, 0, 0],
    "escalations": [null, null, {"after": 900, "contact_group": "/contact_group/9"}, null, null],
    "tags": ["Team:Ops"],
    "contacts": {
      "external": [
        {"contact_info": "a@example.com", "method": "email"},
        {"contact_info": "{\"url\":\"https://h.example/\",\"params\":\"json\",\"method\":\"POST\"}",
         "method": "http"},
        {"contact_info": "{\"failover_group\":\"12\",\"service_key\":\"k\",\"webhook_url\":\"https://p\"}",
         "method": "pagerduty"},
        {"contact_info": "{\"buttons\":\"2\",\"channel\":\"#c\",\"failover_group\":\"0\",\"team\":\"t\",\"username\":\"u\"}",
         "method": "slack"},
        {"contact_info": "{\"api_key\":\"v\",\"critical\":\"1\",\"failover_group\":\"0\",\"info\":\"3\",\"team\":\"n\",\"warning\":\"2\"}",
         "method": "victorops"},
        {"contact_info": "x@example.com", "method": "irc"},
        {"contact_info": "555", "method": "SMS"}
      ],
      "users": [
        {"method": "email", "user": "/user/1"},
        {"method": "irc", "user": "/user/2"},
        {"method": "slack", "user": "/user/3"}
      ]
    }
  })");
  const std::string id = cid.substr(std::string("/contact_group/").size());
  auto d = testing_util::idOnly(contactGroup(), id);  // an import by bare number
  ASSERT_TRUE(contactGroupRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Id(), cid);
  EXPECT_EQ(d->Get("aggregation_window"), Value("0s"));
  EXPECT_EQ(d->Get("always_send_clear"), Value(true));
  EXPECT_EQ(d->Get("group_type"), Value("severity"));
  EXPECT_EQ(d->Get("long_message"), Value("spaced"));
  EXPECT_EQ(d->Get("short_summary"), Value("s"));
  EXPECT_EQ(d->Get("tags").AsSet().List(), std::vector<Value>{Value("Team:Ops")});
  EXPECT_FALSE(d->Get("last_modified_by").AsString().empty());

  auto elements = [&d](const char* name) { return d->Get(name).AsSet().List(); };
  std::vector<Value> options = elements("alert_option");
  ASSERT_EQ(options.size(), 2u);
  std::vector<std::string> texts;
  for (const Value& o : options) texts.push_back(contactGroupAlertOptionsCanonical(o));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts[0], "2<unable to normalize time duration : time: invalid duration >600s");
  EXPECT_EQ(texts[1],
            "3900s/contact_group/9<unable to normalize time duration : time: invalid "
            "duration >");

  EXPECT_EQ(elements("email").size(), 2u);
  EXPECT_EQ(elements("irc"), std::vector<Value>{Value(Value::Map{{"user", "/user/2"}})});
  EXPECT_TRUE(elements("sms").empty());  // methods match exactly
  EXPECT_EQ(elements("http"),
            std::vector<Value>{Value(Value::Map{
                {"address", "https://h.example/"}, {"format", "json"}, {"method", "POST"}})});
  EXPECT_EQ(elements("pager_duty"),
            std::vector<Value>{Value(Value::Map{{"contact_group_fallback", "/contact_group/12"},
                                                {"service_key", "k"},
                                                {"webhook_url", "https://p"}})});
  EXPECT_EQ(elements("slack"), std::vector<Value>{Value(Value::Map{{"contact_group_fallback", ""},
                                                                   {"buttons", false},
                                                                   {"channel", "#c"},
                                                                   {"team", "t"},
                                                                   {"username", "u"}})});
  EXPECT_EQ(elements("victorops"),
            std::vector<Value>{Value(Value::Map{{"contact_group_fallback", ""},
                                                {"api_key", "v"},
                                                {"critical", 1},
                                                {"info", 3},
                                                {"team", "n"},
                                                {"warning", 2}})});
}

// The service renews last_modified (and last_modified_by) at every update: an
// update plans them unknown, a plan without changes keeps them.
TEST_F(ContactGroupService, UpdatePlansLastModifiedUnknown) {
  auto d = planned(contactGroup(), R"({"name": "ops", "email": [{"address": "a@b"}]})");
  ASSERT_TRUE(contactGroupCreate(d.get(), meta_).ok());
  const Value prior(d->state());
  ASSERT_FALSE(prior.AsMap().at("last_modified").IsUnknown());
  auto plan = [&](const std::string& config) {
    auto p = framework::PlanResource(contactGroup(), testing_util::withID(contactGroup().Schema),
                                     prior, testing_util::configOf(contactGroup(), config));
    EXPECT_TRUE(p.ok()) << p.status().message();
    return p->planned;
  };
  auto same = plan(R"({"name": "ops", "email": [{"address": "a@b"}]})");
  EXPECT_EQ(same.at("last_modified"), prior.AsMap().at("last_modified"));
  EXPECT_EQ(same.at("last_modified_by"), prior.AsMap().at("last_modified_by"));
  auto renamed = plan(R"({"name": "on call", "email": [{"address": "a@b"}]})");
  EXPECT_TRUE(renamed.at("last_modified").IsUnknown());
  EXPECT_TRUE(renamed.at("last_modified_by").IsUnknown());
}

TEST_F(ContactGroupService, CreateSendsRecordAndReadsItBack) {
  auto d = planned(contactGroup(), R"({"name": "ops", "aggregation_window": "5m",
      "slack": [{"channel": "#ops", "team": "T1"}],
      "alert_option": [{"severity": 2, "reminder": "10m", "escalate_after": "15m",
                        "escalate_to": "/contact_group/7"}]})");
  ASSERT_TRUE(contactGroupCreate(d.get(), meta_).ok());
  auto posts = bodies("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["aggregation_window"], 300);
  EXPECT_EQ(posts[0]["alert_formats"]["long_message"], contactGroupSlackLongMessage);
  EXPECT_EQ(d->Id().rfind("/contact_group/", 0), 0u);
  // The template is the provider's own default: state keeps long_message unset.
  EXPECT_EQ(d->Get("long_message"), Value(""));
  EXPECT_EQ(d->Get("aggregation_window"), Value("300s"));
  auto options = d->Get("alert_option").AsSet().List();
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(contactGroupAlertOptionsCanonical(options[0]), "2900s/contact_group/7600s");
}

}  // namespace
}  // namespace quorvane
