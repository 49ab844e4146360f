# Installs the build tree at BUILD into a fresh prefix PREFIX and checks the layout: bin/kib
# runs (through EMULATOR, when the build is for another system) and prints the project's version,
# and the documents (those of SOURCE, the docs/ folder whole) are beside it.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
execute_process(COMMAND ${EMULATOR} "${PREFIX}/bin/kib${SUFFIX}" --version
                RESULT_VARIABLE ran OUTPUT_VARIABLE printed)
if(NOT ran EQUAL 0 OR NOT printed STREQUAL "kib ${VERSION}\n")
  message(FATAL_ERROR "installed kib --version gave ${ran}: '${printed}'")
endif()
file(GLOB docs RELATIVE "${SOURCE}" "${SOURCE}/docs/*")
foreach(doc README.md CHANGELOG.md LICENSE ${docs})
  if(NOT EXISTS "${PREFIX}/share/doc/kib/${doc}")
    message(FATAL_ERROR "${doc} is not installed")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
