#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what the checked-in .clang-format
# makes of it, using the clang-format Debian 12 ships (installed when missing).
#   bash tools/check-format.sh          check, list the files that differ
#   bash tools/check-format.sh --fix    rewrite them in place
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

if ! command -v clang-format >/dev/null; then
    sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-format
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi

differ=()
for file in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        differ+=("$file")
    fi
done
if [ ${#differ[@]} -gt 0 ]; then
    echo "clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -n 1) would change:"
    printf '  %s\n' "${differ[@]}"
    echo "run: bash tools/check-format.sh --fix"
    exit 1
fi
echo "formatting: ${#files[@]} files as .clang-format says"
