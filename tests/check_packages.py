#!/usr/bin/python3
"""Runs the package step (require_packages of scripts/packages.sh) with
stand-ins for dpkg-query, apt-get and id first on PATH, over a table of what
dpkg knows of each package, who runs it and whether apt fails. The stand-in
apt-get records each call; the real apt is never run.

usage: check_packages.py PACKAGES_SH
"""
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

PACKAGES_SH = None

# What a real dpkg-query -W -f='${Package} ${Status}\n' prints for a package
# in each state; a package that it has never heard of gets no line, a
# message on standard error and exit status 1.
STATUS_LINES = {
    "installed": "install ok installed",
    "config-files": "deinstall ok config-files",
    "half-installed": "install reinstreq half-installed",
    "unpacked": "install ok unpacked",
}

DPKG_QUERY = """#!/bin/bash
status=0
for package in "${@:3}"; do
  line=$(grep "^$package " "$STAND_IN/dpkg-status")
  if [ -n "$line" ]; then echo "$line"
  else echo "dpkg-query: no packages found matching $package" >&2; status=1; fi
done
exit $status
"""

# Records its arguments; fails in the step named in $STAND_IN/apt-fails,
# with apt's kind of error on standard error.
APT_GET = """#!/bin/bash
echo "$*" >>"$STAND_IN/apt-calls"
echo "Reading package lists..."
if [ "$1" = "$(cat "$STAND_IN/apt-fails" 2>/dev/null)" ]; then
  echo "E: stand-in apt error in $1" >&2
  exit 100
fi
"""

ID = """#!/bin/bash
[ "$1" = -u ] && echo "$STAND_IN_UID"
"""

PACKAGES = ["alpha", "beta", "gamma"]
FAILS = "non-zero"

# name, dpkg's state of each package (None: never heard of), uid, the apt
# step that fails; then the exit status (FAILS: any but 0), the apt-get
# calls, and texts the output must hold.
CASES = [
    ("all present", {"alpha": "installed", "beta": "installed", "gamma": "installed"}, 0, None,
     0, [], []),
    ("one never known", {"alpha": "installed", "beta": None, "gamma": "installed"}, 0, None,
     0, ["update -q", "install -y -q --no-install-recommends beta"], ["Installing beta"]),
    ("none known (a fresh machine)", {"alpha": None, "beta": None, "gamma": None}, 0, None,
     0, ["update -q", "install -y -q --no-install-recommends alpha beta gamma"],
     ["Installing alpha beta gamma"]),
    ("one removed, config files left", {"alpha": "config-files", "beta": "installed", "gamma": "installed"},
     0, None, 0, ["update -q", "install -y -q --no-install-recommends alpha"], ["Installing alpha"]),
    ("half-installed and unpacked", {"alpha": "installed", "beta": "half-installed", "gamma": "unpacked"},
     0, None, 0, ["update -q", "install -y -q --no-install-recommends beta gamma"],
     ["Installing beta gamma"]),
    ("not root, packages missing", {"alpha": None, "beta": "installed", "gamma": "config-files"}, 1000, None,
     1, [], ["Missing packages: alpha gamma", "apt-get install alpha gamma"]),
    ("not root, all present", {"alpha": "installed", "beta": "installed", "gamma": "installed"}, 1000, None,
     0, [], []),
    ("apt-get update fails", {"alpha": "installed", "beta": None, "gamma": "installed"}, 0, "update",
     FAILS, ["update -q"], ["Installing beta", "E: stand-in apt error in update", "apt-get update failed"]),
    ("apt-get install fails", {"alpha": None, "beta": "installed", "gamma": None}, 0, "install",
     FAILS, ["update -q", "install -y -q --no-install-recommends alpha gamma"],
     ["Installing alpha gamma", "E: stand-in apt error in install", "apt-get install failed"]),
]


def write_stand_in(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as stream:
        stream.write(text)
    os.chmod(path, 0o755)


def run_package_step(states, uid, apt_fails):
    folder = tempfile.mkdtemp()
    for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("id", ID)):
        write_stand_in(folder, name, text)
    with open(os.path.join(folder, "dpkg-status"), "w") as stream:
        for package, state in states.items():
            if state is not None:
                stream.write(f"{package} {STATUS_LINES[state]}\n")
    if apt_fails:
        with open(os.path.join(folder, "apt-fails"), "w") as stream:
            stream.write(apt_fails + "\n")
    environment = dict(os.environ, PATH=folder + ":" + os.environ["PATH"], STAND_IN=folder,
                       STAND_IN_UID=str(uid))
    # As the scripts use it: sourced under set -euo pipefail, and the script
    # goes on after it.
    script = (f"set -euo pipefail; . {shlex.quote(PACKAGES_SH)}; "
              f"require_packages {' '.join(PACKAGES)}; echo 'after the package step'")
    result = subprocess.run(["bash", "-c", script], env=environment, capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=60)
    calls_file = os.path.join(folder, "apt-calls")
    calls = open(calls_file).read().splitlines() if os.path.exists(calls_file) else []
    subprocess.run(["rm", "-rf", folder], check=True)
    return result, calls


class PackageStep(unittest.TestCase):
    def test_table(self):
        for name, states, uid, apt_fails, status, calls, texts in CASES:
            with self.subTest(name):
                result, apt_calls = run_package_step(states, uid, apt_fails)
                output = result.stdout + result.stderr
                if status == FAILS:
                    self.assertNotEqual(result.returncode, 0, output)
                else:
                    self.assertEqual(result.returncode, status, output)
                self.assertEqual(apt_calls, calls, output)
                for text in texts:
                    self.assertIn(text, output)
                # The script goes on exactly when the step succeeded.
                self.assertEqual("after the package step" in result.stdout, result.returncode == 0, output)
                if status == 0 and not calls:
                    self.assertEqual(output, "after the package step\n")


if __name__ == "__main__":
    PACKAGES_SH = os.path.abspath(sys.argv.pop(1))
    unittest.main()
