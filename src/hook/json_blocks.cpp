#include "hook/json_blocks.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#endif

namespace kib::hook::blocks {
namespace {

constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
constexpr std::uint64_t kOddBits = ~kEvenBits;

// Eight bytes in a word, one class bit per byte in its high bit ("SWAR").
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;

// High bit of each byte that equals `c`: the bytes of w ^ c that are zero, found without a
// carry from one byte into the next.
std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kOnes * c);
  return ~(((x & kLows) + kLows) | x | kLows);
}

// High bit of each byte below 0x20: its low seven bits plus 0x60 stay below 0x80 exactly then.
std::uint64_t bytes_below_0x20(std::uint64_t w) {
  return ~(((w & kLows) + kOnes * 0x60) | w) & kHighs;
}

// The eight high bits gathered into the low byte, byte 0's bit first.
std::uint64_t gather_high_bits(std::uint64_t highs) {
  return ((highs >> 7) * 0x0102040810204080ULL) >> 56;
}

// Flags of a byte for the UTF-8 classes, in Utf8Classes order.
enum Utf8Flag : std::uint16_t {
  kCont80 = 1 << 0,
  kCont90 = 1 << 1,
  kContA0 = 1 << 2,
  kLead2 = 1 << 3,
  kLead3 = 1 << 4,
  kLead4 = 1 << 5,
  kE0 = 1 << 6,
  kEd = 1 << 7,
  kF0 = 1 << 8,
  kF4 = 1 << 9,
  kNever = 1 << 10,
};

constexpr std::array<std::uint16_t, 256> utf8_flags() {
  std::array<std::uint16_t, 256> flags{};
  for (unsigned c = 0x80; c <= 0xFF; ++c) {
    std::uint16_t f = 0;
    f |= c <= 0x8F ? kCont80 : 0;
    f |= c >= 0x90 && c <= 0x9F ? kCont90 : 0;
    f |= c >= 0xA0 && c <= 0xBF ? kContA0 : 0;
    f |= c >= 0xC2 && c <= 0xDF ? kLead2 : 0;
    f |= c >= 0xE0 && c <= 0xEF ? kLead3 : 0;
    f |= c >= 0xF0 && c <= 0xF4 ? kLead4 : 0;
    f |= c == 0xE0 ? kE0 : 0;
    f |= c == 0xED ? kEd : 0;
    f |= c == 0xF0 ? kF0 : 0;
    f |= c == 0xF4 ? kF4 : 0;
    f |= c == 0xC0 || c == 0xC1 || c >= 0xF5 ? kNever : 0;
    flags[c] = f;
  }
  return flags;
}

constexpr std::array<std::uint16_t, 256> kUtf8Flags = utf8_flags();

}  // namespace

namespace {

// Every target is little-endian (x86-64, arm64): a word loaded from memory has the block's first
// byte lowest, as the masks need. A big-endian target would need a byte swap here.
static_assert(std::endian::native == std::endian::little, "the word kernel loads little-endian");

// Calls `classify(w, shift)` for each eight bytes of the block as a word whose lowest byte is
// the first, `shift` being the first byte's place in the block.
template <typename Classify>
void for_each_word(const char* block, Classify classify) {
  for (int i = 0; i < kBlockSize / 8; ++i) {
    std::uint64_t w = 0;
    std::memcpy(&w, block + std::ptrdiff_t{8} * i, sizeof w);
    classify(w, 8 * i);
  }
}

}  // namespace

template <>
BasicClasses Kernel<Isa::kWords>::basic(const char* block) {
  BasicClasses out;
  for_each_word(block, [&out](std::uint64_t w, int shift) {
    out.quote |= gather_high_bits(bytes_equal(w, '"')) << shift;
    out.backslash |= gather_high_bits(bytes_equal(w, '\\')) << shift;
    out.control |= gather_high_bits(bytes_below_0x20(w)) << shift;
    out.non_ascii |= gather_high_bits(w & kHighs) << shift;
  });
  return out;
}

