// The alerting resources end to end: the provider binary through tfdriver's
// workflow (one plugin process per command, as Terraform does) against the
// stand-in service in-process. Per resource: apply, a plan with no changes, an
// import that gives the same state, and a destroy that leaves nothing behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "resource_e2e.h"

namespace {

using json = nlohmann::json;

// The tests lean on run() returning 0 from a plan only when nothing would change; a plan with
// changes returns 2 and a failed one 1. output() is streamed into the assertions so that a failure
// shows what the command printed.
class AlertingE2E : public qv_e2e::ResourceE2E {
 protected:
  // Maintenance times are read back in the local zone; pin it.
  AlertingE2E() { env_ = {{"TZ", "UTC"}}; }
};

// Several values are written in a form other than the one the service gives back: "5m" for "300s",
// and a subject padded with spaces. The tests below depend on this to tell the written form from
// the read one. The number of contact blocks, and which of them name a user, also fix the counts
// checked in the sent record, so a change here must be carried there.
json contactGroupBody() {
  return json::parse(R"({
    "name": "on call",
    "aggregation_window": "5m",
    "long_subject": "  Alert {severity}  ",
    "tags": ["Team:Ops", "env:e2e"],
    "alert_option": [
      {"severity": 1, "reminder": "10m", "escalate_after": "15m",
       "escalate_to": "/contact_group/7"},
      {"severity": 3, "reminder": "600s"}
    ],
    "email": [{"address": "ops@example.com"}, {"user": "/user/4"}],
    "http": [{"address": "https://hooks.example/alert"}],
    "irc": [{"user": "/user/5"}],
    "pager_duty": [{"service_key": "abcdefghijklmnopqrstuvwxyz012345",
                    "webhook_url": "https://hooks.example/pd",
                    "contact_group_fallback": "/contact_group/12"}],
    "slack": [{"channel": "#ops", "team": "T01"}],
    "sms": [{"address": "+15550100"}],
    "victorops": [{"api_key": "vo-key", "critical": 1, "info": 3, "warning": 2,
                   "team": "night"}],
    "xmpp": [{"address": "ops@xmpp.example"}]
  })");
}

TEST_F(AlertingE2E, ContactGroup) {
  // The last argument lists only the fields whose imported value differs from the written one. An
  // import has no configuration to take "5m", "10m" or "15m" from, so it yields 300s, 600s and
  // 900s. The alert_option list is given whole, including the reminder that was already in
  // seconds.
  roundTrip("quorvane_contact_group", contactGroupBody(), "contact_group", json::parse(R"({
    "aggregation_window": "300s",
    "long_subject": "Alert {severity}",
    "alert_option": [
      {"severity": 1, "reminder": "600s", "escalate_after": "900s",
       "escalate_to": "/contact_group/7"},
      {"severity": 3, "reminder": "600s"}
    ]
  })"));
}

// A set element taking the id of a group made in the same apply: unknown in the
// first plan, known in the plan at apply, and back from the service unchanged.
TEST_F(AlertingE2E, ContactGroupEscalatesToAGroupOfTheSameApply) {
  // The reference is plain text in the body; it becomes an id only once the group named other has
  // been created, which forces the order of the two creations.
  json body = contactGroupBody();
  body["alert_option"][0]["escalate_to"] = "${quorvane_contact_group.other.id}";
  const json resources = {
      {"quorvane_contact_group", {{"other", {{"name", "other"}}}, {"this", body}}}};
  ASSERT_EQ(run("apply", resources), 0) << output();
  // Nothing about the set blocks is merely tolerated after apply.
  for (const auto& w : warnings_) {
    // Warnings on other subjects are let through; only those about values that differ after apply
    // are searched for the names of the set blocks.
    if (w.find("after apply") == std::string::npos) continue;
    for (const char* block : {".alert_option", ".email", ".http", ".irc", ".pager_duty", ".slack",
                              ".sms", ".victorops", ".xmpp"})
      EXPECT_EQ(w.find(block), std::string::npos) << w;
  }
  std::string other = stateOf("quorvane_contact_group.other")["id"];
  // The options are a set, so their order in state is no guide. Keying the targets by severity
  // finds the right one wherever it lands. Each element must hold an escalate_to key, null if
  // unset, because operator[] on a const object does not add a missing one.
  json escalations;
  json st = stateOf("quorvane_contact_group.this");
  for (const auto& o : st["alert_option"])
    escalations[std::to_string(o["severity"].get<int>())] = o["escalate_to"];
  EXPECT_EQ(escalations["1"], other);
  EXPECT_EQ(run("plan", resources), 0) << output();
}

