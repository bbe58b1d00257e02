#!/usr/bin/env bash
# test-clones.sh TESTS JOBS CPU...: runs the test binary TESTS under QEMU once per emulated x86-64
# processor, in JOBS shards each, JOBS at a time. The loader picks each processor's own build of
# the vector loops, so builds this machine would never pick run too.
set -euo pipefail
tests=$1 jobs=$2
shift 2
if [ "$(uname -m)" != x86_64 ]; then
    echo "test-clones: the x86-64 builds only exist on x86-64; nothing to run on $(uname -m)"
    exit 0
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

runs=()
for cpu in "$@"; do
    for ((shard = 0; shard < jobs; ++shard)); do
        runs+=("$cpu $shard")
    done
done

run_one() {
    local cpu=$1 shard=$2 log="$logs/$1-$2.log"
    if GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard qemu-x86_64 -cpu "$cpu" "$tests" --gtest_brief=1 >"$log" 2>&1; then
        # A QEMU that cannot emulate the processor's vector units runs without them, and so the
        # loader picks a narrower build than the one meant to be tested.
        if grep -q "doesn't support requested feature: .*\.avx" "$log"; then
            echo "$cpu, shard $((shard + 1)) of $jobs: FAILED, this QEMU cannot emulate its vector units:"
            grep "doesn't support requested feature: .*\.avx" "$log"
            return 1
        fi
        echo "$cpu, shard $((shard + 1)) of $jobs: passed"
    else
        echo "$cpu, shard $((shard + 1)) of $jobs: FAILED"
        cat "$log"
        return 1
    fi
}
export -f run_one
export tests jobs logs

# QEMU emulates no AVX-512: that build runs only natively, in `make test`, on a machine that has it.
flags=$(grep -m1 '^flags' /proc/cpuinfo)
if [[ " $flags " == *" avx512f "* && " $flags " == *" avx512bw "* && " $flags " == *" avx512cd "* \
      && " $flags " == *" avx512dq "* && " $flags " == *" avx512vl "* ]]; then
    echo "natively this machine runs the AVX-512 build"
else
    echo "natively this machine runs the AVX2 or baseline build; nothing here runs the AVX-512 one"
fi
printf '%s\n' "${runs[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1"'
