/*
 * Keeps request entries in a bounded list in memory and, once Open has succeeded, also writes each
 * one to a file. Entries hands out a copy of what memory still holds.
 */
#include "request_log.h"

namespace standin {

namespace {
// Enough for any test run; beyond it the oldest half goes, so a long benchmark cannot grow
// the stand-in without bound.
constexpr size_t kMaxEntries = 20000;
}  // namespace

const std::vector<std::string>& RequestLog::HeadersOfInterest() {
  static const std::vector<std::string> kHeaders = {"Accept", "Content-Type", "User-Agent",
                                                    "X-Quorvane-App-Name", "X-Quorvane-Account-ID"};
  return kHeaders;
}

qv::Status RequestLog::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // Append mode keeps the lines of earlier runs.
  file_.open(path, std::ios::app);
  if (!file_) return qv::Status::Error("cannot open the request log \"" + path + "\"");
  return qv::Status::OK();
}

void RequestLog::Append(Json entry) {
  std::lock_guard<std::mutex> lock(mu_);
  // The file is written first because the entry is moved away below.
  if (file_.is_open()) {
    file_ << entry.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    file_.flush();
  }
  // At 20000 entries the oldest 10000 are dropped and the new one makes 10001. The file keeps them
  // all.
  if (entries_.size() >= kMaxEntries) {
    entries_.erase(entries_.begin(), entries_.begin() + kMaxEntries / 2);
  }
  entries_.push_back(std::move(entry));
}

Json RequestLog::Entries() {
  std::lock_guard<std::mutex> lock(mu_);
  Json out = Json::array();
  for (const auto& e : entries_) out.push_back(e);
  return out;
}

// Empties memory only; the file is left alone.
void RequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
}

}  // namespace standin
