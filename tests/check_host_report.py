#!/usr/bin/python3
"""Runs corvane-host under Wine and reads its reports with Python's own
readers: paths with non-ASCII letters come out as UTF-8, --json parses, the
docs list the options that --help lists (the dry run's table in the check's
reference, the test options in the developers' guide), and game folders that
only a Linux folder can hold (letter-case twins, long paths) give true
findings.

usage: check_host_report.py WINE64 HOST_EXE DLL DOCS
DOCS: the docs/ folder, with check.md and developers.md.
"""
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from failure_record import describe

WINE = HOST = DLL = DOCS = None

# Letters that Windows' ANSI code page here (1252) holds, so that the host
# can take them from its command line.
FOLDER_NAME = "Corvane Prüfung ß"
LOG_UNDER_DOCUMENTS = "\\My Games\\Fallout4\\F4SE\\Corvane.log"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run_host(*arguments):
    # Wine creates files with non-ASCII names only in a UTF-8 locale.
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    return subprocess.run([WINE, HOST, *arguments], capture_output=True, env=environment,
                          stdin=subprocess.DEVNULL, timeout=120)


class NonAsciiPaths(unittest.TestCase):
    def setUp(self):
        self.folder = os.path.join(tempfile.mkdtemp(), FOLDER_NAME)
        self.addCleanup(shutil.rmtree, os.path.dirname(self.folder))
        os.makedirs(os.path.join(self.folder, "Dokumente ö"))
        self.dll = os.path.join(self.folder, "Corvané.dll")
        shutil.copyfile(DLL, self.dll)
        self.ini = os.path.join(self.folder, "Einstellungen ä.ini")
        with open(self.ini, "wb") as ini:
            ini.write(b"[Settings]\r\niConditionA=1\r\n")
        self.arguments = ["--runtime", "1.10.26", "--dll", windows_path(self.dll), "--ini", windows_path(self.ini),
                          "--documents", windows_path(os.path.join(self.folder, "Dokumente ö"))]
        self.log = windows_path(os.path.join(self.folder, "Dokumente ö")) + LOG_UNDER_DOCUMENTS

    def test_json_report_parses_and_holds_the_paths(self):
        run = run_host("--json", *self.arguments)
        self.assertEqual(run.returncode, 0, run.stderr)
        report = json.loads(run.stdout.decode("utf-8"))
        self.assertEqual(report["dll"], windows_path(self.dll))
        self.assertEqual(report["log"], {"path": self.log, "written": True})
        # The settings file under the non-ASCII path was read: switch A on 1.10.26.
        self.assertEqual(report["written"], [{"offset": "0xB94ADB", "bytes": "E9 F2 00 00 00 90"}])

    def test_plain_report_is_utf8(self):
        run = run_host(*self.arguments)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.decode("utf-8").splitlines()
        self.assertIn("dll          " + windows_path(self.dll), lines)
        self.assertIn("log          " + self.log, lines)

    def test_error_line_is_utf8(self):
        missing = windows_path(os.path.join(self.folder, "fehlt ü.ini"))
        run = run_host("--ini", missing)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(run.stderr.decode("utf-8"), "corvane-host: settings file " + missing + " does not exist\n")


SITE_A = {"offset": "0xB94ADB", "bytes": "E9 F2 00 00 00 90"}
SITE_C = {"offset": "0xE9A7AA", "bytes": "EB"}


