"""The end of a check script: its failures, each on a line, or one line
that all its checks passed."""


def outcome(failures, what):
    """Prints FAILURES, or that WHAT passed all its checks; the exit status."""
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"{what}: all checks passed")
    return 0
