#!/usr/bin/env bash
# dry-run.sh, bench.sh and test.sh stopped by a signal at set points of their
# run: Ctrl-C (INT to the process group) or INT or TERM to the script's pid
# alone, while Wine starts (the prepared prefix being made, the run's own
# wineserver and boot) and while it runs, and as its Xvfb has just started;
# KILL to a dry run's pid and to test.sh's too. Each must exit 130, 143 (137
# for KILL) soon (the time is shown; a minute counts as a hang, whatever the
# load), leave no process (one whose main thread has ended too, and one that
# detaches as the run ends), nothing in its TMPDIR, and no socket, lock or
# keymap of its own or its inner runs' X servers (a killed one once its
# watchdog has cleaned up; the time that takes is shown), and leave the
# prepared prefix usable. Also test.sh in a fresh copy of the tree, stopped
# while it compiles: the compilers' temporary files go with the run. Each
# CASE has a cache of its own and runs beside the others: making makes it
# (stopped first while Wine boots it), the others copy the suite's prepared
# cache. Each signal waits for the point it is meant for (a phase of the run,
# a process, a file), never for a set time.
# usage: check_interrupts.sh CASE DLL
#   (CASE: making, dry-run, bench, test or compiling)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
case=$1
dll=$2
case $case in
  making | dry-run | bench | test | compiling) ;;
  *) echo "check_interrupts.sh: CASE is making, dry-run, bench, test or compiling, not '$case'" >&2; exit 2 ;;
esac
# The suite's prepared cache, made by the dry run test's first case.
prepared=${TMPDIR:-/tmp}/corvane-prepared-cache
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

# The display numbers of a run's X servers, and what they left.
x_leftovers=$here/tests/x_leftovers.py

