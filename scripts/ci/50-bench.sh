#!/usr/bin/env bash
# The benchmarks print their tables (measured time beside the protocol's floor); they
# are read, not judged here: a loaded machine makes any time limit a coin toss.
set -euo pipefail
[ -x build/bin/scan_bench ] || cmake --build build
build/bin/scan_bench
build/bin/download_bench 1
build/bin/station_bench 1
build/bin/pulse_bench 10
# The tool against the least a host can do on the same line; a run that fails fails.
DOWNLOADER_BENCH=1 build/bin/e2e_tests --gtest_filter='Download.BenchAgainstMinimalHost' \
  | grep -E '^BENCH:|FAILED|Failure'
