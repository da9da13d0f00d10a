# shellcheck shell=bash
# Sourced by build.sh, test.sh, dry-run.sh, bench.sh and .ci/run: makes sure
# Debian packages are installed. As root it installs what is missing;
# otherwise it names the packages and stops. Shell, not Python: on a fresh
# machine this is what installs Python.
require_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]} (apt-get)"
  export DEBIAN_FRONTEND=noninteractive
  run_apt "${missing[*]}" update -q
  run_apt "${missing[*]}" install -y -q --no-install-recommends "${missing[@]}"
}

# missing_packages PACKAGE...: those of them that are not fully installed,
# one a line: never heard of, removed (config files left), half-installed.
# One query for all, since the dry run pays for this at every call;
# dpkg-query exits 1 when it has never heard of one, yet lists the others.
missing_packages() {
  local installed package
  installed=" $({ dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true; } |
    awk '/ install ok installed$/ { printf "%s ", $1 }')"
  for package in "$@"; do
    [[ "$installed" == *" $package "* ]] || echo "$package"
  done
}

# run_apt PACKAGES ARGUMENT...: apt-get ARGUMENT..., quiet unless it fails;
# then its output, which holds apt's own error, and a line naming the step.
run_apt() {
  local packages=$1 output status=0
  shift
  output=$(apt-get "$@" 2>&1) || status=$?
  [ "$status" -eq 0 ] && return 0
  printf '%s\n' "$output" >&2
  echo "Could not install $packages: apt-get $1 failed (exit status $status)" >&2
  exit 1
}

# The lists, for the scripts that source this file.
# shellcheck disable=SC2034
BUILD_PACKAGES=(cmake ninja-build procps g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 git python3 libcli11-dev nlohmann-json3-dev)
# shellcheck disable=SC2034
TEST_PACKAGES=(googletest wine wine64 xvfb xauth python3 python3-pefile unzip shellcheck)
