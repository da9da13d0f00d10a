"""Wine for the run: the environment of a prefix's processes, its
wineserver, and booting a new prefix."""
import os
import subprocess

from . import processes, run
from .failure import Failure, has_control

WINE = "/usr/lib/wine/wine64"
# Detached: no Wine process keeps the run's pipes open.
QUIET = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def environment(wine_dir):
    """The environment of the Wine processes of WINE_DIR/prefix, with HOME and
    TMPDIR in WINE_DIR (os.environ and these)."""
    env = dict(os.environ)
    env.update(HOME=f"{wine_dir}/home", TMPDIR=f"{wine_dir}/tmp", WINEPREFIX=f"{wine_dir}/prefix", WINEDEBUG="-all")
    return env


def make_wine_dir(wine_dir):
    for name in ("home", "tmp", "prefix"):
        os.makedirs(os.path.join(wine_dir, name), exist_ok=True)


def start_wineserver(env):
    """A persistent wineserver for the prefix of ENV, listening when this
    returns: it detaches itself once its socket is ready (the cleanup finds
    it by the run's tag). A Wine process started beside a server that is not
    listening yet starts one of its own, and under load can give up on both
    ('the wine server failed to run')."""
    status = processes.run(["wineserver", "-p"], env=env, **QUIET)
    if status != 0:
        raise Failure(f"the wineserver for {env['WINEPREFIX']} did not start (exit code {status})"
                      f"{space_left(env['WINEPREFIX'])}")


def stop_wineserver(env):
    """The wineserver ends its processes, saves the registry and exits;
    'wineserver -k' waits for that."""
    processes.run(["wineserver", "-k"], env=env, **QUIET)


def start_sessions(envs):
    """A persistent wineserver and a booted prefix for each of ENVS, for
    commands that run many Wine processes (the tests, the benchmark); the
    boots run side by side."""
    for env in envs:
        start_wineserver(env)
    boots = [processes.start([WINE, "wineboot"], env=env, **QUIET) for env in envs]
    for env, boot in zip(envs, boots):
        status = boot.wait()
        if status != 0:
            raise Failure(f"wineboot failed with exit code {128 - status if status < 0 else status} "
                          f"in {env['WINEPREFIX']}{space_left(env['WINEPREFIX'])}")


def boot(wine_dir):
    """A new prefix in WINE_DIR/prefix, booted, without Wine's wait after a
    box closes (it waits ~2 s for a window manager that Xvfb lacks)."""
    # (A prefix cloned to such a path runs; Wine's boot there fails with
    # "could not load kernel32.dll".)
    if has_control(wine_dir):
        raise Failure("Wine cannot boot a prefix in a path with a control character (a tab, a line break) in it: "
                      "set XDG_CACHE_HOME (with --fresh-prefix, TMPDIR) to another folder")
    make_wine_dir(wine_dir)
    env = environment(wine_dir)
    # The boot opens no window. The caller's display may be another user's
    # desktop, or one that cannot be reached from here (a container, a
    # namespace): Wine then waits for it at every step.
    for name in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    # Wine's own words, for the failure's line: in the scratch folder (the
    # prefix's file system may be the one that is full), and in a file (Wine's
    # services keep their output open after wineboot ends).
    said = os.path.join(run.scratch, "wine-boot.log")
    with open(said, "wb") as output:
        start_wineserver(env)
        for step, command in (("wineboot", [WINE, "wineboot"]),
                              ("reg add", [WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                                           "/d", "N", "/f"])):
            status = processes.run(command, env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=output)
            if status != 0:
                raise Failure(f"{step} failed with exit code {status} in {wine_dir}/prefix"
                              f"{space_left(wine_dir)}{last_words(said)}")
    stop_wineserver(env)
    return env


def last_words(path):
    """Wine's last error in PATH, as '; Wine said: ...', or ''."""
    try:
        with open(path, "rb") as file:
            file.seek(max(0, os.path.getsize(path) - 16384))
            lines = file.read().decode("utf-8", "replace").splitlines()
    except OSError:
        return ""
    # Not news: the boot's closing line, and the 32-bit half of the setup,
    # which a Wine without its 32-bit part never finds.
    said = [line.strip() for line in lines
            if (line.startswith("wine:") or ":err:" in line) and not line.endswith("has been updated.")
            and "syswow64" not in line]
    return f"; Wine said: {said[-1].removeprefix('wine:').strip()[:200]}" if said else ""


def space_left(folder):
    """Why Wine may have failed to write in FOLDER, if its file system says."""
    try:
        usage = os.statvfs(folder)
    except OSError:
        return ""
    if usage.f_bavail == 0:
        return f" (the file system of {folder} is full)"
    if usage.f_files and usage.f_favail == 0:
        return f" (the file system of {folder} has no inodes left)"
    return ""


def version(home):
    """Wine's version; HOME: a home folder for it (it fails without one)."""
    try:
        result = subprocess.run([WINE, "--version"], capture_output=True, text=True, env=dict(os.environ, HOME=home))
    except OSError as error:
        raise Failure(f"cannot run {WINE}: {error.strerror}") from error
    if result.returncode != 0 or not result.stdout.strip():
        raise Failure(f"{WINE} --version failed: {result.stderr.strip() or f'exit code {result.returncode}'}")
    return result.stdout.strip()
