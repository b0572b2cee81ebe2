// The stand-in's record of what clients sent, for tests to assert on.
//
// One JSON object per request: {"method", "target" (path with query, as sent), "headers" (only
// Accept, Content-Type, User-Agent, X-Quorvane-App-Name and X-Quorvane-Account-ID, when present),
// "auth" ("ok", "missing" or "wrong"; the token itself is never recorded), "body" (the text
// sent), "status" (the status answered, 0 for a closed connection)}. Entries are kept in memory
// and, when a file is given, appended to it as JSON lines, flushed per line.
//
// Thread-safe: one mutex guards both. A file that cannot be opened is reported by Open.
#ifndef QV_TOOLS_STANDIN_REQUEST_LOG_H_
#define QV_TOOLS_STANDIN_REQUEST_LOG_H_

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "json.h"

namespace standin {

class RequestLog {
 public:
  // The headers worth keeping, in the order they are written.
  static const std::vector<std::string>& HeadersOfInterest();

  qv::Status Open(const std::string& path);
  void Append(Json entry);
  Json Entries();
  void Clear();

 private:
  std::mutex mu_;
  std::ofstream file_;
  std::vector<Json> entries_;
};

}  // namespace standin

#endif  // QV_TOOLS_STANDIN_REQUEST_LOG_H_
