#!/usr/bin/env bash
# The renderer on the material sound designers hold: every format it reads, FLAC out, files
# longer than an hour in constant memory, folders of files on several threads, and a progress
# line only where a person watches.
set -u
bin=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
export HOME="$work/home"
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
same_samples() { python3 "$(dirname "$0")/wav_data.py" same "$1" "$2"; }

q="$bin/quendle-render"
v="$bin/velloway-render"

# Material: a rendered phrase in every format the renderer reads.
"$q" --demo --tail 0 --bits 16 --out "$work/dry.wav" >/dev/null || fail "phrase"
"$q" --demo --tail 0 --bits 16 --out "$work/dry.flac" >/dev/null || fail "FLAC written"
flac -s -d -f -o "$work/dry-from-flac.wav" "$work/dry.flac" || fail "flac cannot decode our FLAC"
same_samples "$work/dry.wav" "$work/dry-from-flac.wav" || fail "FLAC out holds other samples than WAV out"
oggenc -Q -o "$work/dry.ogg" "$work/dry.wav" 2>/dev/null
lame --quiet "$work/dry.wav" "$work/dry.mp3"
python3 "$(dirname "$0")/wav_data.py" aiff "$work/dry.wav" "$work/dry.aiff"

# Lossless inputs render exactly as the WAV does; lossy ones as long and about as loud.
"$q" --in "$work/dry.wav" --preset 3 --out "$work/from-wav.wav" >/dev/null || fail "WAV in"
for lossless in flac aiff; do
    "$q" --in "$work/dry.$lossless" --preset 3 --out "$work/from-$lossless.wav" >/dev/null || fail "$lossless in"
    same_samples "$work/from-wav.wav" "$work/from-$lossless.wav" || fail "$lossless in renders other samples than WAV in"
done
for lossy in ogg mp3; do
    "$q" --in "$work/dry.$lossy" --preset 3 --out "$work/from-$lossy.wav" >/dev/null || fail "$lossy in"
    python3 "$(dirname "$0")/wav_data.py" alike "$work/from-wav.wav" "$work/from-$lossy.wav" || fail "$lossy in"
done

# FLAC holds 16 or 24 bits: 24 by default, 32 refused; the extension picks the format.
"$q" --in "$work/dry.wav" --bits 24 --out "$work/q24.wav" >/dev/null && "$q" --in "$work/dry.wav" --out "$work/q.flac" >/dev/null \
    && flac -s -d -f -o "$work/q-from-flac.wav" "$work/q.flac" && same_samples "$work/q24.wav" "$work/q-from-flac.wav" \
    || fail "24-bit FLAC out differs from 24-bit WAV out"
"$q" --in "$work/dry.wav" --bits 32 --out "$work/x.flac" 2>/dev/null && fail "32-bit FLAC accepted"
"$q" --in "$work/dry.wav" --out "$work/x.mp3" 2>/dev/null && fail "MP3 out accepted"
[ -e "$work/x.flac" ] || [ -e "$work/x.mp3" ] && fail "a refused output was written"