# The processes of the run in folder RUN: those whose environment (that of
# any thread: a process whose main thread has ended shows none of its own)
# names its phase log; and a line listing them (with the machine's load)
# for a failure's message.
run_processes() {
  grep -lzxF "CORVANE_PHASE_LOG=$1/phases" /proc/[0-9]*/task/*/environ 2>/dev/null | cut -d/ -f3 | sort -u |
    xargs -r ps -o pid=,stat=,args= -p
}
processes() {
  printf '\n(load %s; the run'"'"'s processes: %s)' "$(cut -d' ' -f1-3 /proc/loadavg)" "$(run_processes "$1" || true)"
}

# Whether a process of the run in folder RUN has a name that matches the
# pattern NAME (Wine names a process by its program, cut to 15 characters:
# corvane-host.ex; Debian's wineserver runs as wineserver64).
run_has_process() { # RUN NAME
  local comm pid named
  for comm in /proc/[0-9]*/comm; do
    # shellcheck disable=SC2053 # (NAME is a pattern)
    if ! read -r named 2>/dev/null <"$comm" || [[ $named != $2 ]]; then continue; fi
    pid=${comm%/comm}
    grep -qzxF "CORVANE_PHASE_LOG=$1/phases" "$pid"/task/*/environ 2>/dev/null && return 0
  done
  return 1
}

# Whether the run in folder RUN has got to THEN: '-' (nowhere further),
# process:NAME (a process of the run has a name that matches NAME), or
# file:NAME (a file of that name is in its TMPDIR, at any depth).
got_to() { # RUN THEN
  case $2 in
    -) return 0 ;;
    process:*) run_has_process "$1" "${2#process:}" ;;
    file:*) [ -n "$(find "$1/tmp" -name "${2#file:}" -print -quit 2>/dev/null)" ] ;;
  esac
}

# interrupt NAME PHASE THEN SIGNAL TARGET COMMAND...: starts COMMAND with
# TMPDIR and the phase log of its own, sends SIGNAL to the group or the pid
# once it has got to PHASE (a pattern of grep for a line of the log; or
# 'inner-display' once an inner run's Xvfb listens) and then to THEN (see
# got_to), and checks how it ended. With PATH_FIRST set, that folder goes
# first in the command's PATH.
interrupt() {
  local name=$1 phase=$2 then=$3 signal=$4 target=$5
  shift 5
  local run=$base/$name pid status start elapsed expected left deadline numbers='' x_left cleaned reached
  mkdir -p "$run/tmp"
  PATH=${PATH_FIRST:+$PATH_FIRST:}$PATH TMPDIR=$run/tmp CORVANE_PHASE_LOG=$run/phases \
    python3 -c "$launcher" "$@" >"$run/out" 2>&1 &
  pid=$!
  # (It waits for the phase and then THEN as long as the run goes on, or
  # five minutes.)
  reached=
  deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)); do
    if [ "$phase" = inner-display ]; then
      numbers=$(python3 "$x_leftovers" servers "$run/tmp")
      [ -n "$numbers" ] && [ -S "/tmp/.X11-unix/X${numbers%% *}" ] && reached=$phase
    elif [ -z "$reached" ] && grep -qx "$phase" "$run/phases" 2>/dev/null; then
      reached=$phase
    fi
    [ -n "$reached" ] && got_to "$run" "$then" && reached="$phase, then $then" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if [ "$reached" != "$phase, then $then" ]; then
    fail "$name: never reached $phase, then $then (got to '$reached'): $(cat "$run/out")$(processes "$run")"
    kill -KILL "$pid" 2>/dev/null
    return
  fi
  start=$EPOCHREALTIME
  if [ "$target" = group ]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
  wait "$pid"
  status=$?
  elapsed=$(python3 -c "print(f'{$EPOCHREALTIME - $start:.2f}')")
  expected=$((128 + $(kill -l "$signal")))
  echo "$name: $signal to the $target at $phase, then $then: exit $status in $elapsed s"
  [ "$status" -eq "$expected" ] || fail "$name: exit $status, not $expected: $(cat "$run/out")$(processes "$run")"
  python3 -c "import sys; sys.exit($elapsed > 60)" || fail "$name: took $elapsed s to stop: $(cat "$run/out")"
  # Every process of the run carries its phase log in its environment. A
  # killed script's watchdog cleans up after it: waited for as long as it
  # works, up to two minutes (removing a clone took over 10 s under load).
  # (One look after INT or TERM: the script has cleaned up before it ended.)
  deadline=$EPOCHSECONDS
  [ "$signal" != KILL ] || deadline=$((EPOCHSECONDS + 120))
  while :; do
    left=$(run_processes "$run")
    # (The numbers of the inner runs' servers seen before the signal, and
    # those that the log names.)
    # shellcheck disable=SC2046,SC2086
    x_left=$(python3 "$x_leftovers" left $numbers $(python3 "$x_leftovers" servers /nonexistent "$run/phases"))
    [ -n "$left" ] || [ -n "$x_left" ] || [ -n "$(ls -A "$run/tmp")" ] || break
    [ "$EPOCHSECONDS" -lt "$deadline" ] || break
    sleep 0.01
  done
  cleaned=$(python3 -c "print(f'{$EPOCHREALTIME - $start:.2f}')")
  [ "$signal" != KILL ] || [ -n "$left$x_left" ] || echo "$name: nothing of it left $cleaned s after the KILL"
  [ -z "$left" ] || fail "$name: processes left: $left"
  [ -z "$x_left" ] || fail "$name: X server files left: $x_left"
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

if [ "$case" = making ]; then
  # No prepared prefix yet: stopped while it is being made.
  interrupt making-ctrl-c prefix-create process:wineboot.exe INT group "$here/dry-run.sh" --dll "$dll"
  interrupt making-term prefix-create process:wineboot.exe TERM pid "$here/dry-run.sh" --dll "$dll"
  [ ! -e "$cache/prefix" ] || fail "interrupted makings left a prepared prefix"
  dry made
  made_cache made || fail "made: no prepared prefix made"
else
  # The other cases start from a copy of the suite's prepared cache (hard
  # links, as a clone takes them; see check_dry_run.sh).
  [ -f "$prepared/prefix/.corvane-ready" ] || fail "no prepared cache in $prepared (made by DryRun.Script.makes-the-cache)"
  mkdir -p "$XDG_CACHE_HOME"
  cp -al "$prepared" "$cache" && rm "$cache/lock" # a hard link would share the lock
fi

# With the prepared prefix, at once: the dry run while Wine starts and while
# the host runs (KILL too: its children go with it), and as its Xvfb has
# just started, before the run has recorded it; with the wineserver's
# stand-ins; the benchmark while it boots and while it measures; test.sh
# while its prefix boots and while a test runs a dry run; test.sh in a
# fresh copy of the tree while it compiles.
case $case in
  dry-run)
    # Stand-ins for wineserver, first in PATH: a child of the run that shows
    # no tag and detaches once the run is gone; a process of the run whose
    # main thread has ended (see tests/wineserver_stand_in.py).
    for mode in detach zombie; do
      mkdir -p "$base/$mode-bin"
      printf '#!/bin/bash\nexec python3 %q %q "$@"\n' "$here/tests/wineserver_stand_in.py" "$mode" \
        >"$base/$mode-bin/wineserver"
      chmod +x "$base/$mode-bin/wineserver"
    done
    interrupt clone-int prefix - INT pid "$here/dry-run.sh" --dll "$dll" &
    interrupt start-term host - TERM pid "$here/dry-run.sh" --dll "$dll" &
    # (The host waits 3 s after the query's box: the signal comes while it
    # runs, however fast the machine.)
    interrupt host-ctrl-c host process:corvane-host.ex INT group "$here/dry-run.sh" --dll "$dll" --runtime 1.9.3 \
      --steps query,wait:3000 &
    interrupt host-kill host process:corvane-host.ex KILL pid "$here/dry-run.sh" --dll "$dll" --runtime 1.9.3 \
      --steps query,wait:3000 &
    for signal in INT TERM KILL; do
      interrupt "display-${signal,,}" 'display [0-9]*' - "$signal" pid "$here/dry-run.sh" --dll "$dll" &
    done
    PATH_FIRST=$base/detach-bin interrupt detach-int detach - INT pid "$here/dry-run.sh" --dll "$dll" &
    PATH_FIRST=$base/zombie-bin interrupt zombie-term host process:corvane-host.ex TERM pid "$here/dry-run.sh" \
      --dll "$dll" --runtime 1.9.3 --steps query,wait:3000 &
    PATH_FIRST=$base/zombie-bin interrupt zombie-kill host process:corvane-host.ex KILL pid "$here/dry-run.sh" \
      --dll "$dll" --runtime 1.9.3 --steps query,wait:3000 &
    ;;
  bench)
    # (While its prefix boots: its wineserver has started, and wineboot, in
    # a clone too quick to be seen for sure, comes next.)
    interrupt bench-boot-int measure 'process:wineserver*' INT pid "$here/bench.sh" 50 &
    # (While it measures: its first times are written.)
    interrupt bench-measure-term measure file:times TERM group "$here/bench.sh" 50 &
    ;;
  test)
    # (Their CTest keeps its logs in a folder of its own: build/test/Testing
    # is the suite's that runs this test.)
    mkdir "$base/ctest"
    echo "subdirs(\"$here/build/test\")" >"$base/ctest/CTestTestfile.cmake"
    # (The suite's dry run test: its first case, which the one named needs,
    # makes its cache with a dry run whose phases go to cold.phases.)
    # (While its prefix boots, as the benchmark's above, or just after: a
    # stand-in for ctest, first in PATH, waits until it is ended, so that
    # the signal cannot come after a quick test's end, as it did under load.)
    mkdir -p "$base/waiting-bin"
    printf '#!/bin/sh\nexec tail -f /dev/null\n' >"$base/waiting-bin/ctest"
    chmod +x "$base/waiting-bin/ctest"
    PATH_FIRST=$base/waiting-bin interrupt test-boot-int tests 'process:wineserver*' INT pid "$here/test.sh" \
      -R Binary.Headers --test-dir "$base/ctest" &
    interrupt test-running-term tests file:cold.phases TERM group "$here/test.sh" -R '^DryRun\.Script\.game$' \
      --test-dir "$base/ctest" &
    # (Once the dry runs of the suite's own test have their Xvfb listening.)
    for signal in INT KILL; do
      interrupt "test-running-${signal,,}" inner-display - "$signal" pid "$here/test.sh" \
        -R '^DryRun\.Script\.game$' --test-dir "$base/ctest" &
    done
    ;;
  compiling)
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
    interrupt test-compiling-int build process:cc1plus INT pid "$fresh/test.sh" &
    ;;
esac
wait

# The prepared prefix is still there and used as it is.
dry reused
! made_cache reused || fail "reused: the prepared prefix was made again"
[ -z "$(find "$base/made" "$base/reused" -mindepth 1)" ] || fail "dry runs left files in TMPDIR"
failures=0
[ ! -f "$base/failures" ] || failures=$(wc -l <"$base/failures")
[ "$failures" -eq 0 ] && echo "interrupts, $case: all checks passed"
exit "$failures"
