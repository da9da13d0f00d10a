#!/usr/bin/env bash
# dry-run.sh, bench.sh and test.sh stopped by a signal at set points of their
# run: Ctrl-C (INT to the process group) or INT or TERM to the script's pid
# alone, while Wine starts (the prepared prefix being made, the run's own
# wineserver and boot) and while it runs; KILL to a dry run's pid too. Each
# must exit 130, 143 (137 for KILL) at once (the time is shown; 10 s counts
# as a hang), leave no process and nothing in its TMPDIR (a killed one once
# its watchdog has cleaned up), and leave the prepared prefix usable. Also
# test.sh in a fresh copy of the tree, stopped while it compiles: the
# compilers' temporary files go with the run.
# usage: check_interrupts.sh DLL
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dll=$1
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
# Cases run side by side: failures are counted in a file.
fail() {
  echo "FAIL: $*"
  echo "$*" >>"$base/failures"
}
export XDG_CACHE_HOME=$base/cache
cache=$XDG_CACHE_HOME/corvane

# A session of its own (its pid is its process group) and INT not ignored:
# a shell's background job would ignore it.
launcher='import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])'

# interrupt NAME PHASE DELAY SIGNAL TARGET COMMAND...: starts COMMAND with
# TMPDIR and the phase log of its own, sends SIGNAL to the group or the pid
# DELAY seconds after PHASE (with compiling_in=FOLDER set, after an object
# file appears in FOLDER too), and checks how it ended.
interrupt() {
  local name=$1 phase=$2 delay=$3 signal=$4 target=$5
  shift 5
  local run=$base/$name pid tries status start elapsed expected left polls
  mkdir -p "$run/tmp"
  TMPDIR=$run/tmp CORVANE_PHASE_LOG=$run/phases python3 -c "$launcher" "$@" >"$run/out" 2>&1 &
  pid=$!
  for ((tries = 0; tries < 6000; tries++)); do
    grep -qx "$phase" "$run/phases" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  grep -qx "$phase" "$run/phases" 2>/dev/null || { fail "$name: never reached $phase: $(cat "$run/out")"; return; }
  if [ -n "${compiling_in:-}" ]; then
    for ((tries = 0; tries < 3000; tries++)); do
      [ -z "$(find "$compiling_in" -name '*.obj' -print -quit 2>/dev/null)" ] || break
      sleep 0.05
    done
  fi
  sleep "$delay"
  start=$EPOCHREALTIME
  if [ "$target" = group ]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
  wait "$pid"
  status=$?
  elapsed=$(python3 -c "print(f'{$EPOCHREALTIME - $start:.2f}')")
  expected=$((128 + $(kill -l "$signal")))
  echo "$name: $signal to the $target after $phase + $delay s: exit $status in $elapsed s"
  [ "$status" -eq "$expected" ] || fail "$name: exit $status, not $expected: $(cat "$run/out")"
  python3 -c "import sys; sys.exit($elapsed > 10)" || fail "$name: took $elapsed s to stop"
  # Every process of the run carries its phase log in its environment. A
  # killed script's watchdog takes up to a few seconds to clean up.
  polls=1
  [ "$signal" != KILL ] || polls=50
  for ((tries = 0; tries < polls; tries++)); do
    sleep 0.2
    left=$(grep -lzxF "CORVANE_PHASE_LOG=$run/phases" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 |
      xargs -r ps -o pid=,args= -p)
    [ -n "$left" ] || [ -n "$(ls -A "$run/tmp")" ] || break
  done
  [ -z "$left" ] || fail "$name: processes left: $left"
  [ -z "$(ls -A "$run/tmp")" ] || fail "$name: left in TMPDIR: $(ls -A "$run/tmp")"
  left=$(find "$cache" -mindepth 1 -maxdepth 1 ! -name lock ! -name prefix ! -name "$(current_prefix)" 2>/dev/null)
  [ -z "$left" ] || fail "$name: left in the cache: $left"
}
current_prefix() { [ -L "$cache/prefix" ] && dirname "$(readlink "$cache/prefix")"; }

# dry NAME: a whole dry run; did it make the prepared prefix?
dry() {
  local out
  out=$(TMPDIR=$base/$1 CORVANE_PHASE_LOG=$base/$1.phases "$here/dry-run.sh" --dll "$dll" --runtime 1.10.26 \
    --set iConditionA=1) || fail "$1: exit $?"
  grep -qx 'patches      1 (6 bytes)' <<<"$out" || fail "$1: no patch: $out"
}
made_cache() { grep -qx prefix-create "$base/$1.phases" 2>/dev/null; }
mkdir -p "$base/made" "$base/reused"

# No prepared prefix yet: stopped while it is being made.
interrupt making-ctrl-c prefix-create 1 INT group "$here/dry-run.sh" --dll "$dll"
interrupt making-term prefix-create 1.5 TERM pid "$here/dry-run.sh" --dll "$dll"
[ ! -e "$cache/prefix" ] || fail "interrupted makings left a prepared prefix"
dry made
made_cache made || fail "made: no prepared prefix made"

# With the prepared prefix, all at once: the dry run while Wine starts and
# while the host runs (KILL too: its children go with it); the benchmark
# while it boots and while it measures; test.sh while its prefix boots and
# while a test runs a dry run.
interrupt clone-int prefix 0 INT pid "$here/dry-run.sh" --dll "$dll" &
interrupt start-term host 0 TERM pid "$here/dry-run.sh" --dll "$dll" &
# (The host waits 3 s after the query's box: the signal comes while it runs,
# however fast the machine.)
interrupt host-ctrl-c host 0.3 INT group "$here/dry-run.sh" --dll "$dll" --runtime 1.9.3 --steps query,wait:3000 &
interrupt host-kill host 0.3 KILL pid "$here/dry-run.sh" --dll "$dll" --runtime 1.9.3 --steps query,wait:3000 &
interrupt bench-boot-int measure 0.2 INT pid "$here/bench.sh" 50 &
interrupt bench-measure-term measure 2 TERM group "$here/bench.sh" 50 &
# (Their CTest keeps its logs in a folder of its own: build/test/Testing is
# the suite's that runs this test.)
mkdir "$base/ctest"
echo "subdirs(\"$here/build/test\")" >"$base/ctest/CTestTestfile.cmake"
interrupt test-boot-int tests 0.2 INT pid "$here/test.sh" -R Binary.Headers --test-dir "$base/ctest" &
interrupt test-running-term tests 2 TERM group "$here/test.sh" -R DryRun.Script --test-dir "$base/ctest" &
fresh=$base/fresh-tree
mkdir "$fresh"
list_sources() {
  if git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . \( -path ./build -o -path ./dist \) -prune -o -type f -print0
  fi
}
(cd "$here" && list_sources | xargs -0 cp --parents -t "$fresh")
compiling_in=$fresh/build interrupt test-compiling-int build 2 INT pid "$fresh/test.sh" &
wait

# The prepared prefix is still there and used as it is.
dry reused
! made_cache reused || fail "reused: the prepared prefix was made again"
[ -z "$(find "$base/made" "$base/reused" -mindepth 1)" ] || fail "dry runs left files in TMPDIR"
failures=0
[ ! -f "$base/failures" ] || failures=$(wc -l <"$base/failures")
[ "$failures" -eq 0 ] && echo "interrupts: all checks passed"
exit "$failures"