TEST_F(AlertingE2E, ContactGroupSentRecordAndUpdate) {
  const json resources = {{"quorvane_contact_group", {{"this", contactGroupBody()}}}};
  ASSERT_EQ(run("apply", resources), 0) << output();
  json posts = bodies("POST", "contact_group");
  // Stops the test before posts[0] is read, and proves that one apply creates the group once.
  ASSERT_EQ(posts.size(), 1u);
  const json& sent = posts[0];
  EXPECT_EQ(sent["aggregation_window"], 300);
  // One slot per severity, at index severity minus 1: severity 1 with "10m" gives 600 in slot 0,
  // severity 3 with "600s" gives 600 in slot 2, and severities without an option give 0.
  EXPECT_EQ(sent["reminders"], json::parse("[600,0,600,0,0]"));
  // Severity 1 again takes slot 0, and its "15m" becomes 900 seconds.
  EXPECT_EQ(sent["escalations"][0],
            json::parse(R"({"after":900,"contact_group":"/contact_group/7"})"));
  // Seven contacts go by address, key or channel: one each from email, http, pager_duty, slack,
  // sms, victorops and xmpp. The second email entry and the irc entry name a user, so they are
  // counted in the users list instead.
  EXPECT_EQ(sent["contacts"]["external"].size(), 7u);
  EXPECT_EQ(sent["contacts"]["users"].size(), 2u);
  // The body sets no long_message, yet one is sent with this prefix. State must still show the
  // field as unset, which is checked further down; otherwise the sent text would appear as a
  // change.
  EXPECT_TRUE(sent["alert_formats"]["long_message"].get<std::string>().rfind("slackformat:", 0) ==
              0);
  // The service's forms of the same values ("300s", trimmed) leave the written ones.
  json st = stateOf("quorvane_contact_group.this");
  EXPECT_EQ(st["aggregation_window"], "5m");
  EXPECT_EQ(st["long_subject"], "  Alert {severity}  ");
  EXPECT_TRUE(st["long_message"].is_null() || st["long_message"] == "");

  // Drops the requests of the first apply, so that the counts below cover the update alone: no
  // POST and a single PUT mean the group was changed in place.
  clearRequests();
  json changed = contactGroupBody();
  changed["name"] = "renamed";
  changed["alert_option"][1]["reminder"] = "20m";
  ASSERT_EQ(run("apply", {{"quorvane_contact_group", {{"this", changed}}}}), 0) << output();
  EXPECT_TRUE(bodies("POST", "contact_group").empty());
  json puts = bodies("PUT", "contact_group");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]["name"], "renamed");
  // Only slot 2 moves, since the second option is severity 3 and "20m" is 1200 seconds.
  EXPECT_EQ(puts[0]["reminders"], json::parse("[600,0,1200,0,0]"));
  EXPECT_EQ(run("plan", {{"quorvane_contact_group", {{"this", changed}}}}), 0) << output();
}

