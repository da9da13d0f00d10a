#!/usr/bin/env bash
# Runs a command with a booted Wine prefix and a wineserver that lives in
# this X display; stops that wineserver afterwards. Expects WINEPREFIX.
set -uo pipefail
wine=/usr/lib/wine/wine64
# Detached, so that no Wine process keeps the caller's pipes open.
wineserver -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1
# Without a window manager Wine waits ~2 s after a box closes unless unmanaged.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
"$@"
status=$?
wineserver -k </dev/null >/dev/null 2>&1
exit $status
