#!/usr/bin/env bash
# Builds trimbook in both configurations (LINE_REMOVAL on and off), in the
# debug, the sanitizer and the release build, and runs every test of each
# (and, in a thread-sanitizer build, those that run the I/O threads);
# then the Windows build under Wine and the fuzz targets in a clang build.
# Every stage runs even when one before it failed; the last line names each
# stage with what ctest counted, and the status is 0 only when every stage
# passed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${CI:-}" ]; then
  scripts/install-deps.sh --required
else
  scripts/install-deps.sh
fi

jobs=$(nproc)
log=$(mktemp "${TMPDIR:-/tmp}/trimbook-check.XXXXXX")
trap 'rm -f "$log"' EXIT
verdict=()
failed=()

# Runs ctest with the given arguments and records "stage passed/total".
run_ctest() {
  local stage=$1 status=0 counts failures total skipped
  shift
  ctest "$@" 2>&1 | tee "$log" || status=$?
  # ctest ends with "N% tests passed, F tests failed out of T".
  counts=$(sed -n 's/^.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*$/\1 \2/p' "$log" | tail -1)
  if [ -z "$counts" ]; then
    verdict+=("$stage ctest gave no count")
    failed+=("$stage")
    return
  fi
  read -r failures total <<<"$counts"
  # ctest counts a skipped test as passed and lists it at the end.
  skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)
  if [ "$skipped" -gt 0 ]; then
    verdict+=("$stage $((total - failures))/$total ($skipped skipped)")
  else
    verdict+=("$stage $((total - failures))/$total")
  fi
  if [ "$status" != 0 ] || [ "$failures" != 0 ]; then
    failed+=("$stage")
  fi
}

echo "== format"
if git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  verdict+=("format ok")
else
  verdict+=("format FAILED")
  failed+=(format)
fi

# tsan runs the tests that go through the reader's and writer's threads and
# the pools that decode and compress.
for preset in debug asan tsan release; do
  echo "== $preset build"
  if cmake --preset "$preset" >/dev/null &&
      cmake --build --preset "$preset" -j "$jobs"; then
    run_ctest "$preset" --preset "$preset" -j "$jobs"
  else
    verdict+=("$preset build FAILED")
    failed+=("$preset")
  fi
done

# The Windows executables, cross-built with MinGW-w64: their unit tests
# under Wine, then every end-to-end and FreePWING case against the Linux
# executables of the release build, byte for byte, and a run on a console.
stage=windows
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x "$wine" ]; then
  echo "== windows build (MinGW-w64, tests under Wine)"
  if cmake --preset windows >/dev/null &&
      cmake --build --preset windows -j "$jobs"; then
    # One Wine test binary at a time: two sharing one Wine prefix have been
    # seen to fail a CreateProcess now and then.
    run_ctest "$stage" --preset windows -j 1
    status=0
    tests/windows/compare_with_linux.sh build/release build/windows 2>&1 |
      tee "$log" || status=$?
    # "compared N runs ...: S the same, F different"
    counts=$(sed -n 's/^compared \([0-9]*\) runs.*: \([0-9]*\) the same.*$/\2\/\1/p' "$log")
    verdict+=("windows=linux ${counts:-FAILED}")
    [ "$status" = 0 ] || failed+=("windows=linux")
  else
    verdict+=("$stage build FAILED")
    failed+=("$stage")
  fi
elif [ -n "${CI:-}" ]; then
  echo "MinGW-w64 or Wine is missing: the Windows build cannot be tested" >&2
  verdict+=("$stage FAILED (no MinGW-w64 or Wine)")
  failed+=("$stage")
else
  echo "MinGW-w64 or Wine is missing: Windows build skipped" \
    "(install g++-mingw-w64-x86-64 wine64)"
  verdict+=("$stage skipped (no MinGW-w64 or Wine)")
fi

# The fuzz targets need clang's libFuzzer; this build also runs every test
# once more under clang's sanitizers, and each target for about a minute.
stage=clang+fuzz
if command -v clang++ >/dev/null; then
  echo "== fuzz build (clang, sanitizers)"
  if CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug \
      -DTRIMBOOK_SANITIZE=ON -DTRIMBOOK_WERROR=ON >/dev/null &&
      cmake --build build/fuzz -j "$jobs"; then
    run_ctest "$stage" --test-dir build/fuzz -j "$jobs" --output-on-failure \
      --no-tests=error
  else
    verdict+=("$stage build FAILED")
    failed+=("$stage")
  fi
elif [ -n "${CI:-}" ]; then
  echo "clang++ is missing: the fuzz targets cannot be built" >&2
  verdict+=("$stage FAILED (no clang++)")
  failed+=("$stage")
else
  echo "clang++ is missing: fuzz targets skipped (install clang libclang-rt-14-dev)"
  verdict+=("$stage skipped (no clang++)")
fi

summary=$(printf '%s, ' "${verdict[@]}")
summary=${summary%, }
echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "$summary: all passed"
else
  echo "$summary: FAILED (${failed[*]})"
  exit 1
fi
