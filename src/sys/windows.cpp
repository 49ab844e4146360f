// The system unit on Windows: wide (UTF-16) calls only, never the ANSI code page; UTF-8 inside.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sys/errc.hpp"
#include "sys/native.hpp"
#include "sys/windows_category.hpp"

namespace kib::sys::native {
namespace {

std::error_code win_code(DWORD number = GetLastError()) {
  return {static_cast<int>(number), windows_category()};
}

HANDLE handle_of(Stream stream) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a HANDLE travels as a number in Stream
  return reinterpret_cast<HANDLE>(stream.native());
}

Stream stream_of(HANDLE handle) {
  return Stream(reinterpret_cast<std::intptr_t>(handle));
}

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view wide) {
  if (wide.empty()) {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A console read in line mode returns only once Enter is pressed, so input is ready when a
// pressed Enter is queued (in other modes, when any key is); other events (mouse, focus, key
// releases) make the handle signalled without making a read return.
bool console_ready(HANDLE console, DWORD mode, DWORD wait_ms) {
  if (WaitForSingleObject(console, wait_ms) != WAIT_OBJECT_0) {
    return false;
  }
  std::array<INPUT_RECORD, 256> records{};
  DWORD count = 0;
  if (PeekConsoleInputW(console, records.data(), static_cast<DWORD>(records.size()), &count) ==
      FALSE) {
    return true;
  }
  for (DWORD i = 0; i < count; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != FALSE &&
        ((mode & ENABLE_LINE_INPUT) == 0 || record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN)) {
      return true;
    }
  }
  return false;
}

// FileRenameInfoEx; MinGW's headers declare it only past a _WIN32_WINNT that nothing else needs.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool unsupported(DWORD failure) {
  return failure == ERROR_INVALID_PARAMETER || failure == ERROR_NOT_SUPPORTED ||
         failure == ERROR_INVALID_FUNCTION || failure == ERROR_CALL_NOT_IMPLEMENTED;
}

// No such file (or folder above it), in the words every system unit uses, so that the layers
// above can tell it from a file that is there and cannot be opened or made.
std::error_code open_failure(DWORD failure = GetLastError()) {
  if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  return win_code(failure);
}

// Windows refuses to open a folder as a file with "access denied", as it does a file it may not
// read: this tells the two apart.
bool names_a_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Opened opened_or_failure(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) {
    return {{}, open_failure()};
  }
  return {OwnedStream(stream_of(file)), {}};
}

}  // namespace

Stream standard_input() noexcept {
  return stream_of(GetStdHandle(STD_INPUT_HANDLE));
}

Stream standard_output() noexcept {
  return stream_of(GetStdHandle(STD_OUTPUT_HANDLE));
}

Stream standard_error() noexcept {
  return stream_of(GetStdHandle(STD_ERROR_HANDLE));
}

void prepare_process() noexcept {
  // A hook must never wait for a person: no error dialog box, whatever fails. Standard handles
  // are binary already (the C runtime's text mode is never used), and a closed reader shows up
  // as a failed WriteFile, not as a signal.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // No input handle reads as an empty input, as on POSIX; a missing output or error handle
  // already fails every write, which is what a closed stream must do.
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    const HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null_device != INVALID_HANDLE_VALUE) {
      SetStdHandle(STD_INPUT_HANDLE, null_device);  // held for the life of the process
    }
  }
}

namespace {

// What one ReadFile gave, in the words read_once uses.
ReadResult read_result(bool read, DWORD got, DWORD failure) {
  if (read) {
    return {got, {}};
  }
  // A pipe whose writer closed its end reads as a broken pipe: that is the end of input.
  if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) {
    return {0, {}};
  }
  // A pipe in PIPE_NOWAIT mode with nothing in it yet.
  if (failure == ERROR_NO_DATA) {
    return {0, std::make_error_code(std::errc::resource_unavailable_try_again)};
  }
  return {0, win_code(failure)};
}

