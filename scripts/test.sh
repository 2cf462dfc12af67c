#!/usr/bin/env bash
# The whole test suite: set-up, native build and tests, sanitizer builds, fuzz runs,
# and the Windows builds under Wine. Each stage lives in scripts/ci/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
status=0
for stage in scripts/ci/[0-9]*.sh; do
  echo "=== ${stage#scripts/ci/}"
  bash "$stage" || { echo "=== ${stage#scripts/ci/} FAILED"; status=1; }
done
# The native suite runs last again so that its ctest summary closes the output.
# Every test runs once: a test that passes only on a second try is a fault to find.
echo "=== summary: native test suite"
(cd build && ctest --output-on-failure -j"$(nproc)") || status=1
exit $status