template <>
StructuralClasses Kernel<Isa::kWords>::structure(const char* block) {
  StructuralClasses out;
  for_each_word(block, [&out](std::uint64_t w, int shift) {
    // Setting bit 5 folds '[' onto '{' and ']' onto '}', and no other byte onto either.
    const std::uint64_t folded = w | (kOnes * 0x20);
    out.quote |= gather_high_bits(bytes_equal(w, '"')) << shift;
    out.backslash |= gather_high_bits(bytes_equal(w, '\\')) << shift;
    out.opening |= gather_high_bits(bytes_equal(folded, '{')) << shift;
    out.closing |= gather_high_bits(bytes_equal(folded, '}')) << shift;
  });
  return out;
}

template <>
Utf8Classes Kernel<Isa::kWords>::utf8(const char* block) {
  Utf8Classes out;
  std::uint64_t* const members[] = {&out.cont_80_8f, &out.cont_90_9f, &out.cont_a0_bf, &out.lead2,
                                    &out.lead3,      &out.lead4,      &out.e0,         &out.ed,
                                    &out.f0,         &out.f4,         &out.never};
  for (int i = 0; i < kBlockSize; ++i) {
    std::uint16_t flags = kUtf8Flags[static_cast<unsigned char>(block[i])];
    for (std::uint64_t* member : members) {
      *member |= static_cast<std::uint64_t>(flags & 1) << i;
      flags >>= 1;
    }
  }
  return out;
}

#if defined(__SSE2__)
namespace {

__m128i splat(unsigned char c) {
  return _mm_set1_epi8(static_cast<char>(c));
}

// One bit per byte of a 16-byte chunk whose lane is all ones.
std::uint64_t bits(__m128i lanes) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes));
}

// lo <= byte <= hi, unsigned: the byte minus lo wraps above hi - lo when it is out of range.
__m128i between(__m128i v, unsigned char lo, unsigned char hi) {
  const __m128i offset = _mm_sub_epi8(v, splat(lo));
  return _mm_cmpeq_epi8(_mm_min_epu8(offset, splat(static_cast<unsigned char>(hi - lo))), offset);
}

__m128i load(const char* block, int chunk) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the intrinsics' own type
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + std::ptrdiff_t{16} * chunk));
}

}  // namespace

template <>
BasicClasses Kernel<Isa::kSse2>::basic(const char* block) {
  BasicClasses out;
  const __m128i quote = splat('"');
  const __m128i backslash = splat('\\');
  const __m128i below_0x20 = splat(0x1F);
  for (int chunk = 0; chunk < 4; ++chunk) {
    const __m128i v = load(block, chunk);
    const int shift = 16 * chunk;
    out.quote |= bits(_mm_cmpeq_epi8(v, quote)) << shift;
    out.backslash |= bits(_mm_cmpeq_epi8(v, backslash)) << shift;
    out.control |= bits(_mm_cmpeq_epi8(_mm_min_epu8(v, below_0x20), v)) << shift;
    out.non_ascii |= bits(v) << shift;
  }
  return out;
}

template <>
StructuralClasses Kernel<Isa::kSse2>::structure(const char* block) {
  StructuralClasses out;
  const __m128i quote = splat('"');
  const __m128i backslash = splat('\\');
  const __m128i bit5 = splat(0x20);  // folds '[' onto '{' and ']' onto '}'
  const __m128i opening = splat('{');
  const __m128i closing = splat('}');
  for (int chunk = 0; chunk < 4; ++chunk) {
    const __m128i v = load(block, chunk);
    const __m128i folded = _mm_or_si128(v, bit5);
    const int shift = 16 * chunk;
    out.quote |= bits(_mm_cmpeq_epi8(v, quote)) << shift;
    out.backslash |= bits(_mm_cmpeq_epi8(v, backslash)) << shift;
    out.opening |= bits(_mm_cmpeq_epi8(folded, opening)) << shift;
    out.closing |= bits(_mm_cmpeq_epi8(folded, closing)) << shift;
  }
  return out;
}

