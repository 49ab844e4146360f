/*
 * Ties the portable and native instruction sets to their blocks, instantiates their kernels, and
 * picks the run functions this process uses.
 */
#include "json/block_classes.hpp"

#include "json/block_classes_generic.hpp"
#include "json/simd/native.hpp"
#include "json/simd/processor.hpp"
#include "json/simd/words.hpp"

namespace kib::json {

template <>
struct BlockFor<Isa::kPortable> {
  using type = simd::words::Block;
  static constexpr const char* kName = "portable";
};

template <>
struct BlockFor<Isa::kNative> {
  using type = simd::NativeBlock;
  static constexpr const char* kName = simd::kNativeName;
};

template struct Kernel<Isa::kPortable>;
template struct Kernel<Isa::kNative>;
#if defined(__x86_64__) || defined(_M_X64)
// Declared extern so that this unit, built without the AVX2 target, does not instantiate the
// kernel itself.
extern template struct Kernel<Isa::kAvx2>;  // block_classes_avx2.cpp, under its target
#endif

const RunKernel& chosen_run_kernel() {
  // A function-local static: the processor is asked once, even when threads make the first call
  // together.
  static const RunKernel chosen = [] {
#if defined(__x86_64__) || defined(_M_X64)
    if (simd::has_avx2()) {
      return RunKernel{Avx2Kernel::kName, &Avx2Kernel::basic_run, &Avx2Kernel::strings_run};
    }
#endif
    return RunKernel{FastestKernel::kName, &FastestKernel::basic_run, &FastestKernel::strings_run};
  }();
  return chosen;
}

}  // namespace kib::json
