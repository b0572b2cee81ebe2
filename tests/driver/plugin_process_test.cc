// The plugin process as Terraform sees it: start-up, refusals and shutdown.
#include <fcntl.h>
#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "framework/codec.h"
#include "framework/plugin_handshake.h"
#include "plugin_client.h"

namespace {

using tfdriver::LaunchOptions;
using tfdriver::PluginClient;

// QV_TEST_PROVIDER must expand to the path of the provider executable; the fork test below hands
// the same macro to execl.
LaunchOptions TestProvider() {
  LaunchOptions o;
  o.binary = QV_TEST_PROVIDER;
  return o;
}

// A client context serves one call only, so each call makes its own. The deadline turns a plugin
// that hangs into a failed status after ten seconds instead of a test that does not end.
grpc::Status GetSchema(tfplugin5::Provider::StubInterface& stub,
                       tfplugin5::GetProviderSchema::Response* resp) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  return stub.GetSchema(&ctx, {}, resp);
}

TEST(PluginProcess, ServesItsSchemaOverMutualTls) {
  auto c = PluginClient::Start(TestProvider());
  ASSERT_TRUE(c.ok()) << c.status().message();
  EXPECT_EQ((*c)->handshake().network, "unix");
  // The certificate arrives in the handshake itself; an empty one would mean the plugin offered no
  // TLS identity to check.
  EXPECT_FALSE((*c)->handshake().cert_der.empty());
  tfplugin5::GetProviderSchema::Response resp;
  ASSERT_TRUE(GetSchema((*c)->provider(), &resp).ok());
  EXPECT_TRUE(resp.resource_schemas().contains("qvtest_thing"));
  EXPECT_TRUE(resp.data_source_schemas().contains("qvtest_info"));
  EXPECT_TRUE((*c)->Shutdown().ok());
}

TEST(PluginProcess, WithoutCookieExitsOneWithAHint) {
  // mkdtemp writes the final name over the X characters, so this has to be a modifiable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/qvdrv-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  LaunchOptions o = TestProvider();
  o.send_cookie = false;
  // The hint goes to a file because the process has already ended when Start fails, and the test
  // reads it afterwards.
  o.stderr_path = std::string(dir) + "/stderr";
  auto c = PluginClient::Start(o);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.status().message(), "plugin exited before we could connect");
  std::ifstream in(o.stderr_path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("This binary is a plugin"), std::string::npos) << text.str();
  // rmdir removes only an empty directory, so the file must go first.
  unlink(o.stderr_path.c_str());
  rmdir(dir);
}

// Standard output that takes no writes (a file opened for reading): the provider
// says so and ends instead of serving where nobody can find it.
TEST(PluginProcess, AHandshakeThatCannotBeWrittenEndsTheProcess) {
  char dir[] = "/tmp/qvdrv-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string err_path = std::string(dir) + "/stderr";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit code: 99 if the redirections failed, 98 if the exec did.
  // Both differ from the 1 expected of the provider. _exit, unlike exit, leaves the test program's
  // exit handlers and copied output buffers alone.
  if (pid == 0) {
    // Writing to a descriptor opened read-only fails with EBADF, whose text is the "Bad file
    // descriptor" looked for below.
    int in = open("/dev/null", O_RDONLY);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0 || dup2(in, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(99);
    // With the cookie and protocol version in place the provider gets past its start-up checks and
    // reaches the write of the handshake, which is what has to fail here.
    setenv(framework::kMagicCookieKey, framework::kMagicCookieValue, 1);
    setenv("PLUGIN_PROTOCOL_VERSIONS", "5", 1);
    // A client certificate inherited from the environment of the test run would otherwise take
    // part in the start-up.
    unsetenv("PLUGIN_CLIENT_CERT");
    execl(QV_TEST_PROVIDER, QV_TEST_PROVIDER, static_cast<char*>(nullptr));
    _exit(98);
  }
  int status = 0;
  // Polls for up to 200 times 50 ms, ten seconds in all, and stops as soon as waitpid returns
  // something other than 0.
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50 * 1000);
  // If the loop has already reaped the child, this call returns -1 and leaves status as it was. A
  // result of 0 therefore means that the child is still running.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    // Killed and then waited for without WNOHANG, so that a failing test leaves neither a running
    // provider nor a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the provider went on serving without its handshake";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::ifstream in(err_path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("cannot write the handshake to standard output: Bad file descriptor"),
            std::string::npos)
      << text.str();
  unlink(err_path.c_str());
  rmdir(dir);
}

