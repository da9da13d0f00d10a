"""dry-run.sh touches nothing but its own folders, and one user's runs never
break another's. As root, in a private mount and network namespace with
tmpfs over /home, /root, /tmp and /var/tmp (so that nothing here can hurt
the machine), with canary files in each:
- each creation step of a run fails in turn (the scratch folder, the cache
  folder, the build folder of the prepared prefix, the clone), on a file
  system that refuses new entries (read-only), is full, or has no inodes
  left: the run gives one line and exit 2, and every canary is unchanged;
- a TMPDIR on a bind mount of the cache's file system (links fail with
  EXDEV whatever the device numbers say) and an empty or relative HOME work;
- one user's dry runs killed (KILL to the script, Ctrl-C to its group)
  leave no process and nothing in /tmp, and a keymap file that another
  user's Xvfb left in /tmp does not stop a second user's dry run;
- caches that root must not trust, each with what a run would remove or
  make there (another user's cache, reached through HOME as sudo keeps it
  or as XDG_CACHE_HOME; a cache folder that is a link; a lock that is a
  link; a cache that every user may write in): one line, exit 2, and every
  canary unchanged.
Each CASE runs in a namespace and folders of its own, beside the others.
Skipped (exit 77) when not root or without unshare.
usage: check_isolation.py CASE TREE DLL HANGING_DLL   (CASE: one of CASES;
  HANGING_DLL: a plugin whose load never returns)"""
import hashlib
import os
import re
import pwd
import secrets
import shutil
import signal
import subprocess
import sys
import time

import run_processes

SKIP = 77
PROTECTED = ("/home", "/root", "/tmp", "/var/tmp")
WORK = "/tmp/isolation"
SECOND_USER = "corvane-second"
FAULT_KINDS = ("read-only", "full", "no-inodes")
# The creation steps before the clone, a case each.
FOLDER_STEPS = ("scratch", "cache folder", "build folder")
failures = []
# The prepared prefixes that need no fault (700 MB each) go on disk, in the
# test's working folder (a folder per case), not into memory.
DISK = None
# The cases whose subject is not the making of root's prepared prefix take
# a copy of the suite's (made by the dry run test's first case in the
# suite's TMPDIR, which the namespace hides), copied here before it goes in.
SUITE_CACHE = "corvane-prepared-cache"
# Likewise the runs of nobody and the second user take a copy of a cache of
# their own, made once for the suite's cases (users-caches, a fixture) in
# this folder of the working folder, where those users can reach it.
USERS_CACHES = "isolation-caches-of-users"
# Folders that the snapshot leaves out: the test's own, and the tree and
# the plugins' folders when they lie under a protected folder.
unwatched = [WORK]


def fail(message):
    print(f"FAIL: {message}", flush=True)
    failures.append(message)


def sh(*command, **options):
    subprocess.run(command, check=True, **options)


def snapshot():
    """Every entry under the protected folders but the test's own work
    folder: type, size, time and content."""
    state = {}
    for root in PROTECTED:
        for folder, subfolders, files in os.walk(root):
            subfolders[:] = [name for name in subfolders if os.path.join(folder, name) not in unwatched]
            for name in subfolders + files:
                path = os.path.join(folder, name)
                info = os.lstat(path)
                if os.path.isdir(path) and not os.path.islink(path):
                    # A folder's time changes with what others do in it.
                    state[path] = (info.st_mode, None, None, None)
                    continue
                digest = None
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as file:
                        digest = hashlib.sha256(file.read()).hexdigest()
                state[path] = (info.st_mode, info.st_size, info.st_mtime_ns, digest)
    return state


def compare(name, before):
    after = snapshot()
    for path in sorted(set(before) | set(after)):
        if before.get(path) != after.get(path):
            what = "gone" if path not in after else "new" if path not in before else "changed"
            fail(f"{name}: {path} {what}")
    for path in ("/prefix", "/home/prefix"):
        if os.path.lexists(path):
            fail(f"{name}: {path} was made")


