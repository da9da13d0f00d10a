#!/usr/bin/python3
"""CTest's emulator for the test programs: runs WINE PROGRAM ARGUMENT... and
passes its output on as it comes. When Wine fails without printing a word
(seen under load: exit 1 in a few hundredths of a second), it adds a record
for the failure: the exit status, the time taken, the load and the processes
of the run then.

usage: wine_emulator.py WINE PROGRAM [ARGUMENT]..."""
import os
import signal
import subprocess
import sys
import time

from failure_record import describe


def main():
    command = sys.argv[1:]
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda number, frame: process.send_signal(number))
    printed = False
    while chunk := os.read(process.stdout.fileno(), 65536):
        printed = printed or bool(chunk.strip())
        sys.stdout.buffer.write(chunk)
        sys.stdout.flush()
    status = process.wait()
    if status < 0:
        status = 128 - status
    if status != 0 and not printed:
        print(f"(no output in {time.monotonic() - start:.2f} s) " + describe(command, status, b""), flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
