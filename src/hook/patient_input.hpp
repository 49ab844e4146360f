// The hook's standard input as a host writes it: a payload that ends with end of input, or with
// one whole JSON value and then silence, for hosts that leave the pipe open. Reading never waits
// without a limit, whatever the stream (pipe, terminal, file, console) and its mode.
//
// Input ends at end of input; or, once the bytes so far hold a whole top-level value
// (json::ValueEnd), when no byte follows for kGrace. Bytes that do follow are read like any others
// (a second value makes the payload invalid, as it would if the host had closed). While the value
// is not whole, input stalls after kIdle without a byte. Reading ends kTotal after it began
// whatever arrives: as an end once the value is whole, else as a stall.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <system_error>

#include "json/value_end.hpp"
#include "sys/system.hpp"

namespace kib::hook {

struct InputPatience {
  // After a whole value: long enough for a host's trailing line end or its close to arrive,
  // short enough to go unnoticed on every tool call.
  static constexpr std::chrono::milliseconds kGrace{50};
  // Without a byte while the value is not whole: a slow host writing in pieces is waited for
  // (cutting at a quarter second lost real payloads), a host that stopped is not for long.
  static constexpr std::chrono::milliseconds kIdle{2000};
  // All reading: far below any host's hook timeout, so the host's tool call goes on either way.
  static constexpr std::chrono::milliseconds kTotal{10000};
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

  // Reads the next bytes into `room` (not empty), waiting no longer than the patience allows.
  Read read(std::span<char> room);

  // Reads and discards up to the payload's end (or stall, or failure), so that a host writing a
  // large payload never finds the pipe closed under it.
  void drain();

  // kData while reading goes on; then how it ended.
  Status status() const { return final_.status; }

  // For a stalled input: "the payload did not end ..." with the limit that ran out.
  std::string stall_reason() const;

  // How many bytes were read so far.
  std::size_t bytes_read() const { return bytes_read_; }

 private:
  sys::Stream in_;
  json::ValueEnd end_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_byte_;
  Read final_;  // kData while reading goes on
  bool idle_ran_out_ = false;
  std::size_t bytes_read_ = 0;
};

}  // namespace kib::hook