def dry_run(tree, dll, env, user=None, phase_log=None):
    command = [os.path.join(tree, "dry-run.sh"), "--dll", dll, "--runtime", "1.10.26", "--set", "iConditionA=1"]
    if user:
        entry = pwd.getpwnam(user)
        command = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups", *command]
    full_env = dict(os.environ, LC_ALL="C.UTF-8", **env)
    if phase_log:
        full_env["CORVANE_PHASE_LOG"] = phase_log
    return subprocess.run(command, env=full_env, capture_output=True, text=True, cwd=env.get("CWD", "/"))


def mount_fault(path, kind, size="64M", prepare=None):
    """A tmpfs at PATH, PREPARE(PATH) run in it, then the fault: 'read-only'
    (it refuses new entries), 'full' (no byte left) or 'no-inodes'."""
    os.makedirs(path, exist_ok=True)
    sh("mount", "-t", "tmpfs", "-o", f"size={size},mode=1777", "tmpfs", path)
    if prepare:
        prepare(path)
    usage = os.statvfs(path)
    if kind == "read-only":
        option = "ro"
    elif kind == "full":
        option = f"size={max(usage.f_blocks - usage.f_bfree, 1) * usage.f_frsize}"
    else:
        option = f"nr_inodes={usage.f_files - usage.f_ffree}"
    sh("mount", "-o", f"remount,{option}", path)


def unmount(path):
    sh("umount", "-l", path)


def expect_one_line(name, result, start):
    lines = result.stderr.splitlines()
    said = len(lines) == 1 and (start.fullmatch(lines[0]) if isinstance(start, re.Pattern) else lines[0].startswith(start))
    if result.returncode != 2 or not said:
        fail(f"{name}: exit {result.returncode}, said {result.stderr!r} (expected one line from {start!r})")
    elif result.stdout:
        fail(f"{name}: printed a report: {result.stdout!r}")
    else:
        print(f"{name}: {lines[0]}", flush=True)


