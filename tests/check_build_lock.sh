#!/usr/bin/env bash
# Builds of one tree wait for each other: ./build.sh started while the
# tree's lock is held waits, then builds once it is free. The build removes
# from dist/ the archives of other versions, nothing else of that name's
# like. A build folder that is a link to nowhere, or another user's, is
# refused with one line.
# usage: check_build_lock.sh
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
base=$(mktemp -d)
# (A user's file beside the archives, planted below.)
notes=$here/dist/Corvane-1.3.0-notes.zip
trap 'rm -rf "$base" "$notes"' EXIT

mkdir -p "$here/dist"
for name in Corvane-0.0.1.zip Corvane-Check-0.0.1.zip Corvane-1.3.0-notes.zip; do
  echo "planted" >"$here/dist/$name"
done

mkdir -p "$here/build"
exec 9>>"$here/build/.lock"
flock 9
TMPDIR=$base CORVANE_PHASE_LOG=$base/phases "$here/build.sh" >"$base/out" 2>&1 9>&- &
pid=$!
# It waits once its request for the lock is blocked (/proc/locks shows a
# blocked request with -> and the file's inode), or it ends.
lock_inode=$(stat -c %i "$here/build/.lock")
while kill -0 "$pid" 2>/dev/null; do
  grep -qE "^[0-9]+: -> FLOCK +ADVISORY +WRITE +[0-9]+ [0-9a-f]+:[0-9a-f]+:$lock_inode " /proc/locks && break
  sleep 0.01
done
grep -qx build "$base/phases" 2>/dev/null || fail "build.sh did not get to its build: $(cat "$base/out")"
kill -0 "$pid" 2>/dev/null || fail "build.sh did not wait for the lock: $(cat "$base/out")"
! grep -q '^Built' "$base/out" || fail "build.sh built while the lock was held"
exec 9>&-
wait "$pid" || fail "build.sh: exit $?: $(cat "$base/out")"
grep -qx "Built $here/dist/Corvane.dll" "$base/out" || fail "build.sh did not build after the lock: $(cat "$base/out")"
left=$(find "$base" -mindepth 1 -maxdepth 1 ! -name out ! -name phases)
[ -z "$left" ] || fail "build.sh left behind: $left"
for name in Corvane-0.0.1.zip Corvane-Check-0.0.1.zip; do
  [ ! -e "$here/dist/$name" ] || fail "the archive of another version $name stayed in dist/"
done
[ -e "$notes" ] || fail "the build removed a user's $notes"

# build.sh in a copy of the scripts, whose build folder cannot be used.
tree=$base/tree
mkdir "$tree"
cp -r "$here/build.sh" "$here/scripts" "$tree/"
refused() { # WHAT EXPECTED: build.sh says EXPECTED alone and exits 2
  local status=0
  TMPDIR=$base "$tree/build.sh" >"$base/out" 2>&1 || status=$?
  if [ "$status" -ne 2 ] || [ "$(cat "$base/out")" != "$2" ]; then
    fail "$1: exit $status: $(cat "$base/out")"
  fi
}
ln -s "$base/nowhere" "$tree/build"
refused "a build link to nowhere" "build: cannot build: $tree/build is a symbolic link to $base/nowhere, which does not exist: make that folder or remove the link"
rm "$tree/build"
if [ "$(id -u)" -eq 0 ] && id -u nobody >/dev/null 2>&1; then
  mkdir "$tree/build"
  chown nobody "$tree/build"
  refused "a build folder of another user's" "build: cannot build: $tree/build belongs to nobody: build as its owner, or remove it"
fi
[ "$failures" -eq 0 ] && echo "build lock: all checks passed"
exit "$failures"
