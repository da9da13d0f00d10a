"""Wine for the run: the environment of a prefix's processes, its
wineserver, and booting a new prefix."""
import os
import signal
import subprocess

from . import processes
from .failure import Failure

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
    """A persistent wineserver for the prefix of ENV, in the foreground, so
    that its pid is the run's to stop."""
    return processes.start(["wineserver", "-f", "-p"], env=env, **QUIET)


def stop_wineserver(server):
    """The wineserver ends its processes and saves the registry."""
    server.send_signal(signal.SIGINT)
    server.wait()


def start_session(env):
    """A persistent wineserver (it detaches itself) and a booted prefix, for
    commands that run many Wine processes (the tests, the benchmark)."""
    processes.run(["wineserver", "-p"], env=env, **QUIET)
    processes.run([WINE, "wineboot"], env=env, **QUIET)


def boot(wine_dir):
    """A new prefix in WINE_DIR/prefix, booted, without Wine's wait after a
    box closes (it waits ~2 s for a window manager that Xvfb lacks)."""
    make_wine_dir(wine_dir)
    env = environment(wine_dir)
    server = start_wineserver(env)
    if processes.run([WINE, "wineboot"], env=env, **QUIET) != 0 or processes.run(
            [WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
            env=env, **QUIET) != 0:
        raise Failure(f"wineboot failed in {wine_dir}/prefix{space_left(wine_dir)}")
    stop_wineserver(server)
    # A wineboot that came before our wineserver was listening started one of
    # its own, which would outlive the boot with Wine's services and save the
    # registry later, into a prefix in use by then: it ends here, saving the
    # registry on the way out. (With ours gone, this finds no server at once.)
    processes.run(["wineserver", "-k"], env=env, **QUIET)
    return env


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
