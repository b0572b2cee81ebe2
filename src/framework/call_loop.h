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
#include <grpcpp/impl/service_type.h>
#include <grpcpp/support/async_unary_call.h>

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

// The services a CallLoop serves, registered with the server before it starts:
// the table's unary methods by name, each call arriving with its request, and
// a generic service for the rest (the streaming ones; names nobody serves).
class CallServices {
 public:
  // `rpcs` is not owned and outlives the services.
  explicit CallServices(const RpcTable* rpcs);
  void RegisterWith(grpc::ServerBuilder* builder);

  const RpcTable& rpcs() const { return *rpcs_; }
  size_t unary_count() const { return unary_rpcs_.size(); }
  const std::string& unary_name(size_t i) const { return unary_names_[i]; }
  const Rpc& unary_rpc(size_t i) const { return *unary_rpcs_[i]; }
  // Asks for the next call of unary method i, its request read into `request`.
  void RequestUnary(size_t i, grpc::ServerContext* ctx, grpc::ByteBuffer* request,
                    grpc::ServerAsyncResponseWriter<grpc::ByteBuffer>* writer,
                    grpc::ServerCompletionQueue* cq, void* tag);
  grpc::AsyncGenericService* generic() { return &generic_; }

 private:
  class Unary : public grpc::Service {
   public:
    explicit Unary(const std::vector<std::string>& names);
    void Request(size_t i, grpc::ServerContext* ctx, grpc::ByteBuffer* request,
                 grpc::ServerAsyncResponseWriter<grpc::ByteBuffer>* writer,
                 grpc::ServerCompletionQueue* cq, void* tag) {
      RequestAsyncUnary(static_cast<int>(i), ctx, request, writer, cq, cq, tag);
    }
  };
  const RpcTable* rpcs_;
  std::vector<std::string> unary_names_;
  std::vector<const Rpc*> unary_rpcs_;
  Unary unary_;
  grpc::AsyncGenericService generic_;
};

class CallLoop {
 public:
  // Neither is owned; both outlive the loop.
  CallLoop(CallServices* services, grpc::ServerCompletionQueue* cq)
      : services_(services), cq_(cq) {}
  ~CallLoop();
  CallLoop(const CallLoop&) = delete;
  CallLoop& operator=(const CallLoop&) = delete;

  // Serves until the server is shut down and then the queue (in that order);
  // returns once every thread it started has ended.
  void Run();

 private:
  struct Call;
  struct UnaryCall;
  struct OtherCall;
  // What a spare is woken for: a call to run, or (call null) the queue.
  struct Job {
    Call* call = nullptr;
    const Rpc* rpc = nullptr;
  };
  // Asks for the next call of unary method i, or (i past the last) of another.
  void Await(size_t i);
  // Takes calls from the queue while this thread holds it: false once the
  // queue is shut down, true once the thread has passed it on.
  bool Hold();
  // A spare's life: runs the jobs it is given until serving ends.
  void Spare();
  void GiveLocked(Job job);
  // The call running where it arrived waits: the queue goes to a spare.
  void PassOnLocked(Call* call);
  // Runs the call (its request read) by its table entry, null for a method
  // not served; true when this thread passed the queue on.
  bool Serve(Call* call, const Rpc* rpc);
  // A call that may wait, in the holder; true when it passed the queue on.
  bool RunHere(Call* call, const Rpc& rpc);
  // A call that may wait, run by a spare; its answer goes back to the holder.
  void RunAway(Call* call, const Rpc& rpc);
  // Passes the queue on for a call that has run where it arrived too long.
  void Guard();
  void Reply(Call* call);

  CallServices* services_;
  grpc::ServerCompletionQueue* cq_;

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