// Reads a stream that can be neither waited on nor looked at (a pipe that refuses PeekNamedPipe,
// as one handed over from outside Windows can; a socket) on a thread of its own, one read ahead
// at most, so that waiting for input keeps its deadline: the caller waits for the thread's
// result instead of blocking in a read. A read still blocked when kib answers is left to end
// with the process. For standard input alone; made once, never freed.
class ReaderThread {
 public:
  // The reader of `handle`, once started; nothing for any other handle.
  static ReaderThread* of(HANDLE handle) {
    return the_reader != nullptr && the_reader->handle_ == handle ? the_reader : nullptr;
  }
  // Starts the reader of `handle` when none runs yet; nothing when no thread can be had (reads
  // then block as they would have).
  static ReaderThread* start(HANDLE handle) {
    if (the_reader == nullptr) {
      auto* reader = new (std::nothrow) ReaderThread(handle);
      if (reader != nullptr && reader->run_thread()) {
        the_reader = reader;
      }
    }
    return of(handle);
  }

  bool ready(DWORD wait_ms) const { return WaitForSingleObject(ready_, wait_ms) == WAIT_OBJECT_0; }

  // What the thread read, handed out in pieces of `buffer`'s size; waits for it as a read would.
  ReadResult take(std::span<char> buffer) {
    (void)WaitForSingleObject(ready_, INFINITE);
    if (result_.error || result_.size == 0) {
      return result_;  // the end or a failure, to every later read as well
    }
    const std::size_t size = std::min(buffer.size(), result_.size - taken_);
    std::copy_n(data_.data() + taken_, size, buffer.data());
    taken_ += size;
    if (taken_ == result_.size) {
      ResetEvent(ready_);
      SetEvent(wanted_);
    }
    return {size, {}};
  }

 private:
  explicit ReaderThread(HANDLE handle)
      : handle_(handle),
        ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        wanted_(CreateEventW(nullptr, FALSE, TRUE, nullptr)) {}

  bool run_thread() {
    if (ready_ == nullptr || wanted_ == nullptr) {
      return false;
    }
    constexpr SIZE_T kStack = SIZE_T{64} * 1024;  // it only reads into the object's buffer
    const HANDLE thread = CreateThread(nullptr, kStack, run, this, 0, nullptr);
    if (thread == nullptr) {
      return false;
    }
    CloseHandle(thread);
    return true;
  }

  static DWORD WINAPI run(void* self) {
    auto* reader = static_cast<ReaderThread*>(self);
    for (;;) {
      (void)WaitForSingleObject(reader->wanted_, INFINITE);
      DWORD got = 0;
      const bool read = ReadFile(reader->handle_, reader->data_.data(),
                                 static_cast<DWORD>(reader->data_.size()), &got, nullptr) != FALSE;
      reader->result_ = read_result(read, got, read ? ERROR_SUCCESS : GetLastError());
      reader->taken_ = 0;
      SetEvent(reader->ready_);
      if (reader->result_.error || reader->result_.size == 0) {
        return 0;
      }
    }
  }

  static inline ReaderThread* the_reader = nullptr;
  HANDLE handle_;
  HANDLE ready_;
  HANDLE wanted_;
  std::array<char, 65536> data_{};
  ReadResult result_;
  std::size_t taken_ = 0;
};

}  // namespace

ReadResult read_once(Stream in, std::span<char> buffer) noexcept {
  if (ReaderThread* reader = ReaderThread::of(handle_of(in))) {
    return reader->take(buffer);
  }
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30));
  const bool read = ReadFile(handle_of(in), buffer.data(), wanted, &got, nullptr) != FALSE;
  return read_result(read, got, read ? ERROR_SUCCESS : GetLastError());
}

ReadResult read_now(Stream /*in*/, std::span<char> /*buffer*/) noexcept {
  return {0, std::make_error_code(std::errc::not_supported)};  // stream_kind gives no socket
}

ReadResult read_at(Stream file, std::uint64_t offset, std::span<char> buffer) noexcept {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30));
  const bool read = ReadFile(handle_of(file), buffer.data(), wanted, &got, &at) != FALSE;
  return read_result(read, got, read ? ERROR_SUCCESS : GetLastError());
}

WriteResult write_once(Stream out, std::string_view data) noexcept {
  DWORD written = 0;
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1U << 30));
  if (WriteFile(handle_of(out), data.data(), chunk, &written, nullptr) == FALSE) {
    return {0, win_code()};
  }
  return {written, {}};
}

namespace {

DWORD wait_ms_of(std::chrono::milliseconds at_most) {
  return static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(
      std::max<std::chrono::milliseconds::rep>(at_most.count(), 0), INFINITE - 1));
}

