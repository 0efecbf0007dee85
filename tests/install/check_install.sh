#!/usr/bin/env bash
# check_install.sh <build dir> <source dir> <consumer source dir> <scratch dir>
# Installs the library the ways packagers and developers do and builds a small program
# against each installed copy, once through the CMake package and once through pkg-config:
#  1. the configured build into a plain prefix (cmake --install --prefix), with the local
#     service's optional component, started in the background as a shell would;
#  2. a library-only build laid out as Debian does (/usr, lib/<multiarch>) into a DESTDIR;
#  3. the source used through add_subdirectory: only the library is configured.
# With Qt Quick, the QML module is checked in 1 and 2: where it lands, that its plugin loads
# the library installed with it (no LD_LIBRARY_PATH), and that its plugins.qmltypes
# describes what the plugin registers.
set -euo pipefail
build=$1 source=$2 consumer=$3 work=$4
# The variant's names: libquillnest.so.1, quillnest.pc, include/quillnest and the CMake
# package QuillNest for Qt 5; libquillnest-qt6.so.1, quillnest-qt6.pc, include/quillnest-qt6
# and QuillNestQt6 for Qt 6.
qt_major=${QN_QT_MAJOR:-5} name=${QN_NAME:-quillnest} package=${QN_PACKAGE:-QuillNest}
rm -rf "$work" && mkdir -p "$work"
export XDG_CACHE_HOME=$work/cache

fail() { echo "FAIL: $*"; exit 1; }

# Cross builds hand on the target's compiler, toolchain and sysroot, and its emulator to run
# the consumers; only the plain prefix is checked then (the layouts are the host's business).
cxx=${CONSUMER_CXX:-g++}
run=()
pc_cross=()
if [ -n "${CONSUMER_EMULATOR:-}" ]; then
    read -r -a run <<<"$CONSUMER_EMULATOR"
fi
if [ -n "${CONSUMER_SYSROOT:-}" ]; then
    # The target's .pc files name /usr paths; -I=/-L= make the compiler look in the sysroot.
    PKG_CONFIG_LIBDIR=$(find "$CONSUMER_SYSROOT/usr/lib" -maxdepth 2 -type d -name pkgconfig | paste -sd:)
    export PKG_CONFIG_LIBDIR
    pc_cross=(--sysroot="$CONSUMER_SYSROOT")
fi
sysroot_paths() { if [ -n "${CONSUMER_SYSROOT:-}" ]; then sed -E 's#-([IL])/usr/#-\1=/usr/#g'; else cat; fi; }

check_headers() { # <include dir>
    for header in twitter.h twitterapi.h twitterconnect.h twittererror.h twlogger.h twcache.h \
                  oauth.h tinyurlimage.h twittertypes.h timelinemodel.h userlistmodel.h signin.h; do
        test -f "$1/$name/$header" || fail "missing installed header $header"
    done
    if find "$1" -name '*_p.h' | grep -q .; then fail "private headers were installed"; fi
}

# <pc dir> <expected libdir> <expected includedir>
check_pc() {
    local libdir includedir
    libdir=$(PKG_CONFIG_PATH=$1 pkg-config --variable=libdir "$name")
    includedir=$(PKG_CONFIG_PATH=$1 pkg-config --variable=includedir "$name")
    [ "$libdir" = "$2" ] || fail "$name.pc libdir is '$libdir', expected '$2'"
    [ "$includedir" = "$3" ] || fail "$name.pc includedir is '$includedir', expected '$3'"
}

