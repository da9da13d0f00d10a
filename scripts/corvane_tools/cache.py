"""The prepared Wine prefix, one per user in $XDG_CACHE_HOME/corvane (else
~/.cache/corvane), and a clone of it for each run.

Booting a new prefix takes seconds; a clone takes milliseconds (see
clone.py). The clone is the run's own: its documents folder, its temp
folder, its wineserver.

In the cache, prefix is a symbolic link to build.XXXXXX/prefix, swapped in
one rename when a new one is ready, so that a run stopped at any point
leaves either the old prefix or the new one in place. A prefix is ready
when its stamp, written last, names this cache format and this Wine, and
its manifest matches what is there (every file with its size, the files
that matter with their content). The file lock is held shared by runs that
clone and exclusively by the run that prepares. A run that clones into the
cache (its scratch cannot take links to it) does so in run.PID.XXXXXX,
which holds a lock of its own while the run lives; any run removes such a
folder whose lock is free, and, while no one prepares, every build folder
that is not the prepared prefix.

Only a cache of the user's own is used: the cache folder and every folder on
the way to it belong to the user (or root) and no one else can write them
(see trust.py), the cache is not a link, nor its lock; its prepared prefix
is taken only when all in it is the user's too."""
import errno
import fcntl
import os
import pwd
import re
import stat

from . import clone, folders, run, trust, wine
from .failure import Failure, describe

PREFIX_TARGET = re.compile(r"(build\.[0-9a-f]+)/prefix")

FORMAT = "corvane-prefix 2"
KEY_FILES = ("system.reg", "user.reg", "userdef.reg", ".update-timestamp", "dosdevices/c:",
             "drive_c/windows/system32/kernel32.dll", "drive_c/windows/system32/ntdll.dll",
             "drive_c/windows/system32/user32.dll", "drive_c/windows/system32/shell32.dll",
             "drive_c/windows/system32/explorer.exe", "drive_c/windows/system32/services.exe",
             "drive_c/windows/system32/wineboot.exe", clone.PRIVATE)


def user_name():
    try:
        return pwd.getpwuid(os.getuid()).pw_name
    except KeyError:
        return str(os.getuid())


def user_home():
    """HOME, unless it is unset, empty or relative (a service, a cron job):
    then the account's home folder."""
    home = os.environ.get("HOME", "")
    if os.path.isabs(home):
        return home
    try:
        return pwd.getpwuid(os.getuid()).pw_dir
    except KeyError:
        raise Failure("HOME is not an absolute path and the account has no home folder") from None


def folder():
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(user_home(), ".cache")
    return os.path.join(base, "corvane")


def signature():
    """What a prefix depends on: Wine's version, and the file by which Wine
    decides to update a prefix (the update would rewrite the linked files)."""
    inf = os.stat("/usr/share/wine/wine.inf")
    return f"{FORMAT}\nwine {wine.version(user_home())}\nwine.inf {int(inf.st_mtime)}\n"


def holds(path):
    """Whether PATH lies in a build folder of the cache: in the prepared
    prefix, or one being made."""
    try:
        base = os.path.realpath(folder())
    except Failure:
        return False
    return os.path.realpath(path).startswith(base + "/build.")


def owner(path):
    try:
        uid = os.stat(path).st_uid
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return f"user {uid}"
    except OSError:
        return "someone else"


def remedy():
    """What to try when Wine fails in a clone of the prepared prefix."""
    if os.environ.get("CORVANE_FRESH_PREFIX", "0") == "1":
        return ""
    return (f" (if the prepared Wine prefix in {folder()} is damaged: run with --fresh-prefix, "
            f"or remove it with rm -rf {folder()})")


def open_cache(cache):
    """An O_PATH descriptor of the cache folder CACHE, made if missing, once
    it is known to be the user's own."""
    me = user_name()
    try:
        return trust.open_folder(cache, make=True)
    except trust.Untrusted as doubt:
        said = str(doubt)
        said = "it" + said[len(cache):] if said.startswith(cache + " ") else said
        raise Failure(f"{said}: {me} uses only a cache of its own: set XDG_CACHE_HOME to a folder of {me}'s") from None
    except NotADirectoryError as error:
        if error.filename == cache:
            raise Failure("it is a file, not a folder") from None
        raise Failure(f"{me} cannot make the folder ({describe(error)})") from None
    except OSError as error:
        raise Failure(f"{me} cannot make the folder ({describe(error)})") from None


