#include "framework/call_loop.h"

#include <grpcpp/alarm.h>

#include <optional>

#include "base/wait_notice.h"

namespace framework {
namespace {

using Clock = std::chrono::steady_clock;

// Far above Terraform's default parallelism of ten, with room for its extra
// calls and for a raised parallelism; more calls than this that wait at once
// queue for a spare.
constexpr size_t kMaxThreads = 256;

// A call that may wait and runs where it arrived but has not announced a
// wait in this long is taken for one that waits all the same: the queue is
// passed on, so a wait nobody announced holds the others up this long at most.
constexpr auto kUnannouncedWait = std::chrono::milliseconds(20);
// The guard stops looking this long after the last such call.
constexpr auto kGuardIdle = std::chrono::seconds(1);

}  // namespace

CallServices::Unary::Unary(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    AddMethod(new grpc::internal::RpcServiceMethod(names[i].c_str(),
                                                   grpc::internal::RpcMethod::NORMAL_RPC, nullptr));
    MarkMethodRaw(static_cast<int>(i));
  }
}

CallServices::CallServices(const RpcTable* rpcs)
    : rpcs_(rpcs), unary_names_(rpcs->UnaryMethods()), unary_(unary_names_) {
  for (const std::string& name : unary_names_) unary_rpcs_.push_back(rpcs->Find(name));
}

void CallServices::RegisterWith(grpc::ServerBuilder* builder) {
  builder->RegisterService(&unary_);
  builder->RegisterAsyncGenericService(&generic_);
}

void CallServices::RequestUnary(size_t i, grpc::ServerContext* ctx, grpc::ByteBuffer* request,
                                grpc::ServerAsyncResponseWriter<grpc::ByteBuffer>* writer,
                                grpc::ServerCompletionQueue* cq, void* tag) {
  unary_.Request(i, ctx, request, writer, cq, tag);
}

// One call from its arrival to its end; it is its own completion tag.
struct CallLoop::Call {
  enum class Step { kArrived, kRequestRead, kAnswered, kEnded };
  explicit Call(size_t method) : method(method) {}
  virtual ~Call() = default;
  virtual const std::string& Method() const = 0;
  // Sends `reply` (when the status is OK) and `status`, `this` the tag.
  virtual void Finish() = 0;

  const size_t method;  // the unary method's index, or past the last: another
  Step step = Step::kArrived;
  grpc::ByteBuffer request;
  grpc::ByteBuffer reply;
  grpc::Status status;
  std::string kind;     // of a method that may wait: the method and the resource type
  bool passed = false;  // it passed the queue on while it ran where it arrived (under mu_)
  // Brings the answer of a call run elsewhere back to the queue; made only then.
  std::optional<grpc::Alarm> back;
};

// A call of a unary method: it arrives with its request.
struct CallLoop::UnaryCall : Call {
  UnaryCall(size_t method, const std::string* name) : Call(method), name(name) {}
  const std::string& Method() const override { return *name; }
  void Finish() override {
    if (!status.ok()) {
      writer.FinishWithError(status, this);
      return;
    }
    if (!reply.Valid()) {
      grpc::Slice empty;
      reply = grpc::ByteBuffer(&empty, 1);
    }
    writer.Finish(reply, status, this);
  }

  const std::string* name;
  grpc::ServerContext ctx;
  grpc::ServerAsyncResponseWriter<grpc::ByteBuffer> writer{&ctx};
};

// A call of another method: its request is read once it has arrived.
struct CallLoop::OtherCall : Call {
  using Call::Call;
  const std::string& Method() const override { return ctx.method(); }
  void Finish() override {
    if (status.ok() && reply.Valid()) {
      stream.WriteAndFinish(reply, grpc::WriteOptions(), status, this);
    } else {
      stream.Finish(status, this);
    }
  }

  grpc::GenericServerContext ctx;
  grpc::GenericServerAsyncReaderWriter stream{&ctx};
};

CallLoop::~CallLoop() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  if (guard_.joinable()) guard_.join();
}

void CallLoop::Await(size_t i) {
  if (i < services_->unary_count()) {
    auto* call = new UnaryCall(i, &services_->unary_name(i));
    services_->RequestUnary(i, &call->ctx, &call->request, &call->writer, cq_, call);
    return;
  }
  auto* call = new OtherCall(i);
  services_->generic()->RequestCall(&call->ctx, &call->stream, cq_, cq_, call);
}

void CallLoop::Run() {
  for (size_t i = 0; i <= services_->unary_count(); ++i) Await(i);
  if (Hold()) Spare();
  // Serving has ended: nobody starts a thread any more.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
  if (guard_.joinable()) guard_.join();
}

