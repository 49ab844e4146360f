// What a Windows host can do to kib's standard streams that the fixture's runner never does:
// start kib with no standard handles at all. And a home under a user name beyond ASCII, given only
// as USERPROFILE, as Windows gives it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kib_tests/kib_home.hpp"

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// Starts `kib hook-check` with the given standard handles (inheritable, or null for none) and
// waits for its exit code.
DWORD run_with_handles(HANDLE input, HANDLE output, HANDLE error) {
  std::wstring command_line = L"\"" + kib_tests::kib_path().wstring() + L"\" hook-check";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION started{};
  EXPECT_TRUE(CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &started))
      << GetLastError();
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 259;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

class KibWindows : public kib_tests::KibHome {
 protected:
  fixture::ScopedEnv env_{env()};
};

// No standard handles at all: nothing to read is an unreadable payload; no primer, no record.
TEST_F(KibWindows, NoStandardHandlesIsAnEmptyPayload) {
  EXPECT_EQ(run_with_handles(nullptr, nullptr, nullptr), 0U);
  EXPECT_FALSE(std::filesystem::exists(home()));
}

// Windows gives the home as USERPROFILE alone, and a user's name may be any text: the path
// travels as UTF-16 from the environment to the file system, never through the ANSI code page.
TEST_F(KibWindows, HomeIsDotZemInAUserProfileBeyondAscii) {
  const std::filesystem::path profile =
      fixture::path_from_utf8("C:\\Users\\Zo\xC3\xAB \xE5\xAE\xB6");
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } cleanup{profile};
  ASSERT_FALSE(std::filesystem::exists(profile)) << "a user of that name exists";
  std::filesystem::create_directories(profile);
  const fixture::ProcessResult out =
      fixture::run_process(kib_tests::kib_path(), {"hook-check"},
                           env({{"ZEM_HOME", std::nullopt},
                                {"HOME", std::nullopt},
                                {"USERPROFILE", fixture::utf8(profile)}}),
                           "{}");
  expect_host_safe(out);
  EXPECT_TRUE(emitted(out)) << out.err;
  EXPECT_EQ(fixture::read_file(profile / ".zem" / "last-seen-version.json"), kib_tests::kRecord);
}

}  // namespace
