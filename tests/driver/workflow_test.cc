// Terraform's workflow through the driver against the test provider, whose
// objects are files in a store directory the tests can change behind its back.
#include "workflow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "plan_checks.h"
#include "plugin_client.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test has its own directory with configuration, state and store. Every Run makes a new
// Workflow, so what one command passes to the next goes through these files, as with separate
// Terraform invocations.
class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvwf-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Only the path is set. The provider creates the directory when it is configured, so until
    // then it may be absent.
    store_ = dir_ + "/store";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Two things, b named after a's id, and a data source reading b's name.
  void WriteConfig(int size, const std::string& zone, bool with_b = true) {
    // The first rule leaves out proto and relies on the provider's default "tcp"; the second
    // overrides it.
    json thing_a = {{"name", "alpha"},
                    {"size", size},
                    {"zone", zone},
                    {"tags", {{"team", "x"}}},
                    {"rule", json::array({{{"port", 80}}, {{"port", 443}, {"proto", "udp"}}})}};
    json doc = {{"provider", {{"qvtest", {{"store_dir", store_}}}}},
                {"resource", {{"qvtest_thing", {{"a", thing_a}}}}}};
    if (with_b) {
      // The reference makes b depend on a, and the data source in turn on b. On a first plan a's
      // id is unknown, and so is b's name.
      doc["resource"]["qvtest_thing"]["b"] = {{"name", "${qvtest_thing.a.id}"}};
      doc["data"] = {{"qvtest_info", {{"i", {{"name", "${qvtest_thing.b.name}"}}}}}};
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a command reads it.
    std::ofstream(dir_ + "/main.tf.json") << doc.dump(2);
  }

  // With detailed exit codes a plan returns 0 for no changes, 2 for changes and 1 for an error.
  // addr and id matter to "import" only, and a command not named below runs Validate.
  int Run(const std::string& cmd, const std::string& addr = "", const std::string& id = "") {
    out_.str("");
    err_.str("");
    tfdriver::WorkflowOptions o;
    o.binary = QV_TEST_PROVIDER;
    o.config_path = dir_ + "/main.tf.json";
    o.state_path = dir_ + "/state.json";
    o.detailed_exitcode = true;
    // "refresh-only" is not a command of its own in the workflow: it is a plan with this option
    // set.
    o.refresh_only = cmd == "refresh-only";
    o.verbose = verbose_;
    o.env = env_;
    // Kept in a member after the command has run, so tests can look at its plan counts, warnings
    // and errors. The next Run replaces it, and those results with it.
    wf_ = std::make_unique<tfdriver::Workflow>(o, out_, err_);
    if (cmd == "apply") return wf_->Apply();
    if (cmd == "plan" || cmd == "refresh-only") return wf_->Plan();
    if (cmd == "destroy") return wf_->Destroy();
    if (cmd == "import") return wf_->Import(addr, id);
    return wf_->Validate();
  }

  // Read from disk on each call, so it shows what the last command saved. Without a state file the
  // parser throws and the test fails.
  json State() {
    std::ifstream in(dir_ + "/state.json");
    return json::parse(in);
  }
  std::string IdOf(const std::string& addr) {
    return State()["resources"][addr]["attributes"]["id"].get<std::string>();
  }
  int StoredObjects() {
    if (!fs::exists(store_)) return 0;
    int n = 0;
    // Counts ".json" files alone, so a ".json.tmp" left by an interrupted write is not taken for
    // an object.
    for (const auto& e : fs::directory_iterator(store_)) n += e.path().extension() == ".json";
    return n;
  }
  std::string Output() const { return out_.str() + err_.str(); }

  // Legacy-tolerated findings of the last command about `what`.
  std::string Tolerated(const std::string& what) const {
    // A warning counts only if it holds both "tolerated" and `what`. An empty result means that
    // there was none.
    std::string out;
    for (const auto& w : wf_->warnings())
      if (w.find("tolerated") != std::string::npos && w.find(what) != std::string::npos)
        out += w + "\n";
    return out;
  }

  std::string dir_, store_;
  std::map<std::string, std::string> env_;
  bool verbose_ = false;
  std::ostringstream out_, err_;
  // Declared after the two streams it was given, so it is destroyed before them.
  std::unique_ptr<tfdriver::Workflow> wf_;
};

