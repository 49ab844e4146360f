# Checks that the object of the AVX2 unit (the one among OBJECTS named block_classes_avx2) defines
# nothing but the AVX2 kernel's own functions: a function that other units share (an inline one
# of a header) coming out of it in AVX2 instructions could be the copy the linker keeps, and a
# processor without AVX2 would then stop at it. NM lists the symbols.
foreach(object IN LISTS OBJECTS)
  if(object MATCHES "block_classes_avx2")
    set(unit "${object}")
  endif()
endforeach()
if(NOT unit)
  message(FATAL_ERROR "no block_classes_avx2 object among: ${OBJECTS}")
endif()
execute_process(COMMAND "${NM}" --defined-only --extern-only "${unit}"
                RESULT_VARIABLE listed OUTPUT_VARIABLE symbols)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${unit}: ${listed}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
set(kernels 0)
foreach(line IN LISTS symbols)
  if(line STREQUAL "")
    continue()
  endif()
  # Kernel<Isa::kAvx2>, as the Itanium ABI mangles it.
  if(NOT line MATCHES "_ZN3kib4json6KernelILNS0_3IsaE2EE")
    message(FATAL_ERROR "the AVX2 unit defines a symbol of its own beside the kernel: ${line}")
  endif()
  math(EXPR kernels "${kernels} + 1")
endforeach()
if(kernels EQUAL 0)
  message(FATAL_ERROR "the AVX2 unit defines no kernel function")
endif()
