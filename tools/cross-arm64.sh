#!/usr/bin/env bash
# Cross-builds QuillNest for arm64 and runs every test under qemu-user.
#
#   bash tools/cross-arm64.sh
#
# Works on Debian 12 amd64 as root or as a user with sudo. The machine's own packages stay
# as they are: only the cross compiler and qemu-user are added to it. The arm64 libraries
# are unpacked into a sysroot through a private apt configuration that reads the archive's
# address from the machine's own apt sources; a multiarch install would replace the amd64
# development packages that have no Multi-Arch field.
#
# The sysroot is kept in QUILLNEST_CROSS_CACHE (default ~/.cache/quillnest-cross-arm64) and
# is unpacked again only when the package list or the apt sources change.
#   ARM64_BUILD_DIR        arm64 build folder (default ./build-arm64)
#   HOST_BUILD_DIR         amd64 build used for the cache exchange (default ./build)
#   ARM64_BUILD_TYPE       CMake build type (default RelWithDebInfo)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
cache=${QUILLNEST_CROSS_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/quillnest-cross-arm64}
build=${ARM64_BUILD_DIR:-$here/build-arm64}
host_build=${HOST_BUILD_DIR:-$here/build}
triplet=aarch64-linux-gnu
sysroot=$cache/sysroot
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}

step() { echo "== $* ($(date +%T))"; }

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

# --- host tools --------------------------------------------------------------------------
step "host tools"
bash "$here/tools/setup-deps.sh"
host_packages=(g++-aarch64-linux-gnu qemu-user-static)
missing=()
for package in "${host_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
        --no-upgrade "${missing[@]}"
fi
qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64)

# --- arm64 sysroot -----------------------------------------------------------------------
# The development packages the amd64 build uses (the list in setup-deps.sh, less the tools
# that run on the build machine) plus the C and C++ runtime the cross compiler links with.
gcc_major=$("$triplet-g++" -dumpversion | cut -d. -f1)
host_tools='^(build-essential|cmake|pkg-config|ninja-build|ccache|openssl|ca-certificates|qtdeclarative5-dev-tools)$'
mapfile -t target_packages < <(
    bash "$here/tools/setup-deps.sh" list | grep -Ev "$host_tools"
    echo libc6-dev
    echo "libstdc++-$gcc_major-dev")

# Only the machine's sources for its own Debian release, copied as they are.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
collect_sources() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && grep -E "^deb[[:space:]].*[[:space:]]$codename(-[a-z]+)?[[:space:]]" "$file" \
            | sed -E 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?/deb /'
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v RS= -v ORS='\n\n' -v codename="$codename" \
            '$0 ~ "\nSuites:[^\n]*[[:space:]]" codename "([-[:space:]]|$)" && $0 !~ /Enabled: *no/' "$file" \
            | grep -v '^Architectures:'
    done
}
sources=$(collect_sources)
[ -n "$sources" ] || { echo "no apt source for Debian $codename found in /etc/apt"; exit 1; }
host_qt=$(dpkg-query -W -f='${Version}' qtbase5-dev-tools)
stamp=$(printf '%s\n' "${target_packages[@]}" "$sources" "$host_qt" "$gcc_major" | sha256sum | cut -c1-16)

