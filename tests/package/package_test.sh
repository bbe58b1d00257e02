#!/usr/bin/env bash
# Builds the Debian packages, unpacks them into a scratch root as dpkg would install them, checks
# where everything lands and what is declared, then loads the plug-ins and runs the renderers
# from there.
set -u
build=$1 hosted=$2 version=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
export HOME="$work/home"
mkdir -p "$HOME"
root="$work/root"
products=(quendle ombrisk velloway)
packages=(pelloric pelloric-lv2 pelloric-vst3 pelloric-clap pelloric-standalone pelloric-render)
arch=$(dpkg --print-architecture)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
for p in "${packages[@]}"; do
    deb="$work/out/${p}_${version}_${arch}.deb"
    [ -f "$deb" ] || { fail "no $deb"; continue; }
    dpkg-deb -x "$deb" "$root"
    dpkg-deb -f "$deb" Depends >"$work/$p.depends"
    [ -f "$root/usr/share/doc/$p/copyright" ] || fail "$p has no copyright file"
done
[ $failures -eq 0 ] || exit 1

# Where Debian's hosts and desktops look.
for p in "${products[@]}"; do
    for f in usr/lib/lv2/$p.lv2/manifest.ttl usr/lib/lv2/$p.lv2/lib$p.so \
             usr/lib/vst3/$p.vst3/Contents/$(uname -m)-linux/$p.so \
             usr/lib/clap/$p.clap \
             usr/bin/$p usr/share/applications/$p.desktop usr/share/man/man1/$p.1.gz \
             usr/share/icons/hicolor/48x48/apps/$p.png \
             usr/bin/$p-render usr/share/man/man1/$p-render.1.gz; do
        [ -s "$root/$f" ] || fail "missing /$f"
    done
    grep -q "^Exec=$p$" "$root/usr/share/applications/$p.desktop" || fail "$p.desktop does not start /usr/bin/$p"
    for icon in "$root"/usr/share/icons/hicolor/*/apps/$p.png; do
        size=$(basename "$(dirname "$(dirname "$icon")")")
        file -b "$icon" | grep -q "${size/x/ x }, .* RGBA" || fail "$icon is not an RGBA picture of $size"
    done
    zcat "$root/usr/share/man/man1/$p-render.1.gz" | grep -qF -- '\-\-out' || fail "the $p-render manual page lacks the options"
    for binary in usr/bin/$p usr/bin/$p-render usr/lib/lv2/$p.lv2/lib$p.so usr/lib/clap/$p.clap; do
        file -b "$root/$binary" | grep -q ', stripped' || fail "/$binary is not stripped"
    done
    # The renderer runs from the installed tree.
    "$root/usr/bin/$p-render" --help >"$work/help.txt" 2>&1 && grep -q -- '--out' "$work/help.txt" \
        || { fail "$p-render --help"; cat "$work/help.txt"; }
done

# Dependencies come from what the binaries link: JACK is opened at run time, so never declared.
for p in pelloric-lv2 pelloric-vst3 pelloric-clap pelloric-standalone pelloric-render; do
    grep -q 'libc6' "$work/$p.depends" || fail "$p: no shared-library dependencies ($(cat "$work/$p.depends"))"
    grep -q 'jack' "$work/$p.depends" && fail "$p declares JACK: $(cat "$work/$p.depends")"
done
for p in pelloric-lv2 pelloric-vst3 pelloric-clap pelloric-standalone pelloric-render; do
    grep -q "$p (= $version)" "$work/pelloric.depends" || fail "the metapackage does not depend on $p (= $version)"
done

# Debian's own checks: no errors (warnings are listed).
lintian --fail-on error "$work"/out/*.deb >"$work/lintian.log" 2>&1 || { fail "lintian"; cat "$work/lintian.log"; }
grep '^W:' "$work/lintian.log"

# The hosted tests on the installed bundles and renderers.
PELLORIC_HOSTED_ROOT="$root" "$hosted" \
    --gtest_filter='*ShowsItsNameParametersAndPrograms*:*StateRestoresIntoAFreshInstance*:*MatchesTheRendererSampleForSample*' \
    >"$work/hosted.log" 2>&1 || { fail "the hosted tests on the unpacked packages"; cat "$work/hosted.log"; }
grep -q "^hosted: the installed tree below $root" "$work/hosted.log" || fail "the hosted tests did not take the installed tree"
tail -n 3 "$work/hosted.log"

[ $failures -eq 0 ] && echo "packages ok: ${packages[*]}" && exit 0
exit 1
