#!/usr/bin/env bash
# Moves cache files between the Qt 5 and the Qt 6 variant: each build writes a cache, avatars
# and a picture from the same fixtures, both builds read both back, and the four dumps
# (records with their deciphered fields, avatars by file name and pixels) must be the same. Done once with the tests' 32-byte key and
# once with a 50-character consumer secret (37 bytes), and no personal field may be in clear
# in any file.
#
#   bash tools/qt-exchange.sh
#   QT5_BUILD_DIR      the Qt 5 build (default ./build)
#   QT6_BUILD_DIR      the Qt 6 build (default ./build-qt6)
# Both builds are configured and their cacheexchange built when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
qt5_build=${QT5_BUILD_DIR:-$here/build}
qt6_build=${QT6_BUILD_DIR:-$here/build-qt6}

for major in 5 6; do
    dir=$qt5_build
    [ "$major" = 6 ] && dir=$qt6_build
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              -DQUILLNEST_QT_MAJOR_VERSION=$major >/dev/null
    fi
    cmake --build "$dir" --target cacheexchange >/dev/null
done

exchange=$qt6_build/qt-exchange
rm -rf "$exchange" && mkdir -p "$exchange"
on_qt5() { "$qt5_build/tests/cache/cacheexchange" "$@"; }
on_qt6() { "$qt6_build/tests/cache/cacheexchange" "$@"; }

for key in default secret; do
    key_arg=()
    [ "$key" = secret ] && key_arg=(rmF7nq1v1ogCoXchyGrdmyS7YvbcJ9z51DFaEiS7Xptb0lkXot)
    out=$exchange/$key
    mkdir -p "$out"
    on_qt5 write "$out/from-qt5" "${key_arg[@]}"
    on_qt6 write "$out/from-qt6" "${key_arg[@]}"
    for from in qt5 qt6; do
        if grep -rq 'Okinawa' "$out/from-$from"; then
            echo "the cache written by the $from build ($key key) holds a personal field in clear"
            exit 1
        fi
        on_qt5 dump-media "$out/from-$from" "${key_arg[@]}" >"$out/$from-read-by-qt5.json"
        on_qt6 dump-media "$out/from-$from" "${key_arg[@]}" >"$out/$from-read-by-qt6.json"
    done
    # modified_date is the day a record was written: files written either side of midnight differ.
    for dump in "$out"/*.json; do
        grep -v '"modified_date":' "$dump" >"${dump%.json}.compared"
    done
    reference=$out/qt5-read-by-qt5.compared
    grep -q '"location": "Okinawa, Japan"' "$reference" \
        || { echo "the cache read back lacks the deciphered fields ($key key)"; exit 1; }
    grep -q '"/profile/ke/kesuke_normal.png"' "$reference" \
        || { echo "the avatars were not read back ($key key)"; exit 1; }
    for dump in "$out"/*.compared; do
        cmp -s "$reference" "$dump" || { diff -u "$reference" "$dump" | head -40; exit 1; }
    done
    echo "$key key: same records from both files in both variants ($(grep -c '"id":' "$reference") ids)"
done
