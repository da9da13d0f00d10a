#!/usr/bin/python3
"""dry-run.sh where its user's rights matter, one case per run: a settings
file that the user cannot read, no HOME (the cache goes to the home folder
of the user's account, one that cannot be made here), a tree that the
user cannot write with nothing built in it, and a cache folder of root's.
Each gives one line and exit 2.

And caches that the user must not trust, each holding what a run would
remove or make (a build folder, a run folder of a run that is gone, the
target of the lock), which must stay as it was: a cache folder that is a
link to a folder of the user's, one whose lock is a link, one that every
user may write in, and one of another user's that this user may write in.

As root a case runs as the user nobody (root reads and writes everything),
with the tree bound over /mnt in a mount namespace of its own when nobody
cannot reach it where it is (a clone in root's home); as another user, as
that user, where the case lets it touch nothing of the user's own. A case
that cannot run so exits 77, which CTest reports as skipped.

usage: check_dry_run_users.py CASE TREE DLL
  CASE: unreadable-settings, no-home, unwritable-tree, other-users-cache,
        linked-cache, linked-lock, shared-cache or writable-other-users-cache
"""
import hashlib
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
# Where nobody sees a tree that it cannot reach (root's home, say).
BOUND_TREE = "/mnt"


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIPPED)


class Runner:
    """Runs dry-run.sh as the case's user: nobody when this is root, else
    this user, with HOME, the cache and TMPDIR in scratch."""

    def __init__(self, tree, scratch):
        self.root = os.geteuid() == 0
        self.real_tree = self.tree = tree
        if self.root:
            if shutil.which("setpriv") is None:
                skip("root runs the case as nobody, with setpriv, which is missing")
            try:
                account = pwd.getpwnam("nobody")
            except KeyError:
                skip("root runs the case as the user nobody, who does not exist here")
            self.name, self.home = account.pw_name, account.pw_dir
            self.uid, self.gid = account.pw_uid, account.pw_gid
            self.prefix = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}", "--clear-groups"]
            self.environment = {"HOME": "/nonexistent", "TMPDIR": "/tmp"}
            if self.run(["test", "-x", os.path.join(tree, "dry-run.sh")]).returncode != 0:
                # A folder on the way is closed to other users (a clone in
                # root's home): in a mount namespace of its own the tree is
                # bound over /mnt for nobody's runs.
                if subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                                  capture_output=True).returncode != 0:
                    skip(f"nobody cannot reach {tree}, and unshare --mount, which would bind it elsewhere, fails")
                self.tree = BOUND_TREE
                self.prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                               'mount --bind "$1" "$2" && shift 2 && exec "$@"', "bind", tree, BOUND_TREE,
                               *self.prefix]
                if self.run(["test", "-x", self.path(os.path.join(tree, "dry-run.sh"))]).returncode != 0:
                    skip(f"nobody cannot run {tree}/dry-run.sh, even bound over {BOUND_TREE}")
        else:
            self.name = pwd.getpwuid(os.geteuid()).pw_name
            self.prefix = []
            self.environment = {"HOME": os.path.join(scratch, "home"), "TMPDIR": os.path.join(scratch, "tmp"),
                                "XDG_CACHE_HOME": os.path.join(scratch, "cache")}
            for folder in ("home", "tmp"):
                os.mkdir(os.path.join(scratch, folder))

    def path(self, path):
        """PATH in the tree as the case's user reaches it."""
        return os.path.join(self.tree, os.path.relpath(path, self.real_tree))

    def give(self, folder, owner=None):
        """FOLDER and all in it become OWNER's (a pwd entry), else the case
        user's."""
        if not self.root:
            return
        uid, gid = (owner.pw_uid, owner.pw_gid) if owner else (self.uid, self.gid)
        for parent, subfolders, files in os.walk(folder):
            for path in [parent] + [os.path.join(parent, name) for name in subfolders + files]:
                os.chown(path, uid, gid, follow_symlinks=False)

    def run(self, command, environment=None, unset=()):
        env = dict(os.environ, LC_ALL="C.UTF-8", **(environment or self.environment))
        for name in ("CORVANE_PHASE_LOG", *unset):
            env.pop(name, None)
        return subprocess.run([*self.prefix, *command], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=300)


