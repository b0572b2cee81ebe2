#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alerting_test_util.h"
#include "quorvane/resource_quorvane_overlay_set.h"

namespace quorvane {
namespace {

using framework::Value;
using nlohmann::json;
using testing_util::planned;

// One definition shared by the tests and deliberately never freed, so the reference holds until
// the process ends.
const framework::Resource& overlaySet() {
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceOverlaySet());
  return **r;
}

// Pastes both arguments in as they are: graphCID lands between quotes and must need no escaping,
// and overlays must already be a JSON array.
std::string config(const std::string& graphCID, const std::string& overlays) {
  return R"({"graph_cid": ")" + graphCID + R"(", "title": "set", "overlays": )" + overlays + "}";
}

// The ui_specs id differs from the overlay's on purpose, to show which of the two is sent.
// Validation refuses such a mismatch, so this config is used with planned() and not as a valid
// case of the schema test.
const char kOne[] = R"([{"id": "ov1",
    "data_opts": [{"graph_title": "g", "graph_uuid": "u-1", "x_shift": "1d"}],
    "ui_specs": [{"id": "ignored", "label": "last week", "type": "time_shift", "z": "1"}]}])";

// The one-element block lists "data_opts" and "ui_specs" become plain objects, "graph_uuid" is
// sent as "graph_id", and the list of overlays becomes a map keyed by overlay id.
TEST(OverlaySetBuild, EntryJSON) {
  struct Case {
    std::string overlays;
    std::string want;
  };
  const std::vector<Case> cases = {
      // The overlay's id is sent in ui_specs, not the one configured there.
      {kOne, R"({"overlays":{"ov1":{"data_opts":{"graph_id":"u-1","graph_title":"g",
           "x_shift":"1d"},"id":"ov1","ui_specs":{"id":"ov1",
           "label":"last week","type":"time_shift","z":"1"}}},"title":"set"})"},
  };
  for (const auto& c : cases) {
    auto d = planned(overlaySet(), config("/graph/1", c.overlays));
    quorvaneOverlaySet o = newOverlaySet();
    ASSERT_TRUE(o.ParseConfig(d.get()).ok());
    // The graph's cid is held beside the entry and does not appear in its JSON; it says which
    // graph the entry goes into.
    EXPECT_EQ(o.GraphCID, "/graph/1");
    auto text = api::json::Encode(o.GraphOverlaySet);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(json::parse(*text), json::parse(c.want)) << *text;
  }
}

// Because the overlays are sent as a map keyed by id, two with the id "a" leave one entry. Parsing
// reports no error for this, which is why the schema test expects validation to refuse it.
TEST(OverlaySetBuild, SameIdEndsAsOne) {
  auto d = planned(overlaySet(), config("/graph/1", R"([
      {"id": "a", "data_opts": [{"graph_title": "1", "graph_uuid": "u", "x_shift": "1d"}],
       "ui_specs": [{"id": "a", "label": "x", "type": "t"}]},
      {"id": "a", "data_opts": [{"graph_title": "2", "graph_uuid": "u", "x_shift": "2d"}],
       "ui_specs": [{"id": "a", "label": "y", "type": "t"}]}])"));
  quorvaneOverlaySet o = newOverlaySet();
  ASSERT_TRUE(o.ParseConfig(d.get()).ok());
  EXPECT_EQ(o.GraphOverlaySet.Overlays->size(), 1u);
}

