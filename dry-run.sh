#!/usr/bin/env bash
# Shows what Corvane.dll would do to the game, without the game: runs the
# stand-in host under Wine, in a throwaway prefix and a virtual display, and
# prints its report. Options are the host's (--help); paths are Linux paths.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/packages.sh"

fail() {
  echo "dry-run: $*" >&2
  exit 2
}

windows_path() {
  local full
  full=$(realpath "$1")
  printf 'Z:%s' "${full//\//\\}"
}

dll=$here/dist/Corvane.dll
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dll | --ini)
      [ $# -ge 2 ] || fail "$1 needs a value"
      if [ "$1" = --dll ]; then
        dll=$2
      else
        [ -f "$2" ] || fail "settings file $2 does not exist"
        args+=(--ini "$(windows_path "$2")")
      fi
      shift 2
      ;;
    --runtime | --set | --steps | --documents | --documents-fail | --fail-protect)
      # Keeps a value that looks like an option with its option.
      args+=("$1")
      if [ $# -ge 2 ]; then
        args+=("$2")
        shift
      fi
      shift
      ;;
    *)
      args+=("$1")
      shift
      ;;
  esac
done
[ -f "$dll" ] || fail "DLL $dll does not exist (./build.sh builds dist/Corvane.dll)"

require_packages "${BUILD_PACKAGES[@]}" wine wine64 xvfb xauth
# The build speaks only when it fails.
if ! build_output=$(cd "$here" && cmake --preset release 2>&1 && cmake --build --preset release --target corvane-host 2>&1); then
  echo "$build_output" >&2
  fail "building corvane-host failed"
fi
host=$(windows_path "$here/build/release/bin/corvane-host.exe")

scratch=$(mktemp -d)
# Wine keeps its server's socket folder under TMPDIR: keep it in scratch too.
export HOME="$scratch/home" WINEPREFIX="$scratch/prefix" TMPDIR="$scratch/tmp" WINEDEBUG=-all
mkdir -p "$HOME" "$TMPDIR"
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# An interrupted run cleans up as well.
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
xvfb-run -a "$here/scripts/in-wine.sh" /usr/lib/wine/wine64 "$host" --dismiss-box \
  --dll "$(windows_path "$dll")" "${args[@]}" || status=$?
exit $status