bool CallLoop::Hold() {
  void* tag = nullptr;
  bool ok = false;
  while (cq_->Next(&tag, &ok)) {
    auto* call = static_cast<Call*>(tag);
    switch (call->step) {
      case Call::Step::kArrived: {
        if (!ok) {  // the server is shutting down: no more calls
          delete call;
          break;
        }
        Await(call->method);
        if (call->method < services_->unary_count()) {
          if (Serve(call, &services_->unary_rpc(call->method))) return true;
          break;
        }
        call->step = Call::Step::kRequestRead;
        auto* other = static_cast<OtherCall*>(call);
        other->stream.Read(&call->request, call);
        break;
      }
      case Call::Step::kRequestRead:
        if (!ok) {
          call->status = grpc::Status(grpc::StatusCode::CANCELLED, "no request");
          Reply(call);
          break;
        }
        if (Serve(call, services_->rpcs().Find(call->Method()))) return true;
        break;
      case Call::Step::kAnswered:
        Reply(call);
        break;
      case Call::Step::kEnded:
        delete call;
        break;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;
  work_.notify_all();
  guard_wake_.notify_all();
  return false;
}

void CallLoop::Spare() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ++idle_;
      work_.wait(lock, [&] { return !jobs_.empty() || ended_; });
      --idle_;
      if (jobs_.empty()) return;  // serving has ended
      job = jobs_.front();
      jobs_.pop_front();
    }
    if (job.call == nullptr) {
      if (!Hold()) return;
    } else {
      RunAway(job.call, *job.rpc);
    }
  }
}

void CallLoop::GiveLocked(Job job) {
  if (job.call == nullptr) {
    jobs_.push_front(job);  // nobody takes calls until a spare has the queue
  } else {
    jobs_.push_back(job);
  }
  // The queue always gets a thread: with every thread waiting on the service,
  // nothing else would take calls (Stop among them).
  if (jobs_.size() > idle_ && (threads_.size() < kMaxThreads || job.call == nullptr)) {
    threads_.emplace_back([this] { Spare(); });
  } else {
    work_.notify_one();
  }
}

void CallLoop::PassOnLocked(Call* call) {
  if (call->passed) return;
  call->passed = true;
  waits_[call->kind] = true;
  GiveLocked({});
}

bool CallLoop::Serve(Call* call, const Rpc* rpc) {
  if (rpc == nullptr) {
    call->status =
        grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "unknown method " + call->Method());
    Reply(call);
    return false;
  }
  if (!rpc->may_wait) {
    call->status = rpc->run(&call->request, &call->reply);
    Reply(call);
    return false;
  }
  call->kind = call->Method();
  if (rpc->kind) call->kind += "\n" + rpc->kind(&call->request);
  return RunHere(call, *rpc);
}

bool CallLoop::RunHere(Call* call, const Rpc& rpc) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = waits_.find(call->kind);
    if (it != waits_.end() && it->second) {
      // Calls of this kind waited the last time: a spare runs it, and the
      // queue stays here.
      GiveLocked({call, &rpc});
      return false;
    }
    running_here_ = call;
    since_ = Clock::now();
    last_here_ = since_;
    if (!guard_.joinable()) {
      guarding_ = true;
      guard_ = std::thread([this] { Guard(); });
    } else if (!guarding_) {
      guard_wake_.notify_one();
    }
  }
  {
    struct Notice {
      CallLoop* loop;
      Call* call;
    } notice{this, call};
    qv::WaitListener listener(
        [](void* arg) {
          auto* n = static_cast<Notice*>(arg);
          std::lock_guard<std::mutex> lock(n->loop->mu_);
          n->loop->PassOnLocked(n->call);
        },
        &notice);
    call->status = rpc.run(&call->request, &call->reply);
  }
  bool passed = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Once passed on, another holder may be running a call of its own here.
    if (running_here_ == call) running_here_ = nullptr;
    passed = call->passed;
  }
  if (!passed) {
    Reply(call);
    return false;
  }
  // The answer goes to the thread holding the queue (an alarm due at once) to
  // be sent: a reply started on a thread that does not poll costs gRPC a
  // further hand-over to its own executor thread.
  call->step = Call::Step::kAnswered;
  call->back.emplace().Set(cq_, gpr_time_0(GPR_CLOCK_MONOTONIC), call);
  return true;
}

void CallLoop::RunAway(Call* call, const Rpc& rpc) {
  bool announced = false;
  const Clock::time_point began = Clock::now();
  {
    qv::WaitListener listener([](void* arg) { *static_cast<bool*>(arg) = true; }, &announced);
    call->status = rpc.run(&call->request, &call->reply);
  }
  if (!announced && Clock::now() - began < kUnannouncedWait) {
    std::lock_guard<std::mutex> lock(mu_);
    waits_[call->kind] = false;  // it did not wait: the next runs where it arrives
  }
  call->step = Call::Step::kAnswered;
  call->back.emplace().Set(cq_, gpr_time_0(GPR_CLOCK_MONOTONIC), call);
}

void CallLoop::Guard() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!ended_) {
    Clock::time_point now = Clock::now();
    if (running_here_ != nullptr && !running_here_->passed && now - since_ >= kUnannouncedWait) {
      PassOnLocked(running_here_);
    }
    if (running_here_ == nullptr && now - last_here_ >= kGuardIdle) {
      guarding_ = false;  // quiet: woken by the next call that runs here
      guard_wake_.wait(lock);
      guarding_ = true;
    } else {
      guard_wake_.wait_for(lock, kUnannouncedWait / 2);
    }
  }
}

void CallLoop::Reply(Call* call) {
  call->step = Call::Step::kEnded;
  call->Finish();
}

}  // namespace framework
