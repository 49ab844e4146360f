// The block classes, written once for every instruction set over its Block of primitives
// (json/simd/): included by each unit that builds kernels (block_classes.cpp; for AVX2,
// block_classes_avx2.cpp, under that target), which first says what BlockFor<I> is for the
// instruction sets it builds and then instantiates their kernels.
#pragma once

#include <cstddef>

#include "json/block_classes.hpp"

namespace kib::json {

// An instruction set's 64-byte block of primitives (`type`) and its name.
template <Isa I>
struct BlockFor;

template <Isa I>
const char* const Kernel<I>::kName = BlockFor<I>::kName;

template <Isa I>
BasicClasses Kernel<I>::basic(const char* block) {
  const auto b = BlockFor<I>::type::load(block);
  return {b.eq('"'),
          b.eq('\\'),
          b.between(0x00, 0x1F),
          b.high_bit(),
          b.template any_of<'/', 'b', 'f', 'n', 'r', 't', 'u'>(),
          b.eq('u')};
}

template <Isa I>
StringClasses Kernel<I>::strings(const char* block) {
  const auto b = BlockFor<I>::type::load(block);
  return {b.eq('"'), b.eq('\\')};
}

template <Isa I>
BracketClasses Kernel<I>::brackets(const char* block) {
  const auto folded = BlockFor<I>::type::load(block).with_bit5();
  return {folded.eq('{'), folded.eq('}')};
}

template <Isa I>
Utf8Classes Kernel<I>::utf8(const char* block) {
  const auto b = BlockFor<I>::type::load(block);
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

template <Isa I>
void Kernel<I>::basic_run(const char* blocks, std::size_t count, BasicClasses* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = basic(blocks + i * kBlockSize);
  }
}

template <Isa I>
void Kernel<I>::strings_run(const char* blocks, std::size_t count, StringClasses* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = strings(blocks + i * kBlockSize);
  }
}

}  // namespace kib::json
