// How many bits of a block's mask are set, without a library call: the baseline x86-64 target
// has no popcount instruction, so std::popcount there is a call into libgcc for every block.
// Word-parallel: pairs, then nibbles, then bytes summed by one multiplication.
#pragma once

#include <cstdint>

namespace kib::json {

constexpr int count_ones(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ULL;
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
}

}  // namespace kib::json
