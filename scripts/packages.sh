# Sourced by build.sh, test.sh, dry-run.sh and bench.sh: makes sure Debian packages are installed.
# As root it installs what is missing; otherwise it names the packages and
# stops.
require_packages() {
  local missing=() installed package
  # One query for all: the dry run pays for this at every call. dpkg-query
  # exits 1 when it has never heard of a package, yet still lists the others.
  installed=" $({ dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true; } |
    awk '/ install ok installed$/ { printf "%s ", $1 }')"
  for package in "$@"; do
    [[ "$installed" == *" $package "* ]] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(cmake make procps g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 git python3 libcli11-dev nlohmann-json3-dev)
TEST_PACKAGES=(googletest wine wine64 xvfb xauth python3 python3-pefile unzip shellcheck)