TEST(PluginProcess, WrongClientCertificateIsRefusedAndTheRightOneStillServed) {
  auto c = PluginClient::Start(TestProvider());
  ASSERT_TRUE(c.ok()) << c.status().message();
  // A well-formed certificate with a key of its own, just not the one the plugin was started with.
  // The refusal thus rests on identity and not on a malformed certificate.
  auto stranger = framework::MakeSelfSignedCert(framework::CertCurve::kP521, true);
  ASSERT_TRUE(stranger.ok());
  auto channel = (*c)->ChannelWithIdentity(*stranger);
  auto stub = tfplugin5::Provider::NewStub(channel);
  tfplugin5::GetProviderSchema::Response resp;
  grpc::ClientContext ctx;
  // The short deadline bounds the test if the connection is neither accepted nor refused. Any
  // status but OK passes, so the check does not depend on which error gRPC reports.
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(3));
  grpc::Status st = stub->GetSchema(&ctx, {}, &resp);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(resp.resource_schemas_size(), 0);

  // The client's own channel has to work after the refused connection: one bad peer must not stop
  // the server.
  tfplugin5::GetProviderSchema::Response good;
  EXPECT_TRUE(GetSchema((*c)->provider(), &good).ok());
  EXPECT_TRUE(good.resource_schemas().contains("qvtest_thing"));
  EXPECT_TRUE((*c)->Shutdown().ok());
}

TEST(PluginProcess, ShutdownEndsTheProcessWithinTheGrace) {
  auto c = PluginClient::Start(TestProvider());
  ASSERT_TRUE(c.ok()) << c.status().message();
  // Shutdown reports an error when it had to kill the process.
  EXPECT_TRUE((*c)->Shutdown().ok());
  // A zero wait asks only for a result that is already there, so the process must have ended by
  // the time Shutdown returned.
  auto status = (*c)->WaitExit(std::chrono::milliseconds(0));
  ASSERT_TRUE(status.has_value());
  // WIFEXITED tells a normal exit from death by a signal; the exit code has a meaning only in the
  // first case.
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// grpc.health.v1.Health/Check for service "plugin" answers SERVING. The messages
// are tiny, so they are written by hand: HealthCheckRequest{service = "plugin"}
// and HealthCheckResponse{status = SERVING (1)}.
TEST(PluginProcess, HealthReportsThePluginServing) {
  auto c = PluginClient::Start(TestProvider());
  ASSERT_TRUE(c.ok()) << c.status().message();
  // The generic stub sends raw bytes to a method given by its path, so no generated health classes
  // are needed.
  grpc::GenericStub own((*c)->channel());
  // 0x0a is field 1 with a length-prefixed value and 0x06 the length of "plugin", six bytes.
  const std::string req = std::string("\x0a\x06") + "plugin";
  grpc::Slice slice(req);
  grpc::ByteBuffer in(&slice, 1), out;
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  grpc::Status st;
  // The callback runs on a gRPC thread and holds references to the locals above. The test must not
  // leave this function before `done` is set.
  own.UnaryCall(&ctx, "/grpc.health.v1.Health/Check", grpc::StubOptions(), &in, &out,
                [&](grpc::Status s) {
                  // The notification is sent with the lock held, so the waiting thread cannot
                  // return from wait, and go on to destroy cv, until notify_all is through.
                  std::lock_guard<std::mutex> lock(mu);
                  st = s;
                  done = true;
                  cv.notify_all();
                });
  {
    std::unique_lock<std::mutex> lock(mu);
    // The predicate covers a callback that came before this wait began: done is already true and
    // the wait returns at once.
    cv.wait(lock, [&] { return done; });
  }
  ASSERT_TRUE(st.ok()) << st.error_message();
  std::vector<grpc::Slice> slices;
  ASSERT_TRUE(out.Dump(&slices).ok());
  std::string body;
  // A reply may be split over several slices, so they are joined before comparing.
  for (const auto& s : slices) body.append(reinterpret_cast<const char*>(s.begin()), s.size());
  // 0x08 is field 1 as a varint, followed by its value 1.
  EXPECT_EQ(body, std::string("\x08\x01"));
  EXPECT_TRUE((*c)->Shutdown().ok());
}

// What current Terraform calls beyond the provider's own RPCs gets an answer;
// newer RPCs the provider does not serve answer UNIMPLEMENTED.
TEST(PluginProcess, NewerRpcsAnswerOrAreUnimplemented) {
  auto c = PluginClient::Start(TestProvider());
  ASSERT_TRUE(c.ok()) << c.status().message();
  auto& stub = (*c)->provider();
  // A function and not a fixed time, so each call gets its full ten seconds however long the
  // earlier ones took.
  auto deadline = [] { return std::chrono::system_clock::now() + std::chrono::seconds(10); };
  {
    grpc::ClientContext ctx;
    ctx.set_deadline(deadline());
    tfplugin5::GetResourceIdentitySchemas::Response resp;
    ASSERT_TRUE(stub.GetResourceIdentitySchemas(&ctx, {}, &resp).ok());
    EXPECT_EQ(resp.identity_schemas_size(), 0);
  }
  {
    grpc::ClientContext ctx;
    ctx.set_deadline(deadline());
    tfplugin5::GetProviderMetadata::Response resp;
    ASSERT_TRUE(stub.GetMetadata(&ctx, {}, &resp).ok());
    // The size is asserted before element 0 is read. These counts follow the test provider's maps,
    // so adding a resource or data source there changes them here and in the parallel test below.
    ASSERT_EQ(resp.resources_size(), 1);
    EXPECT_EQ(resp.resources(0).type_name(), "qvtest_thing");
    ASSERT_EQ(resp.data_sources_size(), 1);
    EXPECT_FALSE(resp.server_capabilities().plan_destroy());
  }
  {
    grpc::ClientContext ctx;
    ctx.set_deadline(deadline());
    tfplugin5::GetFunctions::Response resp;
    EXPECT_EQ(stub.GetFunctions(&ctx, {}, &resp).error_code(), grpc::StatusCode::UNIMPLEMENTED);
  }
  {
    // Stop comes last, and the Shutdown after it still has to succeed: answering Stop must not
    // break the orderly end of the process.
    grpc::ClientContext ctx;
    ctx.set_deadline(deadline());
    tfplugin5::Stop::Response resp;
    EXPECT_TRUE(stub.Stop(&ctx, {}, &resp).ok());
  }
  EXPECT_TRUE((*c)->Shutdown().ok());
}

TEST(PluginProcess, ParallelCallsOnOneConnection) {
  auto c = PluginClient::Start(TestProvider());
  ASSERT_TRUE(c.ok()) << c.status().message();
  std::vector<std::thread> threads;
  // Threads only count successes, and the one comparison after the joins turns any failed call
  // into a failed test. The counter is atomic because ten threads raise it.
  std::atomic<int> ok{0};
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&] {
      tfplugin5::GetProviderSchema::Response resp;
      if (GetSchema((*c)->provider(), &resp).ok() && resp.resource_schemas_size() == 1) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 10);
  EXPECT_TRUE((*c)->Shutdown().ok());
}

