# Sourced by build.sh, dry-run.sh, test.sh and bench.sh: one scratch folder
# per run, the run's work in a background worker, and a cleanup that stops
# everything the run started, Wine's processes included, however the run
# ends. The script's own shell only waits for the worker: bash runs a trap
# only between commands (a foreground child would hold off Ctrl-C), and it
# can lose a signal, or hang, when one comes while it reads a command
# substitution; waiting, it loses none.
# Needs: nothing. Gives: scratch, start_run, run_child, note_phase,
# own_prefix, own_process, own_leftover, disown_leftover.


# start_run NAME FUNCTION: makes the scratch folder, sets the traps, runs
# FUNCTION as the worker and exits with its status.
start_run() {
  scratch=
  trap finish_run EXIT
  trap 'stop_run 130' INT
  trap 'stop_run 143' TERM
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-$1.XXXXXX" 2>/dev/null) ||
    { echo "$1: cannot make a scratch folder in TMPDIR ${TMPDIR:-/tmp}" >&2; exit 2; }
  # Wine's HOME and prefix are in it, and the run changes folders.
  [[ "$scratch" == /* ]] || scratch=$PWD/$scratch
  own_prefix "$scratch"
  local status=0
  "$2" &
  wait "$!" || status=$?
  exit "$status"
}

# run_child COMMAND...: runs it in the background and waits, so that a signal
# to this script is handled at once; returns the command's status.
run_child() {
  "$@" &
  wait "$!"
}

# own_prefix FOLDER: the processes of the Wine prefixes in FOLDER, at any
# depth (those of nested runs too), are the run's to stop. (The worker tells
# the cleanup through files in scratch.)
own_prefix() {
  echo "$1" >>"$scratch/.prefixes"
}

# own_process PID: a process of the run that outlives the worker that
# started it (and so leaves this shell's tree), such as the run's Xvfb.
own_process() {
  echo "$1" >>"$scratch/.processes"
}

# own_leftover FOLDER, disown_leftover FOLDER: a folder outside scratch that
# the cleanup removes, and no longer.
own_leftover() {
  echo "$1" >>"$scratch/.leftovers"
}

disown_leftover() {
  grep -vxF -- "$1" "$scratch/.leftovers" >"$scratch/.leftovers.new"
  mv "$scratch/.leftovers.new" "$scratch/.leftovers"
}

# A line per phase reached, for the tests that signal a run at set points.
note_phase() {
  [ -z "${CORVANE_PHASE_LOG:-}" ] || echo "$1" >>"$CORVANE_PHASE_LOG"
}

stop_run() {
  trap '' INT TERM
  exit "$1"
}

# The live processes below this shell, deepest last, but for the subshell
# that lists them (called as <(descendants)) and its own.
descendants() {
  ps -e -o pid= -o ppid= -o stat= | awk -v root="$$" -v lister="$BASHPID" '
    $1 != lister && $3 !~ /^Z/ { children[$2] = children[$2] " " $1 }
    END {
      queue = root
      while (queue != "") {
        n = split(queue, parents, " ")
        queue = ""
        for (i = 1; i <= n; i++) {
          m = split(children[parents[i]], found, " ")
          for (j = 1; j <= m; j++) { print found[j]; queue = queue " " found[j] }
        }
      }
    }'
}

# The processes that Wine started in the prefixes in one folder: they carry
# the prefix in their environment, and many of them have left this shell's
# tree.
wine_processes() {
  local folder
  [[ "$1" == /?* ]] || return 0
  folder=$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g')
  grep -lzE "^WINEPREFIX=$folder(/|\$)" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}

# Nothing of the run needs saving, and nested runs keep their scratch in
# this one's: everything is killed at once.
stop_processes() {
  kill_frozen descendants
  stop_owned_processes
  wait || true
}

# The processes that the run named with own_process and that still name its
# scratch on their command line (a pid may have been taken by another since).
stop_owned_processes() {
  local pid
  [ -n "$scratch" ] && [ -f "$scratch/.processes" ] || return 0
  while read -r pid; do
    if grep -qzF -- "$scratch/" "/proc/$pid/cmdline" 2>/dev/null; then
      kill -KILL "$pid" || true
      wait_gone 200 "$pid"
    fi
  done <"$scratch/.processes"
}

# kill_frozen [descendants]: the Wine processes of the run's prefixes (and
# the descendants of this shell) are frozen, round by round until no new
# Wine process appears (one starts others, and a new wineserver when its own
# is gone), and killed.
kill_frozen() {
  local frozen=() found=() prefix round
  for ((round = 0; round < 20; round++)); do
    found=()
    for prefix in "${run_prefixes[@]}"; do
      mapfile -t -O "${#found[@]}" found < <(wine_processes "$prefix")
    done
    # Once: the lists made in each round are descendants too.
    [ "$round$*" != 0descendants ] || mapfile -t -O "${#found[@]}" found < <(descendants)
    mapfile -t found < <(printf '%s\n' "${found[@]}" | grep -vxF -f <(printf '%s\n' "${frozen[@]}" 0) | grep .)
    [ ${#found[@]} -gt 0 ] || break
    kill -STOP "${found[@]}" || true
    frozen+=("${found[@]}")
  done
  [ ${#frozen[@]} -gt 0 ] || return 0
  kill -KILL "${frozen[@]}" || true
  wait_gone 200 "${frozen[@]}"
}

# wait_gone TRIES PID...: waits up to TRIES hundredths of a second for the
# processes to end (an ended process counts as gone while a zombie: Wine's
# are reaped by init, if at all).
wait_gone() {
  local tries=$1 pid alive
  shift
  for (( ; tries > 0; tries--)); do
    alive=
    for pid in "$@"; do
      if running "$pid"; then alive=$pid; break; fi
    done
    [ -z "$alive" ] && return 0
    sleep 0.01
  done
}

# running PID: the process exists and is not a zombie.
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

finish_run() {
  local status=$? leftovers=()
  trap '' INT TERM
  run_prefixes=()
  [ -z "$scratch" ] || run_prefixes=("$scratch")
  [ -z "$scratch" ] || [ ! -f "$scratch/.prefixes" ] || mapfile -t run_prefixes <"$scratch/.prefixes"
  # Quietly: bash reports each job that it reaps after a kill.
  stop_processes 2>/dev/null
  [ -z "$scratch" ] || [ ! -f "$scratch/.leftovers" ] || mapfile -t leftovers <"$scratch/.leftovers"
  [ -z "$scratch" ] || rm -rf "$scratch" "${leftovers[@]}"
  exit "$status"
}
