#!/usr/bin/env bash
# One command for the tests: installs what is missing, configures, builds, runs ctest.
#   bash tools/run-tests.sh            regular build in ./build
#   QUILLNEST_SANITIZE=ON BUILD_DIR=build-asan bash tools/run-tests.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup-deps.sh"
build=${BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
      -DQUILLNEST_SANITIZE=${QUILLNEST_SANITIZE:-OFF}
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
