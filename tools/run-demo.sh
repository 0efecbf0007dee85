#!/usr/bin/env bash
# One command for the demo: installs what is missing, builds, starts the local service over
# HTTPS, runs the example client against it, stops the service and runs the client again to
# show the answers that come from the cache alone.
#   bash tools/run-demo.sh                      against the bundled local service
#   bash tools/run-demo.sh https://host:port    against another compatible service
#   bash tools/run-demo.sh --quick [https://host:port]
#                                               the Qt Quick window instead of the console
#                                               client (needs a display)
#     (credentials from QUILLNEST_CONSUMER_KEY, QUILLNEST_CONSUMER_SECRET,
#      QUILLNEST_ACCESS_TOKEN, QUILLNEST_ACCESS_TOKEN_SECRET, QUILLNEST_ACCOUNT_ID,
#      QUILLNEST_SCREEN_NAME; extra CAs from QUILLNEST_CA_CERTIFICATES)
set -euo pipefail
quick=
if [ "${1:-}" = "--quick" ]; then
    quick=1
    shift
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "--quick needs a display (DISPLAY or WAYLAND_DISPLAY); none is set"
        exit 1
    fi
fi
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup-deps.sh"
build=${BUILD_DIR:-$here/build}
echo "== Building the library, the local service and the demo (log: $build/demo-build.log)"
mkdir -p "$build"
if ! { cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} &&
       cmake --build "$build" -j "$(nproc)" --target quillnest-demo quillnest-service \
           ${quick:+quillnest-quick-demo}; } \
       >"$build/demo-build.log" 2>&1; then
    tail -n 40 "$build/demo-build.log"
    echo "the build failed; the whole log is $build/demo-build.log"
    exit 1
fi

demo=$build/examples/demo/quillnest-demo
[ -n "$quick" ] && demo=$build/examples/quick/quillnest-quick-demo
export XDG_CACHE_HOME=$build/demo-cache
rm -rf "$XDG_CACHE_HOME"

if [ $# -ge 1 ]; then
    echo "== Running the demo against $1"
    export QUILLNEST_SERVICE_URL=$1
    "$demo"
    exit
fi

settings=$(mktemp)
service_pid=
stop_service() {
    if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
        kill "$service_pid"
        wait "$service_pid" 2>/dev/null || true
    fi
    service_pid=
}
trap 'stop_service; rm -f "$settings"' EXIT

"$build/tools/localservice/quillnest-service" --print-env >"$settings" &
service_pid=$!
for _ in $(seq 1 100); do
    grep -q '^export QUILLNEST_SECOND_SCREEN_NAME=' "$settings" && break
    kill -0 "$service_pid" 2>/dev/null || { echo "the local service did not start"; exit 1; }
    sleep 0.1
done
set -a
# shellcheck disable=SC1090
. "$settings"
set +a

if [ -n "$quick" ]; then
    echo "== The Qt Quick demo against the local service at $QUILLNEST_SERVICE_URL (close the window to end)"
    "$demo"
    exit
fi

echo "== First run: the local service is up at $QUILLNEST_SERVICE_URL"
"$demo"

stop_service
echo
echo "== Second run: the service is down, answers come from the cache"
"$demo"