def creation_steps(tree, dll, part):
    """A creation step failing on each kind of fault; PART, the step:
    "scratch" (the scratch folder), "cache folder", "build folder" (the
    prepared prefix's) or "clone" (full or out of inodes, with a TMPDIR on
    a bind mount, which works)."""
    fault = f"{WORK}/fault"
    good_tmp = f"{WORK}/tmp"
    os.makedirs(good_tmp, exist_ok=True)

    def make_cache_folder(path):
        os.makedirs(f"{path}/corvane")
        open(f"{path}/corvane/lock", "w").close()

    # The clone's cases: a prepared prefix in the fault's file system (a
    # copy of the suite's), and a TMPDIR beside it, made once and faulted
    # for each case. The scratch folder's: the suite's prepared prefix (a
    # run on a full scratch file system may get as far as Wine).
    prepared = f"{WORK}/prepared"
    if part == "clone":
        os.makedirs(prepared, exist_ok=True)
        sh("mount", "-t", "tmpfs", "-o", "size=1500M,mode=1777", "tmpfs", prepared)
        os.makedirs(f"{prepared}/tmp")
        suite_cache = root_cache(f"{DISK}/suite-cache")
        if os.path.isdir(f"{suite_cache}/corvane"):
            sh("cp", "-a", suite_cache, f"{prepared}/cache")
        else:
            result = dry_run(tree, dll, {"TMPDIR": f"{prepared}/tmp", "XDG_CACHE_HOME": f"{prepared}/cache"})
            if result.returncode != 0:
                fail(f"preparing the cache for the clone's cases: exit {result.returncode}: {result.stderr}")
                return
    else:
        scratch_cache = root_cache(f"{DISK}/scratch-cache")

    # Each step's (prepare, environment, the start of the one line).
    def folder_step(kind):
        return {
            "scratch": (None, lambda: {"TMPDIR": fault, "XDG_CACHE_HOME": scratch_cache},
                        "dry-run: cannot make a scratch folder in TMPDIR" if kind != "full"
                        # (the step that runs out of space depends on the last free page)
                        else re.compile(rf"dry-run: .*\(?{re.escape(fault)}/corvane-dry-run\.\w+(/\S+\)| is full\))")),
            "cache folder": (None, lambda: {"TMPDIR": good_tmp, "XDG_CACHE_HOME": fault},
                             f"dry-run: could not prepare a Wine prefix in {fault}/corvane"),
            "build folder": (make_cache_folder, lambda: {"TMPDIR": good_tmp, "XDG_CACHE_HOME": fault},
                             f"dry-run: could not prepare a Wine prefix in {fault}/corvane"),
        }[part]

    cases = [(f"{part}, {kind}", kind, *folder_step(kind)) for kind in FAULT_KINDS if part in FOLDER_STEPS]
    # (With TMPDIR on another file system the clone goes into the cache.)
    for kind in ("full", "no-inodes") if part == "clone" else ():
        cases.append((f"clone, {kind}", kind, "prepared",
                      lambda: {"TMPDIR": good_tmp, "XDG_CACHE_HOME": f"{prepared}/cache"},
                      f"dry-run: could not prepare a Wine prefix in {prepared}/cache/corvane"))
    for name, kind, prepare, env, start in cases:
        before = snapshot()
        if prepare == "prepared":
            sh("mount", "-o", "remount,size=1500M,nr_inodes=100000", prepared)
            usage = os.statvfs(prepared)
            option = (f"size={(usage.f_blocks - usage.f_bfree) * usage.f_frsize}" if kind == "full"
                      else f"nr_inodes={usage.f_files - usage.f_ffree}")
            sh("mount", "-o", f"remount,{option}", prepared)
            cache_before = sorted(os.listdir(f"{prepared}/cache/corvane"))
        else:
            mount_fault(fault, kind, prepare=prepare)
        result = dry_run(tree, dll, env())
        expect_one_line(name, result, start)
        if kind != "read-only" and not re.search(r"is full|has no inodes left|No space left on device", result.stderr):
            fail(f"{name}: the line does not say that the file system is full")
        compare(name, before)
        if prepare == "prepared":
            if os.listdir(good_tmp):
                fail(f"{name}: left in TMPDIR: {os.listdir(good_tmp)}")
            if sorted(os.listdir(f"{prepared}/cache/corvane")) != cache_before:
                fail(f"{name}: the cache holds {os.listdir(f'{prepared}/cache/corvane')}")
        else:
            unmount(fault)
    if part != "clone":
        return
    sh("mount", "-o", "remount,size=1500M,nr_inodes=100000", prepared)

    # TMPDIR on a bind mount of the cache's file system: the same device
    # number, yet links fail with EXDEV.
    bound = f"{WORK}/bound"
    os.makedirs(bound, exist_ok=True)
    sh("mount", "--bind", f"{prepared}/tmp", bound)
    before = snapshot()
    result = dry_run(tree, dll, {"TMPDIR": bound, "XDG_CACHE_HOME": f"{prepared}/cache"})
    if result.returncode != 0 or "patches      1 (6 bytes)" not in result.stdout or result.stderr:
        fail(f"TMPDIR on a bind mount: exit {result.returncode}: {result.stderr!r}")
    if os.listdir(bound) or [name for name in os.listdir(f"{prepared}/cache/corvane") if name.startswith("run.")]:
        fail(f"TMPDIR on a bind mount: left {os.listdir(bound)}, cache {os.listdir(f'{prepared}/cache/corvane')}")
    compare("TMPDIR on a bind mount", before)
    unmount(bound)
    unmount(prepared)


