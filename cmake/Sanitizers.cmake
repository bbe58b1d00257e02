# -DPELLORIC_SANITIZE=address,undefined or =thread instruments every target.
set(PELLORIC_SANITIZE "" CACHE STRING "Comma-separated sanitizers to build with")
if(PELLORIC_SANITIZE)
    add_compile_options(-fsanitize=${PELLORIC_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${PELLORIC_SANITIZE})
endif()

# -DPELLORIC_FUZZ=ON instruments everything for libFuzzer and adds the fuzz targets (`make fuzz`).
option(PELLORIC_FUZZ "Build the libFuzzer targets; needs clang" OFF)
if(PELLORIC_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "PELLORIC_FUZZ needs clang: configure a fresh folder with CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    # The engine applies it to its own sources; elsewhere it would only put a path into every command line.
    set(PELLORIC_FUZZ_COVERAGE_IGNORE ${CMAKE_CURRENT_LIST_DIR}/FuzzCoverageIgnore.txt)
endif()
