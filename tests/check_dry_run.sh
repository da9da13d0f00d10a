#!/usr/bin/env bash
# dry-run.sh end to end, on the prepared-prefix path: the README's example,
# the refusal with the box, JSON for scripts, its errors and the paths it
# takes; the cache made, reused, rebuilt after damage and after another Wine,
# unchanged by runs, shared by runs at once that stay private. Everything in
# a folder of the test's own (TMPDIR and XDG_CACHE_HOME in it), which holds
# nothing but the cache afterwards.
# The case makes-the-cache makes a cache with a first run and, when all its
# checks pass, leaves it as the suite's prepared cache (in the TMPDIR that
# the test inherits: under test.sh the run's own); every other case runs on
# a copy of that (hard links, as a clone takes them), beside the others.
# usage: check_dry_run.sh CASE DLL VERSION CRASHING_DLL
#   CASE: one of CASES below, or rebuild:DAMAGE (DAMAGE: one of DAMAGES);
#   VERSION: the build's, a.b.c; CRASHING_DLL: a plugin whose query writes
#   to address 0; remove-the-cache removes the suite's prepared cache.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
case=$1
dll=$2
version=$3
crashing_dll=$4
CASES=(makes-the-cache game at-once errors paths refusals help remove-the-cache)
# A cache damaged (a key file gone, the registry emptied, a library of Wine
# gone, the list of private files gone, kernel32.dll or the registry
# replaced by other bytes of the same size), and one made by another Wine.
DAMAGES=(damaged emptied library-gone private-gone kernel32-replaced registry-replaced other-wine)
damage=
if [[ $case == rebuild:* ]]; then
  damage=${case#rebuild:}
  [[ " ${DAMAGES[*]} " == *" $damage "* ]] || { echo "check_dry_run.sh: DAMAGE is one of ${DAMAGES[*]}, not '$damage'" >&2; exit 2; }
elif [[ " ${CASES[*]} " != *" $case "* ]]; then
  echo "check_dry_run.sh: CASE is one of ${CASES[*]} or rebuild:DAMAGE, not '$case'" >&2
  exit 2
fi
prepared=${TMPDIR:-/tmp}/corvane-prepared-cache
if [ "$case" = remove-the-cache ]; then
  rm -rf "$prepared"
  exit
fi
base=$(mktemp -d)
# Some checks run side by side: failures are counted in a file.
fail() {
  echo "FAIL: $*"
  echo "$*" >>"$base/failures"
}
trap 'rm -rf "$base"' EXIT
export TMPDIR=$base/tmp XDG_CACHE_HOME=$base/cache LC_ALL=C.UTF-8
mkdir -p "$TMPDIR"
cache=$XDG_CACHE_HOME/corvane

# dry NAME ARGS...: a dry run whose phases go to $base/NAME.phases.
dry() {
  local name=$1
  shift
  CORVANE_PHASE_LOG=$base/$name.phases "$here/dry-run.sh" "$@"
}
made_cache() { grep -qx prefix-create "$base/$1.phases" 2>/dev/null; }
# What runs must not change in the cache: names, sizes, times.
cache_state() { (cd "$cache/prefix/" && find . -printf '%p %s %T@\n' | sort | md5sum); }

# The log is in the prefix's documents folder, or with --game (GAME) in the
# run's own: a check of a player's game never writes the player's log.
check_one_switch() { # NAME REPORT [GAME]
  [ "$(grep '^written' <<<"$2")" = "written      +0xB94ADB  E9 F2 00 00 00 90" ] \
    || fail "$1: sites written: $(grep '^written' <<<"$2")"
  grep -qx 'patches      1 (6 bytes)' <<<"$2" || fail "$1: no patch count"
  local documents='C:\\users\\[^\\]*\\Documents'
  [ -z "${3:-}" ] || documents='C:\\users\\[^\\]*\\Temp\\corvane-host-[^\\]*\\documents'
  grep -qx "log          $documents\\\\My Games\\\\Fallout4\\\\F4SE\\\\Corvane.log" <<<"$2" \
    || fail "$1: log line: $(grep '^log ' <<<"$2")"
}


# Errors: one line on standard error, no report, exit 2 (each call in a
# subshell of its own, side by side: its files by its pid).
expect_error() {
  local expected=$1
  shift
  local out err status=0 me=$BASHPID
  out=$(dry "error.$me" "$@" 2>"$base/err.$me") || status=$?
  err=$(cat "$base/err.$me")
  [ "$status" -eq 2 ] || fail "$*: exit $status"
  [ -z "$out" ] || fail "$*: printed a report: $out"
  [ "$err" = "$expected" ] || fail "$*: said '$err', not '$expected'"
}
# Settings files and a plugin with names that Windows can or cannot take.
odd_files() {
  mkdir -p "$base/odd" "$base/odd/folder.ini"
  for name in -dash.ini 'with space.ini' 'é.ini' 'colon:.ini' 'star*.ini' 'back\slash.ini' 'Ж.ini' plain.ini \
    $'tab\t.ini' $'line\nbreak.ini'; do
    printf '[Settings]\r\niConditionA=1\r\n' >"$base/odd/$name"
  done
  printf 'MZ' >"$base/odd/not a plugin.dll"
}

# The first run makes the cache; kept as the suite's prepared cache when all
# is well.
case_makes_the_cache() {
  rm -rf "$prepared"
  out=$(dry cold --dll "$dll" --runtime 1.10.26 --set iConditionA=1) || fail "one switch: exit $?"
  check_one_switch "one switch" "$out"
  made_cache cold || fail "first run: made no prepared prefix"
  [ -f "$cache/prefix/.corvane-ready" ] || fail "first run: no stamp in $cache/prefix"
  [ -f "$base/failures" ] || mv "$cache" "$prepared" || fail "could not keep the cache as $prepared"
}

# The case's cache, a copy of the suite's prepared cache.
copy_the_prepared_cache() {
  [ -f "$prepared/prefix/.corvane-ready" ] || { fail "no prepared cache in $prepared (made by makes-the-cache)"; return 1; }
  mkdir -p "$XDG_CACHE_HOME"
  cp -al "$prepared" "$cache"
  rm "$cache/lock" # a hard link would share the lock
}

case_game() {
  # A game folder without --dll: the report speaks of no --dll, and its
  # verdict comes first.
  game="$base/game/Fallout 4"
  mkdir -p "$game/Data/F4SE/Plugins"
  cp "$dll" "$game/Data/F4SE/Plugins/Corvane.dll"
  printf '[Settings]\r\niConditionA=1\r\n' >"$game/Data/F4SE/Plugins/Corvane.ini"
  out=$(dry game --game "$game")
  status=$?
  [ "$status" -eq 3 ] || fail "game folder: exit $status"
  [ "$(head -n 1 <<<"$out")" = "verdict      Corvane will change nothing: Z:${game//\//\\} holds no Fallout4.exe (game-exe-missing)" ] \
    || fail "game folder: first line $(head -n 1 <<<"$out")"
  grep -qx "dll-from     the game's Data\\\\F4SE\\\\Plugins" <<<"$out" || fail "game folder: $(grep '^dll-from' <<<"$out")"

  # A game folder in Cyrillic and Japanese letters is checked, not refused.
  game="$base/odd/Игры/フォールアウト 4"
  mkdir -p "$game/Data/F4SE/Plugins"
  cp "$(dirname "$dll")/fixtures/Fallout4-1.10.26.0.exe" "$game/Fallout4.exe"
  touch "$game/f4se_loader.exe" "$game/f4se_1_10_26.dll"
  cp "$dll" "$game/Data/F4SE/Plugins/Corvane.dll"
  printf '[Settings]\r\niConditionA=1\r\n' >"$game/Data/F4SE/Plugins/Corvane.ini"
  out=$(dry script-game --game "$game") || fail "game folder in other scripts: exit $?: $out"
  grep -qx 'verdict      Corvane will patch 1 site (iConditionA) in 1.10.26' <<<"$out" \
    || fail "game folder in other scripts: $(head -n 1 <<<"$out")"
  check_one_switch "game folder in other scripts" "$out" GAME

  # A plugin that crashes: its report, the line that names the call, exit 4.
  status=0
  out=$(dry crash --dll "$crashing_dll" --runtime 1.10.26) || status=$?
  [ "$status" -eq 4 ] || fail "crash: exit $status, not 4: $out"
  grep -qx 'call         query' <<<"$out" || fail "crash: the report before the crash is lost: $out"
  [ "$(tail -n 1 <<<"$out")" = "error        the plugin crashed in query: exception 0xC0000005 (access violation)" ] \
    || fail "crash: last line: $(tail -n 1 <<<"$out")"
}

case_at_once() {
  # Three runs at once, on the cache as it is.
  dry box --dll "$dll" --runtime 1.9.3 >"$base/box.out" 2>&1 &
  box=$!
  dry json --dll "$dll" --json --runtime 1.9.4 --set iConditionJ=1 >"$base/json.out" 2>&1 &
  json=$!
  dry again --dll "$dll" --runtime 1.10.26 --set iConditionA=1 >"$base/again.out" 2>&1 &
  again=$!
  wait "$box" || fail "too old: exit $?: $(cat "$base/box.out")"
  wait "$json" || fail "json: exit $?: $(cat "$base/json.out")"
  wait "$again" || fail "at once: exit $?: $(cat "$base/again.out")"
  out=$(cat "$base/box.out")
  grep -qx 'box          "UNSUPPORTED GAME VERSION." (caption "Corvane") shown and dismissed' <<<"$out" \
    || fail "too old: no box: $out"
  grep -qx 'query        refused: runtime older than 1.9.4, box shown' <<<"$out" || fail "too old: no refusal"
  python3 - "$(cat "$base/json.out")" "$version" <<'PY' || fail "json: $(cat "$base/json.out")"
import json, sys
report = json.loads(sys.argv[1])
assert report["runtime"] == {"hex": "0x01090040", "version": "1.9.4"}, report["runtime"]
assert report["query"]["accepted"] is True
assert report["written"] == [{"offset": "0xE82A8C", "bytes": "EB 49 90 90 90 90"},
                             {"offset": "0xE82B22", "bytes": "EB"}], report["written"]
assert report["patches"] == {"count": 2, "bytes": 7}
assert report["log-line"] == ["Corvane: " + sys.argv[2]], report["log-line"]
PY
  check_one_switch "at once" "$(cat "$base/again.out")"
  for name in box json again; do
    ! made_cache "$name" || fail "$name: made the prepared prefix again"
  done
  # What killed runs left in the cache goes at the next run: a build folder
  # (no one prepares while a run clones) and a run folder whose lock is free;
  # a run folder whose run holds its lock stays, and so does one whose run
  # lives but has not made its lock yet (this shell plays that run).
  mkdir -p "$cache/build.leftover/prefix" "$cache/run.999999999.leftover/prefix" "$cache/run.1.living" \
    "$cache/run.$$.starting/prefix"
  exec {living}>"$cache/run.1.living/lock"
  flock "$living"
  # Each run has a documents folder of its own: no log of an earlier run.
  out=$(dry probe --dll "$dll" --steps probe) || fail "probe: exit $?"
  [ ! -e "$cache/build.leftover" ] || fail "a killed run's build folder stayed in the cache"
  [ ! -e "$cache/run.999999999.leftover" ] || fail "a killed run's clone stayed in the cache"
  [ -e "$cache/run.1.living/lock" ] || fail "the clone of a living run was removed"
  [ -e "$cache/run.$$.starting/prefix" ] || fail "the clone of a living run that has no lock yet was removed"
  exec {living}>&-
  rm -r "$cache/run.1.living" "$cache/run.$$.starting"
  grep -qx 'probe        read refused, write refused' <<<"$out" || fail "probe: a log of another run: $out"
  [ "$(cache_state)" = "$state" ] || fail "the runs changed the prepared prefix"
}

case_errors() {
  odd_files
  expect_error "corvane-host: unknown option --verbose" --dll "$dll" --verbose &
  expect_error "corvane-host: --set iConditionA: expected KEY=VALUE" --dll "$dll" --set iConditionA &
  expect_error "corvane-host: --runtime 1.x: neither a game version (1.10.26) nor a hex number (0x010A01A0)" \
    --dll "$dll" --runtime 1.x &
  expect_error "dry-run: settings file /no/such.ini does not exist" --dll "$dll" --ini /no/such.ini &
  expect_error "dry-run: DLL /no/such.dll does not exist (./build.sh builds dist/Corvane.dll)" --dll /no/such.dll &
  expect_error "dry-run: settings file $base/odd/folder.ini is a folder, not a file" --dll "$dll" --ini "$base/odd/folder.ini" &
  expect_error "dry-run: --ini needs a value" --dll "$dll" --ini &
  expect_error "dry-run: game folder /no/such does not exist" --dll "$dll" --game /no/such &
  expect_error "dry-run: mod folder /no/such does not exist" --dll "$dll" --mod /no/such &
  expect_error "dry-run: game folder $base/odd/plain.ini is a file, not a folder" --dll "$dll" --game "$base/odd/plain.ini" &
  for name in 'colon:.ini' 'star*.ini' 'back\slash.ini'; do
    expect_error "dry-run: settings file $base/odd/$name: Windows cannot open a path with any of : * ? \" < > | \\ in it" \
      --dll "$dll" --ini "$base/odd/$name" &
  done
  for name in $'tab\t.ini' $'line\nbreak.ini'; do
    expect_error "dry-run: settings file $base/odd/${name//[[:cntrl:]]/?}: Windows cannot open a path with a control character (a tab, a line break) in it" \
      --dll "$dll" --ini "$base/odd/$name" &
  done
  expect_error "dry-run: --set iConditionA=0?iConditionB=1: a value cannot hold a line break" --dll "$dll" --set $'iConditionA=0\niConditionB=1' &
  expect_error "dry-run: --set=iConditionA=0?iConditionB=1: a value cannot hold a line break" --dll "$dll" --set=$'iConditionA=0\niConditionB=1' &
  expect_error "corvane-host: DLL Z:${base//\//\\}\\odd\\not a plugin.dll is cut short: a download or copy that did not finish; put a fresh Corvane.dll from Corvane's archive in its place" --dll "$base/odd/not a plugin.dll" &
  # The host ending without a word (here it kills itself with code 9).
  (
    out=$(dry killed --dll "$dll" --steps query,kill 2>"$base/killed.err")
    status=$?
    [ "$status" -eq 2 ] || fail "host killed: exit $status"
    [ "$(cat "$base/killed.err")" = "dry-run: Wine or corvane-host failed with exit code 9 (if the prepared Wine prefix in $cache is damaged: run with --fresh-prefix, or remove it with rm -rf $cache)" ] \
      || fail "host killed: said $(cat "$base/killed.err")"
  ) &
  wait
}

case_paths() {
  odd_files
  # Paths that Windows can take, a run each, side by side.
  paths=('-dash.ini' 'with space.ini' 'é.ini' 'Ж.ini')
  path_runs=()
  for i in "${!paths[@]}"; do
    dry "path$i" --dll "$dll" --ini "$base/odd/${paths[$i]}" >"$base/path$i.out" 2>&1 &
    path_runs+=($!)
  done
  # Each TMPDIR below in a subshell of its own, side by side.
  (
    # Through a symbolic link, with a space in TMPDIR.
    ln -s "$here/dry-run.sh" "$base/linked-dry-run"
    mkdir -p "$base/with space"
    out=$(TMPDIR="$base/with space" CORVANE_PHASE_LOG=/dev/null "$base/linked-dry-run" --dll "$dll" --runtime 1.10.26 \
      --set iConditionA=1) || fail "symlink, TMPDIR with a space: exit $?"
    check_one_switch "symlink, TMPDIR with a space" "$out"
    [ -z "$(ls -A "$base/with space")" ] || fail "left behind in a TMPDIR with a space: $(ls -A "$base/with space")"
  ) &
  (
    # A TMPDIR that every user shares, sticky as /tmp is (the default).
    mkdir -p "$base/shared"
    chmod 1777 "$base/shared"
    out=$(TMPDIR="$base/shared" CORVANE_PHASE_LOG=/dev/null "$here/dry-run.sh" --dll "$dll" --runtime 1.10.26 \
      --set iConditionA=1) || fail "shared sticky TMPDIR: exit $?"
    check_one_switch "shared sticky TMPDIR" "$out"
    [ -z "$(ls -A "$base/shared")" ] || fail "left behind in a shared sticky TMPDIR: $(ls -A "$base/shared")"
  ) &
  (
    # A relative TMPDIR.
    mkdir -p "$base/relative"
    out=$(cd "$base" && TMPDIR=relative CORVANE_PHASE_LOG=/dev/null "$here/dry-run.sh" --dll "$dll" --runtime 1.10.26 \
      --set iConditionA=1) || fail "relative TMPDIR: exit $?"
    check_one_switch "relative TMPDIR" "$out"
    [ -z "$(ls -A "$base/relative")" ] || fail "left behind in a relative TMPDIR: $(ls -A "$base/relative")"
  ) &
  (
    # Tabs and line breaks in TMPDIR: the run works in a clone there.
    odd_tmp=$base/$'t\tmp\nx'
    mkdir -p "$odd_tmp"
    out=$(TMPDIR=$odd_tmp CORVANE_PHASE_LOG=/dev/null "$here/dry-run.sh" --dll "$dll" --runtime 1.10.26 \
      --set iConditionA=1) || fail "TMPDIR with a tab and a line break: exit $?"
    check_one_switch "TMPDIR with a tab and a line break" "$out"
    [ -z "$(ls -A "$odd_tmp")" ] || fail "left behind in a TMPDIR with a tab and a line break: $(ls -A "$odd_tmp")"
  ) &
  for i in "${!paths[@]}"; do
    wait "${path_runs[$i]}" || fail "--ini ${paths[$i]}: exit $?: $(cat "$base/path$i.out")"
    grep -qx 'patches      1 (6 bytes)' "$base/path$i.out" || fail "--ini ${paths[$i]}: not read: $(cat "$base/path$i.out")"
  done
  wait
}

case_refusals() {
  mkdir -p "$base/file-cache" && : >"$base/file-cache/corvane"
  XDG_CACHE_HOME=$base/file-cache expect_error \
    "dry-run: could not prepare a Wine prefix in $base/file-cache/corvane: it is a file, not a folder" --dll "$dll"
  rm -r "$base/file-cache"
  # Tabs and line breaks in XDG_CACHE_HOME: Wine cannot boot a prefix there,
  # which one line says. A TMPDIR that does not exist.
  XDG_CACHE_HOME=$base/$'c\tache\nx' expect_error "dry-run: could not prepare a Wine prefix in $base/c?ache?x/corvane: \
Wine cannot boot a prefix in a path with a control character (a tab, a line break) in it: \
set XDG_CACHE_HOME (with --fresh-prefix, TMPDIR) to another folder" --dll "$dll"
  TMPDIR=/no/such expect_error "dry-run: cannot make a scratch folder in TMPDIR /no/such: No such file or directory" --dll "$dll"
  # A TMPDIR in the prepared prefix: the scratch folder would change it.
  TMPDIR=$cache/prefix/drive_c expect_error "dry-run: cannot make a scratch folder in TMPDIR $cache/prefix/drive_c: it is inside the prepared Wine prefix in $cache: set TMPDIR to a folder outside it" --dll "$dll"
  [ "$(cache_state)" = "$state" ] || fail "a TMPDIR in the prepared prefix changed it"
  # A standard output or error that takes nothing (a full disk): one line or
  # none, exit 2, no traceback.
  full_output() { # NAME EXPECTED ARGS...: a dry run whose standard output is full
    local name=$1 expected=$2 status
    shift 2
    dry full "$@" >/dev/full 2>"$base/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$name to a full standard output: exit $status"
    [ "$(cat "$base/err")" = "$expected" ] || fail "$name to a full standard output: said $(cat "$base/err")"
  }
  full_output report "dry-run: cannot write the report to standard output: No space left on device" \
    --dll "$dll" --runtime 1.10.26 --set iConditionA=1
  full_output --help "dry-run: cannot write to standard output: No space left on device" --help
  dry full --dll /no/such.dll 2>/dev/full
  status=$?
  [ "$status" -eq 2 ] || fail "an error to a full standard error: exit $status"
}

case_help() {
  # --help: each script's own usage, at once, also in a tree with nothing
  # built (build.sh and test.sh would build first, bench.sh took it for RUNS).
  mkdir -p "$base/fresh"
  cp -r "$here/dry-run.sh" "$here/bench.sh" "$here/build.sh" "$here/test.sh" "$here/scripts" "$base/fresh/"
  for usage in 'dry-run.sh [OPTION]...' 'bench.sh [RUNS]             (default 60 of each)' 'build.sh' \
    'test.sh [CTEST-ARGUMENT]...'; do
    script=${usage%% *}
    out=$(CORVANE_PHASE_LOG=$base/help.phases "$base/fresh/$script" --help) || fail "$script --help: exit $?"
    [ "$(head -n 1 <<<"$out")" = "usage: ./$usage" ] || fail "$script --help: $(head -n 1 <<<"$out")"
    [ ! -e "$base/help.phases" ] || fail "$script --help: got as far as $(cat "$base/help.phases")"
    [ ! -e "$base/fresh/build" ] || fail "$script --help: built"
  done
  out=$(CORVANE_PHASE_LOG=$base/help.phases "$base/fresh/dry-run.sh" --help)
  # It names every option of the host.
  host_help=$(dry host-help --dll "$dll" --host-help) || fail "--host-help: exit $?"
  mapfile -t options < <(grep -o -- '--[a-z][a-z0-9-]*' <<<"$host_help" | sort -u)
  for option in "${options[@]}"; do
    grep -q -- "$option\\b" <<<"$out" || fail "--help does not name the host's option $option"
  done
}

# A cache damaged as DAMAGE says, or made by another Wine: the run makes the
# prepared prefix again, and only the new one stays.
case_rebuild() {
  local prefix=$cache/prefix
  same_size_garbage() {
    local size
    size=$(stat -c %s "$1")
    rm "$1" && head -c "$size" /dev/urandom >"$1"
  }
  case $damage in
    damaged) rm "$prefix/system.reg" ;;
    # (A new file, not the hard link that the prepared cache shares.)
    emptied) rm "$prefix/system.reg" && : >"$prefix/system.reg" ;;
    library-gone) rm "$prefix/drive_c/windows/system32/kernelbase.dll" ;;
    private-gone) rm "$prefix/.corvane-private" ;;
    kernel32-replaced) same_size_garbage "$prefix/drive_c/windows/system32/kernel32.dll" ;;
    registry-replaced) same_size_garbage "$prefix/system.reg" ;;
    other-wine) sed -i 's/^wine .*/wine wine-0.0 (another version)/' "$prefix/.corvane-ready" ;;
  esac
  out=$(dry "$damage" --dll "$dll" --runtime 1.10.26 --set iConditionA=1 2>&1) || fail "$damage: exit $?: $out"
  check_one_switch "$damage" "$out"
  made_cache "$damage" || fail "$damage: the prepared prefix was not made again"
  current=$(dirname "$(readlink "$cache/prefix")")
  kept=$(find "$cache" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')
  [ "$kept" = "$current lock prefix " ] || fail "$damage: not only the new prefix stays: $kept"
  rm -rf "$cache"
}

if [ "$case" = makes-the-cache ]; then
  case_makes_the_cache
elif copy_the_prepared_cache; then
  state=$(cache_state)
  case $case in
    game) case_game ;;
    at-once) case_at_once ;;
    errors) case_errors ;;
    paths) case_paths ;;
    refusals) case_refusals ;;
    help) case_help ;;
    rebuild:*) case_rebuild ;;
  esac
fi

# Every process of a run carries its phase log in its environment: none
# outlives its run (Xvfb, say, once the worker that started it has ended).
left=$(grep -lzF "CORVANE_PHASE_LOG=$base/" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 |
  xargs -r ps -o pid=,args= -p)
[ -z "$left" ] || fail "processes outlived their runs: $left"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left behind in TMPDIR: $(ls -A "$TMPDIR")"
failures=0
[ ! -f "$base/failures" ] || failures=$(wc -l <"$base/failures")
[ "$failures" -eq 0 ] && echo "dry-run.sh, $case: all checks passed"
exit "$failures"