// What the service cannot hold is refused before anything is sent.
TEST(OverlaySetSchema, RefusesWhatIsNotKept) {
  struct Case {
    std::string graphCID;
    std::string overlays;
    std::string want;                    // the only error; empty: passes
    std::set<std::string> unknown = {};  // the members written from variables
  };
  // Writes one overlay with a data_opts block and a ui_specs block. The text in more goes in right
  // after the first ui_specs block, still inside its list, so a further block must begin with a
  // comma.
  auto overlay = [](const std::string& id, const std::string& uiID, const std::string& more = "") {
    return R"({"id": ")" + id +
           R"(", "data_opts": [{"graph_title": "g", "graph_uuid": "u", "x_shift": "1d"}],
               "ui_specs": [{"id": ")" +
           uiID + R"(", "label": "l", "type": "time_shift"})" + more + "]}";
  };
  const std::vector<Case> cases = {
      {"/graph/1", "[" + overlay("a", "a") + "]", ""},
      {"/graph/1", "[" + overlay("a", "a") + "," + overlay("b", "b") + "]", ""},
      {"1234", "[" + overlay("a", "a") + "]", ""},  // completed to /graph/1234
      {"/graphs/1", "[" + overlay("a", "a") + "]",
       "Invalid graph_cid specified (\"/graphs/1\"): expected \"/graph/\" and the graph's id "
       "(quorvane_graph.x.id)"},
      {"/graph/", "[" + overlay("a", "a") + "]",
       "Invalid graph_cid specified (\"/graph/\"): expected \"/graph/\" and the graph's id "
       "(quorvane_graph.x.id)"},
      // Known at plan: no graph has this id, and the apply would say "graph".
      {"graph 1", "[" + overlay("a", "a") + "]",
       "Invalid graph_cid specified (\"graph 1\"): expected \"/graph/\" and the graph's id "
       "(quorvane_graph.x.id)"},
      {"/graph/6f6bdc73-a7d4-4ee0-b8d7-0cc3f0a6c1b1", "[" + overlay("a", "a") + "]", ""},
      {"/graph/1", "[" + overlay("a", "b") + "]",
       "overlays \"a\": ui_specs id \"b\": the service keeps the overlay's id there: give \"a\""},
      {"/graph/1",
       "[" + overlay("a", "a", R"(, {"id": "a", "label": "m", "type": "time_shift"})") + "]",
       "overlays \"a\": ui_specs: 2 blocks given, the service keeps one: give one ui_specs block"},
      // A dynamic block of unknown count, as 0.12 stands it in, waits for the plan.
      {"/graph/1",
       R"([{"id": "a", "data_opts": [{"graph_title": "g", "graph_uuid": "u", "x_shift": "1d"}],
            "ui_specs": [{"id": "a", "label": "l", "type": "time_shift", "z": "1"},
                         {"id": "a", "label": "m", "type": "time_shift"}]}])",
       "",
       {"id", "label", "type"}},
      {"/graph/1",
       R"([{"id": "a", "ui_specs": [{"id": "a", "label": "l", "type": "t"}],
            "data_opts": [{"graph_title": "g", "graph_uuid": "u", "x_shift": "1d"},
                          {"graph_title": "h", "graph_uuid": "u", "x_shift": "1d"}]}])",
       "overlays \"a\": data_opts: 2 blocks given, the service keeps one: give one data_opts "
       "block"},
      {"/graph/1", "[" + overlay("a", "a") + R"(, {"id": "a", "ui_specs": [{"id": "a", "label": "m",
            "type": "t"}], "data_opts": [{"graph_title": "h", "graph_uuid": "u",
            "x_shift": "2d"}]}])",
       "overlays \"a\": the id is given to more than one overlay, the service keeps one: give "
       "each its own"},
  };
  for (const auto& c : cases) {
    // The cases share one loop, so the trace names the overlays that were being checked when an
    // expectation fails.
    SCOPED_TRACE(c.overlays);
    // Members named in c.unknown are treated as not yet known. With "id", "label" and "type"
    // unknown, the config with two ui_specs blocks passes, although the same count with known
    // values is refused.
    auto errs =
        testing_util::validationErrors(overlaySet(), config(c.graphCID, c.overlays), c.unknown);
    if (c.want.empty()) {
      EXPECT_TRUE(errs.empty()) << errs[0];
    } else {
      // Exactly one error is wanted, so a config refused for one reason must not set off further
      // messages. The ASSERT also guards the errs[0] below.
      ASSERT_EQ(errs.size(), 1u) << testing::PrintToString(errs);
      EXPECT_EQ(errs[0], c.want);
    }
  }
}

// A single key could hold just letters by luck, so 200 are drawn. Length zero must give an empty
// string.
TEST(OverlaySetKey, SixLetters) {
  for (int i = 0; i < 200; ++i) {
    std::string k = randStringBytes(6);
    ASSERT_EQ(k.size(), 6u);
    for (char c : k) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << k;
  }
  EXPECT_EQ(randStringBytes(0), "");
}

// An import id of graph cid and key is split at the last part: "/graph/12/abcDEF" gives the key
// "abcDEF" and the graph "/graph/12". Text without both parts is kept whole as the id with no
// graph, so "/graph/12" is not cut into "/graph" and "12".
TEST(OverlaySetImport, GraphAndKey) {
  struct Case {
    std::string id, wantID, wantGraph;
  };
  const std::vector<Case> cases = {
      {"/graph/12/abcDEF", "abcDEF", "/graph/12"},
      {"abcDEF", "abcDEF", ""},
      {"/graph/12", "/graph/12", ""},
  };
  for (const auto& c : cases) {
    std::shared_ptr<framework::ResourceData> d(testing_util::idOnly(overlaySet(), c.id));
    auto out = overlaySet().Importer->State(d, framework::Meta());
    ASSERT_TRUE(out.ok()) << out.status().message();
    EXPECT_EQ((*out)[0]->Id(), c.wantID);
    EXPECT_EQ((*out)[0]->Get("graph_cid"), Value(c.wantGraph)) << c.id;
  }
}

class OverlaySetService : public testing_util::ServiceFixture {};

