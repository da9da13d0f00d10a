"""dry-run.sh: shows what Corvane.dll would do to the game, without the
game: runs the stand-in host under Wine, in a Wine prefix and a virtual
display of the run's own, and prints its report."""
import os
import subprocess
import sys

from . import build, cache, display, processes, run, wine
from .failure import Failure, has_control, shown

# Kept in step with the host's options (programs/corvane-host/command_line.cpp, `--host-help`).
USAGE = """\
usage: ./dry-run.sh [OPTION]...
Runs corvane-host, the stand-in for the script extender and the game, on
Corvane.dll under Wine, and prints what the plugin did: the runtime, the
query's and the load's answers, every site written, the bytes that differ
afterwards, the protection of the game's code, and the log. Paths are Linux
paths; the run leaves nothing behind but the prepared Wine prefix in
${XDG_CACHE_HOME:-~/.cache}/corvane.

Options of the dry run:
  --dll FILE          the plugin; default dist/Corvane.dll, rebuilt first when
                      it is older than the sources
  --ini FILE          the settings file to use
  --game DIR          a player's game folder, the one with Fallout4.exe: its
                      version, its plugin and settings file, findings first
  --mod DIR           with --game: a mod manager's folder for Corvane, whose
                      F4SE/Plugins files take the place of those under Data
  --mo2 DIR           with --game: a Mod Organizer 2 instance's folder (the one
                      with ModOrganizer.ini; a global instance's is
                      AppData/Local/ModOrganizer/Fallout 4 in the Wine prefix):
                      its profile's enabled mods and overwrite stand in for
                      Data, by priority
  --fresh-prefix      boot a throwaway Wine prefix instead of cloning the
                      prepared one (also CORVANE_FRESH_PREFIX=1)
  --host-help         the host's own usage (Windows paths)
  -h, --help          this text

Passed to the host as they are:
  --runtime V         the game's version (1.10.26) or F4SE's hex number
                      (0x010A01A0); default 1.10.26
  --editor            as if inside the game's editor
  --init              call Init instead of the query and the load
  --set KEY=VALUE     write a settings file with this line (repeatable);
                      excludes --ini
  --profile NAME      with --mo2 (or --mod in an instance's mods folder): the
                      profile; default the one ModOrganizer.ini selected
  --json              the report as one JSON object
  --trace             also every setting read, protection change and log
                      stream call
  --time              time LoadLibrary, the query and the load, unobserved
  --time-limit SECONDS
                      how long the plugin may take before the run is stopped
                      as hung; default 30
  --steps LIST, --documents DIR, --documents-fail RESULT:LASTERROR,
  --fail-protect OFFSET, --editor-value N, --service-result N,
  --code-protection NAME
                      test options of the host; see --host-help
Each option takes its value as --opt VALUE or --opt=VALUE.
The dry run always gives the host --dismiss-box: a message box of the
plugin is reported and dismissed.

Exit status: 0 with a report; 3 with --game after a report when Corvane
will change nothing in that game; 4 after a report that ends with an error
line, when the plugin crashed, hung or ended the process; 2 with one line on
standard error when an argument is wrong, a path cannot be used, the build
fails, or Wine or the host fails; 130 or 143 when interrupted.
"""
WINDOWS_FORBIDDEN = ':*?"<>|\\'
PATH_OPTIONS = ("--dll", "--ini", "--game", "--mod", "--mo2")
HOST_OPTIONS_WITH_VALUE = ("--runtime", "--set", "--profile", "--time-limit", "--steps", "--documents", "--documents-fail",
                           "--fail-protect", "--editor-value", "--service-result", "--code-protection")


def fail(message):
    run.say(f"dry-run: {message}")
    raise SystemExit(2)


def windows_path(what, path):
    """The Windows path of an existing file or folder, as the host under Wine
    sees it (drive Z: is /)."""
    full = os.path.realpath(path)
    if any(letter in WINDOWS_FORBIDDEN for letter in full):
        fail(f'{what} {path}: Windows cannot open a path with any of : * ? " < > | \\ in it')
    if has_control(full):
        fail(f"{what} {shown(path)}: Windows cannot open a path with a control character (a tab, a line break) in it")
    return "Z:" + full.replace("/", "\\")


def check_file(what, path):
    """A file that the host can read."""
    if not os.path.exists(path):
        fail(f"{what} {path} does not exist")
    if os.path.isdir(path):
        fail(f"{what} {path} is a folder, not a file")
    if not os.path.isfile(path):
        fail(f"{what} {path} is not a regular file")
    try:
        with open(path, "rb") as file:
            file.read(1)
    except OSError:
        fail(f"{what} {path} cannot be read (no read permission)")


