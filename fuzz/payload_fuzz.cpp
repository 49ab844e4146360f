// Hook payloads of any bytes: no crash, no hang, and the subagent decision agrees with a full
// parse wherever a full parse can tell, whether the payload comes as text or through a pipe.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hook/payload.hpp"

namespace {

// Feeds `data` to read_subagent_payload through an in-memory file.
bool decide_through_fd(std::string_view data) {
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
  const bool subagent = kib::hook::read_subagent_payload(fd);
  close(fd);
  return subagent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const bool subagent = kib::hook::is_subagent_payload(data);
  if (decide_through_fd(data) != subagent) {
    std::abort();
  }
  const nlohmann::json tree = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (tree.is_object()) {
    const auto agent = tree.find("agent_id");
    // The tree keeps the last of repeated members, so only these two directions are certain.
    if (agent != tree.end() && !agent->is_null() && !subagent) {
      std::abort();
    }
    if (agent == tree.end() && subagent) {
      std::abort();
    }
  } else if (!tree.is_discarded() && subagent) {
    std::abort();  // valid JSON that is not an object has no agent_id
  }
  return 0;
}
