#!/usr/bin/env bash
# Builds dist/Corvane.dll.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}"

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
mkdir -p dist
cp build/release/bin/Corvane.dll dist/Corvane.dll
echo "Built $(pwd)/dist/Corvane.dll"
