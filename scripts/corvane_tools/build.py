"""Builds of the tree, one at a time (two builds in one build folder at once
can write corrupt objects that both report as built), and the release build
that build.sh makes: its outputs go into dist/ by renames, so that a dry run
or a test that reads dist/ at the time never sees half a file."""
import contextlib
import errno
import fcntl
import glob
import os
import re
import shutil
import stat
import subprocess

from . import cache, processes, run, trust
from .failure import Failure

# The release build: its targets, and the files it puts in dist/ (build
# folder relative paths; the archive's name carries the version).
RELEASE_TARGETS = ("Corvane", "corvane-host", "release_archive", "check_archive")
RELEASE_OUTPUTS = ("bin/Corvane.dll", "Corvane-[0-9]*.zip", "bin/corvane-host.exe", "bin/corvane-check.exe",
                   "Corvane-Check-*.zip")
# The names of the archives that the release build makes, of any version:
# the archives of other versions in dist/ go, and nothing else.
ARCHIVE_NAME = re.compile(r"Corvane-(Check-)?[0-9]+\.[0-9]+\.[0-9]+\.zip")
# What a compiler job may take, about: jobs are fewer when memory is short.
MEMORY_PER_JOB = 1536 * 1024 * 1024
# The presets' generator (CMakePresets.json).
GENERATOR = "Ninja"
# What dry runs need, and the sources that make them stale.
STALE_OUTPUTS = ("dist/Corvane.dll", "dist/corvane-host.exe", "dist/corvane-check.exe")
SOURCES = ("plugin", "platform", "patcher", "log", "common", "stand_in", "check", "engine", "programs", "bench",
           "release", "cmake", "CMakeLists.txt", "CMakePresets.json")


def available_memory():
    """MemAvailable of /proc/meminfo in bytes, or None."""
    try:
        with open("/proc/meminfo") as file:
            for line in file:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return None


