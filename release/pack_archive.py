#!/usr/bin/python3
"""Packs the release archive so that every builder gets the same bytes.

usage: pack_archive.py ARCHIVE FOLDER NAME...
Each NAME, a path relative to FOLDER, becomes one deflated entry with mode
0644 and the time SOURCE_DATE_EPOCH (else the file's own), in UTC; no entry
carries its builder's user or group, unlike the Unix extra field of common
zip tools, nor the builder's time zone.
"""
import os
import struct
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


def main():
    archive, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    with zipfile.ZipFile(archive, "w") as packed:
        for name in names:
            path = os.path.join(folder, name)
            seconds = int(epoch) if epoch else int(os.stat(path).st_mtime)
            with open(path, "rb") as content:
                packed.writestr(entry(name, seconds), content.read())


if __name__ == "__main__":
    main()