# <cmake prefix path> <pc dir> <library dir> <name> [DESTDIR]
build_consumers() {
    echo "-- $4: through find_package($package)"
    local cmake_cross=()
    if [ -n "${CONSUMER_TOOLCHAIN:-}" ]; then
        cmake_cross=(-DCMAKE_TOOLCHAIN_FILE="$CONSUMER_TOOLCHAIN" -DQUILLNEST_SYSROOT="$CONSUMER_SYSROOT"
                     -D${package}_DIR="$(dirname "$(find "$1" -name "${package}Config.cmake" | head -n 1)")")
    fi
    cmake -S "$consumer" -B "$work/$4-cmake" -DCMAKE_PREFIX_PATH="$1" -DQN_PACKAGE="$package" "${cmake_cross[@]}" \
          -DCMAKE_CXX_FLAGS="${CONSUMER_FLAGS:-}" >/dev/null
    cmake --build "$work/$4-cmake" >/dev/null
    LD_LIBRARY_PATH=$3 "${run[@]}" "$work/$4-cmake/consumer"

    echo "-- $4: through pkg-config"
    local flags
    flags=$(PKG_CONFIG_PATH=$2 pkg-config --cflags --libs "$name" | sysroot_paths)
    if [ -n "${5:-}" ]; then
        # Staged in a DESTDIR: the library's own paths are looked up there. (A sysroot would
        # move Qt's paths too, and pkg-config drops -L of the system's library directory.)
        flags="-L$3 ${flags//-I\/usr\/include\/$name/-I$5/usr/include/$name}"
    fi
    # shellcheck disable=SC2086
    "$cxx" "${pc_cross[@]}" -std=c++17 -fPIC ${CONSUMER_FLAGS:-} "$consumer/main.cpp" -o "$work/$4-pc" $flags
    LD_LIBRARY_PATH=$3 "${run[@]}" "$work/$4-pc"
}