fix_sysroot() {
    local root=$1 link target
    # Absolute links (libm.so -> /lib/...) must stay inside the sysroot.
    find "$root" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
        target=$(readlink "$link")
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
    done
    # moc, rcc and uic run on the build machine: the host's, of the same Qt version.
    local qt_bin=$root/usr/lib/qt5/bin tool
    for tool in "$qt_bin"/* "$root/usr/lib/$triplet/qt5/bin"/*; do
        [ -e "$tool" ] || [ -L "$tool" ] || continue
        [ -x "/usr/lib/qt5/bin/$(basename "$tool")" ] || continue
        ln -sfn "/usr/lib/qt5/bin/$(basename "$tool")" "$tool"
    done
}

if [ "$(cat "$sysroot/.stamp" 2>/dev/null)" != "$stamp" ]; then
    step "arm64 sysroot: ${target_packages[*]}"
    apt_dir=$cache/apt
    rm -rf "$apt_dir" "$sysroot.new"
    mkdir -p "$apt_dir"/{sources.list.d,preferences.d,lists/partial,archives/partial}
    printf '%s\n' "$sources" >"$apt_dir/sources.list.d/host.sources"
    if ! grep -q '^Types:' "$apt_dir/sources.list.d/host.sources"; then
        mv "$apt_dir/sources.list.d/host.sources" "$apt_dir/sources.list.d/host.list"
    fi
    : >"$apt_dir/status"
    # The machine's apt.conf.d is read (proxies, checks), then this file, which wins.
    echo "Dir::Etc::Main \"$apt_dir/private.conf\";" >"$apt_dir/apt.conf"
    cat >"$apt_dir/private.conf" <<EOF
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
#clear DPkg::Post-Invoke;
#clear DPkg::Pre-Invoke;
APT::Architecture "arm64";
APT::Architectures { "arm64"; };
APT::Install-Recommends "false";
APT::Sandbox::User "$(id -un)";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$apt_dir/preferences.d";
Dir::State "$apt_dir";
Dir::State::Lists "$apt_dir/lists";
Dir::State::status "$apt_dir/status";
Dir::Cache "$apt_dir";
Dir::Cache::archives "$apt_dir/archives";
Acquire::Languages "none";
Debug::NoLocking "true";
EOF
    apt_private=(env APT_CONFIG="$apt_dir/apt.conf" apt-get -q)
    "${apt_private[@]}" update >"$apt_dir/update.log" || { cat "$apt_dir/update.log"; exit 1; }
    "${apt_private[@]}" install -y --download-only "${target_packages[@]}" >"$apt_dir/install.log" \
        || { cat "$apt_dir/install.log"; exit 1; }
    echo "unpacking $(ls "$apt_dir"/archives/*.deb | wc -l) packages"
    mkdir -p "$sysroot.new"
    for deb in "$apt_dir"/archives/*.deb; do
        dpkg-deb -x "$deb" "$sysroot.new"
    done
    fix_sysroot "$sysroot.new"
    echo "$stamp" >"$sysroot.new/.stamp"
    rm -rf "$sysroot" "$apt_dir/archives"
    mv "$sysroot.new" "$sysroot"
else
    step "arm64 sysroot up to date in $sysroot"
fi

# The host's moc must read the arm64 headers: same Qt major and minor version.
sysroot_qt=$(sed -n 's/^set(PACKAGE_VERSION \(.*\))/\1/p' \
    "$sysroot/usr/lib/$triplet/cmake/Qt5Core/Qt5CoreConfigVersion.cmake")
host_qt_short=$(/usr/lib/qt5/bin/qmake -query QT_VERSION)
echo "Qt: arm64 $sysroot_qt, host tools $host_qt_short"
if [ "${sysroot_qt%.*}" != "${host_qt_short%.*}" ]; then
    echo "the host's moc ($host_qt_short) does not match the arm64 Qt ($sysroot_qt)"; exit 1
fi

# --- cross build and tests ---------------------------------------------------------------
step "arm64 build in $build"
export QUILLNEST_SYSROOT=$sysroot
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ARM64_BUILD_TYPE:-RelWithDebInfo} \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-aarch64.cmake" \
    -DQUILLNEST_SYSROOT="$sysroot" -DQUILLNEST_BUILD_EXAMPLES=OFF >"$cache/configure.log" \
    || { cat "$cache/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)"

step "arm64 tests under $(basename "$qemu")"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")

# --- a cache file moves between amd64 and arm64 ------------------------------------------
# Each build writes a cache from the same fixtures; both builds read both files back. The
# four dumps (records with their deciphered fields) must be the same text, and a personal
# field must not appear in clear in either file.
step "cache files across amd64 and arm64"
if [ ! -f "$host_build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host_build" --target cacheexchange >/dev/null
exchange=$build/cache-exchange
rm -rf "$exchange" && mkdir -p "$exchange"
on_amd64() { "$host_build/tests/cache/cacheexchange" "$@"; }
on_arm64() { "$here/tools/cross/run-arm64.sh" "$sysroot" "$build/tests/cache/cacheexchange" "$@"; }
on_amd64 write "$exchange/from-amd64"
on_arm64 write "$exchange/from-arm64"
for from in amd64 arm64; do
    if grep -rq 'Okinawa' "$exchange/from-$from"; then
        echo "the cache written on $from holds a personal field in clear"; exit 1
    fi
    on_amd64 dump "$exchange/from-$from" >"$exchange/$from-read-on-amd64.json"
    on_arm64 dump "$exchange/from-$from" >"$exchange/$from-read-on-arm64.json"
done
# modified_date is the day a record was written: files written either side of midnight differ.
for dump in "$exchange"/*.json; do
    grep -v '"modified_date":' "$dump" >"${dump%.json}.compared"
done
reference=$exchange/amd64-read-on-amd64.compared
grep -q '"location": "Okinawa, Japan"' "$reference" \
    || { echo "the cache read back lacks the deciphered fields"; exit 1; }
for dump in "$exchange"/*.compared; do
    cmp -s "$reference" "$dump" || { diff -u "$reference" "$dump" | head -40; exit 1; }
done
echo "same records from both files on both architectures ($(grep -c '"id":' "$reference") ids)"
step "arm64 done"
