#!/usr/bin/env bash
# Install and packages: `cmake --install` into a staging folder and the installed
# programs run from there (a /GetInfo, the manual pages, qvports naming a simulated
# adapter that the tool then downloads to, the advice to a user outside the device's
# group); the two .debs built, checked by lintian, resolved on a minimal system, and
# unpacked as they install: the terminal presentation without downloader-qt, the windows
# with it, the open dialog of a launch from the desktop entry; the Windows .zip and the
# installer built, and both run under Wine (the installer installs and uninstalls).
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

# --- Linux: a release tree as a package is built from (Debian's build flags, with every
# hardening feature), installed into a staging folder.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDOWNLOADER_TESTS=OFF -DDOWNLOADER_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-pkg -j"$jobs" >"$work/build-pkg.log" 2>&1 || {
  tail -40 "$work/build-pkg.log"; echo "FAIL: the release build"; exit 1; }
stage=$work/stage
DESTDIR=$stage cmake --install build-pkg >/dev/null
# The files of each package.
tool_files=(usr/bin/downloader usr/bin/qvimage usr/bin/qvsim usr/bin/qvports
  usr/libexec/downloader/master
  usr/share/doc/downloader/README.md usr/share/doc/downloader/copyright
  usr/share/doc/downloader/changelog.gz usr/share/doc/downloader/examples/master/main.cpp)
# The station, when it is built, is one more program of the tool's package.
[ -x build-pkg/bin/qvstation ] && tool_files+=(usr/bin/qvstation)
# With it, the windows' package holds the station's window and its desktop entry.
station_qt_files=()
[ -x build-pkg/bin/qvstation ] && station_qt_files=("usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/downloader/qvstation_qt.so"
  usr/share/applications/downloader-station.desktop)
