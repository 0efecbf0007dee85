#!/usr/bin/env bash
# Installs the Debian 12 packages QuillNest needs, when they are missing. Works as root or
# as a user with sudo.
#   bash tools/setup-deps.sh [all]     everything: the library, the tests, the local service,
#                                      the demo and the benchmarks (what the README's two
#                                      commands use)
#   bash tools/setup-deps.sh library   only what building and running the library needs
#   bash tools/setup-deps.sh list      print every package name, install nothing
# With QUILLNEST_QT_MAJOR_VERSION=6 in the environment, the same for the Qt 6 variant (Qt 6
# installs beside Qt 5: one machine builds both).
set -euo pipefail

# Building the library, and at run time its SQLite driver; libgcrypt is the field cipher.
library_packages=(
    build-essential cmake pkg-config ninja-build
    qtbase5-dev libqt5sql5-sqlite libgcrypt20-dev libsimdjson-dev libsqlite3-dev
)
packages=(
    "${library_packages[@]}" ccache
    openssl ca-certificates libqt5networkauth5-dev qtscript5-dev libbenchmark-dev libsqlite3-dev
    # the upload benchmark's baseline sends the same requests with curl
    curl
    qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-window2
    # qmlplugindump, which describes the QML module's types (plugins.qmltypes)
    qtdeclarative5-dev-tools
)
if [ "${QUILLNEST_QT_MAJOR_VERSION:-5}" = 6 ]; then
    library_packages=(
        build-essential cmake pkg-config ninja-build
        qt6-base-dev libqt6sql6-sqlite libgcrypt20-dev libsimdjson-dev libsqlite3-dev
    )
    # QJSEngine (qt6-declarative-dev) is the JSON decoder's reference in place of QtScript.
    packages=(
        "${library_packages[@]}" ccache
        openssl ca-certificates qt6-networkauth-dev libbenchmark-dev libsqlite3-dev curl
        qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-window
        qml6-module-qtqml-workerscript
    )
fi
case ${1:-all} in
    all | --all) ;;
    library | --library) packages=("${library_packages[@]}") ;;
    list | --list)
        # The names alone, one a line, for scripts that need the same set elsewhere
        # (tools/cross-arm64.sh builds its arm64 sysroot from it).
        printf '%s\n' "${packages[@]}"
        exit 0
        ;;
    *)
        echo "usage: $0 [all|library|list]" >&2
        exit 2
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