template <>
Utf8Classes Kernel<Isa::kSse2>::utf8(const char* block) {
  Utf8Classes out;
  for (int chunk = 0; chunk < 4; ++chunk) {
    const __m128i v = load(block, chunk);
    const int shift = 16 * chunk;
    out.cont_80_8f |= bits(between(v, 0x80, 0x8F)) << shift;
    out.cont_90_9f |= bits(between(v, 0x90, 0x9F)) << shift;
    out.cont_a0_bf |= bits(between(v, 0xA0, 0xBF)) << shift;
    out.lead2 |= bits(between(v, 0xC2, 0xDF)) << shift;
    out.lead3 |= bits(between(v, 0xE0, 0xEF)) << shift;
    out.lead4 |= bits(between(v, 0xF0, 0xF4)) << shift;
    out.e0 |= bits(_mm_cmpeq_epi8(v, splat(0xE0))) << shift;
    out.ed |= bits(_mm_cmpeq_epi8(v, splat(0xED))) << shift;
    out.f0 |= bits(_mm_cmpeq_epi8(v, splat(0xF0))) << shift;
    out.f4 |= bits(_mm_cmpeq_epi8(v, splat(0xF4))) << shift;
    out.never |= bits(_mm_or_si128(between(v, 0xC0, 0xC1), between(v, 0xF5, 0xFF))) << shift;
  }
  return out;
}
#elif defined(__aarch64__) || defined(_M_ARM64)
namespace {

// A block as four 16-byte registers.
struct Lanes {
  uint8x16_t v[4];
};

Lanes load(const char* block) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the intrinsics' own type
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
  return {{vld1q_u8(bytes), vld1q_u8(bytes + 16), vld1q_u8(bytes + 32), vld1q_u8(bytes + 48)}};
}

// One bit per lane of four registers whose lanes are all ones or all zeros. NEON has no
// movemask: each lane keeps its bit's weight, and three rounds of pairwise adds sum every eight
// neighbouring lanes into one byte, the block's bytes 8k..8k+7 into byte k of the result.
std::uint64_t bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
  const uint8x16_t abcd = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}

template <typename Test>
std::uint64_t mask(const Lanes& block, Test test) {
  return bits(test(block.v[0]), test(block.v[1]), test(block.v[2]), test(block.v[3]));
}

// Each byte's UTF-8 classes as two flag bytes, each flag the AND of a flag looked up by the
// byte's high nibble and one looked up by its low nibble: four table lookups per register.
namespace first {
enum : std::uint8_t {
  kCont80 = 1 << 0,  // 8x
  kCont90 = 1 << 1,  // 9x
  kContA0 = 1 << 2,  // Ax, Bx
  kLead2C = 1 << 3,  // C2-CF
  kLead2D = 1 << 4,  // Dx
  kLead3 = 1 << 5,   // Ex
  kLead4 = 1 << 6,   // F0-F4
  kNever = 1 << 7,   // C0, C1
};
constexpr std::uint8_t kLowAny = kCont80 | kCont90 | kContA0 | kLead2D | kLead3;
constexpr std::uint8_t kByHigh[16] = {
    0,       0,      0,     0, 0, 0, 0, 0, kCont80, kCont90, kContA0, kContA0, kLead2C | kNever,
    kLead2D, kLead3, kLead4};
constexpr std::uint8_t kByLow[16] = {
    kLowAny | kNever | kLead4,  kLowAny | kNever | kLead4,  kLowAny | kLead2C | kLead4,
    kLowAny | kLead2C | kLead4, kLowAny | kLead2C | kLead4, kLowAny | kLead2C,
    kLowAny | kLead2C,          kLowAny | kLead2C,          kLowAny | kLead2C,
    kLowAny | kLead2C,          kLowAny | kLead2C,          kLowAny | kLead2C,
    kLowAny | kLead2C,          kLowAny | kLead2C,          kLowAny | kLead2C,
    kLowAny | kLead2C};
}  // namespace first

