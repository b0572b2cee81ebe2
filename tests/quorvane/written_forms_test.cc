// Every attribute whose value the service gives back in another form than
// written, and the one equivalence that says which forms are one value: a
// table row per attribute (the walk over the provider's schemas fails on an
// attribute with an equivalence that has no row, and on a row whose attribute
// has none).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/schema.h"
#include "quorvane/provider.h"

namespace quorvane {
namespace {

using framework::Schema;
using framework::Value;

// Attribute paths ("quorvane_graph.metric.stack"; "[]" for the element schema
// of a collection) -> the schema holding the equivalence.
void walk(const framework::SchemaMap& m, const std::string& prefix,
          std::map<std::string, const Schema*>* out) {
  for (const auto& [name, s] : m) {
    if (!s) continue;
    const std::string path = prefix + name;
    if (s->Equivalent) (*out)[path] = s.get();
    if (auto e = s->ElemSchema(); e && e->Equivalent) (*out)[path + "[]"] = e.get();
    if (auto r = s->ElemResource()) walk(r->Schema, path + ".", out);
  }
}

struct row {
  std::string path;
  Value written, read;  // one value in two forms
  Value other;          // another value
};

std::vector<row> rows() {
  const Value none;
  return {
      // The same duration in whole seconds.
      {"quorvane_check.period", "1m", "60s", "61s"},
      {"quorvane_contact_group.aggregation_window", "5m", "300s", "301s"},
      {"quorvane_contact_group.alert_option.escalate_after", "15m", "900s", "901s"},
      {"quorvane_contact_group.alert_option.reminder", "10m", "600s", "601s"},
      // The same duration in the single-precision seconds the service holds.
      {"quorvane_check.timeout", "2500ms", "2.5s", "2.9s"},
      {"quorvane_check.icmp_ping.interval", "1500ms", "1.5s", "2s"},
      // The same instant, whatever the offset.
      {"quorvane_maintenance.start", "2031-03-10T11:30:00.5-04:00", "2031-03-10T15:30:00Z",
       "2031-03-10T15:30:01Z"},
      {"quorvane_maintenance.stop", "2031-03-11T00:30:00+09:00", "2031-03-10T15:30:00Z",
       "2031-03-10T16:30:00Z"},
      // The same text lower-cased.
      {"quorvane_check.metric.tags[]", "Env:Prod", "env:prod", "env:test"},
      {"quorvane_graph.tags[]", "Env:Prod", "env:prod", "env:test"},
      {"quorvane_metric.tags[]", "Env:Prod", "env:prod", "env:test"},
      {"quorvane_metric_cluster.tags[]", "Env:Prod", "env:prod", "env:test"},
      {"quorvane_rule_set.tags[]", "Team:Ops", "team:ops", "team:dev"},
      {"quorvane_worksheet.tags[]", "Env:Prod", "env:prod", "env:test"},
      // The same text trimmed.
      {"quorvane_check.notes", " checked\n", "checked", "check"},
      {"quorvane_check.mysql.query", "  SELECT 1\n", "SELECT 1", "SELECT 2"},
      {"quorvane_check.postgresql.query", "\tSELECT 1 ", "SELECT 1", "SELECT 2"},
      {"quorvane_contact_group.long_message", " long\n", "long", "longer"},
      {"quorvane_contact_group.long_subject", "  Alert  ", "Alert", "Alarm"},
      {"quorvane_contact_group.long_summary", "summary ", "summary", "sum"},
      {"quorvane_contact_group.short_message", " short", "short", "shorter"},
      {"quorvane_contact_group.short_summary", "\tsum\t", "sum", "summary"},
      {"quorvane_dashboard.title", " Ops ", "Ops", "Dev"},
      {"quorvane_graph.description", " load\n", "load", "lead"},
      {"quorvane_metric_cluster.description", " cpu\n", "cpu", "mem"},
      {"quorvane_rule_set.notes", " rules\n", "rules", "rule"},
      {"quorvane_rule_set.parent", "12_ab ", "12_ab", "12_ac"},
      {"quorvane_worksheet.description", " ws\n", "ws", "wx"},
      // The same number.
      {"quorvane_graph.left[]", "1e3", "1000", "1001"},
      {"quorvane_graph.right[]", "0.10", "0.1", "0.2"},
      {"quorvane_graph.metric.stack", "01", "1", "2"},
      {"quorvane_graph.metric.alpha", "0", none, "0.5"},
      {"quorvane_rule_set.if.value.absent", "0300", "300", "301"},
      {"quorvane_rule_set.if.value.over.last", "0060", "60", "61"},
      {"quorvane_rule_set.if.then.after", "0120", "120", "180"},
      // The same CID number.
      {"quorvane_graph.metric.check", "/check/007", "/check/7", "/check/8"},
      {"quorvane_contact_group.pager_duty.contact_group_fallback", "/contact_group/007",
       "/contact_group/7", "/contact_group/8"},
      {"quorvane_contact_group.slack.contact_group_fallback", "/contact_group/007",
       "/contact_group/7", "/contact_group/8"},
      {"quorvane_contact_group.victorops.contact_group_fallback", "/contact_group/007",
       "/contact_group/7", "/contact_group/8"},
  };
}

TEST(WrittenForms, EveryAttributeOneValueInTwoForms) {
  // The read form of a time is the provider's zone's; the instants compare alike in any.
  const char* tz = std::getenv("TZ");
  std::string saved = tz ? tz : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  auto p = Provider();
  std::map<std::string, const Schema*> found;
  for (const auto& [name, r] : p->ResourcesMap) walk(r->Schema, name + ".", &found);
  std::set<std::string> listed;
  for (const row& r : rows()) {
    listed.insert(r.path);
    auto it = found.find(r.path);
    if (it == found.end()) {
      ADD_FAILURE() << r.path << " has no equivalence";
      continue;
    }
    const framework::EquivalentFunc& same = it->second->Equivalent;
    EXPECT_TRUE(same(r.written, r.read)) << r.path;
    EXPECT_TRUE(same(r.read, r.written)) << r.path;
    EXPECT_FALSE(same(r.written, r.other)) << r.path;
    EXPECT_FALSE(same(r.read, r.other)) << r.path;
  }
  for (const auto& [path, s] : found) EXPECT_TRUE(listed.count(path)) << path << " has no row";
  EXPECT_EQ(found.size(), listed.size());
  if (tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace quorvane
