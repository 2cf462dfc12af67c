#!/usr/bin/env bash
# Native build with warnings as errors, layout check, and the native test suite.
set -euo pipefail
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build build
(cd build && ctest --output-on-failure -j"$(nproc)")
