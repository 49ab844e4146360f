// What a file's first bytes say it is: each kind, and the ELF header's edges, where a byte more
// or less turns a program into a cut-off one.
#include "cli/program_header.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kib::cli::FileKind;
using kib::cli::program_kind;
using kib::cli::ProgramKind;
using kib::sys::Platform;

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
    testing::Values(Row{"empty", "", ProgramKind::is(FileKind::kEmpty)},
                    Row{"script", "#!/bin/sh\n", ProgramKind::is(FileKind::kScript)},
                    Row{"lfs_pointer", "version https://git-lfs.github.com/\noid sha256:",
                        ProgramKind::is(FileKind::kLfsPointer)},
                    Row{"windows", "MZ\x90", ProgramKind::of(Platform::kWindows)},
                    Row{"macho_thin", "\xCF\xFA\xED\xFE", ProgramKind::of(Platform::kMacOS)},
                    Row{"macho_universal", "\xCA\xFE\xBA\xBE", ProgramKind::of(Platform::kMacOS)},
                    Row{"text", "hello", ProgramKind::is(FileKind::kUnknown)},
                    Row{"x86_64", elf_head(0x3E), ProgramKind::of(Platform::kLinuxX86_64)},
                    Row{"aarch64", elf_head(0xB7), ProgramKind::of(Platform::kLinuxAarch64)},
                    Row{"another_machine", elf_head(0x28), ProgramKind::is(FileKind::kOtherElf)},
                    // The machine is bytes 18 and 19: twenty bytes say it, nineteen do not.
                    Row{"machine_whole", elf_head(0x3E, 20),
                        ProgramKind::of(Platform::kLinuxX86_64)},
                    Row{"machine_cut", elf_head(0x3E, 19), ProgramKind::is(FileKind::kShortElf)},
                    Row{"magic_alone", elf_head(0x3E, 4), ProgramKind::is(FileKind::kShortElf)},
                    Row{"32_bit",
                        [] {
                          std::string head = elf_head(0x3E);
                          head[4] = 1;
                          return head;
                        }(),
                        ProgramKind::is(FileKind::kOtherElf)}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.label); });

// Where a whole program ends, as its headers say: past its last segment or section table,
// whichever lies further; nothing where they cannot tell.
TEST(WholeSize, IsWhereTheHeadersSayTheFileEnds) {
  const auto put = [](std::string& head, std::size_t at, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
      head[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
  };
  std::string elf = elf_head(0x3E, 64);
  elf.resize(64 + 2 * 56, '\0');
  put(elf, 0x20, 64, 8);    // program headers at 64
  put(elf, 0x36, 56, 2);    // of 56 bytes
  put(elf, 0x38, 2, 2);     // two of them
  put(elf, 0x28, 5000, 8);  // section headers at 5000
  put(elf, 0x3A, 64, 2);    // of 64 bytes
  put(elf, 0x3C, 10, 2);    // ten of them: the file ends at 5640
  put(elf, 64 + 8, 0, 8);
  put(elf, 64 + 32, 3000, 8);  // a segment of 3000 bytes from 0
  put(elf, 64 + 56 + 8, 4096, 8);
  put(elf, 64 + 56 + 32, 800, 8);  // and one of 800 from 4096
  EXPECT_EQ(kib::cli::whole_size(elf), 5640U);
  put(elf, 64 + 56 + 32, 2000, 8);  // a segment past the section headers
  EXPECT_EQ(kib::cli::whole_size(elf), 6096U);
  EXPECT_EQ(kib::cli::whole_size(elf.substr(0, 100)), std::nullopt) << "a table cut off";
  EXPECT_EQ(kib::cli::whole_size("#!/bin/sh\n"), std::nullopt);
  std::string pe = "MZ";
  pe.resize(64, '\0');
  put(pe, 0x3C, 200, 4);
  EXPECT_EQ(kib::cli::whole_size(pe), std::nullopt) << "its PE header beyond what was read";
}

}  // namespace
