#!/usr/bin/env bash
# The test suite under AddressSanitizer with UBSan, and under ThreadSanitizer.
set -euo pipefail
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDOWNLOADER_BENCH=OFF \
  "-DDOWNLOADER_SANITIZE=address;undefined" >/dev/null
cmake --build build-asan
(cd build-asan && ctest --output-on-failure -j"$(nproc)")
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDOWNLOADER_BENCH=OFF \
  -DDOWNLOADER_SANITIZE=thread >/dev/null
cmake --build build-tsan
(cd build-tsan && ctest --output-on-failure -j"$(nproc)")
