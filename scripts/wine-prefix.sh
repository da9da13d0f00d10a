# Sourced after scripts/run.sh: a Wine prefix for each run, cloned from one
# prepared prefix per user in $XDG_CACHE_HOME/corvane (else ~/.cache/corvane).
#
# Booting a new prefix takes seconds; a clone takes milliseconds: hard links
# to the prepared prefix's programs and libraries, which no run writes, and
# private copies of every other file (the registry, which the wineserver
# rewrites in place, the user's folders, the settings files). The clone is
# the run's own: its documents folder, its temp folder, its wineserver.
#
# The cache: $cache/prefix is a symbolic link to the prepared prefix, swapped
# in one rename when a new one is ready, so that a run interrupted at any
# point leaves either the old prefix or the new one in place. A prefix is
# ready when its stamp, written last, names this Wine, its key files are
# there, and every file that it had when made is there with its size (a run
# on a prefix with a file gone or cut short fails in Wine, with no hint at
# the cache). $cache/lock (on file descriptor 9) is held shared by runs that clone
# and exclusively by the run that prepares.
# Gives: wine, prepare_prefix (sets wine_dir and wine_env, or prefix_problem
# when the cache cannot be used), start_wineserver.

wine=/usr/lib/wine/wine64
# (A service or a cron job may run with no HOME.)
user_home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
cache=${XDG_CACHE_HOME:-$user_home/.cache}/corvane
[[ "$cache" == /* ]] || cache=$user_home/.cache/corvane

# What a prefix depends on: Wine's version, and the file by which Wine
# decides to update a prefix (the update would rewrite the linked files).
wine_signature() {
  echo "wine $("$wine" --version)"
  echo "wine.inf $(stat -c %Y /usr/share/wine/wine.inf)"
}

key_files=(system.reg user.reg userdef.reg .update-timestamp dosdevices/c: drive_c/windows/system32/kernel32.dll
  drive_c/windows/system32/ntdll.dll drive_c/windows/system32/user32.dll drive_c/windows/system32/shell32.dll
  drive_c/windows/system32/explorer.exe drive_c/windows/system32/services.exe drive_c/windows/system32/wineboot.exe
  .corvane-private .corvane-files)

# manifest: the files of the prefix in the current folder, with their sizes,
# and its folders and links (a few milliseconds for Wine's thousand files).
manifest() {
  find . ! -name .corvane-ready ! -name .corvane-files \( -type f -printf '%P %s\n' -o -printf '%P\n' \) | LC_ALL=C sort
}

# prefix_ready DIR
prefix_ready() {
  local file
  [ -f "$1/.corvane-ready" ] && [ "$(<"$1/.corvane-ready")" = "$signature" ] || return 1
  for file in "${key_files[@]}"; do
    [ -e "$1/$file" ] || return 1
  done
  (cd "$1" && cmp -s .corvane-files <(manifest))
}

# use_wine_dir DIR: wine_env becomes the environment of the Wine processes
# of DIR/prefix (`env "${wine_env[@]}" COMMAND`), with HOME and TMPDIR in DIR.
# Only they get WINEPREFIX: the run finds its Wine processes by it.
use_wine_dir() {
  mkdir -p "$1/home" "$1/tmp" "$1/prefix"
  own_prefix "$1"
  wine_env=(HOME="$1/home" TMPDIR="$1/tmp" WINEPREFIX="$1/prefix" WINEDEBUG=-all)
}

# start_wineserver: a persistent wineserver for the prefix of wine_env, its
# stdio detached, so that no Wine process holds the caller's pipes.
# (9>&-: no Wine process inherits the cache's lock; it would outlive the run.)
start_wineserver() {
  env "${wine_env[@]}" wineserver -f -p </dev/null >/dev/null 2>&1 9>&- &
  wineserver_pid=$!
}

# stop_wineserver: the wineserver ends its processes and saves the registry.
stop_wineserver() {
  kill -INT "$wineserver_pid" 2>/dev/null
  wait "$wineserver_pid" 2>/dev/null
  return 0
}

# boot_prefix DIR: a new prefix in DIR/prefix, booted, without Wine's wait
# after a box closes (it waits ~2 s for a window manager that Xvfb lacks).
boot_prefix() {
  use_wine_dir "$1"
  start_wineserver
  run_child env "${wine_env[@]}" "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- &&
    run_child env "${wine_env[@]}" "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      </dev/null >/dev/null 2>&1 9>&- || return 1
  stop_wineserver
  # A wineboot that came before our wineserver was listening started one of
  # its own, which would outlive the boot with Wine's services and save the
  # registry later, into a prefix in use by then: it ends here, saving the
  # registry on the way out. (With ours gone, this finds no server at once.)
  run_child env "${wine_env[@]}" wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
}

# make_prepared BUILD: boots a prefix in BUILD/prefix and readies it for
# cloning; the manifest, then the stamp, come last.
make_prepared() {
  local link
  note_phase prefix-create
  boot_prefix "$1" || return 1
  # Wine linked the user's folders to the HOME of the boot; each clone gets
  # folders of its own instead.
  for link in "$1"/prefix/drive_c/users/*/*; do
    [ -L "$link" ] || continue
    rm "$link" && mkdir "$link"
  done
  (cd "$1/prefix" && find . -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' \
    -o -iname '*.nls' -o -iname '*.ocx' -o -iname '*.acm' -o -iname '*.cpl' -o -iname '*.tlb' -o -iname '*.ds' \
    -o -iname '*.msstyles' -o -iname '*.com' -o -iname '*.ttf' \) -printf '%P\n' >.corvane-private && manifest >.corvane-files) &&
    echo "$signature" >"$1/prefix/.corvane-ready"
}

# prepare_cache: makes the prepared prefix if there is none that is ready.
# Called with the lock held exclusively.
prepare_cache() {
  local build old pid
  prefix_ready "$cache/prefix/" && return 0
  # What interrupted runs left: no other run prepares while we hold the lock.
  for old in "$cache"/build.* "$cache"/run.*; do
    [ -e "$old" ] || continue
    case "$old" in
      "$(dirname "$(readlink -f "$cache/prefix")")") ;;
      */run.*) pid=${old##*/run.} && running "${pid%%.*}" || rm -rf "$old" ;;
      *) rm -rf "$old" ;;
    esac
  done
  build=$(mktemp -d "$cache/build.XXXXXX")
  own_leftover "$build"
  make_prepared "$build" || return 1
  rm -rf "$build/home" "$build/tmp"
  ln -sfn "$(basename "$build")/prefix" "$cache/prefix.new"
  mv -T "$cache/prefix.new" "$cache/prefix"
  disown_leftover "$build"
  for old in "$cache"/build.*; do
    [ "$old" != "$build" ] && rm -rf "$old"
  done
  return 0
}

