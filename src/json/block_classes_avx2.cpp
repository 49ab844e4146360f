// The AVX2 kernel: this unit alone is built for AVX2, and each of its functions under that target
// only, so that no function another unit shares (an inline one of a header) can come out of it
// in AVX2 instructions for a processor without them.
#if defined(__x86_64__) || defined(_M_X64)

#include "json/block_classes.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "json/block_classes_generic.hpp"
#include "json/simd/avx2.hpp"

namespace kib::json {

template <>
struct BlockFor<Isa::kAvx2> {
  using type = simd::avx2::Block;
  static constexpr const char* kName = "AVX2";
};

template struct Kernel<Isa::kAvx2>;

}  // namespace kib::json

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
