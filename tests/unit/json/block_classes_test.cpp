#include "json/block_classes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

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
                     &B::control, &B::non_ascii))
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

TEST(BlockClasses, EveryKernelClassifiesAsTheReferenceDoes) {
  expect_the_reference_classes<kib::json::PortableKernel>();
  expect_the_reference_classes<kib::json::FastestKernel>();
}

}  // namespace
