#!/usr/bin/env bash
# Builds the native programs into build/bin (downloader, qvimage, qvsim).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
