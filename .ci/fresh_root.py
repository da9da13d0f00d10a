#!/usr/bin/python3
"""The README's two commands on a fresh machine: a minimal Debian 12 root,
the commit under test cloned into it, the two commands as the README gives
them run there as root (who has nothing installed yet), then by an ordinary
user with a clone of its own. Prints the time of each stage and ends with
CTest's summary lines. The root, its mounts and every process in it are
removed however the run ends: a failed step, the time limit, INT or TERM.

usage: fresh_root.py [--time-limit MINUTES]   (as root)
"""
import argparse
import os
import signal
import subprocess
import sys
import time

import fresh_root_child
import fresh_root_image
import fresh_root_room

HERE = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
README_SECTION = "### Two commands on a fresh Debian machine"
USER = "newcomer"
# The phases that build.sh and test.sh note in CORVANE_PHASE_LOG; what comes
# before the first is their package step.
PHASES = {"build": "build", "prefix": "Wine prefix", "tests": "tests"}
ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"

stage = "the start"
cleaning = False
removal_failed = False
times = []      # (what, seconds)
summaries = []  # (who, CTest's summary line)


class Failure(Exception):
    pass


class Stopped(Exception):
    def __init__(self, number):
        super().__init__(number)
        self.number = number


def on_signal(number, frame):
    if not cleaning:
        raise Stopped(number)


def say(text):
    print(f"fresh-root: {text}", flush=True)


def readme_commands():
    """The lines of the README's code block under its section, as a newcomer
    pastes them (comments and all)."""
    with open(os.path.join(HERE, "README.md")) as stream:
        parts = stream.read().split(README_SECTION + "\n", 1)
    block = []
    for line in parts[1].splitlines() if len(parts) == 2 else []:
        if line.startswith("    ") and line.strip():
            block.append(line.strip())
        elif block or line.strip():
            break
    if len(block) != 2:
        raise Failure(f'README.md has no block of two commands under "{README_SECTION[4:]}"')
    return block


def note_phases(phase_log, phases):
    if not phase_log or not os.path.exists(phase_log):
        return
    with open(phase_log) as stream:
        for name in stream.read().split():
            if name in PHASES and name not in (seen for seen, _ in phases):
                phases.append((name, time.monotonic()))


def timed(what, function, *arguments):
    global stage
    stage = what
    started = time.monotonic()
    result = function(*arguments)
    times.append((what, time.monotonic() - started))
    say(f"{what}: {times[-1][1]:.1f} s")
    return result


def ensure_tools():
    global stage
    stage = "the package step for mmdebstrap and git"
    status, _ = fresh_root_child.run(["bash", "-c", ". scripts/packages.sh && require_packages mmdebstrap git"],
                                     cwd=HERE)
    if status != 0:
        raise Failure("cannot make a Debian 12 root: mmdebstrap (or git) is not installed and could not be installed")


def make_root(room):
    stream, origin = fresh_root_image.pristine(room.path)
    room.mount_root()
    with stream:
        result = subprocess.run(["tar", "-x", "-p", "--numeric-owner", "-C", room.root, "-f", "-"],
                                stdin=stream, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"cannot unpack the root: {result.stderr.strip()}")
    room.mount()
    say(f"a fresh Debian 12 root in {room.root}, {origin}")