// A write that may wait for its reader for ever (an anonymous pipe cannot be asked for room, nor
// written without waiting but through a mode its other users share) runs on a thread of its own,
// which the caller waits for with its bound and then cancels. It owns a copy of its bytes, so
// that a write the system cannot cancel may outlive the call: it then ends with the process.
struct ThreadedWrite {
  HANDLE handle;
  std::string data;
  DWORD written = 0;
  DWORD failure = ERROR_SUCCESS;

  static DWORD WINAPI run(void* self) {
    auto* write = static_cast<ThreadedWrite*>(self);
    if (WriteFile(write->handle, write->data.data(), static_cast<DWORD>(write->data.size()),
                  &write->written, nullptr) == FALSE) {
      write->failure = GetLastError();
    }
    return 0;
  }
};

// How long a cancelled write is given to return: a cancel is answered at once where it works.
constexpr DWORD kCancelWaitMs = 1000;

}  // namespace

WriteResult write_within(Stream out, std::string_view data,
                         std::chrono::milliseconds at_most) noexcept {
  const HANDLE handle = handle_of(out);
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    return write_once(out, data);
  }
  auto* write = new (std::nothrow) ThreadedWrite{handle, {}};
  if (write == nullptr) {
    return {0, std::make_error_code(std::errc::not_enough_memory)};
  }
  std::unique_ptr<ThreadedWrite> owned(write);
  try {
    owned->data.assign(data.substr(0, std::size_t{1} << 20));
  } catch (...) {
    return {0, std::make_error_code(std::errc::not_enough_memory)};
  }
  constexpr SIZE_T kStack = SIZE_T{64} * 1024;
  const HANDLE thread = CreateThread(nullptr, kStack, ThreadedWrite::run, write, 0, nullptr);
  if (thread == nullptr) {
    return {0, win_code()};
  }
  DWORD waited = WaitForSingleObject(thread, wait_ms_of(at_most));
  if (waited == WAIT_TIMEOUT) {
    (void)CancelSynchronousIo(thread);
    waited = WaitForSingleObject(thread, kCancelWaitMs);
  }
  CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) {
    (void)owned.release();  // still in its write: the thread has it until the process ends
    return {0, std::make_error_code(std::errc::timed_out)};
  }
  if (write->written > 0) {
    return {write->written, {}};  // a failure after some bytes is the next write's to tell
  }
  if (write->failure == ERROR_OPERATION_ABORTED) {
    return {0, std::make_error_code(std::errc::timed_out)};
  }
  if (write->failure != ERROR_SUCCESS) {
    return {0, win_code(write->failure)};
  }
  return {0, std::make_error_code(std::errc::resource_unavailable_try_again)};
}

bool input_ready(Stream stream, std::chrono::milliseconds at_most) noexcept {
  const HANDLE handle = handle_of(stream);
  const DWORD wait_ms = wait_ms_of(at_most);
  if (const ReaderThread* reader = ReaderThread::of(handle)) {
    return reader->ready(wait_ms);
  }
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE: {
      // An anonymous pipe cannot be waited on (it is always signalled, and overlapped reads need
      // a handle opened for them): look at what is queued; the caller pauses between looks. A
      // reader thread could wait instead, but would be left blocked in its read when kib
      // answers, and costs a thread on every call: it is only for a pipe that cannot be looked at.
      DWORD queued = 0;
      if (PeekNamedPipe(handle, nullptr, 0, nullptr, &queued, nullptr) != FALSE) {
        return queued > 0;
      }
      if (GetLastError() == ERROR_BROKEN_PIPE) {
        return true;  // the end of input; the read tells
      }
      const ReaderThread* reader = ReaderThread::start(handle);
      return reader == nullptr || reader->ready(wait_ms);
    }
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      if (GetConsoleMode(handle, &mode) == FALSE) {
        return true;  // NUL and other character devices answer a read at once
      }
      return console_ready(handle, mode, wait_ms);
    }
    case FILE_TYPE_DISK:
      return true;  // a file answers a read at once
    default: {
      // Something else (a socket where the system does not call it a pipe): wait on a thread.
      const ReaderThread* reader = ReaderThread::start(handle);
      return reader == nullptr || reader->ready(wait_ms);
    }
  }
}

bool is_terminal(Stream stream) noexcept {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(stream), &mode) != 0;
}

// A socket is read as a pipe that cannot be looked at is (by a reader thread): a handle it gives
// as standard input has no read of its own that never waits.
StreamKind stream_kind(Stream stream) noexcept {
  const HANDLE handle = handle_of(stream);
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return StreamKind::kOther;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) != FALSE &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
             ? StreamKind::kRegularFile
             : StreamKind::kOther;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return {widen(text)};
}

