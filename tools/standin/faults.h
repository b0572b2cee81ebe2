// Scripted faults of the stand-in: what tests make the service do wrong, and when.
//
// A scenario is a JSON object:
//   {"faults": [{"prefix": "/check_bundle", "method": "POST", "status": 503, "times": 2,
//                "body": {...} | "text", "headers": {"Retry-After": "1"},
//                "latency_ms": 250, "close": true, "echo": true, "always": false}, ...],
//    "pauses": [{"cid": "/check_bundle/7", "method": "PUT", "pause_ms": 300, "times": 1}]}
// A fault applies to a request whose path below "/v2" is the prefix or begins with the prefix
// and a slash (no prefix: every request), and whose method matches (no method: any). Each
// matching request uses up one of its "times" (default 1; "always": true never runs out); the
// first rule that still has uses wins. It adds latency_ms, then answers status (with body, or
// a JSON error body, whose message is the request body when echo is true), or closes the
// connection without a reply when close is true; with neither, the request is served normally
// after the latency. With "close_after_serving": true the request is served (a POST stores its
// object), then the connection closes with no reply. With "after_serving": {...} the request is
// served, then its reply is changed: "status" (with "body" and "headers") answers in its place,
// as a gateway whose upstream reply was lost; "replace" (a text) and "with_hex" (bytes as hex
// digits) swap every occurrence in the body; "truncate" keeps the body's first so many bytes;
// "pad" appends so many blanks (sent as they are produced, never held whole).
// A pause makes a write on exactly that CID wait pause_ms between reading the stored record
// and writing the new one.
//
// Thread-safe: one mutex guards the rules. Bad scenarios are refused with a Status naming the
// member; the rules in force stay unchanged then.
#ifndef QV_TOOLS_STANDIN_FAULTS_H_
#define QV_TOOLS_STANDIN_FAULTS_H_

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "json.h"

namespace standin {

// How a served request's reply is changed before it goes out.
struct AfterServing {
  int status = 0;  // 0: the service's own status
  std::string body;
  bool body_given = false;
  std::map<std::string, std::string> headers;
  std::string replace;  // with with_bytes, in the body; empty: nothing replaced
  std::string with_bytes;
  std::optional<size_t> truncate;
  size_t pad = 0;
};

struct FaultAction {
  int latency_ms = 0;
  int status = 0;  // 0: serve normally
  bool close = false;
  bool close_after_serving = false;  // the request takes effect, then no reply comes
  bool echo = false;  // the reply's message quotes the request body, as the service's 400s do
  std::string body;   // the reply body when status is set
  std::map<std::string, std::string> headers;
  std::optional<AfterServing> after_serving;
};

class FaultBook {
 public:
  // Adds the rules of a scenario after those already in force.
  qv::Status Add(const Json& scenario);
  void Clear();

  // The fault for one request, using up one of its times; none when no rule matches.
  std::optional<FaultAction> Next(const std::string& method, const std::string& path);
  // The pause for a write on cid, using up one of its times; 0 when none.
  int NextPause(const std::string& method, const std::string& cid);

  // The rules in force with the uses left, in the scenario format plus "left".
  Json ToJson();

 private:
  struct Rule {
    std::string prefix;
    std::string method;
    int left = 1;
    bool always = false;
    Json source;
    FaultAction action;
  };
  struct Pause {
    std::string cid;
    std::string method = "PUT";
    int pause_ms = 0;
    int left = 1;
    bool always = false;
    Json source;
  };

  std::mutex mu_;
  std::vector<Rule> rules_;
  std::vector<Pause> pauses_;
};

}  // namespace standin

#endif  // QV_TOOLS_STANDIN_FAULTS_H_
