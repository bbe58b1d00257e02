#!/usr/bin/env bash
# The renderer's command line: what works, and every bad input failing cleanly without output.
set -u
bin=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
export HOME="$work/home"
mkdir -p "$HOME"
failures=0

check() { # description, expected exit class (ok|fail), command...
    local what=$1 want=$2
    shift 2
    "$@" >"$work/stdout" 2>"$work/stderr"
    local rc=$?
    if { [ "$want" = ok ] && [ $rc -ne 0 ]; } || { [ "$want" = fail ] && [ $rc -eq 0 ]; }; then
        echo "FAIL: $what (exit $rc)"; sed 's/^/    /' "$work/stderr"; failures=$((failures + 1))
    elif [ "$want" = fail ] && [ "$(wc -l <"$work/stderr")" -ne 1 ]; then
        echo "FAIL: $what: expected one line on stderr"; sed 's/^/    /' "$work/stderr"; failures=$((failures + 1))
    fi
}
expect_no_file() {
    if [ -e "$1" ]; then echo "FAIL: $1 was written"; failures=$((failures + 1)); rm -f "$1"; fi
}

q="$bin/quendle-render"

check "demo renders" ok "$q" --demo --tail 0.5 --out "$work/demo.wav"
grep -q '^peak .* real time$' "$work/stdout" || { echo "FAIL: no peak/speed line"; failures=$((failures + 1)); }
check "16-bit mono file in" ok "$q" --in "$work/demo.wav" --tail 0 --bits 16 --out "$work/copy16.wav" --preset "room 0" --size 0.3 --p2 0.1 --block 64
check "program change and state out" ok "$q" --demo --tail 0 --program-change 1.0:3 --state-out "$work/state.bin" --out "$work/pc.wav"
check "state in" ok "$q" --demo --tail 0 --state-in "$work/state.bin" --out "$work/restored.wav"
check "list presets" ok "$q" --list-presets
[ "$(wc -l <"$work/stdout")" -eq 8 ] || { echo "FAIL: --list-presets should print 8 lines"; failures=$((failures + 1)); }
check "help" ok "$q" --help

check "save a user preset" ok "$q" --demo --tail 0 --size 0.9 --out "$work/u.wav" --save-user-preset "  night room  "
check "save another" ok "$q" --save-user-preset "alpha" --p1 0.2
check "list user presets" ok "$q" --list-user-presets
[ "$(cat "$work/stdout")" = "$(printf 'alpha\nnight room')" ] || { echo "FAIL: user preset listing: $(cat "$work/stdout")"; failures=$((failures + 1)); }
check "render with a user preset" ok "$q" --demo --tail 0 --user-preset "night room" --state-out "$work/user.bin" --out "$work/u2.wav"
grep -aq 'id="p1" value="0.89999' "$work/user.bin" || { echo "FAIL: user preset values not rendered with"; failures=$((failures + 1)); }
check "missing user preset" fail "$q" --demo --user-preset "nothing here" --out "$work/x.wav"
echo "not xml" >"$HOME/.config/Quorvane Audio/Pelloric/User Presets/quendle/broken.xml"
check "unreadable user preset" fail "$q" --demo --user-preset broken --out "$work/x.wav"
check "blank user preset name" fail "$q" --save-user-preset "   "

# quendle's "--size" is its knob, so the picture's size has an option of its own.
check "picture size beside the size knob" ok xvfb-run -a "$q" --demo --tail 0 --size 0.3 --out "$work/s.wav" --snapshot "$work/s.png" --snapshot-size 64x48
[ "$(od -An -tx1 -j16 -N8 "$work/s.png" 2>/dev/null | tr -d ' \n')" = "0000004000000030" ] || { echo "FAIL: snapshot is not 64x48"; failures=$((failures + 1)); }
check "bad picture size" fail "$q" --demo --snapshot "$work/x.png" --snapshot-size 0x5 --out "$work/x.wav"
expect_no_file "$work/x.png"

# velloway's fragment starts: one line each, in order, inside the render; none for the others.
v="$bin/velloway-render"
check "fragment starts written" ok "$v" --demo --tail 0.5 --preset 3 --out "$work/v.wav" --events "$work/v.events"
awk 'NF != 2 || $1 != "fragment" || $2 < last || $2 >= 6.5 { bad = 1 } { last = $2 } END { exit bad || NR < 10 }' "$work/v.events" \
    || { echo "FAIL: fragment starts: $(head -3 "$work/v.events")"; failures=$((failures + 1)); }
