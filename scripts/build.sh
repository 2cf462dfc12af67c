#!/usr/bin/env bash
# Builds the native programs into build/bin (downloader, qvimage, qvsim).
set -euo pipefail
cd "$(dirname "$0")/.."
# A new build folder gets Ninja; one made before keeps the generator it was made with (the
# README's plain `cmake -S . -B build` makes Makefiles), so the two never fight over it.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
