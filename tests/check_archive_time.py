#!/usr/bin/python3
"""The release archive's entry time is the commit's at every build: a build
folder that built an older commit first packs the current one byte for byte
as a fresh build does; an empty SOURCE_DATE_EPOCH counts as unset (git's
time, no warning); a set one wins; a tree that is no git checkout, even one
inside another repository's folder, gets the files' own times and the
warning; builders in time zones a day apart get the same bytes, each
entry's date and time in UTC.

usage: check_archive_time.py SOURCE_DIR VERSION [TEST]...
(TEST: a class, OlderCommitFirst or FreshTree, or one of its methods as
Class.method; all when none. The builds take CORVANE_BUILD_JOBS jobs, else
one per core.)

The archive takes its time at every build, so FreshTree's cases share one
build of the DLL in one fresh clone, and each case's own build only packs
the archive again; OlderCommitFirst builds in a folder of its own.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

SOURCE_DIR = VERSION = None

EXTENDED_TIMESTAMP = 0x5455
OLDER, NEWER, GIVEN, OUTER = 1600000000, 1700000000, 1650000000, 1500000000
NEWER_IN_UTC = (2023, 11, 14, 22, 13, 20)
# A day apart: UTC+14 and UTC-10 (in November, NEWER's month).
TIME_ZONES = {"Pacific/Kiritimati": "+1400", "America/Adak": "-1000"}
WARNING = "warning: No SOURCE_DATE_EPOCH and no git commit: the archive gets the files' own times"


def git(folder, *arguments, date=None):
    """git in folder, with no configuration of the user's or the system's."""
    environment = dict(os.environ, GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1",
                       GIT_AUTHOR_NAME="Corvane test", GIT_AUTHOR_EMAIL="test@corvane.invalid",
                       GIT_COMMITTER_NAME="Corvane test", GIT_COMMITTER_EMAIL="test@corvane.invalid")
    if date is not None:
        environment["GIT_AUTHOR_DATE"] = environment["GIT_COMMITTER_DATE"] = f"@{date} +0000"
    return subprocess.run(["git", "-C", folder, *arguments], env=environment, check=True,
                          capture_output=True, text=True).stdout


def source_files():
    """The tree's files, without what builds make."""
    if subprocess.run(["git", "-C", SOURCE_DIR, "rev-parse", "--git-dir"], capture_output=True).returncode == 0:
        listed = git(SOURCE_DIR, "ls-files", "-z", "--cached", "--others", "--exclude-standard")
        return [name for name in listed.split("\0") if name and os.path.isfile(os.path.join(SOURCE_DIR, name))]
    names = []
    for folder, subfolders, files in os.walk(SOURCE_DIR):
        subfolders[:] = [name for name in subfolders if folder != SOURCE_DIR or name not in ("build", "dist", ".git")]
        names += [os.path.relpath(os.path.join(folder, name), SOURCE_DIR) for name in files]
    return names


def copy_sources(tree):
    for name in source_files():
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE_DIR, name), os.path.join(tree, name))


def build(tree, **environment):
    """The release archive, built as build.sh builds it: configured once,
    then only built. Gives the build's output."""
    env = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
    env.update(environment)
    jobs = os.environ.get("CORVANE_BUILD_JOBS") or str(os.cpu_count())
    commands = [["cmake", "--build", "--preset", "release", "-j", jobs, "--target", "release_archive"]]
    if not os.path.exists(os.path.join(tree, "build", "release", "CMakeCache.txt")):
        commands.insert(0, ["cmake", "--preset", "release"])
    output = ""
    for command in commands:
        run = subprocess.run(command, cwd=tree, env=env, capture_output=True, text=True)
        output += run.stdout + run.stderr
        if run.returncode != 0:
            raise AssertionError(f"{' '.join(command)} in {tree} failed:\n{output}")
    return output


def archive(tree):
    return os.path.join(tree, "build", "release", f"Corvane-{VERSION}.zip")


def entry_times(tree):
    """Each entry's name and time in seconds, from its extended timestamp."""
    times = {}
    with zipfile.ZipFile(archive(tree)) as packed:
        for info in packed.infolist():
            field, size, flags, seconds = struct.unpack("<HHBl", info.extra[:9])
            assert (field, size, flags) == (EXTENDED_TIMESTAMP, 5, 1), info.extra
            times[info.filename] = seconds
    return times


