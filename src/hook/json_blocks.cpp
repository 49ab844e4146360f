#include "hook/json_blocks.hpp"

#include <bit>
#include <cstdint>

#include "hook/simd/words.hpp"
#if defined(__SSE2__)
#include "hook/simd/sse2.hpp"
#elif defined(__aarch64__) || defined(_M_ARM64)
#include "hook/simd/neon.hpp"
#endif

namespace kib::hook::blocks {
namespace {

constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
constexpr std::uint64_t kOddBits = ~kEvenBits;

// Each instruction set's block of primitives (hook/simd/).
template <Isa I>
struct BlockOf;
template <>
struct BlockOf<Isa::kWords> {
  using type = simd::words::Block;
};
#if defined(__SSE2__)
template <>
struct BlockOf<Isa::kSse2> {
  using type = simd::sse2::Block;
};
#elif defined(__aarch64__) || defined(_M_ARM64)
template <>
struct BlockOf<Isa::kNeon> {
  using type = simd::neon::Block;
};
#endif

}  // namespace

// The classes, written once for every instruction set.

template <Isa I>
BasicClasses Kernel<I>::basic(const char* block) {
  const auto b = BlockOf<I>::type::load(block);
  return {b.eq('"'), b.eq('\\'), b.between(0x00, 0x1F), b.high_bit()};
}

template <Isa I>
StructuralClasses Kernel<I>::structure(const char* block) {
  const auto b = BlockOf<I>::type::load(block);
  const auto folded = b.with_bit5();
  return {b.eq('"'), b.eq('\\'), folded.eq('{'), folded.eq('}')};
}

template <Isa I>
Utf8Classes Kernel<I>::utf8(const char* block) {
  const auto b = BlockOf<I>::type::load(block);
  return {
      .cont_80_8f = b.between(0x80, 0x8F),
      .cont_90_9f = b.between(0x90, 0x9F),
      .cont_a0_bf = b.between(0xA0, 0xBF),
      .lead2 = b.between(0xC2, 0xDF),
      .lead3 = b.between(0xE0, 0xEF),
      .lead4 = b.between(0xF0, 0xF4),
      .e0 = b.eq(0xE0),
      .ed = b.eq(0xED),
      .f0 = b.eq(0xF0),
      .f4 = b.eq(0xF4),
      .never = b.between(0xC0, 0xC1) | b.between(0xF5, 0xFF),
  };
}

template struct Kernel<Isa::kWords>;
#if defined(__SSE2__)
template struct Kernel<Isa::kSse2>;
#elif defined(__aarch64__) || defined(_M_ARM64)
template struct Kernel<Isa::kNeon>;
#endif

std::uint64_t Utf8Carry::bad_bytes(const Utf8Classes& u) {
  const std::uint64_t continuation = u.cont_80_8f | u.cont_90_9f | u.cont_a0_bf;
  const std::uint64_t needed = (u.lead2 << 1) | (u.lead3 << 1) | (u.lead3 << 2) | (u.lead4 << 1) |
                               (u.lead4 << 2) | (u.lead4 << 3) | need_;
  std::uint64_t bad = (continuation ^ needed) | u.never;
  // The second byte after E0, ED, F0 and F4 keeps the code point out of overlong forms,
  // surrogates and beyond U+10FFFF.
  bad |= ((u.e0 << 1) | second_after_e0_) & (u.cont_80_8f | u.cont_90_9f);
  bad |= ((u.ed << 1) | second_after_ed_) & u.cont_a0_bf;
  bad |= ((u.f0 << 1) | second_after_f0_) & u.cont_80_8f;
  bad |= ((u.f4 << 1) | second_after_f4_) & (u.cont_90_9f | u.cont_a0_bf);
  need_ = (u.lead2 >> 63) | (u.lead3 >> 63) | (u.lead3 >> 62) | (u.lead4 >> 63) | (u.lead4 >> 62) |
          (u.lead4 >> 61);
  second_after_e0_ = u.e0 >> 63;
  second_after_ed_ = u.ed >> 63;
  second_after_f0_ = u.f0 >> 63;
  second_after_f4_ = u.f4 >> 63;
  return bad;
}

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
