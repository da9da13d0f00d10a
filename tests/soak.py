#!/usr/bin/python3
"""The whole ./test.sh, many times, in fresh clones of this tree's commit,
several at once (each is the load of the others), as root and as ordinary
users in turn, while dry runs of every user are stopped with KILL, INT or
TERM beside them. Then checks that no run left a process, a scratch folder,
a clone folder in a cache or an X server's files in /tmp. Run it as root:

    tests/soak.py --user corvtest --user corvtest2 [--runs 20] [--width 3]

Each user needs a home folder and must be able to clone this tree
(git config --global --add safe.directory TREE/.git). It writes
RESULTS/soak.json and prints a table of the runs; a failed run's clone and
its whole output stay for a look. Not part of ./test.sh: it takes as long
as twenty suites."""
import argparse
import itertools
import json
import os
import pwd
import random
import re
import signal
import socket
import subprocess
import sys
import threading
import time

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TAG_VARIABLE = b"CORVANE_RUN_TAGS="
# Every process that the soak starts carries this: on a machine that others
# use at the time, their runs' processes are none of the soak's.
MARKER = "CORVANE_SOAK=1"
print_lock = threading.Lock()


def say(line):
    with print_lock:
        print(time.strftime("%H:%M:%S"), line, flush=True)


def home(user):
    return pwd.getpwnam(user).pw_dir


def as_user(user, command):
    """COMMAND as USER, in a clean login-like environment."""
    environment = [MARKER, f"HOME={home(user)}", f"USER={user}", f"LOGNAME={user}", "LANG=C.UTF-8",
                   "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"]
    prefix = [] if user == "root" else ["runuser", "-u", user, "--"]
    return [*prefix, "env", "-i", *environment, *command]


def load():
    with open("/proc/loadavg") as file:
        return float(file.read().split()[0])


def children(pid):
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as file:
                    if int(file.read().rpartition(")")[2].split()[1]) == pid:
                        found.append(int(name))
            except (OSError, IndexError, ValueError):
                pass
    return found


def script_of(process):
    """The script's own pid, below runuser and env (their command lines name
    the script too, and a signal to them would miss it)."""
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        pid = process.pid
        while True:
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as file:
                    command = file.read().split(b"\0")
            except OSError:
                return None
            if os.path.basename(command[0]) not in (b"runuser", b"env"):
                return pid
            below = children(pid)
            if not below:
                break
            pid = below[0]
        time.sleep(0.005)
    return None


def suite_run(number, user, commit, results):
    clone = f"{home(user)}/soak/run-{number:02d}"
    subprocess.run(as_user(user, ["rm", "-rf", clone]), check=True)
    subprocess.run(as_user(user, ["git", "clone", "-q", TREE, clone]), check=True)
    subprocess.run(as_user(user, ["git", "-C", clone, "checkout", "-q", commit]), check=True)
    output = os.path.join(results, f"run-{number:02d}.log")
    start, load_at_start = time.monotonic(), load()
    with open(output, "wb") as file:
        status = subprocess.run(as_user(user, ["./test.sh"]), cwd=clone, stdin=subprocess.DEVNULL, stdout=file,
                                stderr=subprocess.STDOUT).returncode
    seconds = time.monotonic() - start
    with open(output, encoding="utf-8", errors="replace") as file:
        text = file.read()
    summary = re.search(r"\d+% tests passed, \d+ tests failed out of \d+", text)
    failed_part = text.partition("The following tests FAILED:")[2]
    run = {"run": number, "user": user, "exit": status, "seconds": round(seconds),
           "load": [load_at_start, load()], "summary": summary.group(0) if summary else "no CTest summary",
           "failed": re.findall(r"^\s+\d+ - (\S+) \((\w+)", failed_part, re.M),
           "skipped": sorted(re.findall(r"Test +#\d+: (\S+) \.+\s*\*+Skipped", text))}
    if status == 0:
        subprocess.run(as_user(user, ["rm", "-rf", clone]), check=True)
    say(json.dumps(run))
    return run


