// Notices: warnings an operation of the client gives beside its result, for the
// program that embeds the client to show its user (a create that took over an
// object the service held, say). They go beside the log line, which a user sees
// only when debug logging is on.
//
// They are collected per thread, since an operation runs on its caller's
// thread: a NoticeCollector gathers what Notify gives on its thread while it
// lives (the innermost one, when they nest). Without a collector a notice is
// dropped. Thread-safe in that sense; a collector belongs to its thread.
#pragma once

#include <string>
#include <vector>

namespace api {

struct Notice {
  std::string summary;  // one line
  std::string detail;   // what happened and what to do
};

class NoticeCollector {
 public:
  NoticeCollector();
  ~NoticeCollector();
  NoticeCollector(const NoticeCollector&) = delete;
  NoticeCollector& operator=(const NoticeCollector&) = delete;

  // The notices gathered so far, in order; they are gathered no more.
  std::vector<Notice> Take();

 private:
  friend void Notify(Notice notice);
  std::vector<Notice> notices_;
  NoticeCollector* outer_;
};

// Gives a notice to the innermost collector of this thread.
void Notify(Notice notice);

}  // namespace api
