// The provider's diagnostic log line: one line through the standard line
// logger (standard error, date and time first), which Terraform collects.
// Every line passes the secret-masking rule first.
//
// Thread-safe: lines from concurrent handlers never interleave. Never fails.
#pragma once

#include <functional>
#include <string>

namespace quorvane {

// Writes one diagnostic line.
void logLine(const std::string& line);
// Tests only: sends the lines to sink instead (an empty sink restores stderr).
void setLogSinkForTesting(std::function<void(const std::string&)> sink);

}  // namespace quorvane
