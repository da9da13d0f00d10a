"""What a run may trust: a folder or file that belongs to the user running
it (or to root) and that no other user can write, checked on the opened
file itself. A folder is reached from / one component at a time, each
opened without following a link and checked before the next is looked up
in it: no other user can then change where a path leads."""
import errno
import functools
import grp
import os
import pwd
import stat

from .failure import Failure

WALK = os.O_PATH | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
LINKS_AT_MOST = 40


class Untrusted(Failure):
    """A folder or file that another user controls; the message says whose
    it is."""


def name_of(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return f"user {uid}"


@functools.lru_cache(maxsize=None)
def group_is_private(gid):
    """No user but this one is in the group (a user's own group, made for
    them alone, as with a umask of 002)."""
    me = name_of(os.getuid())
    try:
        if set(grp.getgrgid(gid).gr_mem) - {me}:
            return False
    except KeyError:
        return False
    return all(entry.pw_uid == os.getuid() for entry in pwd.getpwall() if entry.pw_gid == gid)


def doubt(info, path, shared_ok=False):
    """Why the folder or file of INFO (an fstat) at PATH cannot be trusted,
    or None. SHARED_OK: a folder that all may write in but where none may
    rename or remove what others made (sticky, as /tmp) will do."""
    if info.st_uid not in (os.getuid(), 0):
        return f"{path} belongs to {name_of(info.st_uid)}"
    sticky = shared_ok and stat.S_ISDIR(info.st_mode) and info.st_mode & stat.S_ISVTX
    if info.st_mode & stat.S_IWOTH and not sticky:
        return f"{path} is writable by every user (mode {stat.S_IMODE(info.st_mode):04o})"
    if info.st_mode & stat.S_IWGRP and not sticky and not group_is_private(info.st_gid):
        return f"{path} is writable by the group {group_name(info.st_gid)} (mode {stat.S_IMODE(info.st_mode):04o})"
    return None


def group_name(gid):
    try:
        return grp.getgrgid(gid).gr_name
    except KeyError:
        return str(gid)


def check(fd, path, shared_ok=False):
    """Raises Untrusted unless the opened FD (at PATH) can be trusted."""
    problem = doubt(os.fstat(fd), path, shared_ok)
    if problem:
        raise Untrusted(problem)


def _located(error, path):
    return OSError(error.errno, error.strerror, path)


def open_folder(path, make=False, mode=0o700, shared_ok=False):
    """An O_PATH descriptor of the folder PATH (absolute), every folder on the
    way trusted. A link on the way is followed when it lies in a trusted
    folder (its owner put it there); PATH itself must not be a link. MAKE:
    missing folders are made, with MODE. SHARED_OK: PATH may be a sticky
    folder that all write in (as /tmp). Raises Untrusted, or OSError with
    the path where it failed."""
    if not os.path.isabs(path):
        raise Failure(f"{path} is not an absolute path")
    fd = os.open("/", WALK)
    where = "/"
    pending = [part for part in path.split("/") if part]
    links = 0
    try:
        check(fd, where, shared_ok=True)
        while pending:
            part = pending.pop(0)
            if part == ".":
                continue
            last = not pending
            target = os.path.join(where, part) if part != ".." else os.path.dirname(where)
            try:
                info = os.stat(part, dir_fd=fd, follow_symlinks=False)
            except FileNotFoundError:
                if not make:
                    raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), target) from None
                try:
                    os.mkdir(part, mode, dir_fd=fd)
                except FileExistsError:
                    pass
                except OSError as error:
                    raise _located(error, target) from None
                info = os.stat(part, dir_fd=fd, follow_symlinks=False)
            if stat.S_ISLNK(info.st_mode):
                if last:
                    raise Untrusted(f"{target} is a symbolic link (to {os.readlink(part, dir_fd=fd)})")
                links += 1
                if links > LINKS_AT_MOST:
                    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP), path)
                link = os.readlink(part, dir_fd=fd)
                pending[:0] = [piece for piece in link.split("/") if piece]
                if link.startswith("/"):
                    os.close(fd)
                    fd, where = os.open("/", WALK), "/"
                continue
            if not stat.S_ISDIR(info.st_mode):
                raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), target)
            try:
                child = os.open(part, WALK, dir_fd=fd)
            except OSError as error:
                raise _located(error, target) from None
            os.close(fd)
            fd, where = child, os.path.normpath(target)
            check(fd, where, shared_ok=shared_ok or not last)
        return fd
    except BaseException:
        os.close(fd)
        raise


def open_listing(path_fd):
    """A descriptor that lists the folder of the O_PATH descriptor PATH_FD."""
    return os.open(".", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC, dir_fd=path_fd)