# <module dir> <library dir> <name>: the installed QML module and its plugin.
check_qml_module() {
    local module=$1 plugin=$1/libquillnestqmlplugin.so
    echo "-- $3: the QML module in $module"
    test -f "$plugin" || fail "no QML plugin in $module"
    grep -qx "typeinfo plugins.qmltypes" "$module/qmldir" || fail "qmldir names no plugins.qmltypes"
    grep -q 'exports: \["QuillNest/TimelineModel 1.0"\]' "$module/plugins.qmltypes" \
        || fail "plugins.qmltypes does not describe TimelineModel"
    local runpath
    runpath=$(readelf -d "$plugin" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [[ $runpath == '$ORIGIN'* ]] || fail "the QML plugin's RUNPATH is '$runpath', not relative to it"
    local found
    found=$(env -u LD_LIBRARY_PATH ldd "$plugin" | sed -n "s/.*lib$name\\.so\\.1 => \\([^ ]*\\).*/\\1/p")
    [ "$(realpath "$found")" = "$(realpath "$2/lib$name.so.1")" ] \
        || fail "the QML plugin loads '$found', not the library installed with it"
    # Loaded by Qt through the import path alone: the plugin and the library it finds load,
    # and they register what plugins.qmltypes says. (A sanitized plugin cannot be loaded
    # into Qt's tools; the type description is dumped with Qt 5's tool only.)
    if [ "${QUILLNEST_SANITIZE:-OFF}" != ON ] && [ "${QN_QT_MAJOR:-5}" = 5 ] \
        && command -v "$dumper" >/dev/null; then
        local dumped=$work/$3-dump.qmltypes
        env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=minimal cmake -DDUMPER="$dumper" \
            -DIMPORT_DIR="$(dirname "$module")" -DOUTPUT="$dumped" -P "$source/src/qml/dumptypes.cmake" \
            || fail "Qt could not load the installed QML module"
        diff -u "$module/plugins.qmltypes" "$dumped" || fail "the installed plugins.qmltypes is stale"
        diff -u "$source/src/qml/plugins.qmltypes" "$dumped" \
            || fail "src/qml/plugins.qmltypes (used by sanitized and cross builds) is stale"
    fi
}
qmake=${QMAKE:-qmake}
dumper=$("$qmake" -query QT_INSTALL_BINS 2>/dev/null)/qmlplugindump
qt_qml=$("$qmake" -query QT_INSTALL_QML 2>/dev/null || true)
with_qml=
if grep -q quillnestqmlplugin "$build/src/qml/cmake_install.cmake" 2>/dev/null; then
    with_qml=1
fi

echo "== plain prefix"
prefix=$work/prefix
install_log=$(cmake --install "$build" --prefix "$prefix")
libdir=$(find "$prefix" -name "lib$name.so.1" -printf '%h\n' | head -n 1)
test -n "$libdir" || fail "lib$name.so.1 was not installed"
check_headers "$prefix/include"
test ! -e "$prefix/bin/quillnest-service" || fail "the local service is installed by default"
check_pc "$libdir/pkgconfig" "$libdir" "$prefix/include/$name"
build_consumers "$prefix" "$libdir/pkgconfig" "$libdir" plain
if [ -n "$with_qml" ] && [ -z "${CONSUMER_TOOLCHAIN:-}" ]; then
    # Where the build was configured to put it (by default below the prefix, in the place
    # Qt's own folder has below Qt's prefix); Qt does not look there, and the install step
    # says which folder QML2_IMPORT_PATH must name.
    module=$(sed -n 's/^QUILLNEST_QML_INSTALL_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
    [[ $module == /* ]] || module=$prefix/$module
    qml_root=$(dirname "$module")
    check_qml_module "$module" "$libdir" plain
    grep -qF "QML2_IMPORT_PATH=$qml_root" <<<"$install_log" \
        || fail "installing to $prefix does not name the QML2_IMPORT_PATH to set"
fi

if [ -z "${CONSUMER_TOOLCHAIN:-}" ] && grep -q quillnest-service "$build/tools/localservice/cmake_install.cmake" 2>/dev/null; then
    echo "-- the local service as an optional component, started from a shell"
    cmake --install "$build" --prefix "$prefix" --component localservice >/dev/null
    test -x "$prefix/bin/quillnest-service" || fail "the local service was not installed"
    settings=$(cd / && "$prefix/bin/quillnest-service" --background)
    eval "$settings"
    trap 'kill "$QUILLNEST_SERVICE_PID" 2>/dev/null || true' EXIT
    kill -0 "$QUILLNEST_SERVICE_PID" || fail "the background service is not running"
    case $QUILLNEST_CA_CERTIFICATES in
        "$prefix"/*) ;;
        *) fail "the installed service uses a certificate outside its prefix: $QUILLNEST_CA_CERTIFICATES" ;;
    esac
    test -s "$QUILLNEST_CA_CERTIFICATES" || fail "no certificate at $QUILLNEST_CA_CERTIFICATES"
    [[ $QUILLNEST_SERVICE_URL == https://127.0.0.1:* ]] || fail "bad origin $QUILLNEST_SERVICE_URL"
    test -n "$QUILLNEST_SECOND_ACCESS_TOKEN" || fail "the second account is not printed"
    kill "$QUILLNEST_SERVICE_PID"
    trap - EXIT
fi

if [ -n "${CONSUMER_TOOLCHAIN:-}" ]; then
    echo "installed library works for the cross target"
    exit 0
fi

echo "== Debian layout (/usr, lib/<multiarch>) into a DESTDIR"
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
multiarch=${multiarch:-$(uname -m)-linux-gnu}
cmake -S "$source" -B "$work/debian-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" \
      -DQUILLNEST_BUILD_TESTS=OFF -DQUILLNEST_BUILD_TOOLS=OFF -DQUILLNEST_BUILD_EXAMPLES=OFF \
      -DQUILLNEST_SANITIZE="${QUILLNEST_SANITIZE:-OFF}" -DQUILLNEST_QT_MAJOR_VERSION="$qt_major" >/dev/null
cmake --build "$work/debian-build" >/dev/null
destdir=$work/destdir
DESTDIR=$destdir cmake --install "$work/debian-build" >/dev/null
test -e "$destdir/usr/lib/$multiarch/lib$name.so.1" || fail "library not in /usr/lib/$multiarch"
check_headers "$destdir/usr/include"
check_pc "$destdir/usr/lib/$multiarch/pkgconfig" "/usr/lib/$multiarch" "/usr/include/$name"
if [ -n "$with_qml" ]; then
    # Installed to /usr, the module lands in the folder Qt itself looks in.
    check_qml_module "$destdir$qt_qml/QuillNest" "$destdir/usr/lib/$multiarch" debian
fi
build_consumers "$destdir/usr" "$destdir/usr/lib/$multiarch/pkgconfig" \
                "$destdir/usr/lib/$multiarch" debian "$destdir"

echo "== used through add_subdirectory"
mkdir -p "$work/outer"
cat >"$work/outer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(Outer LANGUAGES CXX)
add_subdirectory("$source" quillnest)
CMAKE
cmake -S "$work/outer" -B "$work/outer-build" -G Ninja -DQUILLNEST_QT_MAJOR_VERSION="$qt_major" >/dev/null
targets=$(cmake --build "$work/outer-build" --target help)
grep -q '^quillnest:' <<<"$targets" || fail "no library target in a parent project"
if grep -E '^(tst_|exitscenario|quillnest-service|quillnest-demo|bench_)' <<<"$targets"; then
    fail "a parent project gets tests, tools, examples or benchmarks it did not ask for"
fi
echo "installed library works in every layout"
