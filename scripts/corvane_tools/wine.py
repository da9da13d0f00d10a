"""Wine for the run: the environment of a prefix's processes, its
wineserver, and booting a new prefix."""
import os
import subprocess
import sys
import time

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


def start_wineserver(env, said=None):
    """A persistent wineserver for the prefix of ENV, listening when this
    returns: it detaches itself once its socket is ready (the cleanup finds
    it by the run's tag). A Wine process started beside a server that is not
    listening yet starts one of its own, and under load can give up on both
    ('the wine server failed to run'). SAID: an open file for its words
    (it keeps it open), else they go nowhere."""
    output = said or subprocess.DEVNULL
    status = processes.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=output)
    if status != 0:
        raise Failure(f"the wineserver for {env['WINEPREFIX']} did not start (exit code {status})"
                      f"{space_left(env['WINEPREFIX'])}{last_words(said.name) if said else ''}")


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
    started = time.time()
    with open(said, "wb") as output:
        try:
            start_wineserver(env, output)
            for step, command in (("wineboot", [WINE, "wineboot"]),
                                  ("reg add", [WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                                               "/d", "N", "/f"])):
                status = processes.run(command, env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=output)
                if status != 0:
                    raise Failure(f"{step} failed with exit code {status} in {wine_dir}/prefix"
                                  f"{space_left(wine_dir)}{last_words(said)}")
        except Failure:
            # (A full file system says why; anything else leaves its record.)
            if not space_left(wine_dir):
                print(boot_record(env, said, started), file=sys.stderr, flush=True)
            raise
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
            if (line.startswith(("wine:", "wineserver:")) or ":err:" in line) and not line.endswith("has been updated.")
            and "syswow64" not in line]
    return f"; Wine said: {said[-1].removeprefix('wine:').strip()[:200]}" if said else ""


def server_state(env):
    """Where Wine looks for the wineserver of ENV's prefix, and what is there,
    as lines for a failure's record. Debian's Wine keeps the server's socket
    in $TMPDIR/NAME/server-DEV-INODE, NAME read from the prefix's file
    'wineserver' (a new one is made, and the file rewritten, when it is
    missing or its mode is not 0400), DEV and INODE those of the prefix's
    folder."""
    prefix, tmp = env.get("WINEPREFIX", ""), env.get("TMPDIR") or "/tmp"
    lines = []
    try:
        info = os.stat(prefix)
        with open(os.path.join(prefix, "wineserver"), "rb") as file:
            mode = os.fstat(file.fileno()).st_mode & 0o7777
            name = file.read(256).decode("utf-8", "replace")
    except OSError as error:
        return [f"the prefix's file wineserver: {error.strerror} ({error.filename})"]
    folder = os.path.join(tmp, name, f"server-{info.st_dev:x}-{info.st_ino:x}")
    try:
        held = ", ".join(sorted(os.listdir(folder))) or "nothing"
    except OSError as error:
        held = error.strerror
    lines.append(f"the prefix's file wineserver: {name!r} (mode {mode:04o}); its server folder {folder}: {held}")
    servers = [f"{pid} (up {age:.1f} s)" for pid, age in servers_of(info)]
    lines.append(f"wineservers holding the prefix's folder open: {', '.join(servers) or 'none'}")
    return lines


def servers_of(prefix_info):
    """(pid, seconds up) of each wineserver that holds the folder of
    PREFIX_INFO open (a server keeps its prefix's folder open while it
    lives, so that no new folder takes its inode meanwhile)."""
    found = []
    with open("/proc/uptime") as file:
        uptime = float(file.read().split()[0])
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{name}/exe").rpartition("/")[2] != "wineserver64":
                continue
            opened = [os.stat(f"/proc/{name}/fd/{fd}") for fd in os.listdir(f"/proc/{name}/fd")]
            with open(f"/proc/{name}/stat") as file:
                started = int(file.read().rpartition(")")[2].split()[19]) / os.sysconf("SC_CLK_TCK")
        except OSError:
            continue
        if any((info.st_dev, info.st_ino) == (prefix_info.st_dev, prefix_info.st_ino) for info in opened):
            found.append((int(name), uptime - started))
    return found


def wine_processes(prefix):
    """The processes of Wine's in PREFIX, and every wineserver (another
    prefix's may be the one that answered), one a line: pid, parent, user,
    state, WINEPREFIX, command line."""
    lines = []
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            program = os.readlink(f"/proc/{name}/exe")
            with open(f"/proc/{name}/cmdline", "rb") as file:
                words = file.read().split(b"\0")
            with open(f"/proc/{name}/stat") as file:
                fields = file.read().rpartition(")")[2].split()
            owner = os.stat(f"/proc/{name}").st_uid
        except OSError:
            continue
        its_prefix = prefix_of(name)
        if program.startswith("/usr/lib/wine/") and (its_prefix == prefix or program.endswith("/wineserver64")):
            command = b" ".join(words).decode("utf-8", "replace").strip()
            lines.append(f"{name} {fields[1]} {owner} {fields[0]} {its_prefix} {command[:160]}")
    return lines


def prefix_of(pid):
    """The WINEPREFIX of process PID, or '-'."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as file:
            variables = file.read().split(b"\0")
    except OSError:
        return "-"
    found = [variable[11:] for variable in variables if variable.startswith(b"WINEPREFIX=")]
    return found[0].decode("utf-8", "replace") if found else "-"


def made_in(prefix, started):
    """What PREFIX holds at its top, each with the time of its last change
    from STARTED on: the first Wine process of a new prefix sets it up only
    if it is the one that makes 'dosdevices' (a process that finds it made
    fails: 'could not load kernel32.dll, status c0000135', exit 53)."""
    try:
        names = sorted(os.listdir(prefix))
    except OSError as error:
        return f"the prefix: {error.strerror}"
    times = []
    for name in names:
        try:
            times.append(f"{name} {os.lstat(os.path.join(prefix, name)).st_ctime - started:+.2f} s")
        except OSError:
            times.append(f"{name} (gone)")
    return "the prefix holds (changed, from the boot's start): " + ", ".join(times)


def boot_record(env, said, started):
    """What a boot that failed with no cause in sight leaves for its reader:
    where its server was looked for, what the prefix holds and since when,
    the whole tail of Wine's words in SAID, the load, and the Wine processes
    then."""
    try:
        with open(said, "rb") as file:
            file.seek(max(0, os.path.getsize(said) - 8192))
            tail = file.read().decode("utf-8", "replace").splitlines()[-60:]
    except OSError as error:
        tail = [f"({error.strerror})"]
    with open("/proc/loadavg") as file:
        load = " ".join(file.read().split()[:3])
    return "\n".join(["Wine's boot failed; its record:", *server_state(env), made_in(env["WINEPREFIX"], started),
                      f"load average {load}",
                      "Wine's words (the tail of its output):", *tail,
                      "Wine's processes of the prefix, and every wineserver "
                      "(pid, parent, uid, state, WINEPREFIX, command):",
                      *wine_processes(env["WINEPREFIX"])])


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
