# Sourced by build.sh, dry-run.sh, bench.sh and test.sh: builds of this tree
# one at a time (two builds in one build folder at once can write corrupt
# objects that both report as built), and the release build that build.sh
# makes: dist/Corvane.dll, dist/corvane-host.exe, dist/corvane-check.exe and
# the two archives.
# Needs: here (the tree), run_child. Gives: with_build_lock, configure,
# build_release, release_stale.

# with_build_lock COMMAND...: COMMAND, in the background, while holding
# build/.lock.
with_build_lock() {
  local lock status=0
  { mkdir -p "$here/build" && exec {lock}>>"$here/build/.lock"; } 2>/dev/null ||
    { echo "cannot build: $here/build is not writable by $(id -un)" >&2; return 1; }
  run_child flock -x "$lock" || status=$?
  [ "$status" -eq 0 ] && { run_child "$@" || status=$?; }
  exec {lock}>&-
  return "$status"
}

# configure PRESET: configures build/PRESET unless it is configured already
# (cmake --build configures again itself when a CMakeLists.txt changes).
configure() {
  [ "build/$1/CMakeCache.txt" -nt CMakePresets.json ] || cmake --preset "$1" >/dev/null
}

# Into dist/ by renames, so that a dry run or a test that reads dist/ at the
# time never sees half a file.
build_release() {
  local file
  cd "$here" &&
    configure release &&
    cmake --build --preset release -j "$(nproc)" --target Corvane corvane-host release_archive check_archive &&
    mkdir -p dist &&
    rm -f dist/Corvane-*.zip || return 1
  for file in build/release/bin/{Corvane.dll,corvane-host.exe,corvane-check.exe} build/release/Corvane-*.zip; do
    cp "$file" "dist/.$(basename "$file").new" && mv -f "dist/.$(basename "$file").new" "dist/$(basename "$file")" ||
      return 1
  done
}

# release_stale: some output of build_release is missing or older than a
# source of the release build.
release_stale() {
  local output
  for output in dist/Corvane.dll dist/corvane-host.exe dist/corvane-check.exe; do
    [ -f "$here/$output" ] || return 0
    [ -z "$(find "$here"/{plugin,platform,patcher,log,common,stand_in,check,engine,programs,bench,release,cmake} "$here"/CMakeLists.txt \
      "$here"/CMakePresets.json -newer "$here/$output" -print -quit)" ] || return 0
  done
  return 1
}
