#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs every one of them. Each program measures
# our way and its baselines side by side in the same process, and prints times and ratios.
# --large adds caches of 200,000 tweets to the scale benchmark (1,000 and 50,000 by default).
# bench_upload sends a 200 MB video (QN_UPLOAD_MB changes the size) to the service program,
# beside curl (tools/setup-deps.sh installs it) sending the same requests.
set -euo pipefail
if [ "${1:-}" = "--large" ]; then
    export QN_SCALE_SIZES=${QN_SCALE_SIZES:-1000,50000,200000}
    shift
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQUILLNEST_BUILD_BENCH=ON -DQUILLNEST_BUILD_TESTS=OFF -DQUILLNEST_BUILD_TOOLS=ON -DQUILLNEST_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" >/dev/null
status=0
for program in "$build"/bench/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    "$program" --benchmark_repetitions=${BENCH_REPETITIONS:-5} \
               --benchmark_report_aggregates_only=true --benchmark_color=false \
               --benchmark_enable_random_interleaving=true "$@" || status=1
    echo
done
exit $status
