"""A Wine prefix of a test's own, cloned from the suite's (WINEPREFIX): the
test may change its registry and fill its temp folder while other tests run
in the suite's. Wine's programs and libraries are hard links (nothing writes
them), the registry and the other files that Wine writes are copies; the
prefix's temp folders start empty. The suite's tests go on meanwhile: a
file that goes while it is cloned is left out."""
import contextlib
import errno
import os
import re
import shutil
import subprocess
import tempfile

from failure_record import describe

# The files that the prepared prefix lists as written by Wine (copied).
PRIVATE_LIST = ".corvane-private"
TEMP_FOLDERS = re.compile(r"drive_c/users/[^/]+/AppData/Local/Temp|drive_c/windows/temp", re.I)


def private_names(source):
    try:
        with open(os.path.join(source, PRIVATE_LIST), encoding="utf-8", errors="surrogateescape") as file:
            return set(file.read().splitlines())
    except FileNotFoundError:
        return set()


def place_file(source_path, target_path, copy):
    """Links or copies one file; False when it went meanwhile."""
    try:
        if not copy:
            try:
                os.link(source_path, target_path)
                return True
            except OSError as error:
                if error.errno in (errno.ENOENT, errno.ENOSPC, errno.EDQUOT):
                    raise
        shutil.copy2(source_path, target_path, follow_symlinks=False)
        return True
    except FileNotFoundError:
        return False


def clone_prefix(source, target):
    private = private_names(source)
    for folder, subfolders, files in os.walk(source):
        relative = os.path.relpath(folder, source)
        here = target if relative == "." else os.path.join(target, relative)
        os.makedirs(here, exist_ok=True)
        if TEMP_FOLDERS.fullmatch(relative):
            subfolders[:] = []
            continue
        for name in [name for name in subfolders if os.path.islink(os.path.join(folder, name))]:
            os.symlink(os.readlink(os.path.join(folder, name)), os.path.join(here, name))
            subfolders.remove(name)
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), os.path.join(here, name))
                continue
            name_in_prefix = name if relative == "." else f"{relative}/{name}"
            place_file(path, os.path.join(here, name), name_in_prefix in private or name.endswith(".reg"))


@contextlib.contextmanager
def own_prefix(wine):
    """Sets WINEPREFIX to a clone of the suite's prefix, with a persistent
    wineserver of its own (a Wine process beside a server that is not
    listening yet can fail under load), for the time of the block; then
    ends that server and its processes and removes the clone. WINE: the
    wine64 to boot it with."""
    suite_prefix = os.environ["WINEPREFIX"]
    folder = tempfile.mkdtemp(prefix="own-prefix.")
    prefix = os.path.join(folder, "prefix")
    try:
        clone_prefix(suite_prefix, prefix)
        os.environ["WINEPREFIX"] = prefix
        # The server, and the prefix's services started by a boot with no
        # pipe of the test's: a service started by the first command of a
        # test would hold that command's output open. Their words go to a
        # file (the services keep it open), for the record of a failure.
        said = os.path.join(folder, "start.log")
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for command in (["wineserver", "-p"], [wine, "wineboot"]):
                with open(said, "ab") as output:
                    status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=output, stderr=output).returncode
                if status != 0:
                    with open(said, "rb") as output:
                        raise AssertionError("the test's own Wine prefix did not start: "
                                             + describe(command, status, output.read()))
            yield prefix
        finally:
            subprocess.run(["wineserver", "-k"], **quiet)
            subprocess.run(["wineserver", "-w"], **quiet)
    finally:
        os.environ["WINEPREFIX"] = suite_prefix
        shutil.rmtree(folder, ignore_errors=True)
