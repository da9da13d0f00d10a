#!/usr/bin/env bash
# Builds dist/Corvane.dll, the release archive dist/Corvane-<version>.zip,
# the stand-in host dist/corvane-host.exe, and the players' check
# dist/corvane-check.exe with its archive dist/Corvane-Check-<version>.zip.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
cd "$here"
case "${1:-}" in
  "") ;;
  -h | --help)
    echo "usage: ./build.sh"
    echo "Builds dist/Corvane.dll, dist/Corvane-<version>.zip, dist/corvane-host.exe,"
    echo "dist/corvane-check.exe and dist/Corvane-Check-<version>.zip."
    exit 0
    ;;
  *) echo "build: takes no arguments: $1" >&2; exit 2 ;;
esac
. scripts/packages.sh
. scripts/run.sh
. scripts/release-build.sh
require_packages "${BUILD_PACKAGES[@]}"

build() {
  note_phase build
  with_build_lock build_release
  echo "Built $here/dist/Corvane.dll"
  echo "Built $(ls "$here"/dist/Corvane-[0-9]*.zip)"
  echo "Built $here/dist/corvane-host.exe"
  echo "Built $here/dist/corvane-check.exe"
  echo "Built $(ls "$here"/dist/Corvane-Check-*.zip)"
}
start_run build build
