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
ADDR_NO_RANDOMIZE = 0x0040000
PERSONALITY_QUERY = 0xFFFFFFFF
_libc = ctypes.CDLL(None, use_errno=True)


def fix_address_layout():
    """The processes that the run starts from now on get an address space
    without randomization, as under `setarch -R`. Debian's Wine has no
    preloader: its loader (at 0x7d000000) maps Windows' shared user data at
    0x7ffe0000 only after ld.so has placed the loader's heap, which the
    kernel puts anywhere in the GiB above the loader; a Wine process that
    found its heap there ended at once with status 1, "failed to map the
    shared user data" (unseen under WINEDEBUG=-all). Where the personality
    cannot be set (a container's seccomp filter may refuse it), starts stay
    as they were."""
    current = _libc.personality(PERSONALITY_QUERY)
    if current != -1:
        _libc.personality(current | ADDR_NO_RANDOMIZE)


def tag_environment(tag):
    """Children of this run, and of the runs it runs, carry ':TAG:'."""
    outer = os.environ.get(TAG_VARIABLE, ":")
    os.environ[TAG_VARIABLE] = f"{outer}{tag}:"


def _die_with_parent(parent, death_signal):
    def preexec():
        # (The run may hold INT and TERM back while it starts a child.)
        signal.pthread_sigmask(signal.SIG_SETMASK, set())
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


def _read(path):
    """The bytes of the file PATH in /proc; b'' when it cannot be read, None
    when it is another user's."""
    try:
        with open(path, "rb") as file:
            return file.read()
    except PermissionError:
        return None
    except OSError:
        return b""


def _environ(pid):
    """The variables of PID's environment as its program started. A process
    whose main thread has ended (a zombie leader with live threads, as Wine's
    processes may be) shows them only under a live thread's entry."""
    data = _read(f"/proc/{pid}/environ")
    if data == b"":
        # (Another user's process is not looked into thread by thread.)
        data = next(filter(None, (_read(f"/proc/{pid}/task/{tid}/environ") for tid in _tasks(pid))), b"")
    return data.split(b"\0") if data else []


def tagged(tag, exclude=()):
    """The pids of the live processes that carry TAG."""
    needle = f":{tag}:".encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in exclude:
            continue
        for variable in _environ(name):
            if variable.startswith(TAG_VARIABLE.encode() + b"=") and needle in variable:
                found.append(int(name))
                break
    return found


def _tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def _stat(pid, task=None):
    """The fields of /proc/PID/stat (or of its thread TASK) after the
    command's name (state, parent, ...), or [] when it is gone."""
    try:
        with open(f"/proc/{pid}/stat" if task is None else f"/proc/{pid}/task/{task}/stat") as stat:
            return stat.read().rpartition(")")[2].split()
    except OSError:
        return []


def thread_states(pid):
    """The state letter of each of the process's threads (the main thread's
    may be Z while the others run)."""
    return [fields[0] for fields in (_stat(pid, task) for task in _tasks(pid)) if fields]


def running(pid):
    """The process exists and a thread of it is not a zombie."""
    return any(letter not in ("Z", "X") for letter in thread_states(pid))


def wait_stopped(pids, seconds):
    """Waits until a STOP has taken hold of every thread: a process that is
    still running could fork after the next look at the process list."""
    deadline = time.monotonic() + seconds
    while any(letter in ("R", "S", "D") for pid in pids for letter in thread_states(pid)) \
            and time.monotonic() < deadline:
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


def _freeze(pids, spare):
    """Stops PIDS and returns (those that SPARE(pid) chooses, the others)."""
    signal_all(pids, signal.SIGSTOP)
    wait_stopped(pids, 1)
    chosen = [pid for pid in pids if spare(pid)]
    return chosen, [pid for pid in pids if pid not in chosen]


def kill_children(exclude=(), spare=lambda pid: False):
    """Kills this process's own children but those that SPARE(pid) chooses,
    which are returned, stopped. /proc shows a process's environment as it
    was when its program started: a child that has forked but not yet
    started its program shows no tag, and would start it (a wineserver that
    detaches itself, say) after the cleanup has looked."""
    me = str(os.getpid())
    found = [int(name) for name in os.listdir("/proc")
             if name.isdigit() and int(name) not in exclude and _stat(name)[1:2] == [me]]
    spared, doomed = _freeze(found, spare)
    signal_all(doomed, signal.SIGKILL)
    wait_gone(doomed, 2)
    return spared


def kill_tagged(tag, exclude=(), spare=lambda pid: False):
    """Freezes the processes with TAG, round by round until a round finds no
    new one (a process may fork, or Wine start a wineserver, until it is
    frozen), then kills them all but those that SPARE(pid) chooses, which are
    returned, stopped; then kills any that are still found, until none is:
    on a loaded machine a process may take more than the wait to stop, and
    fork after the last round looked."""
    frozen, spared = [], []
    exclude = set(exclude) | {os.getpid()}
    for _ in range(50):
        found = [pid for pid in tagged(tag, exclude) if pid not in frozen and pid not in spared]
        if not found:
            break
        chosen, others = _freeze(found, spare)
        spared += chosen
        frozen += others
    signal_all(frozen, signal.SIGKILL)
    wait_gone(frozen, 2)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        left = [pid for pid in tagged(tag, exclude) if running(pid) and pid not in spared]
        if not left:
            break
        signal_all(left, signal.SIGKILL)
        wait_gone(left, 1)
    return spared
