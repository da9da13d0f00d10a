#!/usr/bin/env bash
# Builds the plugin, the stand-in host and the tests, and runs every test
# under Wine in a prefix of the run's own, inside a virtual X display.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
cd "$here"
case "${1:-}" in
  -h | --help)
    echo "usage: ./test.sh [CTEST-ARGUMENT]..."
    echo "Builds and runs every test under Wine; arguments go to ctest (./test.sh -R DryRun -j4)."
    exit 0
    ;;
esac
. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
. scripts/run.sh
. scripts/display.sh
. scripts/wine-prefix.sh
. scripts/release-build.sh

# The release build too: the dry run's test runs dist/corvane-host.exe.
build_tests() {
  configure test &&
    cmake --build --preset test -j "$(nproc)" &&
    build_release >/dev/null
}
run_tests() {
  note_phase build
  with_build_lock build_tests
  start_display
  note_phase prefix
  prepare_prefix || { echo "test: could not prepare a Wine prefix in $cache${prefix_problem:+: $prefix_problem}" >&2; exit 2; }
  wait_display || { echo "test: the virtual display (Xvfb) did not start" >&2; exit 2; }
  note_phase tests
  run_child env "${wine_env[@]}" scripts/in-wine.sh ctest --preset test -j "$(nproc)" "${ctest_args[@]}"
}
ctest_args=("$@")
start_run test run_tests
