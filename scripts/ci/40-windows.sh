#!/usr/bin/env bash
# Windows: the MinGW-w64 cross builds (i686, the release target, and x86_64), their
# unit tests and the end-to-end runs of Downloader.exe, all under Wine with a prefix
# of its own; the windows are tried last on a virtual display of the stage's own.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=4
# A new build folder gets Ninja; an existing one keeps its generator (see 10-native.sh).
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# Warnings are errors here as in the native build, and a build that fails fails the
# stage: the runs below would otherwise test the programs of an earlier build.
for arch in i686 x86_64; do
  mkdir -p "build-$arch"
  cmake -S . -B "build-$arch" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror \
    -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" >"build-$arch/configure.log" 2>&1 || {
    echo "FAIL: configuring build-$arch"; tail -30 "build-$arch/configure.log"; exit 1; }
  cmake --build "build-$arch" -j"$jobs" >"build-$arch/build.log" 2>&1 || {
    echo "FAIL: the $arch build"
    grep -E -A8 'error|FAILED' "build-$arch/build.log" | head -80
    exit 1
  }
  echo "built build-$arch"
done

# The native tools the Wine runs need (stage 10 normally built them already).
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
# One server for each phase below, so each program starts at once. The unit tests get
# Wine's null display driver, where windows exist without a screen, so the windows are
# driven in-process; the end-to-end runs get none, so that no dialog can wait for a user.
wine_phase() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ "$1" = windows ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1
  # The first program that needs the desktop starts Wine's desktop process, which would
  # hold on to that program's output (ctest's pipe): start it here, on nothing.
  wine "build-i686/bin/Downloader.exe" /NoPrompts /Bogus </dev/null >/dev/null 2>&1 || true
}
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1
# Wine maps the machine's own serial devices to COM ports at start; the ports the tests
# use are taken out of that mapping, so only the links the tests make name them.
{
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
  for n in $(seq 1 20); do printf '"COM%d"=""\n' "$n"; done
} >"$WINEPREFIX/ports.reg"
wine reg import "$WINEPREFIX/ports.reg" >/dev/null 2>&1
wine_phase windows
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

wine_phase headless
# End-to-end: the real Downloader.exe and qvstation.exe with redirected output, modules
# served by the native qvsim on ptys entered in the prefix as COM ports.
# The release target's download is also timed against the least a host can do on the
# same line (Wine.BenchDownloadAgainstMinimalHost).
for arch in i686 x86_64; do
  log="build-$arch/e2e.log"
  bench=""
  [ "$arch" = i686 ] && bench=1
  if DOWNLOADER_WINE_BENCH="$bench" DOWNLOADER_WINE_EXE="$root/build-$arch/bin/Downloader.exe" \
     DOWNLOADER_WINE_MASTER="$root/build-$arch/bin/pipe_master.exe" \
     DOWNLOADER_WINE_STATION_EXE="$root/build-$arch/bin/qvstation.exe" \
     build/bin/e2e_tests --gtest_filter='Wine*.*' >"$log" 2>&1; then
    ok=1
  else
    ok=0
    status=1
  fi
  sed -n -e "s/^\[       OK \] \([^ ]*\).*/PASS: $arch \1/p" \
         -e "s/^\[  FAILED  \] \([^ ]*\) (.*/FAIL: $arch \1/p" "$log"
  grep '^BENCH:' "$log" || true
  if [ $ok = 0 ]; then
    echo "FAIL: end-to-end under Wine ($arch); details:"
    grep -E -B2 -A12 'Failure|timed out' "$log" | head -80
  fi
done

# The windows as a person uses them: a display of the stage's own with a window manager,
# the release build driven by the window driver. Without Xvfb and openbox these cases
# are left out.
if command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  # The system's dialog fonts, so that windows are drawn in the font they were laid out in.
  for font in sserife.fon tahoma.ttf tahomabd.ttf; do
    [ -f "/usr/share/wine/fonts/$font" ] && cp "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/"
  done
  # A free display number unless one is given (DOWNLOADER_X_DISPLAY, without the colon).
  if [ -n "${DOWNLOADER_X_DISPLAY:-}" ]; then
    Xvfb ":$DOWNLOADER_X_DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    helpers+=($!)
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$DOWNLOADER_X_DISPLAY" ] && { echo "$DOWNLOADER_X_DISPLAY" >"$WINEPREFIX/display"; break; }
      sleep 0.1
    done
  else
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WINEPREFIX/display" >/dev/null 2>&1 &
    helpers+=($!)
  fi
  for _ in $(seq 100); do [ -s "$WINEPREFIX/display" ] && break; sleep 0.1; done
  if [ -s "$WINEPREFIX/display" ]; then
    export DISPLAY=":$(head -1 "$WINEPREFIX/display")"
    openbox >/dev/null 2>&1 &
    helpers+=($!)
    sleep 1
    wine_phase display
    shots="$root/build-i686/screenshots"
    log="build-i686/e2e-gui.log"
    if DOWNLOADER_WINE_EXE="$root/build-i686/bin/Downloader.exe" \
       DOWNLOADER_WINE_DRIVER="$root/build-i686/bin/gui_driver.exe" \
       DOWNLOADER_WINE_STATION_EXE="$root/build-i686/bin/qvstation.exe" \
       DOWNLOADER_WINE_DISPLAY="$DISPLAY" DOWNLOADER_SCREENSHOTS="$shots" DOWNLOADER_WINE_BENCH=1 \
       timeout 900 build/bin/e2e_tests --gtest_filter='WineGui.*:WineStationWindow.*' >"$log" 2>&1; then
      ok=1
    else
      ok=0
      status=1
    fi
    sed -n -e "s/^\[       OK \] \([^ ]*\).*/PASS: windows (i686) \1/p" \
           -e "s/^\[  FAILED  \] \([^ ]*\) (.*/FAIL: windows (i686) \1/p" "$log"
    grep '^BENCH:' "$log" || true
    if [ $ok = 0 ]; then
      echo "FAIL: windows under Wine; details:"
      grep -E -B2 -A12 'Failure|timed out' "$log" | head -80
    fi
    unset DISPLAY
  else
    echo "FAIL: no virtual display"; status=1
  fi
fi

exit $status
