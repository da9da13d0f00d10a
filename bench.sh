#!/usr/bin/env bash
# What Corvane.dll costs at the game's start: the time from LoadLibrary to
# the end of the load, with all ten switches on, against a plugin that only
# answers the query, in fresh corvane-host processes under Wine, alternating.
# With --dry-run: the wall time of dry runs instead, the first of them making
# the prepared Wine prefix (in a cache folder of the benchmark's own).
# usage: ./bench.sh [RUNS]             (default 60 of each)
#        ./bench.sh --dry-run [RUNS]   (default 10 after the first)
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
case "${1:-}" in
  -h | --help)
    sed -n 's/^# usage: /usage: /p; s/^#        /       /p' "$0"
    exit 0
    ;;
esac
# shellcheck source=scripts/packages.sh
. "$here/scripts/packages.sh"
require_packages "${BUILD_PACKAGES[@]}" wine wine64 xvfb xauth python3
exec /usr/bin/python3 -I -S "$here/scripts/corvane.py" bench "$here" "$@"
