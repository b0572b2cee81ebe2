// CallLoop: serves the plugin's calls from one completion queue on one thread.
//
// Terraform is the only client and most of its calls (validate, upgrade, plan)
// are a few microseconds of work, so each is read, answered and finished on the
// thread where it arrived: no call is handed from thread to thread. Methods that
// may wait on the service run on worker threads, started as needed and kept,
// so a slow read of one object never holds up the calls of the others; their
// answers are sent from the loop's thread.
#pragma once

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/grpc_services.h"

namespace framework {

class CallLoop {
 public:
  // Neither is owned; both outlive the loop.
  CallLoop(grpc::AsyncGenericService* service, grpc::ServerCompletionQueue* cq,
           const RpcTable* rpcs)
      : service_(service), cq_(cq), rpcs_(rpcs) {}
  // Joins the workers; the calls they ran have all ended once the server is shut down.
  ~CallLoop();
  CallLoop(const CallLoop&) = delete;
  CallLoop& operator=(const CallLoop&) = delete;

  // Serves until the server is shut down and then the queue (in that order).
  void Run();

 private:
  struct Call;
  void Await();
  void Answer(Call* call, const Rpc& rpc);
  void Reply(Call* call, const grpc::Status& st);
  void RunOnWorker(std::function<void()> job);
  void WorkerLoop();

  grpc::AsyncGenericService* service_;
  grpc::ServerCompletionQueue* cq_;
  const RpcTable* rpcs_;

  std::mutex mu_;
  std::condition_variable work_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace framework