std::string utf8(const std::filesystem::path& path) {
  return narrow(path.native());
}

std::optional<std::string> get_env(const char* name) {
  const std::wstring wide_name = widen(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    return std::nullopt;  // unset (an empty value still needs room for its terminator)
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(std::min<DWORD>(length, size));
  return narrow(value);
}

Platform this_platform() noexcept {
  return Platform::kWindows;
}

std::uint64_t process_id() noexcept {
  return GetCurrentProcessId();
}

std::error_code close(Stream stream) noexcept {
  return CloseHandle(handle_of(stream)) != FALSE ? std::error_code() : win_code();
}

Opened open_lock_file(const std::filesystem::path& path, bool create) noexcept {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target; LockFileEx needs only
  // read access, so a lock file this process may only read locks as well.
  const auto open = [&](DWORD access, DWORD disposition) {
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE file = open(GENERIC_READ | GENERIC_WRITE, create ? OPEN_ALWAYS : OPEN_EXISTING);
  DWORD refused = ERROR_SUCCESS;
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    refused = ERROR_ACCESS_DENIED;
    file = open(GENERIC_READ, OPEN_EXISTING);
  }
  if (file == INVALID_HANDLE_VALUE) {
    DWORD failure = GetLastError();
    // No file to fall back on: what failed was creating one.
    if (refused != ERROR_SUCCESS && failure == ERROR_FILE_NOT_FOUND) {
      failure = refused;
    }
    return {{}, open_failure(failure)};
  }
  OwnedStream owned(stream_of(file));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) != FALSE &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return {{}, std::make_error_code(std::errc::too_many_symbolic_link_levels)};
  }
  return {std::move(owned), {}};
}

Opened create_new(const std::filesystem::path& path) noexcept {
  // DELETE access: the finished file is moved over its target through this handle.
  Opened opened =
      opened_or_failure(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (opened.error == std::errc::file_exists) {
    return {{}, std::make_error_code(std::errc::file_exists)};
  }
  return opened;
}

Opened open_regular_file(const std::filesystem::path& path) noexcept {
  // Shared for deletion too, so that a reader never makes a writer's replace fail.
  Opened opened = opened_or_failure(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (opened.error == win_code(ERROR_ACCESS_DENIED) && names_a_folder(path)) {
    return {{}, make_error_code(Errc::kNotRegularFile)};
  }
  if (opened.error) {
    return opened;
  }
  // A failure below closes the file with `opened`.
  if (GetFileType(handle_of(opened.stream.get())) != FILE_TYPE_DISK) {
    return {{}, make_error_code(Errc::kNotRegularFile)};
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle_of(opened.stream.get()), &size) == FALSE) {
    return {{}, win_code()};
  }
  opened.size = static_cast<std::uint64_t>(size.QuadPart);
  return opened;
}

namespace {

// Whether `name` is one that Windows keeps for a device in every folder: CON, PRN, AUX, NUL,
// COM1 to COM9 and LPT1 to LPT9 (also with the superscript digits), CONIN$ and CONOUT$, whatever
// the case, with any extension and with spaces before it.
bool names_a_device(const std::filesystem::path& path) {
  std::wstring stem = path.filename().wstring();
  stem = stem.substr(0, stem.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') {
    stem.pop_back();
  }
  for (wchar_t& c : stem) {
    if (c >= L'a' && c <= L'z') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    }
  }
  if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL" || stem == L"CONIN$" ||
      stem == L"CONOUT$") {
    return true;
  }
  if (stem.size() != 4 || (stem.compare(0, 3, L"COM") != 0 && stem.compare(0, 3, L"LPT") != 0)) {
    return false;
  }
  const wchar_t digit = stem[3];
  return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
         digit == L'\u00B3';
}

}  // namespace

NameLooked name_status(const std::filesystem::path& path) noexcept {
  try {
    if (names_a_device(path)) {
      return {{std::filesystem::file_type::character, true, true, 1, {}}, {}};
    }
  } catch (...) {
    return {{}, std::make_error_code(std::errc::not_enough_memory)};
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const std::error_code error = open_failure();
    if (error == std::errc::no_such_file_or_directory) {
      return {{std::filesystem::file_type::not_found, false, false, 0, {}}, {}};
    }
    return {{}, error};
  }
  NameStatus status{std::filesystem::file_type::regular, true, true, 1, {}};
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status.type = std::filesystem::file_type::symlink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.type = std::filesystem::file_type::directory;
  }
  // The link itself, not what it names; no access asked for, folders opened too.
  const HANDLE file =
      CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const OwnedStream owned(stream_of(file));
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) != FALSE) {
      status.links = info.nNumberOfLinks;
      status.id = {info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }
  }
  return {status, {}};
}