# clone_prefix DIR: DIR/prefix becomes a clone of the prepared prefix.
# Called with the lock held (shared is enough).
clone_prefix() {
  cp -al "$cache/prefix/." "$1/prefix" || return 1
  (cd "$cache/prefix/" && xargs -d '\n' -a .corvane-private cp -p --parents --remove-destination -t "$1/prefix")
}

# lock MODE: takes the cache's lock (-s or -x) in the background, so that a
# signal is handled while it waits; the lock belongs to the open file.
lock_cache() {
  { exec 9>>"$cache/lock"; } 2>/dev/null || { prefix_problem="$(id -un) cannot write in it"; return 1; }
  run_child flock "$1" 9
}

unlock_cache() {
  exec 9>&-
}

# prepare_prefix: wine_dir/prefix, a prefix of the run's own, ready to
# start, and wine_env for it; wine_dir is in the scratch folder, or in the cache if the two lie on
# different file systems (hard links cannot cross them). With
# CORVANE_FRESH_PREFIX=1 it is booted anew instead, as a throwaway.
prepare_prefix() {
  wine_dir=$scratch/wine
  mkdir -p "$wine_dir"
  if [ "${CORVANE_FRESH_PREFIX:-0}" = 1 ]; then
    boot_prefix "$wine_dir"
    return
  fi
  signature=$(wine_signature)
  [ ! -e "$cache" ] || [ -d "$cache" ] || { prefix_problem="it is a file, not a folder"; return 1; }
  mkdir -p "$cache" 2>/dev/null || { prefix_problem="$(id -un) cannot make the folder"; return 1; }
  if [ "$(stat -c %d "$scratch")" != "$(stat -c %d "$cache")" ]; then
    wine_dir=$(mktemp -d "$cache/run.$$.XXXXXX")
    own_leftover "$wine_dir"
  fi
  lock_cache -s || return 1
  if ! prefix_ready "$cache/prefix/"; then
    unlock_cache
    lock_cache -x || return 1
    prepare_cache || { unlock_cache; return 1; }
  fi
  clone_prefix "$wine_dir" || { unlock_cache; return 1; }
  unlock_cache
  use_wine_dir "$wine_dir"
}
