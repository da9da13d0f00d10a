#!/usr/bin/python3
"""CTest's emulator for the test programs ends when its program ends, with
the program's status and every byte that the program wrote, even while a
process that the program started (as Wine starts the prefix's desktop)
still holds the output's pipe. The program here is a stand-in for Wine: a
Python script that does what each case says.
usage: check_wine_emulator.py"""
import os
import subprocess
import sys
import tempfile

from check_outcome import outcome

EMULATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine_emulator.py")

# A stand-in for "wine64 PROGRAM": argv[1] is the file whose end the
# lingering child waits for, argv[2] how many bytes to write last.
STAND_IN = r"""
import os, subprocess, sys
release, size = sys.argv[1], int(sys.argv[2])
print("started", flush=True)
# Holds stdout (the emulator's pipe) until RELEASE is removed.
subprocess.Popen([sys.executable, "-c",
                  "import os, sys, time\nwhile os.path.exists(sys.argv[1]): time.sleep(0.05)", release],
                 start_new_session=True)
sys.stdout.write("x" * size)
sys.stdout.flush()
os._exit(3)
"""

# (case, bytes written just before the end): more than a pipe holds, so
# that the emulator must still be reading when the program ends.
CASES = [("a few lines", 0), ("more than a pipe holds", 1 << 20)]


def one_case(name, size, work):
    release = os.path.join(work, f"release-{size}")
    open(release, "w").close()
    stand_in = os.path.join(work, "wine")
    with open(stand_in, "w") as file:
        file.write(STAND_IN)
    env = {name: value for name, value in os.environ.items() if name != "CORVANE_TEST_PREFIXES"}
    try:
        run = subprocess.run([sys.executable, EMULATOR, sys.executable, stand_in, release, str(size)],
                             stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=60)
    except subprocess.TimeoutExpired:
        return [f"{name}: the emulator did not end while the program's child held its pipe"]
    finally:
        os.remove(release)
    failures = []
    if run.returncode != 3:
        failures.append(f"{name}: exit status {run.returncode}, not the program's 3")
    # The program's bytes, then the emulator's line on a failed program.
    written = b"started\n" + b"x" * size
    if not run.stdout.startswith(written) or not run.stdout[len(written):].startswith(b"(ran in the prefix "):
        failures.append(f"{name}: passed on {run.stdout[:100]!r}...{run.stdout[-100:]!r} "
                        f"({len(run.stdout)} bytes), not the program's {len(written)} and the prefix's line")
    return failures


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for name, size in CASES:
            failures += one_case(name, size, work)
    return outcome(failures, "wine emulator")


if __name__ == "__main__":
    sys.exit(main())