def open_lock(cache_fd, cache):
    """The cache's lock, a file of the user's own (a link there is refused:
    the run would create or lock whatever it points at)."""
    try:
        fd = os.open("lock", os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o644,
                     dir_fd=cache_fd)
    except OSError as error:
        if error.errno == errno.ELOOP:
            raise Failure(f"its lock {cache}/lock is a symbolic link (to {os.readlink('lock', dir_fd=cache_fd)}): "
                          f"remove the link (rm {cache}/lock)") from None
        if error.errno == errno.EROFS:
            raise Failure("it is on a read-only file system: "
                          "set XDG_CACHE_HOME to a folder on another") from None
        if error.errno in (errno.EACCES, errno.EPERM):
            raise Failure(f"{user_name()} cannot write in it "
                          f"(it belongs to {owner(cache)}): remove it as its owner (rm -rf {cache}) "
                          "or set XDG_CACHE_HOME to a folder of your own") from None
        raise
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise Failure(f"its lock {cache}/lock is not a file")
        trust.check(fd, f"{cache}/lock")
    except BaseException:
        os.close(fd)
        raise
    return fd


def current_build(cache_fd):
    """The name of the build folder that the prefix link points at, or None
    (no link, or one that does not point at a build folder of the cache)."""
    try:
        found = PREFIX_TARGET.fullmatch(os.readlink("prefix", dir_fd=cache_fd))
    except OSError:
        return None
    return found.group(1) if found else None


def read_trusted(folder_fd, name):
    """The text of the file NAME of FOLDER_FD, a file of the user's own."""
    fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=folder_fd)
    with open(fd, "rb") as file:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode) or trust.doubt(info, name):
            raise trust.Untrusted(name)
        return file.read().decode("utf-8", "surrogateescape")


def ready(cache_fd, cache, stamp):
    """(prefix folder, its entries, its private files) when the prepared
    prefix is ready and all in it the user's own, else None."""
    build = current_build(cache_fd)
    if build is None:
        return None
    root = os.path.join(cache, build, "prefix")
    opened = []
    try:
        for name in (build, "prefix"):
            opened.append(os.open(name, trust.WALK, dir_fd=opened[-1] if opened else cache_fd))
            trust.check(opened[-1], name)
        if read_trusted(opened[-1], clone.STAMP) != stamp:
            return None
        recorded = read_trusted(opened[-1], clone.MANIFEST)
        entries = clone.walk(root)
        names = {path for path, _ in entries}
        if not all(name in names for name in KEY_FILES):
            return None
        if any(trust.doubt(info, path) for path, info in entries if not stat.S_ISLNK(info.st_mode)):
            return None
        private = clone.read_private(root)
        if clone.manifest(root, entries, private) != recorded:
            return None
    except (OSError, trust.Untrusted):
        return None
    finally:
        for fd in opened:
            os.close(fd)
    return root, entries, private


def sweep(cache_fd):
    """Removes what runs that were stopped left in the cache: run folders
    whose lock is free, and build folders but the one of the prepared
    prefix, all by descriptors from the opened cache. (Called with the
    cache's lock held: no one prepares.)"""
    current = current_build(cache_fd)
    listing = trust.open_listing(cache_fd)
    try:
        with os.scandir(listing) as entries:
            found = [(entry.name, entry.stat(follow_symlinks=False)) for entry in entries]
    finally:
        os.close(listing)
    for name, info in found:
        if not stat.S_ISDIR(info.st_mode) or name == current:
            continue
        if name.startswith("build.") or (name.startswith("run.") and run_folder_abandoned(cache_fd, name)):
            folders.remove_entry(cache_fd, name, (info.st_dev, info.st_ino))


def run_folder_abandoned(cache_fd, name):
    """Whether the run that made the run folder NAME is gone. Its process is
    asked first: a living run makes its folder and then its lock, and
    another run's sweep in between would take the free lock for an
    abandoned one."""
    pid = name.split(".")[1]
    if pid.isdigit() and os.path.exists(f"/proc/{pid}"):
        return False
    try:
        fd = os.open(f"{name}/lock", os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=cache_fd)
    except FileNotFoundError:
        return True
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


