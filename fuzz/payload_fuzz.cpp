// Hook payloads of any bytes: no crash, no hang; the verdict is the same through either block
// kernel and through a descriptor, and with the scan put off to places the bytes choose; a
// readable one is a whole value where input may end; and it agrees with nlohmann/json's strict
// parse on whether the payload is a readable object and, where the parsed tree can tell, on the
// subagent rule.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hook/payload_members.hpp"
#include "hook/payload_verdict.hpp"
#include "json/validator.hpp"
#include "json/value_end.hpp"

namespace {

using kib::hook::PayloadKind;
using kib::hook::PayloadVerdict;

// Feeds `data` to read_payload through an in-memory file.
PayloadVerdict judge_through_fd(std::string_view data) {
  const int fd = memfd_create("payload", MFD_CLOEXEC);
  if (fd < 0) {
    std::abort();
  }
  std::string_view rest = data;
  while (!rest.empty()) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n <= 0) {
      std::abort();
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  lseek(fd, 0, SEEK_SET);
  kib::hook::PatientInput input{kib::sys::Stream(fd)};
  PayloadVerdict verdict = kib::hook::read_payload(input);
  close(fd);
  return verdict;
}

using Validator = kib::json::Validator<kib::json::ChosenKernel, kib::hook::PayloadMembers>;

// The validation of `data` put in pieces, each scanned or not as a byte of the data says, in a
// small room that now and then grows, so that scans fall where room runs out too: as a reader
// that looks where its input pauses. Stops where a scan found the text bad, as a reader does.
kib::json::Validation judge_put_off(std::string_view data) {
  Validator validator(256);
  std::string_view rest = data;
  while (!rest.empty() && !validator.failed()) {
    const auto choice = static_cast<unsigned char>(rest.front());
    if (choice % 11 == 0) {
      validator.reserve(256 + choice);
    }
    std::span<char> room = validator.space();
    if (room.size() < 64) {
      validator.scan();
      room = validator.space();
      if (validator.failed()) {
        break;
      }
    }
    const std::size_t count = std::min({rest.size(), room.size(), std::size_t{1} + choice % 97});
    std::copy_n(rest.data(), count, room.data());
    validator.put(count);
    if (choice % 3 == 0) {
      validator.scan();
    }
    rest.remove_prefix(count);
  }
  return validator.finish();
}

// The same, every byte committed at once.
kib::json::Validation judge_at_once(std::string_view data) {
  Validator validator(data.size());
  const std::span<char> room = validator.space();
  std::copy_n(data.data(), data.size(), room.data());
  validator.commit(data.size());
  return validator.finish();
}

// nlohmann's verdict, or nothing where it differs from JSON itself: it rejects numbers beyond
// a double's range (JSON allows them) and it takes a NUL byte for the end of input (JSON
// allows none outside strings, so such a text is never readable).
std::optional<PayloadKind> reference(std::string_view data, bool& sure_of_kind) {
  sure_of_kind = true;
  if (data.find('\0') != std::string_view::npos) {
    return PayloadKind::kUnreadable;
  }
  try {
    const nlohmann::json tree = nlohmann::json::parse(data);
    if (!tree.is_object()) {
      return PayloadKind::kUnreadable;
    }
    const auto event = tree.find("hook_event_name");
    if (event != tree.end()) {
      if (event->is_string() && *event != "PreToolUse") {
        return PayloadKind::kOtherEvent;
      }
      // Only the last of repeated members is kept: an earlier one may have named another event.
      sure_of_kind = false;
    }
    const auto agent = tree.find("agent_id");
    if (agent == tree.end()) {
      return PayloadKind::kTopLevel;
    }
    // The tree keeps the last of repeated members: a null there may hide an earlier non-null.
    sure_of_kind = sure_of_kind && !agent->is_null();
    return agent->is_null() ? PayloadKind::kTopLevel : PayloadKind::kSubagent;
  } catch (const nlohmann::json::parse_error&) {
    return PayloadKind::kUnreadable;
  } catch (const nlohmann::json::out_of_range&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const PayloadVerdict fast = kib::hook::judge_payload(data);
  const PayloadVerdict portable = kib::hook::judge_payload(data, kib::hook::BlockKernel::kPortable);
  const PayloadVerdict through_fd = judge_through_fd(data);
  if (fast.kind != portable.kind || fast.reason != portable.reason ||
      fast.event != portable.event || fast.kind != through_fd.kind ||
      fast.event != through_fd.event) {
    std::abort();
  }
  const kib::json::Validation at_once = judge_at_once(data);
  const kib::json::Validation put_off = judge_put_off(data);
  if (at_once.flaw != put_off.flaw || at_once.at != put_off.at ||
      at_once.top_is_object != put_off.top_is_object) {
    std::abort();
  }
  bool sure = true;
  const std::optional<PayloadKind> expected = reference(data, sure);
  if (!expected) {
    return 0;
  }
  const bool readable = fast.kind != PayloadKind::kUnreadable;
  if (readable != (*expected != PayloadKind::kUnreadable)) {
    std::abort();
  }
  if (readable && sure && fast.kind != *expected) {
    std::abort();
  }
  // A readable payload is one whole value: a host that left the pipe open after it is answered.
  kib::json::ValueEnd end;
  end.feed(data);
  if (readable && !end.value_complete()) {
    std::abort();
  }
  return 0;
}
