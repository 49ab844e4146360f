// What a file's first bytes say it is: each kind, and the ELF header's edges, where a byte more
// or less turns a program into a cut-off one.
#include "cli/program_header.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kib::cli::program_kind;
using kib::cli::ProgramKind;

// The first `size` bytes of a 64-bit little-endian ELF header for `machine`.
std::string elf_head(unsigned char machine, std::size_t size = 64) {
  std::string head = std::string(
      "\x7F"
      "ELF\x02\x01\x01",
      7);
  head.resize(64, '\0');
  head[18] = static_cast<char>(machine);
  return head.substr(0, size);
}

struct Row {
  const char* label;
  std::string head;
  ProgramKind kind;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.label;
}

class ProgramHeader : public testing::TestWithParam<Row> {};

TEST_P(ProgramHeader, SaysWhatTheFileIs) {
  EXPECT_EQ(program_kind(GetParam().head), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProgramHeader,
    testing::Values(Row{"empty", "", ProgramKind::kEmpty},
                    Row{"script", "#!/bin/sh\n", ProgramKind::kScript},
                    Row{"lfs_pointer", "version https://git-lfs.github.com/spec/v1\noid sha256:",
                        ProgramKind::kLfsPointer},
                    Row{"windows", "MZ\x90", ProgramKind::kWindows},
                    Row{"macho_thin", "\xCF\xFA\xED\xFE", ProgramKind::kMachO},
                    Row{"macho_universal", "\xCA\xFE\xBA\xBE", ProgramKind::kMachO},
                    Row{"text", "hello", ProgramKind::kUnknown},
                    Row{"x86_64", elf_head(0x3E), ProgramKind::kLinuxX86_64},
                    Row{"aarch64", elf_head(0xB7), ProgramKind::kLinuxAarch64},
                    Row{"another_machine", elf_head(0x28), ProgramKind::kOtherElf},
                    // The machine is bytes 18 and 19: twenty bytes say it, nineteen do not.
                    Row{"machine_whole", elf_head(0x3E, 20), ProgramKind::kLinuxX86_64},
                    Row{"machine_cut", elf_head(0x3E, 19), ProgramKind::kShortElf},
                    Row{"magic_alone", elf_head(0x3E, 4), ProgramKind::kShortElf},
                    Row{"32_bit",
                        [] {
                          std::string head = elf_head(0x3E);
                          head[4] = 1;
                          return head;
                        }(),
                        ProgramKind::kOtherElf}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.label); });

}  // namespace
