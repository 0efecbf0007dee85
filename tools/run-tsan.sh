#!/usr/bin/env bash
# The tests whose code runs on more than one thread, built with GCC's ThreadSanitizer:
# the cache (its upkeep compacts on a thread of its own), the upkeep run, the list models,
# the user stream and its reconnection, and clients moved between threads.
#   bash tools/run-tsan.sh             build in ./build-tsan (TSAN_BUILD_DIR)
# Only those programs are built. Debian's Qt is not instrumented: tools/tsan.supp leaves out
# what Qt's own code reads, writes, allocates and frees, each entry with its reason.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$here/build-tsan}
tests=(tst_twcachedatabase tst_twcachetweets tst_twcacheusers tst_twcachetimelines
       tst_twcacheupkeep tst_twcachecontention tst_twcachedamage tst_twcacheshape
       tst_upkeeprun tst_timelinemodel tst_userlistmodel tst_twitterstream tst_userstream
       tst_streamreconnect tst_twitterthreads tst_twittermetatypes)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILLNEST_SANITIZE_THREAD=ON -DQUILLNEST_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"

# Qt's bearer plugins (its deprecated network-configuration management) start a D-Bus
# thread and a bearer thread beside every QNetworkAccessManager, which exchange data with
# Qt's code only. A qt.conf beside the test programs names a plugin folder without them, so
# those threads never start; the network works the same without them.
plugins=$build/qt-plugins
rm -rf "$plugins" && mkdir -p "$plugins"
for dir in "$(qmake -query QT_INSTALL_PLUGINS)"/*; do
    [ "$(basename "$dir")" = bearer ] || ln -s "$dir" "$plugins/"
done
for test in "${tests[@]}"; do
    program=$(find "$build/tests" -name "$test" -type f -executable | head -n 1)
    printf '[Paths]\nPrefix=%s\nPlugins=%s\n' "$(qmake -query QT_INSTALL_PREFIX)" "$plugins" \
        >"$(dirname "$program")/qt.conf"
done

# halt_on_error: the first report fails its test. The process exits with 66 when a report
# was printed but the run went on (in a child process, say).
export TSAN_OPTIONS="suppressions=$here/tools/tsan.supp halt_on_error=1 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
regex="^($(IFS='|'; echo "${tests[*]}"))\$"
cd "$build"
ctest --output-on-failure -j "$(nproc)" -R "$regex"
