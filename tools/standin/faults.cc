/*
 * Turns scenario documents into two ordered lists, one of faults and one of pauses, and deals them
 * out to requests. Add parses a whole document into local lists and joins them to the shared ones
 * only at the end. Next and NextPause scan their list from the front and count down the uses of
 * the entry they pick. Used-up entries stay in place until Clear, so ToJson can still report them.
 */
#include "faults.h"

namespace standin {
namespace {

qv::Status Bad(const std::string& what) { return qv::Status::Error("scenario: " + what); }

// A missing member and a null one both give the fallback. The range is tested on the JSON number
// before it is narrowed to int, so a huge value is refused and does not wrap; 2.0 is refused too,
// as it is not stored as an integer.
qv::Result<int> IntMember(const Json& obj, const char* key, int fallback, int min, int max) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  if (!it->is_number_integer() || *it < min || *it > max) {
    return Bad(std::string("\"") + key + "\" must be a whole number from " + std::to_string(min) +
               " to " + std::to_string(max));
  }
  return it->get<int>();
}

// Empty text stands for a member that was not given.
qv::Result<std::string> TextMember(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Bad(std::string("\"") + key + "\" must be a text");
  return it->get<std::string>();
}

qv::Result<bool> BoolMember(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return false;
  if (!it->is_boolean()) return Bad(std::string("\"") + key + "\" must be true or false");
  return it->get<bool>();
}

// Rules may name paths with or without the "/v2" in front.
std::string BelowBase(std::string path) {
  // Three characters go, not four, so the slash stays: "/v2/check_bundle/7" becomes
  // "/check_bundle/7". A bare "/v2" is left as it is.
  if (path.rfind("/v2/", 0) == 0) path.erase(0, 3);
  return path;
}

// The character after the prefix must end a path segment: "/check" matches "/check/7" and
// "/check?size=1" but not "/check_bundle". The length test comes first, so the index is in range.
bool PathMatches(const std::string& prefix, const std::string& path) {
  if (prefix.empty()) return true;
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/' || path[prefix.size()] == '?';
}

}  // namespace

