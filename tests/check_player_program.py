#!/usr/bin/python3
"""Runs corvane-check.exe under Wine as players run it, on fixture game
folders: with a folder, with the folder found in the registry or beside the
program, with none; the game's own Corvane.log read and never written; its
help; and, in a console window of its own (wineconsole, in the test's X
display), the saved report, the wait for Enter, Ctrl-C and a closed window,
and in a command prompt's window, no wait.

usage: check_player_program.py SHARE SHARES WINE64 CHECK_EXE DLL FIXTURES DRIVER HANGING_DLL WAITING_DLL VERSION
SHARE: the class of tests to run, one of SHARES (all of them, by commas,
which must name every class of tests here), so that the shares run side by
side; a share in a window of its own exits 77, a skip, without an X display.
HANGING_DLL: a plugin whose load never returns; WAITING_DLL: one whose load
returns once a file named "go" stands beside it. Each share runs in a Wine
prefix of its own, a clone of the suite's: the runs write its registry (the
game's folder, and the User Shell Folders value, which gives its documents
folder a folder of the test's own) and fill its temp folder.
"""
import calendar
import functools
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from failure_record import describe
from own_prefix import own_prefix

WINE = CHECK = DLL = FIXTURES = DRIVER = HANGING_DLL = WAITING_DLL = VERSION = None

GAME_KEY = "HKLM\\SOFTWARE\\WOW6432Node\\Bethesda Softworks\\Fallout4"
SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"
# Switch A on 1.10.26: one site, six bytes at +0xB94ADB.
VERDICT_A = "Corvane will patch 1 site (iConditionA) in 1.10.26"
SITE_A_LINE = "written      +0xB94ADB  E9 F2 00 00 00 90"
# The options a player has, and nothing of the tests'.
PLAYERS_OPTIONS = {"--help", "--version", "--mod", "--mo2", "--profile", "--json", "--details"}
# 2026-12-28 21:14:30 UTC; the runs' time zone is UTC unless a run gives
# another (Wine takes it from TZ).
LOG_TIME = calendar.timegm((2026, 12, 28, 21, 14, 30))
LOG_TIME_TEXT = "2026-12-28 21:14"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def environment(zone="UTC"):
    # Wine creates files with non-ASCII names only in a UTF-8 locale.
    return dict(os.environ, LC_ALL="C.UTF-8", TZ=zone)


def wine(*arguments, zone="UTC", **options):
    options.setdefault("stdin", subprocess.DEVNULL)
    run = subprocess.run([WINE, *arguments], capture_output=True, env=environment(zone), timeout=180, **options)
    if run.returncode == 1 and not run.stdout.strip() and not run.stderr.strip():
        # (No program of the tests ends so; Wine itself sometimes does.) The
        # record goes to the test's output, whatever the test then asserts.
        print(describe(run.args, run.returncode, b""), file=sys.stderr, flush=True)
    return run


def run_check(*arguments, exe=None, **options):
    return wine(exe or CHECK, *arguments, **options)


def lines_of(run):
    return run.stdout.decode("utf-8").splitlines()


def make_game(parent, dll=None):
    game = os.path.join(parent, "Fallout 4")
    plugins = os.path.join(game, "Data", "F4SE", "Plugins")
    os.makedirs(plugins)
    shutil.copyfile(os.path.join(FIXTURES, "Fallout4-1.10.26.0.exe"), os.path.join(game, "Fallout4.exe"))
    for name in ("f4se_loader.exe", "f4se_1_10_26.dll"):
        open(os.path.join(game, name), "wb").close()
    shutil.copyfile(dll or DLL, os.path.join(plugins, "Corvane.dll"))
    with open(os.path.join(plugins, "Corvane.ini"), "wb") as ini:
        ini.write(b"[Settings]\r\niConditionA=1\r\n")
    return game


def run_folders():
    return sorted(name for name in os.listdir(temp_folder()) if name.startswith("corvane-check-"))


def wine_step(*arguments):
    """A step of a test's setup in Wine, which must succeed; its failure's
    message carries the record of it."""
    run = wine(*arguments)
    assert run.returncode == 0, describe(["wine", *arguments], run.returncode, run.stdout, run.stderr)
    return run


