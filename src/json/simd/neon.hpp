// A 64-byte block as four NEON registers (NEON is part of every arm64 processor). The
// primitives the block classes are written with once (json/block_classes.cpp); each answer has
// bit i for byte i.
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace kib::json::simd::neon {

class Block {
 public:
  static Block load(const char* bytes) {
    // The cast: the intrinsic takes bytes as unsigned.
    const auto* u = reinterpret_cast<const std::uint8_t*>(bytes);
    return Block{{vld1q_u8(u), vld1q_u8(u + 16), vld1q_u8(u + 32), vld1q_u8(u + 48)}};
  }

  std::uint64_t eq(std::uint8_t c) const {
    const uint8x16_t wanted = vdupq_n_u8(c);
    return bits([&](uint8x16_t v) { return vceqq_u8(v, wanted); });
  }

  // lo <= byte <= hi, unsigned: the byte minus lo wraps above hi - lo when it is out of range.
  std::uint64_t between(std::uint8_t lo, std::uint8_t hi) const {
    const uint8x16_t low = vdupq_n_u8(lo);
    const uint8x16_t span = vdupq_n_u8(static_cast<std::uint8_t>(hi - lo));
    return bits([&](uint8x16_t v) { return vcleq_u8(vsubq_u8(v, low), span); });
  }

  // Bytes equal to any of `C`.
  template <std::uint8_t... C>
  std::uint64_t any_of() const {
    return bits([](uint8x16_t v) {
      uint8x16_t any = vdupq_n_u8(0);
      ((any = vorrq_u8(any, vceqq_u8(v, vdupq_n_u8(C)))), ...);
      return any;
    });
  }

  std::uint64_t high_bit() const {
    const uint8x16_t high = vdupq_n_u8(0x80);
    return bits([&](uint8x16_t v) { return vtstq_u8(v, high); });
  }

  Block with_bit5() const {
    const uint8x16_t bit5 = vdupq_n_u8(0x20);
    return Block{{vorrq_u8(v_[0], bit5), vorrq_u8(v_[1], bit5), vorrq_u8(v_[2], bit5),
                  vorrq_u8(v_[3], bit5)}};
  }

 private:
  explicit Block(const uint8x16_t (&v)[4]) : v_{v[0], v[1], v[2], v[3]} {}

  // One bit per lane of `test`'s four registers, whose lanes are all ones or all zeros. NEON has
  // no movemask: each lane keeps its bit's weight, and three rounds of pairwise adds sum every
  // eight neighbouring lanes into one byte, the block's bytes 8k..8k+7 into byte k.
  template <typename Test>
  std::uint64_t bits(Test test) const {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t ab = vpaddq_u8(vandq_u8(test(v_[0]), weights), vandq_u8(test(v_[1]), weights));
    const uint8x16_t cd = vpaddq_u8(vandq_u8(test(v_[2]), weights), vandq_u8(test(v_[3]), weights));
    const uint8x16_t abcd = vpaddq_u8(ab, cd);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
  }

  uint8x16_t v_[4];
};

}  // namespace kib::json::simd::neon
