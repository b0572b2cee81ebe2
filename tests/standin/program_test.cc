// The standin program: first line is the base URL, it serves, and SIGTERM ends it cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The caller closes out with fclose and passes pid to Wait; a pid of -1 means nothing was started.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

Child Spawn(const std::vector<std::string>& args, const std::string& token_env) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  std::string program = QV_STANDIN_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // env holds pointers into these strings, so the vector must be complete before they are taken.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.push_back("QUORVANE_STANDIN_TOKEN=" + token_env);
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, fgets would block instead of seeing end of file if the
  // child exited without printing.
  close(fds[1]);
  child.out = fdopen(fds[0], "r");
  return child;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, so the SIGTERM test passes only if the program handles
  // the signal and exits with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramTest, PrintsBaseUrlServesAndStopsOnSigterm) {
  Child child = Spawn({"--listen", "127.0.0.1:0"}, "env-token");
  ASSERT_GT(child.pid, 0);
  char line[256] = {0};
  ASSERT_NE(fgets(line, sizeof line, child.out), nullptr);
  std::string url(line);
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  ASSERT_EQ(url.substr(url.size() - 4), "/v2\n") << url;
  // stoi stops at the slash: "4123/v2" gives 4123.
  const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));

  httplib::Client client("127.0.0.1", port);
  client.set_default_headers({{"X-Quorvane-Auth-Token", "env-token"}});
  auto r = client.Get("/v2/account/current");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  kill(child.pid, SIGTERM);
  EXPECT_EQ(Wait(child.pid), 0);
  fclose(child.out);
}

TEST(ProgramTest, RefusesNonLoopbackListen) {
  Child child = Spawn({"--listen", "0.0.0.0:0", "--token", "t"}, "");
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(Wait(child.pid), 2);
  fclose(child.out);
}

}  // namespace
