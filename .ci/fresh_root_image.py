"""The pristine Debian 12 root as a tarball: made by mmdebstrap (minbase; no
mirror given, so Debian's own sources), kept in the user's cache folder for
at most a week, and read only after its checksum agrees with the stamp
written after it."""
import hashlib
import os
import shutil
import time

import fresh_root_child

CACHE_NAME = "fresh-root-bookworm-minbase.tar"
MAX_AGE_SECONDS = 7 * 24 * 3600


class ImageError(Exception):
    pass


def cache_folder():
    xdg = os.environ.get("XDG_CACHE_HOME", "")
    return os.path.join(xdg if os.path.isabs(xdg) else os.path.expanduser("~/.cache"), "corvane")


def checksum(stream):
    digest = hashlib.sha256()
    for block in iter(lambda: stream.read(1 << 20), b""):
        digest.update(block)
    stream.seek(0)
    return digest.hexdigest()


def open_cached():
    """The cached tarball, open at its start, or None and why not."""
    tarball = os.path.join(cache_folder(), CACHE_NAME)
    try:
        with open(tarball + ".stamp") as stream:
            digest, made = stream.read().split()
        made = float(made)
    except FileNotFoundError:
        return None, "none in the cache yet"
    except (OSError, ValueError):
        return None, "the cached one's stamp is damaged"
    if time.time() - made > MAX_AGE_SECONDS:
        return None, "the cached one is older than a week"
    try:
        stream = open(tarball, "rb")
    except OSError:
        return None, "the cached one is missing"
    if checksum(stream) != digest:
        stream.close()
        return None, "the cached one is damaged"
    return stream, f"from {tarball}, made {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime(made))}"


def make(work_folder):
    """mmdebstrap's tarball in WORK_FOLDER, its temporary root there too."""
    tarball = os.path.join(work_folder, CACHE_NAME)
    status, _ = fresh_root_child.run(["mmdebstrap", "--variant=minbase", "bookworm", tarball],
                                     env=dict(os.environ, TMPDIR=work_folder))
    if status != 0:
        raise ImageError("mmdebstrap could not make a Debian 12 root (no network to Debian's packages?):"
                         f" exit status {status}")
    return tarball


def store(tarball):
    """A copy in the cache, by renames, the stamp last; a cache that cannot
    be written is only a slower next run."""
    folder = cache_folder()
    target = os.path.join(folder, CACHE_NAME)
    partial = []
    try:
        os.makedirs(folder, exist_ok=True)
        with open(tarball, "rb") as source:
            digest = checksum(source)
            partial.append(f"{target}.new.{os.getpid()}")
            with open(partial[-1], "wb") as copy:
                for block in iter(lambda: source.read(1 << 20), b""):
                    copy.write(block)
        partial.append(f"{target}.stamp.new.{os.getpid()}")
        with open(partial[-1], "w") as stamp:
            stamp.write(f"{digest} {time.time():.0f}\n")
        os.replace(partial[0], target)
        os.replace(partial[1], target + ".stamp")
        partial.clear()
    except OSError as error:
        print(f"fresh-root: could not keep the root in {folder}: {error}", flush=True)
    finally:
        for path in partial:
            if os.path.lexists(path):
                os.remove(path)


def pristine(work_folder):
    """The pristine root's tarball, open at its start, and where it came from."""
    stream, why_not = open_cached()
    if stream:
        return stream, why_not
    print(f"fresh-root: making a Debian 12 root with mmdebstrap ({why_not})", flush=True)
    if not shutil.which("mmdebstrap"):
        raise ImageError("cannot make a Debian 12 root: mmdebstrap is not installed")
    tarball = make(work_folder)
    store(tarball)
    return open(tarball, "rb"), "made by mmdebstrap"
