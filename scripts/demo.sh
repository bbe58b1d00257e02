#!/usr/bin/env bash
# Renders the built-in phrase through every factory preset of every product into out/demo/<product>/.
set -euo pipefail
build_dir=${1:-build}
out_dir=out/demo

printf '%-10s %-2s %-22s %-26s %s\n' product n preset peak speed
for product in quendle ombrisk velloway; do
    render="$build_dir/bin/$product-render"
    mkdir -p "$out_dir/$product"
    while IFS= read -r line; do
        n=${line%% *}
        name=$(echo "$line" | sed -E 's/^[0-9]+  (.*)  [0-9.]+ [0-9.]+ [0-9.]+$/\1/')
        file="$out_dir/$product/$n-${name// /-}.wav"
        result=$("$render" --demo --preset "$n" --out "$file")
        peak=$(echo "$result" | sed -E 's/^peak ([^,]*), .*/\1/')
        speed=$(echo "$result" | sed -E 's/.*, (.*) real time$/\1/')
        printf '%-10s %-2s %-22s %-26s %s\n' "$product" "$n" "$name" "$peak" "$speed"
    done < <("$render" --list-presets)
    # The editor as it looks mid-phrase, meters moving.
    snapshot=("$render" --demo --tail 0 --out "$out_dir/$product/.snapshot.wav" --snapshot "$out_dir/$product/editor.png" --snapshot-at 3.2)
    if command -v xvfb-run >/dev/null; then xvfb-run -a "${snapshot[@]}" >/dev/null; else "${snapshot[@]}" >/dev/null; fi
    rm -f "$out_dir/$product/.snapshot.wav"
done
echo "wrote $(ls "$out_dir"/*/*.wav | wc -l) renders and $(ls "$out_dir"/*/editor.png | wc -l) editor pictures in $out_dir/"
