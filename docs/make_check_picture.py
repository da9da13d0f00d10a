#!/usr/bin/python3 -I
"""Makes docs/corvane-check-window.png: dist/corvane-check.exe started as a
double-click starts it (a console window of its own, wineconsole) under
Xvfb, on a game folder made for it where Steam puts Fallout 4 (a stand-in
Fallout4.exe of version 1.10.26.0 built from tests/game_fixture, F4SE's
files as empty stand-ins, dist/Corvane.dll and the shipped Corvane.ini with
iConditionA and iConditionB on) and named in the registry as the game's
installer names it; the window, once the report is saved, taken with xwd
and turned into a PNG by ImageMagick.

usage: docs/make_check_picture.py [OUTPUT.png]
Run ./build.sh first. Needs, beside what ./test.sh installs (wine, xvfb):
x11-apps (xwd), x11-utils (xwininfo) and imagemagick (convert). It works in
a clone of the prepared Wine prefix of the dry run, in a scratch folder
that it removes, as dry-run.sh does."""
import glob
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TREE, "scripts"))

from corvane_tools import cache, display, processes, run, wine  # noqa: E402
from corvane_tools.failure import Failure  # noqa: E402

TOOLS = {"xwd": "x11-apps", "xwininfo": "x11-utils", "convert": "imagemagick", "Xvfb": "xvfb",
         "wineserver": "wine", "x86_64-w64-mingw32-gcc": "gcc-mingw-w64-x86-64-posix",
         "x86_64-w64-mingw32-windres": "binutils-mingw-w64-x86-64"}
GAME = r"C:\Program Files (x86)\Steam\steamapps\common\Fallout 4"
CHECK = r"C:\Corvane-Check\corvane-check.exe"
GAME_KEY = r"HKLM\SOFTWARE\WOW6432Node\Bethesda Softworks\Fallout4"
SWITCHES_ON = ("iConditionA", "iConditionB")
# How long the check may take to show its report (Wine's first start in a
# fresh wineserver included).
REPORT_SECONDS = 120


def needed_tools():
    missing = sorted({package for tool, package in TOOLS.items() if not shutil.which(tool)})
    if missing:
        raise Failure(f"missing packages: {' '.join(missing)} (apt-get install {' '.join(missing)})")
    for name in ("corvane-check.exe", "Corvane.dll"):
        if not os.path.isfile(os.path.join(TREE, "dist", name)):
            raise Failure(f"no dist/{name}: run ./build.sh first")


def checked(command, what, **options):
    status = processes.run(command, **options)
    if status != 0:
        raise Failure(f"{what} failed (exit code {status})")


def build_game_exe(target):
    """A Fallout4.exe that carries only the version resource 1.10.26.0, from
    the tests' own fixture sources."""
    fixture = os.path.join(TREE, "tests", "game_fixture")
    resource = os.path.join(run.scratch, "version.o")
    checked(["x86_64-w64-mingw32-windres", "-DGAME_A=1", "-DGAME_B=10", "-DGAME_C=26", "-DGAME_D=0",
             os.path.join(fixture, "fallout4_version.rc"), "-O", "coff", "-o", resource], "windres")
    checked(["x86_64-w64-mingw32-gcc", "-s", "-o", target, os.path.join(fixture, "fallout4_stub.c"), resource],
            "the stand-in Fallout4.exe's build")


def unix_path(prefix, windows_path):
    """A C:\\ path of PREFIX as a Linux path."""
    return os.path.join(prefix, "drive_c", *windows_path[3:].split("\\"))


def make_game(prefix):
    game = unix_path(prefix, GAME)
    plugins = os.path.join(game, "Data", "F4SE", "Plugins")
    os.makedirs(plugins)
    build_game_exe(os.path.join(game, "Fallout4.exe"))
    for name in ("f4se_loader.exe", "f4se_1_10_26.dll"):
        open(os.path.join(game, name), "wb").close()
    shutil.copyfile(os.path.join(TREE, "dist", "Corvane.dll"), os.path.join(plugins, "Corvane.dll"))
    with open(os.path.join(TREE, "release", "Corvane.ini"), encoding="utf-8") as shipped:
        settings = shipped.read()
    for switch in SWITCHES_ON:
        settings = re.sub(rf"^{switch}=0$", f"{switch}=1", settings, flags=re.MULTILINE)
    with open(os.path.join(plugins, "Corvane.ini"), "w", encoding="utf-8", newline="\r\n") as ini:
        ini.write(settings)
    check = unix_path(prefix, CHECK)
    os.makedirs(os.path.dirname(check))
    shutil.copyfile(os.path.join(TREE, "dist", "corvane-check.exe"), check)


def wait_for_saved_report(prefix, window):
    """The check saves its report once it has shown it, before it waits for
    Enter."""
    pattern = os.path.join(prefix, "drive_c", "users", "*", "Documents", "My Games", "Fallout4", "F4SE",
                           "Corvane-check.txt")
    deadline = time.monotonic() + REPORT_SECONDS
    while time.monotonic() < deadline:
        if glob.glob(pattern):
            return
        if window.poll() is not None:
            raise Failure(f"wineconsole ended (exit code {window.returncode}) before the check saved its report")
        time.sleep(0.2)
    raise Failure(f"the check saved no report within {REPORT_SECONDS} s")


def console_window():
    """The id of the largest window that X shows: the console's (Wine's own
    are hidden or tiny)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    found = []
    for match in re.finditer(r"^\s+(0x[0-9a-f]+) .*?: \(.*?\)\s+(\d+)x(\d+)\+", tree, re.MULTILINE):
        window, width, height = match.group(1), int(match.group(2)), int(match.group(3))
        state = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "IsViewable" in state:
            found.append((width * height, window))
    if not found or max(found)[0] < 100 * 100:
        raise Failure("no console window to take")
    return max(found)[1]


def take_picture(output):
    shot = os.path.join(run.scratch, "window.xwd")
    checked(["xwd", "-silent", "-id", console_window(), "-out", shot], "xwd")
    # No time stamps in the PNG: the same window gives the same file.
    checked(["convert", f"xwd:{shot}", "-strip", "-define", "png:exclude-chunks=date,time", output], "convert")


def make_picture(output):
    needed_tools()
    shown = display.Display(run.scratch, run.own_display)
    wine_dir = cache.prepare(run.scratch)
    shown.wait()
    env = wine.environment(wine_dir)
    env["TZ"] = "UTC"
    prefix = env["WINEPREFIX"]
    make_game(prefix)
    wine.start_wineserver(env)
    checked([wine.WINE, "reg", "add", GAME_KEY, "/v", "Installed Path", "/d", GAME, "/f"], "wine reg add",
            env=env, **wine.QUIET)
    window = processes.start([wine.WINE, "wineconsole", CHECK], env=env, **wine.QUIET)
    wait_for_saved_report(prefix, window)
    # The last lines ("Press Enter to close") follow the saving at once.
    time.sleep(2)
    take_picture(output)
    print(output)
    return 0


def main(arguments):
    output = os.path.abspath(arguments[0] if arguments else os.path.join(HERE, "corvane-check-window.png"))
    # Wine creates files with non-ASCII names only in a UTF-8 locale.
    os.environ["LC_ALL"] = "C.UTF-8"
    run.main("check-picture", lambda: make_picture(output))


if __name__ == "__main__":
    main(sys.argv[1:])
