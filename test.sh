#!/usr/bin/env bash
# Builds the plugin, the stand-in host and the tests, and runs every test
# under Wine in a prefix of the run's own, inside a virtual X display.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
case "${1:-}" in
  -h | --help)
    echo "usage: ./test.sh [CTEST-ARGUMENT]..."
    echo "Builds and runs every test under Wine; arguments go to ctest (./test.sh -R DryRun -j4)."
    exit 0
    ;;
esac
# shellcheck source=scripts/packages.sh
. "$here/scripts/packages.sh"
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
exec /usr/bin/python3 -I -S "$here/scripts/corvane.py" test "$here" "$@"