TEST_F(WorkflowTest, CreateThenPlanShowsNoChanges) {
  WriteConfig(2, "eu");
  ASSERT_EQ(Run("apply"), 0) << Output();
  // The two resources count as additions; the data source does not.
  EXPECT_EQ(wf_->last_plan().add, 2);
  EXPECT_EQ(StoredObjects(), 2);
  // b's name came from a's id once a existed.
  EXPECT_EQ(State()["resources"]["qvtest_thing.b"]["attributes"]["name"], IdOf("qvtest_thing.a"));
  // Exit code 0 means that refreshing and planning found nothing to do, so what was stored reads
  // back equal to the configuration.
  EXPECT_EQ(Run("plan"), 0) << Output();
  EXPECT_NE(out_.str().find("No changes."), std::string::npos) << Output();
  EXPECT_TRUE(wf_->errors().empty());
}

// What Terraform tolerates of the legacy type system goes to its log, not its
// output: recorded always, printed only when asked.
TEST_F(WorkflowTest, ToleratedNotesArePrintedOnlyWhenVerbose) {
  WriteConfig(2, "eu");
  // Nothing is applied in this test, so both plans propose the same creations and differ only in
  // the verbose setting.
  EXPECT_EQ(Run("plan"), 2) << Output();
  EXPECT_NE(Tolerated("for a non-computed attribute"), "");
  EXPECT_EQ(Output().find("tolerated"), std::string::npos) << Output();
  verbose_ = true;
  EXPECT_EQ(Run("plan"), 2) << Output();
  EXPECT_NE(err_.str().find("Warning: Provider produced invalid plan for qvtest_thing.a"),
            std::string::npos)
      << Output();
  EXPECT_NE(err_.str().find("(tolerated because the provider uses the legacy type system)"),
            std::string::npos)
      << Output();
}

TEST_F(WorkflowTest, UpdateInPlaceKeepsTheObject) {
  WriteConfig(2, "eu");
  ASSERT_EQ(Run("apply"), 0) << Output();
  std::string id = IdOf("qvtest_thing.a");
  // Only size changes, from 2 to 5, and size does not force replacement.
  WriteConfig(5, "eu");
  EXPECT_EQ(Run("plan"), 2) << Output();
  // One change, not two: a keeps its id, so b's name stays the same.
  EXPECT_EQ(wf_->last_plan().change, 1);
  EXPECT_NE(out_.str().find("qvtest_thing.a will be updated in-place"), std::string::npos);
  ASSERT_EQ(Run("apply"), 0) << Output();
  EXPECT_EQ(IdOf("qvtest_thing.a"), id);
  EXPECT_EQ(State()["resources"]["qvtest_thing.a"]["attributes"]["size"], 5);
  // Create stored 1 and the single update made it 2. A replacement would have started again at 1.
  EXPECT_EQ(State()["resources"]["qvtest_thing.a"]["attributes"]["serial"], 2);
  EXPECT_EQ(Run("plan"), 0) << Output();
}

TEST_F(WorkflowTest, ForceNewChangeReplacesTheObjectAndItsDependant) {
  WriteConfig(2, "eu");
  ASSERT_EQ(Run("apply"), 0) << Output();
  std::string old_id = IdOf("qvtest_thing.a");
  // zone is the attribute marked ForceNew in the provider, so this change cannot be made in place.
  WriteConfig(2, "us");
  EXPECT_EQ(Run("plan"), 2) << Output();
  EXPECT_NE(out_.str().find("qvtest_thing.a must be replaced"), std::string::npos) << Output();
  EXPECT_NE(out_.str().find("# forces replacement"), std::string::npos) << Output();
  ASSERT_EQ(Run("apply"), 0) << Output();
  std::string new_id = IdOf("qvtest_thing.a");
  EXPECT_NE(new_id, old_id);
  // A replacement has to delete the old object as well as create the new one; the missing file
  // proves it.
  EXPECT_FALSE(fs::exists(store_ + "/" + old_id + ".json"));
  // b refers to a's id, which changed, and b's name forces nothing: updated in place.
  EXPECT_EQ(State()["resources"]["qvtest_thing.b"]["attributes"]["name"], new_id);
  EXPECT_EQ(Run("plan"), 0) << Output();
}