for page in man/*.1; do tool_files+=("usr/share/man/man1/$(basename "$page").gz"); done
for doc in docs/*.md; do tool_files+=("usr/share/doc/downloader/$doc"); done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# The windows, and with them the desktop entry, its icon and the MIME type it opens.
qt_files=("usr/lib/$multiarch/downloader/downloader_qt.so" usr/share/doc/downloader-qt/copyright
  usr/share/doc/downloader-qt/changelog.gz usr/share/lintian/overrides/downloader-qt
  usr/share/applications/downloader.desktop usr/share/mime/packages/downloader.xml
  "${station_qt_files[@]}")
for size in 16 22 24 32 48 64 128 256; do
  qt_files+=("usr/share/icons/hicolor/${size}x$size/apps/downloader.png")
done
expected_files=("${tool_files[@]}" "${qt_files[@]}")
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

# Justified lines take extra blanks wherever they fall: the phrases are looked for with
# single ones.
MANWIDTH=100 man -l "$stage/usr/share/man/man1/downloader.1.gz" 2>"$work/man.err" | tr -s ' ' >"$work/man.txt"
man_ok=1
for want in "/NoPrompts" "/Updates" "/GetInfo" "/Pipe" "025-Hardware communication failure" \
    "111-PORT=COMn" "PIPE MODE" "EXIT STATUS" "exits with 0 after a successful download" "downloader/ports" \
    "/dev/ttyS" "dialout" "Downloader 1.6"; do
  grep -qF -- "$want" "$work/man.txt" || { echo "the manual page lacks: $want"; man_ok=0; }
done
[ -s "$work/man.err" ] && { cat "$work/man.err"; man_ok=0; }
for page in qvimage qvsim qvports; do
  man -l "$stage/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null | grep . && man_ok=0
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

# A user outside the group that owns the serial devices: the port grid says "Permission
# denied" as before, and standard error says once what to do. COM1 is the simulated
# module's pty given to the group dialout, COM2 a second node of it; the tool is run as an
# unprivileged user, then as the same user with the group, who downloads through COM1.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && getent group dialout >/dev/null &&
   getent passwd nobody >/dev/null; then
  chmod 755 "$work"
  devs=$work/devs
  mkdir -p "$devs/ports" "$work/nobody"
  chmod 755 "$devs" "$devs/ports"
  pty=$(readlink -f "$work/bench/COM1")
  mknod "$devs/ttyQV2" c $((0x$(stat -c %t "$pty"))) $((0x$(stat -c %T "$pty")))
  for node in "$pty" "$devs/ttyQV2"; do
    chown root:dialout "$node"
    chmod 660 "$node"
  done
  ln -s "$pty" "$devs/ports/COM1"
  ln -s "$devs/ttyQV2" "$devs/ports/COM2"
  chmod 644 "$work/prog.obj"
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups
    env -i PATH=/usr/bin:/bin HOME="$work/nobody" DOWNLOADER_PORTS="$devs/ports")
  "${as_nobody[@]}" "$bin/downloader" /NoPrompts "$work/prog.obj" >"$work/denied.out" 2>"$work/denied.err"
  # Whichever of the two ports the scan tried first is named.
  hint="^(COM1 is $pty|COM2 is $devs/ttyQV2), which only the group dialout may open: add this user to it \\(sudo usermod -aG dialout \\\$USER\\), then log in again\\.\$"
  if grep -q $'^\x01INF:111-PORT=COM1 DEVICE=can\'t open port; Permission denied ' "$work/denied.out" &&
     grep -q $'^\x01INF:111-PORT=COM2 DEVICE=can\'t open port; Permission denied ' "$work/denied.out" &&
     [ "$(wc -l <"$work/denied.err")" = 1 ] && grep -Eq "$hint" "$work/denied.err"; then
    pass "a user outside dialout: Permission denied in the grid, one line of advice on stderr"
  else
    fail "the advice to a user outside dialout: $(cat -v "$work/denied.out"; cat "$work/denied.err")"
  fi
  dialout_gid=$(getent group dialout | cut -d: -f3)
  setpriv --reuid=nobody --regid=nogroup --groups="$dialout_gid" \
    env -i PATH=/usr/bin:/bin HOME="$work/nobody" DOWNLOADER_PORTS="$devs/ports" \
    "$bin/downloader" /NoPrompts /Com1 "$work/prog.obj" >"$work/member.out" 2>"$work/member.err"
  if grep -q $'\x01EVT:044-Download successful!' "$work/member.out" && [ ! -s "$work/member.err" ]; then
    pass "the same user in dialout downloads through the device, with no advice"
  else
    fail "a member of dialout: $(cat -v "$work/member.out"; cat "$work/member.err")"
  fi
else
  echo "the dialout advice is not tried: it needs root, setpriv, a group dialout and a user nobody"
fi

# --- The .debs: downloader (no Qt) and downloader-qt (the window module).
(cd build-pkg && rm -f ./*.deb && cpack -G DEB >"$work/cpack-deb.log" 2>&1) || {
  cat "$work/cpack-deb.log"; fail "cpack -G DEB"; }
deb=$(ls build-pkg/downloader_*.deb 2>/dev/null | head -1)
qtdeb=$(ls build-pkg/downloader-qt_*.deb 2>/dev/null | head -1)
if [ -n "$deb" ] && [ -n "$qtdeb" ]; then
  deb_ok=1
  # Each staged file in its own package, and nothing else in either.
  check_contents() {
    local pkg=$1; shift
    dpkg-deb -c "$pkg" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$work/has.txt"
    printf '%s\n' "$@" | sort >"$work/wants.txt"
    if ! cmp -s "$work/has.txt" "$work/wants.txt"; then
      echo "$(basename "$pkg"): files differ from those expected:"; diff "$work/wants.txt" "$work/has.txt"
      deb_ok=0
    fi
  }
  check_contents "$deb" "${tool_files[@]}"
  check_contents "$qtdeb" "${qt_files[@]}"
  depends=$(dpkg-deb -f "$deb" Depends)
  qt_depends=$(dpkg-deb -f "$qtdeb" Depends)
  case "$depends" in *libc6*libstdc++6*) ;; *) echo "Depends: $depends"; deb_ok=0 ;; esac
  case "$depends" in *qt*|*Qt*) echo "downloader depends on Qt: $depends"; deb_ok=0 ;; esac
  [ "$(dpkg-deb -f "$deb" Recommends)" = downloader-qt ] || { echo "no Recommends: downloader-qt"; deb_ok=0; }
  case "$qt_depends" in "downloader (= 1.6)"*libqt6widgets6*) ;; *) echo "downloader-qt Depends: $qt_depends"; deb_ok=0 ;; esac
  # Read whole before the match: grep -q leaves at its match, and the writer's next line
  # would then die of SIGPIPE and fail the pipeline (pipefail).
  grep -q 'usermod -aG dialout' <<<"$(dpkg-deb -f "$deb" Description)" ||
    { echo "no dialout note"; deb_ok=0; }
  for f in Version Maintainer; do
    [ "$(dpkg-deb -f "$deb" $f)" = "$(dpkg-deb -f "$qtdeb" $f)" ] || deb_ok=0
  done
  [ "$(dpkg-deb -f "$deb" Version)" = 1.6 ] || deb_ok=0
  dpkg-deb -f "$deb" Maintainer | grep -q '@localhost' && { echo "maintainer @localhost"; deb_ok=0; }
  # No program of the tool's package links a Qt library, directly or through another.
  dpkg-deb -x "$deb" "$work/deb-root"
  for elf in "$work/deb-root/usr/bin/"* "$work/deb-root/usr/libexec/downloader/"*; do
    if ldd "$elf" | grep -qi 'qt'; then echo "$elf links Qt"; deb_ok=0; fi
  done
  [ $deb_ok = 1 ] && pass "$(basename "$deb") ($(stat -c %s "$deb") bytes, Depends: $depends) and $(basename "$qtdeb") ($(stat -c %s "$qtdeb") bytes, Depends: $qt_depends): every file in its package" ||
    fail "the .debs"

  # lintian, errors and warnings (it says so when run as root: that line is not a finding).
  # One override, in downloader-qt: its desktop entry starts the command of downloader.
  # (With --show-overrides the overridden tag would count towards the exit status.)
  lintian --fail-on error,warning "$deb" "$qtdeb" >"$work/lintian.txt" 2>&1 && lint_rc=0 || lint_rc=$?
  lintian --show-overrides "$deb" "$qtdeb" >>"$work/lintian.txt" 2>&1 || true
  grep -v 'running with root privileges' "$work/lintian.txt" | grep -E '^(E|W):' >"$work/lintian-findings.txt" || true
  overrides=$(grep -c '^O:' "$work/lintian.txt" || true)
  # A second, where the station's entry is built: its command is qvstation's.
  want_overrides=1
  [ ${#station_qt_files[@]} -gt 0 ] && want_overrides=2
  if [ $lint_rc = 0 ] && [ ! -s "$work/lintian-findings.txt" ] && [ "$overrides" = $want_overrides ] &&
     grep -q '^O: downloader-qt: desktop-command-not-in-package downloader ' "$work/lintian.txt" &&
     { [ $want_overrides = 1 ] || grep -q '^O: downloader-qt: desktop-command-not-in-package qvstation ' "$work/lintian.txt"; }; then
    pass "lintian: no error or warning on either package ($want_overrides override(s): the desktop entries' commands are the tool's package's)"
  else
    cat "$work/lintian.txt"; fail "lintian"
  fi
  if desktop-file-validate "$stage/usr/share/applications/downloader.desktop" >"$work/desktop.txt" 2>&1 &&
     [ ! -s "$work/desktop.txt" ]; then
    pass "desktop-file-validate: downloader.desktop"
  else
    cat "$work/desktop.txt"; fail "desktop-file-validate"
  fi
  if [ ${#station_qt_files[@]} -gt 0 ]; then
    if desktop-file-validate "$stage/usr/share/applications/downloader-station.desktop" >"$work/desktop-station.txt" 2>&1 &&
       [ ! -s "$work/desktop-station.txt" ] &&
       grep -qx 'Name=Downloader Station' "$stage/usr/share/applications/downloader-station.desktop"; then
      pass "desktop-file-validate: downloader-station.desktop (Downloader Station)"
    else
      cat "$work/desktop-station.txt"; fail "desktop-file-validate: downloader-station.desktop"
    fi
  fi

  # The MIME type: an image named .obj is one, another .obj file is not (the signature).
  if command -v update-mime-database >/dev/null && command -v gio >/dev/null &&
     [ -f /usr/share/mime/packages/freedesktop.org.xml ]; then
    mkdir -p "$work/mime/mime/packages"
    cp /usr/share/mime/packages/freedesktop.org.xml "$stage/usr/share/mime/packages/downloader.xml" \
      "$work/mime/mime/packages/"
    update-mime-database "$work/mime/mime" >/dev/null 2>&1
    printf 'not an image\n' >"$work/other.obj"
    type_of() {
      XDG_DATA_HOME=/nonexistent XDG_DATA_DIRS="$work/mime" gio info -a standard::content-type "$1" |
        sed -n 's/^ *standard::content-type: //p'
    }
    image_type=$(type_of "$work/prog.obj"); other_type=$(type_of "$work/other.obj")
    if [ "$image_type" = application/x-quorvatrine-object ] && [ "$other_type" != "$image_type" ]; then
      pass "the MIME type: prog.obj is $image_type, another .obj is $other_type"
    else
      fail "the MIME type: prog.obj is '$image_type', another .obj is '$other_type'"
    fi
  fi

  # The install resolved as apt resolves it on a system without Qt: a minimal Debian (the
  # packages of priority required, apt, and what they need), taken from this machine's
  # package database, with apt's package lists for whatever else is needed.
  python3 - "$work/minimal-status" <<'EOF'
import re, sys
paras = [p for p in open('/var/lib/dpkg/status').read().split('\n\n') if p.strip()]
fields = lambda p: dict(re.findall(r'^([A-Za-z-]+): (.*)$', p, re.M))
native = {'amd64', 'all', __import__('subprocess').run(['dpkg', '--print-architecture'],
          capture_output=True, text=True).stdout.strip()}
pkgs = {}
for p in paras:
    f = fields(p)
    if 'install ok installed' in f.get('Status', '') and f.get('Architecture') in native:
        pkgs.setdefault(f['Package'], (p, f))
provides = {}
for name, (p, f) in pkgs.items():
    for prov in re.split(r',\s*', f.get('Provides', '')):
        if prov:
            provides.setdefault(prov.split(' ')[0], name)
todo = [n for n, (p, f) in pkgs.items() if f.get('Priority') == 'required' or n == 'apt']
seen = set()
while todo:
    n = todo.pop()
    n = n if n in pkgs else provides.get(n)
    if n is None or n in seen:
        continue
    seen.add(n)
    f = pkgs[n][1]
    for field in ('Pre-Depends', 'Depends'):
        for dep in re.split(r',\s*', f.get(field, '')):
            alts = [a.strip().split(' ')[0].split(':')[0] for a in dep.split('|') if a.strip()]
            for a in alts:
                if a in pkgs or a in provides:
                    todo.append(a)
                    break
open(sys.argv[1], 'w').write('\n\n'.join(pkgs[n][0] for n in sorted(seen)) + '\n')
EOF
  minimal=(apt-get -s -o Dir::State::status="$work/minimal-status" -o Debug::NoLocking=1 install)
  "${minimal[@]}" "./$deb" >"$work/apt-tool.txt" 2>&1 || true
  "${minimal[@]}" "./$deb" "./$qtdeb" >"$work/apt-qt.txt" 2>&1 || true
  base=$(grep -c '^Package:' "$work/minimal-status")
  tool_new=$(grep '^Inst ' "$work/apt-tool.txt" | awk '{print $2}')
  qt_new=$(grep -c '^Inst ' "$work/apt-qt.txt" || true)
  if [ "$tool_new" = downloader ] && grep -q '^Inst libqt6widgets6' "$work/apt-qt.txt"; then
    pass "on a minimal system ($base packages) apt installs downloader alone ($(echo $tool_new | wc -w) package, no Qt); with downloader-qt, $qt_new packages"
  else
    cat "$work/apt-tool.txt"; fail "the install resolved on a minimal system"
  fi

  # As installed: the tool's package alone shows the terminal presentation even with a
  # display at hand; with downloader-qt unpacked beside it, the same command shows the
  # window. The display: Xvfb with openbox.
  root_fs=$work/deb-root
  sock=dl-pkg-$$
  tmux -L "$sock" kill-server 2>/dev/null || true
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  helpers+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(head -1 "$work/display")"
  DISPLAY=$display openbox --sm-disable >/dev/null 2>&1 &
  helpers+=($!)
  # As root, in a mount namespace of its own where every Qt library of this machine reads
  # as empty: a system without Qt, for this one process.
  without_qt=""
  if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
    printf '%s\n' '#!/bin/sh' \
      "for f in /usr/lib/$multiarch/libQt6*; do mount --bind /dev/null \"\$f\"; done" \
      'exec "$@"' >"$work/without-qt.sh"
    without_qt="unshare -m sh $work/without-qt.sh"
  fi
  tmux -L "$sock" new-session -d -s pkg -x 100 -y 40 \
    "DISPLAY=$display $without_qt $root_fs/usr/bin/downloader $work/prog.obj >$work/tty.out 2>$work/tty.err; sleep 60"
  shown=0
  for _ in $(seq 100); do
    tmux -L "$sock" capture-pane -p -t pkg >"$work/tty.txt" 2>/dev/null
    grep -q 'Download? \[y/N\]' "$work/tty.txt" && { shown=1; break; }
    sleep 0.1
  done
  tmux -L "$sock" send-keys -t pkg Enter
  await "$work/tty.out" '042-' || true
  if [ $shown = 1 ] && grep -q 'Quorvatrine C' "$work/tty.txt" && grep -q $'\x01EVT:042-' "$work/tty.out"; then
    pass "downloader alone, with a display${without_qt:+ and no Qt library}: the information window on the terminal (Enter: 042)"
  else
    cat "$work/tty.txt"; fail "the terminal presentation of downloader alone: $(cat -v "$work/tty.out")"
  fi
  tmux -L "$sock" kill-server 2>/dev/null || true

  dpkg-deb -x "$qtdeb" "$root_fs"
  # Finds a visible window of that exact title on the display (bounded wait).
  window() {
    for _ in $(seq 150); do
      id=$(DISPLAY=$display xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
      [ -n "$id" ] && { echo "$id"; return 0; }
      sleep 0.1
    done
    return 1
  }
  setsid env DISPLAY="$display" "$root_fs/usr/bin/downloader" "$work/prog.obj" \
    </dev/null >"$work/qt.out" 2>"$work/qt.err" &
  qt_pid=$!
  helpers+=($qt_pid)
  if id=$(window 'Acme - Quorvatrine C Loader v1.6'); then
    DISPLAY=$display import -window root "$work/qt-info.png" 2>/dev/null || true
    pass "with downloader-qt: the information window on the display"
  else
    fail "with downloader-qt the window did not appear: $(cat "$work/qt.err")"
  fi
  kill "$qt_pid" 2>/dev/null || true

  # The desktop entry's command, started as a desktop starts it: no file, no terminal.
  exec_line=$(sed -n 's/^Exec=//p' "$root_fs/usr/share/applications/downloader.desktop" | sed 's/ *%f//')
  setsid env DISPLAY="$display" PATH="$root_fs/usr/bin:$PATH" $exec_line \
    </dev/null >"$work/entry.out" 2>"$work/entry.err" &
  entry_pid=$!
  helpers+=($entry_pid)
  if id=$(window 'Open Object File'); then
    DISPLAY=$display import -window root "$work/qt-open.png" 2>/dev/null || true
    pass "the desktop entry's command, without file or terminal: the open dialog"
  else
    fail "the desktop entry's command showed no open dialog: $(cat "$work/entry.err")"
  fi
  kill "$entry_pid" 2>/dev/null || true

  # The station's entry, as a desktop starts it: the question of what to program, the
  # installed qvstation finding its window module in the library folder.
  if [ ${#station_qt_files[@]} -gt 0 ]; then
    station_exec=$(sed -n 's/^Exec=//p' "$root_fs/usr/share/applications/downloader-station.desktop")
    setsid env DISPLAY="$display" PATH="$root_fs/usr/bin:$PATH" XDG_CONFIG_HOME="$work/station-config" \
      $station_exec </dev/null >"$work/station-entry.out" 2>"$work/station-entry.err" &
    station_pid=$!
    helpers+=($station_pid)
    if id=$(window 'Downloader Station: what to program'); then
      DISPLAY=$display import -window root "$work/qt-station-question.png" 2>/dev/null || true
      pass "the station's desktop entry: the question of what to program"
    else
      fail "the station's desktop entry showed no question: $(cat "$work/station-entry.err")"
    fi
    kill "$station_pid" 2>/dev/null || true
  fi
  if [ -n "${DOWNLOADER_PKG_SCREENSHOTS:-}" ]; then
    mkdir -p "$DOWNLOADER_PKG_SCREENSHOTS"; cp "$work"/qt-*.png "$DOWNLOADER_PKG_SCREENSHOTS/" 2>/dev/null || true
  fi

  # dpkg installs both into a root of its own (their dependencies are this machine's) and
  # purging them leaves nothing but dpkg's own database there.
  droot=$work/dpkg-root
  mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates" "$droot/var/lib/dpkg/triggers"
  touch "$droot/var/lib/dpkg/status" "$droot/var/lib/dpkg/available"
  dpkg_root=(dpkg --root="$droot" --log=/dev/null --force-depends --no-triggers)
  "${dpkg_root[@]}" -i "$deb" "$qtdeb" >"$work/dpkg.txt" 2>&1 || true
  installed=$(find "$droot" -path "$droot/var/lib/dpkg" -prune -o -type f -print | wc -l)
  "$droot/usr/bin/downloader" /GetInfo "$work/prog.obj" >"$work/droot-getinfo.txt" 2>&1 || true
  "${dpkg_root[@]}" --purge downloader-qt downloader >>"$work/dpkg.txt" 2>&1 || true
  left=$(find "$droot" -path "$droot/var/lib/dpkg" -prune -o -path "$droot/var/lib" -o -path "$droot/var" \
         -o -path "$droot" -o -print)
  if [ "$installed" = $((${#tool_files[@]} + ${#qt_files[@]})) ] &&
     cmp -s "$work/getinfo.txt" "$work/droot-getinfo.txt" && [ -z "$left" ]; then
    pass "dpkg -i of both into a root of its own: $installed files, /GetInfo runs; --purge leaves nothing"
  else
    cat "$work/dpkg.txt"; echo "installed $installed files; left: $left"; fail "dpkg -i and --purge"
  fi

  # The packaged (stripped) programs run as unpacked.
  "$root_fs/usr/bin/downloader" /GetInfo "$work/prog.obj" >"$work/deb-getinfo.txt"
  if cmp -s "$work/getinfo.txt" "$work/deb-getinfo.txt" &&
     "$root_fs/usr/bin/qvports" --help | grep -q 'assign COMn DEVICE'; then
    pass "the programs unpacked from the .deb run"
  else
    fail "the programs unpacked from the .deb: $(cat -v "$work/deb-getinfo.txt")"
  fi
else
  fail "cpack made no downloader and downloader-qt packages: $(ls build-pkg/*.deb 2>&1)"
fi

# --- Windows: the .zip and the installer of the i686 build, run under Wine.
if [ "${DOWNLOADER_WINDOWS:-1}" != 1 ]; then
  echo "Windows packages skipped (DOWNLOADER_WINDOWS=0)"
  exit $status
fi
if [ ! -f build-i686/CMakeCache.txt ]; then
  cmake -S . -B build-i686 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
else
  cmake build-i686 >/dev/null
fi
cmake --build build-i686 -j"$jobs" >"$work/build-i686.log" 2>&1 || {
  tail -40 "$work/build-i686.log"; fail "the i686 build"; }
(cd build-i686 && rm -f ./*.zip && cpack -G ZIP >"$work/cpack-zip.log" 2>&1) || {
  cat "$work/cpack-zip.log"; fail "cpack -G ZIP"; }
# What a Windows user gets: the programs (the station when it is built), the example
# master program and its source, the README and the LICENSE as CR LF text.
win_files=(Downloader.exe qvimage.exe master.exe examples/master/main.cpp README.txt LICENSE.txt)
[ -f build-i686/bin/qvstation.exe ] && win_files+=(qvstation.exe)
# True when FILE is text whose every line ends in CR LF.
crlf_text() {
  [ -s "$1" ] && ! grep -q $'[^\r]$' "$1" && ! grep -q $'^$' "$1"
}
zip=$(ls build-i686/downloader-*-win32.zip 2>/dev/null | head -1)
if [ -n "$zip" ]; then
  unzip -l "$zip" >"$work/zip.txt"
  zip_ok=1
  top=$(basename "$zip" .zip)
  for f in "${win_files[@]}"; do
    grep -q " $top/$f\$" "$work/zip.txt" || { echo "the .zip lacks $top/$f"; zip_ok=0; }
  done
  unzip -q "$zip" -d "$work/win"
  exe_dir=$work/win/$top
  for f in README.txt LICENSE.txt; do crlf_text "$exe_dir/$f" || { echo "$f is not CR LF text"; zip_ok=0; }; done
  # The Windows README speaks of Windows: none of the Linux-only words.
  if grep -n -E '/dev/|dialout|\.deb|apt-get|qvsim|qvports|XDG_|\$HOME|Linux' "$exe_dir/README.txt"; then
    echo "README.txt has Linux-only passages"; zip_ok=0
  fi
  [ $zip_ok = 1 ] && pass "$(basename "$zip"): ${win_files[*]}, the texts in CR LF" ||
    { cat "$work/zip.txt"; fail "the .zip"; }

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
  # The README's pipe mode with the shipped master program: one job, its report.
  printf 'prog.obj\r\n' >"$exe_dir/jobs.txt"
  (cd "$exe_dir" && MASTER_SWITCHES=/GetInfo timeout 120 wine Downloader.exe /Pipe master \
     </dev/null >/dev/null 2>&1) || true
  if grep -q '^FAIL  prog.obj  INF 051-COMPANY=Acme ' "$exe_dir/report.txt" 2>/dev/null &&
     grep -q '^1 job(s): 0 succeeded, 1 failed' "$exe_dir/report.txt"; then
    pass "Downloader.exe /Pipe master from the .zip: the master program's report of its job"
  else
    fail "/Pipe master from the .zip: $(cat "$exe_dir/report.txt" 2>&1)"
  fi
fi

# The installer: a silent install per machine, the programs run from Program Files, a
# silent uninstall, and nothing of it left.
cmake --build build-i686 --target installer >"$work/installer.log" 2>&1 || {
  cat "$work/installer.log"; fail "building the installer"; }
setup=$(ls build-i686/Downloader-*-win32-setup.exe 2>/dev/null | head -1)
if [ -n "$setup" ] && [ -n "${WINEPREFIX:-}" ]; then
  pf="$WINEPREFIX/drive_c/Program Files (x86)"
  [ -d "$pf" ] || pf="$WINEPREFIX/drive_c/Program Files"
  dir="$pf/Downloader"
  menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Downloader"
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Downloader'
  # Everything of the prefix but Wine's own bookkeeping, to compare before and after.
  snapshot() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path ./users -prune -o -print | sort)
  }
  snapshot >"$work/before.txt"
  timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 || true
  inst_ok=1
  for f in "${win_files[@]}" Uninstall.exe; do
    [ -f "$dir/$f" ] || { echo "not installed: $f"; inst_ok=0; }
  done
  menu_files=(Downloader.lnk "Read me.lnk" "Uninstall Downloader.lnk")
  # The station's window, where the station is built: "Downloader Station".
  [ -f build-i686/bin/qvstation.exe ] && menu_files+=("Downloader Station.lnk")
  for f in "${menu_files[@]}"; do
    [ -f "$menu/$f" ] || { echo "no Start-menu entry $f"; inst_ok=0; }
  done
  wine reg query "$key" /v UninstallString >"$work/reg.txt" 2>&1 || { cat "$work/reg.txt"; inst_ok=0; }
  cp "$work/prog.obj" "$work/wine/drive_c/prog.obj"
  timeout 120 wine "$dir/Downloader.exe" /GetInfo 'C:\prog.obj' </dev/null >"$work/inst-getinfo.txt" 2>/dev/null || true
  grep -q $'^\x01INF:051-COMPANY=Acme PRODUCT=Quorvatrine C FIRMWARE=FW 1.0 ' "$work/inst-getinfo.txt" ||
    { echo "/GetInfo from Program Files: $(cat -v "$work/inst-getinfo.txt")"; inst_ok=0; }
  [ $inst_ok = 1 ] && pass "$(basename "$setup") ($(stat -c %s "$setup") bytes) /S: the programs in $(basename "$pf")\\Downloader, the Start menu, the uninstall entry; /GetInfo from there" ||
    fail "the silent install"
  rm -f "$work/wine/drive_c/prog.obj"
  # The uninstaller runs a copy of itself from the temporary folder and returns at once:
  # wait (bounded) until the folder is gone.
  timeout 120 wine "$dir/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || true
  for _ in $(seq 100); do [ -e "$dir" ] || break; sleep 0.2; done
  snapshot >"$work/after.txt"
  left=$(diff "$work/before.txt" "$work/after.txt" || true)
  if [ -z "$left" ] && [ ! -e "$menu" ] && ! wine reg query "$key" >/dev/null 2>&1; then
    pass "Uninstall.exe /S: no file, folder, Start-menu entry or uninstall entry left"
  else
    echo "$left"; fail "the silent uninstall left something"
  fi
else
  fail "no installer was built"
fi

exit $status