def homes(tree, dll):
    """An empty HOME and a relative one: the cache goes to the account's home
    folder (/root, a tmpfs here, with .cache on disk), made once; nothing
    lands in the current folder."""
    cwd = f"{WORK}/cwd"
    os.makedirs(cwd, exist_ok=True)
    os.makedirs(f"{WORK}/tmp", exist_ok=True)
    os.makedirs("/root/.cache")
    os.makedirs(f"{DISK}/root-cache")
    sh("mount", "--bind", f"{DISK}/root-cache", "/root/.cache")
    unwatched.append("/root/.cache")
    for number, home in enumerate(("", "relative", "")):
        log = f"{WORK}/home{number}.phases"
        result = dry_run(tree, dll, {"HOME": home, "TMPDIR": f"{WORK}/tmp", "CWD": cwd}, phase_log=log)
        if result.returncode != 0 or "patches      1 (6 bytes)" not in result.stdout:
            fail(f"HOME={home!r}: exit {result.returncode}: {result.stderr!r}")
        with open(log) as phases:
            made = "prefix-create" in phases.read().split()
        if made != (number == 0):
            fail(f"HOME={home!r}, run {number}: {'made' if made else 'did not make'} the prepared prefix")
    if os.listdir(cwd):
        fail(f"a relative HOME: left in the current folder: {os.listdir(cwd)}")
    if not os.path.islink("/root/.cache/corvane/prefix"):
        fail("an empty HOME: no prepared prefix in /root/.cache/corvane")


def x_server_files():
    return os.listdir("/tmp/.X11-unix") + [
        name for name in os.listdir("/tmp") if name.startswith("server-") or name.endswith("-lock")]


def process_names(variable):
    """The names (/proc/PID/comm) of the processes whose environment holds
    VARIABLE."""
    names = set()
    for pid in run_processes.naming(variable):
        try:
            with open(f"/proc/{pid}/comm") as file:
                names.add(file.read().strip())
        except OSError:
            pass
    return names


def prepared_folder():
    """The copy of the suite's prepared cache, beside the case's folder."""
    return f"{DISK}.prepared"


def copy_suite_cache(needed):
    """Outside the namespace: a copy of the suite's prepared cache (hard
    links) beside the case's folder, when the case NEEDED it. Where the
    suite's TMPDIR is on another file system than this folder (a tmpfs),
    there is none, and the case's runs make their own as they did before."""
    shutil.rmtree(prepared_folder(), ignore_errors=True)
    if not needed:
        return
    suite_cache = os.path.join(os.environ.get("TMPDIR", "/tmp"), SUITE_CACHE)
    if not os.path.isfile(f"{suite_cache}/prefix/.corvane-ready"):
        raise SystemExit(f"no prepared cache in {suite_cache} (made by DryRun.Script.makes-the-cache)")
    os.makedirs(prepared_folder())
    copied = subprocess.run(["cp", "-al", suite_cache, f"{prepared_folder()}/corvane"], capture_output=True, text=True)
    if copied.returncode != 0:
        print(f"(no copy of {suite_cache}, the runs make their own: {copied.stderr.splitlines()[0]})", flush=True)
        shutil.rmtree(prepared_folder())
        return
    # (A lock of its own: a hard link would share the suite's.)
    os.unlink(f"{prepared_folder()}/corvane/lock")
    open(f"{prepared_folder()}/corvane/lock", "w").close()


def root_cache(folder):
    """FOLDER becomes root's XDG_CACHE_HOME, holding the copy of the suite's
    prepared cache where there is one (one case's cache takes it)."""
    os.makedirs(folder, exist_ok=True)
    if os.path.isdir(f"{prepared_folder()}/corvane"):
        os.rename(f"{prepared_folder()}/corvane", f"{folder}/corvane")
    return folder


