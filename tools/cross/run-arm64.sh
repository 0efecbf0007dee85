#!/usr/bin/env bash
# run-arm64.sh <sysroot> <arm64 program> [arguments...]
# Runs an arm64 program under qemu-user with the libraries of <sysroot>. qemu's -L finds the
# loader and the libraries, but not the folders Qt lists for its plugins, so those are named
# here. QUILLNEST_EMULATED tells tests that they run under emulation.
set -euo pipefail
sysroot=$1
shift
libdir=$sysroot/usr/lib/aarch64-linux-gnu
qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64)
export QT_PLUGIN_PATH=$libdir/qt5/plugins
# Qt Quick finds its modules (QtQuick, QtQuick.Window) the same way, so they are named too;
# a program's own import paths still come first.
export QML2_IMPORT_PATH=$libdir/qt5/qml${QML2_IMPORT_PATH:+:$QML2_IMPORT_PATH}
export QUILLNEST_EMULATED=qemu-aarch64
exec "$qemu" -L "$sysroot" "$@"
