/*
 * Masks a line, then under one mutex sends it either to the installed sink or, with a timestamp,
 * to standard error. The same mutex guards replacing the sink, so a swap waits for a line in
 * progress.
 */
#include "quorvane/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "base/mask.h"

namespace quorvane {

namespace {

std::mutex& logMu() {
  static auto* const mu = new std::mutex;
  return *mu;
}

std::function<void(const std::string&)>& logSink() {
  static auto* const sink = new std::function<void(const std::string&)>;
  return *sink;
}

}  // namespace

void logLine(const std::string& raw) {
  // Lines may quote check configs and reply bodies: the masking rule applies to all.
  const std::string line = qv::MaskSecrets(raw);
  std::lock_guard<std::mutex> lock(logMu());
  if (logSink()) {
    // The sink runs with the mutex held, so it must not call logLine or setLogSinkForTesting,
    // which would deadlock. It gets the line without a timestamp.
    logSink()(line);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string out = stamp + line;
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fputs(out.c_str(), stderr);
}

void setLogSinkForTesting(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(logMu());
  logSink() = std::move(sink);
}

}  // namespace quorvane
