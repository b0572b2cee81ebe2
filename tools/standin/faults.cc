#include "faults.h"

#include <algorithm>
#include <iterator>

namespace standin {
namespace {

qv::Status Bad(const std::string& what) { return qv::Status::Error("scenario: " + what); }

// An absent or null member gives the fallback. The range is tested on the JSON number before it is
// converted, so 4294967297 is refused and not cut down to fit an int. A number written as 2.0 is
// refused too, since the JSON library holds it as a float.
qv::Result<int> IntMember(const Json& obj, const char* key, int fallback, int min, int max) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  if (!it->is_number_integer() || *it < min || *it > max) {
    return Bad(std::string("\"") + key + "\" must be a whole number from " + std::to_string(min) +
               " to " + std::to_string(max));
  }
  return it->get<int>();
}

// Absent, null and "" all come back as an empty string, so callers read empty as not given.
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

qv::Result<std::map<std::string, std::string>> HeadersMember(const Json& obj) {
  std::map<std::string, std::string> out;
  auto h = obj.find("headers");
  if (h == obj.end()) return out;
  if (!h->is_object()) return Bad("\"headers\" must be an object of texts");
  for (const auto& [name, v] : h->items()) {
    if (!v.is_string()) return Bad("\"headers\" must be an object of texts");
    out[name] = v.get<std::string>();
  }
  return out;
}

// "0aFF" gives two bytes, 0*16+10 = 10 and 15*16+15 = 255. An odd length fails at the last digit,
// where i + 1 is past the end. Empty input gives no bytes.
qv::Result<std::string> HexBytes(const std::string& hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i + 1 >= hex.size() || digit(hex[i]) < 0 || digit(hex[i + 1]) < 0) {
      return Bad("\"with_hex\" must be pairs of hexadecimal digits");
    }
    out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return out;
}

qv::Result<AfterServing> AfterServingMember(const Json& a) {
  if (!a.is_object()) return Bad("\"after_serving\" must be a JSON object");
  for (const auto& [key, value] : a.items()) {
    // A misspelt member is refused instead of ignored, so a member read below must also be listed
    // here.
    static const char* const kKnown[] = {"status",   "body",     "headers", "replace",
                                         "with_hex", "truncate", "pad"};
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
      return Bad("unknown member \"" + key + "\" of \"after_serving\"");
    }
  }
  AfterServing out;
  QV_ASSIGN_OR_RETURN(out.status, IntMember(a, "status", 0, 0, 599));
  // 0 stands for no status given, which leaves 1 to 99 to refuse here.
  if (out.status != 0 && out.status < 100) return Bad("\"status\" must be 100 to 599");
  // A text is used as it is and any other JSON is written out. The flag tells a body given as ""
  // from no body at all.
  if (auto b = a.find("body"); b != a.end()) {
    out.body = b->is_string() ? b->get<std::string>() : b->dump();
    out.body_given = true;
  }
  QV_ASSIGN_OR_RETURN(out.headers, HeadersMember(a));
  QV_ASSIGN_OR_RETURN(out.replace, TextMember(a, "replace"));
  std::string hex;
  QV_ASSIGN_OR_RETURN(hex, TextMember(a, "with_hex"));
  QV_ASSIGN_OR_RETURN(out.with_bytes, HexBytes(hex));
  // True when exactly one of the two is empty: "replace" without "with_hex", or the reverse.
  if (out.replace.empty() != hex.empty()) {
    return Bad("\"replace\" and \"with_hex\" go together");
  }
  // Set only when the member is present, unlike pad, which is 0 both when absent and when given as
  // 0.
  if (a.contains("truncate")) {
    QV_ASSIGN_OR_RETURN(int n, IntMember(a, "truncate", 0, 0, 1 << 30));
    out.truncate = static_cast<size_t>(n);
  }
  QV_ASSIGN_OR_RETURN(int pad, IntMember(a, "pad", 0, 0, 1 << 30));
  out.pad = static_cast<size_t>(pad);
  // body_given stays false here, as it records only a body that the scenario itself brought.
  if (out.status != 0 && !out.body_given) {
    out.body = ErrorBody(out.status, "scripted fault after serving").dump();
  }
  return out;
}

// Rules may name paths with or without the "/v2" in front.
std::string BelowBase(std::string path) {
  // Three characters go and the second slash stays: "/v2/check" becomes "/check". A bare "/v2" is
  // left alone.
  if (path.rfind("/v2/", 0) == 0) path.erase(0, 3);
  return path;
}

