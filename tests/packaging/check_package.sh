#!/usr/bin/env bash
# Makes the Debian package of a build with CPack and has lintian check it; fails on any error.
#
#   check_package.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail

build=${1:?usage: check_package.sh BUILD_DIR OUTPUT_DIR}
output=${2:?usage: check_package.sh BUILD_DIR OUTPUT_DIR}
rm -rf "$output"
mkdir -p "$output"
cpack --config "$build/CPackConfig.cmake" -B "$output" >/dev/null
packages=("$output"/*.deb)
((${#packages[@]} == 1)) || { echo "FAIL: expected one package, found ${packages[*]}" >&2; exit 1; }
dpkg-deb -f "${packages[0]}" Package Version Depends
lintian --fail-on error --display-level '>=warning' "${packages[0]}"
echo "${packages[0]##*/}: lintian reports no error"
