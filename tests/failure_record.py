"""What a test's failure message carries when a step of Wine's fails with no
cause in sight: the step's whole output, Wine's last error in it, the
machine's load, where Wine looked for its server and what was there, and the
processes of the run then."""
import os
import subprocess
import sys

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts")


def wine_last_error(text):
    """The last line in TEXT that Wine wrote as an error, or ''."""
    said = [line.strip() for line in text.splitlines() if line.startswith("wine:") or ":err:" in line]
    return said[-1] if said else ""


def of_this_run(pid, tags):
    """Whether process PID carries the run's tags TAGS (or more: a run
    inside it) in its environment."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as file:
            environment = file.read().split(b"\0")
    except OSError:
        return False
    return any(entry.startswith(b"CORVANE_RUN_TAGS=" + tags.encode()) for entry in environment)


def process_list():
    """The processes of the run that this test is part of (test.sh's, whose
    tag they carry; else every process of Wine and X), one a line."""
    listing = subprocess.run(["ps", "-eo", "pid=,ppid=,user=,stat=,etime=,args="], capture_output=True, text=True)
    tags = os.environ.get("CORVANE_RUN_TAGS")
    if tags:
        wanted = [line for line in listing.stdout.splitlines() if of_this_run(line.split()[0], tags)]
    else:
        wanted = [line for line in listing.stdout.splitlines()
                  if any(word in line for word in ("wine", ".exe", "Xvfb"))]
    return "\n".join(wanted)


def describe(command, status, output, error="", env=None):
    """A failure's record: COMMAND (words), its exit STATUS and its OUTPUT and
    ERROR (text or bytes); ENV: the command's environment, if not this
    process's."""
    texts = [part.decode("utf-8", "replace") if isinstance(part, bytes) else part or "" for part in (output, error)]
    # (Imported only here: every test program's run imports this module.)
    sys.path.insert(0, SCRIPTS)
    from corvane_tools.wine import server_state
    with open("/proc/loadavg") as file:
        load = " ".join(file.read().split()[:3])
    return (f"{' '.join(command)}: exit status {status}\n"
            f"standard output: {texts[0]!r}\nstandard error: {texts[1]!r}\n"
            f"Wine's last error: {wine_last_error(texts[0] + chr(10) + texts[1]) or '(none)'}\n"
            + "".join(line + "\n" for line in server_state(env or os.environ)) +
            f"load average {load}; pid {os.getpid()}; the run's processes:\n{process_list()}")
