"""The folders a run makes and later removes. Each is recorded with its
device and inode when it is made, and removed only while the same folder is
still at that path, by descriptors from a folder opened and trusted (see
trust.py); every path is checked before use: it must be absolute, not '/',
and inside the run's scratch folder or the prepared-prefix cache."""
import os
import secrets
import stat

from . import trust
from .failure import Failure

# Folders the run may make things in, and the folders it made, in order.
allowed_roots = []
owned = []
# Told of every folder made and given up (the watchdog, if any).
listeners = []


def allow(root):
    allowed_roots.append(os.path.normpath(root))
    for listener in listeners:
        listener("allow", root)


def check_path(path):
    """Refuses a path that the run has no business touching."""
    if not path or not os.path.isabs(path):
        raise Failure(f"refusing to touch {path!r}: not an absolute path")
    normal = os.path.normpath(path)
    if normal == "/":
        raise Failure("refusing to touch /")
    if not any(normal == root or normal.startswith(root.rstrip("/") + "/") for root in allowed_roots):
        raise Failure(f"refusing to touch {path}: outside the run's folders and the cache")
    return normal


def write_file(path, data, exclusive=False, mode=0o666):
    """Writes the bytes DATA to PATH, in one of the run's folders. Unbuffered:
    a buffered write that fails (a full file system) fails when the file is
    closed, with no path in the error."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_CLOEXEC | (os.O_EXCL if exclusive else os.O_TRUNC)
    fd = os.open(check_path(path), flags, mode)
    try:
        left = memoryview(data)
        while left:
            left = left[os.write(fd, left):]
    except OSError as error:
        raise OSError(error.errno, error.strerror, path) from None
    finally:
        os.close(fd)


def record(path):
    info = os.lstat(path)
    entry = (path, info.st_dev, info.st_ino)
    owned.append(entry)
    for listener in listeners:
        listener("own", *entry)


def make_folder(path, mode=0o700, checked=True):
    """Makes the folder PATH (it must not exist) and records it as the run's."""
    if checked:
        path = check_path(path)
    os.mkdir(path, mode)
    record(path)
    return path


def make_unique_folder(parent, prefix, mode=0o700, checked=True):
    """A new folder PARENT/PREFIXxxxxxx, recorded as the run's."""
    for _ in range(100):
        path = os.path.join(parent, prefix + secrets.token_hex(3))
        try:
            return make_folder(path, mode, checked)
        except FileExistsError:
            continue
    raise FileExistsError(17, "no free name", os.path.join(parent, prefix + "*"))


def disown(path):
    """PATH stays when the run ends (a prepared prefix put in place)."""
    owned[:] = [entry for entry in owned if entry[0] != path]
    for listener in listeners:
        listener("disown", path)


def remove_tree(path, identity=None):
    """Removes the folder PATH and all in it, if it is still the folder of
    IDENTITY (device, inode) and the user's own; returns whether it did. Its
    parent is reached through trusted folders only, and all below it by
    descriptors: no link, however swapped in, leads the removal elsewhere.
    The parent may be shared and sticky, as /tmp is: there no other user can
    rename or remove what is the user's own, and nothing else is removed."""
    path = check_path(path)
    parent, name = os.path.split(path)
    try:
        parent_fd = trust.open_folder(parent, shared_ok=True)
    except FileNotFoundError:
        return False
    try:
        return remove_entry(parent_fd, name, identity)
    finally:
        os.close(parent_fd)


def remove_entry(parent_fd, name, identity=None):
    """Removes the folder NAME of the opened folder PARENT_FD and all in it
    (on its file system only), if it is still the folder of IDENTITY and
    belongs to the user running this; returns whether it did."""
    try:
        info = os.stat(name, dir_fd=parent_fd, follow_symlinks=False)
    except FileNotFoundError:
        return False
    if identity is not None and (info.st_dev, info.st_ino) != identity:
        return False
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid():
        return False
    if not _empty(parent_fd, name, info):
        return False
    os.rmdir(name, dir_fd=parent_fd)
    return True


def _empty(parent_fd, name, info):
    """Empties the folder NAME of PARENT_FD, which lstat gave as INFO; a
    folder on another file system is left as it is (and so its parent)."""
    try:
        fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=parent_fd)
    except FileNotFoundError:
        return True
    try:
        opened = os.fstat(fd)
        if (opened.st_dev, opened.st_ino) != (info.st_dev, info.st_ino):
            return False
        emptied = True
        with os.scandir(fd) as entries:
            found = list(entries)
        for entry in found:
            try:
                entry_info = entry.stat(follow_symlinks=False)
                if not stat.S_ISDIR(entry_info.st_mode):
                    os.unlink(entry.name, dir_fd=fd)
                elif entry_info.st_dev == info.st_dev and _empty(fd, entry.name, entry_info):
                    os.rmdir(entry.name, dir_fd=fd)
                else:
                    emptied = False
            except FileNotFoundError:
                pass
        return emptied
    finally:
        os.close(fd)


def remove_owned(entries):
    """Removes the recorded folders ENTRIES, the last made first."""
    for path, device, inode in reversed(entries):
        try:
            remove_tree(path, (device, inode))
        except (Failure, OSError):
            pass
