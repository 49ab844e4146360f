// The types that both sides of the system seam speak: the portable contract (system.hpp) and the
// single attempts each system unit offers (native.hpp). Nothing here calls the system but
// OwnedStream's close, which streams.cpp implements over the system unit's close.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "sys/result.hpp"

namespace kib::sys {

// One open stream or file of this process, as the system names it (a descriptor, a HANDLE),
// carried as a number; it owns nothing. A standard stream, or in tests any stream they opened.
class Stream {
 public:
  explicit constexpr Stream(std::intptr_t native) : native_(native) {}
  std::intptr_t native() const { return native_; }

 private:
  std::intptr_t native_;
};

// An open file that this process owns: closed exactly once, when it goes or by close().
class OwnedStream {
 public:
  OwnedStream() = default;
  explicit OwnedStream(Stream stream) : stream_(stream) {}
  OwnedStream(OwnedStream&& other) noexcept : stream_(std::exchange(other.stream_, {})) {}
  OwnedStream& operator=(OwnedStream&& other) noexcept {
    if (this != &other) {
      (void)close();
      stream_ = std::exchange(other.stream_, {});
    }
    return *this;
  }
  OwnedStream(const OwnedStream&) = delete;
  OwnedStream& operator=(const OwnedStream&) = delete;
  ~OwnedStream() { (void)close(); }

  bool is_open() const { return stream_.has_value(); }
  Stream get() const { return *stream_; }
  // Gives the stream up without closing it.
  Stream release() { return *std::exchange(stream_, {}); }
  // Closes now and reports a failed close (which can mean data the file system never wrote).
  Result<> close() noexcept;

 private:
  std::optional<Stream> stream_;
};

// What a stream is, as far as reading it goes: a regular file (every read answers at once, and
// input ends where the file does), a socket (read_now reads it without waiting), or anything else
// (also what cannot be told).
enum class StreamKind { kRegularFile, kSocket, kOther };

// Which file a name or a stream is: two with the same identity are one file.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// What a name is, looked at without following a link there: a link is file_type::symlink, a name
// nothing has file_type::not_found (and nothing else is told of it).
struct NameStatus {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  bool own = false;              // its owner is this process's user (Windows: always)
  bool may_change_mode = false;  // this process may change its rights: its owner, or root
  std::uint64_t links = 0;       // how many names the file has (hard links)
  FileId id;
};

// What a program is built to run on: the system and the processor.
enum class Platform { kLinuxX86_64, kLinuxAarch64, kMacOS, kWindows };

// One change to a child's environment: `name` set to `value`, or removed without one.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};

}  // namespace kib::sys
