// The hook's standard input as a host writes it: a payload that ends with end of input, or with
// one whole JSON value and then silence, for hosts that leave the pipe open. Reading never waits
// without a limit, whatever the stream (pipe, terminal, file, console) and its mode.
//
// Input ends at end of input; or, once the bytes so far hold a whole top-level value, when no
// byte follows for a grace the reader chooses. Whether the value is whole is the reader's to say
// (a ValueWatch), and is asked only when input pauses that long. Bytes that do follow are read
// like any others (a second value makes the payload invalid, as it would if the host had closed).
// While the value is not whole, input stalls after kIdle without a byte. Reading ends kTotal after
// it began whatever arrives: as an end once the value is whole, else as a stall. A regular file
// ends where the file does, without a wait or a look at its bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "json/value_end.hpp"
#include "sys/system.hpp"

namespace kib::hook {

struct InputPatience {
  // After a whole value whose answer could depend on what follows (the first run: a primer is
  // never spent on a payload that trailing bytes make invalid): long enough for a host's
  // trailing line end or close, which come within 2 ms of the value, on a busy machine.
  static constexpr std::chrono::milliseconds kGraceBeforeAnswer{50};
  // After a whole value whose answer is the same whatever follows (every call but the first):
  // only so that a host's trailing line end finds a reader; hosts write a payload in pieces
  // under 1 ms apart and its line end within 2 ms.
  static constexpr std::chrono::milliseconds kGraceWithoutAnswer{10};
  // Without a byte while the value is not whole: a slow host writing in pieces is waited for
  // (cutting at a quarter second lost real payloads), a host that stopped is not for long.
  static constexpr std::chrono::milliseconds kIdle{2000};
  // All reading: far below any host's hook timeout, so the host's tool call goes on either way.
  static constexpr std::chrono::milliseconds kTotal{10000};
};

// How far a reader of a large payload reads ahead of its look at the bytes. A look put off to
// where input pauses costs a call nothing, but a page touched for the first time costs what
// looking at 40 KiB does: so a payload is looked at a read at a time up to kFrom bytes, and from
// there with up to kBytes read and not looked at, what a host's socket holds at once.
struct ReadAhead {
  // The most one read asks for: a pipe's default capacity on Linux, all a writer could queue.
  static constexpr std::size_t kRead = 65536;
  static constexpr std::size_t kFrom = std::size_t{1} << 20;
  static constexpr std::size_t kBytes = std::size_t{256} << 10;
};

// What a reader knows of the bytes read so far: whether they hold a whole top-level value (or
// are judged for good, so that nothing more is needed).
class ValueWatch {
 public:
  virtual bool value_whole() = 0;
  // Input has paused: the reader is about to wait for the next byte. A watch that put bytes
  // aside looks at them now, in time that would go idle anyway.
  virtual void input_paused() {}

 protected:
  ~ValueWatch() = default;
};

class PatientInput {
 public:
  explicit PatientInput(sys::Stream in);

  enum class Status {
    kData,     // `size` bytes arrived
    kEnd,      // the payload has ended; every later read says so too
    kStalled,  // the payload did not end in time (stall_reason() says how); so do later reads
    kError,    // the stream failed; so do later reads
  };
  struct Read {
    Status status = Status::kEnd;
    std::size_t size = 0;
    std::error_code error;  // for kError
  };

  // Reads the next bytes into `room` (not empty), waiting no longer than the patience allows;
  // `watch` has seen every byte read so far.
  Read read(std::span<char> room, ValueWatch& watch, std::chrono::milliseconds grace);

  // Reads and discards up to the payload's end (or stall, or failure), so that a host writing a
  // large payload never finds the pipe closed under it, with kGraceWithoutAnswer. Finds the
  // value's end itself (json::ValueEnd) when nothing was read before; after a reader that
  // stopped part-way without saying more, input ends at the first pause of that grace. The end
  // is looked for where input pauses, as far as ReadAhead allows: bytes that come with the end
  // of input are never looked at, as the end of input ends the payload.
  void drain();
  // The same, after a reader that stopped part-way and hands on `end`, which has seen every byte
  // read so far.
  void drain(json::ValueEnd end);

  // kData while reading goes on; then how it ended.
  Status status() const { return final_.status; }

  // For a stalled input: "the payload did not end ..." with the limit that ran out.
  std::string stall_reason() const;

  // What the input is: a regular file, a socket, or something else (a pipe, a terminal).
  sys::StreamKind kind() const { return kind_; }

  // How many bytes were read so far.
  std::size_t bytes_read() const { return bytes_read_; }

 private:
  // Waits for the next byte as the patience allows; false once input has ended (final_ says
  // how).
  bool await_byte(ValueWatch& watch, std::chrono::milliseconds grace);
  // One read of what is there (of a socket, without waiting), and what it came to: nothing when
  // nothing was there yet, else the bytes, or the end or failure (kept in final_).
  sys::Result<std::size_t> read_ready(std::span<char> room);
  std::optional<Read> take(const sys::Result<std::size_t>& got);
  // Reads the clock into started_ and last_byte_ the first time.
  void start_clock();

  sys::Stream in_;
  sys::StreamKind kind_;
  bool clock_started_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_byte_;
  Read final_;  // kData while reading goes on
  bool idle_ran_out_ = false;
  std::size_t bytes_read_ = 0;
};

}  // namespace kib::hook
