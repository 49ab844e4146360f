// Every system call that `kib hook-check` makes after start-up, failed in turn under strace's
// fault injection, on the first-run, steady-state and subagent paths. Whatever fails, the host
// sees exit 0 and at most one envelope; the home holds no temporary file and either no sentinel
// or a whole record; a primer is printed only when the record was written, and never on a path
// that skips. The list of calls comes from a traced run, so the sweep follows the code.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kib_tests/kib_home.hpp"

namespace {

using fixture::ProcessResult;

struct Path {
  const char* label;
  std::string payload;
  bool seeded;     // the sentinel records the version before the call
  bool may_prime;  // whether this path may print the primer at all
};

// Names the case in reports and in CTest test names.
void PrintTo(const Path& path, std::ostream* os) {
  *os << path.label;
}

struct Call {
  std::string name;
  int nth;  // which call of that name, counted from the process's first
};

class SyscallFaults : public kib_tests::KibHome, public testing::WithParamInterface<Path> {
 protected:
  void prepare() const {
    std::filesystem::remove_all(home());
    if (GetParam().seeded) {
      std::filesystem::create_directories(home());
      fixture::write_file(sentinel(), kib_tests::kRecord);
    }
  }

  // The calls of a clean run from main's first one (the check of descriptor 0) to the end.
  std::vector<Call> calls_after_start_up() const {
    prepare();
    const std::filesystem::path trace = dir_.path() / "trace.txt";
    const ProcessResult out =
        traced({"-f", "-qq", "-o", trace.string(), "-e", "trace=all"}, GetParam().payload);
    EXPECT_TRUE(out.status.success()) << out.status.describe() << out.err;
    std::istringstream lines(fixture::read_file(trace).value_or(""));
    std::map<std::string, int> seen;
    std::vector<Call> calls;
    bool started = false;
    for (std::string line; std::getline(lines, line);) {
      // "<pid>  name(arguments) = result"
      const std::size_t name_at = line.find_first_not_of(' ', line.find(' '));
      const std::size_t paren = line.find('(', name_at);
      if (name_at == std::string::npos || paren == std::string::npos) {
        continue;
      }
      const std::string name = line.substr(name_at, paren - name_at);
      const int nth = ++seen[name];
      started = started || line.find("fcntl(0, F_GETFD)") != std::string::npos;
      // brk is left out: the kernel never fails it with an error number (it answers with the
      // old break), so an injected one is a fault no system makes; allocation failures show up
      // as mmap's, which are swept.
      if (!started || name == "exit_group" || name == "brk" ||
          name.find_first_of("+-<") != std::string::npos) {
        continue;
      }
#if defined(__SANITIZE_ADDRESS__)
      // The sanitizer's own allocator dies rather than fail a mapping.
      if (name == "mmap" || name == "munmap" || name == "mprotect" || name == "madvise" ||
          name == "brk" || name == "mremap") {
        continue;
      }
#endif
      calls.push_back({name, nth});
    }
    return calls;
  }

  void expect_host_safe_under(const Call& call, const char* error) const {
    prepare();
    const std::string fault = call.name + ":error=" + error + ":when=" + std::to_string(call.nth);
    const ProcessResult out = traced(
        {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call.name, "-e", "inject=" + fault},
        GetParam().payload);
    const std::optional<std::string> record = fixture::read_file(sentinel());
    const bool primed = emitted(out);
    SCOPED_TRACE(fault + "\nstdout: " + out.out + "\nstderr: " + out.err);
    EXPECT_TRUE(out.status.success()) << out.status.describe();
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    if (record) {
      EXPECT_EQ(*record, kib_tests::kRecord);
    }
    if (primed) {
      EXPECT_EQ(record.value_or("none"), kib_tests::kRecord) << "a primer without a record";
      EXPECT_TRUE(GetParam().may_prime) << "a primer on a path that skips";
      EXPECT_EQ(out.out.find('\n'), out.out.size() - 1);
    } else if (!GetParam().may_prime) {
      EXPECT_EQ(out.out, "");
    }
    if (GetParam().seeded) {
      EXPECT_EQ(record.value_or("none"), kib_tests::kRecord) << "the record was lost";
    }
    EXPECT_LE(std::count(out.err.begin(), out.err.end(), '\n'), 1);
  }
};

TEST_P(SyscallFaults, EachFailingCallLeavesTheHostAndTheHomeSound) {
  ASSERT_TRUE(std::filesystem::exists(kib_tests::kStrace))
      << "strace is needed (scripts/bootstrap)";
  const std::vector<Call> calls = calls_after_start_up();
  ASSERT_FALSE(calls.empty()) << "the trace shows no call after start-up";
  for (const Call& call : calls) {
    for (const char* error : {"EIO", "EINTR", "ENOSPC"}) {
      expect_host_safe_under(call, error);
    }
  }
  std::cout << "[ sweep    ] " << GetParam().label << ": " << calls.size() << " calls x 3 errors\n";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SyscallFaults,
    testing::Values(Path{"first_run", R"({"session_id":"s"})", false, true},
                    Path{"steady_state", R"({"session_id":"s"})", true, false},
                    Path{"subagent", R"({"session_id":"s","agent_id":"sub-1"})", false, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
