#!/usr/bin/env bash
# Configures and builds the source tree as a distribution or a first-time
# user does, without the tests: BUILD_TESTING=OFF, no presets, GoogleTest
# hidden from CMake. The build must succeed, make the three programs and
# no test binary, and configure must say whether libdeflate was found.
#
#   check_plain_build.sh CMAKE SOURCE_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 CMAKE SOURCE_DIR" >&2; exit 2; }
cmake=$1 source=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/trimbook-plain-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! "$cmake" -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "FAIL: configure with BUILD_TESTING=OFF and no GoogleTest" >&2
  exit 1
fi
grep -Eq -- '-- libdeflate: (found|not found|not used)' "$work/configure.log" ||
  fail "configure does not say whether libdeflate was found"
if ! "$cmake" --build "$work/build" -j 4 >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log" >&2
  echo "FAIL: build with BUILD_TESTING=OFF" >&2
  exit 1
fi
for exe in line_removal/trimbook no_line_removal/trimbook trimbook-info; do
  [ -x "$work/build/$exe" ] || fail "no $exe"
done
[ ! -e "$work/build/unit_tests" ] || fail "unit_tests was built"
"$work/build/line_removal/trimbook" --version >/dev/null ||
  fail "trimbook --version of the plain build"
[ "$failures" -eq 0 ] || exit 1
echo "plain build without GoogleTest: configured, built, runs"
