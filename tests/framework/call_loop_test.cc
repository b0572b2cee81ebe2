/*
 * Runs a CallLoop behind a real gRPC server on a unix socket and checks which thread each call ran
 * on. The registered methods reply with their own thread's id, so comparing two replies tells
 * whether two calls shared a thread. Methods that wait park at one Gate shared with the test: the
 * test waits until enough calls are parked, probes other methods meanwhile, then opens it.
 */
#include "framework/call_loop.h"

#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/wait_notice.h"

namespace framework {
namespace {

std::string ThreadName() {
  std::ostringstream s;
  s << std::this_thread::get_id();
  return s.str();
}

grpc::ByteBuffer Bytes(const std::string& text) {
  grpc::Slice slice(text);
  return grpc::ByteBuffer(&slice, 1);
}

// A buffer may hold its bytes in several slices, so they are joined; one that can't be dumped
// reads as empty text.
std::string Text(const grpc::ByteBuffer& b) {
  std::vector<grpc::Slice> slices;
  if (!b.Dump(&slices).ok()) return "";
  std::string out;
  for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

// A method answering the name of the thread it ran on.
Rpc Answering(bool may_wait, std::function<void()> before = nullptr) {
  Rpc rpc;
  rpc.may_wait = may_wait;
  rpc.run = [before = std::move(before)](grpc::ByteBuffer*, grpc::ByteBuffer* out) {
    // Runs ahead of the reply, so a method blocked here stays unanswered until the gate opens.
    if (before) before();
    *out = Bytes(ThreadName());
    return grpc::Status::OK;
  };
  rpc.kind = [](grpc::ByteBuffer* in) { return Text(*in); };
  return rpc;
}

// A gate the waiting methods wait at until it opens.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    // Counts arrivals and never goes down: after three calls have come and gone, AwaitWaiting(3)
    // still returns true at once.
    ++waiting_;
    // Wait and AwaitWaiting sleep on the same condition variable with different predicates, so all
    // sleepers are woken; waking one might pick another parked method instead of the test.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  bool AwaitWaiting(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

class CallLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unordered_map<std::string, Rpc> rpcs;
    rpcs["/t/Compute"] = Answering(false);
    rpcs["/t/ReadLocal"] = Answering(true);
    rpcs["/t/ReadRemote"] = Answering(true, [this] {
      qv::AboutToWait();
      gate_.Wait();
    });
    rpcs["/t/ReadUnannounced"] = Answering(true, [this] { gate_.Wait(); });
    rpcs_ = std::make_unique<RpcTable>(std::move(rpcs));
    services_ = std::make_unique<CallServices>(rpcs_.get());
    // The process id keeps test processes running side by side from binding the same path.
    socket_ = "unix:" + std::string(::testing::TempDir()) + "call_loop_" +
              std::to_string(getpid()) + ".sock";
    grpc::ServerBuilder builder;
    builder.AddListeningPort(socket_, grpc::InsecureServerCredentials());
    services_->RegisterWith(&builder);
    cq_ = builder.AddCompletionQueue();
    server_ = builder.BuildAndStart();
    ASSERT_NE(server_, nullptr);
    loop_ = std::make_unique<CallLoop>(services_.get(), cq_.get());
    std::promise<std::string> holder;
    serving_ = std::thread([this, &holder] {
      holder.set_value(ThreadName());
      loop_->Run();
    });
    // Blocks until the serving thread has stored its id, so holder_ is set before a test body
    // compares against it.
    holder_ = holder.get_future().get();
    channel_ = grpc::CreateChannel(socket_, grpc::InsecureChannelCredentials());
    stub_ = std::make_unique<grpc::GenericStub>(channel_);
  }

  void TearDown() override {
    // Parked methods must be let go first, or their calls would still be in flight during the
    // shutdown. The completion queue is shut down only after its server, as gRPC requires.
    gate_.Open();
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
    cq_->Shutdown();
    serving_.join();
  }

