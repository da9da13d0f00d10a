#!/usr/bin/python3
"""How long the test suite's ctest phase takes: ./test.sh run RUNS times,
one after another, each in a fresh clone of this tree's commit (what is not
committed is not measured), and the median of the ctest phase, its range,
the machine's load average through each run (the minimum and maximum of the
one-minute figure, read every few seconds) and the longest tests.

usage: bench/suite_times.py [RUNS] [--longest N] [--output DIR]
  (default 3 runs, 10 tests; DIR: each run's whole output, each line after
  the seconds since the run started, as DIR/run-N.log)
Each run also names the tests that ended last (when each started, from
CTest's own lines as they came). A failed run stops the benchmark with its
output's tail; its whole output is kept in a file in TMPDIR, named then.
The clones go in a folder of the benchmark's own in TMPDIR, removed at the
end.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TREE = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
TOTAL = re.compile(r"^Total Test time \(real\) = +([0-9.]+) sec", re.M)
TEST = re.compile(r"^ *[0-9]+/[0-9]+ Test +#[0-9]+: (\S+) \.+\W*(\w+)[^0-9]* ([0-9.]+) sec", re.M)
SUMMARY = re.compile(r"^[0-9]+% tests passed.*$", re.M)
STARTED = re.compile(r"^ *Start +[0-9]+: (\S+)")
ENDED = re.compile(r"^ *[0-9]+/[0-9]+ Test +#[0-9]+: (\S+) ")
LOAD_EVERY = 2.0


def load_average():
    with open("/proc/loadavg") as file:
        return float(file.read().split()[0])


class LoadWatch:
    """The one-minute load average, read every LOAD_EVERY seconds until
    stopped."""

    def __init__(self):
        self.seen = [load_average()]
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.done.wait(LOAD_EVERY):
            self.seen.append(load_average())

    def stop(self):
        self.done.set()
        self.thread.join()
        self.seen.append(load_average())
        return min(self.seen), max(self.seen)


def one_run(number, work, output_dir):
    clone = os.path.join(work, f"clone-{number}")
    subprocess.run(["git", "clone", "-q", "--no-hardlinks", TREE, clone], check=True)
    tmp = os.path.join(work, f"tmp-{number}")
    os.mkdir(tmp)
    env = dict(os.environ, TMPDIR=tmp)
    env.pop("CORVANE_PHASE_LOG", None)
    watch = LoadWatch()
    lines, started, ended = [], {}, {}
    begin = time.monotonic()
    stamped = open(os.path.join(output_dir, f"run-{number}.log"), "w") if output_dir else None
    with subprocess.Popen([os.path.join(clone, "test.sh")], cwd=clone, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace") as run:
        for line in run.stdout:
            now = time.monotonic()
            lines.append(line)
            if stamped:
                stamped.write(f"{now - begin:8.2f} {line}")
            if match := STARTED.match(line):
                started[match.group(1)] = now
            elif match := ENDED.match(line):
                ended[match.group(1)] = now
    low, high = watch.stop()
    if stamped:
        stamped.close()
    output = "".join(lines)
    total = TOTAL.search(output)
    if run.returncode != 0 or not total:
        kept, path = tempfile.mkstemp(prefix=f"corvane-suite-times-run-{number}.", suffix=".log")
        with os.fdopen(kept, "w") as file:
            file.write(output)
        tail = "".join(lines[-60:])
        sys.exit(f"suite_times: run {number}: ./test.sh exited {run.returncode}:\n{tail}\n(the whole output: {path})")
    tests = [(float(seconds), name, result) for name, result, seconds in TEST.findall(output)]
    summary = SUMMARY.search(output)
    shutil.rmtree(clone)
    first = min(started.values(), default=0.0)
    last = sorted(((at - first, started.get(name, first) - first, name) for name, at in ended.items()), reverse=True)
    return float(total.group(1)), low, high, tests, summary.group(0) if summary else "(no summary)", last[:3]


def main():
    parser = argparse.ArgumentParser(description="The test suite's ctest phase, in fresh clones.")
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("--longest", type=int, default=10)
    parser.add_argument("--output", metavar="DIR", help="a folder for each run's whole output")
    arguments = parser.parse_args()
    if arguments.runs < 1:
        parser.error("RUNS must be at least 1")
    work = tempfile.mkdtemp(prefix="corvane-suite-times.")
    try:
        results = []
        for number in range(1, arguments.runs + 1):
            seconds, low, high, tests, summary, last = one_run(number, work, arguments.output)
            results.append((seconds, tests))
            top = ", ".join(f"{name} {took:.1f}" for took, name, _ in sorted(tests, reverse=True)[:3])
            ends = ", ".join(f"{name} ({begun:.1f} to {end:.1f} s)" for end, begun, name in last)
            print(f"run {number}: ctest phase {seconds:.1f} s, load average {low:.1f} to {high:.1f}; {summary}; "
                  f"longest: {top}; ended last: {ends}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    phases = [seconds for seconds, _ in results]
    print(f"ctest phase: median {statistics.median(phases):.1f} s, {min(phases):.1f} to {max(phases):.1f} s, "
          f"{len(phases)} runs on {os.cpu_count()} cores")
    longest = {}
    for _, tests in results:
        for seconds, name, _ in tests:
            longest.setdefault(name, []).append(seconds)
    print("longest tests (median of the runs, s):")
    ranked = sorted(longest.items(), key=lambda item: -statistics.median(item[1]))
    for name, times in ranked[:arguments.longest]:
        print(f"  {statistics.median(times):6.1f}  {name}")


if __name__ == "__main__":
    main()
