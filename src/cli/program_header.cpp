/*
 * Tells what a file is by comparing its first bytes with known signatures, without opening
 * anything itself. program_kind sorts the bytes it is given, own_program_kind gives the kind this
 * build has, for comparison, and describe puts a kind into words.
 */
#include "cli/program_header.hpp"

namespace kib::cli {

ProgramKind program_kind(std::string_view head) {
  if (head.empty()) {
    return ProgramKind::kEmpty;
  }
  if (head.starts_with("#!")) {
    return ProgramKind::kScript;
  }
  if (head.starts_with("version https://git-lfs.github.com/")) {
    return ProgramKind::kLfsPointer;
  }
  if (head.starts_with("MZ")) {
    return ProgramKind::kWindows;
  }
  if (head.starts_with("\xCF\xFA\xED\xFE") || head.starts_with("\xCA\xFE\xBA\xBE")) {
    return ProgramKind::kMachO;
  }
  // The literal is in two parts because a hex escape takes every hex digit after it: "\x7FE" would
  // swallow the E.
  if (!head.starts_with("\x7F"
                        "ELF")) {
    return ProgramKind::kUnknown;
  }
  // The machine field is bytes 18 and 19, so a head of 19 bytes is still too short.
  constexpr std::size_t kMachineEnd = 20;
  if (head.size() < kMachineEnd) {
    return ProgramKind::kShortElf;
  }
  // char may be signed, and 0xB7 would then be negative and match no case below.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
  // 64-bit, little-endian, and a zero high byte of the machine: 3E 00 reads as 0x003E.
  if (byte(4) != 2 || byte(5) != 1 || byte(19) != 0) {
    return ProgramKind::kOtherElf;
  }
  switch (byte(18)) {
    case 0x3E:
      return ProgramKind::kLinuxX86_64;
    case 0xB7:
      return ProgramKind::kLinuxAarch64;
    default:
      return ProgramKind::kOtherElf;
  }
}

ProgramKind own_program_kind() {
#if defined(_WIN32)
  return ProgramKind::kWindows;
#elif defined(__APPLE__)
  return ProgramKind::kMachO;
#elif defined(__aarch64__)
  return ProgramKind::kLinuxAarch64;
#else
  return ProgramKind::kLinuxX86_64;
#endif
}

std::string describe(ProgramKind kind) {
  switch (kind) {
    case ProgramKind::kLinuxX86_64:
      return "a Linux x86-64 program";
    case ProgramKind::kLinuxAarch64:
      return "a Linux aarch64 program";
    case ProgramKind::kOtherElf:
      return "an ELF program for another machine";
    case ProgramKind::kShortElf:
      return "cut off within its ELF header (an interrupted download or copy)";
    case ProgramKind::kMachO:
      return "a macOS program";
    case ProgramKind::kWindows:
      return "a Windows program";
    case ProgramKind::kScript:
      return "a script";
    case ProgramKind::kLfsPointer:
      return "a Git LFS pointer, not the program (the plugin was cloned without Git LFS)";
    case ProgramKind::kEmpty:
      return "an empty file (an interrupted download or copy)";
    case ProgramKind::kUnknown:
      break;
  }
  return "not a program (no ELF, Mach-O or PE header: a damaged download or copy)";
}

}  // namespace kib::cli
