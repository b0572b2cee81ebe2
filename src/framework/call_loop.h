// CallLoop: serves the plugin's calls from one completion queue.
//
// Terraform is the only client and most of its calls (validate, upgrade, plan,
// the read of an object kept in the state alone) are a few microseconds of
// work, so a call is read, answered and finished on the thread where it
// arrived: no thread hand-over. One thread at a time takes calls from the
// queue (the holder). A method that may wait on the service runs there too
// until it announces a wait (qv::AboutToWait, base/wait_notice.h: the API
// client does before every request); the holder then passes the queue to a
// spare thread, so a slow read of one object never holds up the calls of the
// others, and becomes a spare itself once it has answered; a call that runs
// there long without announcing a wait is taken for one that waits all the
// same. Which calls wait is learnt per method and resource type: once a call
// of a kind waited, the next ones go to a spare at once (the holder keeps
// polling, which costs a wake-up less than passing the queue), until one of
// them does not wait. Spares are started as needed and kept. Stop is never a
// method that may wait, so it always reaches the calls it cancels.
#pragma once

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framework/grpc_services.h"

namespace framework {

class CallLoop {
 public:
  // Neither is owned; both outlive the loop.
  CallLoop(grpc::AsyncGenericService* service, grpc::ServerCompletionQueue* cq,
           const RpcTable* rpcs)
      : service_(service), cq_(cq), rpcs_(rpcs) {}
  ~CallLoop();
  CallLoop(const CallLoop&) = delete;
  CallLoop& operator=(const CallLoop&) = delete;

  // Serves until the server is shut down and then the queue (in that order);
  // returns once every thread it started has ended.
  void Run();

 private:
  struct Call;
  // What a spare is woken for: a call to run, or (call null) the queue.
  struct Job {
    Call* call = nullptr;
    const Rpc* rpc = nullptr;
  };
  void Await();
  // Takes calls from the queue while this thread holds it: false once the
  // queue is shut down, true once the thread has passed it on.
  bool Hold();
  // A spare's life: runs the jobs it is given until serving ends.
  void Spare();
  void GiveLocked(Job job);
  // The call running where it arrived waits: the queue goes to a spare.
  void PassOnLocked(Call* call);
  // A call that may wait, in the holder; true when it passed the queue on.
  bool RunHere(Call* call, const Rpc& rpc);
  // A call that may wait, run by a spare; its answer goes back to the holder.
  void RunAway(Call* call, const Rpc& rpc);
  // Passes the queue on for a call that has run where it arrived too long.
  void Guard();
  void Reply(Call* call);

  grpc::AsyncGenericService* service_;
  grpc::ServerCompletionQueue* cq_;
  const RpcTable* rpcs_;

  std::mutex mu_;
  std::condition_variable work_;  // a job is given, or serving ends
  std::deque<Job> jobs_;          // the queue first
  size_t idle_ = 0;               // spares waiting for a job
  bool ended_ = false;            // the queue is shut down
  std::vector<std::thread> threads_;
  std::unordered_map<std::string, bool> waits_;  // by kind: whether its last call waited
  // The call that may wait running in the holder, since when, and the guard
  // that passes the queue on when it runs too long without announcing a wait.
  Call* running_here_ = nullptr;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::time_point last_here_;
  std::thread guard_;
  std::condition_variable guard_wake_;
  bool guarding_ = false;  // the guard looks (otherwise it waits to be woken)
};

}  // namespace framework