qv::Status FaultBook::Add(const Json& scenario) {
  if (!scenario.is_object()) return Bad("the document must be a JSON object");
  std::vector<Rule> rules;
  std::vector<Pause> pauses;
  // Checks the outline of the whole document first, so the loops below can rely on having lists.
  for (const auto& [key, value] : scenario.items()) {
    if (key != "faults" && key != "pauses") return Bad("unknown member \"" + key + "\"");
    if (!value.is_array()) return Bad("\"" + key + "\" must be a list");
  }
  if (auto it = scenario.find("faults"); it != scenario.end()) {
    for (const auto& f : *it) {
      if (!f.is_object()) return Bad("every fault must be a JSON object");
      Rule r;
      // Kept as given, for ToJson to show.
      r.source = f;
      QV_ASSIGN_OR_RETURN(r.prefix, TextMember(f, "prefix"));
      r.prefix = BelowBase(r.prefix);
      QV_ASSIGN_OR_RETURN(r.method, TextMember(f, "method"));
      // With 0 times the rule never fires unless "always" is set.
      QV_ASSIGN_OR_RETURN(r.left, IntMember(f, "times", 1, 0, 1000000));
      QV_ASSIGN_OR_RETURN(r.always, BoolMember(f, "always"));
      QV_ASSIGN_OR_RETURN(r.action.status, IntMember(f, "status", 0, 0, 599));
      QV_ASSIGN_OR_RETURN(r.action.latency_ms, IntMember(f, "latency_ms", 0, 0, 600000));
      QV_ASSIGN_OR_RETURN(r.action.close, BoolMember(f, "close"));
      QV_ASSIGN_OR_RETURN(r.action.echo, BoolMember(f, "echo"));
      if (r.action.echo && r.action.status == 0) return Bad("\"echo\" needs a \"status\"");
      // IntMember lets 0 through as "no status", so 1 to 99 have to be refused separately.
      if (r.action.status != 0 && r.action.status < 100)
        return Bad("\"status\" must be 100 to 599");
      // Text is sent as it stands and any other value as its JSON text. Without a body, a rule
      // with a status gets the standard error body, and one without a status keeps an empty body.
      if (auto b = f.find("body"); b != f.end()) {
        r.action.body = b->is_string() ? b->get<std::string>() : b->dump();
      } else if (r.action.status != 0) {
        r.action.body = ErrorBody(r.action.status, "scripted fault").dump();
      }
      if (auto h = f.find("headers"); h != f.end()) {
        if (!h->is_object()) return Bad("\"headers\" must be an object of texts");
        for (const auto& [name, v] : h->items()) {
          if (!v.is_string()) return Bad("\"headers\" must be an object of texts");
          r.action.headers[name] = v.get<std::string>();
        }
      }
      rules.push_back(std::move(r));
    }
  }
  if (auto it = scenario.find("pauses"); it != scenario.end()) {
    for (const auto& p : *it) {
      if (!p.is_object()) return Bad("every pause must be a JSON object");
      Pause pause;
      pause.source = p;
      QV_ASSIGN_OR_RETURN(pause.cid, TextMember(p, "cid"));
      pause.cid = BelowBase(pause.cid);
      std::string method;
      QV_ASSIGN_OR_RETURN(method, TextMember(p, "method"));
      // The test keeps the default "PUT" when no method is given; for a fault, an empty method
      // means any.
      if (!method.empty()) pause.method = method;
      QV_ASSIGN_OR_RETURN(pause.pause_ms, IntMember(p, "pause_ms", 0, 0, 600000));
      QV_ASSIGN_OR_RETURN(pause.left, IntMember(p, "times", 1, 0, 1000000));
      QV_ASSIGN_OR_RETURN(pause.always, BoolMember(p, "always"));
      if (pause.cid.empty()) return Bad("a pause needs a \"cid\"");
      pauses.push_back(std::move(pause));
    }
  }
  // Every early return lies above this point, so a refused scenario adds nothing. Both lists grow
  // under one lock, so no request sees half a scenario.
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& r : rules) rules_.push_back(std::move(r));
  for (auto& p : pauses) pauses_.push_back(std::move(p));
  return qv::Status::OK();
}

void FaultBook::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.clear();
  pauses_.clear();
}

// Spent rules are skipped, so a later one can take over: with a 503 for 2 times followed by a 429
// on the same prefix, the third request gets the 429. The action is returned as a copy and
// outlives a Clear.
std::optional<FaultAction> FaultBook::Next(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& r : rules_) {
    if (!r.always && r.left <= 0) continue;
    if (!r.method.empty() && r.method != method) continue;
    if (!PathMatches(r.prefix, path)) continue;
    if (!r.always) --r.left;
    return r.action;
  }
  return std::nullopt;
}

// Method and CID must be equal, with no prefix matching. Only the first usable pause counts;
// pauses on the same CID are not added up.
int FaultBook::NextPause(const std::string& method, const std::string& cid) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& p : pauses_) {
    if (!p.always && p.left <= 0) continue;
    if (p.method != method || p.cid != cid) continue;
    if (!p.always) --p.left;
    return p.pause_ms;
  }
  return 0;
}

Json FaultBook::ToJson() {
  std::lock_guard<std::mutex> lock(mu_);
  Json out = Json::object();
  out["faults"] = Json::array();
  out["pauses"] = Json::array();
  for (const auto& r : rules_) {
    Json j = r.source;
    // Null stands for a rule that never runs out. "times" still shows the number first given, and
    // a spent rule shows 0 left.
    j["left"] = r.always ? Json(nullptr) : Json(r.left);
    out["faults"].push_back(std::move(j));
  }
  for (const auto& p : pauses_) {
    Json j = p.source;
    j["left"] = p.always ? Json(nullptr) : Json(p.left);
    out["pauses"].push_back(std::move(j));
  }
  return out;
}

}  // namespace standin