def users_caches(tree, dll):
    """The fixture (in a namespace as the cases are: a folder on the way to
    the tree may be closed to other users): a prepared cache of nobody's
    and one of the second user's, each made by a dry run of that user, side
    by side, in USERS_CACHES of the working folder."""
    folder = os.path.join(os.getcwd(), USERS_CACHES)
    shutil.rmtree(folder, ignore_errors=True)
    runs = []
    for user in ("nobody", SECOND_USER):
        entry = pwd.getpwnam(user)
        home, tmp = f"{folder}/{user}", f"{folder}/{user}-tmp"
        for path in (home, tmp):
            os.makedirs(path)
            os.chown(path, entry.pw_uid, entry.pw_gid)
        command = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups",
                   os.path.join(tree, "dry-run.sh"), "--dll", dll, "--steps", "probe"]
        env = dict(os.environ, HOME=home, XDG_CACHE_HOME=home, TMPDIR=tmp, LC_ALL="C.UTF-8")
        runs.append((user, subprocess.Popen(command, env=env, cwd="/", stdout=subprocess.PIPE, stderr=subprocess.STDOUT)))
    for user, run in runs:
        said = run.communicate()[0].decode("utf-8", "replace")
        if run.returncode != 0 or not os.path.isfile(f"{folder}/{user}/corvane/prefix/.corvane-ready"):
            fail(f"{user}'s prepared cache: exit {run.returncode}: {said}")


def user_cache(user, folder):
    """FOLDER, USER's XDG_CACHE_HOME, holding a copy (hard links, the owner
    kept) of USER's cache made by the fixture, with a lock of its own."""
    entry = pwd.getpwnam(user)
    os.makedirs(folder, exist_ok=True)
    os.chown(folder, entry.pw_uid, entry.pw_gid)
    if not os.path.exists(f"{folder}/corvane"):
        made = os.path.join(os.getcwd(), USERS_CACHES, user, "corvane")
        if not os.path.isfile(f"{made}/prefix/.corvane-ready"):
            raise SystemExit(f"no prepared cache of {user}'s in {made} (made by Scripts.Isolation.users-caches)")
        sh("cp", "-al", made, f"{folder}/corvane")
        os.unlink(f"{folder}/corvane/lock")
        open(f"{folder}/corvane/lock", "w").close()
        os.chown(f"{folder}/corvane/lock", entry.pw_uid, entry.pw_gid)
    return folder


def stopped_run(name, tree, hanging_dll, user, how, target, tmp, cache):
    """USER's dry run of a plugin that hangs in its load, with TMPDIR TMP,
    stopped by the signal HOW to the TARGET ('pid' or 'group') while the
    host runs: nothing of it stays. Returns whether it got that far."""
    entry = pwd.getpwnam(user)
    failed_before = len(failures)
    log = f"{cache}/{secrets.token_hex(4)}.phases"
    env = dict(os.environ, TMPDIR=tmp, XDG_CACHE_HOME=cache, HOME=cache, CORVANE_PHASE_LOG=log, LC_ALL="C.UTF-8")
    process = subprocess.Popen(
        ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups",
         os.path.join(tree, "dry-run.sh"), "--dll", hanging_dll],
        env=env, start_new_session=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    # (Stopped once the host runs the plugin: Wine names the process by its
    # program, cut to 15 characters.)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and process.poll() is None:
        if "corvane-host.ex" in process_names(f"CORVANE_PHASE_LOG={log}"):
            break
        time.sleep(0.05)
    if process.poll() is not None:
        fail(f"{name}: ended before it was killed: {process.stdout.read()!r}")
        return False
    if target == "pid":
        os.kill(process.pid, getattr(signal, f"SIG{how}"))
    else:
        os.killpg(process.pid, getattr(signal, f"SIG{how}"))
    process.communicate()
    # (The killed run's watchdog cleans up after it: removing a clone took
    # over 10 s under load.)
    deadline = time.monotonic() + 120
    while run_processes.naming(f"CORVANE_PHASE_LOG={log}") and time.monotonic() < deadline:
        time.sleep(0.05)
    left = run_processes.naming(f"CORVANE_PHASE_LOG={log}")
    if left:
        fail(f"{name}: processes left: {left}")
    if os.listdir(tmp):
        fail(f"{name}: left in TMPDIR: {os.listdir(tmp)}")
    if x_server_files():
        fail(f"{name}: the X server's files stayed: {x_server_files()}")
    if len(failures) == failed_before:
        print(f"{name}: nothing left", flush=True)
    return True


