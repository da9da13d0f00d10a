#!/usr/bin/env bash
# Shows what Corvane.dll would do to the game, without the game: runs the
# stand-in host under Wine, in a Wine prefix and a virtual display of the
# run's own, and prints its report. --help lists the options.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
# Wine creates files with non-ASCII names only in a UTF-8 locale.
export LC_ALL=C.UTF-8

# Kept in step with the host's options (programs/corvane-host/command_line.cpp, `--host-help`).
usage() {
  cat <<'EOF'
usage: ./dry-run.sh [OPTION]...
Runs corvane-host, the stand-in for the script extender and the game, on
Corvane.dll under Wine, and prints what the plugin did: the runtime, the
query's and the load's answers, every site written, the bytes that differ
afterwards, the protection of the game's code, and the log. Paths are Linux
paths; the run leaves nothing behind but the prepared Wine prefix in
${XDG_CACHE_HOME:-~/.cache}/corvane.

Options of the dry run:
  --dll FILE          the plugin; default dist/Corvane.dll, rebuilt first when
                      it is older than the sources
  --ini FILE          the settings file to use
  --game DIR          a player's game folder, the one with Fallout4.exe: its
                      version, its plugin and settings file, findings first
  --mod DIR           with --game: a mod manager's folder for Corvane, whose
                      F4SE/Plugins files take the place of those under Data
  --mo2 DIR           with --game: a Mod Organizer 2 instance's folder (the one
                      with ModOrganizer.ini): its profile's enabled mods and
                      overwrite stand in for Data, by priority
  --fresh-prefix      boot a throwaway Wine prefix instead of cloning the
                      prepared one (also CORVANE_FRESH_PREFIX=1)
  --host-help         the host's own usage (Windows paths)
  -h, --help          this text

Passed to the host as they are:
  --runtime V         the game's version (1.10.26) or F4SE's hex number
                      (0x010A01A0); default 1.10.26
  --editor            as if inside the game's editor
  --init              call Init instead of the query and the load
  --set KEY=VALUE     write a settings file with this line (repeatable);
                      excludes --ini
  --profile NAME      with --mo2 (or --mod in an instance's mods folder): the
                      profile; default the one ModOrganizer.ini selected
  --json              the report as one JSON object
  --trace             also every setting read and protection change
  --time              time LoadLibrary, the query and the load, unobserved
  --time-limit SECONDS
                      how long the plugin may take before the run is stopped
                      as hung; default 30
  --steps LIST, --documents DIR, --documents-fail RESULT:LASTERROR,
  --fail-protect OFFSET, --editor-value N, --service-result N,
  --code-protection NAME
                      test options of the host; see --host-help
Each option takes its value as --opt VALUE or --opt=VALUE.
The dry run always gives the host --dismiss-box: a message box of the
plugin is reported and dismissed.

Exit status: 0 with a report; 3 with --game after a report when Corvane
will change nothing in that game; 4 after a report that ends with an error
line, when the plugin crashed, hung or ended the process; 2 with one line on
standard error when an argument is wrong, a path cannot be used, the build
fails, or Wine or the host fails; 130 or 143 when interrupted.
EOF
}

fail() {
  echo "dry-run: $*" >&2
  exit 2
}

# windows_path WHAT PATH: the Windows path of an existing file or folder, as
# the host under Wine sees it (drive Z: is /).
windows_path() {
  local full
  full=$(realpath -- "$2" 2>/dev/null) || fail "$1 $2: cannot resolve the path"
  case "$full" in
    *[:*?\"\<\>\|\\]*) fail "$1 $2: Windows cannot open a path with any of : * ? \" < > | \\ in it" ;;
    *[[:cntrl:]]*) fail "$1 ${2//[[:cntrl:]]/?}: Windows cannot open a path with a control character (a tab, a line break) in it" ;;
  esac
  printf 'Z:%s' "${full//\//\\}"
}

# check_file WHAT PATH: a file that the host can read.
check_file() {
  [ -e "$2" ] || fail "$1 $2 does not exist"
  [ ! -d "$2" ] || fail "$1 $2 is a folder, not a file"
  [ -f "$2" ] || fail "$1 $2 is not a regular file"
  head -c 1 -- "$2" >/dev/null 2>&1 || fail "$1 $2 cannot be read (no read permission)"
}

