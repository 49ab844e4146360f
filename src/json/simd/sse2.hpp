// A 64-byte block as four SSE2 registers (SSE2 is part of every x86-64 processor). The
// primitives the block classes are written with once (json/block_classes.cpp); each answer has
// bit i for byte i.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace kib::json::simd::sse2 {

class Block {
 public:
  static Block load(const char* bytes) {
    Block block;
    for (int i = 0; i < 4; ++i) {
      // The cast: the intrinsic takes its own vector type.
      block.v_[i] =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + std::ptrdiff_t{16} * i));
    }
    return block;
  }

  std::uint64_t eq(std::uint8_t c) const {
    return bits([wanted = splat(c)](__m128i v) { return _mm_cmpeq_epi8(v, wanted); });
  }

  // lo <= byte <= hi, unsigned: the byte minus lo wraps above hi - lo when it is out of range.
  std::uint64_t between(std::uint8_t lo, std::uint8_t hi) const {
    return bits([low = splat(lo), span = splat(static_cast<std::uint8_t>(hi - lo))](__m128i v) {
      const __m128i offset = _mm_sub_epi8(v, low);
      return _mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset);
    });
  }

  // Bytes equal to any of `C`.
  template <std::uint8_t... C>
  std::uint64_t any_of() const {
    return bits([](__m128i v) {
      __m128i any = _mm_setzero_si128();
      ((any = _mm_or_si128(any, _mm_cmpeq_epi8(v, splat(C)))), ...);
      return any;
    });
  }

  std::uint64_t high_bit() const {
    return bits([](__m128i v) { return v; });
  }

  Block with_bit5() const {
    Block block;
    for (int i = 0; i < 4; ++i) {
      block.v_[i] = _mm_or_si128(v_[i], splat(0x20));
    }
    return block;
  }

 private:
  static __m128i splat(std::uint8_t c) { return _mm_set1_epi8(static_cast<char>(c)); }

  // The high bit of each byte of `test`'s registers, one register after the other.
  template <typename Test>
  std::uint64_t bits(Test test) const {
    std::uint64_t out = 0;
    for (int i = 0; i < 4; ++i) {
      out |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(test(v_[i])))} << (16 * i);
    }
    return out;
  }

  __m128i v_[4];
};

}  // namespace kib::json::simd::sse2