// Contacts that no block reads, as the service's UI makes them, stay out of
// state and stay at the service through an update of something else.
TEST_F(AlertingE2E, ContactGroupUpdateKeepsContactsNoBlockReads) {
  json body = {{"name", "on call"}, {"email", {{{"address", "ops@example.com"}}}}};
  ASSERT_EQ(run("apply", {{"quorvane_contact_group", {{"this", body}}}}), 0) << output();
  const std::string cid = stateOf("quorvane_contact_group.this")["id"];
  // Each of these resembles a contact a block could make but differs in method or in form: irc
  // with a channel instead of a user, slack with a user instead of a channel.
  const json made = json::parse(R"({
    "external": [{"contact_info": "{\"url\":\"https://chat.example/hook\"}", "method": "teams"},
                 {"contact_info": "#ops", "method": "irc"}],
    "users": [{"method": "slack", "user": "/user/4"}]})");
  // Starts from the record as held, because Replace takes a whole object and the email contact
  // made by the apply must survive.
  json held = objects("contact_group")[0];
  for (const char* list : {"external", "users"})
    for (const json& c : made[list]) held["contacts"][list].push_back(c);
  // Writes to the store directly, so the provider has no part in the change. The store wants the
  // bare id, the text after the last slash: "/contact_group/7" gives "7".
  ASSERT_EQ(server_->store()
                .Replace("contact_group", cid.substr(cid.rfind('/') + 1),
                         standin::Json::parse(held.dump()))
                .status,
            200);

  EXPECT_EQ(run("plan", {{"quorvane_contact_group", {{"this", body}}}}), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
  clearRequests();
  body["name"] = "renamed";
  ASSERT_EQ(run("apply", {{"quorvane_contact_group", {{"this", body}}}}), 0) << output();
  json puts = bodies("PUT", "contact_group");
  ASSERT_EQ(puts.size(), 1u);
  json now = objects("contact_group")[0];
  EXPECT_EQ(now["name"], "renamed");
  // The expected order is the configured contact first, then the added ones in the order they were
  // held.
  json external = json::parse(R"([{"contact_info": "ops@example.com", "method": "email"}])");
  for (const json& c : made["external"]) external.push_back(c);
  // Checks the body that was sent as well as the record that resulted, so the contacts are shown
  // to be in the PUT itself and not merely kept by the service.
  for (const json& at : {puts[0], now}) {
    EXPECT_EQ(at["contacts"]["external"], external) << at.dump();
    ASSERT_EQ(at["contacts"]["users"].size(), 1u) << at.dump();
    EXPECT_EQ(at["contacts"]["users"][0]["method"], "slack");
    EXPECT_EQ(at["contacts"]["users"][0]["user"], "/user/4");
  }
  EXPECT_EQ(run("plan", {{"quorvane_contact_group", {{"this", body}}}}), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

TEST_F(AlertingE2E, ContactGroupBareAlertOptionsSettle) {
  // The record keeps nothing for a severity with only a zero reminder.
  json body = json::parse(R"({"name": "g", "alert_option": [
    {"severity": 2}, {"severity": 3, "reminder": "0s"}, {"severity": 4, "reminder": "0m"},
    {"severity": 1, "reminder": "10m"}]})");
  const json resources = {{"quorvane_contact_group", {{"this", body}}}};
  ASSERT_EQ(run("apply", resources), 0) << output();
  // All four options stay in state although three have no reminder or a zero one; losing any would
  // make the next plan add it back.
  EXPECT_EQ(stateOf("quorvane_contact_group.this")["alert_option"].size(), 4u) << output();
  EXPECT_EQ(run("plan", resources), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

TEST_F(AlertingE2E, Maintenance) {
  // No differing fields are passed, so the import must give these values as written. The times are
  // in UTC with a Z, which matches the pinned zone.
  roundTrip("quorvane_maintenance", json::parse(R"({
    "target": "web01", "severities": ["1", "2"], "notes": "patching",
    "start": "2030-01-01T00:00:00Z", "stop": "2030-01-01T02:00:00Z", "tags": ["os:linux"]
  })"),
            "maintenance");
}

TEST_F(AlertingE2E, MaintenanceSameInstantInAnotherOffsetIsNoChange) {
  json body = json::parse(R"({"check": "/check/1", "severities": ["3"],
    "start": "2030-01-01T02:00:00+02:00", "stop": "2030-01-01T04:00:00.5+02:00"})");
  const json resources = {{"quorvane_maintenance", {{"this", body}}}};
  ASSERT_EQ(run("apply", resources), 0) << output();
  json sent = bodies("POST", "maintenance")[0];
  // 02:00 at +02:00 is midnight UTC, 1893456000. The stop is two hours later, plus 7200, and its
  // half second is dropped in what is sent, while state keeps the text as written.
  EXPECT_EQ(sent["start"], 1893456000);
  EXPECT_EQ(sent["stop"], 1893463200);
  EXPECT_EQ(sent["type"], "check");
  EXPECT_EQ(stateOf("quorvane_maintenance.this")["start"], "2030-01-01T02:00:00+02:00");
  EXPECT_EQ(stateOf("quorvane_maintenance.this")["stop"], "2030-01-01T04:00:00.5+02:00");
  EXPECT_EQ(run("plan", resources), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

TEST_F(AlertingE2E, RuleSetGroup) {
  roundTrip("quorvane_rule_set_group", json::parse(R"({
    "name": "web tier",
    "notify": [{"sev1": ["/contact_group/1"], "sev3": ["/contact_group/2"]}],
    "formula": [{"expression": "A and B", "raise_severity": 2, "wait": 5}],
    "condition": [
      {"index": 1, "rule_set": "/rule_set/1", "matching_severities": ["1"]},
      {"index": 2, "rule_set": "/rule_set/2", "matching_severities": ["1", "2"]}
    ],
    "tags": ["tier:web"]
  })"),
            "rule_set_group");
}

TEST_F(AlertingE2E, RuleSetGroupIndexesAndNoNotify) {
  // Indexes 20 and 10: sent in index order, no change on the next plan, and no
  // notify block is no change either.
  json body = json::parse(R"({
    "name": "g",
    "formula": [{"expression": "A", "raise_severity": 1, "wait": 0}],
    "condition": [
      {"index": 20, "rule_set": "/rule_set/2", "matching_severities": ["2"]},
      {"index": 10, "rule_set": "/rule_set/1", "matching_severities": ["1"]}
    ]
  })");
  const json resources = {{"quorvane_rule_set_group", {{"this", body}}}};
  ASSERT_EQ(run("apply", resources), 0) << output();
  json sent = bodies("POST", "rule_set_group")[0];
  // Index 10 is listed second but must come first, so the position in the sent list follows the
  // index and not the configuration.
  EXPECT_EQ(sent["rule_set_conditions"][0]["rule_set"], "/rule_set/1");
  EXPECT_EQ(sent["rule_set_conditions"][1]["rule_set"], "/rule_set/2");
  // Without a notify block all five severities are still sent, each with an empty list.
  EXPECT_EQ(sent["contact_groups"], json::parse(R"({"1":[],"2":[],"3":[],"4":[],"5":[]})"));
  EXPECT_EQ(sent["tags"], json::array());
  EXPECT_EQ(run("plan", resources), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

TEST_F(AlertingE2E, RuleSet) {
  roundTrip("quorvane_rule_set", json::parse(R"({
    "check": "/check/1",
    "metric_name": "cpu",
    "notes": "  load  ",
    "tags": ["Team:Ops"],
    "if": [
      {"value": [{"max_value": "90", "over": [{"last": "300", "using": "average"}]}],
       "then": [{"notify": ["/contact_group/1", "/contact_group/2"], "severity": 1}]},
      {"value": [{"absent": "300"}], "then": [{"severity": 2, "after": "120"}]}
    ]
  })"),
            "rule_set", json::parse(R"({"notes": "load", "tags": ["team:ops"]})"));
}

TEST_F(AlertingE2E, RuleSetReadBacksSettle) {
  struct Case {
    const char* name;
    const char* ifs;
  };
  // Each case is a configuration that the service may hand back in another form, such as "0120"
  // for 120 seconds or a missing then block; the plan after apply must still be empty.
  const Case cases[] = {
      // The service does not keep the order of the groups notified.
      {"NotifyUnsorted", R"([{"value": [{"max_value": "9"}],
          "then": [{"notify": ["/contact_group/2", "/contact_group/1"]}]}])"},
      {"IfWithoutThen", R"([{"value": [{"max_value": "9"}]}])"},
      {"AfterZeroAndLeadingZero", R"([{"value": [{"max_value": "9"}], "then": [{"after": "0"}]},
          {"value": [{"min_value": "1"}], "then": [{"after": "0120", "severity": 2}]}])"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message. A failed ASSERT leaves the whole test, so later cases
    // are then not run.
    SCOPED_TRACE(c.name);
    json body = {{"check", "/check/1"}, {"metric_name", "cpu"}, {"if", json::parse(c.ifs)}};
    const json resources = {{"quorvane_rule_set", {{"this", body}}}};
    ASSERT_EQ(run("apply", resources), 0) << output();
    EXPECT_EQ(run("plan", resources), 0) << output();
    EXPECT_FALSE(plan_.HasChanges()) << output();
    // Every case uses the same resource name, so without the destroy the next apply would be an
    // update of this rule set instead of a creation.
    ASSERT_EQ(run("destroy", resources), 0) << output();
  }
}