def jobs():
    """The build's job count: CORVANE_BUILD_JOBS (the test suite gives each
    test that builds its share of the cores), else as many as cores, fewer
    when the memory that is free would not hold them; at least one."""
    given = os.environ.get("CORVANE_BUILD_JOBS", "")
    if given:
        if not given.isdigit() or int(given) < 1:
            raise Failure(f"CORVANE_BUILD_JOBS={given} is not a positive whole number")
        return given
    count = os.cpu_count() or 1
    memory = available_memory()
    if memory is not None:
        count = min(count, memory // MEMORY_PER_JOB)
    return str(max(1, count))


def open_trusted(path, what):
    """A descriptor of the folder PATH (a link to it is followed), which
    must be the user's own: the build writes and runs what is in it."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        trust.check(fd, path)
    except trust.Untrusted as doubt:
        os.close(fd)
        raise Failure(f"cannot build: {doubt}: {what}") from None
    return fd


def make_folder(path):
    """PATH made if missing; a link to nowhere is said as such."""
    if os.path.islink(path) and not os.path.exists(path):
        raise Failure(f"cannot build: {path} is a symbolic link to {os.readlink(path)}, which does not exist: "
                      "make that folder or remove the link")
    try:
        os.makedirs(path, exist_ok=True)
    except OSError:
        raise Failure(f"cannot build: {path} is not writable by {cache.user_name()}") from None


@contextlib.contextmanager
def lock(tree):
    """Holds build/.lock of TREE (waiting for another build of it)."""
    folder = os.path.join(tree, "build")
    make_folder(folder)
    folder_fd = open_trusted(folder, "build as its owner, or remove it")
    try:
        fd = os.open(".lock", os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o644,
                     dir_fd=folder_fd)
    except OSError as error:
        if error.errno == errno.ELOOP:
            raise Failure(f"cannot build: {folder}/.lock is a symbolic link: remove it") from None
        raise Failure(f"cannot build: {folder} is not writable by {cache.user_name()}") from None
    finally:
        os.close(folder_fd)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def check(command, what, **options):
    """Runs COMMAND, a step of the build, with the run's scratch folder as
    its TMPDIR: the compiler's temporary files go with the run, however it
    ends."""
    if run.scratch:
        options.setdefault("env", dict(os.environ, TMPDIR=run.scratch))
    status = processes.run(command, **options)
    if status != 0:
        raise Failure(f"{what} failed (exit code {status})")


def newest_cmake_file(tree):
    newest = os.stat(os.path.join(tree, "CMakePresets.json")).st_mtime_ns
    for folder, subfolders, files in os.walk(tree):
        subfolders[:] = [name for name in subfolders if os.path.join(folder, name) not in
                         (os.path.join(tree, skipped) for skipped in ("build", "dist", ".git"))]
        for name in files:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                newest = max(newest, os.stat(os.path.join(folder, name)).st_mtime_ns)
    return newest


def configure(tree, preset, stderr=None):
    """Configures build/PRESET unless it is configured after every CMake
    file changed. (cmake --build configures again itself, but a target
    that a change added is unknown to the build files until then.)"""
    configured = os.path.join(tree, "build", preset, "CMakeCache.txt")
    if os.path.exists(configured) and os.stat(configured).st_mtime_ns > newest_cmake_file(tree):
        return
    command = ["cmake", "--preset", preset]
    # A folder that another generator configured (Makefiles, before the
    # presets named Ninja) is configured afresh: CMake refuses to switch.
    if os.path.exists(configured) and configured_generator(configured) != GENERATOR:
        command.append("--fresh")
    check(command, f"cmake --preset {preset}", cwd=tree, stdout=subprocess.DEVNULL, stderr=stderr)


def configured_generator(cache_file):
    with open(cache_file, encoding="utf-8", errors="replace") as file:
        for line in file:
            if line.startswith("CMAKE_GENERATOR:INTERNAL="):
                return line.split("=", 1)[1].strip()
    return None


def build(tree, preset, targets=(), stdout=None, stderr=None):
    command = ["cmake", "--build", "--preset", preset, "-j", jobs()]
    if targets:
        command += ["--target", *targets]
    check(command, f"the {preset} build", cwd=tree, stdout=stdout, stderr=stderr)


def release(tree, stdout=None, stderr=None):
    """The release build, into dist/; returns the paths it put there.
    STDOUT, STDERR: where the build's output goes."""
    configure(tree, "release", stderr)
    build(tree, "release", RELEASE_TARGETS, stdout, stderr)
    dist = os.path.join(tree, "dist")
    make_folder(dist)
    dist_fd = open_trusted(dist, "remove it, or build as its owner")
    try:
        placed = []
        for pattern in RELEASE_OUTPUTS:
            for file in sorted(glob.glob(os.path.join(tree, "build", "release", pattern))):
                place(file, dist_fd)
                placed.append(os.path.basename(file))
        # Archives of other versions go once the new ones are in place: a
        # test beside the build never finds the archive missing. Only in a
        # dist folder of the tree's own: a link may lead to anyone's files.
        if not os.path.islink(dist):
            with os.scandir(dist_fd) as entries:
                for entry in entries:
                    if (ARCHIVE_NAME.fullmatch(entry.name) and entry.name not in placed
                            and entry.is_file(follow_symlinks=False)):
                        os.unlink(entry.name, dir_fd=dist_fd)
    finally:
        os.close(dist_fd)
    return [os.path.join(dist, name) for name in placed]


def place(file, dist_fd):
    """Copies FILE into the folder DIST_FD by a rename, with its mode."""
    name = os.path.basename(file)
    new = f".{name}.new"
    try:
        os.unlink(new, dir_fd=dist_fd)
    except FileNotFoundError:
        pass
    mode = stat.S_IMODE(os.stat(file).st_mode)
    with open(file, "rb") as source:
        target = os.open(new, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, mode,
                         dir_fd=dist_fd)
        with open(target, "wb") as copy:
            shutil.copyfileobj(source, copy)
            os.fchmod(copy.fileno(), mode)
    os.replace(new, name, src_dir_fd=dist_fd, dst_dir_fd=dist_fd)


def newest_source(tree):
    newest = 0
    for name in SOURCES:
        top = os.path.join(tree, name)
        if not os.path.exists(top):
            continue
        newest = max(newest, os.stat(top).st_mtime_ns)
        for folder, subfolders, files in os.walk(top):
            for entry in subfolders + files:
                try:
                    newest = max(newest, os.lstat(os.path.join(folder, entry)).st_mtime_ns)
                except FileNotFoundError:
                    pass
    return newest


def release_stale(tree):
    """Some output of the release build is missing or older than a source."""
    try:
        built = min(os.stat(os.path.join(tree, output)).st_mtime_ns for output in STALE_OUTPUTS)
    except FileNotFoundError:
        return True
    return newest_source(tree) > built
