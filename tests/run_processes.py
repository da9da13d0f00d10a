"""The processes of a run, for the tests that stop runs: those whose
environment holds a variable of the run's. Each thread's entry is read, as
a process whose main thread has ended (Wine's may live on in their other
threads) shows its environment only there."""
import os


def naming(variable):
    """The pids whose environment holds VARIABLE ("NAME=VALUE"), sorted."""
    wanted = variable.encode()
    found = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/environ", "rb") as file:
                    if wanted in file.read().split(b"\0"):
                        found.add(int(pid))
                        break
            except OSError:
                pass
    return sorted(found)
