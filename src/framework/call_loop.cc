#include "framework/call_loop.h"

#include <grpcpp/alarm.h>

#include <string>

namespace framework {
namespace {

// Above Terraform's default parallelism of ten, with room for its extra calls;
// more calls than this that may wait queue for a worker.
constexpr size_t kMaxWorkers = 64;

}  // namespace

// One call from its arrival to its end; it is its own completion tag.
struct CallLoop::Call {
  enum class Step { kArrived, kRequestRead, kAnswered, kEnded };
  Step step = Step::kArrived;
  grpc::GenericServerContext ctx;
  grpc::GenericServerAsyncReaderWriter stream{&ctx};
  grpc::ByteBuffer request;
  grpc::ByteBuffer reply;
  grpc::Status status;
  grpc::Alarm back;
};

CallLoop::~CallLoop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void CallLoop::Await() {
  auto* call = new Call;
  service_->RequestCall(&call->ctx, &call->stream, cq_, cq_, call);
}

void CallLoop::Run() {
  Await();
  void* tag = nullptr;
  bool ok = false;
  while (cq_->Next(&tag, &ok)) {
    auto* call = static_cast<Call*>(tag);
    switch (call->step) {
      case Call::Step::kArrived:
        if (!ok) {  // the server is shutting down: no more calls
          delete call;
          break;
        }
        Await();
        call->step = Call::Step::kRequestRead;
        call->stream.Read(&call->request, call);
        break;
      case Call::Step::kRequestRead: {
        const Rpc* rpc = ok ? rpcs_->Find(call->ctx.method()) : nullptr;
        if (rpc == nullptr) {
          call->step = Call::Step::kEnded;
          call->stream.Finish(ok ? grpc::Status(grpc::StatusCode::UNIMPLEMENTED,
                                                "unknown method " + call->ctx.method())
                                 : grpc::Status(grpc::StatusCode::CANCELLED, "no request"),
                              call);
        } else if (rpc->may_wait) {
          // The answer goes back to this thread (an alarm due at once) to be
          // sent: a reply started on another thread costs gRPC a further
          // hand-over to its own executor thread.
          RunOnWorker([this, call, rpc] {
            call->status = rpc->run(&call->request, &call->reply);
            call->step = Call::Step::kAnswered;
            call->back.Set(cq_, gpr_time_0(GPR_CLOCK_MONOTONIC), call);
          });
        } else {
          Answer(call, *rpc);
        }
        break;
      }
      case Call::Step::kAnswered:
        Reply(call, call->status);
        break;
      case Call::Step::kEnded:
        delete call;
        break;
    }
  }
}

void CallLoop::Answer(Call* call, const Rpc& rpc) {
  Reply(call, rpc.run(&call->request, &call->reply));
}

void CallLoop::Reply(Call* call, const grpc::Status& st) {
  call->step = Call::Step::kEnded;
  if (st.ok() && call->reply.Valid()) {
    call->stream.WriteAndFinish(call->reply, grpc::WriteOptions(), st, call);
  } else {
    call->stream.Finish(st, call);
  }
}

void CallLoop::RunOnWorker(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mu_);
  jobs_.push_back(std::move(job));
  if (jobs_.size() > idle_ && workers_.size() < kMaxWorkers) {
    workers_.emplace_back([this] { WorkerLoop(); });
  } else {
    work_.notify_one();
  }
}

void CallLoop::WorkerLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // closing
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace framework
