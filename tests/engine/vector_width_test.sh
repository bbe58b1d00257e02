#!/bin/sh
# No build of the engine uses 64-byte vectors. The AVX-512 build is there for its registers and
# masks; a 64-byte store the compiler makes of its own (zeroing an array, a filled loop) costs
# short blocks several percent, and nothing a sample shows would tell.
. "$(dirname "$0")/machine_code_listing.sh"

wide=$(awk '/^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ /, "", name); next } /%zmm/ { print name }' "$listing" | sort | uniq -c)
if [ -n "$wide" ]; then
    echo "64-byte vectors (count, function):"
    echo "$wide"
    exit 1
fi
echo "no 64-byte vectors"
