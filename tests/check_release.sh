#!/usr/bin/env bash
# Builds the release from two copies of this source tree, in two different
# folders, and checks that the DLL and the archive come out byte for byte
# the same, that the archive stores nothing of its builder, and that it
# holds exactly the two files that players install.
# usage: check_release.sh SOURCE_DIR VERSION BUILDERS   (VERSION: the build's,
#   a.b.c; BUILDERS: "one" builds both copies as this user, "two" the second
#   as the user nobody, which only root can do: without root, nobody and
#   setpriv it exits 77, skipped)
set -euo pipefail
source_dir=$(cd "$1" && pwd)
version=$2
builders=$3
case $builders in
  one) ;;
  two)
    if [ "$(id -u)" -ne 0 ] || ! id -u nobody >/dev/null 2>&1 || ! command -v setpriv >/dev/null; then
      echo "SKIP: a build by a second user needs root, the user nobody and setpriv"
      exit 77
    fi
    ;;
  *) echo "check_release.sh: BUILDERS is one or two, not '$builders'" >&2; exit 2 ;;
esac
archive=Corvane-$version.zip
work=$(mktemp -d)
other=
trap 'rm -rf "$work" ${other:+"$other"}' EXIT

# The tree's files, without what builds make.
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  : "${SOURCE_DATE_EPOCH:=$(git -C "$source_dir" log -1 --format=%ct)}"
  list_sources() { git ls-files -z --cached --others --exclude-standard; }
else
  : "${SOURCE_DATE_EPOCH:=$(date -r "$source_dir/CMakeLists.txt" +%s)}"
  list_sources() { find . \( -path ./build -o -path ./dist \) -prune -o -type f -print0; }
fi
export SOURCE_DATE_EPOCH

# The second copy's builder, when it is another user. Its folder is under
# /tmp, which that user can reach whatever TMPDIR is.
second_user=
second=$work/two
if [ "$builders" = two ]; then
  second_user=nobody
  other=$(mktemp -d -p /tmp corvane-release.XXXXXX)
  second=$other/two
fi
copies=("$work/one/Corvane" "$second/somewhere/else")
for copy in "${copies[@]}"; do
  mkdir -p "$copy"
  (cd "$source_dir" && list_sources | xargs -0 cp --parents -t "$copy")
done
# The release build of the plugin and its archive in one copy; build.sh also
# makes the stand-in host, which ships in no archive.
# shellcheck disable=SC2016 # the command's own variables, expanded by sh
release_build=(sh -c 'cd "$1" && cmake --preset release >/dev/null &&
  cmake --build --preset release -j "$(nproc)" --target release_archive >/dev/null' release-build)
# Both builds at once: they share nothing.
"${release_build[@]}" "${copies[0]}" &
first_build=$!
if [ -n "$second_user" ]; then
  chmod 755 "$other"
  mkdir "$second/home" "$second/tmp"
  chown -R "$second_user:$(id -g "$second_user")" "$second"
  HOME=$second/home TMPDIR=$second/tmp \
    setpriv --reuid="$second_user" --regid="$(id -g "$second_user")" --clear-groups \
    "${release_build[@]}" "${copies[1]}" &
  built_by="root and $second_user"
else
  "${release_build[@]}" "${copies[1]}" &
  built_by="$(id -un) twice"
fi
second_build=$!
status=0
wait "$first_build" || status=$?
wait "$second_build" || status=$?
[ "$status" -eq 0 ] || exit "$status"

one=${copies[0]}/build/release
two=${copies[1]}/build/release
cmp "$one/bin/Corvane.dll" "$two/bin/Corvane.dll"
cmp "$one/$archive" "$two/$archive"

# Nothing of the builder in any entry's headers: no extra field but the
# modification time (uid and gid travel in Unix extra fields), and the mode
# that the install rules give.
/usr/bin/python3 - "$one/$archive" <<'PY'
import struct, sys, zipfile

MODIFICATION_TIME = 0x5455

def field_ids(extra):
    ids = []
    while extra:
        field, size = struct.unpack("<HH", extra[:4])
        ids.append(field)
        extra = extra[4 + size:]
    return ids

with open(sys.argv[1], "rb") as raw, zipfile.ZipFile(sys.argv[1]) as archive:
    data = raw.read()
    for info in archive.infolist():
        name_length, extra_length = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
        start = info.header_offset + 30 + name_length
        local = data[start:start + extra_length]
        for where, extra in (("central", info.extra), ("local", local)):
            assert field_ids(extra) == [MODIFICATION_TIME], (info.filename, where, [hex(i) for i in field_ids(extra)])
        assert info.external_attr >> 16 == 0o100644, (info.filename, oct(info.external_attr >> 16))
PY

listing=$(unzip -Z1 "$one/$archive" | sort)
expected=$'F4SE/Plugins/Corvane.dll\nF4SE/Plugins/Corvane.ini'
if [ "$listing" != "$expected" ]; then
  echo "archive holds:"; echo "$listing"; exit 1
fi

mkdir "$work/unpacked"
unzip -q "$one/$archive" -d "$work/unpacked"
cmp "$work/unpacked/F4SE/Plugins/Corvane.dll" "$one/bin/Corvane.dll"
cmp "$work/unpacked/F4SE/Plugins/Corvane.ini" "$source_dir/release/Corvane.ini"
/usr/bin/python3 "$source_dir/tests/check_binary.py" "$work/unpacked/F4SE/Plugins/Corvane.dll" \
  --version "$version" --link-map "${copies[0]}/build/release/Corvane.map" --source-dir "${copies[0]}"
echo "two builds in different folders, by $built_by: identical Corvane.dll and $archive, no builder stored"
