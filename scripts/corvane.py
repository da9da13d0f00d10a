"""Entry point of build.sh, test.sh, dry-run.sh and bench.sh, once the
packages they need are installed: corvane.py COMMAND TREE [ARGUMENT]..."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from corvane_tools import commands, dry_run, run  # noqa: E402

COMMANDS = {"build": commands.build_command, "test": commands.test_command, "bench": commands.bench_command,
            "dry-run": dry_run.main}

if __name__ == "__main__":
    try:
        COMMANDS[sys.argv[1]](sys.argv[2], sys.argv[3:])
        status = 0
    except SystemExit as ending:
        status = ending.code
    run.end(sys.argv[1], status)
