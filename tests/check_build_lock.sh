#!/usr/bin/env bash
# Builds of one tree wait for each other: ./build.sh started while the
# tree's lock is held waits, then builds once it is free.
# usage: check_build_lock.sh
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT

mkdir -p "$here/build"
exec 9>>"$here/build/.lock"
flock 9
TMPDIR=$base CORVANE_PHASE_LOG=$base/phases "$here/build.sh" >"$base/out" 2>&1 9>&- &
pid=$!
for ((tries = 0; tries < 3000; tries++)); do
  grep -qx build "$base/phases" 2>/dev/null && break
  sleep 0.01
done
sleep 1
kill -0 "$pid" 2>/dev/null || fail "build.sh did not wait for the lock: $(cat "$base/out")"
! grep -q '^Built' "$base/out" || fail "build.sh built while the lock was held"
exec 9>&-
wait "$pid" || fail "build.sh: exit $?: $(cat "$base/out")"
grep -qx "Built $here/dist/Corvane.dll" "$base/out" || fail "build.sh did not build after the lock: $(cat "$base/out")"
left=$(find "$base" -mindepth 1 -maxdepth 1 ! -name out ! -name phases)
[ -z "$left" ] || fail "build.sh left behind: $left"
[ "$failures" -eq 0 ] && echo "build lock: all checks passed"
exit "$failures"