// Calls that may wait on the service run side by side, and the calls that
// only compute are answered while they wait: three reads of "gather:3" each
// wait for all three to be running, and a schema call goes through meanwhile.
TEST(PluginProcess, WaitingReadsRunSideBySideAndHoldNothingUp) {
  auto c = PluginClient::Start(TestProvider());
  ASSERT_TRUE(c.ok()) << c.status().message();
  // The type has to list the attributes of qvtest_info, since the values are encoded against it.
  auto type =
      framework::ParseTypeJson(R"(["object",{"greeting":"string","id":"string","name":"string"}])");
  ASSERT_TRUE(type.ok());
  // The computed attributes are sent as nulls, as a configuration that cannot set them would have
  // them.
  auto config = framework::EncodeMsgpack(
      framework::Value(framework::Value::Map{
          {"name", framework::Value("gather:3")}, {"greeting", {}}, {"id", {}}}),
      **type);
  ASSERT_TRUE(config.ok());
  std::atomic<int> read{0};
  // Request, response and context are local to each call, so the threads share only the channel,
  // the encoded config and the counter. EXPECT lets a failed read still be counted and its thread
  // end normally.
  auto read_one = [&] {
    tfplugin5::ReadDataSource::Request req;
    req.set_type_name("qvtest_info");
    req.mutable_config()->set_msgpack(*config);
    tfplugin5::ReadDataSource::Response resp;
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    grpc::Status st = (*c)->provider().ReadDataSource(&ctx, req, &resp);
    EXPECT_TRUE(st.ok()) << st.error_message();
    EXPECT_EQ(resp.diagnostics_size(), 0)
        << (resp.diagnostics_size() ? resp.diagnostics(0).summary() : "");
    ++read;
  };
  // Only two reads start at first. With "gather:3" they cannot finish, which keeps the provider
  // busy during the schema call.
  std::vector<std::thread> threads;
  threads.emplace_back(read_one);
  threads.emplace_back(read_one);
  tfplugin5::GetProviderSchema::Response schema;
  // If waiting reads used up what the server needs to answer calls, this one would be held up
  // until they gave up.
  EXPECT_TRUE(GetSchema((*c)->provider(), &schema).ok());
  EXPECT_EQ(read.load(), 0);  // the first two are still waiting for the third
  // The third arrival makes the provider's count 3, which releases all three reads together.
  threads.emplace_back(read_one);
  for (auto& t : threads) t.join();
  EXPECT_EQ(read.load(), 3);
  EXPECT_TRUE((*c)->Shutdown().ok());
}