namespace second {
enum : std::uint8_t {
  kE0 = 1 << 0,
  kEd = 1 << 1,
  kF0 = 1 << 2,
  kF4 = 1 << 3,
  kNever = 1 << 4,  // F5-FF
};
constexpr std::uint8_t kByHigh[16] = {0, 0, 0, 0, 0, 0, 0,         0,
                                      0, 0, 0, 0, 0, 0, kE0 | kEd, kF0 | kF4 | kNever};
constexpr std::uint8_t kByLow[16] = {
    kE0 | kF0, 0,      0,      0,      kF4,    kNever,       kNever, kNever,
    kNever,    kNever, kNever, kNever, kNever, kEd | kNever, kNever, kNever};
}  // namespace second

uint8x16_t table(const std::uint8_t (&entries)[16]) {
  return vld1q_u8(entries);
}

}  // namespace

template <>
BasicClasses Kernel<Isa::kNeon>::basic(const char* block) {
  const Lanes lanes = load(block);
  BasicClasses out;
  out.quote = mask(lanes, [](uint8x16_t v) { return vceqq_u8(v, vdupq_n_u8('"')); });
  out.backslash = mask(lanes, [](uint8x16_t v) { return vceqq_u8(v, vdupq_n_u8('\\')); });
  out.control = mask(lanes, [](uint8x16_t v) { return vcltq_u8(v, vdupq_n_u8(0x20)); });
  out.non_ascii = mask(lanes, [](uint8x16_t v) { return vtstq_u8(v, vdupq_n_u8(0x80)); });
  return out;
}

template <>
StructuralClasses Kernel<Isa::kNeon>::structure(const char* block) {
  const Lanes lanes = load(block);
  // Setting bit 5 folds '[' onto '{' and ']' onto '}'.
  const auto folded = [](uint8x16_t v) { return vorrq_u8(v, vdupq_n_u8(0x20)); };
  StructuralClasses out;
  out.quote = mask(lanes, [](uint8x16_t v) { return vceqq_u8(v, vdupq_n_u8('"')); });
  out.backslash = mask(lanes, [](uint8x16_t v) { return vceqq_u8(v, vdupq_n_u8('\\')); });
  out.opening = mask(lanes, [&](uint8x16_t v) { return vceqq_u8(folded(v), vdupq_n_u8('{')); });
  out.closing = mask(lanes, [&](uint8x16_t v) { return vceqq_u8(folded(v), vdupq_n_u8('}')); });
  return out;
}

template <>
Utf8Classes Kernel<Isa::kNeon>::utf8(const char* block) {
  const Lanes lanes = load(block);
  const uint8x16_t first_high = table(first::kByHigh);
  const uint8x16_t first_low = table(first::kByLow);
  const uint8x16_t second_high = table(second::kByHigh);
  const uint8x16_t second_low = table(second::kByLow);
  Lanes firsts;
  Lanes seconds;
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t high = vshrq_n_u8(lanes.v[i], 4);
    const uint8x16_t low = vandq_u8(lanes.v[i], vdupq_n_u8(0x0F));
    firsts.v[i] = vandq_u8(vqtbl1q_u8(first_high, high), vqtbl1q_u8(first_low, low));
    seconds.v[i] = vandq_u8(vqtbl1q_u8(second_high, high), vqtbl1q_u8(second_low, low));
  }
  const auto flagged = [](const Lanes& flags, unsigned which) {
    return mask(flags, [which](uint8x16_t v) {
      return vtstq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(which)));
    });
  };
  Utf8Classes out;
  out.cont_80_8f = flagged(firsts, first::kCont80);
  out.cont_90_9f = flagged(firsts, first::kCont90);
  out.cont_a0_bf = flagged(firsts, first::kContA0);
  out.lead2 = flagged(firsts, first::kLead2C | first::kLead2D);
  out.lead3 = flagged(firsts, first::kLead3);
  out.lead4 = flagged(firsts, first::kLead4);
  out.e0 = flagged(seconds, second::kE0);
  out.ed = flagged(seconds, second::kEd);
  out.f0 = flagged(seconds, second::kF0);
  out.f4 = flagged(seconds, second::kF4);
  out.never = flagged(firsts, first::kNever) | flagged(seconds, second::kNever);
  return out;
}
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