// b's set element takes a's id, known only once a exists: the first plan holds
// an unknown there, the plan at apply the id, and the result what was planned.
TEST_F(WorkflowTest, SetElementTakingAnotherObjectsIdAppliesAsPlanned) {
  // Written out here instead of using WriteConfig, because b needs one peer taken from a and one
  // that is fixed.
  json doc = {
      {"provider", {{"qvtest", {{"store_dir", store_}}}}},
      {"resource",
       {{"qvtest_thing",
         {{"a", {{"name", "alpha"}, {"zone", "eu"}}},
          {"b",
           {{"name", "beta"},
            {"peer", json::array({{{"to", "${qvtest_thing.a.id}"}}, {{"to", "fixed"}}})}}}}}}}};
  std::ofstream(dir_ + "/main.tf.json") << doc.dump(2);
  ASSERT_EQ(Run("apply"), 0) << Output();
  // An element planned as unknown and then not recognised in the result would leave a tolerated
  // finding about .peer. There must be none.
  EXPECT_EQ(Tolerated(".peer"), "");
  std::set<std::string> peers;
  json state = State();
  // `to` and cid are joined into one text per element, and comparing as sets leaves the order of
  // elements out of it.
  for (const auto& p : state["resources"]["qvtest_thing.b"]["attributes"]["peer"])
    peers.insert(p["to"].get<std::string>() + "/" + p["cid"].get<std::string>());
  std::string a = IdOf("qvtest_thing.a");
  EXPECT_EQ(peers, (std::set<std::string>{a + "/cid-" + a, "fixed/cid-fixed"}));
  EXPECT_EQ(Run("plan"), 0) << Output();

  // A tainted a is replaced; b's element follows in place, the other keeps its cid.
  state["resources"]["qvtest_thing.a"]["tainted"] = true;
  // Written over the state file, as that is where the next command takes its state from.
  std::ofstream(dir_ + "/state.json") << state.dump();
  ASSERT_EQ(Run("apply"), 0) << Output();
  EXPECT_EQ(Tolerated(".peer"), "");
  EXPECT_NE(IdOf("qvtest_thing.a"), a);
  EXPECT_EQ(Run("plan"), 0) << Output();
}

TEST_F(WorkflowTest, PlanThatChangesAtApplyIsAnInconsistentFinalPlan) {
  // Run passes env_ on to the workflow's options, and the provider reads the variable as it
  // starts.
  env_["QVTEST_PLAN_FROM_UNKNOWNS"] = "1";
  // a's id is unknown in the first plan, so b's name is too, and the faulty provider plans b's
  // size as null. At apply the id is known and size becomes 5.
  json doc = {
      {"provider", {{"qvtest", {{"store_dir", store_}}}}},
      {"resource",
       {{"qvtest_thing",
         {{"a", {{"name", "alpha"}}}, {"b", {{"name", "${qvtest_thing.a.id}"}, {"size", 5}}}}}}}};
  std::ofstream(dir_ + "/main.tf.json") << doc.dump(2);
  // The exit code is 1 because a changed plan is an error, even under the legacy type system that
  // has other deviations tolerated.
  EXPECT_EQ(Run("apply"), 1) << Output();
  EXPECT_NE(Output().find("Provider produced inconsistent final plan: When expanding the plan "
                          "for qvtest_thing.b to include new values learned so far during "
                          "apply, provider produced an invalid new value for .size: was null, "
                          "but now 5"),
            std::string::npos)
      << Output();
}

TEST_F(WorkflowTest, ImportReadsTheObjectAndThenMatchesTheConfiguration) {
  // The provider has not run yet, so the test makes the store itself. The file name without
  // ".json" is the id to import.
  fs::create_directories(store_);
  std::ofstream(store_ + "/thing-imported.json")
      << json{{"name", "alpha"},
              {"size", 2},
              {"zone", "eu"},
              {"tags", {{"team", "x"}}},
              {"serial", 7},
              {"rule",
               json::array({{{"port", 80}, {"proto", "tcp"}}, {{"port", 443}, {"proto", "udp"}}})}}
             .dump();
  // The values match those in the file, with "tcp" for the first rule coming from the default, so
  // the plan after the import must be empty.
  WriteConfig(2, "eu", /*with_b=*/false);
  ASSERT_EQ(Run("import", "qvtest_thing.a", "thing-imported"), 0) << Output();
  EXPECT_EQ(IdOf("qvtest_thing.a"), "thing-imported");
  // The 7 can only come from the stored file, which shows that the import read the object.
  EXPECT_EQ(State()["resources"]["qvtest_thing.a"]["attributes"]["serial"], 7);
  EXPECT_EQ(Run("plan"), 0) << Output();

  // Importing again, or importing what does not exist, fails.
  EXPECT_EQ(Run("import", "qvtest_thing.a", "thing-imported"), 1);
  EXPECT_NE(err_.str().find("Resource already managed"), std::string::npos);
  // With the state gone the address is free again, so the next import fails because of the missing
  // object and not because a is already managed.
  fs::remove(dir_ + "/state.json");
  EXPECT_EQ(Run("import", "qvtest_thing.a", "thing-missing"), 1);
  EXPECT_NE(err_.str().find("Cannot import non-existent remote object"), std::string::npos)
      << Output();
}

