#!/usr/bin/env bash
# Builds the release from a copy of this source tree in another folder (as
# root: by the user nobody) and checks that the DLL, corvane-check.exe and
# the two archives come out byte for byte as the tree's own release build
# makes them, that the archives store nothing of their builder, that the
# plugin's holds exactly the two files that players install, and the
# check's the exe and its README.txt.
# usage: check_release.sh SOURCE_DIR VERSION   (VERSION: the build's, a.b.c)
# The copy's build takes CORVANE_BUILD_JOBS jobs (else one per core), as the
# tree's does. As root without the user nobody, setpriv or a mount namespace
# (unshare) the copy is built by root, the checks run, and it exits 77.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
version=$2
archive=Corvane-$version.zip
check_archive=Corvane-Check-$version.zip
jobs=${CORVANE_BUILD_JOBS:-$(nproc)}
# In the run's own TMPDIR (test.sh's removes it however the run ends).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tree's files, without what builds make.
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  : "${SOURCE_DATE_EPOCH:=$(git -C "$source_dir" log -1 --format=%ct)}"
  list_sources() { git ls-files -z --cached --others --exclude-standard; }
else
  : "${SOURCE_DATE_EPOCH:=$(date -r "$source_dir/CMakeLists.txt" +%s)}"
  list_sources() { find . \( -path ./build -o -path ./dist \) -prune -o -type f -print0; }
fi
export SOURCE_DATE_EPOCH

# The tree's own release, as build.sh makes it (a build that is current
# only packs the archives again), into dist/, which changes by renames only.
TMPDIR=$work "$source_dir/build.sh" >/dev/null
tree=$work/tree
mkdir "$tree"
cp "$source_dir/dist/Corvane.dll" "$source_dir/dist/$archive" "$source_dir/dist/corvane-check.exe" \
  "$source_dir/dist/$check_archive" "$tree/"

# The copy, in a folder that its builder alone owns. Another user cannot
# reach root's TMPDIR: in a mount namespace of its own the copy's folder is
# bound over /tmp for that build.
second_user=
if [ "$(id -u)" -eq 0 ]; then
  if id -u nobody >/dev/null 2>&1 && command -v setpriv >/dev/null &&
    unshare --mount --propagation private true 2>/dev/null; then
    second_user=nobody
  else
    echo "no build by a second user: it needs the user nobody, setpriv and unshare --mount"
  fi
fi
own=$work/copy
mkdir -p "$own/somewhere/else" "$own/home" "$own/tmp"
(cd "$source_dir" && list_sources | xargs -0 cp --parents -t "$own/somewhere/else")
# The release build of the plugin, the check and their archives, nothing
# else; no compiler cache (the build is what is compared).
# shellcheck disable=SC2016 # the command's own variables, expanded by sh
release_build=(env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER
  sh -c 'cd "$1/somewhere/else" && HOME=$1/home TMPDIR=$1/tmp cmake --preset release >/dev/null &&
  HOME=$1/home TMPDIR=$1/tmp cmake --build --preset release -j "$2" --target release_archive check_archive >/dev/null'
  release-build)
if [ -n "$second_user" ]; then
  chmod 755 "$own"
  chown -R "$second_user:$(id -g "$second_user")" "$own"
  # shellcheck disable=SC2016 # the command's own variables, expanded by sh
  unshare --mount --propagation private sh -c 'mount --bind "$1" /tmp && shift && exec "$@"' bind \
    "$own" setpriv --reuid="$second_user" --regid="$(id -g "$second_user")" --clear-groups \
    "${release_build[@]}" /tmp "$jobs"
  built_by="root and $second_user"
else
  "${release_build[@]}" "$own" "$jobs"
  built_by="$(id -un), twice"
fi


copy_build=$own/somewhere/else/build/release
cmp "$tree/Corvane.dll" "$copy_build/bin/Corvane.dll"
cmp "$tree/$archive" "$copy_build/$archive"
cmp "$tree/corvane-check.exe" "$copy_build/bin/corvane-check.exe"
cmp "$tree/$check_archive" "$copy_build/$check_archive"

# Nothing of the builder in any entry's headers: no extra field but the
# modification time (uid and gid travel in Unix extra fields), and the mode
# that the install rules give.
/usr/bin/python3 - "$tree/$archive" "$tree/$check_archive" <<'PY'
import struct, sys, zipfile

MODIFICATION_TIME = 0x5455

def field_ids(extra):
    ids = []
    while extra:
        field, size = struct.unpack("<HH", extra[:4])
        ids.append(field)
        extra = extra[4 + size:]
    return ids

for path in sys.argv[1:]:
    with open(path, "rb") as raw, zipfile.ZipFile(path) as archive:
        data = raw.read()
        for info in archive.infolist():
            name_length, extra_length = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
            start = info.header_offset + 30 + name_length
            local = data[start:start + extra_length]
            for where, extra in (("central", info.extra), ("local", local)):
                assert field_ids(extra) == [MODIFICATION_TIME], (info.filename, where, [hex(i) for i in field_ids(extra)])
            assert info.external_attr >> 16 == 0o100644, (info.filename, oct(info.external_attr >> 16))
PY

listing=$(unzip -Z1 "$tree/$archive" | sort)
expected=$'F4SE/Plugins/Corvane.dll\nF4SE/Plugins/Corvane.ini'
if [ "$listing" != "$expected" ]; then
  echo "archive holds:"; echo "$listing"; exit 1
fi

mkdir "$work/unpacked"
unzip -q "$tree/$archive" -d "$work/unpacked"
cmp "$work/unpacked/F4SE/Plugins/Corvane.dll" "$tree/Corvane.dll"
cmp "$work/unpacked/F4SE/Plugins/Corvane.ini" "$source_dir/release/Corvane.ini"
/usr/bin/python3 "$source_dir/tests/check_binary.py" "$work/unpacked/F4SE/Plugins/Corvane.dll" \
  --version "$version" --link-map "$copy_build/Corvane.map" --source-dir "$own/somewhere/else"

# The check's archive: the exe as built and the players' README.txt, with
# Windows' line ends and the version.
listing=$(unzip -Z1 "$tree/$check_archive" | LC_ALL=C sort)
expected=$'README.txt\ncorvane-check.exe'
if [ "$listing" != "$expected" ]; then
  echo "$check_archive holds:"; echo "$listing"; exit 1
fi
mkdir "$work/check"
unzip -q "$tree/$check_archive" -d "$work/check"
cmp "$work/check/corvane-check.exe" "$tree/corvane-check.exe"
[ "$(head -n 1 "$work/check/README.txt")" = $'Corvane Check '"$version"$'\r' ] ||
  { echo "README.txt starts: $(head -n 1 "$work/check/README.txt")"; exit 1; }
[ "$(grep -c $'[^\r]$' "$work/check/README.txt")" -eq 0 ] || { echo "README.txt has a line without CR LF"; exit 1; }
/usr/bin/python3 "$source_dir/tests/check_program_binary.py" "$work/check/corvane-check.exe"
echo "the tree's release and a copy's in another folder, built by $built_by: identical Corvane.dll, $archive," \
  "corvane-check.exe and $check_archive, no builder stored"
if [ "$(id -u)" -eq 0 ] && [ -z "$second_user" ]; then
  echo "SKIP: the build by a second user"
  exit 77
fi
