"""Stands in for 'wineserver' (first in PATH) in the interrupt test, to give
a run a process that its cleanup must find:
  detach  a child of the run that shows no tag in /proc (as one forked and
          not yet started), and that once the run is gone starts a detached
          process with the run's tag (as 'wineserver -p' does);
  zombie  a detached process with the run's tag whose main thread has ended
          while another lives on (as Wine's processes may); then the real
          wineserver.
Each notes its mode in $CORVANE_PHASE_LOG once it is in place.
usage: wineserver_stand_in.py MODE WINESERVER-ARGUMENT..."""
import ctypes
import os
import sys
import threading
import time

TAGS = "CORVANE_RUN_TAGS"
HIDDEN = "CORVANE_STAND_IN_TAGS"
PR_SET_PDEATHSIG = 1


def note(line):
    with open(os.environ["CORVANE_PHASE_LOG"], "a") as file:
        file.write(line + "\n")


def detached(work):
    """Runs WORK() in a grandchild of a session of its own."""
    if os.fork() == 0:
        os.setsid()
        if os.fork() == 0:
            work()
        os._exit(0)
    os.wait()


def sleep_forever():
    time.sleep(600)
    os._exit(0)


def detach():
    if TAGS in os.environ:
        # Started again without the tag in the environment that /proc shows.
        env = dict(os.environ)
        env[HIDDEN] = env.pop(TAGS)
        os.execve(sys.executable, [sys.executable, *sys.argv], env)
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0)
    parent = os.getppid()
    note("detach")
    while os.getppid() == parent:
        time.sleep(0.01)
    os.environ[TAGS] = os.environ.pop(HIDDEN)
    # (execve: the environment that /proc shows is the new program's.)
    detached(lambda: os.execv(sys.executable, [sys.executable, "-c", "import time; time.sleep(600)"]))


def zombie_leader():
    def work():
        threading.Thread(target=sleep_forever).start()
        # The main thread ends; the process lives on in the other.
        ctypes.CDLL(None).pthread_exit(None)
    detached(work)
    note("zombie")
    os.execv("/usr/bin/wineserver", ["wineserver", *sys.argv[2:]])


if __name__ == "__main__":
    {"detach": detach, "zombie": zombie_leader}[sys.argv[1]]()
