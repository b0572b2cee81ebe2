/*
 * Drives Terraform through a shell inside a private directory tree and turns each step into a JSON
 * observation. Run picks the commands for a step, Tf runs them and reads their output back from
 * files, and the helpers reduce that output to what is compared. Renamed then replaces generated
 * identifiers using names learned in this and earlier steps, so the steps of a sequence must run
 * in order on one Workspace. Afterwards SetsAsMultisets brings both sides into a comparable form
 * and Differences lists what still disagrees.
 */
#include "harness.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>

namespace sdkdiff {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives "", which the callers' non-throwing JSON parse turns into a
// discarded value.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is closed on return, so a command started next reads the complete text.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// One entry per problem, "<what> for <address>: <problem>": they come in map
// order, and apart they compare one by one.
void Close(const std::string& head, const std::vector<std::string>& problems,
           std::vector<std::string>* out) {
  // Cuts the head down to its middle: "... produced an invalid plan for diff_thing.a, but we are
  // tolerating it ..." becomes "invalid plan for diff_thing.a". The 12 is the length of "produced
  // an ". A head without both phrases is kept whole.
  std::string what = head;
  size_t p = head.find("produced an ");
  size_t t = head.find(", but we are tolerating it");
  if (p != std::string::npos && t != std::string::npos) what = head.substr(p + 12, t - p - 12);
  // A warning that lists no problems still yields one entry, so it cannot vanish from the
  // comparison.
  if (problems.empty()) out->push_back(what);
  for (const auto& pr : problems) out->push_back(what + ": " + pr);
}

// An empty array counts as strings too, which lets Differences compare an empty warning list with
// a filled one entry by entry.
bool IsStrings(const Json& j) {
  if (!j.is_array()) return false;
  for (const auto& e : j)
    if (!e.is_string()) return false;
  return true;
}

// An address or identifier as one shell word ("diff_thing.e[\"k\"]").
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The size test comes first because the unsigned subtraction would wrap around for a tail longer
// than s.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The paths Terraform marks unknown; elements of sets have no position ("*").
void UnknownPaths(const Json& j, const std::string& path, const std::vector<std::string>& sets,
                  std::vector<std::string>* out) {
  // A true leaf marks an unknown value and a false one adds nothing. Paths begin with a dot, and a
  // value unknown as a whole at the root is ".".
  if (j.is_boolean()) {
    if (j.get<bool>()) out->push_back(path.empty() ? "." : path);
    return;
  }
  bool is_set = false;
  // An array is a set when its path ends in a set's name: elements of ".setb" give ".setb.*.cid",
  // once for each unknown element, so the repeats still tell how many there are.
  for (const auto& s : sets) is_set = is_set || EndsWith(path, "." + s);
  if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i)
      UnknownPaths(j[i], path + "." + (is_set ? std::string("*") : std::to_string(i)), sets, out);
  } else if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it)
      UnknownPaths(it.value(), path + "." + it.key(), sets, out);
  }
}

}  // namespace

// Whatever the provider binary is called, it is copied under one fixed plugin name, so the same
// configuration finds either provider. Existing directories are accepted and an existing copy is
// overwritten.
Workspace::Workspace(std::string terraform, std::string provider, std::string root)
    : terraform_(std::move(terraform)), provider_(std::move(provider)), root_(std::move(root)) {
  fs::create_directories(root_ + "/plugins");
  fs::create_directories(root_ + "/cfg");
  fs::create_directories(root_ + "/store");
  fs::create_directories(root_ + "/log");
  fs::copy_file(provider_, root_ + "/plugins/terraform-provider-diff_v0.0.1",
                fs::copy_options::overwrite_existing);
  // Tf points Terraform at this empty file, which keeps the user's own CLI settings out of the
  // run.
  WriteFile(root_ + "/cli.tfrc", "");
}