@functools.cache  # one prefix for the whole run
def temp_folder():
    """The prefix's temp folder, where the check's worker makes its folder
    (one Wine process: cmd expands it for winepath)."""
    return wine_step("cmd", "/c", "winepath -u %TEMP%").stdout.decode().strip()


def set_registry_game(value):
    wine_step("reg", "add", GAME_KEY, "/v", "Installed Path", "/d", value, "/f")


def set_documents_and_no_game(documents, scratch):
    """The prefix's documents folder DOCUMENTS (an expandable string, as
    Windows keeps it) and no game in the registry, in one import: one Wine
    process, where reg add and reg delete take one each."""
    def key(name):
        return name.replace("HKLM\\", "HKEY_LOCAL_MACHINE\\", 1).replace("HKCU\\", "HKEY_CURRENT_USER\\", 1)
    value = ",".join(f"{byte:02x}" for byte in (windows_path(documents) + "\0").encode("utf-16-le"))
    text = (f"Windows Registry Editor Version 5.00\r\n\r\n[-{key(GAME_KEY)}]\r\n\r\n"
            f"[{key(SHELL_FOLDERS)}]\r\n\"Personal\"=hex(2):{value}\r\n")
    path = os.path.join(scratch, "players.reg")
    with open(path, "wb") as file:
        file.write(b"\xff\xfe" + text.encode("utf-16-le"))
    wine_step("reg", "import", windows_path(path))
    os.remove(path)


class PlayersDocuments(unittest.TestCase):
    """Each test has a folder of its own, and the prefix's documents folder
    in it, for the game's log and the saved report; no game in the registry
    unless the test writes it. (The prefix is the share's own, and each
    test sets both anew: nothing to put back after it.)"""

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        self.documents = os.path.join(self.root, "Documents")
        os.makedirs(self.documents)
        set_documents_and_no_game(self.documents, self.root)
        self.logs = os.path.join(self.documents, "My Games", "Fallout4", "F4SE")
        self.saved = os.path.join(self.logs, "Corvane-check.txt")

    def write_log(self, name, content, seconds=LOG_TIME):
        os.makedirs(self.logs, exist_ok=True)
        path = os.path.join(self.logs, name)
        with open(path, "wb") as log:
            log.write(content)
        os.utime(path, (seconds, seconds))
        return path


class GameFolderFromACommandLine(PlayersDocuments):
    """The game folder given, found in the registry or beside the program,
    or none."""

    def test_with_a_folder_the_verdict_comes_first(self):
        game = make_game(self.root)
        run = run_check(windows_path(game))
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = lines_of(run)
        self.assertEqual(lines[:3], [VERDICT_A, "", "Game folder: " + windows_path(game) + ", given on the command line"])
        self.assertNotIn("Details", lines)
        self.assertNotIn(SITE_A_LINE, lines)
        self.assertNotIn("Press Enter to close", lines)
        self.assertFalse(os.path.exists(self.saved))
        # A Windows command line's "...\Fallout 4\" ends the value in a quote.
        for given in (windows_path(game) + "\\", windows_path(game) + '"'):
            with self.subTest(given=given):
                self.assertEqual(lines_of(run_check(given))[2],
                                 "Game folder: " + windows_path(game) + ", given on the command line")
        detailed = lines_of(run_check("--details", windows_path(game)))
        self.assertEqual(detailed[0], VERDICT_A)
        self.assertIn(SITE_A_LINE, detailed[detailed.index("Details"):])

    def test_found_in_the_registry(self):
        game = make_game(self.root)
        set_registry_game(windows_path(game) + "\\")  # as the installer writes it
        run = run_check()
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = lines_of(run)
        self.assertEqual(lines[0], VERDICT_A)
        self.assertTrue(lines[2].startswith("Game folder: " + windows_path(game) + ", found in the registry"), lines[2])
        report = json.loads(run_check("--json").stdout.decode("utf-8"))
        self.assertEqual(list(report)[0], "verdict")  # as the dry run's report starts
        self.assertEqual(report["game-from"], {"folder": windows_path(game), "source": "registry"})
        self.assertEqual((report["verdict"]["changes"], report["verdict"]["sites"]), (True, 1))

    def test_found_beside_the_program_when_the_registry_names_no_game(self):
        game = make_game(self.root)
        set_registry_game(windows_path(os.path.join(self.root, "moved away")))
        beside = os.path.join(game, "corvane-check.exe")
        shutil.copyfile(CHECK, beside)
        run = run_check(exe=beside)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = lines_of(run)
        self.assertEqual(lines[0], VERDICT_A)
        self.assertTrue(lines[2].startswith("Game folder: " + windows_path(game) + ", the folder this program is in"),
                        lines[2])

    def test_none_found_says_how_to_give_one(self):
        elsewhere = os.path.join(self.root, "Downloads")
        os.makedirs(elsewhere)
        shutil.copyfile(CHECK, os.path.join(elsewhere, "corvane-check.exe"))
        for registry in (None, windows_path(os.path.join(self.root, "moved away"))):
            with self.subTest(registry=registry):
                if registry:
                    set_registry_game(registry)
                run = run_check(exe=os.path.join(elsewhere, "corvane-check.exe"))
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")
                error = run.stderr.decode("utf-8")
                self.assertTrue(error.startswith("corvane-check: no game folder: "), error)
                self.assertEqual(error.count("\n"), 1, error)
                self.assertIn("drop it on corvane-check.exe", error)
                if registry:
                    self.assertIn(registry + ", which holds no Fallout4.exe", error)