TEST_F(WorkflowTest, DestroyAndRemovalFromConfigDeleteObjects) {
  WriteConfig(2, "eu");
  ASSERT_EQ(Run("apply"), 0) << Output();
  // b (and the data source) leave the configuration: b is destroyed.
  WriteConfig(2, "eu", /*with_b=*/false);
  EXPECT_EQ(Run("plan"), 2) << Output();
  // a is unchanged, and the data source that left with b is not counted.
  EXPECT_EQ(wf_->last_plan().destroy, 1);
  ASSERT_EQ(Run("apply"), 0) << Output();
  // a must survive the removal of b, so exactly one file is left.
  EXPECT_EQ(StoredObjects(), 1);
  EXPECT_FALSE(State()["resources"].contains("qvtest_thing.b"));

  ASSERT_EQ(Run("destroy"), 0) << Output();
  EXPECT_EQ(StoredObjects(), 0);
  // The resources entry has to be there and be empty: destroying saves a state and does not delete
  // the file's contents.
  EXPECT_TRUE(State()["resources"].empty());
}

TEST_F(WorkflowTest, ObjectDeletedOutsideIsPlannedForCreationAgain) {
  WriteConfig(2, "eu");
  ASSERT_EQ(Run("apply"), 0) << Output();
  // The id is noted before the file is deleted, both to find the file and to compare with the new
  // id afterwards.
  std::string id = IdOf("qvtest_thing.b");
  fs::remove(store_ + "/" + id + ".json");
  EXPECT_EQ(Run("plan"), 2) << Output();
  EXPECT_NE(out_.str().find("qvtest_thing.b: has been deleted outside of Terraform"),
            std::string::npos);
  EXPECT_EQ(wf_->last_plan().add, 1);
  EXPECT_NE(out_.str().find("qvtest_thing.b will be created"), std::string::npos);
  ASSERT_EQ(Run("apply"), 0) << Output();
  // A new id shows that the object was created anew and not written back under the old one.
  EXPECT_NE(IdOf("qvtest_thing.b"), id);
  EXPECT_EQ(Run("plan"), 0) << Output();
}

// A refresh-only plan right after apply finds nothing; one after a change at
// the service lists what changed and exits 2, as Terraform's does.
TEST_F(WorkflowTest, RefreshOnlyPlanFindsWhatChangedOutside) {
  WriteConfig(2, "eu");
  ASSERT_EQ(Run("apply"), 0) << Output();
  EXPECT_EQ(Run("refresh-only"), 0) << Output();
  EXPECT_NE(out_.str().find("No changes."), std::string::npos) << Output();

  std::string id = IdOf("qvtest_thing.a");
  std::string path = store_ + "/" + id + ".json";
  json stored = json::parse(std::ifstream(path));
  // The file is edited past the provider, so size differs from the state while the serial stays at
  // 1.
  stored["size"] = 7;
  std::ofstream(path) << stored.dump();
  EXPECT_EQ(Run("refresh-only"), 2) << Output();
  EXPECT_EQ(wf_->last_plan().drifted, 1);
  EXPECT_NE(out_.str().find("qvtest_thing.a has changed"), std::string::npos) << Output();
  // Old value first, from the state, then the one found in the store. The extra spaces pad the
  // name to the length of "serial".
  EXPECT_NE(out_.str().find("~ size   = 2 -> 7"), std::string::npos) << Output();
  EXPECT_EQ(wf_->last_plan().change, 0);  // a refresh-only plan proposes nothing
}

TEST_F(WorkflowTest, BadConfigurationIsReportedWithTheAttribute) {
  // `colour` is not in the provider's schema; the remaining configuration is valid, so the error
  // can only be about it.
  std::ofstream(dir_ + "/main.tf.json")
      << json{{"provider", {{"qvtest", {{"store_dir", store_}}}}},
              {"resource", {{"qvtest_thing", {{"a", {{"name", "x"}, {"colour", "red"}}}}}}}}
             .dump();
  EXPECT_EQ(Run("plan"), 1);
  EXPECT_NE(err_.str().find("colour"), std::string::npos) << Output();
}

