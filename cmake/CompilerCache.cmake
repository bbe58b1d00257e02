# Reuse object files across clean builds and clones; JUCE modules dominate the build time.
# Paths are hashed relative to the source folder, so a fresh clone elsewhere still hits the cache.
# The launcher is one program, a generated script, because JUCE hands it on to the separate
# configure step of its juceaide tool as a single -D value, where a command with arguments breaks.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(launcher ${CMAKE_BINARY_DIR}/ccache-launcher)
    file(CONFIGURE OUTPUT ${launcher}.in CONTENT [[#!/bin/sh
CCACHE_BASEDIR='@CMAKE_SOURCE_DIR@' CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros exec '@CCACHE_PROGRAM@' "$@"
]] @ONLY)
    file(COPY_FILE ${launcher}.in ${launcher} ONLY_IF_DIFFERENT)
    file(CHMOD ${launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
