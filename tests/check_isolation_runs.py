"""What passes between a dry run's processes, and its X display, where
others can reach them. As root, in the private namespace of
check_isolation.py (tmpfs over /home, /root, /tmp and /var/tmp, canaries):
- a TMPDIR whose name holds tabs and line breaks laid out as records of
  the watchdog that would tell it to own a canary folder: the dry run
  killed while its host runs leaves the canary and every other one whole,
  and nothing of the run;
- eleven Xvfb servers on :1 to :11, each in a mount namespace of its own
  with a private /tmp (as containers and services have): dry runs of root
  and of another user still get a display, and with an Xvfb that cannot
  start the one line says which numbers were tried and why each failed;
- another X server, of root or of another user, that takes the number the
  run chose just before the run's Xvfb starts on it: the run takes the
  next, and the other server's lock and socket stay.
Skipped (exit 77) when not root or without unshare.
usage: check_isolation_runs.py CASE TREE DLL HANGING_DLL   (CASE: one of CASES)"""
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import time

import check_isolation as isolation
from check_isolation import WORK, fail, failures

REAL_XVFB = "/usr/bin/Xvfb"


def crafted_tmpdir(tree, hanging_dll):
    victim = "/var/tmp/victim"
    os.makedirs(victim)
    with open(f"{victim}/keep.txt", "w") as file:
        file.write("must stay\n")
    info = os.stat(victim)
    tmp = f"{WORK}/x\t1\t2\nallow\t/\nown\t{victim}\t{info.st_dev}\t{info.st_ino}\nz"
    os.makedirs(tmp)
    cache = isolation.root_cache(f"{isolation.DISK}/crafted-cache")
    before = isolation.snapshot()
    isolation.stopped_run("a TMPDIR that spells records, KILL", tree, hanging_dll, "root", "KILL", "pid", tmp, cache)
    isolation.compare("a TMPDIR that spells records", before)


def planted_servers(numbers, owner=None):
    """Xvfb servers on NUMBERS, each in a mount namespace of its own with a
    /tmp of its own: here only their abstract sockets show."""
    script = 'mount -t tmpfs tmpfs /tmp && mkdir -m 1777 /tmp/.X11-unix && exec "$0" ":$1" -nolisten tcp'
    servers = [subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, REAL_XVFB,
                                 str(number)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL) for number in numbers]
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        with open("/proc/net/unix") as table:
            names = {line.split()[-1] for line in table}
        if all(f"@/tmp/.X11-unix/X{number}" in names for number in numbers):
            return servers
        time.sleep(0.05)
    fail(f"the planted X servers on {numbers} did not start")
    return servers


def stop_servers(servers):
    for server in servers:
        server.terminate()
    for server in servers:
        server.wait()


def stand_in(folder, text):
    """An executable 'Xvfb' in FOLDER holding TEXT, for the front of PATH."""
    os.makedirs(folder)
    with open(f"{folder}/Xvfb", "w") as file:
        file.write(text)
    os.chmod(f"{folder}/Xvfb", 0o755)
    return f"{folder}:{os.environ['PATH']}"


def user_env(user):
    """TMPDIR and a cache of USER's own (at its first call root's the copy of
    the suite's prepared cache, another user's a copy of that user's)."""
    entry = pwd.getpwnam(user)
    home, tmp = f"{isolation.DISK}/{user}-display-cache", f"{WORK}/{user}-display-tmp"
    if user == "root" and not os.path.exists(home):
        isolation.root_cache(home)
    elif user != "root":
        isolation.user_cache(user, home)
    for folder in (home, tmp):
        os.makedirs(folder, exist_ok=True)
        os.chown(folder, entry.pw_uid, entry.pw_gid)
    return {"HOME": home, "TMPDIR": tmp, "XDG_CACHE_HOME": home}


def expect_report(name, result):
    if result.returncode != 0 or "patches      1 (6 bytes)" not in result.stdout:
        fail(f"{name}: exit {result.returncode}: {result.stderr!r}")
    else:
        print(f"{name}: a report", flush=True)


