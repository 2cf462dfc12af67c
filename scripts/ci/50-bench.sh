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
# The full line of port servers (8 hosts x 32 modules behind links delayed 10 ms each way,
# one station): its times; it needs root and network namespaces, and says so otherwise.
# On every processor, then with the station held to two (the line on the others).
for cores in "" 0,1; do
  bash tests/e2e/line_servers.sh build/bin --cases speed ${cores:+--station-cores $cores} ||
    echo "line of port servers: not measured (exit $?)"
done
