#!/usr/bin/env bash
# A test program that cannot make its temporary HOME stops before any test runs and leaves the
# HOME it was given alone: the preset tests would otherwise clear the user's own folders.
set -u
work=$1
shift
rm -rf "$work" && mkdir -p "$work"
export HOME="$work/home" TMPDIR="$work/no-such-folder"
kept="$HOME/.config/Quorvane Audio/Pelloric/User Presets/quendle/kept.xml"
mkdir -p "$(dirname "$kept")" && echo "<Pelloric/>" >"$kept"
failures=0
for program in "$@"; do
    "$program" >"$work/stdout" 2>"$work/stderr"
    rc=$?
    name=$(basename "$program")
    if [ $rc -eq 0 ]; then echo "FAIL: $name ran without a temporary HOME"; failures=$((failures + 1)); fi
    if grep -q '\[ RUN' "$work/stdout"; then echo "FAIL: $name started its tests"; failures=$((failures + 1)); fi
    grep -q 'cannot make a temporary HOME' "$work/stderr" || { echo "FAIL: $name did not say why it stopped"; failures=$((failures + 1)); }
    [ -f "$kept" ] || { echo "FAIL: $name removed a file in the HOME it was given"; failures=$((failures + 1)); mkdir -p "$(dirname "$kept")"; echo "<Pelloric/>" >"$kept"; }
done
if [ $failures -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "every test program stops without a temporary HOME"
