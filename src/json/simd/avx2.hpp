// A 64-byte block as two AVX2 registers, for x86-64 processors that have AVX2 (a kernel chosen at
// run time, json/block_classes.hpp). The primitives the block classes are written with once
// (json/block_classes_generic.hpp); each answer has bit i for byte i. Included only by the unit
// compiled for AVX2 (json/block_classes_avx2.cpp), under that target.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace kib::json::simd::avx2 {

class Block {
 public:
  static Block load(const char* bytes) {
    Block block;
    for (int i = 0; i < 2; ++i) {
      // The cast: the intrinsic takes its own vector type.
      block.v_[i] =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + std::ptrdiff_t{32} * i));
    }
    return block;
  }

  std::uint64_t eq(std::uint8_t c) const {
    return bits([wanted = splat(c)](__m256i v) { return _mm256_cmpeq_epi8(v, wanted); });
  }

  // lo <= byte <= hi, unsigned: the byte minus lo wraps above hi - lo when it is out of range.
  std::uint64_t between(std::uint8_t lo, std::uint8_t hi) const {
    return bits([low = splat(lo), span = splat(static_cast<std::uint8_t>(hi - lo))](__m256i v) {
      const __m256i offset = _mm256_sub_epi8(v, low);
      return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, span), offset);
    });
  }

  std::uint64_t high_bit() const {
    return bits([](__m256i v) { return v; });
  }

  Block with_bit5() const {
    Block block;
    for (int i = 0; i < 2; ++i) {
      block.v_[i] = _mm256_or_si256(v_[i], splat(0x20));
    }
    return block;
  }

 private:
  static __m256i splat(std::uint8_t c) { return _mm256_set1_epi8(static_cast<char>(c)); }

  // The high bit of each byte of `test`'s registers, one register after the other.
  template <typename Test>
  std::uint64_t bits(Test test) const {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(test(v_[0])));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(test(v_[1])));
    return std::uint64_t{low} | std::uint64_t{high} << 32;
  }

  __m256i v_[2];
};

}  // namespace kib::json::simd::avx2
