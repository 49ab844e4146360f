// What a file's first bytes say it is, as the plugin's launcher tells before it starts one: a
// program of which system and machine, a script, a Git LFS pointer, or nothing that runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sys/types.hpp"

namespace kib::cli {

// What a file's first bytes say it is: a program, and then for which system (sys::Platform, the
// one enum of systems), or what else.
enum class FileKind {
  kProgram,     // ELF 64-bit little-endian for x86-64 or aarch64; thin or universal Mach-O; PE
  kOtherElf,    // an ELF program for another machine or class
  kShortElf,    // an ELF header cut off
  kScript,      // "#!": the system starts it through its interpreter
  kLfsPointer,  // a Git LFS pointer file in the program's place
  kEmpty,
  kUnknown,
};

struct ProgramKind {
  FileKind file = FileKind::kUnknown;
  sys::Platform platform = sys::Platform::kLinuxX86_64;  // of a kProgram; else this default

  static constexpr ProgramKind of(sys::Platform platform) { return {FileKind::kProgram, platform}; }
  static constexpr ProgramKind is(FileKind file) { return {file, sys::Platform::kLinuxX86_64}; }
  bool operator==(const ProgramKind&) const = default;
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
