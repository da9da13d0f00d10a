#!/usr/bin/env bash
# Builds the release from two copies of this source tree, in two different
# folders, and checks that the DLL and the archive come out byte for byte
# the same, and that the archive holds exactly the two files that players
# install.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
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
copies=("$work/one/Corvane" "$work/two/somewhere/else")
builds=()
for copy in "${copies[@]}"; do
  mkdir -p "$copy"
  (cd "$source_dir" && list_sources | xargs -0 cp --parents -t "$copy")
  # Both at once: they share nothing.
  "$copy/build.sh" >/dev/null &
  builds+=($!)
done
for build in "${builds[@]}"; do wait "$build"; done

one=${copies[0]}/dist
two=${copies[1]}/dist
cmp "$one/Corvane.dll" "$two/Corvane.dll"
cmp "$one/Corvane-1.3.0.zip" "$two/Corvane-1.3.0.zip"

listing=$(unzip -Z1 "$one/Corvane-1.3.0.zip" | sort)
expected=$'F4SE/Plugins/Corvane.dll\nF4SE/Plugins/Corvane.ini'
if [ "$listing" != "$expected" ]; then
  echo "archive holds:"; echo "$listing"; exit 1
fi

mkdir "$work/unpacked"
unzip -q "$one/Corvane-1.3.0.zip" -d "$work/unpacked"
cmp "$work/unpacked/F4SE/Plugins/Corvane.dll" "$one/Corvane.dll"
cmp "$work/unpacked/F4SE/Plugins/Corvane.ini" "$source_dir/release/Corvane.ini"
/usr/bin/python3 "$source_dir/tests/check_binary.py" "$work/unpacked/F4SE/Plugins/Corvane.dll" "${copies[0]}"
echo "two builds in different folders: identical Corvane.dll and Corvane-1.3.0.zip"
