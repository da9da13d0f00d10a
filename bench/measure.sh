#!/usr/bin/env bash
# Runs inside a booted prefix: RUNS fresh corvane-host processes for each
# plugin, alternating, and appends "plugin microseconds" lines to OUT.
# usage: measure.sh BIN_FOLDER RUNS OUT
set -euo pipefail
bin=$1 runs=$2 out=$3
switches=()
for key in A B C D E F G H I J; do switches+=(--set "iCondition$key=1"); done
for ((i = 0; i < runs; i++)); do
  for plugin in Corvane.dll EmptyPlugin.dll; do
    line=$(/usr/lib/wine/wine64 "$bin/corvane-host.exe" --time --dll "$bin/$plugin" "${switches[@]}" | grep '^elapsed')
    read -r _ microseconds _ <<<"$line"
    echo "$plugin $microseconds" >>"$out"
  done
done