class GamesLogFromACommandLine(PlayersDocuments):
    """The game's own Corvane.log: what the check reads in it, and never
    writes."""

    def test_the_games_log_is_read_and_never_written(self):
        game = make_game(self.root)
        held = {name: b"Corvane: 1.2.0\r\n" for name in ("Corvane.log", "Corvane.log0", "Corvane.log1",
                                                              "Corvane.log2", "Corvane.log3")}
        cases = [  # the logs, each an hour after the one before in name order; the time zone; the line
            ({"Corvane.log": b"Corvane: 1.2.0\r\n"}, "UTC", f"Corvane.log of {LOG_TIME_TEXT}: the game loaded Corvane 1.2.0"),
            ({"Corvane.log": b"Corvane: 1.3.0\r\nloaded in editor, marking as incompatible\r\n"}, "UTC",
             f"Corvane.log of {LOG_TIME_TEXT}: the editor loaded Corvane 1.3.0, which does not run there"),
            ({"Corvane.log": b"F4SE runtime: initialize\r\n"}, "UTC",
             f"Corvane.log of {LOG_TIME_TEXT}: it does not start with Corvane's version line, so it is not a log "
             "that Corvane wrote at a start"),
            # A second copy of the game held Corvane.log: the newer fallback counts.
            ({"Corvane.log": b"Corvane: 1.2.0\r\n", "Corvane.log0": b"Corvane: 1.3.0\r\n"}, "UTC",
             "Corvane.log0 of 2026-12-28 22:14: the game loaded Corvane 1.3.0"),
            # The last fallback, with the five names before it held.
            ({**held, "Corvane.log4": b"Corvane: 1.3.0\r\n"}, "UTC",
             "Corvane.log4 of 2026-12-29 02:14: the game loaded Corvane 1.3.0"),
            # The player's clock: 21:14 UTC is 11:14 the next day at UTC+14.
            ({"Corvane.log": b"Corvane: 1.3.0\r\n"}, "Pacific/Kiritimati",
             "Corvane.log of 2026-12-29 11:14: the game loaded Corvane 1.3.0"),
        ]
        for logs, zone, expected in cases:
            with self.subTest(logs=sorted(logs), zone=zone):
                shutil.rmtree(os.path.join(self.documents, "My Games"), ignore_errors=True)
                for offset, (name, content) in enumerate(sorted(logs.items())):
                    self.write_log(name, content, LOG_TIME + 3600 * offset)
                before = {name: os.stat(os.path.join(self.logs, name)) for name in os.listdir(self.logs)}
                contents = {name: open(os.path.join(self.logs, name), "rb").read() for name in before}
                run = run_check(windows_path(game), zone=zone)
                self.assertEqual(run.returncode, 0, run.stderr)
                lines = lines_of(run)
                self.assertEqual(lines[0], VERDICT_A)
                self.assertIn(expected, lines)
                self.assertEqual(sorted(os.listdir(self.logs)), sorted(before))
                for name, status in before.items():
                    path = os.path.join(self.logs, name)
                    self.assertEqual(open(path, "rb").read(), contents[name], name)
                    self.assertEqual(os.stat(path).st_mtime_ns, status.st_mtime_ns, name)

    def test_a_log_past_the_read_limit_is_not_read(self):
        game = make_game(self.root)
        path = self.write_log("Corvane.log", b"Corvane: 1.3.0\r\n")
        os.truncate(path, 65 << 20)  # sparse: no 65 MiB written
        run = run_check(windows_path(game))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(windows_path(path) + f" is larger than 64 MiB ({65 << 20} bytes), so this check does not read "
                      "it: Corvane writes a log of a few lines; delete this one, and the game writes it anew when F4SE "
                      "loads Corvane", lines_of(run))

    def test_no_log_says_what_that_means_and_makes_no_folder(self):
        game = make_game(self.root)
        run = run_check(windows_path(game))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("no Corvane.log in " + windows_path(self.logs) + ": F4SE has not loaded Corvane with this "
                      "documents folder (or the log was removed)", lines_of(run))
        self.assertEqual(os.listdir(self.documents), [])


