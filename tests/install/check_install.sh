#!/usr/bin/env bash
# check_install.sh <build dir> <consumer source dir> <scratch dir>
set -euo pipefail
build=$1 consumer=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libquillnest.so.1' -printf '%h\n' | head -n 1)
test -n "$libdir" || { echo "libquillnest.so.1 was not installed"; exit 1; }
for header in twitter.h twitterapi.h twitterconnect.h twittererror.h twlogger.h twcache.h oauth.h tinyurlimage.h twittertypes.h; do
    test -f "$prefix/include/quillnest/$header" || { echo "missing installed header $header"; exit 1; }
done
if find "$prefix/include" -name '*_p.h' | grep -q .; then
    echo "private headers were installed"; exit 1
fi

export XDG_CACHE_HOME=$work/cache
export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

# Cross builds: the target's compiler and sysroot, and its emulator to run the consumers.
cxx=${CONSUMER_CXX:-g++}
run=()
cmake_cross=()
pc_cross=()
if [ -n "${CONSUMER_EMULATOR:-}" ]; then
    read -r -a run <<<"$CONSUMER_EMULATOR"
fi
if [ -n "${CONSUMER_TOOLCHAIN:-}" ]; then
    cmake_cross=(-DCMAKE_TOOLCHAIN_FILE="$CONSUMER_TOOLCHAIN" -DQUILLNEST_SYSROOT="$CONSUMER_SYSROOT"
                 -DQuillNest_DIR="$(dirname "$(find "$prefix" -name QuillNestConfig.cmake | head -n 1)")")
fi
if [ -n "${CONSUMER_SYSROOT:-}" ]; then
    # The target's .pc files name /usr paths; -I=/-L= make the compiler look in the sysroot.
    export PKG_CONFIG_LIBDIR=$(find "$CONSUMER_SYSROOT/usr/lib" -maxdepth 2 -type d -name pkgconfig | paste -sd:)
    pc_cross=(--sysroot="$CONSUMER_SYSROOT")
fi
sysroot_paths() { if [ -n "${CONSUMER_SYSROOT:-}" ]; then sed -E 's#-([IL])/usr/#-\1=/usr/#g'; else cat; fi; }

echo "-- through find_package(QuillNest)"
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" "${cmake_cross[@]}" \
      -DCMAKE_CXX_FLAGS="${CONSUMER_FLAGS:-}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"${run[@]}" "$work/cmake-build/consumer"

echo "-- through pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
"$cxx" "${pc_cross[@]}" -std=c++17 -fPIC ${CONSUMER_FLAGS:-} "$consumer/main.cpp" -o "$work/consumer-pc" \
    $(pkg-config --cflags --libs quillnest | sysroot_paths)
"${run[@]}" "$work/consumer-pc"
