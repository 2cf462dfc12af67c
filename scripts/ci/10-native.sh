#!/usr/bin/env bash
# Native build with warnings as errors, the layout check (clang-format), the check that
# the folders of src/ include one another one way only, and the native test suite.
set -euo pipefail
# A new build folder gets Ninja; one made before keeps the generator it was made with (the
# README's plain `cmake -S . -B build` makes Makefiles), so the two never fight over it.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
bash scripts/check-format.sh
bash scripts/check-layers.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build build -j"$(nproc)"
# scripts/test.sh runs the tests itself, last, so that their summary closes its output.
[ "${DOWNLOADER_NATIVE_TESTS:-now}" = later ] || (cd build && ctest --output-on-failure -j"$(nproc)")
