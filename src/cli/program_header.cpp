/*
 * Tells what a file is from its leading bytes, and from the tables in an ELF or PE header how long
 * the file must at least be. whole_size asks program_kind first and hands only a recognised Linux
 * or Windows program to the reader for its format. Both readers fetch each number through
 * little_endian, and one missing number ends the reading with no size, so a partly read table
 * never gives a figure that is too small.
 */
#include "cli/program_header.hpp"

#include <algorithm>

#include "cli/plugin_layout.hpp"
#include "sys/system.hpp"

namespace kib::cli {

ProgramKind program_kind(std::string_view head) {
  if (head.empty()) {
    return ProgramKind::is(FileKind::kEmpty);
  }
  if (head.starts_with("#!")) {
    return ProgramKind::is(FileKind::kScript);
  }
  if (head.starts_with("version https://git-lfs.github.com/")) {
    return ProgramKind::is(FileKind::kLfsPointer);
  }
  if (head.starts_with("MZ")) {
    return ProgramKind::of(sys::Platform::kWindows);
  }
  if (head.starts_with("\xCF\xFA\xED\xFE") || head.starts_with("\xCA\xFE\xBA\xBE")) {
    return ProgramKind::of(sys::Platform::kMacOS);
  }
  // The literal is in two pieces because a hex escape takes in every hex digit that follows: in
  // one piece, the E of ELF would join the 7F.
  if (!head.starts_with("\x7F"
                        "ELF")) {
    return ProgramKind::is(FileKind::kUnknown);
  }
  constexpr std::size_t kMachineEnd = 20;
  if (head.size() < kMachineEnd) {
    return ProgramKind::is(FileKind::kShortElf);
  }
  // Plain char may be signed: without the cast, 0xB7 would come out negative and miss its case
  // below.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
  // Byte 4 is the class (2 is 64-bit), byte 5 the byte order (1 is little-endian), and byte 19 the
  // high half of the machine number, zero for both machines known here.
  if (byte(4) != 2 || byte(5) != 1 || byte(19) != 0) {
    return ProgramKind::is(FileKind::kOtherElf);
  }
  switch (byte(18)) {
    case 0x3E:
      return ProgramKind::of(sys::Platform::kLinuxX86_64);
    case 0xB7:
      return ProgramKind::of(sys::Platform::kLinuxAarch64);
    default:
      return ProgramKind::is(FileKind::kOtherElf);
  }
}

namespace {

// The little-endian number of `bytes` bytes at `at`; nothing past the end of `head`.
std::optional<std::uint64_t> little_endian(std::string_view head, std::size_t at,
                                           std::size_t bytes) {
  if (at + bytes > head.size()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  // Goes from the last byte to the first, so the highest is shifted furthest: 34 12 gives 0x12,
  // then 0x1234.
  for (std::size_t i = bytes; i-- > 0;) {
    value = (value << 8U) | static_cast<unsigned char>(head[at + i]);
  }
  return value;
}

// Takes the furthest of the section table's end and each segment's end. A table at 9000 with 10
// entries of 64 bytes ends at 9640; a segment at 4096 of 5000 bytes ends at 9096; the answer is
// 9640.
std::optional<std::uint64_t> elf_whole_size(std::string_view head) {
  const auto phoff = little_endian(head, 0x20, 8);
  const auto shoff = little_endian(head, 0x28, 8);
  const auto phentsize = little_endian(head, 0x36, 2);
  const auto phnum = little_endian(head, 0x38, 2);
  const auto shentsize = little_endian(head, 0x3A, 2);
  const auto shnum = little_endian(head, 0x3C, 2);
  if (!phoff || !shoff || !phentsize || !phnum || !shentsize || !shnum) {
    return std::nullopt;
  }
  std::uint64_t end = *shoff == 0 ? 0 : *shoff + *shentsize * *shnum;
  for (std::uint64_t i = 0; i < *phnum; ++i) {
    const std::uint64_t entry = *phoff + i * *phentsize;
    const auto offset = little_endian(head, entry + 8, 8);
    // The size in the file, not the one in memory, which also counts zeroed data the file does not
    // hold.
    const auto file_size = little_endian(head, entry + 32, 8);
    if (!offset || !file_size) {
      return std::nullopt;
    }
    end = std::max(end, *offset + *file_size);
  }
  return end;
}

std::optional<std::uint64_t> pe_whole_size(std::string_view head) {
  const auto pe = little_endian(head, 0x3C, 4);
  // The view is given its length because the signature holds two zero bytes, at which a plain
  // literal would end.
  if (!pe || *pe + 4 > head.size() || head.substr(*pe, 4) != std::string_view("PE\0\0", 4)) {
    return std::nullopt;
  }
  const auto sections = little_endian(head, *pe + 6, 2);
  const auto symbols = little_endian(head, *pe + 12, 4);
  const auto optional_size = little_endian(head, *pe + 20, 2);
  if (!sections || !symbols || !optional_size || *symbols != 0) {
    return std::nullopt;
  }
  std::uint64_t end = 0;
  for (std::uint64_t i = 0; i < *sections; ++i) {
    // Section entries of 40 bytes follow the 24 bytes of signature and file header and the
    // optional header: with the signature at 128 and an optional header of 240, they start at 392,
    // 432 and so on.
    const std::uint64_t entry = *pe + 24 + *optional_size + i * 40;
    const auto raw_size = little_endian(head, entry + 16, 4);
    const auto raw_offset = little_endian(head, entry + 20, 4);
    if (!raw_size || !raw_offset) {
      return std::nullopt;
    }
    end = std::max(end, *raw_offset + *raw_size);
  }
  return end;
}

}  // namespace

std::optional<std::uint64_t> whole_size(std::string_view head) {
  const ProgramKind kind = program_kind(head);
  // The kind must be tested before the platform: a script also carries the default Linux platform,
  // and would be read as ELF.
  if (kind.file != FileKind::kProgram || kind.platform == sys::Platform::kMacOS) {
    return std::nullopt;
  }
  return kind.platform == sys::Platform::kWindows ? pe_whole_size(head) : elf_whole_size(head);
}

ProgramKind own_program_kind() {
  return ProgramKind::of(sys::this_platform());
}

std::string describe(ProgramKind kind) {
  switch (kind.file) {
    case FileKind::kProgram:
      return "a " + std::string(slot_of(kind.platform).system) + " program";
    case FileKind::kOtherElf:
      return "an ELF program for another machine";
    case FileKind::kShortElf:
      return "cut off within its ELF header (an interrupted download or copy)";
    case FileKind::kScript:
      return "a script";
    case FileKind::kLfsPointer:
      return "a Git LFS pointer, not the program (the plugin was cloned without Git LFS)";
    case FileKind::kEmpty:
      return "an empty file (an interrupted download or copy)";
    case FileKind::kUnknown:
      // Leaves the switch for the answer below; with no default, a compiler can warn of a kind
      // that has no words here.
      break;
  }
  return "not a program (no ELF, Mach-O or PE header: a damaged download or copy)";
}

}  // namespace kib::cli
