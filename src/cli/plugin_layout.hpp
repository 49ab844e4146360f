// The plugin's layout (plugin_layout.def): which program under libexec/ the launcher starts on
// each system, and the system's name.
#pragma once

#include <array>
#include <string_view>

#include "sys/types.hpp"

namespace kib::cli {

struct PluginSlot {
  sys::Platform platform;
  std::string_view file;  // under libexec/, with '/' between names
  std::string_view system;
};

inline constexpr std::array kPluginLayout = {
#define KIB_PLATFORM(platform, file, system) PluginSlot{sys::Platform::platform, file, system},
#include "cli/plugin_layout.def"
#undef KIB_PLATFORM
};

// The row of `platform`: every platform has one (a test holds the table whole).
constexpr const PluginSlot& slot_of(sys::Platform platform) {
  for (const PluginSlot& slot : kPluginLayout) {
    if (slot.platform == platform) {
      return slot;
    }
  }
  return kPluginLayout[0];
}

}  // namespace kib::cli