// Runs one command to its end and returns its exit code and output. The output files take the call
// number and first word of args: a third call with "plan -input=false" writes log/3-plan.out and
// log/3-plan.err. Input comes from /dev/null, so a prompt cannot hang the run.
Workspace::Result Workspace::Tf(const std::string& args, bool log_warnings) {
  std::string name =
      root_ + "/log/" + std::to_string(++calls_) + "-" + args.substr(0, args.find(' '));
  std::string out = name + ".out", err = name + ".err", log = name + ".log";
  // The whole log (TRACE), in a file of its own: at any other level Terraform
  // 0.12 filters the pieces of a long message one by one and loses some.
  std::string cmd = "cd " + root_ + "/cfg && env -u TF_LOG -u TF_LOG_PATH -u TF_CLI_ARGS " +
                    "TF_CLI_CONFIG_FILE=" + root_ +
                    "/cli.tfrc CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1 DIFF_DIR=" + root_ +
                    "/store " + (log_warnings ? "TF_LOG=TRACE TF_LOG_PATH=" + log + " " : "") +
                    terraform_ + " " + args + " -no-color >" + out + " 2>" + err + " </dev/null";
  int status = std::system(cmd.c_str());
  // An abnormal end of the shell becomes 128, apart from the 0, 1 and 2 that a plan with
  // -detailed-exitcode returns.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return {code, ReadFile(out), log_warnings ? ReadFile(log) : ""};
}

void Workspace::WriteConfig(const std::string& text) {
  WriteFile(root_ + "/cfg/main.tf", text);
  // Init runs once, and only after main.tf exists, because it reads the configuration to learn
  // which providers to set up.
  if (!initialised_) {
    Tf("init -input=false -plugin-dir=" + root_ + "/plugins");
    initialised_ = true;
  }
}

// Maps each address in the root module to its attribute values. Output that is not JSON, or has no
// values, gives an empty object, so callers can look up an address without checking for failure.
Json Workspace::State() {
  Result r = Tf("show -json");
  Json j = Json::parse(r.out, nullptr, false);
  Json out = Json::object();
  if (j.is_discarded()) return out;
  if (j.contains("values") && j["values"].contains("root_module")) {
    for (const auto& res : j["values"]["root_module"].value("resources", Json::array())) {
      // Terraform 0.12 writes an instance's key apart from its address.
      std::string address = res.value("address", "");
      // dump() writes a number bare and a text in quotes, giving diff_thing.n[0] and
      // diff_thing.e["z"], the same forms that the import steps use.
      if (res.contains("index")) address += "[" + res["index"].dump() + "]";
      out[address] = res.value("values", Json());
    }
  }
  return out;
}

// Keeps four fields of each change, by address. The after_unknown key also serves as the mark by
// which SetsAsMultisets recognises a plan entry.
Json Workspace::PlanOf(const std::string& planfile) {
  Result r = Tf("show -json " + planfile);
  Json j = Json::parse(r.out, nullptr, false);
  Json out = Json::object();
  if (j.is_discarded()) return out;
  for (const auto& rc : j.value("resource_changes", Json::array())) {
    const Json& c = rc["change"];
    out[rc.value("address", "")] = Json{{"actions", c.value("actions", Json::array())},
                                        {"before", c.value("before", Json())},
                                        {"after", c.value("after", Json())},
                                        {"after_unknown", c.value("after_unknown", Json())}};
  }
  return out;
}

// One .json file in the store stands for one object, so this shows whether a destroy or
// replacement left something behind.
int Workspace::Objects() const {
  int n = 0;
  for (const auto& e : fs::directory_iterator(root_ + "/store"))
    if (e.path().extension() == ".json") ++n;
  return n;
}

Json Workspace::Renamed(const Json& o) {
  // Names are learned from the state before any text is rewritten, and stay in names_ for later
  // steps. If diff_thing.a first holds thing-3 it becomes diff_thing.a#0; a replacement thing-7
  // becomes diff_thing.a#1. An identifier already named keeps its name, so importing the same
  // object does not raise the count.
  if (o.contains("state"))
    for (auto it = o["state"].begin(); it != o["state"].end(); ++it) {
      std::string id = it.value().is_object() ? it.value().value("id", "") : "";
      if (!id.empty() && !names_.count(id))
        names_[id] = it.key() + "#" + std::to_string(made_[it.key()]++);
    }
  static const std::regex kId("(thing|ref)-[0-9]+");
  std::function<Json(const Json&)> walk = [&](const Json& j) -> Json {
    if (j.is_string()) {
      std::string s = j.get<std::string>(), out;
      auto last = s.cbegin();
      // Copies the text between matches unchanged and replaces each known identifier. The digits
      // match greedily, so thing-12 is never taken for thing-1, and an identifier without a name
      // stays as it is.
      for (std::sregex_iterator m(s.begin(), s.end(), kId), end; m != end; ++m) {
        out.append(last, (*m)[0].first);
        auto n = names_.find(m->str());
        out += n == names_.end() ? m->str() : n->second;
        last = (*m)[0].second;
      }
      return out.append(last, s.cend());
    }
    // Numbers, booleans and null hold no identifiers. In objects only the values are walked; the
    // keys, such as addresses, stay.
    if (!j.is_structured()) return j;
    Json out = j;
    for (auto it = out.begin(); it != out.end(); ++it) it.value() = walk(it.value());
    return out;
  };
  return walk(o);
}

