#include "json/string_tracker.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

// The escape arithmetic against walking the bytes one at a time, over chains of blocks dense
// with backslash runs, so that runs cross block edges with both parities.
TEST(StringTracker, EscapedBytesMatchAByteByByteWalk) {
  std::mt19937_64 random(11);
  for (int chain = 0; chain < 2000; ++chain) {
    std::uint64_t carry = 0;
    bool escaping = false;  // the byte-by-byte walk: is the next byte escaped?
    for (int block = 0; block < 8; ++block) {
      // Dense runs: each byte is a backslash with probability 3/4 in some chains.
      std::uint64_t backslash = random();
      if (chain % 2 == 0) {
        backslash |= random();
      }
      const std::uint64_t escaped = kib::json::escaped_bytes(backslash, carry);
      for (int i = 0; i < 64; ++i) {
        const bool is_backslash = (backslash >> i & 1) != 0;
        const bool marked = (escaped >> i & 1) != 0;
        if (escaping && !is_backslash) {
          ASSERT_TRUE(marked) << chain << ":" << block << ":" << i;
        }
        if (!escaping) {
          ASSERT_FALSE(marked) << chain << ":" << block << ":" << i;
        }
        escaping = !escaping && is_backslash;
      }
      ASSERT_EQ(carry, escaping ? 1U : 0U);
    }
  }
}

TEST(StringTracker, PrefixXorMarksFromEachOddQuote) {
  EXPECT_EQ(kib::json::prefix_xor(0b1001), 0b0111U);
  EXPECT_EQ(kib::json::prefix_xor(1ULL << 63), 1ULL << 63);
  EXPECT_EQ(kib::json::prefix_xor(1), ~0ULL);
}

}  // namespace