TEST_F(AlertingE2E, RuleSetSentRecord) {
  json body = json::parse(R"({
    "check": "/check/1", "metric_pattern": "^web", "metric_type": "text",
    "if": [{"value": [{"match": "down"}], "then": [{"notify": ["/contact_group/3"]}]}]
  })");
  const json resources = {{"quorvane_rule_set", {{"this", body}}}};
  ASSERT_EQ(run("apply", resources), 0) << output();
  json sent = bodies("POST", "rule_set")[0];
  // The then block gives neither severity nor after, so the rule goes out with severity 1 and wait
  // 0, and its contact group is filed under key "1".
  EXPECT_EQ(sent["rules"], json::parse(R"([{"criteria":"match","severity":1,"value":"down",
                                              "wait":0}])"));
  EXPECT_EQ(sent["contact_groups"]["1"], json::array({"/contact_group/3"}));
  EXPECT_EQ(sent["metric_pattern"], "^web");
  json st = stateOf("quorvane_rule_set.this");
  EXPECT_EQ(st["rule_set_id"], st["id"]);

  // A new metric pattern replaces the rule set.
  body["metric_pattern"] = "^api";
  clearRequests();
  ASSERT_EQ(run("apply", {{"quorvane_rule_set", {{"this", body}}}}), 0) << output();
  // One DELETE and one POST show a replacement instead of an update, and the single object left
  // shows that the old rule set is gone.
  EXPECT_EQ(bodies("DELETE", "rule_set").size(), 1u);
  EXPECT_EQ(bodies("POST", "rule_set").size(), 1u);
  EXPECT_EQ(objects("rule_set").size(), 1u);
}

}  // namespace
