#!/usr/bin/python3
"""Packs the release archive so that every builder gets the same bytes.

usage: pack_archive.py SOURCE_DIR ARCHIVE FOLDER NAME...
Each NAME, a path relative to FOLDER, becomes one deflated entry with mode
0644 and, in UTC, the time SOURCE_DATE_EPOCH, else the time of the commit
checked out in SOURCE_DIR, else the file's own; no entry carries its
builder's user or group, unlike the Unix extra field of common zip tools,
nor the builder's time zone. The time is taken at every packing, so that a
build folder that built another commit before gives the same archive as a
fresh one; an empty SOURCE_DATE_EPOCH counts as unset.
"""
import os
import struct
import subprocess
import sys
import time
import zipfile

UNIX = 3
REGULAR_FILE_0644 = 0o100644
EXTENDED_TIMESTAMP = 0x5455  # the modification time in whole seconds, UTC


def entry(name, seconds):
    info = zipfile.ZipInfo(name, time.gmtime(seconds)[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = UNIX
    info.external_attr = REGULAR_FILE_0644 << 16
    info.extra = struct.pack("<HHBl", EXTENDED_TIMESTAMP, 5, 1, seconds)
    return info


def commit_time(source_dir):
    """The checked-out commit's time in source_dir's own repository; None
    and a warning when there is none. Git looks no higher than source_dir,
    so that a tree copied into another repository's folder does not take
    that repository's commit."""
    environment = dict(os.environ, GIT_CEILING_DIRECTORIES=os.path.dirname(os.path.abspath(source_dir)))
    try:
        git = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], env=environment,
                             capture_output=True, text=True)
    except FileNotFoundError:
        git = None
    if git is not None and git.returncode == 0 and git.stdout.strip():
        return int(git.stdout)
    if git is None or git.returncode == 0 or "not a git repository" in git.stderr:
        reason = "no git commit"
    else:
        reason = "git cannot read the commit (" + git.stderr.strip().splitlines()[0] + ")"
    print(f"warning: No SOURCE_DATE_EPOCH and {reason}: the archive gets the files' own times", file=sys.stderr)
    return None


def main():
    source_dir, archive, folder, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    given = os.environ.get("SOURCE_DATE_EPOCH", "")
    if given and not given.isdigit():
        sys.exit(f"pack_archive.py: SOURCE_DATE_EPOCH={given} is not a whole number of seconds")
    epoch = int(given) if given else commit_time(source_dir)
    with zipfile.ZipFile(archive, "w") as packed:
        for name in names:
            path = os.path.join(folder, name)
            seconds = epoch if epoch is not None else int(os.stat(path).st_mtime)
            with open(path, "rb") as content:
                packed.writestr(entry(name, seconds), content.read())


if __name__ == "__main__":
    main()