class ModManagerFromACommandLine(PlayersDocuments):
    """A mod manager's layout: the check's verdict there, and what the
    plugin and the dry run do there."""

    def test_mod_organizer_instance_in_a_proton_prefix(self):
        """A global instance of Mod Organizer 2 run by Proton: its
        ModOrganizer.ini in the prefix's AppData\\Local, naming its folders on
        the prefix's D: (a dosdevices link to another Linux folder), the
        profile's Cyrillic name as Qt writes a byte array; overwrite turns
        the mod's only switch off."""
        games = os.path.join(self.root, "Games")
        game = make_game(games)
        prefix = os.path.join(self.root, "pfx")
        os.makedirs(os.path.join(prefix, "dosdevices"))
        os.makedirs(os.path.join(prefix, "drive_c"))
        os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
        os.symlink(games, os.path.join(prefix, "dosdevices", "d:"))
        instance = os.path.join(prefix, "drive_c", "users", "steamuser", "AppData", "Local", "ModOrganizer", "Fallout 4")
        base = os.path.join(games, "Modding", "Fallout 4")
        files = {
            os.path.join(instance, "ModOrganizer.ini"):
                b"[General]\r\ngameName=Fallout 4\r\ngamePath=@ByteArray(D:\\\\Fallout 4)\r\n"
                b"selected_profile=@ByteArray(\\xd0\\x9c\\xd0\\xbe\\xd0\\xb4\\xd1\\x8b)\r\n"
                b"[Settings]\r\nbase_directory=D:/Modding/Fallout 4\r\n",
            os.path.join(base, "profiles", "Моды", "modlist.txt"): b"+Corvane\r\n",
            os.path.join(base, "mods", "Corvane", "meta.ini"): b"[General]\r\nversion=1.3.0\r\n",
            os.path.join(base, "mods", "Corvane", "F4SE", "Plugins", "Corvane.ini"): b"[Settings]\r\niConditionA=1\r\n",
            os.path.join(base, "overwrite", "F4SE", "Plugins", "Corvane.ini"): b"[Settings]\r\niConditionA=0\r\n",
        }
        for path, content in files.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as file:
                file.write(content)
        shutil.copyfile(DLL, os.path.join(base, "mods", "Corvane", "F4SE", "Plugins", "Corvane.dll"))
        host = os.path.join(os.path.dirname(CHECK), "corvane-host.exe")
        # What the plugin does there: the mod's DLL with overwrite's file.
        plain = wine(host, "--dll", windows_path(os.path.join(base, "mods", "Corvane", "F4SE", "Plugins", "Corvane.dll")),
                     "--ini", windows_path(os.path.join(base, "overwrite", "F4SE", "Plugins", "Corvane.ini")))
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertNotIn("written ", plain.stdout.decode("utf-8"))
        for arguments, code in (
                (["--mo2", windows_path(instance)], "no-switch-on"),
                # From outside the prefix the instance is out of sight, and the check says so.
                (["--mod", windows_path(os.path.join(base, "mods", "Corvane"))], "mo2-profile-unseen")):
            with self.subTest(arguments[0]):
                run = run_check(windows_path(game), *arguments)
                self.assertEqual(run.returncode, 3, run.stderr)
                first = lines_of(run)[0]
                self.assertTrue(first.startswith("Corvane will change nothing: ") and first.endswith(f"({code})"), first)
                report = json.loads(run_check("--json", windows_path(game), *arguments).stdout.decode("utf-8"))
                self.assertEqual(list(report["verdict"].items())[:3], [("changes", False), ("sites", 0), ("code", code)])
                self.assertEqual(report["verdict"]["text"], first)
                dry = wine(host, "--game", windows_path(game), *arguments)
                self.assertEqual(dry.returncode, 3, dry.stderr)
                self.assertEqual(lines_of(dry)[0], "verdict      " + first)


