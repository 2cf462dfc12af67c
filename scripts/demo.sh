#!/usr/bin/env bash
# The main job: build, make a sample image and run the tool on it.
set -euo pipefail
cd "$(dirname "$0")/.."
DOWNLOADER_WINDOWS=0 bash scripts/setup.sh
bash scripts/build.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bin/qvimage make "$work/sample.obj" --model 3 --company Acme --product "Quorvatrine C" \
  --firmware "Demo firmware 1.0" --slots 2x4
cp build/bin/downloader "$work/"
"$work/downloader" /GetInfo sample.obj > "$work/out.txt"
tr -d '\001\004' < "$work/out.txt"
