// The line loggers the client writes its diagnostics through.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace api {

// The one-operation logging interface the client writes its diagnostics through.
// Implementations must tolerate concurrent calls.
class Logger {
 public:
  virtual ~Logger() = default;
  // One line per call (already formatted); a line end is added when the text has none.
  virtual void Printf(const std::string& line) = 0;
};

// A standard line logger: "YYYY/MM/DD hh:mm:ss " before each line, local time.
// A null stream discards everything.
std::shared_ptr<Logger> NewStdLogger(std::FILE* stream);

// The one logger that discards everything.
std::shared_ptr<Logger> DiscardLogger();

}  // namespace api
