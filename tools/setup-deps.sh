#!/usr/bin/env bash
# Installs the Debian 12 packages QuillNest needs to build, test, run the demo and the
# benchmarks, when they are missing. Works as root or as a user with sudo.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build ccache
    qtbase5-dev libqt5sql5-sqlite libqca-qt5-2-dev libqca-qt5-2-plugins libsimdjson-dev
    openssl ca-certificates libqt5networkauth5-dev qtscript5-dev libbenchmark-dev libsqlite3-dev
    qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-window2
)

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
