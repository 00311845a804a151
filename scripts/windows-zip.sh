#!/usr/bin/env bash
# Builds the Windows executables (cross-built with MinGW-w64, statically
# linked) and packs them with the README, the licence and the licences of
# what they link statically (THIRD-PARTY) into one zip:
#
#   scripts/windows-zip.sh [ZIP]      (default: build/trimbook-windows-x86_64.zip)
#
# trimbook.exe is the build with LINE_REMOVAL on, trimbook-marked.exe the
# one with it off (README: which one to pick), trimbook-info.exe the book
# reader that tells what a removal list would leave.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
zip_path=${1:-$root/build/trimbook-windows-x86_64.zip}
case $zip_path in /*) ;; *) zip_path=$root/$zip_path ;; esac

# The cross compiler and the Windows zlib come from Debian packages; name
# them rather than let the configure step fail on a missing compiler.
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  missing+=(g++-mingw-w64-x86-64)
[[ -f /usr/x86_64-w64-mingw32/include/zlib.h ]] ||
  missing+=(libz-mingw-w64-dev)
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "$0: the MinGW-w64 cross build needs the Debian packages:" \
    "${missing[*]} (apt-get install ${missing[*]})" >&2
  exit 1
fi

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" \
  --target trimbook_line_removal trimbook_no_line_removal trimbook_info \
  >/dev/null

stage=$(mktemp -d /tmp/trimbook-zip-XXXXXX)
trap 'rm -rf "$stage"' EXIT
folder=$stage/trimbook
mkdir -p "$folder"
cp build/windows/line_removal/trimbook.exe "$folder/trimbook.exe"
cp build/windows/no_line_removal/trimbook.exe "$folder/trimbook-marked.exe"
cp build/windows/trimbook-info.exe "$folder/trimbook-info.exe"
cp README.md LICENSE THIRD-PARTY "$folder/"
x86_64-w64-mingw32-strip "$folder"/*.exe

mkdir -p "$(dirname "$zip_path")"
rm -f "$zip_path"
if command -v zip >/dev/null; then
  (cd "$stage" && zip -q -X -r "$zip_path" trimbook)
else
  python3 - "$stage" "$zip_path" <<'PY'
import os, sys, zipfile
stage, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
    for name in sorted(os.listdir(os.path.join(stage, "trimbook"))):
        archive.write(os.path.join(stage, "trimbook", name), "trimbook/" + name)
PY
fi
echo "$zip_path"
