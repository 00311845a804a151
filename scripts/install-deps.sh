#!/usr/bin/env bash
# Installs the Debian packages that building and testing trimbook need, when
# some are missing and this is root on a machine with apt-get. Elsewhere it
# names what is missing and leaves the rest to CMake, which then skips the
# interop tests. With --required (CI) a missing package is an error.
# --list prints the package list, the one list of the project (.ci/run
# installs it).
set -euo pipefail

packages=(cmake make g++ libgtest-dev clang-format clang libclang-rt-14-dev
          python3 git freepwing libeb16-dev eb-utils eblook zlib1g-dev
          libdeflate-dev
          g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 zip locales)

required=no
case "${1:-}" in
  --required) required=yes ;;
  --list) echo "${packages[*]}"; exit 0 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  exit 0
fi
echo "missing Debian packages: ${missing[*]} (install them as root)"
[ "$required" = no ]
