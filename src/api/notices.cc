/*
 * Links each thread's live collectors into a stack through outer_, with innermost as its top.
 */
#include "api/notices.h"

#include <utility>

namespace api {

namespace {

thread_local NoticeCollector* innermost = nullptr;

}  // namespace

NoticeCollector::NoticeCollector() : outer_(innermost) { innermost = this; }

// Collectors must die in reverse order of construction; otherwise innermost can end up pointing at
// a destroyed one.
NoticeCollector::~NoticeCollector() { innermost = outer_; }

std::vector<Notice> NoticeCollector::Take() { return std::exchange(notices_, {}); }

void Notify(Notice notice) {
  if (innermost != nullptr) innermost->notices_.push_back(std::move(notice));
}

}  // namespace api
