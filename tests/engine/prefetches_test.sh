#!/bin/sh
# Every build of each algorithm's run still asks for the cache lines its next chunks read and
# write. Nothing a sample shows depends on it, so only the machine code tells: a compiler that
# takes the asking for dead code drops it silently, and sixteen instances then wait on memory at
# every read stream.
. "$(dirname "$0")/machine_code_listing.sh"

status=0
for run in runQuendle runOmbrisk runVelloway; do
    # One line per build of the function (each target clone; not the resolver that picks one, nor
    # the cold part the compiler moves rare paths to), with its count of prefetches.
    counts=$(awk -v name="::$run(" '
        /^[0-9a-f]+ <.*>:$/ {
            if (inside) print count
            inside = index($0, name) > 0 && index($0, ".resolver]") == 0 && index($0, ".cold]") == 0
            count = 0
            next
        }
        inside && /prefetch|prfm/ { ++count }
        END { if (inside) print count }' "$listing")
    if [ -z "$counts" ]; then
        echo "$run: not found in $library"
        status=1
    elif echo "$counts" | grep -qx 0; then
        echo "$run: a build without prefetches (prefetches per build: $(echo $counts))"
        status=1
    else
        echo "$run: prefetches per build: $(echo $counts)"
    fi
done
exit $status
