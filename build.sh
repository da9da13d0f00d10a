#!/usr/bin/env bash
# Builds dist/Corvane.dll, the release archive dist/Corvane-<version>.zip,
# the stand-in host dist/corvane-host.exe, and the players' check
# dist/corvane-check.exe with its archive dist/Corvane-Check-<version>.zip.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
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
# shellcheck source=scripts/packages.sh
. "$here/scripts/packages.sh"
require_packages "${BUILD_PACKAGES[@]}"
exec /usr/bin/python3 -I -S "$here/scripts/corvane.py" build "$here"