  // The thread the method ran on, or the failure.
  std::string Call(const std::string& method, const std::string& kind = "") {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    // A queue of its own for each call means Next can only return this call's result, so tests may
    // use Call from several threads at once.
    grpc::CompletionQueue cq;
    auto reader = stub_->PrepareUnaryCall(&ctx, method, Bytes(kind), &cq);
    reader->StartCall();
    grpc::ByteBuffer reply;
    grpc::Status st;
    reader->Finish(&reply, &st, reinterpret_cast<void*>(1));
    void* tag = nullptr;
    bool ok = false;
    cq.Next(&tag, &ok);
    return st.ok() ? Text(reply) : "failed: " + st.error_message();
  }

  Gate gate_;
  // Members are destroyed in reverse order, so loop_ goes before the queue and services it was
  // given pointers to.
  std::unique_ptr<RpcTable> rpcs_;
  std::string socket_;
  std::unique_ptr<CallServices> services_;
  std::unique_ptr<grpc::ServerCompletionQueue> cq_;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<CallLoop> loop_;
  std::string holder_;
  std::thread serving_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<grpc::GenericStub> stub_;
};

TEST_F(CallLoopTest, CallsThatNeverWaitRunWhereTheyArrive) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Call("/t/Compute"), holder_);
    EXPECT_EQ(Call("/t/ReadLocal", "local"), holder_);
  }
  // rfind from position 0 matches only at the start, which makes this a prefix check.
  EXPECT_EQ(Call("/t/Unknown").rfind("failed: unknown method /t/Unknown", 0), 0u);
}

TEST_F(CallLoopTest, CallsThatWaitHoldUpNoOthers) {
  // Three waits at once: every other call is still answered meanwhile.
  std::vector<std::future<std::string>> waiting;
  for (int i = 0; i < 3; ++i) {
    // A deferred launch would not start the call until get(), and the gate would never see three
    // arrivals.
    waiting.push_back(
        std::async(std::launch::async, [this] { return Call("/t/ReadRemote", "r"); }));
  }
  ASSERT_TRUE(gate_.AwaitWaiting(3));
  std::string holder = Call("/t/Compute");
  // A failure text differs from any thread id, so without this check the EXPECT_NE comparisons
  // below could pass on a failed call.
  EXPECT_EQ(holder.rfind("failed", 0), std::string::npos) << holder;
  EXPECT_EQ(Call("/t/ReadLocal", "local"), holder);
  gate_.Open();
  for (auto& w : waiting) {
    std::string thread = w.get();
    EXPECT_EQ(thread.rfind("failed", 0), std::string::npos) << thread;
    EXPECT_NE(thread, holder);
  }
  // Calls of a kind that waited go to a spare at once; other kinds stay where they arrive.
  std::string remote = Call("/t/ReadRemote", "r");
  // The gate is open by now, so this call doesn't block; it is expected elsewhere only because
  // earlier calls of kind "r" waited.
  EXPECT_EQ(remote.rfind("failed", 0), std::string::npos) << remote;
  EXPECT_NE(remote, Call("/t/Compute"));
  EXPECT_EQ(Call("/t/ReadLocal", "local"), Call("/t/Compute"));
}

// A wait nobody announced holds the other calls up for a moment only.
TEST_F(CallLoopTest, AWaitNobodyAnnouncedHoldsOthersUpForAMomentOnly) {
  auto first = std::async(std::launch::async, [this] { return Call("/t/ReadUnannounced", "u"); });
  ASSERT_TRUE(gate_.AwaitWaiting(1));
  // Once it is taken for a call that waits, the next of its kind goes to a spare.
  auto second = std::async(std::launch::async, [this] { return Call("/t/ReadUnannounced", "u"); });
  // The second arrival is seen while the first is still parked, so two threads are held at the
  // gate when Compute is called.
  ASSERT_TRUE(gate_.AwaitWaiting(2));
  std::string holder = Call("/t/Compute");
  EXPECT_EQ(holder.rfind("failed", 0), std::string::npos) << holder;
  gate_.Open();
  EXPECT_NE(first.get(), holder);
  EXPECT_NE(second.get(), holder);
}

}  // namespace
}  // namespace framework