Opened open_for_appending(const std::filesystem::path& path, bool create) noexcept {
  // Looked at before it is opened: opening a device acts by itself, whatever is written then.
  const NameLooked seen = name_status(path);
  if (seen.error) {
    return {{}, seen.error};
  }
  if (seen.status.type == std::filesystem::file_type::symlink) {
    return {{}, make_error_code(Errc::kLink)};
  }
  if (seen.status.type != std::filesystem::file_type::regular &&
      seen.status.type != std::filesystem::file_type::not_found) {
    return {{}, make_error_code(Errc::kNotRegularFile)};
  }
  // Without FILE_WRITE_DATA every WriteFile goes to the end of the file as one piece; read access
  // is what LockFileEx asks for.
  Opened opened =
      opened_or_failure(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                    kShareAll, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (opened.error == win_code(ERROR_ACCESS_DENIED) && names_a_folder(path)) {
    return {{}, make_error_code(Errc::kNotRegularFile)};
  }
  if (opened.error) {
    return opened;
  }
  // A failure below closes the file with `opened`.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle_of(opened.stream.get()), &info) == FALSE) {
    return {{}, win_code()};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return {{}, make_error_code(Errc::kLink)};
  }
  if (GetFileType(handle_of(opened.stream.get())) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {{}, make_error_code(Errc::kNotRegularFile)};
  }
  return opened;
}

Identified file_id(Stream stream) noexcept {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle_of(stream), &info) == FALSE) {
    return {{}, win_code()};  // also a pipe or a console
  }
  return {{info.dwVolumeSerialNumber,
           (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow},
          {}};
}

Identified file_id(const std::filesystem::path& path) noexcept {
  // No access asked for: only the file's identity is read. Backup semantics open folders too.
  const HANDLE file = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {{}, win_code()};
  }
  const OwnedStream owned(stream_of(file));
  return native::file_id(owned.get());
}

SizeResult file_size(Stream file) noexcept {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle_of(file), &size) == FALSE) {
    return {0, win_code()};
  }
  return {static_cast<std::uint64_t>(size.QuadPart), {}};
}

SizeResult free_space(const std::filesystem::path& dir) noexcept {
  ULARGE_INTEGER available{};  // for this user: quotas count
  if (GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr) == FALSE) {
    return {0, win_code()};
  }
  return {available.QuadPart, {}};
}

std::error_code truncate(Stream file, std::uint64_t size) noexcept {
  // The appending handle may only add; a second handle to the same file (not to its name, which
  // may have changed) may cut.
  const HANDLE writer = ReOpenFile(handle_of(file), FILE_WRITE_DATA, kShareAll, 0);
  if (writer == INVALID_HANDLE_VALUE) {
    return win_code();
  }
  const OwnedStream owned(stream_of(writer));
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(writer, FileEndOfFileInfo, &end, sizeof(end)) != FALSE
             ? std::error_code()
             : win_code();
}

std::filesystem::path resolved(const std::filesystem::path& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return path;
  }
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return path;
  }
  full.resize(length);
  return full;
}

namespace {

// Console control events are handled on a thread of their own; while a stop is held, that
// thread waits for the release and then lets the default handler end the process.
HANDLE stop_released = nullptr;
std::atomic<bool> stop_arrived{false};

BOOL WINAPI hold_stop(DWORD /*event*/) {
  stop_arrived.store(true);
  (void)WaitForSingleObject(stop_released, INFINITE);
  return FALSE;
}

}  // namespace

void hold_stop_signals() noexcept {
  stop_released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_released != nullptr && SetConsoleCtrlHandler(hold_stop, TRUE) == FALSE) {
    CloseHandle(std::exchange(stop_released, nullptr));
  }
}

void release_stop_signals() noexcept {
  if (stop_released == nullptr) {
    return;
  }
  SetConsoleCtrlHandler(hold_stop, FALSE);
  SetEvent(stop_released);
  // The event stays open: a handler thread may still be about to wait on it.
  stop_released = nullptr;
}

