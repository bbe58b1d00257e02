#!/usr/bin/env bash
# The listening page in a real browser: `scripts/demo.sh` writes it from short renders into the work
# folder, headless Chromium opens it from disk, and every picture and player must load, with no
# error, each player reporting its file's duration. Then the check must catch a missing picture, a
# missing sound and a wrong length.
# Usage: listening_page_test.sh BUILD_DIR WORK_DIR
set -u
build_dir=$1
work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# Renders a second past the phrase: the page's content stays whole, the test quick.
tail_seconds=1
# Headless Chromium gets this much virtual time to load the page and every player's metadata.
budget_ms=60000
timeout_seconds=180
products=3

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
    echo "FAIL: chromium is not installed (make test installs it through scripts/setup-debian.sh)"
    exit 1
fi
rm -rf "$work" && mkdir -p "$work"
export HOME="$work/home"
mkdir -p "$HOME"

demo="$work/demo"
if ! DEMO_TAIL=$tail_seconds "$root/scripts/demo.sh" "$build_dir" "$demo" >"$work/demo.log" 2>&1; then
    echo "FAIL: the demo did not finish"; cat "$work/demo.log"; exit 1
fi

# What the page must hold, counted from the files the demo wrote: per render a player, a
# spectrogram and a level plot; per impulse response a decay plot; the dry phrase's player at the
# top and in each product's section, with its two plots; each editor picture.
renders=$(ls "$demo"/*/*.wav | wc -l)
impulses=$(ls "$demo"/*/impulse/*.wav | wc -l)
editors=$(ls "$demo"/*/editor.png | wc -l)
expected_audio=$((renders + 1 + products))
expected_images=$((2 * renders + impulses + editors + 2))

# The page with the check script inlined at the top of <head>, beside it so its links resolve.
check_page() { # PAGE_FOLDER -> prints the report
    local folder=$1
    { sed -n '1,/<head>/p' "$folder/index.html"; echo '<script>'; cat "$here/page_check.js"; echo '</script>'
      sed '1,/<head>/d' "$folder/index.html"; } >"$folder/check.html"
    timeout "$timeout_seconds" "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$(mktemp -d "$work/profile.XXXXXX")" --enable-logging=stderr --v=0 \
        --virtual-time-budget=$budget_ms --dump-dom "file://$folder/check.html" \
        2>"$folder/browser.log" | sed -n '/^<pre id="listening-check">/,/<\/pre>/p' | sed 's/<[^>]*>//g'
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

started=$(date +%s%N)
report=$(check_page "$demo")
echo "the browser checked the page in $((($(date +%s%N) - started) / 1000000)) ms"
if [ -z "$report" ]; then
    fail "the check never reported (page or players still loading?)"; tail -20 "$demo/browser.log"
else
    grep -qx "images $expected_images" <<<"$report" || fail "expected $expected_images images: $report"
    grep -qx "audio $expected_audio" <<<"$report" || fail "expected $expected_audio players: $report"
    grep -qx "no problems" <<<"$report" || fail "$report"
fi
# Console messages the page itself logged, which the injected script may not have seen.
if grep -q 'CONSOLE' "$demo/browser.log"; then
    fail "console messages:"; grep -E 'CONSOLE' "$demo/browser.log"
fi

# The same check must catch each fault: a picture gone, a sound gone, a player whose file is not
# the length the page states. Each: a name, what to do in a copy of the demo, what the report must name.
faults=(
    "missing picture|rm quendle/plots/3-spectrogram.png|3-spectrogram.png"
    "missing sound|rm velloway/5-blurred-event.wav|5-blurred-event.wav"
    "wrong length|sed -i '0,/data-seconds=\"[0-9.]*\"/s//data-seconds=\"1.500\"/' index.html|duration of"
)
for fault in "${faults[@]}"; do
    IFS='|' read -r name action named <<<"$fault"
    copy="$work/${name// /-}"
    cp -r "$demo" "$copy"
    (cd "$copy" && eval "$action")
    report=$(check_page "$copy")
    if grep -q "^problem: .*$named" <<<"$report"; then
        echo "$name noticed: $(grep -m1 "^problem: .*$named" <<<"$report")"
    else
        fail "$name went unnoticed: $report"
    fi
done

if [ $failures -ne 0 ]; then echo "$failures listening page check(s) failed"; exit 1; fi
echo "listening page: $expected_images images and $expected_audio players load in Chromium, durations match"