# Longer than an hour, in the memory a minute takes: the input is streamed, not held.
python3 - "$work/hour.wav" "$work/minute.wav" <<'PY'
import math, struct, sys
rate = 8000
period = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * i / 80))) for i in range(80))
for path, minutes in ((sys.argv[1], 61), (sys.argv[2], 1)):
    data = period * (rate * 60 * minutes // 80)
    hdr = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
    open(path, "wb").write(hdr + data)
PY
# AddressSanitizer keeps freed blocks in quarantine, which would read as growth.
peak_kb() { ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0" python3 -c 'import resource, subprocess, sys
ok = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode == 0
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if ok else -1)' "$@"; }
hour_kb=$(peak_kb "$v" --in "$work/hour.wav" --bits 16 --out "$work/hour-out.wav")
minute_kb=$(peak_kb "$v" --in "$work/minute.wav" --bits 16 --out "$work/minute-out.wav")
allowed_growth_kb=8192
if [ "$hour_kb" -lt 0 ] || [ "$minute_kb" -lt 0 ]; then fail "rendering 61 minutes"
elif [ $((hour_kb - minute_kb)) -gt $allowed_growth_kb ]; then fail "61 minutes take $hour_kb KB, one minute $minute_kb KB"
else echo "peak memory: 61 minutes $hour_kb KB, one minute $minute_kb KB"; fi
expected_bytes=$(( (8000 * 61 * 60 + 8000 * 8) * 2 ))
[ "$(python3 "$(dirname "$0")/wav_data.py" size "$work/hour-out.wav")" -eq $expected_bytes ] || fail "61 minutes and the tail not all written"

# A progress line on a terminal only: `script` gives the renderer one.
script -qec "$v --in $work/hour.wav --bits 16 --out $work/hour-tty.wav" /dev/null >"$work/tty.txt"
grep -q 'rendering [0-9]*%' "$work/tty.txt" || fail "no progress line on a terminal"
"$v" --in "$work/hour.wav" --bits 16 --out "$work/hour-pipe.wav" >/dev/null 2>"$work/stderr"
[ -s "$work/stderr" ] && fail "progress written where no terminal watches: $(head -c 200 "$work/stderr")"
[ -z "$("$q" --demo --tail 0 --quiet --out "$work/quiet.wav")" ] || fail "--quiet still prints the summary"

# Several inputs: each output as if rendered alone, a bad file named while the others render,
# and a failing exit status.
mkdir -p "$work/batch" "$work/out" "$work/out-flac"
cp "$work/dry.wav" "$work/batch/a.wav"; cp "$work/dry.flac" "$work/batch/b.flac"; cp "$work/dry.mp3" "$work/batch/c.mp3"
echo "not audio" >"$work/batch/broken.wav"
"$q" --preset 5 --p2 0.2 --jobs 2 --out-dir "$work/out" "$work/batch/a.wav" "$work/batch/broken.wav" \
    --in "$work/batch/b.flac" "$work/batch/c.mp3" >"$work/stdout" 2>"$work/stderr" && fail "a batch with a broken file exits 0"
grep -q "broken.wav: not a WAV" "$work/stderr" || fail "the broken file is not named: $(cat "$work/stderr")"
[ "$(grep -c ': peak ' "$work/stdout")" -eq 3 ] || fail "three summaries expected: $(cat "$work/stdout")"
for name in a b c; do
    input=$(ls "$work/batch/$name".*)
    "$q" --preset 5 --p2 0.2 --in "$input" --out "$work/alone-$name.wav" >/dev/null
    cmp -s "$work/alone-$name.wav" "$work/out/$name.wav" || fail "$name rendered in the batch differs from $name rendered alone"
done
[ -e "$work/out/broken.wav" ] && fail "the broken file left an output"
"$q" --jobs 1 --format flac --quiet --out-dir "$work/out-flac" "$work/batch/a.wav" "$work/batch/b.flac" >/dev/null 2>&1 || fail "--format flac"
ls "$work/out-flac" | tr '\n' ' ' | grep -qx 'a.flac b.flac ' || fail "--format flac wrote: $(ls "$work/out-flac")"

# Batch mistakes are refused before anything renders.
refused() { # description, command...
    local what=$1; shift
    "$@" >/dev/null 2>"$work/stderr" && fail "$what accepted"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$what: expected one line on stderr: $(cat "$work/stderr")"
}
refused "two inputs with one --out" "$q" "$work/batch/a.wav" "$work/batch/b.flac" --out "$work/x.wav"
mkdir -p "$work/other" && cp "$work/dry.wav" "$work/other/a.wav"
refused "two inputs, one output name" "$q" --out-dir "$work/out" "$work/batch/a.wav" "$work/other/a.wav"
refused "output over its input" "$q" --out-dir "$work/batch" "$work/batch/a.wav"
refused "missing output folder" "$q" --out-dir "$work/nowhere" "$work/batch/a.wav"
refused "--out and --out-dir" "$q" --out "$work/x.wav" --out-dir "$work/out" "$work/batch/a.wav"
refused "--format with --out" "$q" --format flac --out "$work/x.wav" "$work/batch/a.wav"
refused "a snapshot of several renders" "$q" --snapshot "$work/x.png" --out-dir "$work/out" "$work/batch/a.wav" "$work/batch/b.flac"
refused "no jobs" "$q" --jobs 0 --out-dir "$work/out" "$work/batch/a.wav"

if [ $failures -ne 0 ]; then echo "$failures renderer file check(s) failed"; exit 1; fi
echo "renderer files: all checks passed"