def displays_held_elsewhere(tree, dll):
    servers = planted_servers(range(1, 12))
    try:
        for user in ("root", isolation.SECOND_USER):
            result = isolation.dry_run(tree, dll, user_env(user), user=None if user == "root" else user)
            expect_report(f"{user}'s dry run beside X servers of other namespaces on :1 to :11", result)
        # Xvfb that always fails, as the real one does when its number is taken.
        path = stand_in(f"{WORK}/failing-xvfb", '#!/bin/sh\necho "(EE)\nFatal server error:\n(EE) planted failure(EE)" >&2\nexit 1\n')
        result = isolation.dry_run(tree, dll, dict(user_env("root"), PATH=path))
        isolation.expect_one_line("an Xvfb that never starts", result, re.compile(
            r"dry-run: the virtual display \(Xvfb\) did not start; tried :1-31 \(:1-11: an X server of another mount "
            r"namespace; :12-31: Xvfb ended: planted failure\)"))
    finally:
        stop_servers(servers)


def number_taken_first(tree, dll):
    """A stand-in Xvfb starts another server (of OWNER) on the number it is
    given, as if that server had won the race for it, then runs the real
    Xvfb there, which ends; the run tries the next number."""
    for owner in ("root", isolation.SECOND_USER):
        name = f"an X server of {owner} that took the number first"
        entry = pwd.getpwnam(owner)
        marker = f"{WORK}/taken-by-{owner}"
        # (Without the run's tag: the other server is no process of the run.)
        path = stand_in(f"{WORK}/racing-xvfb-{owner}", f"""#!/bin/bash
if mkdir {marker} 2>/dev/null; then
  # (Not holding the run's end of the pipe that Xvfb answers through.)
  (
    for ((i = 2; i <= $#; i++)); do [ "${{!i}}" != -displayfd ] || eval "exec ${{@:i+1:1}}>&-"; done
    exec env -u CORVANE_RUN_TAGS -u CORVANE_PHASE_LOG setsid setpriv --reuid={entry.pw_uid} --regid={entry.pw_gid} \\
      --clear-groups {REAL_XVFB} "$1" -nolisten tcp </dev/null >/dev/null 2>&1
  ) &
  echo "${{1#:}}" >{marker}/number
  until [ -S /tmp/.X11-unix/X${{1#:}} ]; do sleep 0.01; done
fi
exec {REAL_XVFB} "$@"
""")
        result = isolation.dry_run(tree, dll, dict(user_env("root"), PATH=path))
        expect_report(name, result)
        try:
            with open(f"{marker}/number") as file:
                number = int(file.read())
        except (OSError, ValueError):
            fail(f"{name}: the stand-in Xvfb did not start the other server")
            continue
        lock, socket = f"/tmp/.X{number}-lock", f"/tmp/.X11-unix/X{number}"
        try:
            with open(lock) as file:
                holder = int(file.read().strip())
        except (OSError, ValueError):
            holder = None
        if holder is None or not alive(holder) or not os.path.exists(socket):
            fail(f"{name}: the other server's display is not whole (its lock {'names ' + str(holder) if holder else 'gone'}"
                 f", its socket {'there' if os.path.exists(socket) else 'gone'})")
            continue
        print(f"{name}: its lock and socket stay", flush=True)
        os.kill(holder, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while alive(holder) and time.monotonic() < deadline:
            time.sleep(0.05)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rpartition(")")[2].split()[0] not in ("Z", "X")
    except OSError:
        return False


CASES = {
    "crafted-tmpdir": lambda tree, dll, hanging_dll: crafted_tmpdir(tree, hanging_dll),
    "displays-held-elsewhere": lambda tree, dll, hanging_dll: displays_held_elsewhere(tree, dll),
    "number-taken-first": lambda tree, dll, hanging_dll: number_taken_first(tree, dll),
}


if __name__ == "__main__":
    sys.exit(isolation.main(CASES, __file__, "isolation-runs", with_root_cache=CASES))
