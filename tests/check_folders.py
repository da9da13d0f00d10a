"""The removal of a run's folders (scripts/corvane_tools/folders.py), on real
folders in a scratch folder of the test's own: a path outside the allowed
roots is refused, a folder beside an allowed root whose name only starts
with the root's among them; a folder swapped in at a recorded path between
record and removal stays, as does the recorded one moved away; links in a
removed folder are removed, not followed.
usage: check_folders.py TREE"""
import os
import sys
import tempfile

failures = []


def fail(message):
    print(f"FAIL: {message}", flush=True)
    failures.append(message)


def canary(folder):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "canary")
    with open(path, "w") as file:
        file.write("keep\n")
    return path


def outside_roots(folders, Failure, base):
    """Paths that are not inside the allowed root BASE/x1, each a real
    folder with a canary: refused with a Failure, the canary whole."""
    root = os.path.join(base, "x1")
    folders.allow(root)
    kept = [canary(f"{base}/x10/deep"), canary(f"{base}/x1-other")]
    os.makedirs(root)
    for path in (f"{base}/x10", f"{base}/x10/deep", f"{root}/../x10", f"{base}/x1-other", base, "x1", "/"):
        try:
            folders.remove_tree(path)
            fail(f"{path}: not refused (allowed root {root})")
        except Failure as failure:
            print(f"{path}: refused: {failure}")
        for path_kept in kept:
            if not os.path.exists(path_kept):
                fail(f"{path}: {path_kept} was removed")
                canary(os.path.dirname(path_kept))
    made = folders.make_folder(f"{root}/made")
    canary(made)
    if not folders.remove_tree(made) or os.path.exists(made):
        fail(f"{made}, inside the allowed root, was not removed")


def swapped(folders, base):
    """A recorded folder moved away and another made at its path before the
    removal: neither goes."""
    root = os.path.join(base, "swap")
    folders.allow(root)
    os.makedirs(root)
    recorded = folders.make_folder(f"{root}/run")
    canary(recorded)
    os.rename(recorded, f"{root}/moved-away")
    newcomer = canary(recorded)
    folders.remove_owned(list(folders.owned))
    for path in (newcomer, f"{root}/moved-away/canary"):
        if not os.path.exists(path):
            fail(f"a folder swapped in between record and removal: {path} was removed")


def links_inside(folders, base):
    """A removed folder with links to a folder and a file outside it: the
    links go, what they point at stays."""
    root = os.path.join(base, "links")
    folders.allow(root)
    os.makedirs(root)
    outside_file = canary(f"{base}/elsewhere")
    made = folders.make_folder(f"{root}/run")
    os.makedirs(f"{made}/a/b")
    canary(f"{made}/a/b")
    os.symlink(f"{base}/elsewhere", f"{made}/a/to-folder")
    os.symlink(outside_file, f"{made}/a/b/to-file")
    folders.remove_owned(list(folders.owned))
    if os.path.lexists(made):
        fail(f"{made} was not removed")
    if not os.path.exists(outside_file):
        fail(f"a link in a removed folder was followed: {outside_file} is gone")


def main():
    sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "scripts"))
    from corvane_tools import folders
    from corvane_tools.failure import Failure
    with tempfile.TemporaryDirectory() as base:
        for case in (lambda: outside_roots(folders, Failure, base), lambda: swapped(folders, base),
                     lambda: links_inside(folders, base)):
            del folders.owned[:], folders.allowed_roots[:]
            case()
    if not failures:
        print("folders: all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
