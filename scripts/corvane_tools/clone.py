"""A prefix's files, listed, checked and cloned. The listing (the manifest)
names every folder, link and file with its size, and for the files that
Wine cannot start without when changed (the registry and the rest of the
private files, kernel32.dll, ntdll.dll) a hash of their content as well.
A clone hard-links the files that no run writes (Wine's programs and
libraries) and copies the others; a link that fails for any reason
(another mount of the same file system, a file system without links)
becomes a copy."""
import errno
import hashlib
import os
import shutil
import stat

# The files of the prefix that are the cache's own records.
STAMP = ".corvane-ready"
MANIFEST = ".corvane-files"
PRIVATE = ".corvane-private"
HASHED_LIBRARIES = {"drive_c/windows/system32/kernel32.dll", "drive_c/windows/system32/ntdll.dll"}
# Files that every run writes or that Wine writes in place go private.
LINKED_SUFFIXES = (".dll", ".exe", ".drv", ".sys", ".nls", ".ocx", ".acm", ".cpl", ".tlb", ".ds", ".msstyles",
                   ".com", ".ttf")


def walk(root):
    """(relative path, lstat) of everything under ROOT but the stamp and
    the manifest, folders before what they hold."""
    found = []

    def visit(folder, relative):
        with os.scandir(folder) as entries:
            for entry in sorted(entries, key=lambda entry: entry.name):
                path = relative + entry.name
                if path in (STAMP, MANIFEST):
                    continue
                info = entry.stat(follow_symlinks=False)
                found.append((path, info))
                if stat.S_ISDIR(info.st_mode):
                    visit(entry.path, path + "/")
    visit(root, "")
    return found


def private_names(entries):
    return [path for path, info in entries
            if stat.S_ISREG(info.st_mode) and not path.lower().endswith(LINKED_SUFFIXES)]


def digest(path):
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").hexdigest()


def manifest(root, entries, private):
    lines = []
    for path, info in entries:
        if stat.S_ISDIR(info.st_mode):
            lines.append(f"d\t{path}")
        elif stat.S_ISLNK(info.st_mode):
            lines.append(f"l\t{path}\t{os.readlink(os.path.join(root, path))}")
        else:
            hashed = path in private or path in HASHED_LIBRARIES
            lines.append(f"f\t{path}\t{info.st_size}\t{digest(os.path.join(root, path)) if hashed else '-'}")
    return "\n".join(lines) + "\n"


def read_private(root):
    with open(os.path.join(root, PRIVATE), encoding="utf-8", errors="surrogateescape") as file:
        return set(file.read().splitlines())


def clone(source, target, entries, private):
    """TARGET (an empty folder) becomes a clone of SOURCE, whose ENTRIES are
    given; returns how many links failed and became copies."""
    copies = 0
    link = True
    for path, info in entries:
        source_path, target_path = os.path.join(source, path), os.path.join(target, path)
        if stat.S_ISDIR(info.st_mode):
            os.mkdir(target_path, stat.S_IMODE(info.st_mode) | 0o700)
        elif stat.S_ISLNK(info.st_mode):
            os.symlink(os.readlink(source_path), target_path)
        elif path in private:
            shutil.copy2(source_path, target_path, follow_symlinks=False)
        else:
            if link:
                try:
                    os.link(source_path, target_path)
                    continue
                except OSError as error:
                    # A link refused for lack of room is no reason to copy.
                    if error.errno in (errno.ENOSPC, errno.EDQUOT):
                        raise
                    link = False
            shutil.copy2(source_path, target_path, follow_symlinks=False)
            copies += 1
    return copies
