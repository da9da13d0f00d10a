"""What ends a run, however it ends: its processes killed (its virtual
displays stopped with TERM, so that they remove their sockets, locks and
keymap files), then the folders it made removed."""
import json
import os
import signal
import struct

from . import display, folders, processes
from .failure import Failure


def clean_up(tag, owned, displays, exclude=()):
    """TAG: the run's process tag; OWNED: its folders (path, device, inode);
    DISPLAYS: the Xvfb servers it started (pid, display number). Any Xvfb of
    the run is found too (one not yet recorded when the run was stopped),
    and spared the KILL that the others get."""
    exclude = set(exclude)

    def is_display(pid):
        return display.server_number(pid) is not None
    # The run's own children first: a tagged process may be one of them.
    servers = processes.kill_children(exclude, spare=is_display)
    servers += processes.kill_tagged(tag, exclude | set(servers), spare=is_display)
    found = {(pid, display.server_number(pid)) for pid in servers}
    # Xvfb ends while the folders go.
    processes.signal_all(servers, signal.SIGTERM)
    processes.signal_all(servers, signal.SIGCONT)
    folders.remove_owned(owned)
    for pid, number in set(displays) | {entry for entry in found if entry[1] is not None}:
        display.stop(pid, number, alive=pid in servers)


# What the run tells its watchdog: each kind of record, and its fields.
PATH = "an absolute path"
RECORDS = {"own": (PATH, int, int), "disown": (PATH,), "allow": (PATH,), "display": (int, int), "done": ()}
LENGTH = struct.Struct(">I")


def encode(kind, *fields):
    """A record as one message: its length, then a JSON list. A path's bytes
    that are not UTF-8 travel as Python's surrogate escapes."""
    body = json.dumps([kind, *fields]).encode("ascii")
    return LENGTH.pack(len(body)) + body


def decode(body):
    """The record (kind, fields) in BODY, or None when it is not one that
    the run sends, whole and with fields of the right types."""
    try:
        record = json.loads(body.decode("ascii"))
    except ValueError:
        return None
    if not isinstance(record, list) or not record or record[0] not in RECORDS:
        return None
    kind, fields = record[0], record[1:]
    types = RECORDS[kind]
    if len(fields) != len(types):
        return None
    for field, wanted in zip(fields, types):
        if wanted is PATH:
            if not isinstance(field, str) or not os.path.isabs(field) or "\0" in field:
                return None
        elif type(field) is not wanted:
            return None
    return kind, fields


def messages(read_end):
    """The bodies of the messages read from READ_END until it closes (a
    message cut short by the run's end is dropped)."""
    pending = b""
    while True:
        chunk = os.read(read_end, 65536)
        if not chunk:
            return
        pending += chunk
        while len(pending) >= LENGTH.size:
            (size,) = LENGTH.unpack_from(pending)
            if len(pending) < LENGTH.size + size:
                break
            yield pending[LENGTH.size:LENGTH.size + size]
            pending = pending[LENGTH.size + size:]


class Watchdog:
    """A process of its own session that does the cleanup if the run is
    killed (KILL cannot be caught): the run tells it of every folder and
    display through a pipe, and says 'done' when it has cleaned up itself."""

    def __init__(self, tag):
        read_end, self.write_end = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            os.close(self.write_end)
            self._watch(read_end, tag)
        os.close(read_end)
        os.set_inheritable(self.write_end, False)

    def tell(self, kind, *fields):
        message = memoryview(encode(kind, *fields))
        try:
            while message:
                message = message[os.write(self.write_end, message):]
        except BrokenPipeError:
            raise Failure("the run's watchdog has ended: nothing would clean up after the run if it were killed") \
                from None

    def finish(self):
        try:
            self.tell("done")
        except Failure:
            pass
        os.close(self.write_end)
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass

    @staticmethod
    def _watch(read_end, tag):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            signal.signal(number, signal.SIG_IGN)
        os.setsid()
        owned, displays, done = [], [], False
        try:
            for body in messages(read_end):
                record = decode(body)
                if record is None:
                    continue
                kind, fields = record
                if kind == "own":
                    owned.append(tuple(fields))
                elif kind == "disown":
                    owned = [entry for entry in owned if entry[0] != fields[0]]
                elif kind == "allow":
                    folders.allowed_roots.append(os.path.normpath(fields[0]))
                elif kind == "display":
                    displays.append(tuple(fields))
                else:
                    done = True
            if not done:
                clean_up(tag, owned, displays)
        finally:
            os._exit(0)
