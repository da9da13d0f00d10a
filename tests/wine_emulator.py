#!/usr/bin/python3
"""CTest's emulator for the test programs: runs WINE PROGRAM ARGUMENT... and
passes its output on as it comes, with Wine's own errors shown, in one of
the prefixes that test.sh set up for the test programs
(CORVANE_TEST_PREFIXES names them): one that no other test program uses
then, else the least taken. When Wine fails without printing a word (seen
under load: exit 1 in a few hundredths of a second), it adds a record for
the failure: the exit status, the time taken, the prefix and its server,
the load and the processes of the run then.

usage: wine_emulator.py WINE PROGRAM [ARGUMENT]..."""
import fcntl
import json
import os
import random
import select
import signal
import subprocess
import sys
import time

from failure_record import describe


# How many programs may share a prefix before one waits for its turn.
SHARES = 4


def take_prefix(pool_file):
    """The environment of a prefix of the pool in POOL_FILE, and the held
    lock (a descriptor) of the share taken: the first free share of the
    fewest taken, from a random prefix on; else a wait for one."""
    with open(pool_file, encoding="utf-8") as file:
        pool = json.load(file)
    first = random.randrange(len(pool))
    order = [(share, (first + number) % len(pool)) for share in range(SHARES) for number in range(len(pool))]
    for share, member in order:
        lock = os.open(os.path.join(pool[member]["TMPDIR"], f"share-{share}"),
                       os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return pool[member], lock
        except BlockingIOError:
            os.close(lock)
    lock = os.open(os.path.join(pool[first]["TMPDIR"], "share-0"), os.O_RDWR | os.O_CLOEXEC)
    fcntl.flock(lock, fcntl.LOCK_EX)
    return pool[first], lock


def pass_output_on(process):
    """Passes the program's output on as it comes until the program ends,
    then what is left in the pipe; whether it printed anything. Not until
    the pipe's end: a process that Wine starts for the program, such as the
    prefix's desktop (explorer.exe) when the program first uses a window,
    inherits the pipe and holds it for seconds after the program ended."""
    pipe = process.stdout.fileno()
    ended = os.pidfd_open(process.pid)
    printed = False
    try:
        while True:
            ready, _, _ = select.select([pipe, ended], [], [])
            if pipe not in ready:
                os.set_blocking(pipe, False)
            try:
                chunk = os.read(pipe, 65536)
            except BlockingIOError:
                return printed
            if not chunk:
                return printed
            printed = printed or bool(chunk.strip())
            sys.stdout.buffer.write(chunk)
            sys.stdout.flush()
    finally:
        os.close(ended)


def main():
    command = sys.argv[1:]
    # Wine's own errors are shown (the suite's WINEDEBUG=-all hides them):
    # Wine sometimes ends a test program's start with status 1 and no other
    # word, and its error channel may say why.
    env = dict(os.environ, WINEDEBUG="err+all,fixme-all")
    if os.environ.get("CORVANE_TEST_PREFIXES"):
        prefix, _lock = take_prefix(os.environ["CORVANE_TEST_PREFIXES"])
        env.update(prefix)
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda number, frame: process.send_signal(number))
    printed = pass_output_on(process)
    status = process.wait()
    if status < 0:
        status = 128 - status
    if status != 0 and not printed:
        print(f"(no output in {time.monotonic() - start:.2f} s) " + describe(command, status, b"", env=env), flush=True)
    elif status != 0:
        print(f"(ran in the prefix {env.get('WINEPREFIX')})", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
