#!/usr/bin/env bash
# The whole test suite: set-up, native build and tests, sanitizer builds, fuzz runs,
# and the Windows builds under Wine. Each stage lives in scripts/ci/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
status=0
native=0
for stage in scripts/ci/[0-9]*.sh; do
  echo "=== ${stage#scripts/ci/}"
  if [ "$stage" = scripts/ci/10-native.sh ]; then
    # Its checks and build now, its tests at the end (below), once.
    DOWNLOADER_NATIVE_TESTS=later bash "$stage" || { echo "=== ${stage#scripts/ci/} FAILED"; status=1; native=1; }
  else
    bash "$stage" || { echo "=== ${stage#scripts/ci/} FAILED"; status=1; }
  fi
done
# The native suite runs last so that its ctest summary closes the output. Every test
# runs once: a test that passes only on a second try is a fault to find.
if [ $native = 0 ]; then
  echo "=== summary: native test suite"
  (cd build && ctest --output-on-failure -j"$(nproc)") || status=1
else
  # Not on the programs of an earlier build.
  echo "=== summary: native test suite not run: the native build failed"
fi
exit $status
