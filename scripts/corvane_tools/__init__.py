"""The work behind build.sh, test.sh, dry-run.sh and bench.sh: a run's
folders and processes, the virtual display, Wine and its prepared prefix,
the build of the tree."""