// A read of "gather:2" alone waits (ten seconds at most) for a second one.
struct WaitingRead {
  // The thread works on this object's members through `this`, so the object must stay where it is
  // until Join has returned. `c` must outlive the call too.
  explicit WaitingRead(PluginClient& c) {
    auto type = framework::ParseTypeJson(
        R"(["object",{"greeting":"string","id":"string","name":"string"}])");
    auto config = framework::EncodeMsgpack(
        framework::Value(framework::Value::Map{
            {"name", framework::Value("gather:2")}, {"greeting", {}}, {"id", {}}}),
        **type);
    req.set_type_name("qvtest_info");
    req.mutable_config()->set_msgpack(*config);
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    // Started last, once the request and the deadline are complete, since the thread reads them
    // without a lock.
    thread = std::thread([this, &c] { status = c.provider().ReadDataSource(&ctx, req, &resp); });
  }
  // Has to be called once before the object goes away: destroying a std::thread that is still
  // joinable ends the whole program. status and resp may be read only after it.
  void Join() { thread.join(); }
  tfplugin5::ReadDataSource::Request req;
  tfplugin5::ReadDataSource::Response resp;
  grpc::ClientContext ctx;
  grpc::Status status;
  std::thread thread;
};

// SIGTERM ends the plugin at once, its socket removed, whatever its calls are waiting for.
TEST(PluginProcess, TerminationEndsTheProcessAtOnce) {
  auto c = PluginClient::Start(TestProvider());
  ASSERT_TRUE(c.ok()) << c.status().message();
  WaitingRead read(**c);
  // Gives the read time to reach its wait in the provider. A signal sent earlier could hit an idle
  // process and show nothing about waiting calls.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill((*c)->pid(), SIGTERM), 0);
  // Five seconds is more than the test allows, so a slow end is still measured and then fails the
  // comparison below instead of yielding no exit status.
  std::optional<int> exited = (*c)->WaitExit(std::chrono::seconds(5));
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before the assertions, because a failed ASSERT leaves the function and would destroy a
  // running thread.
  read.Join();
  ASSERT_TRUE(exited.has_value());
  // The read alone would wait about ten seconds, so an end within one second shows that it was not
  // waited for.
  EXPECT_LT(took, std::chrono::seconds(1));
  // The network is "unix", so the address is a path in the file system and access can test for it.
  EXPECT_NE(access((*c)->handshake().address.c_str(), F_OK), 0) << "the socket is left";
}

// The terminal's Ctrl-C reaches the provider's InterruptFn (here: the waiting read gives up),
// and the plugin serves on.
TEST(PluginProcess, CtrlCReachesTheProviderAndTheProcessGoesOn) {
  auto c = PluginClient::Start(TestProvider());
  ASSERT_TRUE(c.ok()) << c.status().message();
  WaitingRead read(**c);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  // Sent to the plugin's pid alone; the test program does not receive the signal itself.
  ASSERT_EQ(kill((*c)->pid(), SIGINT), 0);
  read.Join();
  // Left alone, the read would give up only after ten seconds. Returning within two shows that the
  // interrupt ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The RPC itself succeeds; the interruption is reported inside the response as a diagnostic.
  ASSERT_TRUE(read.status.ok()) << read.status.error_message();
  ASSERT_EQ(read.resp.diagnostics_size(), 1);
  EXPECT_EQ(read.resp.diagnostics(0).summary(), "interrupted");
  tfplugin5::GetProviderSchema::Response schema;
  EXPECT_TRUE(GetSchema((*c)->provider(), &schema).ok());
  EXPECT_TRUE((*c)->Shutdown().ok());
}

}  // namespace
