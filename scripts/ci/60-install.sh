#!/usr/bin/env bash
# Install and packages: `cmake --install` into a staging folder and the installed
# programs run from there (a /GetInfo, the manual page, qvports naming a simulated
# adapter that the tool then downloads to); the .deb and the Windows .zip built and
# their contents checked; the Downloader.exe from the unpacked .zip run under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
# A new build folder gets Ninja; an existing one keeps its generator (see 10-native.sh).
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
root=$PWD
jobs=4
work=$(mktemp -d /tmp/dl-install-XXXXXX)
helpers=()
cleanup() {
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${helpers[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
status=0
pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1"; status=1; }
# Waits (bounded) until FILE holds TEXT.
await() {
  for _ in $(seq 100); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# --- Linux: a release tree as a package is built from, installed into a staging folder.
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDOWNLOADER_TESTS=OFF -DDOWNLOADER_BENCH=OFF -DCMAKE_CXX_FLAGS= >/dev/null
cmake --build build-pkg -j"$jobs" >"$work/build-pkg.log" 2>&1 || {
  tail -40 "$work/build-pkg.log"; echo "FAIL: the release build"; exit 1; }
stage=$work/stage
DESTDIR=$stage cmake --install build-pkg >/dev/null
expected_files=(usr/bin/downloader usr/bin/qvimage usr/bin/qvsim usr/bin/qvports
  usr/share/doc/downloader/README.md usr/share/doc/downloader/LICENSE
  usr/share/doc/downloader/examples/master/master usr/share/doc/downloader/examples/master/main.cpp
  usr/share/man/man1/downloader.1 usr/share/man/man1/qvimage.1 usr/share/man/man1/qvsim.1
  usr/share/man/man1/qvports.1)
missing=0
for f in "${expected_files[@]}"; do [ -e "$stage/$f" ] || { echo "missing: $f"; missing=1; }; done
[ $missing = 0 ] && pass "cmake --install puts every file in place" || fail "cmake --install"

bin=$stage/usr/bin
"$bin/qvimage" make "$work/prog.obj" --model C --company Acme --product "Quorvatrine C" \
  --firmware "FW 1.0" --date "2024-05-01 09:30" --slots 1x3 >/dev/null
"$bin/downloader" /GetInfo "$work/prog.obj" >"$work/getinfo.txt"
if grep -q $'^\x01INF:051-COMPANY=Acme PRODUCT=Quorvatrine C FIRMWARE=FW 1.0 ' "$work/getinfo.txt"; then
  pass "the installed downloader /GetInfo"
else
  fail "the installed downloader /GetInfo: $(cat -v "$work/getinfo.txt")"
fi

MANWIDTH=100 man -l "$stage/usr/share/man/man1/downloader.1" >"$work/man.txt" 2>"$work/man.err"
man_ok=1
for want in "/NoPrompts" "/Updates" "/GetInfo" "/Pipe" "025-Hardware communication failure" \
    "111-PORT=COMn" "PIPE MODE" "EXIT STATUS" "always exits with 0" "downloader/ports" \
    "/dev/ttyS" "dialout" "Downloader 1.6"; do
  grep -qF -- "$want" "$work/man.txt" || { echo "the manual page lacks: $want"; man_ok=0; }
done
[ -s "$work/man.err" ] && { cat "$work/man.err"; man_ok=0; }
for page in qvimage qvsim qvports; do
  man -l "$stage/usr/share/man/man1/$page.1" 2>&1 >/dev/null | grep . && man_ok=0
done
[ $man_ok = 1 ] && pass "man -l shows the installed pages" || fail "the manual pages"

# A user's first run: an adapter plugged in (a simulated module on a pty, behind a
# by-id link of a /dev and /sys given by --root), qvports auto, then the download.
home=$work/home
fake=$work/root
mkdir -p "$home" "$work/bench" "$work/record" "$fake/dev/serial/by-id" "$fake/sys/class/tty/ttyUSB0" \
  "$fake/sys/devices/usb1/1-1/1-1:1.0/ttyUSB0"
"$bin/qvsim" --ports "$work/bench" --record "$work/record" COM1=C@1.1 >"$work/qvsim.out" 2>&1 &
helpers+=($!)
await "$work/qvsim.out" ready || fail "qvsim did not start"
ln -s "$(readlink "$work/bench/COM1")" "$fake/dev/ttyUSB0"
ln -s ../../ttyUSB0 "$fake/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
usb=$fake/sys/devices/usb1/1-1
printf '0403\n' >"$usb/idVendor"; printf '6001\n' >"$usb/idProduct"
printf 'FTDI\n' >"$usb/manufacturer"; printf 'FT232R USB UART\n' >"$usb/product"
printf 'A1B2C3\n' >"$usb/serial"
ln -s ../../../devices/usb1/1-1/1-1:1.0/ttyUSB0 "$fake/sys/class/tty/ttyUSB0/device"
user_env=(env -u DOWNLOADER_PORTS -u XDG_CONFIG_HOME HOME="$home")
"${user_env[@]}" "$bin/qvports" --root "$fake" auto >"$work/auto.txt"
"${user_env[@]}" "$bin/downloader" /NoPrompts /Updates "$work/prog.obj" >"$work/download.txt"
if grep -q "^COM1 -> $fake/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\$" "$work/auto.txt" &&
   grep -q $'^\x01INF:111-PORT=COM1 DEVICE=Quorvatrine C VERSION=v1.1 ' "$work/download.txt" &&
   grep -q $'\x01EVT:044-Download successful!' "$work/download.txt" &&
   [ "$(stat -c %s "$work/record/COM1.slot0" 2>/dev/null)" = 54 ]; then
  pass "qvports auto names the adapter COM1 and the installed downloader downloads to it"
else
  fail "qvports auto and a download: $(cat "$work/auto.txt"; cat -v "$work/download.txt")"
fi

# --- The .deb: its files and its declared dependencies.
(cd build-pkg && rm -f ./*.deb && cpack -G DEB >"$work/cpack-deb.log" 2>&1) || {
  cat "$work/cpack-deb.log"; fail "cpack -G DEB"; }
deb=$(ls build-pkg/downloader_*.deb 2>/dev/null | head -1)
if [ -n "$deb" ]; then
  dpkg-deb -c "$deb" >"$work/deb.txt"
  deb_ok=1
  for f in "${expected_files[@]}"; do
    grep -q " \./$f\$" "$work/deb.txt" || { echo "the .deb lacks $f"; deb_ok=0; }
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  case "$depends" in *libc6*libstdc++6*) ;; *) echo "Depends: $depends"; deb_ok=0 ;; esac
  dpkg-deb -f "$deb" Description | grep -q dialout || { echo "no dialout note"; deb_ok=0; }
  [ "$(dpkg-deb -f "$deb" Version)" = 1.6 ] || deb_ok=0
  [ $deb_ok = 1 ] && pass "$(basename "$deb"): every file, Depends: $depends" || fail "the .deb"
  # The packaged (stripped) programs run as unpacked.
  dpkg-deb -x "$deb" "$work/deb-root"
  "$work/deb-root/usr/bin/downloader" /GetInfo "$work/prog.obj" >"$work/deb-getinfo.txt"
  if cmp -s "$work/getinfo.txt" "$work/deb-getinfo.txt" &&
     "$work/deb-root/usr/bin/qvports" --help | grep -q 'assign COMn DEVICE'; then
    pass "the programs unpacked from the .deb run"
  else
    fail "the programs unpacked from the .deb: $(cat -v "$work/deb-getinfo.txt")"
  fi
fi

# --- Windows: the .zip of the i686 build, and its Downloader.exe under Wine.
if [ "${DOWNLOADER_WINDOWS:-1}" != 1 ]; then
  echo "Windows packages skipped (DOWNLOADER_WINDOWS=0)"
  exit $status
fi
if [ ! -f build-i686/CMakeCache.txt ]; then
  cmake -S . -B build-i686 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
fi
cmake --build build-i686 -j"$jobs" >"$work/build-i686.log" 2>&1 || {
  tail -40 "$work/build-i686.log"; fail "the i686 build"; }
(cd build-i686 && rm -f ./*.zip && cpack -G ZIP >"$work/cpack-zip.log" 2>&1) || {
  cat "$work/cpack-zip.log"; fail "cpack -G ZIP"; }
zip=$(ls build-i686/downloader-*-win32.zip 2>/dev/null | head -1)
if [ -n "$zip" ]; then
  unzip -l "$zip" >"$work/zip.txt"
  zip_ok=1
  top=$(basename "$zip" .zip)
  for f in Downloader.exe qvimage.exe README.md LICENSE; do
    grep -q " $top/$f\$" "$work/zip.txt" || { echo "the .zip lacks $top/$f"; zip_ok=0; }
  done
  [ $zip_ok = 1 ] && pass "$(basename "$zip"): Downloader.exe, qvimage.exe, README.md, LICENSE" ||
    { cat "$work/zip.txt"; fail "the .zip"; }

  unzip -q "$zip" -d "$work/win"
  exe_dir=$work/win/$top
  cp "$work/prog.obj" "$exe_dir/prog.obj"
  WINEPREFIX=$work/wine
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  wineserver -p >/dev/null 2>&1 || true
  timeout 300 wineboot -i >/dev/null 2>&1 || true
  # The first program that needs the desktop starts Wine's desktop process, which would
  # hold on to that program's output: start it on nothing.
  timeout 120 wine "$exe_dir/Downloader.exe" /NoPrompts /Bogus </dev/null >/dev/null 2>&1 || true
  timeout 120 wine "$exe_dir/Downloader.exe" /GetInfo prog.obj </dev/null >"$work/wine-getinfo.txt" 2>/dev/null || true
  if grep -q $'^\x01INF:051-COMPANY=Acme PRODUCT=Quorvatrine C FIRMWARE=FW 1.0 ' "$work/wine-getinfo.txt"; then
    pass "Downloader.exe from the unpacked .zip, /GetInfo under Wine"
  else
    fail "Downloader.exe from the .zip under Wine: $(cat -v "$work/wine-getinfo.txt")"
  fi
fi

exit $status
