#include "hook/patient_input.hpp"

#include <algorithm>
#include <string_view>

namespace kib::hook {
namespace {

// Input that a reader has judged already: nothing more is needed, whatever follows.
class Judged final : public ValueWatch {
 public:
  bool value_whole() override { return true; }
};

// Where drained bytes go: room for a read and the bytes read ahead. Static, so that a hook that
// drains never depends on the stack limit; a page is touched only once a drain reaches it.
std::span<char> drain_buffer() {
  static char buffer[ReadAhead::kRead + ReadAhead::kBytes];
  return buffer;
}

// The value's end found from the bytes themselves: looked for where input pauses, in the bytes
// that came since, so that a call whose input ends without a pause never spends the time.
class EndOfValue final : public ValueWatch {
 public:
  explicit EndOfValue(json::ValueEnd end) : end_(end), buffer_(drain_buffer()) {}

  // Room for the next read, after the bytes not yet looked at, `bytes_read` bytes having been
  // read in all; from the start again once all were looked at, while they are still in the
  // cache.
  std::span<char> room(std::size_t bytes_read) {
    const std::size_t size = bytes_read >= ReadAhead::kFrom ? buffer_.size() : ReadAhead::kRead;
    if (size - filled_ < ReadAhead::kRead) {
      input_paused();
    }
    if (seen_ == filled_) {
      seen_ = filled_ = 0;
    }
    return buffer_.subspan(filled_, size - filled_);
  }
  void read(std::size_t count) { filled_ += count; }

  // A read may be under way into the room: only the bytes before it are looked at.
  void input_paused() override {
    end_.feed(std::string_view(buffer_.data() + seen_, filled_ - seen_));
    seen_ = filled_;
  }
  bool value_whole() override {
    input_paused();
    return end_.value_complete();
  }

 private:
  json::ValueEnd end_;
  std::span<char> buffer_;
  std::size_t filled_ = 0;  // bytes read into buffer_
  std::size_t seen_ = 0;    // of those, the ones looked at
};

}  // namespace

PatientInput::PatientInput(sys::Stream in)
    : in_(in), kind_(sys::stream_kind(in)), final_{Status::kData, 0, {}} {}

// Input that is all there at once (a host that writes the payload and closes) never needs the
// clock, and the clock's first reading costs page faults a short call notices. The patience is
// counted from the first wait or the second read with bytes, microseconds after the start.
void PatientInput::start_clock() {
  if (!clock_started_) {
    clock_started_ = true;
    started_ = sys::now();
    last_byte_ = started_;
  }
}

bool PatientInput::await_byte(ValueWatch& watch, std::chrono::milliseconds grace) {
  const auto total_deadline = started_ + InputPatience::kTotal;
  std::error_code waited =
      sys::wait_for_input(in_, std::min(total_deadline, last_byte_ + grace)).code();
  // Whether the value is whole matters only once the grace is over: asked then, never per read.
  if (waited == std::errc::timed_out) {
    if (watch.value_whole()) {
      final_ = {Status::kEnd, 0, {}};
      return false;
    }
    const auto idle_deadline = std::min(total_deadline, last_byte_ + InputPatience::kIdle);
    waited = sys::wait_for_input(in_, idle_deadline).code();
    if (waited == std::errc::timed_out) {
      idle_ran_out_ = idle_deadline < total_deadline;
      final_ = {Status::kStalled, 0, {}};
      return false;
    }
  }
  if (waited) {
    final_ = {Status::kError, 0, waited};
    return false;
  }
  return true;
}

sys::Result<std::size_t> PatientInput::read_ready(std::span<char> room) {
  return kind_ == sys::StreamKind::kSocket ? sys::read_now(in_, room) : sys::read_some(in_, room);
}

std::optional<PatientInput::Read> PatientInput::take(const sys::Result<std::size_t>& got) {
  if (got.code() == std::errc::resource_unavailable_try_again ||
      got.code() == std::errc::operation_would_block) {
    return std::nullopt;
  }
  if (!got) {
    final_ = {Status::kError, 0, got.code()};
    return final_;
  }
  if (*got == 0) {
    final_ = {Status::kEnd, 0, {}};
    return final_;
  }
  if (bytes_read_ > 0 || clock_started_) {
    start_clock();
    last_byte_ = sys::now();
  }
  bytes_read_ += *got;
  return Read{Status::kData, *got, {}};
}

PatientInput::Read PatientInput::read(std::span<char> room, ValueWatch& watch,
                                      std::chrono::milliseconds grace) {
  while (final_.status == Status::kData) {
    // A host that never stops writing is cut off too, not only one that stops.
    if (clock_started_ && sys::now() >= started_ + InputPatience::kTotal) {
      final_ = {watch.value_whole() ? Status::kEnd : Status::kStalled, 0, {}};
      break;
    }
    // A file answers every read at once: its end is the input's. A socket is read without a look
    // first: one system call a read, as the host itself feeds a hook.
    if (kind_ != sys::StreamKind::kOther || sys::input_ready_now(in_)) {
      if (const std::optional<Read> got = take(read_ready(room))) {
        return *got;
      }
    }
    watch.input_paused();
    start_clock();
    if (!await_byte(watch, grace)) {
      break;
    }
    if (const std::optional<Read> got = take(read_ready(room))) {
      return *got;
    }
    // A non-blocking stream that was ready, then not: wait again.
  }
  return final_;
}

void PatientInput::drain() {
  if (bytes_read_ > 0 || kind_ == sys::StreamKind::kRegularFile) {
    Judged judged;
    const std::span<char> room = drain_buffer().first(ReadAhead::kRead);
    while (read(room, judged, InputPatience::kGraceWithoutAnswer).status == Status::kData) {
    }
    return;
  }
  drain(json::ValueEnd());
}

void PatientInput::drain(json::ValueEnd end_so_far) {
  EndOfValue end(end_so_far);
  for (;;) {
    const Read got = read(end.room(bytes_read_), end, InputPatience::kGraceWithoutAnswer);
    if (got.status != Status::kData) {
      return;
    }
    end.read(got.size);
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