def killed_runs(tree, hanging_dll, user):
    """USER's dry runs of a plugin that hangs in its load, killed while the
    host runs: nothing of them stays."""
    for number, (how, target) in enumerate((("KILL", "pid"), ("INT", "group"), ("KILL", "pid"))):
        tmp, cache = f"{WORK}/{user}-tmp", user_cache(user, f"{DISK}/{user}-cache")
        entry = pwd.getpwnam(user)
        os.makedirs(tmp, exist_ok=True)
        os.chown(tmp, entry.pw_uid, entry.pw_gid)
        stopped_run(f"{user}'s run {number} ({how} to the {target})", tree, hanging_dll, user, how, target, tmp, cache)


def second_user(tree, dll):
    """Keymap files of another user's Xvfb in /tmp, as a killed Xvfb leaves
    them: a second user's dry run still gets a display."""
    nobody = pwd.getpwnam("nobody")
    planted = []
    # More of them than the Xvfb servers that a run starts before it gives
    # up: each one that the run's choice of a number missed would end its Xvfb.
    for number in range(0, 41):
        path = f"/tmp/server-{number}.xkm"
        with open(path, "wb") as file:
            file.write(b"\0" * 64)
        os.chown(path, nobody.pw_uid, nobody.pw_gid)
        planted.append(path)
    entry = pwd.getpwnam(SECOND_USER)
    home, tmp = user_cache(SECOND_USER, f"{DISK}/{SECOND_USER}-cache"), f"{WORK}/{SECOND_USER}-tmp"
    os.makedirs(tmp, exist_ok=True)
    os.chown(tmp, entry.pw_uid, entry.pw_gid)
    for number in range(2):
        result = dry_run(tree, dll, {"HOME": home, "TMPDIR": tmp, "XDG_CACHE_HOME": home}, user=SECOND_USER)
        if result.returncode != 0 or "patches      1 (6 bytes)" not in result.stdout:
            fail(f"{SECOND_USER}'s dry run {number} after nobody's keymap files: exit {result.returncode}: "
                 f"{result.stderr!r}")
    for path in planted:
        os.unlink(path)


