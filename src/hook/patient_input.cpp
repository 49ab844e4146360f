#include "hook/patient_input.hpp"

#include <algorithm>

namespace kib::hook {

PatientInput::PatientInput(sys::Stream in)
    : in_(in),
      started_(std::chrono::steady_clock::now()),
      last_byte_(started_),
      final_{Status::kData, 0, {}} {}

PatientInput::Read PatientInput::read(std::span<char> room) {
  const auto total_deadline = started_ + InputPatience::kTotal;
  while (final_.status == Status::kData) {
    const bool whole = end_.value_complete();
    // A host that never stops writing is cut off too, not only one that stops.
    if (std::chrono::steady_clock::now() >= total_deadline) {
      final_ = {whole ? Status::kEnd : Status::kStalled, 0, {}};
      break;
    }
    const auto deadline = std::min(
        total_deadline, last_byte_ + (whole ? InputPatience::kGrace : InputPatience::kIdle));
    if (const std::error_code waited = sys::wait_for_input(in_, deadline)) {
      if (waited != std::errc::timed_out) {
        final_ = {Status::kError, 0, waited};
      } else if (whole) {
        final_ = {Status::kEnd, 0, {}};
      } else {
        idle_ran_out_ = deadline < total_deadline;
        final_ = {Status::kStalled, 0, {}};
      }
      break;
    }
    const sys::ReadResult got = sys::read_some(in_, room);
    if (got.error == std::errc::resource_unavailable_try_again ||
        got.error == std::errc::operation_would_block) {
      continue;  // a non-blocking stream that was ready, then not: wait again
    }
    if (got.error) {
      final_ = {Status::kError, 0, got.error};
      break;
    }
    if (got.size == 0) {
      final_ = {Status::kEnd, 0, {}};
      break;
    }
    last_byte_ = std::chrono::steady_clock::now();
    bytes_read_ += got.size;
    end_.feed(std::string_view(room.data(), got.size));
    return {Status::kData, got.size, {}};
  }
  return final_;
}

void PatientInput::drain() {
  // A pipe's default capacity on Linux: one read takes all a writer could queue. Static, so a
  // hook that drains never depends on the stack limit.
  static char buffer[65536];
  while (read(buffer).status == Status::kData) {
  }
}

std::string PatientInput::stall_reason() const {
  const auto seconds = [](std::chrono::milliseconds limit) {
    return std::to_string(limit.count() / 1000) + " s";
  };
  if (idle_ran_out_) {
    return "the payload did not end: no byte came for " + seconds(InputPatience::kIdle);
  }
  return "the payload did not end within " + seconds(InputPatience::kTotal);
}

}  // namespace kib::hook
