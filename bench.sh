#!/usr/bin/env bash
# What Corvane.dll costs at the game's start: the time from LoadLibrary to
# the end of the load, with all ten switches on, against a plugin that only
# answers the query, in fresh corvane-host processes under Wine, alternating.
# usage: ./bench.sh [RUNS]   (default 60 of each)
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}" wine wine64 python3

runs=${1:-60}
[[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] || { echo "bench: RUNS must be a positive whole number" >&2; exit 2; }
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target Corvane corvane-host EmptyPlugin >/dev/null

scratch=$(mktemp -d)
export HOME="$scratch/home" WINEPREFIX="$scratch/prefix" TMPDIR="$scratch/tmp" WINEDEBUG=-all
mkdir -p "$HOME" "$TMPDIR"
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
# An interrupted run cleans up as well.
trap 'exit 130' INT
trap 'exit 143' TERM

scripts/in-wine.sh bench/measure.sh build/release/bin "$runs" "$scratch/times"
python3 bench/summary.py "$scratch/times"
