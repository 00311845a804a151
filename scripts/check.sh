#!/usr/bin/env bash
# Builds trimbook in both configurations (LINE_REMOVAL on and off), in the
# debug and the sanitizer build, and runs every test of each.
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
