#!/usr/bin/env bash
# One command for the tests: installs what is missing, configures, builds, runs ctest.
#   bash tools/run-tests.sh            regular build in ./build
#   QUILLNEST_SANITIZE=ON BUILD_DIR=build-asan bash tools/run-tests.sh
#   QUILLNEST_QT_MAJOR_VERSION=6 BUILD_DIR=build-qt6 bash tools/run-tests.sh    the Qt 6 variant
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup-deps.sh"
build=${BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
      -DQUILLNEST_SANITIZE=${QUILLNEST_SANITIZE:-OFF} \
      -DQUILLNEST_QT_MAJOR_VERSION=${QUILLNEST_QT_MAJOR_VERSION:-5}
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
