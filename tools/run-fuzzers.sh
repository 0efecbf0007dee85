#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for the given number of seconds.
#   bash tools/run-fuzzers.sh 30                 every target, 30 s each
#   bash tools/run-fuzzers.sh 600 fuzz_multipart one target
# Each target starts from its seed corpus (tests/fuzz/corpus/<target>) and grows a working
# corpus in the build folder; a failing input is written there as crash-* and the run fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}

bash "$here/tools/setup-deps.sh"
# clang and its fuzzer runtime, installed when missing like every other dependency.
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
    sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        clang libclang-rt-dev
fi

CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLNEST_FUZZ=ON
cmake --build "$build" -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_jsondecoder fuzz_streamframer fuzz_picturelinks fuzz_imagefiles fuzz_multipart
        fuzz_httpreply)
fi

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
status=0
for target in "${targets[@]}"; do
    work="$build/corpus/$target"
    mkdir -p "$work"
    echo "== $target: $seconds s"
    rc=0
    (cd "$build" && "./tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -max_len=65536 -timeout=60 -print_final_stats=1 -artifact_prefix="$build/$target-" \
        "$work" "$here/tests/fuzz/corpus/$target") >"$build/$target.log" 2>&1 || rc=$?
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb)|oracle failed|^SUMMARY' \
        "$build/$target.log" || true
    if [ $rc -ne 0 ]; then
        echo "!! $target failed (exit $rc): see $build/$target.log and $build/$target-*"
        status=1
    fi
done
exit $status