class OptionsAndInputFromACommandLine(PlayersDocuments):
    """The options a player has, a wrong one, and input that is no window of
    the check's own."""

    def test_never_waits_without_a_window_of_its_own(self):
        game = make_game(self.root)
        closed = dict(stdin=None, preexec_fn=lambda: os.close(0))
        for name, options in (("input closed", closed), ("input from /dev/null", {})):
            with self.subTest(name):
                run = run_check(windows_path(game), **options)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(lines_of(run)[0], VERDICT_A)
                self.assertNotIn("Press Enter to close", lines_of(run))
        # A Linux terminal: Wine gives the program a console of its own, with
        # a hidden window; a Proton player's terminal must not wait either.
        controller, terminal = pty.openpty()
        process = subprocess.Popen([WINE, CHECK, windows_path(game)], stdin=terminal, stdout=terminal,
                                   stderr=terminal, env=environment())
        os.close(terminal)
        shown = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal's last writer is gone
                break
            if not chunk:
                break
            shown += chunk
        os.close(controller)
        self.assertEqual(process.wait(timeout=120), 0, shown)
        self.assertIn(b"Corvane will patch 1 site", shown)
        self.assertNotIn(b"Press Enter", shown)
        self.assertFalse(os.path.exists(self.saved))

    def test_help_and_version_show_a_players_options_only(self):
        run = run_check("--help")
        self.assertEqual(run.returncode, 0, run.stderr)
        usage = run.stdout.decode("utf-8")
        self.assertEqual(set(re.findall(r"--[a-z0-9][a-z0-9-]*", usage)), PLAYERS_OPTIONS)
        self.assertIn("GAME_FOLDER", usage)
        version = run_check("--version")
        self.assertEqual(version.stdout, ("corvane-check " + VERSION + "\n").encode())

    def test_a_wrong_argument_is_one_line(self):
        game = windows_path(make_game(self.root))
        for arguments, expected in (
            (["--steps", "query"], "corvane-check: unknown option --steps\n"),
            # The option by which the check starts its own worker, typed.
            (["--worker", "12", game], "corvane-check: unknown option --worker\n"),
            ([windows_path(os.path.join(self.root, "nowhere"))],
             "corvane-check: game folder " + windows_path(os.path.join(self.root, "nowhere")) + " does not exist\n"),
        ):
            with self.subTest(arguments=arguments):
                run = run_check(*arguments)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(run.stderr.decode("utf-8"), expected)


