// A standard input that Windows can neither wait on nor look into (PeekNamedPipe fails): a
// socket here, as a pipe handed over from outside Windows can be. The host leaves it open, and
// kib still answers within its limits: a whole payload after its short grace, one that never
// ends after 2 s without a byte.
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/kib_home.hpp"

namespace {

using namespace std::chrono_literals;

// A socket or a handle of this test's, released once.
template <class T, auto kRelease>
class Owned {
 public:
  Owned(T value, bool valid) : value_(value), valid_(valid) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (valid_) {
      kRelease(value_);
    }
  }
  T get() const { return value_; }

 private:
  T value_;
  bool valid_;
};

using Socket = Owned<SOCKET, closesocket>;
using OwnedHandle = Owned<HANDLE, CloseHandle>;

Socket own(SOCKET socket) {
  return {socket, socket != INVALID_SOCKET};
}
class Winsock {
 public:
  Winsock() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  ~Winsock() {
    if (started_) {
      WSACleanup();
    }
  }
  bool started() const { return started_; }

 private:
  WSADATA data_{};
  bool started_ = false;
};

// Sockets made without WSA_FLAG_OVERLAPPED, so that a child's ReadFile on one blocks as on a
// pipe.
SOCKET plain_socket() {
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
}

struct SocketRun {
  std::string out;
  std::string err;
  DWORD exit_code = STILL_ACTIVE;
  std::chrono::milliseconds took{};
};

class KibUnpeekableInput : public kib_tests::KibHome {
 protected:
  // kib hook-check with `payload` sent on a connected socket as its standard input, which stays
  // open until kib has ended; its output goes to files.
  SocketRun hook_on_socket(const std::string& payload) const {
    SocketRun run;
    const Winsock winsock;
    EXPECT_TRUE(winsock.started());
    const Socket listener = own(plain_socket());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    EXPECT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(listener.get(), 1), 0);
    EXPECT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    const Socket host = own(plain_socket());
    EXPECT_EQ(connect(host.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    const Socket input = own(accept(listener.get(), nullptr, nullptr));
    EXPECT_NE(input.get(), INVALID_SOCKET);
    EXPECT_TRUE(SetHandleInformation(reinterpret_cast<HANDLE>(input.get()), HANDLE_FLAG_INHERIT,
                                     HANDLE_FLAG_INHERIT));
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::filesystem::path out_path = dir_.path() / "out.txt";
    const std::filesystem::path err_path = dir_.path() / "err.txt";
    const auto output_file = [&](const std::filesystem::path& path) {
      const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      return std::make_unique<OwnedHandle>(file, file != INVALID_HANDLE_VALUE);
    };
    std::unique_ptr<OwnedHandle> out = output_file(out_path);
    std::unique_ptr<OwnedHandle> err = output_file(err_path);
    EXPECT_EQ(send(host.get(), payload.data(), static_cast<int>(payload.size()), 0),
              static_cast<int>(payload.size()));

    const fixture::ScopedEnv env(this->env());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = reinterpret_cast<HANDLE>(input.get());
    startup.hStdOutput = out->get();
    startup.hStdError = err->get();
    std::wstring command = L"\"" + kib_tests::kib_path().wstring() + L"\" hook-check";
    PROCESS_INFORMATION started{};
    const auto start = std::chrono::steady_clock::now();
    const bool ok = CreateProcessW(kib_tests::kib_path().c_str(), command.data(), nullptr, nullptr,
                                   TRUE, 0, nullptr, nullptr, &startup, &started) != FALSE;
    EXPECT_TRUE(ok) << GetLastError();
    if (ok) {
      const OwnedHandle process(started.hProcess, true);
      const OwnedHandle thread(started.hThread, true);
      // A ceiling against a hang, far above the limits under test.
      if (WaitForSingleObject(process.get(), 30000) == WAIT_TIMEOUT) {
        TerminateProcess(process.get(), 124);
        WaitForSingleObject(process.get(), INFINITE);
      }
      run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      GetExitCodeProcess(process.get(), &run.exit_code);
    }
    out.reset();
    err.reset();
    run.out = fixture::read_file(out_path).value_or("");
    run.err = fixture::read_file(err_path).value_or("");
    return run;
  }
};

TEST_F(KibUnpeekableInput, AWholePayloadLeftOpenIsAnswered) {
  const SocketRun run = hook_on_socket(R"({"session_id":"s"})");
  EXPECT_EQ(run.exit_code, 0U) << run.err;
  EXPECT_NE(run.out.find(kib_tests::kMarker), std::string::npos) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.took, 10s);
}

TEST_F(KibUnpeekableInput, APayloadThatNeverEndsIsGivenUp) {
  const SocketRun run = hook_on_socket(R"({"session_id":)");
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "kib hook-check: cannot read the hook payload: the payload did not end: no byte came "
            "for 2 s; primer not shown\n");
  EXPECT_LT(run.took, 10s);
}

}  // namespace
