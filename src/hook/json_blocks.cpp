#include "hook/json_blocks.hpp"

#include <bit>
#include <cstddef>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kib::hook::blocks {
namespace {

constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
constexpr std::uint64_t kOddBits = ~kEvenBits;

bool in_range(unsigned char c, unsigned lo, unsigned hi) {
  return c >= lo && c <= hi;
}

// Calls `classes(byte, bit)` for each byte of the block.
template <typename Classes, typename Add>
Classes each_byte(const char* block, Add add) {
  Classes classes;
  for (int i = 0; i < kBlockSize; ++i) {
    add(classes, static_cast<unsigned char>(block[i]), std::uint64_t{1} << i);
  }
  return classes;
}

}  // namespace

BasicClasses PortableKernel::basic(const char* block) {
  return each_byte<BasicClasses>(block, [](BasicClasses& out, unsigned char c, std::uint64_t bit) {
    out.quote |= c == '"' ? bit : 0;
    out.backslash |= c == '\\' ? bit : 0;
    out.control |= c < 0x20 ? bit : 0;
    out.non_ascii |= c >= 0x80 ? bit : 0;
  });
}

EscapeClasses PortableKernel::escapes(const char* block) {
  return each_byte<EscapeClasses>(block,
                                  [](EscapeClasses& out, unsigned char c, std::uint64_t bit) {
                                    switch (c) {
                                      case '"':
                                      case '\\':
                                      case '/':
                                      case 'b':
                                      case 'f':
                                      case 'n':
                                      case 'r':
                                      case 't':
                                        out.valid |= bit;
                                        break;
                                      case 'u':
                                        out.valid |= bit;
                                        out.u |= bit;
                                        break;
                                      default:
                                        break;
                                    }
                                  });
}

Utf8Classes PortableKernel::utf8(const char* block) {
  return each_byte<Utf8Classes>(block, [](Utf8Classes& out, unsigned char c, std::uint64_t bit) {
    out.cont_80_8f |= in_range(c, 0x80, 0x8F) ? bit : 0;
    out.cont_90_9f |= in_range(c, 0x90, 0x9F) ? bit : 0;
    out.cont_a0_bf |= in_range(c, 0xA0, 0xBF) ? bit : 0;
    out.lead2 |= in_range(c, 0xC2, 0xDF) ? bit : 0;
    out.lead3 |= in_range(c, 0xE0, 0xEF) ? bit : 0;
    out.lead4 |= in_range(c, 0xF0, 0xF4) ? bit : 0;
    out.e0 |= c == 0xE0 ? bit : 0;
    out.ed |= c == 0xED ? bit : 0;
    out.f0 |= c == 0xF0 ? bit : 0;
    out.f4 |= c == 0xF4 ? bit : 0;
    out.never |= (in_range(c, 0xC0, 0xC1) || c >= 0xF5) ? bit : 0;
  });
}

#if defined(__SSE2__)
namespace {

struct Chunks {
  __m128i v[4];
};

Chunks load(const char* block) {
  Chunks chunks{};
  for (int i = 0; i < 4; ++i) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the intrinsics' own type
    chunks.v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + std::ptrdiff_t{16} * i));
  }
  return chunks;
}

// One bit per byte of the four chunks for which `test` gives a true (all-ones) byte.
template <typename Test>
std::uint64_t mask(const Chunks& chunks, Test test) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(test(chunks.v[i])));
    bits |= static_cast<std::uint64_t>(lanes) << (16 * i);
  }
  return bits;
}

__m128i splat(unsigned char c) {
  return _mm_set1_epi8(static_cast<char>(c));
}

__m128i equal(__m128i v, unsigned char c) {
  return _mm_cmpeq_epi8(v, splat(c));
}