def untrusted_caches(tree, dll):
    """Root's dry run given caches that another user controls or that lead
    elsewhere: refused before it opens, makes or removes anything there."""
    second = pwd.getpwnam(SECOND_USER)
    other_home = f"/home/{SECOND_USER}"

    def leftovers(folder, owner=None):
        """What a sweep would remove, and what a prepared prefix would use."""
        for name in ("build.0badc0de/prefix", "build.1eff0e/prefix", "run.999999999.gone/prefix"):
            os.makedirs(f"{folder}/{name}")
            with open(f"{folder}/{name}/canary", "w") as file:
                file.write("keep\n")
        os.symlink("build.0badc0de/prefix", f"{folder}/prefix")
        open(f"{folder}/lock", "w").close()
        if owner:
            sh("chown", "-hR", f"{owner.pw_uid}:{owner.pw_gid}", folder)

    os.makedirs(f"{other_home}/.cache/corvane")
    leftovers(f"{other_home}/.cache/corvane")
    sh("chown", "-hR", f"{second.pw_uid}:{second.pw_gid}", other_home)
    os.makedirs("/var/tmp/caches/corvane")
    leftovers("/var/tmp/caches/corvane", second)
    os.makedirs("/home/someone/stuff")
    leftovers("/home/someone/stuff")
    os.makedirs("/root/linked")
    os.symlink("/home/someone/stuff", "/root/linked/corvane")
    os.makedirs("/root/locked/corvane")
    os.symlink("/home/someone/Documents/made-by-the-lock", "/root/locked/corvane/lock")
    os.makedirs("/var/tmp/shared/corvane")
    leftovers("/var/tmp/shared/corvane", second)
    os.chown("/var/tmp/shared/corvane", 0, 0)
    os.chmod("/var/tmp/shared/corvane", 0o1777)
    os.makedirs(f"{WORK}/tmp", exist_ok=True)
    remedy = "root uses only a cache of its own: set XDG_CACHE_HOME to a folder of root's"
    refused = "dry-run: could not prepare a Wine prefix in"
    for name, env, expected in (
            ("another user's HOME", {"HOME": other_home, "XDG_CACHE_HOME": ""},
             f"{refused} {other_home}/.cache/corvane: {other_home} belongs to {SECOND_USER}: {remedy}"),
            ("another user's cache", {"XDG_CACHE_HOME": "/var/tmp/caches"},
             f"{refused} /var/tmp/caches/corvane: it belongs to {SECOND_USER}: {remedy}"),
            ("a cache that is a link", {"XDG_CACHE_HOME": "/root/linked"},
             f"{refused} /root/linked/corvane: it is a symbolic link (to /home/someone/stuff): {remedy}"),
            ("a lock that is a link", {"XDG_CACHE_HOME": "/root/locked"},
             f"{refused} /root/locked/corvane: its lock /root/locked/corvane/lock is a symbolic link "
             "(to /home/someone/Documents/made-by-the-lock): remove the link (rm /root/locked/corvane/lock)"),
            ("a cache that every user may write in", {"XDG_CACHE_HOME": "/var/tmp/shared"},
             f"{refused} /var/tmp/shared/corvane: it is writable by every user (mode 1777): {remedy}")):
        before = snapshot()
        result = dry_run(tree, dll, dict(env, TMPDIR=f"{WORK}/tmp"))
        expect_one_line(name, result, re.compile(re.escape(expected)))
        compare(name, before)


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def enter(tree, dll, hanging_dll):
    """The private folders: tmpfs over each protected folder, the tree and
    the plugins bound back into place, canaries, the work folders."""
    # A tree (a fresh clone, say) or plugins under a protected folder stay in
    # reach: held open, and bound back into place over the tmpfs.
    needed = sorted({tree, os.path.dirname(dll), os.path.dirname(hanging_dll)})
    needed = [path for path in needed if not any(under(path, other) for other in needed if other != path)]
    held = {path: os.open(path, os.O_RDONLY | os.O_DIRECTORY) for path in needed
            if any(under(path, root) for root in PROTECTED)}
    for root in PROTECTED:
        sh("mount", "-t", "tmpfs", "-o", "size=4G,mode=1777" if "tmp" in root else "size=4G,mode=755", "tmpfs", root)
    for path, fd in held.items():
        os.makedirs(path, mode=0o755)
        # (Not canonicalized: mount would resolve the link to the path itself.)
        sh("mount", "--no-canonicalize", "--bind", f"/proc/{os.getpid()}/fd/{fd}", path)
        unwatched.append(path)
    os.makedirs("/home/someone/Documents")
    os.mkdir("/tmp/.X11-unix", 0o1777)
    os.chmod("/tmp/.X11-unix", 0o1777)
    for root in PROTECTED:
        with open(f"{root}/canary", "w") as file:
            file.write(f"canary of {root}\n")
    with open("/home/someone/Documents/keep.txt", "w") as file:
        file.write("a user's file\n")
    os.makedirs(WORK)
    # (What a run of the case that was stopped left there goes first.)
    shutil.rmtree(DISK, ignore_errors=True)
    os.makedirs(DISK, mode=0o755)
    os.chmod(DISK, 0o755)


