// Runs a program and appends its CPU to a log once it ends: "USER_US SYS_US
// MAXRSS_KIB", the kernel's account of the whole process from wait4 (every
// thread, to the microsecond; the shell's time tools print hundredths of a
// second, too coarse for one provider start). Standard input, output and
// error are the program's own, so a plugin host can start a provider through
// it; its exit status is the program's.
//
// Usage: cpu_of LOG PROGRAM [ARG...]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

pid_t child = -1;

// A termination asked of the wrapper is passed on to the program.
void Forward(int sig) {
  if (child > 0) kill(child, sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cpu_of LOG PROGRAM [ARG...]\n");
    return 2;
  }
  child = fork();
  if (child < 0) {
    std::perror("cpu_of: fork");
    return 1;
  }
  if (child == 0) {
    execv(argv[2], argv + 2);
    std::fprintf(stderr, "cpu_of: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  struct sigaction sa {};
  sa.sa_handler = Forward;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  int status = 0;
  rusage ru{};
  while (wait4(child, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      std::perror("cpu_of: wait4");
      return 1;
    }
  }
  if (FILE* log = std::fopen(argv[1], "a")) {
    std::fprintf(
        log, "%ld %ld %ld\n", static_cast<long>(ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec),
        static_cast<long>(ru.ru_stime.tv_sec * 1000000 + ru.ru_stime.tv_usec), ru.ru_maxrss);
    std::fclose(log);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