def expect_one_line(run, expected):
    if run.returncode != 2 or run.stderr != expected + "\n" or run.stdout:
        sys.exit(f"FAIL: expected exit 2 and '{expected}' alone on standard error;\n"
                 f"got exit {run.returncode}, standard error '{run.stderr}', standard output '{run.stdout}'")


def unreadable_settings(runner, tree, dll, scratch):
    # In a folder that nobody can pass through, when nobody runs it.
    folder = tempfile.mkdtemp(dir="/tmp" if runner.root else scratch)
    try:
        os.chmod(folder, 0o711)
        ini = os.path.join(folder, "locked.ini")
        with open(ini, "w") as settings:
            settings.write("[Settings]\r\n")
        os.chmod(ini, 0)
        run = runner.run([runner.path(os.path.join(tree, "dry-run.sh")), "--ini", ini])
    finally:
        shutil.rmtree(folder)
    expect_one_line(run, f"dry-run: settings file {ini} cannot be read (no read permission)")


def no_home(runner, tree, dll, scratch):
    if not runner.root:
        skip("with no HOME the cache goes to this user's own home folder, which the test must not touch")
    run = runner.run([runner.path(os.path.join(tree, "dry-run.sh")), "--dll", runner.path(dll)],
                     environment={"TMPDIR": "/tmp"},
                     unset=("HOME", "XDG_CACHE_HOME"))
    expect_one_line(run, f"dry-run: could not prepare a Wine prefix in {runner.home}/.cache/corvane: "
                         f"{runner.name} cannot make the folder (Permission denied ({runner.home}))")


def other_users_cache(runner, tree, dll, scratch):
    """A cache folder of root's: whose it is and what to do."""
    if not runner.root:
        skip("a cache of another user's needs root to make it")
    shared = tempfile.mkdtemp(dir="/tmp")
    try:
        os.chmod(shared, 0o755)
        os.mkdir(os.path.join(shared, "corvane"))
        run = runner.run([runner.path(os.path.join(tree, "dry-run.sh")), "--dll", runner.path(dll)],
                         environment=dict(runner.environment, XDG_CACHE_HOME=shared))
    finally:
        shutil.rmtree(shared)
    cache = os.path.join(shared, "corvane")
    expect_one_line(run, f"dry-run: could not prepare a Wine prefix in {cache}: {runner.name} cannot write in it "
                         f"(it belongs to root): remove it as its owner (rm -rf {cache}) or set XDG_CACHE_HOME "
                         "to a folder of your own")


def state(folder):
    """Every entry under FOLDER: its type, owner, mode, link and content."""
    found = {}
    for parent, subfolders, files in os.walk(folder):
        for name in subfolders + files:
            path = os.path.join(parent, name)
            info = os.lstat(path)
            content = None
            if os.path.islink(path):
                content = os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as file:
                    content = hashlib.sha256(file.read()).hexdigest()
            found[path] = (info.st_mode, info.st_uid, content)
    return found


def plant_leftovers(runner, folder, owner=None):
    """What a sweep of the cache FOLDER would remove: a build folder that is
    not the prepared prefix's, and the clone of a run that is gone."""
    for name in ("build.0badc0de", "run.999999999.gone"):
        os.makedirs(os.path.join(folder, name, "prefix"))
        with open(os.path.join(folder, name, "prefix", "canary"), "w") as file:
            file.write("keep\n")
    runner.give(folder, owner)


def untrusted_cache(runner, tree, dll, scratch, make):
    """MAKE(base) makes the case's XDG_CACHE_HOME in BASE and returns it and
    the line expected; nothing in BASE may change."""
    base = tempfile.mkdtemp(dir="/tmp" if runner.root else scratch)
    try:
        os.chmod(base, 0o755)
        home, expected = make(base)
        before = state(base)
        run = runner.run([runner.path(os.path.join(tree, "dry-run.sh")), "--dll", runner.path(dll)],
                         environment=dict(runner.environment, XDG_CACHE_HOME=home))
        after = state(base)
    finally:
        shutil.rmtree(base)
    changed = sorted(path for path in set(before) | set(after) if before.get(path) != after.get(path))
    if changed:
        sys.exit(f"FAIL: the run changed {len(changed)} entries, such as {changed[:4]}; it said '{run.stderr}'")
    expect_one_line(run, f"dry-run: could not prepare a Wine prefix in {home}/corvane: {expected}")


