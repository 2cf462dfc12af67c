#!/usr/bin/env bash
# Windows: the MinGW-w64 cross builds (i686, the release target, and x86_64), their
# unit tests and the end-to-end runs of Downloader.exe, all under Wine with a prefix
# of its own and no display.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=4

for arch in i686 x86_64; do
  mkdir -p "build-$arch"
  cmake -S . -B "build-$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" >"build-$arch/configure.log" 2>&1 || {
    echo "FAIL: configuring build-$arch"; tail -30 "build-$arch/configure.log"; exit 1; }
  cmake --build "build-$arch" -j"$jobs" 2>&1 | tee "build-$arch/build.log" | grep -E 'error|FAILED' || true
  [ -f "build-$arch/bin/Downloader.exe" ] && [ -f "build-$arch/bin/unit_tests.exe" ] || {
    echo "FAIL: the $arch build"; tail -40 "build-$arch/build.log"; exit 1; }
  echo "built build-$arch ($(grep -c 'warning:' "build-$arch/build.log" || true) warnings)"
done

# The native tools the Wine runs need (stage 10 normally built them already).
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target qvimage qvsim e2e_tests >/dev/null

WINEPREFIX=$(mktemp -d /tmp/dl-wine-XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
helpers=()
cleanup() {
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One server for all the runs below, so each program starts at once.
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1
# The ports of the prefix are the tests' own: none links to a real device.
rm -f "$WINEPREFIX"/dosdevices/com*

python3 tests/win32/echo_pty.py "$WINEPREFIX/dosdevices/com9" >"$WINEPREFIX/echo.out" &
helpers+=($!)
for _ in $(seq 50); do grep -q ready "$WINEPREFIX/echo.out" 2>/dev/null && break; sleep 0.1; done

status=0
for arch in i686 x86_64; do
  if (cd "build-$arch" && DOWNLOADER_TEST_ECHO_PORT=COM9 ctest -j"$jobs" --output-on-failure \
        >ctest.log 2>&1); then
    echo "PASS: unit tests under Wine ($arch): $(grep -E 'tests passed' "build-$arch/ctest.log")"
  else
    echo "FAIL: unit tests under Wine ($arch)"
    grep -E 'Failed|\*\*\*|tests passed' "build-$arch/ctest.log" | head -40
    status=1
  fi
done

# End-to-end: the real Downloader.exe with redirected output, modules served by the
# native qvsim on ptys entered in the prefix as COM ports.
for arch in i686 x86_64; do
  log="build-$arch/e2e.log"
  if DOWNLOADER_WINE_EXE="$root/build-$arch/bin/Downloader.exe" \
     DOWNLOADER_WINE_MASTER="$root/build-$arch/bin/pipe_master.exe" \
     build/bin/e2e_tests --gtest_filter='Wine.*' >"$log" 2>&1; then
    ok=1
  else
    ok=0
    status=1
  fi
  sed -n -e "s/^\[       OK \] \([^ ]*\).*/PASS: $arch \1/p" \
         -e "s/^\[  FAILED  \] \([^ ]*\) (.*/FAIL: $arch \1/p" "$log"
  if [ $ok = 0 ]; then
    echo "FAIL: end-to-end under Wine ($arch); details:"
    grep -E -B2 -A12 'Failure|timed out' "$log" | head -80
  fi
done

exit $status
