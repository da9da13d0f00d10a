#!/usr/bin/python3
"""The suite's processes, Wine's among them, run without address space
randomization, which ./test.sh (like every command of the tools) turns off
for what it starts: Debian's Wine, which has no preloader, needs the
address of Windows' shared user data (0x7ffe0000) free after ld.so has
placed its loader's heap, and a heap placed anywhere in the GiB above the
loader made about one Wine start in two thousand fail. Here a Wine process
of the suite's prefix is looked at while it waits for its input: its
personality, and its heap, which starts right after the loader.
usage: check_address_layout.py WINE"""
import os
import subprocess
import sys
import time

from check_outcome import outcome

ADDR_NO_RANDOMIZE = 0x0040000
SHARED_USER_DATA = 0x7FFE0000


def personality(pid):
    with open(f"/proc/{pid}/personality") as file:
        return int(file.read(), 16)


def heap(pid):
    """The first and last address of PID's heap, once ld.so has made it."""
    with open(f"/proc/{pid}/maps") as file:
        for line in file:
            if line.rstrip().endswith("[heap]"):
                first, last = line.split()[0].split("-")
                return int(first, 16), int(last, 16)
    return None


def main():
    wine = sys.argv[1]
    failures = []
    if not personality(os.getpid()) & ADDR_NO_RANDOMIZE:
        failures.append("the suite's processes run with address space randomization")
    # cmd waits for a line of its input; its output goes nowhere (Wine's
    # services, which this start may start, would hold a pipe open).
    cmd = subprocess.Popen([wine, "cmd"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        # Wine's loader executes itself again before it maps its heap: wait
        # for the heap of the program that runs then.
        found = None
        deadline = time.monotonic() + 120
        while not found and cmd.poll() is None and time.monotonic() < deadline:
            # (Once it runs Windows code, Wine shows a Windows command line.)
            with open(f"/proc/{cmd.pid}/cmdline", "rb") as file:
                started = file.read().split(b"\0")[0] != wine.encode()
            found = heap(cmd.pid) if started else None
            time.sleep(0.01)
        if cmd.poll() is not None:
            failures.append(f"wine64 cmd ended with {cmd.returncode} before it could be looked at")
        elif not found:
            failures.append("wine64 cmd has no heap to look at")
        else:
            if not personality(cmd.pid) & ADDR_NO_RANDOMIZE:
                failures.append("a Wine process of the suite runs with address space randomization")
            if found[1] >= SHARED_USER_DATA:
                failures.append(f"the Wine loader's heap ({found[0]:#x}-{found[1]:#x}) is not below the shared "
                                f"user data at {SHARED_USER_DATA:#x}")
    finally:
        cmd.stdin.close()
        cmd.wait(timeout=120)
    return outcome(failures, "address layout")


if __name__ == "__main__":
    sys.exit(main())
