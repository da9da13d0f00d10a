"""The run's processes: every one carries the run's tag in its environment
(Wine's processes too, which leave the run's process tree), so that the
cleanup finds them all; each child also dies with the run (the parent-death
signal) when the run itself is killed."""
import ctypes
import os
import signal
import subprocess
import time

TAG_VARIABLE = "CORVANE_RUN_TAGS"
PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def tag_environment(tag):
    """Children of this run, and of the runs it runs, carry ':TAG:'."""
    outer = os.environ.get(TAG_VARIABLE, ":")
    os.environ[TAG_VARIABLE] = f"{outer}{tag}:"


def _die_with_parent(parent, death_signal):
    def preexec():
        _libc.prctl(PR_SET_PDEATHSIG, death_signal, 0, 0, 0)
        # The parent may have died before the prctl.
        if os.getppid() != parent:
            os.kill(os.getpid(), death_signal)
    return preexec


def start(command, death_signal=signal.SIGKILL, **options):
    """Starts COMMAND (subprocess.Popen's options), to die with this process."""
    options.setdefault("close_fds", True)
    return subprocess.Popen(command, preexec_fn=_die_with_parent(os.getpid(), death_signal), **options)


def run(command, **options):
    """Runs COMMAND and returns its exit status (128 + N when a signal N
    ended it, as a shell says)."""
    process = start(command, **options)
    status = process.wait()
    return 128 - status if status < 0 else status


def tagged(tag, exclude=()):
    """The pids of the live processes that carry TAG."""
    needle = f":{tag}:".encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in exclude:
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as environ:
                variables = environ.read().split(b"\0")
        except OSError:
            continue
        for variable in variables:
            if variable.startswith(TAG_VARIABLE.encode() + b"=") and needle in variable:
                found.append(int(name))
                break
    return found


def _stat(pid):
    """The fields of /proc/PID/stat after the command's name (state, parent,
    ...), or [] when the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()
    except OSError:
        return []


def state(pid):
    """The process's state letter (R, S, T, Z...), or None when it is gone."""
    fields = _stat(pid)
    return fields[0] if fields else None


def running(pid):
    """The process exists and is not a zombie."""
    return state(pid) not in (None, "Z", "X")


def wait_stopped(pids, seconds):
    """Waits until a STOP has taken hold: a process that is still running
    could fork after the next look at the process list."""
    deadline = time.monotonic() + seconds
    while any(state(pid) in ("R", "S", "D") for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.001)


def wait_gone(pids, seconds):
    deadline = time.monotonic() + seconds
    while any(running(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.01)
    return not any(running(pid) for pid in pids)


def signal_all(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except OSError:
            pass


def kill_children(exclude=()):
    """Kills this process's own children. /proc shows a process's environment
    as it was when its program started: a child that has forked but not yet
    started its program shows no tag, and would start it (a wineserver that
    detaches itself, say) after the cleanup has looked."""
    me = str(os.getpid())
    found = [int(name) for name in os.listdir("/proc")
             if name.isdigit() and int(name) not in exclude and _stat(name)[1:2] == [me]]
    signal_all(found, signal.SIGKILL)
    wait_gone(found, 2)


def kill_tagged(tag, exclude=()):
    """Freezes the processes with TAG, round by round until a round finds no
    new one (a process may fork, or Wine start a wineserver, until it is
    frozen), then kills them all; then kills any that are still found, until
    none is: on a loaded machine a process may take more than the wait to
    stop, and fork after the last round looked."""
    frozen = []
    exclude = set(exclude) | {os.getpid()}
    for _ in range(50):
        found = [pid for pid in tagged(tag, exclude) if pid not in frozen]
        if not found:
            break
        signal_all(found, signal.SIGSTOP)
        wait_stopped(found, 1)
        frozen += found
    signal_all(frozen, signal.SIGKILL)
    wait_gone(frozen, 2)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        left = [pid for pid in tagged(tag, exclude) if running(pid)]
        if not left:
            break
        signal_all(left, signal.SIGKILL)
        wait_gone(left, 1)
