#!/usr/bin/env bash
# check_install.sh <build dir> <consumer source dir> <scratch dir>
set -euo pipefail
build=$1 consumer=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libquillnest.so.1' -printf '%h\n' | head -n 1)
test -n "$libdir" || { echo "libquillnest.so.1 was not installed"; exit 1; }
for header in twitter.h twitterapi.h twitterconnect.h twittererror.h twlogger.h twcache.h oauth.h tinyurlimage.h twittertypes.h \
    timelinemodel.h userlistmodel.h; do
    test -f "$prefix/include/quillnest/$header" || { echo "missing installed header $header"; exit 1; }
done
if find "$prefix/include" -name '*_p.h' | grep -q .; then
    echo "private headers were installed"; exit 1
fi

export XDG_CACHE_HOME=$work/cache
export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

echo "-- through find_package(QuillNest)"
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="${CONSUMER_FLAGS:-}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

echo "-- through pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
g++ -std=c++17 -fPIC ${CONSUMER_FLAGS:-} "$consumer/main.cpp" -o "$work/consumer-pc" \
    $(pkg-config --cflags --libs quillnest)
"$work/consumer-pc"
