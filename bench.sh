#!/usr/bin/env bash
# What Corvane.dll costs at the game's start: the time from LoadLibrary to
# the end of the load, with all ten switches on, against a plugin that only
# answers the query, in fresh corvane-host processes under Wine, alternating.
# With --dry-run: the wall time of dry runs instead, the first of them making
# the prepared Wine prefix (in a cache folder of the benchmark's own).
# usage: ./bench.sh [RUNS]             (default 60 of each)
#        ./bench.sh --dry-run [RUNS]   (default 10 after the first)
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
cd "$here"

case "${1:-}" in
  -h | --help)
    sed -n 's/^# usage: /usage: /p; s/^#        /       /p' "$0"
    exit 0
    ;;
esac
mode=load
if [ "${1:-}" = --dry-run ]; then
  mode=dry-run
  shift
fi
default_runs=60
[ "$mode" = load ] || default_runs=10
[ $# -le 1 ] || { echo "bench: one RUNS at most" >&2; exit 2; }
runs=${1:-$default_runs}
# Decimal, whatever its leading zeros (bash reads 010 as octal).
[[ "$runs" =~ ^[0-9]+$ ]] && [ "$((10#$runs))" -ge 1 ] || { echo "bench: RUNS must be a positive whole number" >&2; exit 2; }
runs=$((10#$runs))

. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}" wine wine64 xvfb xauth python3
. scripts/run.sh
. scripts/wine-prefix.sh
. scripts/release-build.sh

bench_dry_runs() {
  note_phase build
  with_build_lock build_release >/dev/null
  export XDG_CACHE_HOME=$scratch/cache
  note_phase measure
  for ((i = 0; i <= runs; i++)); do
    start=$EPOCHREALTIME
    TMPDIR=$scratch run_child ./dry-run.sh --runtime 1.10.26 --set iConditionA=1 >/dev/null
    echo "$i $start $EPOCHREALTIME" >>"$scratch/times"
  done
  python3 bench/dry_run_summary.py "$scratch/times"
}

build_bench() {
  configure release &&
    cmake --build --preset release -j "$(nproc)" --target Corvane corvane-host EmptyPlugin >/dev/null
}
bench_load() {
  note_phase build
  with_build_lock build_bench
  note_phase prefix
  prepare_prefix || { echo "bench: could not prepare a Wine prefix in $cache${prefix_problem:+: $prefix_problem}" >&2; exit 2; }
  note_phase measure
  run_child env "${wine_env[@]}" scripts/in-wine.sh bench/measure.sh build/release/bin "$runs" "$scratch/times"
  python3 bench/summary.py "$scratch/times"
}
if [ "$mode" = dry-run ]; then
  start_run bench bench_dry_runs
else
  start_run bench bench_load
fi