def inside(case, cases, tree, dll, hanging_dll):
    enter(tree, dll, hanging_dll)
    try:
        cases[case](tree, dll, hanging_dll)
    finally:
        shutil.rmtree(DISK, ignore_errors=True)
    if not failures:
        print(f"isolation, {case}: all checks passed")
    return 1 if failures else 0


def steps_of(step):
    return lambda tree, dll, hanging_dll: creation_steps(tree, dll, step)


CASES = {
    # (A case for each step, side by side: a full cache or build folder
    # waits for Wine's boot to fail, some 5 s.)
    **{f"creation-steps-{step.replace(' ', '-')}": steps_of(step) for step in FOLDER_STEPS},
    "clone-steps": lambda tree, dll, hanging_dll: creation_steps(tree, dll, "clone"),
    "homes": lambda tree, dll, hanging_dll: homes(tree, dll),
    "killed-runs-of-nobody": lambda tree, dll, hanging_dll: killed_runs(tree, hanging_dll, "nobody"),
    "killed-runs-of-a-second-user": lambda tree, dll, hanging_dll: killed_runs(tree, hanging_dll, SECOND_USER),
    "another-users-keymaps": lambda tree, dll, hanging_dll: second_user(tree, dll),
    "untrusted-caches": lambda tree, dll, hanging_dll: untrusted_caches(tree, dll),
}


def add_second_user():
    """The second user, made once; cases beside each other may race to make it."""
    try:
        pwd.getpwnam(SECOND_USER)
        return
    except KeyError:
        pass
    made = subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                           "/usr/sbin/nologin", SECOND_USER], capture_output=True, text=True)
    try:
        pwd.getpwnam(SECOND_USER)
    except KeyError:
        raise SystemExit(f"useradd {SECOND_USER} failed (exit {made.returncode}): {made.stderr}") from None


def main(cases=CASES, script=__file__, work="isolation", with_root_cache=()):
    """Runs the case that the command line names, one of CASES, as root in a
    namespace of its own (SCRIPT again, with --inside), with the folder
    WORK-CASE for its files; a case of WITH_ROOT_CACHE gets a copy of the
    suite's prepared cache (see root_cache)."""
    global DISK
    case = sys.argv[1]
    if script == __file__:
        cases = {**cases, "users-caches": lambda tree, dll, hanging_dll: users_caches(tree, dll),
                 "remove-users-caches": None}
    if case not in cases:
        raise SystemExit(f"{os.path.basename(script)}: CASE is one of {', '.join(cases)}, not {case!r}")
    tree, dll, hanging_dll = (os.path.abspath(argument) for argument in sys.argv[2:5])
    DISK = os.path.join(os.getcwd(), f"{work}-{case}")
    # What the caller's environment says of the phase log or a fresh prefix
    # is no business of these runs (a phase log in the caller's /tmp is out
    # of reach behind the tmpfs).
    for name in ("CORVANE_PHASE_LOG", "CORVANE_FRESH_PREFIX"):
        os.environ.pop(name, None)
    if sys.argv[5:] == ["--inside"]:
        return inside(case, cases, tree, dll, hanging_dll)
    if os.getuid() != 0:
        print("SKIP: needs root (a private mount namespace, tmpfs mounts, a second user)")
        return SKIP
    if subprocess.run(["unshare", "--mount", "--net", "true"], capture_output=True).returncode != 0:
        print("SKIP: unshare --mount --net is not available here")
        return SKIP
    add_second_user()
    if case == "remove-users-caches":
        shutil.rmtree(os.path.join(os.getcwd(), USERS_CACHES), ignore_errors=True)
        return 0
    copy_suite_cache(case in with_root_cache)
    try:
        return subprocess.run(["unshare", "--mount", "--net", "--propagation", "private", sys.executable,
                               os.path.abspath(script), case, tree, dll, hanging_dll, "--inside"]).returncode
    finally:
        shutil.rmtree(prepared_folder(), ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(with_root_cache=[name for name in CASES if name.startswith("creation-steps-")] + ["clone-steps"]))
