// What a file's first bytes say it is, as the plugin's launcher tells before it starts one: a
// program of which system and machine, a script, a Git LFS pointer, or nothing that runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kib::cli {

enum class ProgramKind {
  kLinuxX86_64,   // ELF, 64-bit, little-endian, machine 0x3E
  kLinuxAarch64,  // ELF, 64-bit, little-endian, machine 0xB7
  kOtherElf,      // an ELF program for another machine or class
  kShortElf,      // an ELF header cut off
  kMachO,         // thin (64-bit) or universal Mach-O
  kWindows,       // a PE program ("MZ")
  kScript,        // "#!": the system starts it through its interpreter
  kLfsPointer,    // a Git LFS pointer file in the program's place
  kEmpty,
  kUnknown,
};

ProgramKind program_kind(std::string_view head);

// The size the program that `head` begins is when whole, as its own headers say: past its last
// segment and section (ELF), or its last section (PE). Nothing when they do not tell (another
// kind, a table beyond `head`, a PE with a symbol table whose size only its end says). A file
// shorter than this was cut off: the system starts it, and it dies at its first touch of what is
// missing.
std::optional<std::uint64_t> whole_size(std::string_view head);

// The kind of program this kib is, for this machine.
ProgramKind own_program_kind();

// "a Linux x86-64 program", "a Git LFS pointer, not the program", ...
std::string describe(ProgramKind kind);

}  // namespace kib::cli
