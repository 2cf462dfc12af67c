#!/usr/bin/env bash
# Native build with warnings as errors, the layout check (clang-format), the check that
# the folders of src/ include one another one way only, and the native test suite.
set -euo pipefail
bash scripts/check-format.sh
bash scripts/check-layers.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build build
(cd build && ctest --output-on-failure -j"$(nproc)")