// lo <= byte <= hi, unsigned: the byte minus lo wraps above hi - lo when it is out of range.
__m128i between(__m128i v, unsigned char lo, unsigned char hi) {
  const __m128i offset = _mm_sub_epi8(v, splat(lo));
  return _mm_cmpeq_epi8(_mm_min_epu8(offset, splat(static_cast<unsigned char>(hi - lo))), offset);
}

}  // namespace

BasicClasses Sse2Kernel::basic(const char* block) {
  const Chunks chunks = load(block);
  BasicClasses out;
  out.quote = mask(chunks, [](__m128i v) { return equal(v, '"'); });
  out.backslash = mask(chunks, [](__m128i v) { return equal(v, '\\'); });
  out.control =
      mask(chunks, [](__m128i v) { return _mm_cmpeq_epi8(_mm_min_epu8(v, splat(0x1F)), v); });
  out.non_ascii = mask(chunks, [](__m128i v) { return v; });
  return out;
}

EscapeClasses Sse2Kernel::escapes(const char* block) {
  const Chunks chunks = load(block);
  EscapeClasses out;
  out.u = mask(chunks, [](__m128i v) { return equal(v, 'u'); });
  out.valid = out.u | mask(chunks, [](__m128i v) {
                __m128i any = _mm_or_si128(equal(v, '"'), equal(v, '\\'));
                for (unsigned char c : {'/', 'b', 'f', 'n', 'r', 't'}) {
                  any = _mm_or_si128(any, equal(v, c));
                }
                return any;
              });
  return out;
}

Utf8Classes Sse2Kernel::utf8(const char* block) {
  const Chunks chunks = load(block);
  Utf8Classes out;
  out.cont_80_8f = mask(chunks, [](__m128i v) { return between(v, 0x80, 0x8F); });
  out.cont_90_9f = mask(chunks, [](__m128i v) { return between(v, 0x90, 0x9F); });
  out.cont_a0_bf = mask(chunks, [](__m128i v) { return between(v, 0xA0, 0xBF); });
  out.lead2 = mask(chunks, [](__m128i v) { return between(v, 0xC2, 0xDF); });
  out.lead3 = mask(chunks, [](__m128i v) { return between(v, 0xE0, 0xEF); });
  out.lead4 = mask(chunks, [](__m128i v) { return between(v, 0xF0, 0xF4); });
  out.e0 = mask(chunks, [](__m128i v) { return equal(v, 0xE0); });
  out.ed = mask(chunks, [](__m128i v) { return equal(v, 0xED); });
  out.f0 = mask(chunks, [](__m128i v) { return equal(v, 0xF0); });
  out.f4 = mask(chunks, [](__m128i v) { return equal(v, 0xF4); });
  out.never = mask(chunks, [](__m128i v) {
    return _mm_or_si128(between(v, 0xC0, 0xC1), between(v, 0xF5, 0xFF));
  });
  return out;
}
#endif

std::uint64_t escaped_bytes(std::uint64_t backslash, std::uint64_t& carry) {
  // A backslash escaped from the previous block escapes nothing itself.
  const std::uint64_t escapers = backslash & ~carry;
  // In a run of backslashes every other one, counted from the run's first, escapes the next
  // byte; the byte after the run is escaped exactly when the run is odd in length. Adding a
  // run's first bit to the run carries one bit to just past its end, so the parity of that
  // position against the parity of the start tells the run's length.
  const std::uint64_t starts = escapers & ~(escapers << 1);
  const std::uint64_t after_even_starts = (escapers + (starts & kEvenBits)) & ~escapers;
  const std::uint64_t after_odd_starts = (escapers + (starts & kOddBits)) & ~escapers;
  const std::uint64_t escaped =
      (after_even_starts & kOddBits) | (after_odd_starts & kEvenBits) | carry;
  // The block's last backslash escapes the next block's first byte when the run that ends the
  // block is odd in length.
  const int final_run = std::countl_one(escapers);
  carry = (final_run % 2 == 1) ? 1 : 0;
  return escaped;
}

}  // namespace kib::hook::blocks
