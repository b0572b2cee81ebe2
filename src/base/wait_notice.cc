/*
 * Keeps one listener per thread, swapped in and out by nested WaitListener objects.
 */
#include "base/wait_notice.h"

namespace qv {
namespace {

struct Listener {
  void (*notice)(void*) = nullptr;
  void* arg = nullptr;
};

thread_local Listener current;

}  // namespace

void AboutToWait() {
  Listener l = current;
  if (l.notice == nullptr) return;
  // Cleared before the call, so a wait inside the notice does not run it again.
  current = Listener{};
  l.notice(l.arg);
}

WaitListener::WaitListener(void (*notice)(void*), void* arg)
    : prev_notice_(current.notice), prev_arg_(current.arg) {
  current = Listener{notice, arg};
}

WaitListener::~WaitListener() { current = Listener{prev_notice_, prev_arg_}; }

}  // namespace qv
