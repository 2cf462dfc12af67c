#!/usr/bin/env bash
# The layout check: every C++ file the repository tracks is laid out as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "check-format: every C++ file matches .clang-format"