TEST_F(OverlaySetService, Lifecycle) {
  const std::string graph = put("graph", R"({"title": "g"})");
  auto d = planned(overlaySet(), config(graph, kOne));
  qv::Status s = overlaySetCreate(d.get(), meta_);
  ASSERT_TRUE(s.ok()) << s.message();
  const std::string key = d->Id();
  ASSERT_EQ(key.size(), 6u);
  // A copy of the stored graph; edits to it reach the service through Replace further down.
  standin::Json g = objects("graph")[0];
  ASSERT_TRUE(g["overlay_sets"].contains(key)) << standin::Dump(g);
  EXPECT_EQ(g["overlay_sets"][key]["title"], "set");
  EXPECT_EQ(d->Get("title"), Value("set"));
  EXPECT_EQ(d->Get("overlays").AsSet().Len(), 1);
  auto exists = overlaySetExists(d.get(), meta_);
  ASSERT_TRUE(exists.ok());
  EXPECT_TRUE(*exists);

  // Removed at the service: read gives an empty entry, exists absent, update
  // adds it back under the same key.
  g["overlay_sets"] = standin::Json::object();
  // The store takes the bare id, so the seven characters of "/graph/" are cut off: "/graph/12"
  // becomes "12".
  ASSERT_EQ(server_->store().Replace("graph", graph.substr(7), g).status, 200);
  ASSERT_TRUE(overlaySetRead(d.get(), meta_).ok());
  // Read succeeds although the entry is gone and blanks the title; it is the exists call that
  // tells of the loss.
  EXPECT_EQ(d->Get("title"), Value(""));
  EXPECT_FALSE(*overlaySetExists(d.get(), meta_));
  // Planned with the old key as its id. An update writes under that id, so the entry comes back
  // where it was instead of under a new key.
  auto changed = planned(overlaySet(), config(graph, kOne), key);
  ASSERT_TRUE(overlaySetUpdate(changed.get(), meta_).ok());
  EXPECT_TRUE(objects("graph")[0]["overlay_sets"].contains(key));

  ASSERT_TRUE(overlaySetDelete(changed.get(), meta_).ok());
  // A successful delete clears the id, and the graph itself stays with an empty "overlay_sets".
  EXPECT_EQ(changed->Id(), "");
  EXPECT_TRUE(objects("graph")[0]["overlay_sets"].empty());

  // Without graph_cid (an import by key alone).
  auto bare = testing_util::idOnly(overlaySet(), "abcdef");
  EXPECT_EQ(overlaySetRead(bare.get(), meta_).message(),
            "graph_cid field is required for \"abcdef\"");
  // With no graph to look in, exists answers false without an error, and delete succeeds but
  // leaves the id as it was. Read is the one that demands graph_cid.
  EXPECT_FALSE(*overlaySetExists(bare.get(), meta_));
  EXPECT_TRUE(overlaySetDelete(bare.get(), meta_).ok());
  EXPECT_EQ(bare->Id(), "abcdef");

  // Graph gone.
  auto lost = planned(overlaySet(), config("/graph/999", kOne), "abcdef");
  s = overlaySetDelete(lost.get(), meta_);
  // rfind with position 0 gives 0 just when the message starts with this text, so the service's
  // own words after the prefix are not pinned.
  EXPECT_EQ(s.message().rfind("unable to delete overlay set \"abcdef\": ", 0), 0u) << s.message();
  // A failed delete must keep the id; clearing it would drop the set from the state as if it had
  // been removed.
  EXPECT_EQ(lost->Id(), "abcdef");
  s = overlaySetUpdate(lost.get(), meta_);
  EXPECT_EQ(s.message().rfind("unable to update graph \"abcdef\": ", 0), 0u) << s.message();
  // The temporary from planned() lives until the whole statement ends, so the pointer is valid
  // during the call.
  s = overlaySetCreate(planned(overlaySet(), config("/graph/999", kOne)).get(), meta_);
  EXPECT_EQ(s.message().rfind("error creating graph: ", 0), 0u) << s.message();
}

// All the sets go into the same graph object. If two creates both started from the same old graph
// and wrote it back, the later write would drop the earlier entry and fewer than 8 sets would
// remain.
TEST_F(OverlaySetService, ParallelCreatesOnOneGraphAllKept) {
  const std::string graph = put("graph", R"({"title": "g"})");
  constexpr int kSets = 8;
  // Sized before the threads start, so each writes its own element and the vector never moves.
  std::vector<std::string> keys(kSets);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSets; ++i) {
    // i is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them, as they are joined below.
    threads.emplace_back([&, i] {
      auto d = planned(overlaySet(), config(graph, kOne));
      if (overlaySetCreate(d.get(), meta_).ok()) keys[i] = d->Id();
    });
  }
  for (auto& t : threads) t.join();
  standin::Json sets = objects("graph")[0]["overlay_sets"];
  EXPECT_EQ(sets.size(), static_cast<size_t>(kSets)) << standin::Dump(sets);
  // A create that failed leaves its key empty, and an empty key is not among the stored sets, so
  // this reports it too.
  for (const std::string& k : keys) EXPECT_TRUE(sets.contains(k)) << k;
}

}  // namespace
}  // namespace quorvane
