#!/usr/bin/python3
"""A boot of a new prefix that Wine fails with no full file system in sight
prints its record before the one line of the failure: where Wine looked for
the prefix's server (Debian's Wine: $TMPDIR/NAME/server-DEV-INODE, NAME from
the prefix's file 'wineserver', DEV and INODE the prefix folder's, in hex),
what that folder held, and Wine's own words. The boot here fails for real:
the prefix's file names a server folder that cannot be made.
usage: check_wine_record.py TREE"""
import contextlib
import io
import os
import sys
import tempfile


def main():
    sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "scripts"))
    from corvane_tools import run, wine
    from corvane_tools.failure import Failure
    failures = []
    with tempfile.TemporaryDirectory() as base:
        run.scratch = os.path.join(base, "scratch")
        os.mkdir(run.scratch)
        wine_dir = os.path.join(base, "wine")
        prefix = os.path.join(wine_dir, "prefix")
        os.makedirs(prefix)
        # A name that leads into a folder that does not exist: the server
        # cannot make its folder there.
        with open(os.path.join(prefix, "wineserver"), "w") as file:
            file.write("missing/wine-test")
        os.chmod(os.path.join(prefix, "wineserver"), 0o400)
        folder_info = os.stat(prefix)
        expected_folder = (f"{wine_dir}/tmp/missing/wine-test/server-{folder_info.st_dev:x}-{folder_info.st_ino:x}")
        printed = io.StringIO()
        try:
            with contextlib.redirect_stderr(printed):
                wine.boot(wine_dir)
            failures.append("the boot did not fail")
        except Failure as failure:
            line = str(failure)
            if "\n" in line or not line.startswith(f"the wineserver for {prefix} did not start (exit code 1)") \
                    or f"Wine said: wineserver: mkdir {wine_dir}/tmp/missing/wine-test" not in line:
                failures.append(f"the failure's line: {line!r}")
        record = printed.getvalue()
        for wanted in ("Wine's boot failed; its record:",
                       f"the prefix's file wineserver: 'missing/wine-test' (mode 0400); its server folder "
                       f"{expected_folder}: No such file or directory",
                       "wineservers holding the prefix's folder open: none",
                       "the prefix holds (changed, from the boot's start): wineserver ",
                       f"wineserver: mkdir {wine_dir}/tmp/missing/wine-test",
                       "Wine's processes of the prefix, and every wineserver"):
            if wanted not in record:
                failures.append(f"the record lacks {wanted!r}")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("the record was:\n" + record)
        return 1
    print("wine record: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