// Ten creates planned and applied at once on one connection, as Terraform's
// default parallelism does.
TEST(ConcurrentOperations, ParallelPlansAndAppliesOnOneConnection) {
  // This test speaks to the provider's RPCs directly and has no fixture, so it makes and removes
  // its own directory.
  char tmpl[] = "/tmp/qvcc-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string store = std::string(tmpl) + "/store";
  tfdriver::LaunchOptions lo;
  lo.binary = QV_TEST_PROVIDER;
  auto c = tfdriver::PluginClient::Start(lo);
  ASSERT_TRUE(c.ok()) << c.status().message();
  auto& stub = (*c)->provider();

  tfplugin5::GetProviderSchema::Response schema;
  {
    grpc::ClientContext ctx;
    ASSERT_TRUE(stub.GetSchema(&ctx, {}, &schema).ok());
  }
  // Values travel encoded against a type, so the types are derived from the schema the plugin has
  // just sent.
  auto ptype = tfdriver::BlockType(schema.provider().block());
  auto ttype = tfdriver::BlockType(schema.resource_schemas().at("qvtest_thing").block());
  ASSERT_TRUE(ptype.ok() && ttype.ok());
  {
    // Configuring has to come before the resource calls, as the callbacks take the store directory
    // from what it returns.
    tfplugin5::Configure::Request req;
    *req.mutable_config() = *tfdriver::Encode(framework::Value::Map{{"store_dir", store}}, **ptype);
    tfplugin5::Configure::Response resp;
    grpc::ClientContext ctx;
    ASSERT_TRUE(stub.Configure(&ctx, req, &resp).ok());
    ASSERT_EQ(resp.diagnostics_size(), 0);
  }

  constexpr int kN = 10;
  // Sized before the threads start, and each thread writes its own element only, so the vector
  // needs no lock.
  std::vector<std::string> ids(kN);
  std::vector<std::thread> threads;
  for (int i = 0; i < kN; ++i) {
    // `i` is captured by value, because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, i] {
      framework::Value::Map cfg{{"id", {}},
                                {"name", "n" + std::to_string(i)},
                                {"size", i},
                                {"zone", {}},
                                {"tags", {}},
                                {"serial", {}},
                                {"rule", framework::Value::List{}}};
      auto enc = tfdriver::Encode(framework::Value(cfg), **ttype);
      // A null prior state makes the request a creation, in the plan and again in the apply.
      auto null = tfdriver::Encode(framework::Value(), **ttype);
      // A thread that fails at any step just returns and leaves its id empty; the check after the
      // joins finds it.
      if (!enc.ok() || !null.ok()) return;
      tfplugin5::PlanResourceChange::Request preq;
      preq.set_type_name("qvtest_thing");
      *preq.mutable_prior_state() = *null;
      *preq.mutable_proposed_new_state() = *enc;
      *preq.mutable_config() = *enc;
      tfplugin5::PlanResourceChange::Response presp;
      grpc::ClientContext pctx;
      if (!stub.PlanResourceChange(&pctx, preq, &presp).ok()) return;
      tfplugin5::ApplyResourceChange::Request areq;
      areq.set_type_name("qvtest_thing");
      *areq.mutable_prior_state() = *null;
      *areq.mutable_planned_state() = presp.planned_state();
      *areq.mutable_config() = *enc;
      // The private data of the plan goes back to the provider unchanged, since an apply must
      // carry what its own plan returned.
      areq.set_planned_private(presp.planned_private());
      tfplugin5::ApplyResourceChange::Response aresp;
      grpc::ClientContext actx;
      if (!stub.ApplyResourceChange(&actx, areq, &aresp).ok()) return;
      auto got = tfdriver::Decode(aresp.new_state(), aresp.has_new_state(), **ttype);
      if (!got.ok() || got->kind() != framework::Value::Kind::kMap) return;
      // Names differ per thread, so this catches a response that belongs to another call on the
      // shared connection.
      if (got->AsMap().at("name").AsString() != "n" + std::to_string(i)) return;
      ids[i] = got->AsMap().at("id").AsString();
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(ids.begin(), ids.end());
  // Ten distinct values alone do not prove success: nine ids and a single empty entry are ten as
  // well. Hence the check for the empty one that follows.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kN));
  EXPECT_FALSE(distinct.contains(""));
  for (const auto& id : ids) EXPECT_TRUE(fs::exists(store + "/" + id + ".json")) << id;
  EXPECT_TRUE((*c)->Shutdown().ok());
  // Removed after the shutdown, so the plugin no longer uses the store.
  fs::remove_all(tmpl);
}

}  // namespace