def linked_cache(runner, tree, dll, scratch):
    """The cache folder a link to another folder (of the user's own)."""
    def make(base):
        target, home = os.path.join(base, "elsewhere"), os.path.join(base, "home")
        os.mkdir(target)
        plant_leftovers(runner, target)
        os.mkdir(home)
        os.symlink(target, os.path.join(home, "corvane"))
        runner.give(home)
        return home, (f"it is a symbolic link (to {target}): {runner.name} uses only a cache of its own: "
                      f"set XDG_CACHE_HOME to a folder of {runner.name}'s")
    untrusted_cache(runner, tree, dll, scratch, make)


def linked_lock(runner, tree, dll, scratch):
    """The cache's lock a link to a file that does not exist yet, in a folder
    of the user's."""
    def make(base):
        home, victim = os.path.join(base, "home"), os.path.join(base, "victim")
        os.makedirs(os.path.join(home, "corvane"))
        os.mkdir(victim)
        lock, target = os.path.join(home, "corvane", "lock"), os.path.join(victim, "made-by-the-lock")
        os.symlink(target, lock)
        runner.give(home)
        runner.give(victim)
        return home, f"its lock {lock} is a symbolic link (to {target}): remove the link (rm {lock})"
    untrusted_cache(runner, tree, dll, scratch, make)


def shared_cache(runner, tree, dll, scratch):
    """A cache folder that every user may write in (sticky, as /tmp), with
    leftovers in it."""
    def make(base):
        home = os.path.join(base, "home")
        os.makedirs(os.path.join(home, "corvane"))
        plant_leftovers(runner, os.path.join(home, "corvane"))
        os.chmod(os.path.join(home, "corvane"), 0o1777)
        return home, (f"it is writable by every user (mode 1777): {runner.name} uses only a cache of its own: "
                      f"set XDG_CACHE_HOME to a folder of {runner.name}'s")
    untrusted_cache(runner, tree, dll, scratch, make)


def writable_other_users_cache(runner, tree, dll, scratch):
    """A cache folder of another user's, writable by this user (as another
    user's prefix could be run from)."""
    if not runner.root:
        skip("a cache of another user's needs root to make it")
    try:
        other = pwd.getpwnam("daemon")
    except KeyError:
        skip("the other user is daemon, who does not exist here")

    def make(base):
        home = os.path.join(base, "home")
        os.makedirs(os.path.join(home, "corvane"))
        plant_leftovers(runner, os.path.join(home, "corvane"), owner=other)
        os.chmod(os.path.join(home, "corvane"), 0o777)
        return home, (f"it belongs to {other.pw_name}: {runner.name} uses only a cache of its own: "
                      f"set XDG_CACHE_HOME to a folder of {runner.name}'s")
    untrusted_cache(runner, tree, dll, scratch, make)


def unwritable_tree(runner, tree, dll, scratch):
    copy = tempfile.mkdtemp(dir="/tmp" if runner.root else scratch)
    try:
        shutil.copy2(os.path.join(tree, "dry-run.sh"), copy)
        shutil.copytree(os.path.join(tree, "scripts"), os.path.join(copy, "scripts"))
        # Readable by all; writable by its owner alone, who is not this
        # user, or who gives up writing.
        os.chmod(copy, 0o755 if runner.root else 0o555)
        run = runner.run([os.path.join(copy, "dry-run.sh"), "--set", "iConditionA=1"])
    finally:
        os.chmod(copy, 0o755)
        shutil.rmtree(copy)
    expect_one_line(run, f"dry-run: dist/ is older than the sources, and {runner.name} cannot write in {copy} to "
                         "build it: run ./build.sh as its owner")


CASES = {"unreadable-settings": unreadable_settings, "no-home": no_home, "unwritable-tree": unwritable_tree,
         "other-users-cache": other_users_cache, "linked-cache": linked_cache, "linked-lock": linked_lock,
         "shared-cache": shared_cache, "writable-other-users-cache": writable_other_users_cache}


def main():
    case, tree, dll = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    scratch = tempfile.mkdtemp()
    try:
        CASES[case](Runner(tree, scratch), tree, dll, scratch)
    finally:
        shutil.rmtree(scratch)
    print(f"dry-run.sh, {case}: one line and exit 2")


if __name__ == "__main__":
    main()
