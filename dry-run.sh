#!/usr/bin/env bash
# Shows what Corvane.dll would do to the game, without the game: runs the
# stand-in host under Wine, in a Wine prefix and a virtual display of the
# run's own, and prints its report. --help lists the options; the work is
# in scripts/corvane_tools/dry_run.py.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
case "${1:-}" in
  -h | --help) ;;
  *)
    # shellcheck source=scripts/packages.sh
    . "$here/scripts/packages.sh"
    require_packages "${BUILD_PACKAGES[@]}" wine wine64 xvfb xauth
    ;;
esac
exec /usr/bin/python3 -I -S "$here/scripts/corvane.py" dry-run "$here" "$@"
