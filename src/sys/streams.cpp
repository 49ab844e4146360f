// Streams and the process, the same on every system above the system unit's single attempts.
#include <algorithm>
#include <chrono>

#include "sys/error.hpp"
#include "sys/native.hpp"
#include "sys/retry.hpp"
#include "sys/system.hpp"

namespace kib::sys {

Stream standard_input() noexcept {
  return native::standard_input();
}

Stream standard_output() noexcept {
  return native::standard_output();
}

Stream standard_error() noexcept {
  return native::standard_error();
}

void prepare_process() noexcept {
  native::prepare_process();
}

Result<> OwnedStream::close() noexcept {
  if (!stream_) {
    return {};
  }
  if (const std::error_code error = native::close(*std::exchange(stream_, {}))) {
    return stream_failure(error);
  }
  return {};
}

namespace {

// What one read of `attempt` gives, read again after a signal that cut it short.
template <class Attempt>
Result<std::size_t> read_through(Attempt attempt) noexcept {
  for (;;) {
    const native::ReadResult got = attempt();
    if (got.error == std::errc::interrupted) {
      continue;
    }
    if (got.error) {
      return stream_failure(got.error);
    }
    return got.size;
  }
}

// Writes all of `data` through `attempt` (one write of some of it), going on after a signal. A
// failure ends the loop as what `failed` makes of it: none to try again.
template <class Attempt, class Failed>
Result<> write_through(std::string_view data, Attempt attempt, Failed failed) noexcept {
  while (!data.empty()) {
    const native::WriteResult wrote = attempt(data);
    if (wrote.error == std::errc::interrupted) {
      continue;
    }
    if (wrote.error) {
      if (const std::error_code error = failed(wrote.error)) {
        return stream_failure(error);
      }
      continue;
    }
    if (wrote.size == 0) {
      return stream_failure(std::make_error_code(std::errc::io_error));  // would loop for ever
    }
    data.remove_prefix(std::min(wrote.size, data.size()));
  }
  return {};
}

}  // namespace

Result<std::size_t> read_some(Stream in, std::span<char> buffer) noexcept {
  return read_through([&] { return native::read_once(in, buffer); });
}

Result<std::size_t> read_now(Stream in, std::span<char> buffer) noexcept {
  return read_through([&] { return native::read_now(in, buffer); });
}

Result<std::size_t> read_at(Stream file, std::uint64_t offset, std::span<char> buffer) noexcept {
  return read_through([&] { return native::read_at(file, offset, buffer); });
}

Result<> write_all(Stream out, std::string_view data) noexcept {
  return write_through(
      data, [&](std::string_view rest) { return native::write_once(out, rest); },
      [](std::error_code error) { return error; });
}

Result<> write_all(Stream out, std::string_view data,
                   std::chrono::steady_clock::time_point deadline) noexcept {
  using std::chrono::milliseconds;
  Backoff backoff = Backoff::until(deadline);
  return write_through(
      data,
      [&](std::string_view rest) {
        // Rounded up, as a wait for input is: a write never gives up just short of the deadline.
        return native::write_within(
            out, rest,
            std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - native::now())));
      },
      [&](std::error_code error) {
        // Room was reported and none was there: look again after a pause, never past the
        // deadline.
        if (error != std::errc::resource_unavailable_try_again) {
          return error;
        }
        return backoff.wait() ? std::error_code() : std::make_error_code(std::errc::timed_out);
      });
}

Result<> wait_for_input(Stream in, std::chrono::steady_clock::time_point deadline) noexcept {
  using std::chrono::milliseconds;
  // Rounded up, so that a wait never ends just short of the deadline and spins. Where the system
  // only looks without waiting (or a signal cut the wait short), the backoff's pauses space the
  // looks out.
  const bool ready = retry(
      [&] {
        return native::input_ready(
            in,
            std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - native::now())));
      },
      [](bool is_ready) { return !is_ready; }, Backoff::until(deadline));
  if (!ready) {
    return stream_failure(std::make_error_code(std::errc::timed_out));
  }
  return {};
}

bool input_ready_now(Stream in) noexcept {
  return native::input_ready(in, std::chrono::milliseconds(0));
}

StopSignalHold::StopSignalHold() noexcept {
  native::hold_stop_signals();
}

StopSignalHold::~StopSignalHold() {
  if (!kept_) {
    native::release_stop_signals();
  }
}

bool is_terminal(Stream stream) noexcept {
  return native::is_terminal(stream);
}

StreamKind stream_kind(Stream stream) noexcept {
  return native::stream_kind(stream);
}

Platform this_platform() noexcept {
  return native::this_platform();
}

std::uint64_t process_id() noexcept {
  return native::process_id();
}

std::chrono::steady_clock::time_point now() noexcept {
  return native::now();
}

std::chrono::system_clock::time_point time_of_day() noexcept {
  return native::time_of_day();
}

std::optional<std::string> get_env(const char* name) {
  return native::get_env(name);
}

}  // namespace kib::sys
