/*
 * Computes the byte-class masks of a block from a few primitives: equality, range and high bit.
 * Each method loads the block through the type chosen for its instruction set, so one body serves
 * both kernels.
 */
#include "json/block_classes.hpp"

#include <type_traits>

#include "json/simd/native.hpp"
#include "json/simd/words.hpp"

namespace kib::json {
namespace {

// Each instruction set's block of primitives (json/simd/).
template <Isa I>
using BlockOf = std::conditional_t<I == Isa::kPortable, simd::words::Block, simd::NativeBlock>;

}  // namespace

template <Isa I>
const char* const Kernel<I>::kName = I == Isa::kPortable ? "portable" : simd::kNativeName;

// The classes, written once for every instruction set.

template <Isa I>
BasicClasses Kernel<I>::basic(const char* block) {
  const auto b = BlockOf<I>::load(block);
  return {b.eq('"'), b.eq('\\'), b.between(0x00, 0x1F), b.high_bit()};
}

template <Isa I>
StringClasses Kernel<I>::strings(const char* block) {
  const auto b = BlockOf<I>::load(block);
  return {b.eq('"'), b.eq('\\')};
}

template <Isa I>
BracketClasses Kernel<I>::brackets(const char* block) {
  // Setting bit 5 (0x20) turns '[' (0x5B) into '{' (0x7B) and ']' (0x5D) into '}' (0x7D), so two
  // comparisons find four brackets.
  const auto folded = BlockOf<I>::load(block).with_bit5();
  return {folded.eq('{'), folded.eq('}')};
}

template <Isa I>
Utf8Classes Kernel<I>::utf8(const char* block) {
  const auto b = BlockOf<I>::load(block);
  // Masks may overlap: the byte 0xE0 sets its bit in both lead3 and e0.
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

// The method bodies are visible only in this file, so both kernels are instantiated here for other
// files to link against.
template struct Kernel<Isa::kPortable>;
template struct Kernel<Isa::kNative>;

}  // namespace kib::json