class GameFolderOnLinux(unittest.TestCase):
    """Game folders that only Linux can hold, as Wine's own lookup and
    settings reader meet them (established by probes under Wine)."""

    def make_game(self, parent, name="Fallout 4"):
        game = os.path.join(parent, name)
        os.makedirs(os.path.join(game, "Data", "F4SE", "Plugins"))
        shutil.copyfile(os.path.join(os.path.dirname(HOST), "fixtures", "Fallout4-1.10.26.0.exe"),
                        os.path.join(game, "Fallout4.exe"))
        for name in ("f4se_loader.exe", "f4se_1_10_26.dll"):
            open(os.path.join(game, name), "wb").close()
        shutil.copyfile(DLL, os.path.join(game, "Data", "F4SE", "Plugins", "Corvane.dll"))
        with open(os.path.join(game, "Data", "F4SE", "Plugins", "Corvane.ini"), "wb") as ini:
            ini.write(b"[Settings]\r\niConditionA=1\r\n")
        return game

    def run_game(self, game):
        # A documents folder of the run's own: other tests use the prefix's.
        documents = tempfile.mkdtemp(dir=self.root)
        run = run_host("--json", "--dismiss-box", "--game", windows_path(game), "--documents", windows_path(documents))
        self.assertTrue(run.stdout.startswith(b"{"), run.stderr.decode("utf-8", "replace"))
        report = json.loads(run.stdout.decode("utf-8"))
        if run.returncode not in (0, 3):
            # The whole record of a run that ended otherwise, for the failure.
            print(f"corvane-host --game {game}: exit status {run.returncode}\nstandard error: {run.stderr!r}\n"
                  f"report: {report}", flush=True)
        return run.returncode, report

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)

    def add_folder(self, game, relative, settings=None, plugin=False):
        folder = os.path.join(game, *relative.split("/"))
        os.makedirs(folder, exist_ok=True)
        if settings is not None:
            with open(os.path.join(folder, "Corvane.ini"), "wb") as ini:
                ini.write(settings)
        if plugin:
            shutil.copyfile(DLL, os.path.join(folder, "Corvane.dll"))
        return windows_path(folder)

    def test_case_twins_name_the_folder_that_wine_opens(self):
        # Wine opens, for each part of a path, the entry spelt exactly as
        # asked, else the first of any case that the folder lists; F4SE asks
        # for Data\F4SE\Plugins, the plugin for Data\F4se\Plugins\Corvane.ini.
        # The sites written show which settings file the plugin really read.
        cases = (  # name, twin, its settings, status, codes, written, the settings file the plugin reads
            ("empty twin spelt as the plugin asks", "Data/F4se/Plugins", None, 3, ["case-twins"], [],
             "Data/F4se/Plugins"),
            ("twin with its own file", "Data/F4se/Plugins", b"[Settings]\r\niConditonB=1\r\niConditionC=1\r\n", 0,
             ["case-twins", "settings-unknown-key"], [SITE_C], "Data/F4se/Plugins"),
            ("twin with every switch off", "Data/F4se/Plugins", b"[Settings]\r\niConditionC=0\r\n", 3,
             ["case-twins", "no-switch-on"], [], "Data/F4se/Plugins"),
            ("twin of Data", "data/f4se/plugins", None, 0, ["case-twins"], [SITE_A], "Data/F4SE/Plugins"),
        )
        for name, twin, settings, status, codes, written, read in cases:
            with self.subTest(name):
                game = self.make_game(tempfile.mkdtemp(dir=self.root))
                self.add_folder(game, twin, settings)
                got_status, report = self.run_game(game)
                self.assertEqual([finding["code"] for finding in report["finding"]], codes, report["finding"])
                self.assertEqual(got_status, status)
                self.assertEqual(report["written"], written)
                opened = windows_path(os.path.join(game, *read.split("/")))
                self.assertIn(opened, report["finding"][0]["text"])
                self.assertIn(windows_path(os.path.join(game, *twin.split("/"))), report["finding"][0]["text"])
                self.assertEqual(report["settings"].rsplit("\\", 1)[0], opened)
                # The verdict is one readable line: the cause, with one path at most.
                self.assertLessEqual(report["verdict"]["text"].count(windows_path(game)), 1, report["verdict"])

    def test_another_mods_twin_in_lower_case(self):
        # Data/F4SE/Plugins holds Corvane, another mod made Data/f4se/plugins:
        # which one the settings path opens depends on the order in which
        # the folder lists them.
        game = self.make_game(self.root)
        self.add_folder(game, "Data/f4se/plugins", b"[Settings]\r\niConditionC=1\r\n")
        first = next(name for name in os.listdir(os.path.join(game, "Data")) if name.lower() == "f4se")
        status, report = self.run_game(game)
        self.assertEqual(report["finding"][0]["code"], "case-twins")
        read = os.path.join(game, "Data", first, "Plugins" if first == "F4SE" else "plugins")
        self.assertIn(windows_path(os.path.join(read, "Corvane.ini")), report["finding"][0]["text"] + report["settings"])
        self.assertEqual(report["written"], [SITE_A] if first == "F4SE" else [SITE_C])
        self.assertEqual(status, 0)

    def test_settings_path_of_260_characters_reads_as_nothing(self):
        # Wine's reader opens Data\F4se\Plugins\Corvane.ini by a full path of
        # 259 characters, and none of 260: one finding says so, and nothing
        # else is reported missing, however deep the folder (289 characters
        # is deeper than Fallout4.exe's own path may be for the ANSI calls).
        tail = len("Z:") + len("/Fallout 4/Data/F4se/Plugins/Corvane.ini")
        for length, status, codes, written in ((259, 0, [], [SITE_A]), (260, 3, ["game-path-too-long"], []),
                                               (268, 3, ["game-path-too-long"], []),
                                               (289 + len("/Data/F4se/Plugins/Corvane.ini"), 3,
                                                ["game-path-too-long"], [])):
            with self.subTest(length=length):
                parent = os.path.join(self.root, str(length))
                padding = length - tail - len(parent) - 1
                # Folders of 50 letters and one of the rest: where nothing is
                # left over, the last is one letter longer (an empty name
                # would end the path in a separator, one character short).
                parts = ["x" * 50] * (padding // 51) + ["x" * (padding % 51)]
                if not parts[-1]:
                    parts[-2:] = ["x" * 51]
                game = self.make_game(os.path.join(parent, *parts))
                settings = windows_path(game) + "\\Data\\F4se\\Plugins\\Corvane.ini"
                self.assertEqual(len(settings), length)
                got_status, report = self.run_game(game)
                self.assertEqual([finding["code"] for finding in report["finding"]], codes, report["finding"])
                self.assertEqual(got_status, status)
                self.assertEqual(report["written"], written)
                self.assertEqual(report["game-version"], "1.10.26.0")
                self.assertEqual(report["settings"].lower(), settings.lower())
                self.assertEqual(report["dll"], windows_path(os.path.join(game, "Data", "F4SE", "Plugins", "Corvane.dll")))

    def test_files_that_never_end_are_not_read(self):
        # A link to /dev/zero gives bytes without end, a FIFO none (or waits
        # for a writer), and a file past the read limit is not read whole:
        # each gets a finding, and the run is what the plugin did there.
        def device(path):
            os.symlink("/dev/zero", path)

        def large(path):
            with open(path, "wb") as sparse:
                sparse.truncate(65 << 20)

        # The run is the game's where the settings file is the fault; for a
        # DLL that F4SE cannot load, the run is the default DLL's.
        cases = (  # file, how it is made, codes, the words of the first finding, whether the run is the game's
            ("Corvane.dll", device, ["dll-damaged"], "Corvane.dll is a device, not a DLL", False),
            ("Corvane.dll", os.mkfifo, ["dll-damaged"], "Corvane.dll is a pipe (FIFO), not a DLL", False),
            ("Corvane.dll", large, ["dll-damaged"],
             f"Corvane.dll is larger than 64 MiB ({65 << 20} bytes), far larger than any Corvane build", False),
            ("Corvane.ini", device, ["settings-unreadable"], "Corvane.ini is a device, not a file", True),
            ("Corvane.ini", os.mkfifo, ["settings-unreadable"], "Corvane.ini is a pipe (FIFO), not a file", True),
            # The settings reader reads it (65 MiB of zeros: no switch on); the check does not.
            ("Corvane.ini", large, ["settings-too-large"], "Corvane.ini is larger than 64 MiB", True),
        )
        for name, make, codes, words, as_the_game in cases:
            with self.subTest(name=name, made=make.__name__):
                game = self.make_game(tempfile.mkdtemp(dir=self.root))
                path = os.path.join(game, "Data", "F4SE", "Plugins", name)
                os.remove(path)
                make(path)
                status, report = self.run_game(game)
                self.assertEqual([finding["code"] for finding in report["finding"]], codes, report["finding"])
                self.assertIn(words, report["finding"][0]["text"])
                self.assertEqual(status, 3)
                # A warning alone: the run, which wrote nothing, decides.
                self.assertEqual(report["verdict"]["code"], "nothing-written" if codes == ["settings-too-large"] else codes[0])
                # One readable line: the cause alone, not what follows from it.
                self.assertEqual(report["verdict"]["text"].count("change nothing"), 1, report["verdict"])
                self.assertEqual(report["run"]["as-the-game"], as_the_game)
                if as_the_game:
                    self.assertEqual(report["written"], [])  # the plugin read no switch on

    def test_vortex_deployed_by_symbolic_links(self):
        # Vortex's symlink deployment, without its marker or its list: the
        # links from Data into the staging folder tell it, and Data counts.
        game = self.make_game(self.root)
        plugins = os.path.join(game, "Data", "F4SE", "Plugins")
        staged = self.add_folder(self.root, "Vortex/mods/Corvane-1-3-0/F4SE/Plugins",
                                 b"[Settings]\r\niConditionC=1\r\n", plugin=True)
        for name in ("Corvane.dll", "Corvane.ini"):
            os.remove(os.path.join(plugins, name))
            os.symlink(os.path.join(self.root, "Vortex", "mods", "Corvane-1-3-0", "F4SE", "Plugins", name),
                       os.path.join(plugins, name))
        mod = staged.rsplit("\\", 2)[0]
        documents = tempfile.mkdtemp(dir=self.root)
        run = run_host("--json", "--dismiss-box", "--game", windows_path(game), "--mod", mod, "--documents",
                       windows_path(documents))
        report = json.loads(run.stdout.decode("utf-8"))
        self.assertEqual(report["finding"], [])
        self.assertEqual(run.returncode, 0)
        self.assertIn("in Vortex's staging folder", report["mod"])
        self.assertEqual(report["written"], [SITE_C])  # the staged settings, which the links show to the game

    def test_game_folder_in_other_scripts(self):
        # Letters outside Windows-1252, and a link to such a folder: the
        # plugin reads its relative settings path there, and the check too.
        # The deep one is 300 bytes long in UTF-8, and 200 characters.
        deep = "Ж" * (200 - len(windows_path(self.root)) - 60)
        for name, linked, under in (("Фоллаут 4", False, ""), ("フォールアウト4", False, ""), ("Фоллаут 4", True, ""),
                                    ("Фоллаут 4", False, deep)):
            with self.subTest(name=name, linked=linked, deep=bool(under)):
                parent = tempfile.mkdtemp(dir=self.root)
                if under:
                    parent = os.path.join(parent, under)
                    os.makedirs(parent)
                game = self.make_game(parent, name)
                if linked:
                    os.symlink(game, os.path.join(parent, "Fallout 4"))
                    game = os.path.join(parent, "Fallout 4")
                status, report = self.run_game(game)
                self.assertEqual(report["finding"], [])
                self.assertEqual(status, 0)
                self.assertEqual(report["written"], [SITE_A])
                self.assertEqual(report["game"], windows_path(game))
                self.assertTrue(report["verdict"]["changes"])
                self.assertEqual(report["verdict"]["sites"], 1)


class FolderClosedToTheAccount(unittest.TestCase):
    """Data\\F4SE\\Plugins that the account running the game cannot list:
    F4SE, run as that account, loads nothing from it, and the findings name
    that folder, not files that no one can see. As root (who reads every
    folder) the host runs as the user nobody, in a Wine prefix of its own."""

    def test_plugins_folder_that_cannot_be_read(self):
        # Where nobody can reach it, when nobody runs the host.
        scratch = tempfile.mkdtemp(dir="/tmp" if os.geteuid() == 0 else None)
        self.addCleanup(shutil.rmtree, scratch)
        os.chmod(scratch, 0o755)
        game = GameFolderOnLinux.make_game(self, scratch)
        plugins = os.path.join(game, "Data", "F4SE", "Plugins")
        command, environment = [WINE, HOST], dict(os.environ, LC_ALL="C.UTF-8")
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("root runs the host as nobody, with setpriv, which is missing")
            account = pwd.getpwnam("nobody")
            # Nobody's own copy of the programs and a prefix of its own.
            own = os.path.join(scratch, "nobody")
            os.makedirs(os.path.join(own, "home"))
            for program in (HOST, DLL):
                shutil.copy(program, own)
            for folder, _, files in os.walk(own):
                os.chown(folder, account.pw_uid, account.pw_gid)
                for name in files:
                    os.chown(os.path.join(folder, name), account.pw_uid, account.pw_gid)
            command = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}", "--clear-groups", WINE,
                       os.path.join(own, os.path.basename(HOST))]
            environment.update(HOME=os.path.join(own, "home"), WINEPREFIX=os.path.join(own, "prefix"),
                               WINEDEBUG="-all", TMPDIR=own)
            environment.pop("WINESERVER", None)
            os.chmod(plugins, 0o700)
        else:
            os.chmod(plugins, 0)
        self.addCleanup(os.chmod, plugins, 0o755)
        run = subprocess.run([*command, "--json", "--dismiss-box", "--game", windows_path(game)], capture_output=True,
                             env=environment, stdin=subprocess.DEVNULL, timeout=280)
        self.assertTrue(run.stdout.startswith(b"{"), f"exit status {run.returncode}; stdout {run.stdout[:300]!r}; "
                        f"stderr: {run.stderr.decode('utf-8', 'replace')}")
        report = json.loads(run.stdout.decode("utf-8"))
        self.assertEqual(run.returncode, 3, report)
        self.assertEqual([finding["code"] for finding in report["finding"]], ["dll-unreadable", "settings-unreadable"],
                         report["finding"])
        self.assertEqual(report["verdict"]["code"], "dll-unreadable")
        self.assertIn(windows_path(plugins) + " cannot be read", report["verdict"]["text"])
        for finding in report["finding"]:
            self.assertIn("the folder " + windows_path(plugins) + " cannot be read", finding["text"])


def help_options(usage, group):
    """The options of one group of the usage, with their value names."""
    section = usage.split(group + ":\n", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^  (--[a-z0-9-]+(?: \S+)?)", section, re.MULTILINE)


def read_doc(name):
    with open(os.path.join(DOCS, name), encoding="utf-8") as page:
        return page.read()


class Docs(unittest.TestCase):
    def setUp(self):
        run = run_host("--help")
        self.assertEqual(run.returncode, 0, describe([WINE, HOST, "--help"], run.returncode, run.stdout, run.stderr))
        self.usage = run.stdout.decode("utf-8")

    def test_option_table_lists_the_options_of_help(self):
        table = re.findall(r"^\| `(--[^`]+)` \|", read_doc("check.md"), re.MULTILINE)
        self.assertEqual(table, help_options(self.usage, "Options"))

    def test_test_options_are_named(self):
        guide = read_doc("developers.md")
        options = help_options(self.usage, "Test options (the tests use these)")
        self.assertTrue(options)
        for option in options:
            self.assertIn("`" + option.split()[0], guide)


if __name__ == "__main__":
    WINE, HOST, DLL, DOCS = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