// Matches whole path segments: "/check" fits "/check", "/check/12" and "/check?x=1", but not
// "/checks". A prefix is therefore written without a slash at its end. An empty one fits every
// path.
bool PathMatches(const std::string& prefix, const std::string& path) {
  if (prefix.empty()) return true;
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/' || path[prefix.size()] == '?';
}

}  // namespace

qv::Status FaultBook::Add(const Json& scenario) {
  if (!scenario.is_object()) return Bad("the document must be a JSON object");
  // Entries are gathered here first and reach the book only after the whole scenario has passed,
  // so a scenario with an error changes nothing.
  std::vector<Rule> rules;
  std::vector<Pause> pauses;
  for (const auto& [key, value] : scenario.items()) {
    if (key != "faults" && key != "pauses") return Bad("unknown member \"" + key + "\"");
    if (!value.is_array()) return Bad("\"" + key + "\" must be a list");
  }
  if (auto it = scenario.find("faults"); it != scenario.end()) {
    for (const auto& f : *it) {
      if (!f.is_object()) return Bad("every fault must be a JSON object");
      Rule r;
      // The entry as it was written, which ToJson later gives back.
      r.source = f;
      QV_ASSIGN_OR_RETURN(r.prefix, TextMember(f, "prefix"));
      r.prefix = BelowBase(r.prefix);
      QV_ASSIGN_OR_RETURN(r.method, TextMember(f, "method"));
      // One use unless told otherwise; 0 gives an entry that does not fire unless "always" is set.
      QV_ASSIGN_OR_RETURN(r.left, IntMember(f, "times", 1, 0, 1000000));
      QV_ASSIGN_OR_RETURN(r.always, BoolMember(f, "always"));
      QV_ASSIGN_OR_RETURN(r.action.status, IntMember(f, "status", 0, 0, 599));
      QV_ASSIGN_OR_RETURN(r.action.latency_ms, IntMember(f, "latency_ms", 0, 0, 600000));
      QV_ASSIGN_OR_RETURN(r.action.close, BoolMember(f, "close"));
      QV_ASSIGN_OR_RETURN(r.action.close_after_serving, BoolMember(f, "close_after_serving"));
      QV_ASSIGN_OR_RETURN(r.action.echo, BoolMember(f, "echo"));
      if (r.action.echo && r.action.status == 0) return Bad("\"echo\" needs a \"status\"");
      if (r.action.status != 0 && r.action.status < 100)
        return Bad("\"status\" must be 100 to 599");
      if (auto b = f.find("body"); b != f.end()) {
        r.action.body = b->is_string() ? b->get<std::string>() : b->dump();
      } else if (r.action.status != 0) {
        r.action.body = ErrorBody(r.action.status, "scripted fault").dump();
      }
      QV_ASSIGN_OR_RETURN(r.action.headers, HeadersMember(f));
      if (auto a = f.find("after_serving"); a != f.end() && !a->is_null()) {
        QV_ASSIGN_OR_RETURN(r.action.after_serving, AfterServingMember(*a));
        // A status or a close would take the place of the served reply that "after_serving" is
        // meant to alter.
        if (r.action.status != 0 || r.action.close || r.action.close_after_serving) {
          return Bad("\"after_serving\" goes with neither \"status\" nor a close");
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
      // An empty method keeps the default of Pause, because NextPause compares methods exactly
      // and, unlike Next, does not read empty as any method.
      if (!method.empty()) pause.method = method;
      QV_ASSIGN_OR_RETURN(pause.pause_ms, IntMember(p, "pause_ms", 0, 0, 600000));
      QV_ASSIGN_OR_RETURN(pause.left, IntMember(p, "times", 1, 0, 1000000));
      QV_ASSIGN_OR_RETURN(pause.always, BoolMember(p, "always"));
      if (pause.cid.empty()) return Bad("a pause needs a \"cid\"");
      pauses.push_back(std::move(pause));
    }
  }
  // Taken only now, so requests do not wait while a scenario is parsed. New entries go behind the
  // earlier ones, which therefore match first.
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

// With two rules for the same path, times 2 and then 1, requests one and two use up the first, the
// third gets the second, and the fourth gets nothing. Prefixes were stored without "/v2", so path
// has to come without it as well. The action is returned as a copy, which stays valid after a
// Clear.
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

// The cid must be equal, not just a prefix. 0 means no pause, yet a matching entry with pause_ms 0
// still loses a turn.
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
    // null marks an entry without a limit. Used-up entries are not removed, so they still appear,
    // with 0 left.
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
