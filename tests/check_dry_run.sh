#!/usr/bin/env bash
# dry-run.sh end to end, each run in its own throwaway prefix: the README's
# example, the refusal with the box, JSON for scripts, and its errors.
# usage: check_dry_run.sh DLL VERSION   (VERSION: the build's, a.b.c)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dll=$1
version=$2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
leftovers_before=$(ls -A "${TMPDIR:-/tmp}" | sort)

out=$("$here/dry-run.sh" --dll "$dll" --runtime 1.10.26 --set iConditionA=1) || fail "one switch: exit $?"
[ "$(grep '^written' <<<"$out")" = "written      +0xB94ADB  E9 F2 00 00 00 90" ] \
  || fail "one switch: sites written: $(grep '^written' <<<"$out")"
grep -qx 'patches      1 (6 bytes)' <<<"$out" || fail "one switch: no patch count"

out=$("$here/dry-run.sh" --dll "$dll" --runtime 1.9.3) || fail "too old: exit $?"
grep -qx 'box          "UNSUPPORTED GAME VERSION." (caption "Corvane") shown and dismissed' <<<"$out" \
  || fail "too old: no box: $out"
grep -qx 'query        refused: runtime older than 1.9.4, box shown' <<<"$out" || fail "too old: no refusal"

out=$("$here/dry-run.sh" --dll "$dll" --json --runtime 1.9.4 --set iConditionJ=1) || fail "json: exit $?"
python3 - "$out" "$version" <<'PY' || fail "json: $out"
import json, sys
report = json.loads(sys.argv[1])
assert report["runtime"] == {"hex": "0x01090040", "version": "1.9.4"}, report["runtime"]
assert report["query"]["accepted"] is True
assert report["written"] == [{"offset": "0xE82A8C", "bytes": "EB 49 90 90 90 90"},
                             {"offset": "0xE82B22", "bytes": "EB"}], report["written"]
assert report["patches"] == {"count": 2, "bytes": 7}
assert report["log-line"] == ["Corvane: " + sys.argv[2]], report["log-line"]
PY

expect_error() {
  local expected=$1
  shift
  local out err status=0
  out=$("$here/dry-run.sh" "$@" 2>"$TMPDIR/err") || status=$?
  err=$(cat "$TMPDIR/err")
  rm -f "$TMPDIR/err"
  [ "$status" -ne 0 ] || fail "$*: exit 0"
  [ -z "$out" ] || fail "$*: printed a report: $out"
  [ "$err" = "$expected" ] || fail "$*: said '$err', not '$expected'"
}
expect_error "corvane-host: unknown option --verbose" --dll "$dll" --verbose
expect_error "corvane-host: --set iConditionA: expected KEY=VALUE" --dll "$dll" --set iConditionA
expect_error "corvane-host: --runtime 1.x: neither a game version (1.10.26) nor a hex number (0x010A01A0)" \
  --dll "$dll" --runtime 1.x
expect_error "dry-run: settings file /no/such.ini does not exist" --dll "$dll" --ini /no/such.ini
expect_error "dry-run: DLL /no/such.dll does not exist (./build.sh builds dist/Corvane.dll)" --dll /no/such.dll

[ "$(ls -A "${TMPDIR:-/tmp}" | sort)" = "$leftovers_before" ] || fail "left behind in ${TMPDIR:-/tmp}: $(ls -A "${TMPDIR:-/tmp}")"
[ "$failures" -eq 0 ] && echo "dry-run.sh: all checks passed"
exit "$failures"