def parse(arguments):
    """(the DLL given or None, the host's arguments), or exits."""
    dll, host = None, []
    rest = list(arguments)
    while rest:
        argument = rest.pop(0)
        option, equals, value = argument.partition("=")
        if argument in ("-h", "--help"):
            sys.stdout.write(USAGE)
            raise SystemExit(0)
        elif argument == "--host-help":
            host.append("--help")
        elif argument == "--fresh-prefix":
            os.environ["CORVANE_FRESH_PREFIX"] = "1"
        elif equals and option in PATH_OPTIONS:
            rest[:0] = [option, value]
        elif argument in PATH_OPTIONS:
            if not rest:
                fail(f"{argument} needs a value")
            value = rest.pop(0)
            if argument == "--dll":
                if not os.path.exists(value):
                    fail(f"DLL {value} does not exist (./build.sh builds dist/Corvane.dll)")
                check_file("DLL", value)
                dll = value
            elif argument == "--ini":
                check_file("settings file", value)
                host += ["--ini", windows_path("settings file", value)]
            else:
                kind = argument[2:]
                if not os.path.exists(value):
                    fail(f"{kind} folder {value} does not exist")
                # Fallout4.exe for --game: the host says which folder to give.
                exe = argument == "--game" and os.path.basename(value).lower() == "fallout4.exe"
                if not os.path.isdir(value) and not exe:
                    fail(f"{kind} folder {value} is a file, not a folder")
                host += [argument, windows_path(f"{kind} folder", value)]
        elif argument in HOST_OPTIONS_WITH_VALUE:
            # Keeps a value that looks like an option with its option. The
            # host's refusal would reach the user cut at the line break.
            host.append(argument)
            if rest:
                value = rest.pop(0)
                if "\n" in value or "\r" in value:
                    fail(f"{argument} {shown(value)}: a value cannot hold a line break")
                host.append(value)
        else:
            if "\n" in argument or "\r" in argument:
                fail(f"{shown(argument)}: a value cannot hold a line break")
            host.append(argument)
    return dll, host


def writable(path):
    """PATH, or the folder that would hold it, can be written."""
    return os.access(path if os.path.exists(path) else os.path.dirname(path), os.W_OK)


def build_if_stale(tree):
    """The build speaks only when it fails."""
    if not build.release_stale(tree):
        return
    run.note_phase("build")
    if not (writable(os.path.join(tree, "build")) and writable(os.path.join(tree, "dist"))):
        fail(f"dist/ is older than the sources, and {cache.user_name()} cannot write in {tree} to build it: "
             "run ./build.sh as its owner")
    log = os.path.join(run.scratch, "build.log")
    with build.lock(tree):
        if not build.release_stale(tree):
            return
        with open(log, "wb") as output:
            try:
                build.release(tree, stdout=output, stderr=output)
                return
            except Failure:
                pass
    with open(log, "rb") as output:
        said = output.read()
    try:
        sys.stderr.buffer.write(said)
    except OSError:
        pass
    fail("the release build failed (above)")


def dry_run(tree, dll, host_arguments):
    shown_display = display.Display(run.scratch, run.own_display)
    build_if_stale(tree)
    host = windows_path("host", os.path.join(tree, "dist", "corvane-host.exe"))
    # Without --dll the host takes dist/Corvane.dll, beside itself, as its
    # default: a game folder's report then does not speak of a --dll.
    dll_arguments = ["--dll", windows_path("DLL", dll)] if dll else []

    run.note_phase("prefix")
    [wine_dir] = cache.prepare(run.scratch)
    shown_display.wait()
    env = wine.environment(wine_dir)
    wine.start_wineserver(env)
    run.note_phase("host")
    # The host needs none of the services that Wine's boot starts in a new
    # session, and skipping them saves a quarter of a second; the report is
    # the same.
    overrides = env.get("WINEDLLOVERRIDES")
    env["WINEDLLOVERRIDES"] = f"{overrides};wineboot.exe=d" if overrides else "wineboot.exe=d"
    report_path, errors_path = os.path.join(run.scratch, "report"), os.path.join(run.scratch, "errors")
    with open(report_path, "wb") as report, open(errors_path, "wb") as errors:
        status = processes.run([wine.WINE, host, "--dismiss-box", *dll_arguments, *host_arguments],
                               env=env, stdin=subprocess.DEVNULL, stdout=report, stderr=errors)
    with open(report_path, "rb") as report:
        text = report.read()
    try:
        sys.stdout.buffer.write(text)
        sys.stdout.flush()
    except OSError as error:
        fail(f"cannot write the report to standard output: {error.strerror}")
    # 3: a report for a game folder in which Corvane will change nothing; 4: a
    # report that ends with the plugin's crash, hang or exit.
    if status in (3, 4) and text:
        return status
    if status != 0:
        with open(errors_path, "rb") as errors:
            lines = errors.read().decode("utf-8", "replace").splitlines()
        # The host names its own failures; Wine's are hidden by WINEDEBUG=-all.
        named = [line for line in lines if line.startswith("corvane-host: ")]
        if named:
            run.say("\n".join(named))
            return status
        # Killed by a signal (Debian's wine script gives 128 + the signal):
        # nothing of the prefix failed, so it is not blamed.
        killed = -status if status < 0 else status - 128 if status > 128 else 0
        if killed:
            memory = " (the kernel's OOM killer ends the largest process when memory runs out)" if killed == 9 else ""
            fail(f"corvane-host was killed by signal {killed} before it finished its report{memory}")
        first = f": {lines[0]}" if lines and lines[0] else ""
        fail(f"Wine or corvane-host failed with exit code {status}{first}{wine.space_left(run.scratch) or cache.remedy()}")
    if not text:
        fail(f"corvane-host printed no report{wine.space_left(run.scratch)}")
    return 0


def main(tree, arguments):
    # Wine creates files with non-ASCII names only in a UTF-8 locale.
    os.environ["LC_ALL"] = "C.UTF-8"
    dll, host_arguments = parse(arguments)
    run.main("dry-run", lambda: dry_run(tree, dll, host_arguments))