def make(cache_fd, cache, stamp):
    """Boots a prefix in a new build folder and puts it in place as the
    prepared prefix; the manifest, then the stamp, come last. (Called with
    the lock held exclusively.)"""
    run.note_phase("prefix-create")
    sweep(cache_fd)
    build = folders.make_unique_folder(cache, "build.")
    wine.boot(build)
    prefix = os.path.join(build, "prefix")
    # Wine linked the user's folders to the HOME of the boot; each clone gets
    # folders of its own instead.
    users = os.path.join(prefix, "drive_c", "users")
    for user in os.listdir(users):
        for name in os.listdir(os.path.join(users, user)):
            path = os.path.join(users, user, name)
            if os.path.islink(path):
                os.unlink(path)
                os.mkdir(path)
    private = clone.private_names(clone.walk(prefix))
    private.append(clone.PRIVATE)
    write(os.path.join(prefix, clone.PRIVATE), "".join(name + "\n" for name in private))
    private = set(private)
    entries = clone.walk(prefix)
    write(os.path.join(prefix, clone.MANIFEST), clone.manifest(prefix, entries, private))
    write(os.path.join(prefix, clone.STAMP), stamp)
    for name in ("home", "tmp"):
        folders.remove_tree(os.path.join(build, name))
    link = os.path.join(cache, "prefix.new")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.path.basename(build) + "/prefix", link)
    # Given up first: a run stopped between the two leaves a build folder
    # for the next run to sweep, never a prepared prefix removed.
    folders.disown(build)
    os.rename(link, os.path.join(cache, "prefix"))
    sweep(cache_fd)
    return prefix, entries, private


def write(path, text):
    folders.write_file(path, text.encode("utf-8", "surrogateescape"))


def links_work(source, folder_path):
    """Whether a file of SOURCE can be hard-linked into FOLDER_PATH: the same
    device number is no proof (a bind mount of the same file system)."""
    probe = os.path.join(folder_path, ".link-probe")
    try:
        os.link(os.path.join(source, clone.STAMP), probe)
    except OSError as error:
        if error.errno in (errno.ENOSPC, errno.EDQUOT):
            raise
        return False
    os.unlink(probe)
    return True


def clone_folder(cache, scratch, source, name):
    """The folder for one of the run's clones: scratch/NAME when links reach
    it, else in the cache, with a lock that says that its run lives."""
    wine_dir = folders.make_folder(os.path.join(scratch, name))
    if links_work(source, wine_dir):
        return wine_dir
    wine_dir = folders.make_unique_folder(cache, f"run.{os.getpid()}.")
    lock = os.open(os.path.join(wine_dir, "lock"), os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                   0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)
    return wine_dir


def prepare(scratch, copies=1):
    """COPIES folders, each with a prefix of the run's own, ready to start
    (prefix/, and home/ and tmp/ for Wine). With CORVANE_FRESH_PREFIX=1 one
    is booted anew instead, as a throwaway, whatever COPIES says."""
    if os.environ.get("CORVANE_FRESH_PREFIX", "0") == "1":
        wine_dir = folders.make_folder(os.path.join(scratch, "wine"))
        with_context(f"could not boot a new Wine prefix in {wine_dir}", lambda: wine.boot(wine_dir))
        return [wine_dir]
    cache = folder()
    problem = f"could not prepare a Wine prefix in {cache}"
    stamp = signature()
    cache_fd = with_context(problem, lambda: open_cache(cache))
    folders.allow(cache)

    def work():
        lock = open_lock(cache_fd, cache)
        try:
            fcntl.flock(lock, fcntl.LOCK_SH)
            found = ready(cache_fd, cache, stamp)
            if found is None:
                fcntl.flock(lock, fcntl.LOCK_EX)
                found = ready(cache_fd, cache, stamp) or make(cache_fd, cache, stamp)
            sweep(cache_fd)
            source, entries, private = found
            wine_dirs = []
            for number in range(copies):
                wine_dir = clone_folder(cache, scratch, source, "wine" if number == 0 else f"wine-{number + 1}")
                wine.make_wine_dir(wine_dir)
                clone.clone(source, os.path.join(wine_dir, "prefix"), entries, private)
                wine_dirs.append(wine_dir)
            return wine_dirs
        finally:
            os.close(lock)
    try:
        return with_context(problem, work)
    finally:
        os.close(cache_fd)


def with_context(problem, work):
    """WORK(), an OSError or a Failure in it becoming one line under PROBLEM."""
    try:
        return work()
    except OSError as error:
        raise Failure(f"{problem}: {describe(error)}") from None
    except Failure as failure:
        raise Failure(f"{problem}: {failure}") from None
