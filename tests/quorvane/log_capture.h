// Test helper: collects the provider's log lines while it lives. Not thread
// safe beyond what the log sink itself guarantees; one capture at a time.
#pragma once

#include <string>
#include <vector>

#include "quorvane/log.h"

namespace quorvane {
namespace testing_util {

struct logCapture {
  std::vector<std::string> lines;
  logCapture() {
    setLogSinkForTesting([this](const std::string& l) { lines.push_back(l); });
  }
  ~logCapture() { setLogSinkForTesting(nullptr); }
  logCapture(const logCapture&) = delete;
  logCapture& operator=(const logCapture&) = delete;
  // The number of lines that start with prefix.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

}  // namespace testing_util
}  // namespace quorvane