check "no fragments in quendle" ok "$q" --demo --tail 0 --out "$work/q.wav" --events "$work/q.events"
[ -f "$work/q.events" ] && [ ! -s "$work/q.events" ] || { echo "FAIL: quendle should write an empty events file"; failures=$((failures + 1)); }
check "events without a render" fail "$v" --events "$work/x.events" --list-presets
check "events folder missing" fail "$v" --demo --out "$work/x.wav" --events "$work/no/such/dir/x.events"
check "events from several inputs" fail "$v" --out-dir "$work" --events "$work/x.events" "$work/demo.wav" "$work/q.wav"
expect_no_file "$work/x.events"

check "missing input" fail "$q" --in "$work/nope.wav" --out "$work/x.wav"
check "input not audio" fail "$q" --in "$work/stdout" --out "$work/x.wav"
check "value above 1" fail "$q" --demo --p1 1.5 --out "$work/x.wav"
check "value not a number" fail "$q" --demo --mix loud --out "$work/x.wav"
check "unknown preset" fail "$q" --demo --preset 9 --out "$work/x.wav"
check "unknown preset name" fail "$q" --demo --preset "no such room" --out "$work/x.wav"
check "unknown option" fail "$q" --demo --colour red --out "$work/x.wav"
check "missing out" fail "$q" --demo
check "both inputs" fail "$q" --demo --in "$work/demo.wav" --out "$work/x.wav"
check "bad bits" fail "$q" --demo --bits 12 --out "$work/x.wav"
check "bad block" fail "$q" --demo --block 0 --out "$work/x.wav"
check "bad program change" fail "$q" --demo --program-change soon --out "$work/x.wav"
check "state in not a state" fail "$q" --demo --state-in "$work/demo.wav" --out "$work/x.wav"
check "output folder missing" fail "$q" --demo --out "$work/no/such/dir/x.wav"
expect_no_file "$work/x.wav"

# Three channels are refused.
python3 - "$work/three.wav" <<'PY'
import struct, sys
frames, channels, rate = 100, 3, 48000
data = b"\0\0" * frames * channels
hdr = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 2, channels * 2, 16) + b"data" + struct.pack("<I", len(data))
open(sys.argv[1], "wb").write(hdr + data)
PY
check "three channels" fail "$q" --in "$work/three.wav" --out "$work/x.wav"
expect_no_file "$work/x.wav"

# Settings that once crashed ombrisk and velloway: a repeated parameter with a non-finite value,
# and a program beyond int. Every product refuses them, renders nothing and saves nothing.
printf '%s' '<Pelloric><PARAM id="p2" value="inf"/><PARAM id="p2" value="nan"/><PARAM id="p3" value="-1e400"/></Pelloric>' >"$work/bad.xml"
echo 'VkMyIbIAAAA8P3htbCA4Ij8+IDxQZWxsb3JpYyBwcm9ncmFtPSI5OTk5OTk5OTk5OTk5OTk5OTk5OCI+PFBBUkFNIGlkPSJwMiIgdmFsdWU9IjFlNDAwIi8+PFBBUkFNIGlkPSJwMiIgdmFsdWU9Im5hbiIvPjxQQVJBTSBpZD0icDMiIHZhbHVlPSItaW5mIi8+PC9QZWxsb3JpYz4A' \
    | base64 -d >"$work/bad.state"
for product in quendle ombrisk velloway; do
    r="$bin/$product-render"
    folder="$HOME/.config/Quorvane Audio/Pelloric/User Presets/$product"
    mkdir -p "$folder" && cp "$work/bad.xml" "$folder/bad.xml"
    check "$product: preset with a repeated parameter" fail "$r" --demo --tail 0 --user-preset bad --out "$work/x.wav"
    expect_no_file "$work/x.wav"
    check "$product: state with a repeated parameter" fail "$r" --demo --tail 0 --state-in "$work/bad.state" --state-out "$work/s.bin" --out "$work/x.wav"
    expect_no_file "$work/x.wav"
    expect_no_file "$work/s.bin"
done

# Non-finite input passes through to the output: the render is refused and counted, not written.
python3 - "$work/nan.wav" <<'PY'
import math, struct, sys
frames, channels, rate = 4800, 2, 48000
samples = [0.25 * math.sin(i / 10.0) for i in range(frames * channels)]
samples[2000] = float("nan")
samples[3001] = float("inf")
data = struct.pack("<%df" % len(samples), *samples)
hdr = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * channels * 4, channels * 4, 32) + b"data" + struct.pack("<I", len(data))
open(sys.argv[1], "wb").write(hdr + data)
PY
check "non-finite input" fail "$q" --in "$work/nan.wav" --tail 0 --out "$work/x.wav"
grep -q 'non-finite samples of 9600 (the input 2)' "$work/stderr" || { echo "FAIL: non-finite samples not counted: $(cat "$work/stderr")"; failures=$((failures + 1)); }
expect_no_file "$work/x.wav"

if [ $failures -ne 0 ]; then echo "$failures renderer check(s) failed"; exit 1; fi
echo "renderer command line: all checks passed"
