"""The X servers of a run, and what they left, for the tests that stop runs:
  x_leftovers.py servers FOLDER [PHASE_LOG]
      the display numbers of the Xvfb servers with an argument (their cookie)
      under FOLDER (a run's and its inner runs'), and those that PHASE_LOG's
      'display N' lines name
  x_leftovers.py left NUMBER...
      what X servers of these numbers left with no server to own it: a
      socket that nothing listens on, a lock whose process is gone, a keymap
      of this user's"""
import os
import re
import sys


def servers_under(folder):
    found = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                words = file.read().decode("utf-8", "surrogateescape").split("\0")
        except OSError:
            continue
        if os.path.basename(words[0]) == "Xvfb" and len(words) > 1 and re.fullmatch(r":\d+", words[1]) and any(
                word.startswith(folder + "/") for word in words):
            found.add(words[1][1:])
    return found


def numbers_in(log):
    try:
        with open(log) as file:
            return {line.split()[1] for line in file if re.fullmatch(r"display \d+\n", line)}
    except OSError:
        return set()


def left(numbers):
    with open("/proc/net/unix") as table:
        listening = {line.split()[-1] for line in table if len(line.split()) == 8}
    found = []
    for number in numbers:
        socket, lock, keymap = f"/tmp/.X11-unix/X{number}", f"/tmp/.X{number}-lock", f"/tmp/server-{number}.xkm"
        alive = socket in listening
        if os.path.lexists(socket) and not alive:
            found.append(socket)
        try:
            with open(lock) as file:
                if not os.path.exists(f"/proc/{int(file.read().strip() or 0)}"):
                    found.append(lock)
        except (OSError, ValueError):
            pass
        if os.path.lexists(keymap) and not alive and os.lstat(keymap).st_uid == os.getuid():
            found.append(keymap)
    return found


if __name__ == "__main__":
    if sys.argv[1] == "servers":
        print(" ".join(sorted(servers_under(sys.argv[2]) | (numbers_in(sys.argv[3]) if sys.argv[3:] else set()))))
    else:
        print("\n".join(left(sys.argv[2:])))
