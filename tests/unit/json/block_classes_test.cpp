#include "json/block_classes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/simd/processor.hpp"

#include "support/reference_kernel.hpp"

namespace {

// Each kernel's masks against the reference kernel's, which looks at one byte at a time: on
// every byte value at every position, then on random blocks.
template <typename Kernel>
void expect_the_reference_classes() {
  using Reference = kib_tests::ReferenceKernel;
  SCOPED_TRACE(std::string(Kernel::kName) + " against " + Reference::kName);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  char block[kib::json::kBlockSize];
  for (int round = 0; round < 20000; ++round) {
    for (int i = 0; i < kib::json::kBlockSize; ++i) {
      block[i] = static_cast<char>(round < 256 ? (round + i) % 256 : byte(random));
    }
    // Each class is named by its member, and compared whole: a mask differs or it does not.
    const auto same = [&](const auto& want, const auto& got, auto... members) {
      return ((want.*members == got.*members) && ...);
    };
    using B = kib::json::BasicClasses;
    using S = kib::json::StringClasses;
    using K = kib::json::BracketClasses;
    using U = kib::json::Utf8Classes;
    ASSERT_TRUE(same(Reference::basic(block), Kernel::basic(block), &B::quote, &B::backslash,
                     &B::control, &B::non_ascii, &B::escape_letter, &B::unicode))
        << "basic classes, round " << round;
    ASSERT_TRUE(same(Reference::strings(block), Kernel::strings(block), &S::quote, &S::backslash))
        << "string classes, round " << round;
    ASSERT_TRUE(same(Reference::brackets(block), Kernel::brackets(block), &K::opening, &K::closing))
        << "bracket classes, round " << round;
    ASSERT_TRUE(same(Reference::utf8(block), Kernel::utf8(block), &U::cont_80_8f, &U::cont_90_9f,
                     &U::cont_a0_bf, &U::lead2, &U::lead3, &U::lead4, &U::e0, &U::ed, &U::f0,
                     &U::f4, &U::never))
        << "UTF-8 classes, round " << round;
  }
}

// Runs of blocks, classified as each block alone is: every length up to the longest run, from
// every offset of a buffer that no block needs aligned.
template <typename Kernel>
void expect_runs_as_blocks() {
  SCOPED_TRACE(Kernel::kName);
  constexpr std::size_t kRun = kib::json::kRunBlocks;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text((kRun + 1) * kib::json::kBlockSize, '\0');
  for (char& c : text) {
    c = static_cast<char>(byte(random));
  }
  std::vector<kib::json::BasicClasses> basic(kRun);
  std::vector<kib::json::StringClasses> strings(kRun);
  for (std::size_t offset : {0, 1, 31, 63}) {
    for (std::size_t count = 1; count <= kRun; ++count) {
      const char* blocks = text.data() + offset;
      Kernel::basic_run(blocks, count, basic.data());
      Kernel::strings_run(blocks, count, strings.data());
      for (std::size_t i = 0; i < count; ++i) {
        const char* block = blocks + i * kib::json::kBlockSize;
        const kib::json::BasicClasses one = Kernel::basic(block);
        ASSERT_TRUE(basic[i].quote == one.quote && basic[i].backslash == one.backslash &&
                    basic[i].control == one.control && basic[i].non_ascii == one.non_ascii &&
                    basic[i].escape_letter == one.escape_letter && basic[i].unicode == one.unicode)
            << "basic, block " << i << " of " << count << " at offset " << offset;
        ASSERT_TRUE(strings[i].quote == one.quote && strings[i].backslash == one.backslash)
            << "strings, block " << i << " of " << count << " at offset " << offset;
      }
    }
  }
}

template <typename Kernel>
void expect_a_kernel_as_the_reference() {
  expect_the_reference_classes<Kernel>();
  expect_runs_as_blocks<Kernel>();
}

TEST(BlockClasses, EveryKernelClassifiesAsTheReferenceDoes) {
  expect_a_kernel_as_the_reference<kib::json::PortableKernel>();
  expect_a_kernel_as_the_reference<kib::json::FastestKernel>();
  expect_a_kernel_as_the_reference<kib::json::ChosenKernel>();
#if defined(__x86_64__) || defined(_M_X64)
  if (!kib::json::simd::has_avx2()) {
    GTEST_SKIP() << "this processor has no AVX2: its kernel is not tested here";
  }
  expect_a_kernel_as_the_reference<kib::json::Avx2Kernel>();
#endif
}

// A hook call classifies long runs with AVX2 wherever the processor has it.
TEST(BlockClasses, RunsTakeTheWidestKernelThisProcessorHas) {
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_STREQ(kib::json::chosen_run_kernel().name,
               kib::json::simd::has_avx2() ? "AVX2" : kib::json::FastestKernel::kName);
#else
  EXPECT_STREQ(kib::json::chosen_run_kernel().name, kib::json::FastestKernel::kName);
#endif
}

}  // namespace
