// A 64-byte block as two AVX2 registers, for x86-64 processors that have AVX2 (a kernel chosen at
// run time, json/block_classes.hpp). The primitives the block classes are written with once
// (json/block_classes_generic.hpp); each answer has bit i for byte i. Included only by the unit
// compiled for AVX2 (json/block_classes_avx2.cpp), under that target.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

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

  // Bytes equal to any of `C`: each byte's low nibble and high nibble looked up in two tables
  // (vpshufb), whose bits meet only for a member. At most eight high nibbles among the members.
  template <std::uint8_t... C>
  std::uint64_t any_of() const {
    // Not static: a constant of the function's, so that this unit defines no object of its own.
    constexpr NibbleTables kTables = nibble_tables<C...>();
    // The bytes of no member, turned over once for the block.
    return ~bits([lows = table(kTables.low), highs = table(kTables.high)](__m256i v) {
      const __m256i low = _mm256_shuffle_epi8(lows, _mm256_and_si256(v, splat(0x0F)));
      const __m256i high =
          _mm256_shuffle_epi8(highs, _mm256_and_si256(_mm256_srli_epi16(v, 4), splat(0x0F)));
      return _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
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
  struct NibbleTables {
    std::uint8_t low[16] = {};
    std::uint8_t high[16] = {};
  };
  // For each member, a bit of its own high nibble's, set in its low nibble's entry.
  template <std::uint8_t... C>
  static constexpr NibbleTables nibble_tables() {
    NibbleTables tables;
    int groups = 0;
    for (const std::uint8_t c : {C...}) {
      const int h = c >> 4;
      if (tables.high[h] == 0) {
        tables.high[h] = static_cast<std::uint8_t>(1U << groups++);
      }
      tables.low[c & 0x0F] |= tables.high[h];
    }
    return groups <= 8 ? tables : throw "more than eight high nibbles";
  }
  // A table for vpshufb, which looks up within each 128-bit lane: the same 16 bytes in both.
  static __m256i table(const std::uint8_t (&t)[16]) {
    return _mm256_broadcastsi128_si256(std::bit_cast<__m128i>(t));
  }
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