std::error_code make_private_directory(const std::filesystem::path& path) noexcept {
  // A new directory under a user's profile inherits an ACL for that user alone.
  if (CreateDirectoryW(path.c_str(), nullptr) != FALSE) {
    return {};
  }
  const DWORD failure = GetLastError();
  if (failure == ERROR_ALREADY_EXISTS) {
    return std::make_error_code(std::errc::file_exists);
  }
  return open_failure(failure);  // a missing parent
}

std::error_code remove_directory(const std::filesystem::path& path) noexcept {
  if (RemoveDirectoryW(path.c_str()) != FALSE) {
    return {};
  }
  const DWORD failure = GetLastError();
  if (failure == ERROR_DIR_NOT_EMPTY) {
    return std::make_error_code(std::errc::directory_not_empty);
  }
  if (failure == ERROR_DIRECTORY) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  return open_failure(failure);
}

Locked try_lock(Stream file) noexcept {
  OVERLAPPED whole{};
  if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &whole) != FALSE) {
    return {true, {}};
  }
  const DWORD failure = GetLastError();
  if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING) {
    return {false, {}};
  }
  return {false, win_code(failure)};
}

void unlock(Stream file) noexcept {
  OVERLAPPED whole{};
  (void)UnlockFileEx(handle_of(file), 0, 1, 0, &whole);
}

std::error_code move_open_file(Stream file, const std::filesystem::path& target) noexcept {
  // POSIX semantics (Windows 10 1607 and later, on NTFS): the name is replaced even while readers
  // that share deletion hold the old file open, which a plain MoveFileExW refuses.
  const std::wstring& name = target.native();
  std::vector<std::byte> buffer;
  try {
    buffer.resize(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  if (SetFileInformationByHandle(handle_of(file), kFileRenameInfoEx, info,
                                 static_cast<DWORD>(buffer.size())) != FALSE) {
    return {};
  }
  const DWORD failure = GetLastError();
  return unsupported(failure) ? std::make_error_code(std::errc::not_supported) : win_code(failure);
}

std::error_code move_file(const std::filesystem::path& from,
                          const std::filesystem::path& to) noexcept {
  // A reader of the old file stops this even when it shares deletion.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE
             ? std::error_code()
             : win_code();
}

bool passes_soon(std::error_code error) noexcept {
  // Another program (an editor, a virus scanner) holding the file without sharing it, briefly.
  return error == win_code(ERROR_SHARING_VIOLATION) || error == win_code(ERROR_ACCESS_DENIED);
}

Located own_program() noexcept {
  try {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
      const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (size == 0) {
        return {{}, win_code()};
      }
      if (size < path.size()) {
        path.resize(size);
        return {std::filesystem::path(path), {}};
      }
      path.resize(path.size() * 2);
    }
  } catch (...) {
    return {{}, std::make_error_code(std::errc::not_enough_memory)};
  }
}

std::error_code may_create_files(const std::filesystem::path& dir) noexcept {
  // Opening the folder for adding a file asks its rights without adding one.
  const HANDLE folder = CreateFileW(dir.c_str(), FILE_ADD_FILE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    return open_failure();
  }
  DWORD flags = 0;
  const bool told = GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, &flags,
                                                  nullptr, 0) != FALSE;
  CloseHandle(folder);
  if (told && (flags & FILE_READ_ONLY_VOLUME) != 0) {
    return std::make_error_code(std::errc::read_only_file_system);
  }
  return {};
}

bool on_noexec_file_system(const std::filesystem::path& /*path*/) noexcept {
  return false;  // Windows has no such mount
}