def make_trees(work):
    """In work, inside another repository's folder whose commit is none of
    theirs: history, an older commit (whose README differs) and the current
    one on it, and fresh, a clone of it. Gives (history, older's id, fresh)."""
    git(work, "init", "-q")
    git(work, "commit", "-q", "--allow-empty", "-m", "outer", date=OUTER)
    history = os.path.join(work, "history")
    copy_sources(history)
    git(history, "init", "-q")
    with open(os.path.join(history, "README.md"), "a") as readme:
        readme.write("\nAn older commit.\n")
    git(history, "add", "-A")
    git(history, "commit", "-q", "-m", "older", date=OLDER)
    older = git(history, "rev-parse", "HEAD").strip()
    copy_sources(history)
    git(history, "commit", "-q", "-a", "-m", "current", date=NEWER)
    fresh = os.path.join(work, "fresh")
    git(work, "clone", "-q", history, fresh)
    return history, older, fresh


class ArchiveTimeCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.history, cls.older, cls.fresh = make_trees(cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def assertAllTimes(self, tree, seconds):
        times = entry_times(tree)
        self.assertEqual(sorted(times), ["F4SE/Plugins/Corvane.dll", "F4SE/Plugins/Corvane.ini"])
        self.assertEqual(times, dict.fromkeys(times, seconds))


class FreshTree(ArchiveTimeCase):
    """The fresh clone, built once; each case builds it again."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        build(cls.fresh)

    def test_builders_time_zone_changes_nothing(self):
        packed_bytes = []
        for zone, offset in TIME_ZONES.items():
            # Unknown to this machine, the zone would be UTC and show nothing.
            shown = subprocess.run(["date", "-d", f"@{NEWER}", "+%z"], env=dict(os.environ, TZ=zone),
                                   capture_output=True, text=True, check=True).stdout.strip()
            self.assertEqual(shown, offset, zone)
            build(self.fresh, TZ=zone)
            with zipfile.ZipFile(archive(self.fresh)) as packed:
                stamps = {info.filename: info.date_time for info in packed.infolist()}
            self.assertEqual(stamps, dict.fromkeys(stamps, NEWER_IN_UTC), zone)
            with open(archive(self.fresh), "rb") as built:
                packed_bytes.append(built.read())
        self.assertTrue(packed_bytes[0] == packed_bytes[1], "the archive differs between the two time zones")

    def test_empty_source_date_epoch_counts_as_unset(self):
        output = build(self.fresh, SOURCE_DATE_EPOCH="")
        self.assertAllTimes(self.fresh, NEWER)
        self.assertNotIn("warning", output)

    def test_source_date_epoch_given_wins(self):
        build(self.fresh, SOURCE_DATE_EPOCH=str(GIVEN))
        self.assertAllTimes(self.fresh, GIVEN)

    def test_no_git_checkout_gets_the_files_own_times(self):
        checkout = os.path.join(self.fresh, ".git")
        os.rename(checkout, checkout + "-away")
        try:
            output = build(self.fresh, SOURCE_DATE_EPOCH="")
        finally:
            os.rename(checkout + "-away", checkout)
        self.assertIn(WARNING, output)
        stage = os.path.join(self.fresh, "build", "release", "stage")
        self.assertEqual(entry_times(self.fresh),
                         {name: int(os.stat(os.path.join(stage, name)).st_mtime) for name in entry_times(self.fresh)})
        self.assertNotIn(OUTER, entry_times(self.fresh).values())


class OlderCommitFirst(ArchiveTimeCase):
    def test_older_commit_built_first_changes_nothing(self):
        git(self.history, "checkout", "-q", self.older)
        build(self.history)
        self.assertAllTimes(self.history, OLDER)
        git(self.history, "checkout", "-q", "-")
        build(self.history)
        self.assertAllTimes(self.history, NEWER)
        build(self.fresh)
        with open(archive(self.history), "rb") as one, open(archive(self.fresh), "rb") as two:
            self.assertTrue(one.read() == two.read(), "the archive differs from a fresh build's")


if __name__ == "__main__":
    SOURCE_DIR, VERSION = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
