"""What ends a run, however it ends: its processes killed (the virtual
display stopped with TERM, so that it removes its socket, lock and keymap
files), then the folders it made removed."""
import os
import signal

from . import display, folders, processes


def clean_up(tag, owned, displays, exclude=()):
    """TAG: the run's process tag; OWNED: its folders (path, device, inode);
    DISPLAYS: its Xvfb processes (pid, display number)."""
    display_pids = {pid for pid, _ in displays}
    processes.kill_children(exclude=set(exclude) | display_pids)
    processes.kill_tagged(tag, exclude=set(exclude) | display_pids)
    # Xvfb ends while the folders go.
    processes.signal_all(display_pids, signal.SIGTERM)
    folders.remove_owned(owned)
    for pid, number in displays:
        display.stop(pid, number)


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

    def tell(self, *words):
        os.write(self.write_end, ("\t".join(str(word) for word in words) + "\n").encode("utf-8", "surrogateescape"))

    def finish(self):
        self.tell("done")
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
        pending = b""
        try:
            while True:
                chunk = os.read(read_end, 65536)
                if not chunk:
                    break
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    words = line.decode("utf-8", "surrogateescape").split("\t")
                    if words[0] == "own":
                        owned.append((words[1], int(words[2]), int(words[3])))
                    elif words[0] == "disown":
                        owned = [entry for entry in owned if entry[0] != words[1]]
                    elif words[0] == "allow":
                        folders.allowed_roots.append(words[1])
                    elif words[0] == "display":
                        displays.append((int(words[1]), int(words[2])))
                    elif words[0] == "done":
                        done = True
            if not done:
                clean_up(tag, owned, displays)
        finally:
            os._exit(0)
