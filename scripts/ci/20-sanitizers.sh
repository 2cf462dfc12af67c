#!/usr/bin/env bash
# The test suite under AddressSanitizer with UBSan, and under ThreadSanitizer.
set -euo pipefail
# A new build folder gets Ninja; an existing one keeps its generator (see 10-native.sh).
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
suppressions="$PWD/scripts/ci/suppressions"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# Only allocations and races inside the system's libraries behind Qt are suppressed.
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDOWNLOADER_BENCH=OFF \
  "-DDOWNLOADER_SANITIZE=address;undefined" >/dev/null
cmake --build build-asan
(cd build-asan && ctest --output-on-failure -j"$(nproc)")
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DDOWNLOADER_BENCH=OFF \
  -DDOWNLOADER_SANITIZE=thread >/dev/null
cmake --build build-tsan
(cd build-tsan && ctest --output-on-failure -j"$(nproc)")
