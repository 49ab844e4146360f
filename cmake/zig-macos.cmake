# Cross-compiles for macOS with Zig (zig c++: clang with libc++ and macOS's headers and stubs):
# set KIB_MACOS_ARCH to aarch64 or x86_64; zig is taken from PATH (or KIB_ZIG). Nothing built here
# runs on this machine.
#
# Programs target macOS 11.0, the first release that runs on Apple Silicon, for both
# architectures, so one universal binary states one minimum. They are linked with
# `zig build-exe`, whose linker signs ad hoc when given entitlements (an empty set): zig c++
# signs only arm64 output, and a slice without a signature is refused by Apple Silicon and by
# notarisation alike. libc++ is linked in; libSystem is the only library loaded. -fstrip leaves
# out the symbol table, whose debug map names each object by its path in the build folder.
set(CMAKE_SYSTEM_NAME Darwin)
set(KIB_MACOS_ARCH "" CACHE STRING "aarch64 or x86_64")
set(KIB_MACOS_MIN 11.0)
if(KIB_MACOS_ARCH STREQUAL "aarch64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
elseif(KIB_MACOS_ARCH STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
  message(FATAL_ERROR "cannot cross-compile for macOS: KIB_MACOS_ARCH is \"${KIB_MACOS_ARCH}\", not aarch64 or x86_64")
endif()
# Try-compiles see the toolchain's variables only through this list.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIB_MACOS_ARCH KIB_ZIG)

find_program(KIB_ZIG zig REQUIRED)
set(kib_zig_target ${KIB_MACOS_ARCH}-macos.${KIB_MACOS_MIN})
set(CMAKE_C_COMPILER "${KIB_ZIG}" cc -target ${kib_zig_target})
set(CMAKE_CXX_COMPILER "${KIB_ZIG}" c++ -target ${kib_zig_target})
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "\"${KIB_ZIG}\" ar qc <TARGET> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "\"${KIB_ZIG}\" ar q <TARGET> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "\"${KIB_ZIG}\" ranlib <TARGET>")
endforeach()
# CMake wants it for Mach-O; LLVM's (Debian's llvm-14) does the same job.
find_program(CMAKE_INSTALL_NAME_TOOL NAMES install_name_tool llvm-install-name-tool-14
             llvm-install-name-tool REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE
    "\"${KIB_ZIG}\" build-exe -target ${kib_zig_target} -O ReleaseFast -fstrip -lc++ --entitlements \"${CMAKE_CURRENT_LIST_DIR}/macos-entitlements.plist\" <OBJECTS> <LINK_LIBRARIES> -femit-bin=<TARGET> --name <TARGET_NAME>")