bool may_execute(const std::filesystem::path& path) noexcept {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

char path_list_separator() noexcept {
  return ';';
}

std::vector<std::filesystem::path> program_file_names(const std::filesystem::path& name) {
  if (name.has_extension()) {
    return {name};
  }
  return {std::filesystem::path(name).concat(".com"), std::filesystem::path(name).concat(".exe")};
}

Pipe make_pipe() noexcept {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (CreatePipe(&read, &write, nullptr, 64 * 1024) == 0) {
    return {{}, {}, win_code()};
  }
  return {OwnedStream(stream_of(read)), OwnedStream(stream_of(write)), {}};
}

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it holds a
// space, a tab or a quote or is empty; a quote escaped, and the backslashes before one doubled.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) {
    line += L' ';
  }
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool same_name(std::wstring_view entry, std::wstring_view name) {
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment block with `changes` applied (names compared as Windows does,
// without case), ready for CreateProcessW.
std::wstring changed_environment(std::span<const EnvChange> changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW(); block != nullptr) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const EnvChange& change : changes) {
    const std::wstring name = widen(change.name);
    std::erase_if(entries, [&](const std::wstring& entry) { return same_name(entry, name); });
    if (change.value) {
      entries.push_back(name + L"=" + widen(*change.value));
    }
  }
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Lets a child inherit `handle` while it lives.
class Inherited {
 public:
  explicit Inherited(HANDLE handle) : handle_(handle) {
    SetHandleInformation(handle_, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  ~Inherited() { SetHandleInformation(handle_, HANDLE_FLAG_INHERIT, 0); }
  Inherited(const Inherited&) = delete;
  Inherited& operator=(const Inherited&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace

namespace {

// A job that ends every process in it when its last handle closes (kib's own end too), or
// nothing when none can be had.
HANDLE job_that_ends_with_kib() {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    return nullptr;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ==
      FALSE) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

Spawned spawn(const std::filesystem::path& program, std::span<const std::string> args,
              std::span<const EnvChange> env, Stream in, Stream out, Stream err) noexcept {
  try {
    std::wstring line;
    append_argument(line, program.native());
    for (const std::string& arg : args) {
      append_argument(line, widen(arg));
    }
    std::wstring environment = changed_environment(env);
    const Inherited inherit_in(handle_of(in));
    const Inherited inherit_out(handle_of(out));
    const Inherited inherit_err(handle_of(err));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handle_of(in);
    startup.hStdOutput = handle_of(out);
    startup.hStdError = handle_of(err);
    PROCESS_INFORMATION process{};
    // In this process's console, if any: under CREATE_NO_WINDOW Wine gives a console child none
    // of the handles above. Suspended until it is in its job, so that nothing it starts escapes.
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(), nullptr,
                       &startup, &process) == 0) {
      return {{}, win_code()};
    }
    HANDLE job = job_that_ends_with_kib();
    if (job != nullptr && AssignProcessToJobObject(job, process.hProcess) == FALSE) {
      CloseHandle(std::exchange(job, nullptr));  // the child alone is ended, then
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    return {{reinterpret_cast<std::intptr_t>(process.hProcess),
             job == nullptr ? -1 : reinterpret_cast<std::intptr_t>(job)},
            {}};
  } catch (...) {
    return {{}, std::make_error_code(std::errc::not_enough_memory)};
  }
}

namespace {

HANDLE process_of(const Child& child) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a HANDLE travels as a number
  return reinterpret_cast<HANDLE>(child.process);
}

}  // namespace

Waited look_at_child(const Child& child) noexcept {
  const DWORD waited = WaitForSingleObject(process_of(child), 0);
  if (waited == WAIT_TIMEOUT) {
    return {};
  }
  DWORD code = 0;
  if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(process_of(child), &code) != 0) {
    return {true, static_cast<int>(code), {}};
  }
  return {true, std::nullopt, win_code()};
}

bool adopt_orphans() noexcept {
  return false;  // the child's job holds every process it starts
}

void end_child(const Child& child) noexcept {
  if (child.group != -1) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a HANDLE travels as a number
    auto* const job = reinterpret_cast<HANDLE>(child.group);
    TerminateJobObject(job, 1);
    CloseHandle(job);
  }
  TerminateProcess(process_of(child), 1);
  (void)WaitForSingleObject(process_of(child), INFINITE);
  CloseHandle(process_of(child));
}

bool any_input_ready(std::span<const Stream> streams, std::chrono::milliseconds at_most) noexcept {
  // Pipes of kib's own, which cannot be waited on: looked at, then again after a pause.
  const auto look = [&] {
    for (const Stream stream : streams) {
      DWORD queued = 0;
      if (PeekNamedPipe(handle_of(stream), nullptr, 0, nullptr, &queued, nullptr) == FALSE ||
          queued > 0) {
        return true;  // bytes, or the end (a broken pipe) or a failure, which the read tells
      }
    }
    return false;
  };
  if (look()) {
    return true;
  }
  if (at_most.count() <= 0) {
    return false;
  }
  Sleep(1);
  return look();
}

bool stop_asked() noexcept {
  return stop_arrived.load();
}

}  // namespace kib::sys::native
