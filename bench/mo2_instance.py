#!/usr/bin/python3
"""The check's time on a large Mod Organizer 2 instance: builds a portable
instance of MODS mods (default 5000) with a few files each (a plugin, a
mesh, a texture; Corvane in one of them, an overwrite Corvane.ini over it)
and one of a single mod, and times ./dry-run.sh --game ... --mo2 ... on
each, alternating, RUNS times (default 5). Prints the median wall time of
each and their difference, the instance's own cost. The folders are made
in a temp folder of the benchmark's own and removed at the end.

usage: bench/mo2_instance.py [MODS [RUNS]]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GAME_EXE = os.path.join(HERE, "build", "test", "bin", "fixtures", "Fallout4-1.10.26.0.exe")


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(content)


def make_game(root):
    game = os.path.join(root, "Fallout 4")
    os.makedirs(os.path.join(game, "Data"))
    shutil.copyfile(GAME_EXE, os.path.join(game, "Fallout4.exe"))
    for name in ("f4se_loader.exe", "f4se_1_10_26.dll"):
        write(os.path.join(game, name), b"")
    return game


def make_instance(root, mods):
    """A portable instance as Mod Organizer 2 leaves it: ModOrganizer.ini,
    profiles/Default/modlist.txt (highest priority first), mods/NAME with
    meta.ini, overwrite."""
    instance = os.path.join(root, "MO2")
    write(os.path.join(instance, "ModOrganizer.ini"),
          b"[General]\r\ngameName=Fallout 4\r\nselected_profile=@ByteArray(Default)\r\n")
    names = [f"Mod {number:05d}" for number in range(mods - 1)] + ["Corvane"]
    for name in names:
        folder = os.path.join(instance, "mods", name)
        write(os.path.join(folder, "meta.ini"), b"[General]\r\nmodid=0\r\nversion=1.0\r\n")
        write(os.path.join(folder, name + ".esp"), b"TES4")
        write(os.path.join(folder, "meshes", name, "thing.nif"), b"nif")
        write(os.path.join(folder, "textures", name, "thing.dds"), b"DDS ")
    plugins = os.path.join(instance, "mods", "Corvane", "F4SE", "Plugins")
    os.makedirs(plugins)
    shutil.copyfile(os.path.join(HERE, "dist", "Corvane.dll"), os.path.join(plugins, "Corvane.dll"))
    write(os.path.join(plugins, "Corvane.ini"), b"[Settings]\r\niConditionA=0\r\n")
    write(os.path.join(instance, "overwrite", "F4SE", "Plugins", "Corvane.ini"), b"[Settings]\r\niConditionA=1\r\n")
    listed = "".join(f"+{name}\r\n" for name in reversed(names))
    write(os.path.join(instance, "profiles", "Default", "modlist.txt"), listed.encode())
    return instance


def timed_run(game, instance):
    start = time.monotonic()
    run = subprocess.run([os.path.join(HERE, "dry-run.sh"), "--game", game, "--mo2", instance],
                         capture_output=True, check=False)
    elapsed = time.monotonic() - start
    first = run.stdout.decode("utf-8", "replace").splitlines()[:1]
    if run.returncode != 0 or not first or "will patch 1 site" not in first[0]:
        raise SystemExit(f"dry run failed (exit status {run.returncode}): {first} {run.stderr.decode()[-400:]}")
    return elapsed


def main(arguments):
    mods = int(arguments[0]) if arguments else 5000
    runs = int(arguments[1]) if len(arguments) > 1 else 5
    if not os.path.exists(os.path.join(HERE, "dist", "Corvane.dll")):
        subprocess.run([os.path.join(HERE, "build.sh")], check=True, stdout=subprocess.DEVNULL)
    root = tempfile.mkdtemp(prefix="corvane-mo2-bench.")
    try:
        game = make_game(root)
        large = make_instance(os.path.join(root, "large"), mods)
        small = make_instance(os.path.join(root, "small"), 1)
        timed_run(game, small)  # the prepared Wine prefix, once
        times = {large: [], small: []}
        for _ in range(runs):
            for instance in (large, small):
                times[instance].append(timed_run(game, instance))
        large_median, small_median = statistics.median(times[large]), statistics.median(times[small])
        print(f"dry run, instance of {mods} mods: median {large_median:.2f} s of {runs} "
              f"({', '.join(f'{t:.2f}' for t in times[large])})")
        print(f"dry run, instance of 1 mod:      median {small_median:.2f} s of {runs} "
              f"({', '.join(f'{t:.2f}' for t in times[small])})")
        print(f"the {mods} mods' own cost: {large_median - small_median:.2f} s")
    finally:
        shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
