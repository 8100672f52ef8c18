#!/usr/bin/env bash
# Runs every test: native, under ASan+UBSan, under TSan, the fuzz targets for a bounded time,
# and both Windows builds under Wine. Sets the machine up first. Exits non-zero if any fails.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

presets=(native native-asan native-tsan fuzz win64 win32)

failed=()
for preset in "${presets[@]}"; do
  echo
  echo "=============== $preset ==============="
  start=$SECONDS
  cmake --workflow --preset "$preset" || failed+=("$preset")
  echo "--- $preset: $((SECONDS - start)) s"
done

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test runs passed: ${presets[*]}"
