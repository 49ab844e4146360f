// The word-parallel count against std::popcount: every single bit, every byte value at every
// byte position, and random masks.
#include "json/bit_count.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

namespace {

using kib::json::count_ones;

// Checks count_ones at compile time first, then at run time, going from masks whose count is known
// to masks that need a second counter to judge them.
TEST(BitCount, CountsAsPopcountDoes) {
  static_assert(count_ones(0) == 0 && count_ones(~std::uint64_t{0}) == 64);
  for (int bit = 0; bit < 64; ++bit) {
    const std::uint64_t one = std::uint64_t{1} << bit;
    ASSERT_EQ(count_ones(one), 1) << bit;
    ASSERT_EQ(count_ones(~one), 63) << bit;
  }
  for (int position = 0; position < 8; ++position) {
    for (std::uint64_t value = 0; value < 256; ++value) {
      const std::uint64_t mask = value << (8 * position);
      ASSERT_EQ(count_ones(mask), std::popcount(mask)) << value << " at byte " << position;
      // The complement sets all the other seven bytes to ones, so value 0 has to count 64, the
      // largest sum there is.
      ASSERT_EQ(count_ones(~mask), std::popcount(~mask)) << value << " at byte " << position;
    }
  }
  std::mt19937_64 random(5);
  for (int round = 0; round < 100000; ++round) {
    // ANDing two draws leaves each bit set one time in four, about 16 ones a mask.
    const std::uint64_t mask = random() & random();
    ASSERT_EQ(count_ones(mask), std::popcount(mask)) << mask;
  }
}

}  // namespace
