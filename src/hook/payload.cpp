/*
 * Feeds a payload to the block scanner, from memory or from the hook's input, and returns the
 * verdict that finish() gives. Both paths repeat one cycle: fill the span that space() lends,
 * commit the number of bytes written, and stop once the scanner has failed. A read error or a
 * stall gets its verdict here, without asking finish().
 */
#include "hook/payload.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "hook/json_blocks.hpp"
#include "hook/payload_scanner.hpp"

namespace kib::hook {
namespace {

template <blocks::BlockClassifier Kernel>
PayloadVerdict judge_with(std::string_view payload) {
  PayloadScanner<Kernel> scanner;
  while (!payload.empty() && !scanner.failed()) {
    const std::span<char> room = scanner.space();
    const std::size_t count = std::min(room.size(), payload.size());
    std::memcpy(room.data(), payload.data(), count);
    scanner.commit(count);
    payload.remove_prefix(count);
  }
  return scanner.finish();
}

}  // namespace

PayloadVerdict judge_payload(std::string_view payload, BlockKernel kernel) {
  return kernel == BlockKernel::kPortable ? judge_with<blocks::PortableKernel>(payload)
                                          : judge_with<blocks::FastestKernel>(payload);
}

PayloadVerdict read_payload(HookInput& input) {
  PayloadScanner<blocks::FastestKernel> scanner;
  while (!scanner.failed()) {
    const HookInput::Read read = input.read(scanner.space());
    if (read.status == HookInput::Status::kError) {
      return {PayloadKind::kUnreadable, "read error: " + read.error.message(), {}};
    }
    if (read.status == HookInput::Status::kStalled) {
      return {PayloadKind::kUnreadable, input.stall_reason(), {}};
    }
    // The end of input is not a verdict yet: finish() still has to say what the bytes committed so
    // far amount to.
    if (read.status == HookInput::Status::kEnd) {
      break;
    }
    scanner.commit(read.size);
  }
  return scanner.finish();
}

}  // namespace kib::hook
