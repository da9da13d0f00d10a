"""A virtual X display of the run's own, for the plugin's message box.
Xvfb gets a display number that is free for this user: no X server holds
it, and no keymap file of another user's Xvfb (a non-root Xvfb writes
/tmp/server-N.xkm whatever TMPDIR says, and cannot replace another user's)
is in the way. A cookie in the run's scratch keeps other users out. It is
stopped with TERM, so that it removes its socket, lock and keymap files.
(xvfb-run breaks on a TMPDIR with a space and leaves its Xvfb behind when
it is killed.)"""
import os
import secrets
import signal
import struct
import subprocess

from . import folders, processes
from .failure import Failure

X_TMP = "/tmp"
ATTEMPTS = 10


def leftovers(number):
    return (f"{X_TMP}/.X{number}-lock", f"{X_TMP}/.X11-unix/X{number}", f"{X_TMP}/server-{number}.xkm")


def free_for_me(number):
    lock, socket, keymap = leftovers(number)
    if os.path.lexists(lock) or os.path.lexists(socket):
        return False
    try:
        return os.lstat(keymap).st_uid == os.getuid()
    except FileNotFoundError:
        return True


def write_cookie(path):
    """An authority file that grants the cookie on any display (FamilyWild,
    no address, no display number)."""
    cookie = secrets.token_bytes(16)

    def counted(data):
        return struct.pack(">H", len(data)) + data
    entry = struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"") + counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie)
    folders.write_file(path, entry, exclusive=True, mode=0o600)


class Display:
    """Started at once, waited for later (the prefix is prepared meanwhile)."""

    def __init__(self, scratch, on_start):
        self.authority = os.path.join(scratch, "xauth")
        write_cookie(self.authority)
        self.on_start = on_start
        self.tried = set()
        self.number = None
        self._start()

    def _start(self):
        number = 1
        while number in self.tried or not free_for_me(number):
            number += 1
        self.tried.add(number)
        read_end, write_end = os.pipe()
        try:
            self.process = processes.start(
                ["Xvfb", f":{number}", "-displayfd", str(write_end), "-auth", self.authority, "-nolisten", "tcp",
                 "-screen", "0", "1280x1024x24"],
                death_signal=signal.SIGTERM, pass_fds=(write_end,),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            os.close(read_end)
            raise
        finally:
            os.close(write_end)
        self.on_start(self.process.pid, number)
        self.candidate, self.ready_pipe = number, read_end

    def wait(self):
        """Sets DISPLAY and XAUTHORITY once Xvfb is listening; another number
        is tried when Xvfb ends first (another run took the number)."""
        while True:
            answer = b""
            with os.fdopen(self.ready_pipe, "rb", buffering=0) as pipe:
                while b"\n" not in answer:
                    chunk = pipe.read(64)
                    if not chunk:
                        break
                    answer += chunk
            if answer.strip():
                self.number = int(answer.strip())
                break
            self.process.wait()
            if len(self.tried) >= ATTEMPTS:
                raise Failure("the virtual display (Xvfb) did not start")
            self._start()
        os.environ["DISPLAY"] = f":{self.number}"
        os.environ["XAUTHORITY"] = self.authority


def stop(pid, number):
    """Stops an Xvfb of the run with TERM, and removes what of its own it
    left (it had no time to, or was killed)."""
    processes.signal_all([pid], signal.SIGTERM)
    if not processes.wait_gone([pid], 5):
        processes.signal_all([pid], signal.SIGKILL)
        processes.wait_gone([pid], 2)
    lock, socket, keymap = leftovers(number)
    try:
        with open(lock) as file:
            holder = int(file.read().strip() or 0)
    except (OSError, ValueError):
        holder = None
    if holder not in (None, pid):
        return
    for path in (lock, socket, keymap):
        try:
            if os.lstat(path).st_uid == os.getuid():
                os.unlink(path)
        except OSError:
            pass
