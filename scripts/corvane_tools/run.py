"""One run of a script: a scratch folder of its own, signals turned into an
exit status (130, 143), and a cleanup that stops everything the run started
and removes every folder it made, however the run ends (a watchdog does it
when the run is killed)."""
import os
import secrets
import signal
import sys

from . import cache, cleanup, folders, processes, trust
from .failure import Failure, Interrupted, describe, shown

scratch = None
displays = []
_watchdog = None


def note_phase(phase):
    """A line per phase reached, for the tests that signal a run at set points."""
    log = os.environ.get("CORVANE_PHASE_LOG")
    if log:
        with open(log, "a") as file:
            file.write(phase + "\n")


def own_display(pid, number):
    # (Noted first: a test's signal then meets the run before the record.)
    note_phase(f"display {number}")
    displays.append((pid, number))
    _watchdog.tell("display", pid, number)


def _interrupted(number, frame):
    for other in (signal.SIGINT, signal.SIGTERM):
        signal.signal(other, signal.SIG_IGN)
    raise Interrupted(128 + number)


def _catch_signals():
    # A signal ignored when the run starts stays ignored, as in a shell.
    for number in (signal.SIGINT, signal.SIGTERM):
        if signal.getsignal(number) != signal.SIG_IGN:
            signal.signal(number, _interrupted)


def say(line):
    """LINE on standard error; a standard error that takes nothing (full, or
    closed) gets nothing more, and no traceback at exit."""
    try:
        print(line, file=sys.stderr, flush=True)
    except OSError:
        _discard(sys.stderr)


def _discard(stream):
    """What is left for STREAM goes nowhere: Python's own flush at exit would
    fail again and say so with a traceback."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, stream.fileno())
    os.close(devnull)


def end(name, status):
    """Exits with STATUS once standard output is written out; one that cannot
    take it is one line (unless the run failed already) and exit 2."""
    try:
        sys.stdout.flush()
    except OSError as error:
        _discard(sys.stdout)
        if not status:
            say(f"{name}: cannot write to standard output: {error.strerror}")
            status = 2
    sys.exit(status)


def _make_scratch(name):
    """The run's scratch folder in TMPDIR, which must be a folder of the
    user's own or a shared one like /tmp, and not in a prepared prefix (the
    scratch would change it)."""
    given = os.environ.get("TMPDIR") or "/tmp"
    problem = f"cannot make a scratch folder in TMPDIR {given}"
    parent = os.path.abspath(given)
    me = trust.name_of(os.getuid())
    try:
        os.close(trust.open_folder(parent, shared_ok=True))
        if cache.holds(parent):
            raise Failure(f"{problem}: it is inside the prepared Wine prefix in {cache.folder()}: "
                          "set TMPDIR to a folder outside it")
        path = folders.make_unique_folder(parent, f"corvane-{name}.", checked=False)
    except trust.Untrusted as doubt:
        raise Failure(f"{problem}: {doubt}: set TMPDIR to a folder of {me}'s") from None
    except OSError as error:
        raise Failure(f"{problem}: {error.strerror}") from None
    folders.allow(path)
    return path


def main(name, work):
    """Runs WORK() (its result is the exit status) as the run NAME, and exits."""
    global scratch, _watchdog
    _catch_signals()
    tag = f"{os.getpid()}.{secrets.token_hex(4)}"
    status = 2
    try:
        try:
            processes.tag_environment(tag)
            processes.fix_address_layout()
            _watchdog = cleanup.Watchdog(tag)
            folders.listeners.append(_watchdog.tell)
            scratch = _make_scratch(name)
            status = work() or 0
        except Failure as failure:
            # (One line, whatever the paths in it hold.)
            say(f"{name}: {shown(str(failure))}")
            status = 2
        except OSError as error:
            # A step with no words of its own: what failed, and on which path.
            say(f"{name}: {shown(describe(error))}")
            status = 2
        except SystemExit as end:
            status = end.code
    except Interrupted as interrupted:
        status = interrupted.status
    finally:
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, signal.SIG_IGN)
        cleanup.clean_up(tag, folders.owned, displays, exclude={_watchdog.pid} if _watchdog else ())
        if _watchdog:
            _watchdog.finish()
    sys.exit(status)