dll=
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      usage
      exit 0
      ;;
    --host-help)
      args+=(--help)
      shift
      ;;
    --fresh-prefix)
      export CORVANE_FRESH_PREFIX=1
      shift
      ;;
    --dll=* | --ini=* | --game=* | --mod=* | --mo2=*)
      set -- "${1%%=*}" "${1#*=}" "${@:2}"
      ;;
    --dll | --ini | --game | --mod | --mo2)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case "$1" in
        --dll) [ -e "$2" ] || fail "DLL $2 does not exist (./build.sh builds dist/Corvane.dll)"
          check_file DLL "$2"
          dll=$2 ;;
        --ini) check_file "settings file" "$2"
          path=$(windows_path "settings file" "$2") || exit 2
          args+=(--ini "$path") ;;
        *) [ -e "$2" ] || fail "${1#--} folder $2 does not exist"
          # Fallout4.exe for --game: the host says which folder to give.
          [ -d "$2" ] || { [ "$1" = --game ] && [[ "${2,,}" == *fallout4.exe ]]; } ||
            fail "${1#--} folder $2 is a file, not a folder"
          path=$(windows_path "${1#--} folder" "$2") || exit 2
          args+=("$1" "$path") ;;
      esac
      shift 2
      ;;
    --runtime | --set | --profile | --time-limit | --steps | --documents | --documents-fail | --fail-protect | \
      --editor-value | --service-result | --code-protection)
      # Keeps a value that looks like an option with its option.
      args+=("$1")
      # The host's refusal would reach the user cut at the line break.
      [[ "${2:-}" != *[$'\n\r']* ]] || fail "$1 ${2//[[:cntrl:]]/?}: a value cannot hold a line break"
      if [ $# -ge 2 ]; then
        args+=("$2")
        shift
      fi
      shift
      ;;
    *)
      [[ "$1" != *[$'\n\r']* ]] || fail "${1//[[:cntrl:]]/?}: a value cannot hold a line break"
      args+=("$1")
      shift
      ;;
  esac
done

. "$here/scripts/packages.sh"
require_packages "${BUILD_PACKAGES[@]}" wine wine64 xvfb xauth
. "$here/scripts/run.sh"
. "$here/scripts/display.sh"
. "$here/scripts/wine-prefix.sh"
. "$here/scripts/release-build.sh"

# writable PATH: PATH, or the folder that would hold it, can be written.
writable() {
  if [ -e "$1" ]; then [ -w "$1" ]; else [ -w "$(dirname "$1")" ]; fi
}

# The build speaks only when it fails.
build_if_stale() {
  release_stale || return 0
  build_release >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log" >&2; return 1; }
}

dry_run() {
  start_display
  if release_stale; then
    note_phase build
    writable "$here/build" && writable "$here/dist" ||
      fail "dist/ is older than the sources, and $(id -un) cannot write in $here to build it: run ./build.sh as its owner"
    with_build_lock build_if_stale || fail "the release build failed (above)"
  fi
  host=$(windows_path host "$here/dist/corvane-host.exe") || exit 2
  dll_path=$(windows_path DLL "${dll:-$here/dist/Corvane.dll}") || exit 2

  note_phase prefix
  prepare_prefix || fail "could not prepare a Wine prefix in $cache${prefix_problem:+: $prefix_problem}"
  wait_display || fail "the virtual display (Xvfb) did not start"
  start_wineserver
  note_phase host
  status=0
  # The host needs none of the services that Wine's boot starts in a new
  # session, and skipping them saves a quarter of a second; the report is the
  # same.
  WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}wineboot.exe=d" \
    run_child env "${wine_env[@]}" "$wine" "$host" --dismiss-box --dll "$dll_path" "${args[@]}" \
    </dev/null >"$scratch/report" 2>"$scratch/errors" || status=$?
  cat "$scratch/report"
  # 3: a report for a game folder in which Corvane will change nothing; 4: a
  # report that ends with the plugin's crash, hang or exit.
  if { [ "$status" -eq 3 ] || [ "$status" -eq 4 ]; } && [ -s "$scratch/report" ]; then
    exit "$status"
  fi
  if [ "$status" -ne 0 ]; then
    # The host names its own failures; Wine's are hidden by WINEDEBUG=-all.
    if grep -q '^corvane-host: ' "$scratch/errors"; then
      grep '^corvane-host: ' "$scratch/errors" >&2
      exit "$status"
    fi
    fail "Wine or corvane-host failed with exit code $status$(head -n 1 "$scratch/errors" | sed 's/^./: &/')"
  fi
  [ -s "$scratch/report" ] || fail "corvane-host printed no report"
}
start_run dry-run dry_run
