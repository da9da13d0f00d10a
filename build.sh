#!/usr/bin/env bash
# Builds dist/Corvane.dll, the release archive dist/Corvane-<version>.zip and
# the stand-in host dist/corvane-host.exe.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
cd "$here"
case "${1:-}" in
  "") ;;
  -h | --help)
    echo "usage: ./build.sh"
    echo "Builds dist/Corvane.dll, dist/Corvane-<version>.zip and dist/corvane-host.exe."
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
  echo "Built $(ls "$here"/dist/Corvane-*.zip)"
  echo "Built $here/dist/corvane-host.exe"
}
start_run build build
