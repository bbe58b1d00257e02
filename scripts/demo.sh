#!/usr/bin/env bash
# Renders the built-in phrase through every factory preset of every product into out/demo/<product>/,
# then writes out/demo/index.html, the listening page: players, spectrograms and level plots of
# each render, quendle's decay after a click, velloway's fragment starts.
# Usage: scripts/demo.sh [BUILD_DIR] [OUT_DIR]; DEMO_TAIL=SECONDS shortens the renders' tails.
set -euo pipefail
build_dir=${1:-build}
out_dir=${2:-out/demo}
products=(quendle ombrisk velloway)
# Where the page shows more than sound and spectrum.
marks_fragments=velloway
measures_decay=quendle

tail_option=()
[ -n "${DEMO_TAIL:-}" ] && tail_option=(--tail "$DEMO_TAIL")
listening="$build_dir/bin/pelloric-listening"
mkdir -p "$out_dir"
"$listening" phrase "$out_dir/phrase.wav"
click="$out_dir/.click.wav"
"$listening" click "$click"

printf '%-10s %-2s %-22s %-26s %s\n' product n preset peak speed
for product in "${products[@]}"; do
    render="$build_dir/bin/$product-render"
    mkdir -p "$out_dir/$product"
    "$render" --list-presets >"$out_dir/$product/presets.txt"
    while IFS= read -r line; do
        n=${line%% *}
        name=$(echo "$line" | sed -E 's/^[0-9]+  (.*)  [0-9.]+ [0-9.]+ [0-9.]+$/\1/')
        file="$out_dir/$product/$n-${name// /-}.wav"
        extra=()
        [ "$product" = "$marks_fragments" ] && extra=(--events "${file%.wav}.events")
        result=$("$render" --demo --preset "$n" "${tail_option[@]}" "${extra[@]}" --out "$file")
        if [ "$product" = "$measures_decay" ]; then
            mkdir -p "$out_dir/$product/impulse"
            "$render" --in "$click" --preset "$n" "${tail_option[@]}" --out "$out_dir/$product/impulse/$n-${name// /-}.wav" >/dev/null
        fi
        peak=$(echo "$result" | sed -E 's/^peak ([^,]*), .*/\1/')
        speed=$(echo "$result" | sed -E 's/.*, (.*) real time$/\1/')
        printf '%-10s %-2s %-22s %-26s %s\n' "$product" "$n" "$name" "$peak" "$speed"
    done <"$out_dir/$product/presets.txt"
    # The editor as it looks mid-phrase, meters moving.
    snapshot=("$render" --demo --tail 0 --out "$out_dir/$product/.snapshot.wav" --snapshot "$out_dir/$product/editor.png" --snapshot-at 3.2)
    if command -v xvfb-run >/dev/null; then xvfb-run -a "${snapshot[@]}" >/dev/null; else "${snapshot[@]}" >/dev/null; fi
    rm -f "$out_dir/$product/.snapshot.wav"
done
rm -f "$click"
echo "wrote $(ls "$out_dir"/*/*.wav | wc -l) renders and $(ls "$out_dir"/*/editor.png | wc -l) editor pictures in $out_dir/"
"$listening" page "$out_dir" "${products[@]}"
