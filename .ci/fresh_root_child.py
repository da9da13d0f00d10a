"""One step of the fresh-root run as a child process: in a session of its
own, its output passed on as it comes, and stopped (TERM, so that the
scripts stop their own processes, then KILL) when the run stops or its time
runs out."""
import re
import signal
import os
import subprocess
import sys
import threading
import time

CTEST_SUMMARY = re.compile(rb"\d+% tests passed, \d+ tests? failed out of \d+")

deadline = float("inf")  # time.monotonic() at which the run's time is up


class TimeLimit(Exception):
    pass


def forward(stream, summary_lines):
    for line in stream:
        sys.stdout.buffer.write(line)
        sys.stdout.buffer.flush()
        match = CTEST_SUMMARY.search(line)
        if match:
            summary_lines.append(match.group().decode())


def stop(process):
    for number, grace in ((signal.SIGTERM, 20), (signal.SIGKILL, 10)):
        try:
            os.killpg(process.pid, number)
        except ProcessLookupError:
            pass
        try:
            process.wait(grace)
            return
        except subprocess.TimeoutExpired:
            pass


def run(argv, each_tick=lambda: None, **options):
    """Runs ARGV (options as for Popen) and calls EACH_TICK every fifth of a
    second while it runs; returns its exit status and the CTest summary
    lines that it printed."""
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True, **options)
    summary_lines = []
    reader = threading.Thread(target=forward, args=(process.stdout, summary_lines), daemon=True)
    reader.start()
    try:
        while True:
            try:
                status = process.wait(0.2)
                break
            except subprocess.TimeoutExpired:
                each_tick()
                if time.monotonic() > deadline:
                    raise TimeLimit()
        each_tick()
        # Until its output is read to the end, unless a process that it left
        # holds it open (the root's removal ends those).
        reader.join(5)
        return status, summary_lines
    finally:
        if process.poll() is None:
            stop(process)
