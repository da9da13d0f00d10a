#!/usr/bin/env bash
# Builds the plugin, the stand-in host and the tests, and runs every test
# under Wine in a throwaway prefix, inside a virtual X display.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake --preset test >/dev/null
cmake --build --preset test -j "$(nproc)"

# A fresh HOME too: Wine links the prefix's documents folder to it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# An interrupted run cleans up as well.
trap 'exit 130' INT
trap 'exit 143' TERM
# Wine keeps its server's socket folder under TMPDIR: keep it in scratch too.
export HOME="$scratch/home" WINEPREFIX="$scratch/prefix" TMPDIR="$scratch/tmp" WINEDEBUG=-all
mkdir -p "$HOME" "$TMPDIR"
xvfb-run -a scripts/in-wine.sh ctest --preset test -j "$(nproc)" "$@"
