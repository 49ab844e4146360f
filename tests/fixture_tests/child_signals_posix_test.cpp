// The runner's child starts clean whatever the test process does with signals, and a wait that
// cannot succeed fails loudly instead of hanging. POSIX signals are what is under test here.
#include <gtest/gtest.h>

#include <pthread.h>
#include <csignal>

#include <sstream>
#include <string>

#include "harness/platform.hpp"

namespace {

// The value of a "Name:\t<hex>" line of /proc/<pid>/status.
unsigned long long status_mask(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":")) {
      return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    }
  }
  ADD_FAILURE() << "no " << name << " in " << status;
  return ~0ULL;
}

// Sets a signal's disposition for the scope of a test.
class Disposition {
 public:
  Disposition(int signal, void (*handler)(int)) : signal_(signal) {
    saved_ = std::signal(signal, handler);
  }
  Disposition(const Disposition&) = delete;
  Disposition& operator=(const Disposition&) = delete;
  ~Disposition() { std::signal(signal_, saved_); }

 private:
  int signal_;
  void (*saved_)(int);
};

// Blocks SIGPIPE in this thread for the scope of a test.
class BlockedSigpipe {
 public:
  BlockedSigpipe() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &saved_);
  }
  BlockedSigpipe(const BlockedSigpipe&) = delete;
  BlockedSigpipe& operator=(const BlockedSigpipe&) = delete;
  ~BlockedSigpipe() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_{};
};

TEST(ChildSignals, ChildStartsWithAnEmptyMaskAndSigpipeAtItsDefault) {
  const Disposition ignored(SIGPIPE, SIG_IGN);
  const BlockedSigpipe blocked;
  const fixture::ProcessResult out =
      fixture::run_process("/bin/cat", {"/proc/self/status"}, {}, "");
  ASSERT_TRUE(out.status.success()) << out.err;
  EXPECT_EQ(status_mask(out.out, "SigBlk"), 0U);
  EXPECT_EQ(status_mask(out.out, "SigIgn") & (1ULL << (SIGPIPE - 1)), 0U);
}

TEST(ChildSignals, AWaitThatCannotSucceedThrowsInsteadOfHanging) {
  // With SIGCHLD ignored the kernel reaps children itself, and waiting for one fails (ECHILD).
  const Disposition ignored(SIGCHLD, SIG_IGN);
  EXPECT_THROW(fixture::run_process("/bin/true", {}, {}, ""), std::system_error);
}

}  // namespace
