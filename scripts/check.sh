#!/usr/bin/env bash
# Builds trimbook in both configurations (LINE_REMOVAL on and off), in the
# debug and the sanitizer build, and runs every test of each; then the fuzz
# targets in a clang build.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${CI:-}" ]; then
  scripts/install-deps.sh --required
else
  scripts/install-deps.sh
fi

jobs=$(nproc)
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror

for preset in debug asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# The fuzz targets need clang's libFuzzer; this build also runs every test
# once more under clang's sanitizers, and each target for about a minute.
if command -v clang++ >/dev/null; then
  echo "== fuzz build (clang, sanitizers)"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug \
    -DTRIMBOOK_SANITIZE=ON >/dev/null
  cmake --build build/fuzz -j "$jobs"
  ctest --test-dir build/fuzz -j "$jobs" --output-on-failure --no-tests=error
elif [ -n "${CI:-}" ]; then
  echo "clang++ is missing: the fuzz targets cannot be built" >&2
  exit 1
else
  echo "clang++ is missing: fuzz targets skipped (install clang libclang-rt-14-dev)"
fi