class InAWindowOfItsOwn(PlayersDocuments):
    """Started as Explorer starts it: wineconsole gives it a console window
    of its own, which the console driver reads and types into."""

    def start(self, game):
        self.process = subprocess.Popen([WINE, "wineconsole", windows_path(CHECK), windows_path(game)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=environment())
        self.addCleanup(self.end)

    def end(self):
        if self.process.poll() is None:
            # A check left waiting (a failed test) ends with its window, so
            # that the next test drives its own.
            wine(DRIVER, "close", "corvane-check.exe")
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def driver(self, *arguments):
        # The program may not have started yet: the driver finds no process.
        for _ in range(600):
            run = wine(DRIVER, *arguments)
            if run.returncode != 2:
                return run
            time.sleep(0.1)
        # What was there instead, for the failure.
        self.fail(f"no corvane-check.exe to drive ({self.running_checks()} running, wineconsole "
                  f"{'running' if self.process.poll() is None else f'ended with {self.process.returncode}'}, "
                  f"run folders {run_folders()}): {run.stdout.decode()}")

    def running_checks(self):
        return int(wine(DRIVER, "count", "corvane-check.exe").stdout)

    def wait_for_worker_folder(self):
        """The worker's plugin folder, once the plugin is in it."""
        for _ in range(600):
            for name in run_folders():
                plugin = os.path.join(temp_folder(), name, "plugin")
                if os.path.exists(os.path.join(plugin, "Corvane.dll")):
                    return plugin
            time.sleep(0.1)
        self.fail("the worker never made its folder")


class WaitsForEnterInAWindowOfItsOwn(InAWindowOfItsOwn):
    """The report shown and saved, and the wait for Enter, which an Enter
    typed while it checks does not end."""

    def test_saves_the_report_and_waits_for_enter(self):
        game = make_game(self.root)
        # The first run makes the log folder; the next finds it there, as
        # on a machine where the game has run, with the game's log in it.
        for folder_there in (False, True):
            with self.subTest(folder_there=folder_there):
                if folder_there:
                    os.remove(self.saved)
                    self.write_log("Corvane.log", b"Corvane: 1.3.0\r\n")
                self.start(game)
                # The driver shares the console once it attaches: not before
                # the check has asked whether the console is its own.
                for _ in range(1200):
                    if os.path.exists(self.saved) or self.process.poll() is not None:
                        break
                    time.sleep(0.1)
                screen = self.driver("wait-for", "corvane-check.exe", "Press Enter to close").stdout.decode()
                shown = [line for line in screen.splitlines() if line]
                self.assertEqual(shown[0], VERDICT_A)
                self.assertEqual(shown[-1], "Press Enter to close")
                self.assertIn("This report, with the details, is saved as", screen)
                self.assertIsNone(self.process.poll(), "it ended before Enter")
                with open(self.saved, "rb") as saved:
                    report = saved.read()
                self.assertNotIn(b"\n", report.replace(b"\r\n", b""))  # Windows' line ends only
                lines = report.decode("utf-8").split("\r\n")
                self.assertEqual(lines[0], VERDICT_A)
                self.assertIn(SITE_A_LINE, lines[lines.index("Details"):])
                self.driver("enter", "corvane-check.exe")
                self.assertEqual(self.process.wait(timeout=120), 0)
                self.assertEqual(self.running_checks(), 0)

    def test_an_enter_typed_while_it_checks_does_not_close_it(self):
        game = make_game(self.root, dll=WAITING_DLL)  # its load returns at the test's sign
        self.start(game)
        plugin = self.wait_for_worker_folder()
        self.driver("enter", "corvane-check.exe")
        open(os.path.join(plugin, "go"), "wb").close()  # typed while the load ran: now it may return
        waited = self.driver("wait-for", "corvane-check.exe", "Press Enter to close")
        self.assertEqual(waited.returncode, 0, waited.stdout.decode())
        # A letter typed now shows once the check reads its line. The Enter
        # typed before, had it been kept, would end that read first, and the
        # window with it: the letter would never show.
        wine(DRIVER, "type", "corvane-check.exe", "x")
        echoed = wine(DRIVER, "wait-for", "corvane-check.exe", "Press Enter to close\nx")
        self.assertEqual(echoed.returncode, 0,
                         "the Enter typed while it checked closed the window:\n" + echoed.stdout.decode())
        self.assertIsNone(self.process.poll(), "the Enter typed while it checked closed the window")
        self.driver("enter", "corvane-check.exe")
        self.process.wait(timeout=120)
        self.assertEqual(self.running_checks(), 0)


class EndsWithoutEnterInAWindowOfItsOwn(InAWindowOfItsOwn):
    """In a command prompt's window it does not wait; stopped while its
    plugin's load runs, it leaves nothing behind."""

    def test_in_a_command_prompt_it_does_not_wait(self):
        # Started from cmd.exe, the console is the prompt's: the check ends,
        # the prompt comes back for the next command, and no report is saved.
        game = make_game(self.root)
        self.process = subprocess.Popen([WINE, "wineconsole", "cmd", "/k", windows_path(CHECK), windows_path(game)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=environment(), cwd="/")
        self.addCleanup(self.end)
        prompt = self.driver("wait-for", "cmd.exe", "Z:\\>")
        still_running = self.running_checks()
        # Closing the window ends a check that waits, before the next test.
        self.driver("close", "cmd.exe")
        self.process.wait(timeout=120)
        screen = prompt.stdout.decode()
        self.assertEqual(prompt.returncode, 0, "no prompt after the check:\n" + screen)
        self.assertEqual([line for line in screen.splitlines() if line][0], VERDICT_A)
        self.assertEqual(still_running, 0)
        self.assertNotIn("Press Enter", screen)
        self.assertFalse(os.path.exists(self.saved))

    def test_ctrl_c_leaves_nothing_behind(self):
        game = make_game(self.root, dll=HANGING_DLL)  # its load never returns
        self.start(game)
        self.wait_for_worker_folder()
        self.driver("ctrl-c", "corvane-check.exe")
        self.process.wait(timeout=120)
        self.assertEqual(self.running_checks(), 0)
        self.assertEqual(run_folders(), [])
        self.assertFalse(os.path.exists(self.saved))

    def test_a_closed_window_leaves_nothing_once_it_runs_again(self):
        # Windows sends the close event, which the check handles as Ctrl-C;
        # Wine ends the window's programs at once, and the next run removes
        # what the killed one left.
        game = make_game(self.root, dll=HANGING_DLL)
        self.start(game)
        self.wait_for_worker_folder()
        self.driver("close", "corvane-check.exe")
        self.process.wait(timeout=120)
        self.assertEqual(self.running_checks(), 0)
        self.assertEqual(run_check(windows_path(make_game(os.path.join(self.root, "second")))).returncode, 0)
        self.assertEqual(run_folders(), [])


class TimedResult(unittest.TextTestResult):
    """Each test's line is followed by its time, for the record of a slow run."""

    def startTest(self, test):
        self.started = time.monotonic()
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        self.stream.writeln(f"    took {time.monotonic() - self.started:.2f} s")
        self.stream.flush()


def shares():
    """The classes of tests here, by name: each runs as a share of its own."""
    return {name: value for name, value in globals().items() if isinstance(value, type)
            and issubclass(value, PlayersDocuments) and unittest.defaultTestLoader.getTestCaseNames(value)}


if __name__ == "__main__":
    share, listed, WINE, CHECK, DLL, FIXTURES, DRIVER, HANGING_DLL, WAITING_DLL, VERSION = sys.argv[1:11]
    # A class that no share names would never run.
    if sorted(listed.split(",")) != sorted(shares()):
        sys.exit(f"the shares listed, {listed}, are not the classes of tests here: {','.join(sorted(shares()))}")
    case = shares()[share]
    if issubclass(case, InAWindowOfItsOwn) and not os.environ.get("DISPLAY"):
        print("SKIP: a window of its own needs an X display")
        sys.exit(77)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    started = time.monotonic()
    with own_prefix(WINE):
        print(f"own prefix ready in {time.monotonic() - started:.2f} s", flush=True)
        passed = unittest.TextTestRunner(verbosity=2, resultclass=TimedResult).run(suite).wasSuccessful()
    sys.exit(0 if passed else 1)
