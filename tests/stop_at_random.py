#!/usr/bin/python3
"""Dry runs (or test runs) stopped by INT, TERM and KILL at random moments,
then what each left: a process that carries its phase log (any thread's
environment), anything in its TMPDIR, a clone folder in its cache, and a
socket, lock or keymap of an X server of its own or its inner runs' (the
numbers its phase log names, and those of the Xvfb servers seen under its
TMPDIR while it ran) that no server holds. Not part of ./test.sh:

    tests/stop_at_random.py [--each 30] [--width 3] [--within 1.5] [--test-runs]

By default dry runs, each stopped between 0 and WITHIN seconds after it
started; with --test-runs, ./test.sh -R DryRun.Script, stopped once the
suite's first test has started, between 0 and 20 s later. Prints one line
per run and a summary; exits 1 when anything was left."""
import argparse
import concurrent.futures
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

import run_processes
import x_leftovers

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def watch_servers(folder, process, seen):
    """Adds to SEEN the numbers of the servers under FOLDER while PROCESS runs."""
    while process.poll() is None:
        seen |= x_leftovers.servers_under(folder)
        time.sleep(0.05)


def phases_of(log):
    try:
        with open(log) as file:
            return file.read().splitlines()
    except OSError:
        return []


def one(number, how, base, cache, within, test_runs):
    folder = os.path.join(base, str(number))
    tmp, log = os.path.join(folder, "tmp"), os.path.join(folder, "phases")
    os.makedirs(tmp)
    env = dict(os.environ, TMPDIR=tmp, XDG_CACHE_HOME=cache, CORVANE_PHASE_LOG=log)
    if test_runs:
        command = [os.path.join(TREE, "test.sh"), "-R", "DryRun.Script", "--test-dir", os.path.join(base, "ctest")]
    else:
        command = [os.path.join(TREE, "dry-run.sh"), "--runtime", "1.10.26", "--set", "iConditionA=1"]
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    if test_runs:
        while process.poll() is None and "tests" not in phases_of(log):
            time.sleep(0.05)
    seen = set()
    watcher = threading.Thread(target=watch_servers, args=(tmp, process, seen))
    watcher.start()
    after = random.uniform(0, 20 if test_runs else within)
    time.sleep(after)
    # (send_signal passes over a run that has already ended and been
    # reaped, by the watcher's poll too, whose pid may be another's now.)
    try:
        process.send_signal(getattr(signal, f"SIG{how}"))
    except ProcessLookupError:
        pass
    status = process.wait()
    watcher.join()
    stopped = time.monotonic()
    deadline = stopped + 30
    while True:
        numbers = x_leftovers.numbers_in(log) | seen
        left = [f"process {pid}" for pid in run_processes.naming(f"CORVANE_PHASE_LOG={log}")]
        left += x_leftovers.left(numbers)
        left += [os.path.join(tmp, name) for name in os.listdir(tmp)]
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.02)
    reached = [line for line in phases_of(log) if not line.startswith("display")]
    return (f"{number:3} {how:4} after {after:5.2f} s: exit {status:4}, last phase {reached[-1] if reached else '-':8} "
            f"cleaned in {time.monotonic() - stopped:5.2f} s; left: {', '.join(left) or 'nothing'}"), left


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--each", type=int, default=30)
    parser.add_argument("--width", type=int, default=3)
    parser.add_argument("--within", type=float, default=1.5)
    parser.add_argument("--test-runs", action="store_true")
    arguments = parser.parse_args()
    base = tempfile.mkdtemp(prefix="stop-at-random.")
    cache = os.path.join(base, "cache")
    if arguments.test_runs:
        os.makedirs(os.path.join(base, "ctest"))
        with open(os.path.join(base, "ctest", "CTestTestfile.cmake"), "w") as file:
            file.write(f'subdirs("{TREE}/build/test")\n')
    # The prepared prefix first: every stopped run then clones it.
    subprocess.run([os.path.join(TREE, "dry-run.sh"), "--runtime", "1.10.26"], env=dict(os.environ, XDG_CACHE_HOME=cache),
                   stdout=subprocess.DEVNULL, check=True)
    plan = [how for how in ("INT", "TERM", "KILL") for _ in range(arguments.each)]
    random.shuffle(plan)
    everything = []
    with concurrent.futures.ThreadPoolExecutor(arguments.width) as pool:
        for line, left in pool.map(lambda job: one(job[0], job[1], base, cache, arguments.within, arguments.test_runs),
                                   enumerate(plan)):
            print(line, flush=True)
            everything += left
    runs = [name for name in os.listdir(os.path.join(cache, "corvane")) if name.startswith("run.")]
    print(f"{len(plan)} runs stopped; left: {len(everything)} things, {len(runs)} clone folders in the cache")
    if not everything and not runs:
        subprocess.run(["rm", "-rf", base])
    return 1 if everything or runs else 0


if __name__ == "__main__":
    sys.exit(main())
