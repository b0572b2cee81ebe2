// Waits announced before they begin: code about to wait on something outside
// the process (the network, a timer, another call's request) calls
// qv::AboutToWait(), and whoever runs calls on the current thread (the plugin
// server, which runs each call where it arrived) lets another thread take
// calls meanwhile. Code that never waits never pays for a thread hand-over.
//
// Per thread; AboutToWait costs a thread-local read when nobody listens.
#pragma once

#include <mutex>

namespace qv {

// Runs the current thread's listener, once: later calls do nothing until a
// new listener is set.
void AboutToWait();

// Makes notice(arg) the current thread's listener for the life of the object
// (the one before it is restored after).
class WaitListener {
 public:
  WaitListener(void (*notice)(void*), void* arg);
  ~WaitListener();
  WaitListener(const WaitListener&) = delete;
  WaitListener& operator=(const WaitListener&) = delete;

 private:
  void (*prev_notice_)(void*);
  void* prev_arg_;
};

// A lock of mu that announces its wait first when another thread holds mu.
class AnnouncedLock {
 public:
  explicit AnnouncedLock(std::mutex& mu) : mu_(mu) {
    if (mu_.try_lock()) return;
    AboutToWait();
    mu_.lock();
  }
  ~AnnouncedLock() { mu_.unlock(); }
  AnnouncedLock(const AnnouncedLock&) = delete;
  AnnouncedLock& operator=(const AnnouncedLock&) = delete;

 private:
  std::mutex& mu_;
};

}  // namespace qv
