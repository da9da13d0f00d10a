"""A virtual X display of the run's own, for the plugin's message box.
Xvfb gets a display number that nothing holds: no lock or socket of an X
server in /tmp, no X server of another mount namespace (a container, a
service with a private /tmp: its abstract socket @/tmp/.X11-unix/XN is
seen in /proc/net/unix, and Xvfb cannot start beside it), and no keymap
file of another user's Xvfb (a non-root Xvfb writes /tmp/server-N.xkm
whatever TMPDIR says, and cannot replace another user's). Another run may
take the number first: then the next free one is tried. A cookie in the
run's scratch keeps other users out. It is stopped with TERM, so that it
removes its socket, lock and keymap files. (xvfb-run breaks on a TMPDIR
with a space and leaves its Xvfb behind when it is killed.)"""
import os
import re
import secrets
import select
import signal
import struct
import subprocess

from . import folders, processes
from .failure import Failure

X_TMP = "/tmp"
# Numbers looked at, and Xvfb servers started, before the run gives up.
HIGHEST_NUMBER = 9999
STARTS = 20


def leftovers(number):
    return (f"{X_TMP}/.X{number}-lock", f"{X_TMP}/.X11-unix/X{number}", f"{X_TMP}/server-{number}.xkm")


def abstract_sockets():
    """The display numbers whose abstract socket is bound in this network
    namespace, by X servers of any mount namespace."""
    try:
        with open("/proc/net/unix", encoding="utf-8", errors="surrogateescape") as table:
            names = [line.split()[-1] for line in table.readlines()[1:] if len(line.split()) == 8]
    except OSError:
        return set()
    return {int(match.group(1)) for match in map(re.compile(r"@/tmp/\.X11-unix/X(\d+)").fullmatch, names) if match}


def in_the_way(number, held_elsewhere):
    """Why NUMBER cannot be this run's display, or None."""
    lock, socket, keymap = leftovers(number)
    if os.path.lexists(lock):
        return "an X server's lock"
    if os.path.lexists(socket):
        return "an X server's socket"
    if number in held_elsewhere:
        return "an X server of another mount namespace"
    try:
        if os.lstat(keymap).st_uid != os.getuid():
            return "another user's keymap file"
    except FileNotFoundError:
        pass
    return None


def write_cookie(path):
    """An authority file that grants the cookie on any display (FamilyWild,
    no address, no display number)."""
    cookie = secrets.token_bytes(16)

    def counted(data):
        return struct.pack(">H", len(data)) + data
    entry = struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"") + counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie)
    folders.write_file(path, entry, exclusive=True, mode=0o600)


def spans(numbers):
    """'1-11, 14' for [1, ..., 11, 14]."""
    runs = []
    for number in numbers:
        if runs and runs[-1][1] == number - 1:
            runs[-1][1] = number
        else:
            runs.append([number, number])
    return ", ".join(f":{low}" if low == high else f":{low}-{high}" for low, high in runs)


def last_words(path):
    """Xvfb's fatal error in its log PATH, or its last line."""
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            lines = [line.replace("(EE)", "").strip() for line in file]
    except OSError:
        return ""
    lines = [line for line in lines if line and line != "Fatal server error:"]
    return lines[-1][:120] if lines else ""


class Display:
    """Started at once, waited for later (the prefix is prepared meanwhile)."""

    def __init__(self, scratch, on_start):
        self.scratch = scratch
        self.authority = os.path.join(scratch, "xauth")
        write_cookie(self.authority)
        self.on_start = on_start
        # Number: why it was passed over, or why its Xvfb ended.
        self.refused = {}
        self.number = None
        self.next_number = 1
        self._start()

    def _start(self):
        held_elsewhere = abstract_sockets()
        number = self.next_number
        while number <= HIGHEST_NUMBER:
            reason = in_the_way(number, held_elsewhere)
            if reason is None:
                break
            self.refused[number] = reason
            number += 1
        else:
            raise Failure(self.why_not())
        self.next_number = number + 1
        self.candidate = number
        self.log = os.path.join(self.scratch, f"xvfb-{number}.log")
        read_end, write_end = os.pipe()
        # INT and TERM wait until the run has recorded its Xvfb: one that the
        # cleanup does not know of would be killed, and leave its files.
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
        try:
            with open(self.log, "wb") as log:
                self.process = processes.start(
                    ["Xvfb", f":{number}", "-displayfd", str(write_end), "-auth", self.authority, "-nolisten", "tcp",
                     "-screen", "0", "1280x1024x24"],
                    death_signal=signal.SIGTERM, pass_fds=(write_end,),
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
            self.on_start(self.process.pid, number)
        except OSError:
            os.close(read_end)
            raise
        finally:
            os.close(write_end)
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
        self.ready_pipe = read_end

    def why_not(self):
        by_reason = {}
        for number, reason in sorted(self.refused.items()):
            by_reason.setdefault(reason, []).append(number)
        said = "; ".join(f"{spans(numbers)}: {reason}" for reason, numbers in by_reason.items())
        return f"the virtual display (Xvfb) did not start; tried {spans(sorted(self.refused))} ({said})"

    def wait(self):
        """Sets DISPLAY and XAUTHORITY once Xvfb is listening; another number
        is tried when Xvfb ends first (another run took the number)."""
        while True:
            answer = b""
            with os.fdopen(self.ready_pipe, "rb", buffering=0) as pipe:
                # (Xvfb's end is looked at too: a child of it may hold the pipe.)
                while b"\n" not in answer:
                    if select.select([pipe], [], [], 0.1)[0]:
                        chunk = pipe.read(64)
                        if not chunk:
                            break
                        answer += chunk
                    elif os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT):
                        break
            if answer.strip():
                self.number = int(answer.strip())
                break
            # Not reaped: while the run lives its pid stays its own, for the
            # cleanup to look at.
            os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOWAIT)
            words = last_words(self.log)
            self.refused[self.candidate] = f"Xvfb ended: {words}" if words else "Xvfb ended"
            if sum(reason.startswith("Xvfb ended") for reason in self.refused.values()) >= STARTS:
                raise Failure(self.why_not())
            self._start()
        os.environ["DISPLAY"] = f":{self.number}"
        os.environ["XAUTHORITY"] = self.authority


def server_number(pid):
    """The display number of PID when it is an Xvfb of ours, else None."""
    try:
        if os.path.basename(os.readlink(f"/proc/{pid}/exe")) != "Xvfb":
            return None
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            arguments = file.read().split(b"\0")
    except OSError:
        return None
    match = re.fullmatch(rb":(\d+)", arguments[1]) if len(arguments) > 1 else None
    return int(match.group(1)) if match else None


def stop(pid, number, alive):
    """Waits for an Xvfb of the run that was sent TERM (ALIVE) to end, kills it
    if it does not, and removes what of its own it left (it had no time to,
    or was killed): only while the lock names it, since another X server may
    hold the number (it took it first, and this one ended)."""
    if alive and not processes.wait_gone([pid], 5):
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
