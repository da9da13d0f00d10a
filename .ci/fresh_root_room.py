"""A folder of the run's own, made by mkdtemp, that holds a Debian root: the
file systems that apt and Wine need mounted in it, and its removal, which
first stops every process inside the folder and unmounts everything below
it. Only that folder is ever removed, by the path that mkdtemp gave, and
only once nothing is mounted below it."""
import os
import re
import signal
import subprocess
import tempfile
import time

FOLDER_PREFIX = "corvane-fresh-root."

# The root is a file system in memory of its own: unpacked fast, and gone
# at once when unmounted (removing a root of some GB from disk takes long).
ROOT_MOUNT = ["-t", "tmpfs", "-o", "mode=0755,size=75%", "tmpfs"]
# Below the root, in mount order: a /dev of the machine's devices with a
# terminal instance and shared memory of the root's own, and a fresh /tmp.
MOUNTS = [
    ("proc", ["-t", "proc", "proc"]),
    ("sys", ["-t", "sysfs", "-o", "ro", "sysfs"]),
    ("dev", ["--bind", "/dev"]),
    ("dev/pts", ["-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=0620,gid=5", "devpts"]),
    ("dev/shm", ["-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "tmpfs"]),
    ("tmp", ["-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "tmpfs"]),
]


class RoomError(Exception):
    pass


def mounts_below(folder):
    """The mount points at or below FOLDER, in the order they were mounted."""
    points = []
    with open("/proc/self/mountinfo") as stream:
        for line in stream:
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split()[4])
            if inside(point, folder):
                points.append(point)
    return points


def inside(path, folder):
    return path == folder or path.startswith(folder + "/")


def processes_in(folder, open_files=False):
    """The processes with a thread whose root or working folder lies in
    FOLDER: those chrooted into it, and tools (tar, mmdebstrap) working
    there; with OPEN_FILES, also those holding a file in it open. Thread by
    thread: a Wine process may live on in its threads after its main thread
    has ended, a zombie whose own links cannot be read."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            tasks = [f"/proc/{pid}/task/{tid}" for tid in os.listdir(f"/proc/{pid}/task")]
        except OSError:  # gone
            continue
        links = [f"{task}/{name}" for task in tasks for name in ("root", "cwd")]
        if open_files:
            try:
                links += [f"/proc/{pid}/fd/{fd}" for fd in os.listdir(f"/proc/{pid}/fd")]
            except OSError:
                pass
        for link in links:
            try:
                target = os.readlink(link)
            except OSError:  # gone, or ended
                continue
            if inside(target, folder) and int(pid) != os.getpid():
                found.append(int(pid))
                break
    return found


def mount(arguments, point, what):
    result = subprocess.run(["mount", *arguments, point], capture_output=True, text=True)
    if result.returncode != 0:
        raise RoomError(f"cannot mount {what} in the root: {result.stderr.strip()}")


def signal_all(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except ProcessLookupError:
            pass


class Room:
    def __init__(self):
        parent = os.path.realpath(tempfile.gettempdir())
        self.path = tempfile.mkdtemp(prefix=FOLDER_PREFIX, dir=parent)
        # Open to apt's own user (_apt), which mmdebstrap's apt runs as.
        os.chmod(self.path, 0o755)
        self.root = os.path.join(self.path, "root")
        os.mkdir(self.root, 0o755)

    def mount_root(self):
        mount(ROOT_MOUNT, self.root, "the root's file system")

    def mount(self):
        for target, arguments in MOUNTS:
            mount(arguments, os.path.join(self.root, target), target)

    def used_megabytes(self):
        usage = os.statvfs(self.root)
        return (usage.f_blocks - usage.f_bfree) * usage.f_frsize // 1000000

    def stop_processes(self, open_files=False):
        """Freezes the processes in the folder, round by round until no new
        one appears (a process may start others meanwhile), then kills them
        and waits until they are gone."""
        frozen = set()
        for _ in range(50):
            found = set(processes_in(self.path, open_files)) - frozen
            if not found:
                break
            signal_all(found, signal.SIGSTOP)
            frozen |= found
        signal_all(frozen, signal.SIGKILL)
        give_up = time.monotonic() + 20
        while time.monotonic() < give_up:
            if not processes_in(self.path, open_files):
                return
            time.sleep(0.01)
        raise RoomError(f"processes in {self.path} do not end: {processes_in(self.path, open_files)}")

    def unmount(self):
        """Deepest first; a mount still busy (a process that is ending may
        hold files a moment longer) is tried again after killing whatever
        holds a file in the folder, and detached lazily only as the last
        resort."""
        for attempt in range(10):
            points = mounts_below(self.path)
            if not points:
                return
            if attempt:
                time.sleep(0.1 * attempt)
                self.stop_processes(open_files=True)
            for point in reversed(points):
                subprocess.run(["umount", point], capture_output=True)
        for point in reversed(mounts_below(self.path)):
            print(f"fresh-root: {point} stays busy: detached it (umount -l)", flush=True)
            subprocess.run(["umount", "-l", point], capture_output=True)

    def remove(self):
        self.stop_processes()
        self.unmount()
        left = mounts_below(self.path)
        if left:
            raise RoomError(f"left {self.path} in place: still mounted below it: {' '.join(left)}")
        # The path that mkdtemp made, which the checks above have just read.
        assert os.path.isabs(self.path) and os.path.basename(self.path).startswith(FOLDER_PREFIX)
        result = subprocess.run(["rm", "-rf", "--one-file-system", "--", self.path], capture_output=True, text=True)
        if result.returncode != 0 or os.path.lexists(self.path):
            raise RoomError(f"could not remove {self.path}: {result.stderr.strip()}")
