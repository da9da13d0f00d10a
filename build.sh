#!/usr/bin/env bash
# Builds dist/Corvane.dll and the release archive dist/Corvane-<version>.zip.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}"

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target Corvane release_archive
mkdir -p dist
rm -f dist/Corvane-*.zip
cp build/release/bin/Corvane.dll build/release/Corvane-*.zip dist/
echo "Built $(pwd)/dist/Corvane.dll"
echo "Built $(ls "$(pwd)"/dist/Corvane-*.zip)"