std::vector<Json> Workspace::Run(const std::vector<Step>& steps) {
  std::vector<Json> obs;
  std::string last_config;
  for (const Step& s : steps) {
    Json o = Json::object();
    switch (s.kind) {
      case Step::Kind::kApply:
      case Step::Kind::kPlan: {
        // An empty config reuses the last one given, which is how a step plans or applies again
        // after drift.
        if (!s.config.empty()) last_config = s.config;
        WriteConfig(last_config);
        // With -detailed-exitcode, 0 means no changes, 1 an error and 2 changes. The plan is saved
        // so that the apply below carries out exactly what was observed.
        Result p = Tf("plan -input=false -detailed-exitcode -out=" + root_ + "/plan.bin", true);
        o["plan_exit"] = p.code;
        o["plan_warnings"] = ToleratedWarnings(p.log);
        // After an error plan.bin may be absent or left from an earlier step, so it is neither
        // shown nor applied. The break leaves the switch only, and the exit code and warnings are
        // still recorded.
        if (p.code == 1) break;
        o["plan"] = PlanOf(root_ + "/plan.bin");
        if (s.kind == Step::Kind::kPlan) break;
        Result a = Tf("apply -input=false " + root_ + "/plan.bin", true);
        o["apply_exit"] = a.code;
        o["apply_warnings"] = ToleratedWarnings(a.log);
        o["state"] = State();
        o["objects"] = Objects();
        break;
      }
      case Step::Kind::kImport: {
        // The identifier must be read before "state rm", which takes it out of the state.
        std::string id = State().value(s.address, Json::object()).value("id", "");
        o["rm_exit"] = Tf("state rm " + Quoted(s.address)).code;
        Result i = Tf("import -input=false " + Quoted(s.address) + " " + Quoted(id), true);
        o["import_exit"] = i.code;
        o["import_warnings"] = ToleratedWarnings(i.log);
        o["state"] = State();
        break;
      }
      case Step::Kind::kDrift: {
        // The identifier in state is also the file name in the store, so drift edits the object
        // behind Terraform's back.
        std::string id = State().value(s.address, Json::object()).value("id", "");
        std::string path = root_ + "/store/" + id + ".json";
        if (s.key.empty()) {
          fs::remove(path);
        } else {
          Json obj = Json::parse(ReadFile(path), nullptr, false);
          // If the object is gone or unreadable nothing is written, but the step is still recorded
          // as drift.
          if (obj.is_object()) {
            obj[s.key] = s.value;
            WriteFile(path, obj.dump());
          }
        }
        o["drift"] = s.key.empty() ? "deleted " + s.address : s.address + "." + s.key;
        break;
      }
      case Step::Kind::kDestroy: {
        Result d = Tf("destroy -input=false -auto-approve", true);
        o["destroy_exit"] = d.code;
        o["destroy_warnings"] = ToleratedWarnings(d.log);
        o["objects"] = Objects();
        break;
      }
    }
    // Renaming waits until the step is complete, so an identifier first seen in its new state is
    // also replaced in its plan and warnings.
    obs.push_back(Renamed(o));
  }
  return obs;
}

