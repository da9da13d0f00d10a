"""Builds of the tree, one at a time (two builds in one build folder at once
can write corrupt objects that both report as built), and the release build
that build.sh makes: its outputs go into dist/ by renames, so that a dry run
or a test that reads dist/ at the time never sees half a file."""
import contextlib
import fcntl
import glob
import os
import shutil
import subprocess

from . import cache, processes
from .failure import Failure

# The release build: its targets, and the files it puts in dist/ (build
# folder relative paths; the archive's name carries the version).
RELEASE_TARGETS = ("Corvane", "corvane-host", "release_archive", "check_archive")
RELEASE_OUTPUTS = ("bin/Corvane.dll", "Corvane-[0-9]*.zip", "bin/corvane-host.exe", "bin/corvane-check.exe",
                   "Corvane-Check-*.zip")
# The presets' generator (CMakePresets.json).
GENERATOR = "Ninja"
# What dry runs need, and the sources that make them stale.
STALE_OUTPUTS = ("dist/Corvane.dll", "dist/corvane-host.exe", "dist/corvane-check.exe")
SOURCES = ("plugin", "platform", "patcher", "log", "common", "stand_in", "check", "engine", "programs", "bench",
           "release", "cmake", "CMakeLists.txt", "CMakePresets.json")


def jobs():
    """The build's job count: CORVANE_BUILD_JOBS (the test suite gives each
    test that builds its share of the cores), else one per core."""
    given = os.environ.get("CORVANE_BUILD_JOBS", "")
    if given:
        if not given.isdigit() or int(given) < 1:
            raise Failure(f"CORVANE_BUILD_JOBS={given} is not a positive whole number")
        return given
    return str(os.cpu_count() or 1)


@contextlib.contextmanager
def lock(tree):
    """Holds build/.lock of TREE (waiting for another build of it)."""
    try:
        os.makedirs(os.path.join(tree, "build"), exist_ok=True)
        fd = os.open(os.path.join(tree, "build", ".lock"), os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC,
                     0o644)
    except OSError:
        raise Failure(f"cannot build: {tree}/build is not writable by {cache.user_name()}") from None
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def check(command, what, **options):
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
    os.makedirs(dist, exist_ok=True)
    placed = []
    for pattern in RELEASE_OUTPUTS:
        for file in sorted(glob.glob(os.path.join(tree, "build", "release", pattern))):
            name = os.path.basename(file)
            new = os.path.join(dist, f".{name}.new")
            shutil.copyfile(file, new)
            shutil.copymode(file, new)
            os.replace(new, os.path.join(dist, name))
            placed.append(os.path.join(dist, name))
    # Archives of other versions go once the new ones are in place: a test
    # beside the build never finds the archive missing.
    for old in glob.glob(os.path.join(dist, "Corvane-*.zip")):
        if old not in placed:
            os.unlink(old)
    return placed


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
