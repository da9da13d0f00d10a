"""The work of build.sh, test.sh and bench.sh (dry-run.sh's is in
dry_run.py)."""
import json
import os
import re
import subprocess
import sys
import time

from . import build, cache, display, processes, run, wine
from .failure import Failure

# Test programs to a prefix: with the suite's one prefix its wineserver was
# busy all the time and the test programs took three times as long.
PROGRAMS_PER_PREFIX = 3
# CTest's jobs for each of the build's: most tests spend most of their time
# waiting (for Wine's server, a process, a time limit), and with one job a
# core a third of the cores stood idle while the test programs ran. A test
# that builds still takes as many of the jobs as its build does.
TESTS_PER_BUILD_JOB = 2


def build_command(tree, arguments):
    def work():
        run.note_phase("build")
        with build.lock(tree):
            placed = build.release(tree)
        for path in placed:
            print(f"Built {path}")
        return 0
    run.main("build", work)


def test_command(tree, arguments):
    def work():
        run.note_phase("build")
        with build.lock(tree):
            build.configure(tree, "test")
            build.build(tree, "test")
            # The release build too: the dry run's test runs dist/corvane-host.exe.
            build.release(tree, stdout=subprocess.DEVNULL)
        shown_display = display.Display(run.scratch, run.own_display)
        run.note_phase("prefix")
        wine_dirs = cache.prepare(run.scratch, test_prefixes())
        shown_display.wait()
        run.note_phase("tests")
        envs = [wine.environment(wine_dir) for wine_dir in wine_dirs]
        wine.start_sessions(envs)
        env = dict(envs[0], CORVANE_TEST_PREFIXES=write_prefix_pool(envs))
        # (A --test-dir among ARGUMENTS wins: the suite's own runs of test.sh
        # keep their CTest logs out of the suite's.)
        return processes.run(["ctest", "--test-dir", os.path.join(tree, "build", "test"), "--output-on-failure",
                              "-j", str(test_jobs()), *arguments], cwd=tree, env=env)
    run.main("test", work)


def test_jobs():
    return TESTS_PER_BUILD_JOB * int(build.jobs())


def test_prefixes():
    """How many prefixes the test programs share out (a wineserver serves its
    prefix's processes one request at a time): one for every few of CTest's
    jobs."""
    return max(1, test_jobs() // PROGRAMS_PER_PREFIX)


def write_prefix_pool(envs):
    """The file that tells the test programs' runner (tests/wine_emulator.py)
    the prefixes to choose from: a JSON list of each one's HOME, TMPDIR and
    WINEPREFIX (a path's bytes that are not UTF-8 as JSON's escapes of
    surrogates, which os.environ turns back into those bytes)."""
    path = os.path.join(run.scratch, "test-prefixes.json")
    pool = [{name: env[name] for name in ("HOME", "TMPDIR", "WINEPREFIX")} for env in envs]
    with open(path, "w", encoding="ascii") as file:
        json.dump(pool, file)
    return path


def parse_runs(arguments, default):
    if len(arguments) > 1:
        raise Failure("one RUNS at most")
    if not arguments:
        return default
    if not re.fullmatch(r"[0-9]+", arguments[0]) or int(arguments[0]) < 1:
        raise Failure("RUNS must be a positive whole number")
    return int(arguments[0])


def bench_dry_runs(tree, runs):
    run.note_phase("build")
    with build.lock(tree):
        build.release(tree, stdout=subprocess.DEVNULL)
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(run.scratch, "cache"), TMPDIR=run.scratch)
    run.note_phase("measure")
    times = os.path.join(run.scratch, "times")
    for number in range(runs + 1):
        start = time.time()
        status = processes.run([os.path.join(tree, "dry-run.sh"), "--runtime", "1.10.26", "--set", "iConditionA=1"],
                               env=env, stdout=subprocess.DEVNULL)
        if status != 0:
            raise Failure(f"dry run {number} failed (exit code {status})")
        with open(times, "a") as file:
            file.write(f"{number} {start} {time.time()}\n")
    return processes.run([sys.executable, os.path.join(tree, "bench", "dry_run_summary.py"), times])


def bench_load(tree, runs):
    """RUNS fresh corvane-host processes for each plugin, alternating, in one
    booted prefix."""
    run.note_phase("build")
    with build.lock(tree):
        build.configure(tree, "release")
        build.build(tree, "release", ("Corvane", "corvane-host", "EmptyPlugin"), stdout=subprocess.DEVNULL)
    run.note_phase("prefix")
    [wine_dir] = cache.prepare(run.scratch)
    run.note_phase("measure")
    env = wine.environment(wine_dir)
    wine.start_sessions([env])
    binaries = os.path.join(tree, "build", "release", "bin")
    switches = [word for key in "ABCDEFGHIJ" for word in ("--set", f"iCondition{key}=1")]
    times = os.path.join(run.scratch, "times")
    for _ in range(runs):
        for plugin in ("Corvane.dll", "EmptyPlugin.dll"):
            host = processes.start([wine.WINE, os.path.join(binaries, "corvane-host.exe"), "--time", "--dll",
                                    os.path.join(binaries, plugin), *switches], env=env, stdout=subprocess.PIPE)
            output, _ = host.communicate()
            elapsed = [line.split() for line in output.decode("utf-8", "replace").splitlines()
                       if line.startswith("elapsed")]
            if host.returncode != 0 or not elapsed:
                raise Failure(f"corvane-host --time on {plugin} failed (exit code {host.returncode})")
            with open(times, "a") as file:
                file.write(f"{plugin} {elapsed[0][1]}\n")
    return processes.run([sys.executable, os.path.join(tree, "bench", "summary.py"), times])


def bench_command(tree, arguments):
    dry = arguments[:1] == ["--dry-run"]
    if dry:
        arguments = arguments[1:]

    def work():
        runs = parse_runs(arguments, 10 if dry else 60)
        return (bench_dry_runs if dry else bench_load)(tree, runs)
    run.main("bench", work)

