#!/usr/bin/env bash
# A fresh folder configures against the JUCE checkout with the compiler cache on, and JUCE's own
# helper tool is configured and built through the same launcher.
set -euo pipefail
source_dir=$1
juce_dir=$2
work=$3
command -v ccache >/dev/null || { echo "ccache is not installed"; exit 1; }
rm -rf "$work"
cmake -S "$source_dir" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLORIC_JUCE_DIR="$juce_dir" \
    -DPELLORIC_BUILD_TESTS=OFF -DPELLORIC_BUILD_BENCHMARKS=OFF >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
launcher="$work/ccache-launcher"
tool_launcher=$(grep '^CMAKE_CXX_COMPILER_LAUNCHER' "$work/juce/tools/CMakeCache.txt" | cut -d= -f2)
[ -x "$launcher" ] || { echo "no compiler launcher written"; exit 1; }
[ "$tool_launcher" = "$launcher" ] || { echo "juceaide configured without the launcher: '$tool_launcher'"; exit 1; }
grep -q "$launcher" "$work/CMakeFiles/rules.ninja" || { echo "the build does not go through the launcher"; exit 1; }
rm -rf "$work" "$work.log"
echo "configured with the compiler cache: $launcher"