def clone(room, home, owner=None):
    """The commit under test, in HOME/corvane of the root."""
    target = room.root + home + "/corvane"
    steps = [["git", "clone", "-q", "--no-hardlinks", HERE, target],
             ["git", "-C", target, "checkout", "-q", "--detach", git("rev-parse", "HEAD")]]
    if owner:
        steps.append(["chown", "-R", f"{owner[0]}:{owner[1]}", target])
    for argv in steps:
        result = subprocess.run(argv, capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure(f"cannot clone the commit into the root: {' '.join(argv[:2])}: {result.stderr.strip()}")


def add_user(room):
    """An ordinary user of the root, with a home of its own and a clone in
    it; its uid and gid."""
    result = subprocess.run(["chroot", room.root, "useradd", "--create-home", "--shell", "/bin/bash", USER],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"cannot add the user {USER} in the root: {result.stderr.strip()}")
    with open(os.path.join(room.root, "etc/passwd")) as stream:
        fields = next(line.split(":") for line in stream if line.startswith(USER + ":"))
    clone(room, f"/home/{USER}", (fields[2], fields[3]))
    return fields[2], fields[3]


def run_commands(room, commands, who, home, owner=None):
    """The README's commands, in its order, each as a login would run it:
    in the clone, with a bare environment (and the phase log)."""
    for number, line in enumerate(commands):
        global stage
        command = line.split("#")[0].strip()
        stage = f"as {who}: {command}"
        phase_log = f"/run/fresh-root-phases.{who}.{number}"
        with open(room.root + phase_log, "w"):
            pass
        if owner:
            os.chown(room.root + phase_log, int(owner[0]), int(owner[1]))
        environment = [f"HOME={home}", f"USER={who}", f"LOGNAME={who}", "SHELL=/bin/bash",
                       f"PATH={USER_PATH if owner else ROOT_PATH}", f"CORVANE_PHASE_LOG={phase_log}"]
        account = [f"--userspec={owner[0]}:{owner[1]}", f"--groups={owner[1]}"] if owner else []
        say(f"{stage}")
        phases = []
        started = time.monotonic()
        status, summary_lines = fresh_root_child.run(
            ["chroot", *account, room.root, "/usr/bin/env", "-i", *environment,
             "/bin/bash", "-c", f"cd ~/corvane && {line}"],
            lambda: note_phases(room.root + phase_log, phases))
        ended = time.monotonic()
        marks = [("packages", started)] + [(PHASES[name], at) for name, at in phases] + [(None, ended)]
        for (name, at), (_, until) in zip(marks, marks[1:]):
            times.append((f"{stage}: {name}", until - at))
        say(f"{stage}: exit status {status}, " +
            ", ".join(f"{name} {until - at:.1f} s" for (name, at), (_, until) in zip(marks, marks[1:])))
        say(f"{stage}: the root now holds {room.used_megabytes()} MB")
        summaries.extend((who, summary) for summary in summary_lines)
        if status != 0:
            raise Failure(f"{command} failed as {who} (exit status {status})")


def git(*arguments):
    return subprocess.run(["git", "-C", HERE, *arguments], capture_output=True, text=True, check=True).stdout.strip()


def fresh_root(commands):
    room = None
    try:
        ensure_tools()
        room = fresh_root_room.Room()
        timed("root", make_root, room)
        timed("clone for root", clone, room, "/root")
        run_commands(room, commands, "root", "/root")
        owner = timed(f"user {USER} and a clone for it", add_user, room)
        run_commands(room, commands, USER, f"/home/{USER}", owner)
    finally:
        global cleaning, removal_failed
        cleaning = True
        if room:
            started = time.monotonic()
            try:
                room.remove()
                times.append(("removal of the root", time.monotonic() - started))
                say(f"removed {room.path} in {times[-1][1]:.1f} s: no mount, no process and no folder of it left")
            except fresh_root_room.RoomError as error:
                say(str(error))
                removal_failed = True


def report():
    if times:
        say("times, in seconds:")
        for what, seconds in times:
            print(f"  {what:<52} {seconds:8.1f}")
    for who, summary in summaries:
        say(f"as {who}: {summary}")


def main():
    parser = argparse.ArgumentParser(description="The README's two commands on a fresh Debian 12 root.")
    parser.add_argument("--time-limit", type=float, default=80, metavar="MINUTES",
                        help="stop and clean up after this long (default 80; CI allows 90)")
    arguments = parser.parse_args()
    if os.geteuid() != 0:
        print("fresh-root: run it as root: it mounts file systems and chroots", file=sys.stderr)
        return 2
    fresh_root_child.deadline = time.monotonic() + arguments.time_limit * 60
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, on_signal)
    started = time.monotonic()
    status = 0
    try:
        commands = readme_commands()
        say(f"commit {git('rev-parse', '--short', 'HEAD')}; the README's commands: " +
            "; ".join(line.split("#")[0].strip() for line in commands))
        if git("status", "--porcelain"):
            say("the checkout has changes that are not committed: they are not in the root")
        fresh_root(commands)
    except Stopped as stop:
        say(f"stopped by {signal.Signals(stop.number).name} during {stage}")
        status = 128 + stop.number
    except fresh_root_child.TimeLimit:
        say(f"the time limit of {arguments.time_limit:g} minutes ran out during {stage}")
        status = 1
    except (Failure, fresh_root_image.ImageError, fresh_root_room.RoomError) as error:
        say(str(error))
        status = 1
    status = status or int(removal_failed)
    times.append(("in all", time.monotonic() - started))
    report()
    return status


if __name__ == "__main__":
    sys.exit(main())