def stopped_dry_runs(users, stop, record):
    """Dry runs of each user in turn, stopped early by a signal to the script."""
    for user in itertools.cycle(users):
        if stop.wait(random.uniform(8, 15)):
            return
        how = random.choice([signal.SIGKILL, signal.SIGKILL, signal.SIGINT, signal.SIGTERM])
        after = random.uniform(0.05, 0.9)
        process = subprocess.Popen(as_user(user, ["./dry-run.sh", "--runtime", "1.10.26", "--set", "iConditionA=1"]),
                                   cwd=f"{home(user)}/soak/dry", stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(after)
        script = script_of(process)
        if script:
            try:
                os.kill(script, how)
            except ProcessLookupError:
                pass
        record.append({"user": user, "signal": how.name, "after": round(after, 2), "status": process.wait()})


def environments():
    """Each process's pid and environment entries (but this one's)."""
    found = {}
    for name in os.listdir("/proc"):
        if name.isdigit() and int(name) != os.getpid():
            try:
                with open(f"/proc/{name}/environ", "rb") as file:
                    found[name] = file.read().split(b"\0")
            except OSError:
                pass
    return found


def in_use(path, processes):
    """Whether a living process names PATH in its environment (its TMPDIR,
    HOME, WINEPREFIX...) or works or holds a file in it: a run of someone
    else's that still goes on."""
    named = path.encode()
    if any(named in entry for entries in processes.values() for entry in entries):
        return True
    for pid in processes:
        try:
            places = [os.readlink(f"/proc/{pid}/cwd")]
            places += [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
        except OSError:
            continue
        if any(place == path or place.startswith(path + "/") for place in places):
            return True
    return False


def display_alive(number):
    """Whether an X server (anyone's) listens on display NUMBER."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(f"/tmp/.X11-unix/X{number}")
            return True
        except OSError:
            return False


def leftovers(users):
    """What runs left: tagged processes of the soak's, scratch folders that
    no living process uses, clone folders in the caches, X servers' files in
    /tmp."""
    processes = environments()
    found = [f"process {pid}" for pid, entries in processes.items()
             if MARKER.encode() in entries and any(v.startswith(TAG_VARIABLE) for v in entries)]
    found += [f"/tmp/{name}" for name in os.listdir("/tmp")
              if name.startswith("corvane-") and not in_use(f"/tmp/{name}", processes)]
    # An X server's files, but those of a server that still runs (anyone's).
    x_files = [f"/tmp/{name}" for name in os.listdir("/tmp") if re.fullmatch(r"server-\d+\.xkm|\.X\d+-lock", name)]
    if os.path.isdir("/tmp/.X11-unix"):
        x_files += [f"/tmp/.X11-unix/{name}" for name in os.listdir("/tmp/.X11-unix")]
    found += [path for path in x_files if not display_alive(int(re.search(r"(\d+)\D*$", path).group(1)))]
    for user in users:
        cache = os.path.join(home(user), ".cache", "corvane")
        if os.path.isdir(cache):
            # (The prepared prefix lives in a build folder of its own.)
            prepared = os.path.dirname(os.path.realpath(os.path.join(cache, "prefix")))
            found += [os.path.join(cache, name) for name in os.listdir(cache)
                      if name.startswith(("run.", "build.")) and os.path.join(cache, name) != prepared]
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--width", type=int, default=3, help="suites at once")
    parser.add_argument("--user", action="append", default=[], help="an ordinary user (repeat for more)")
    parser.add_argument("--results", default=os.path.join(TREE, "build", "soak"))
    arguments = parser.parse_args()
    if os.getuid() != 0:
        sys.exit("tests/soak.py runs as root (it runs the suite as root and as the given users)")
    users = ["root", *arguments.user]
    # Started from a shell's background job, INT is ignored, and every run
    # started from here would inherit that: Ctrl-C to a dry run would do nothing.
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.makedirs(arguments.results, exist_ok=True)
    commit = subprocess.run(["git", "-C", TREE, "rev-parse", "HEAD"], capture_output=True, text=True,
                            check=True).stdout.strip()
    before = set(leftovers(users))
    for user in users:
        clone = f"{home(user)}/soak/dry"
        subprocess.run(as_user(user, ["rm", "-rf", clone]), check=True)
        subprocess.run(as_user(user, ["git", "clone", "-q", TREE, clone]), check=True)
        subprocess.run(as_user(user, ["git", "-C", clone, "checkout", "-q", commit]), check=True)
        subprocess.run(as_user(user, ["./dry-run.sh", "--runtime", "1.10.26"]), cwd=clone, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    # Root's suites first, so that the ordinary users' runs come after them.
    plan = ["root"] * min(arguments.width, arguments.runs)
    plan += list(itertools.islice(itertools.cycle(users[1:] + users[:1]), arguments.runs - len(plan)))
    pending, runs, stopped = list(enumerate(plan, 1)), [], []
    stop = threading.Event()
    side = threading.Thread(target=stopped_dry_runs, args=(users, stop, stopped))
    side.start()

    def worker():
        while True:
            with print_lock:
                if not pending:
                    return
                number, user = pending.pop(0)
            runs.append(suite_run(number, user, commit, arguments.results))
    workers = [threading.Thread(target=worker) for _ in range(arguments.width)]
    for thread in workers:
        thread.start()
        time.sleep(20)
    for thread in workers:
        thread.join()
    stop.set()
    side.join()
    time.sleep(3)
    # (What goes within ten seconds was a run that was ending, someone else's.)
    left = [path for path in leftovers(users) if path not in before]
    time.sleep(10)
    left = [path for path in leftovers(users) if path in left]
    runs.sort(key=lambda run: run["run"])
    with open(os.path.join(arguments.results, "soak.json"), "w") as file:
        json.dump({"commit": commit, "runs": runs, "stopped_dry_runs": stopped, "left": left}, file, indent=1)
    print("run  user        exit  seconds  load      failed")
    for run in runs:
        print(f"{run['run']:>3}  {run['user']:<10}  {run['exit']:>4}  {run['seconds']:>7}  "
              f"{run['load'][0]:>4.0f}-{run['load'][1]:<4.0f}  {' '.join(name for name, _ in run['failed']) or '-'}")
    statuses = sorted({entry['status'] for entry in stopped})
    print(f"{len(stopped)} dry runs stopped by a signal beside them (their exit statuses: {statuses}); "
          f"left behind: {', '.join(left) or 'nothing'}")
    return 0 if all(run["exit"] == 0 for run in runs) and not left else 1


if __name__ == "__main__":
    sys.exit(main())
