#!/usr/bin/env bash
# Runs a command with a booted Wine prefix and a wineserver that lives in
# this X display. Expects WINEPREFIX; the caller stops the prefix's processes.
set -uo pipefail
# Detached, so that no Wine process keeps the caller's pipes open.
wineserver -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
exec "$@"