// Collects a warning's head and problem lines until the next head appears. The result is sorted
// because Terraform's parallel walk may log the same warnings in another order.
std::vector<std::string> ToleratedWarnings(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line, head;
  std::vector<std::string> problems;
  bool open = false;
  while (std::getline(in, line)) {
    if (line.find("tolerating it") != std::string::npos) {
      if (open) Close(head, problems, &out);
      size_t w = line.find("[WARN]");
      // Dropping what stands before [WARN] removes the timestamp, which would differ between two
      // runs.
      head = w == std::string::npos ? line : line.substr(w);
      problems.clear();
      open = true;
    } else if (open && line.rfind("      - ", 0) == 0) {
      // The 8 skips the six spaces, dash and space that introduce a problem.
      problems.push_back(line.substr(8));
    }
    // Other log lines may come between a warning's problems: only a new warning ends one.
  }
  // The last warning has no successor to close it.
  if (open) Close(head, problems, &out);
  std::sort(out.begin(), out.end());
  return out;
}

Json SetsAsMultisets(const Json& j, const std::vector<std::string>& set_keys) {
  if (j.is_object() && j.contains("after_unknown")) {
    // Which values are unknown, by path: Terraform writes the rest in forms that
    // depend on whether anything at all is unknown.
    Json rest = j;
    // The key must go before the recursive call, which would otherwise enter this same branch
    // without end.
    rest.erase("after_unknown");
    Json out = SetsAsMultisets(rest, set_keys);
    std::vector<std::string> paths;
    UnknownPaths(j["after_unknown"], "", set_keys, &paths);
    std::sort(paths.begin(), paths.end());
    out["unknown"] = paths;
    return out;
  }
  if (j.is_object()) {
    Json out = Json::object();
    for (auto it = j.begin(); it != j.end(); ++it) {
      // Inner values are normalised first, since the sort below compares whole elements as text. A
      // set ["b", "a"] becomes ["a", "b"], and duplicates are kept, so a differing count still
      // shows.
      Json v = SetsAsMultisets(it.value(), set_keys);
      if (v.is_array() && std::find(set_keys.begin(), set_keys.end(), it.key()) != set_keys.end()) {
        std::vector<Json> items(v.begin(), v.end());
        std::sort(items.begin(), items.end(),
                  [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
        v = Json(items);
      }
      out[it.key()] = std::move(v);
    }
    return out;
  }
  if (j.is_array()) {
    Json out = Json::array();
    for (const auto& e : j) out.push_back(SetsAsMultisets(e, set_keys));
    return out;
  }
  return j;
}

// Walks both values together and returns one text per difference, a on the left and b on the
// right. The texts double as the input for pattern matching in the test, so their format matters.
std::vector<std::string> Differences(const Json& a, const Json& b, const std::string& path) {
  std::vector<std::string> out;
  if (a.is_object() && b.is_object()) {
    std::vector<std::string> keys;
    for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
    for (auto it = b.begin(); it != b.end(); ++it)
      if (!a.contains(it.key())) keys.push_back(it.key());
    for (const auto& k : keys) {
      // A missing key is compared as the text "<absent>", which keeps it apart from a key that
      // holds null.
      Json av = a.contains(k) ? a[k] : Json("<absent>");
      Json bv = b.contains(k) ? b[k] : Json("<absent>");
      auto sub = Differences(av, bv, path + "." + k);
      out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
  }
  bool texts = path.find("warnings") != std::string::npos || EndsWith(path, ".unknown");
  if (texts && IsStrings(a) && IsStrings(b)) {
    // Warnings and unknown paths: what one side has and the other lacks.
    std::vector<std::string> x(a.begin(), a.end()), y(b.begin(), b.end());
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    std::vector<std::string> only_a, only_b;
    // set_difference needs sorted input and counts repeats: an entry twice in a and once in b is
    // reported once, as "entry | -".
    std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(only_a));
    std::set_difference(y.begin(), y.end(), x.begin(), x.end(), std::back_inserter(only_b));
    for (const auto& e : only_a) out.push_back(path + ": " + e + " | -");
    for (const auto& e : only_b) out.push_back(path + ": - | " + e);
    return out;
  }
  // Arrays of equal length are compared by index, giving paths such as ".items.0.val". Lists of
  // strings, and arrays whose lengths differ, fall through and are reported whole.
  if (a.is_array() && b.is_array() && a.size() == b.size() && !IsStrings(a)) {
    for (size_t i = 0; i < a.size(); ++i) {
      auto sub = Differences(a[i], b[i], path + "." + std::to_string(i));
      out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
  }
  if (a != b) out.push_back(path + ": " + a.dump() + " | " + b.dump());
  return out;
}

}  // namespace sdkdiff
