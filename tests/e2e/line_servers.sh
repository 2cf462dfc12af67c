#!/usr/bin/env bash
# A line of port servers: one qvstation driving the RFC 2217 ports of several port-server
# hosts, each a network namespace of this script's own with a qvsim bench (or ser2net in
# front of qvsim's ptys) behind a link that delays every frame by --delay ms each way
# (vde_switch and wirefilter; the kernel here has no netem). The station runs in a
# namespace of its own too, so every packet stays inside namespaces this script made and
# removes again, on failure and on a signal too.
#
#   line_servers.sh BIN_DIR [--hosts H] [--modules M|auto] [--delay MS] [--slots SxP]
#                   [--ser2net N] [--cases speed,cutoff,restart] [--keep DIR]
#                   [--station-cores LIST]
#
# speed:   one module, then all H x M at once, over the same links: every port stores;
#          the times and their ratio are printed (a figure, not judged).
# cutoff:  mid-download one host's traffic is dropped (nftables): its ports end with 025
#          within a bound, every other port stores, the log has a record for each module.
# restart: in --watch, one host's server is killed mid-download and started again on the
#          same TCP ports: the ports under way fail, then store by themselves once the
#          server answers again; the others store once.
# --station-cores LIST holds the station to those processors (taskset) and everything
# else the line runs (servers, links) to the others.
# Ends with "N passed, N failed"; exit 0 when all passed, 77 when it cannot run here (not
# root, no network namespaces, a program missing).
set -uo pipefail

usage() {
  sed -n '9,11p' "$0" | sed 's/^# *//' >&2
  exit 2
}

[ $# -ge 1 ] || usage
BIN=$(cd "$1" 2>/dev/null && pwd) || { echo "line_servers: no folder $1" >&2; exit 2; }
shift
HOSTS=8 MODULES=32 DELAY=10 SLOTS=2x64 SER2NET=0 CASES=speed,cutoff,restart KEEP="" CORES=""
while [ $# -gt 0 ]; do
  case $1 in
    --hosts) HOSTS=$2; shift 2 ;;
    --modules) MODULES=$2; shift 2 ;;
    --delay) DELAY=$2; shift 2 ;;
    --slots) SLOTS=$2; shift 2 ;;
    --ser2net) SER2NET=$2; shift 2 ;;
    --cases) CASES=$2; shift 2 ;;
    --keep) KEEP=$2; shift 2 ;;
    --station-cores) CORES=$2; shift 2 ;;
    *) usage ;;
  esac
done
# auto: as many modules per host as the machine has processors, 2 to 16 (qvsim keeps
# line time for about 25 modules a processor, and the station needs its share too).
if [ "$MODULES" = auto ]; then
  MODULES=$(nproc)
  [ "$MODULES" -ge 2 ] || MODULES=2
  [ "$MODULES" -le 16 ] || MODULES=16
fi
PORTS=$((HOSTS * MODULES))
# What runs the station, and what runs the rest of the line.
ON_STATION=() ON_LINE=()
if [ -n "$CORES" ]; then
  others=$(python3 -c 'import os, sys
mine = set()
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    mine.update(range(int(a), int(b or a) + 1))
print(",".join(str(c) for c in sorted(os.sched_getaffinity(0) - mine)))' "$CORES") || usage
  [ -n "$others" ] || { echo "line_servers: --station-cores leaves no processor for the line" >&2; exit 2; }
  ON_STATION=(taskset -c "$CORES")
  ON_LINE=(taskset -c "$others")
fi
if [ "$HOSTS" -lt 3 ] || [ "$HOSTS" -gt 99 ] || [ "$MODULES" -lt 1 ] || [ "$PORTS" -gt 999 ]; then
  echo "line_servers: 3 to 99 hosts and at most 999 ports in all" >&2
  exit 2
fi

skip() {
  echo "line_servers: skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces, taps, nftables)"
for tool in ip nft ping vde_switch wirefilter setsid; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done
[ "$SER2NET" = 0 ] || [ -x /usr/sbin/ser2net ] || skip "ser2net is missing (scripts/setup.sh installs it)"
for prog in qvstation qvsim qvimage; do
  [ -x "$BIN/$prog" ] || skip "$BIN/$prog is not built"
done

# Names of this run's own: two runs never share a namespace. A run that was killed
# outright (SIGKILL) could not clean up: its namespaces and what runs in them go now.
for stale in $(ip netns list 2>/dev/null | sed -n 's/^\(qvl\([0-9]*\)-[a-z0-9]*\).*/\1 \2/p' | tr ' ' ':'); do
  ns=${stale%%:*}
  kill -0 "${stale##*:}" 2>/dev/null && continue
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
done
ID=qvl$$
NET=$ID-st
WORK=$(mktemp -d /tmp/line_servers.XXXXXX)
NAMESPACES=()
passed=0
failed=0

cleanup() {
  local ns pid
  # Everything this script started runs inside its namespaces: end those processes by
  # their ids, then the namespaces take their links, bridges and taps with them.
  for ns in "${NAMESPACES[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -TERM "$pid" 2>/dev/null; done
  done
  sleep 0.3
  for ns in "${NAMESPACES[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  done
  for ns in "${NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null; done
  if [ -n "$KEEP" ]; then
    rm -rf "$KEEP" && mv "$WORK" "$KEEP" && echo "line_servers: kept $KEEP"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

say() { echo "line_servers: $*"; }
fail() {
  echo "FAILED: $*"
  failed=$((failed + 1))
}

# The whole run is bounded: a hang anywhere ends it.
# The sleep is a child of the watchdog's own, ended with it; neither holds the output.
# Within ctest's limit (600 s), so that the cleanup runs.
(
  sleep 540 &
  trap 'kill $! 2>/dev/null; exit 0' TERM
  wait $!
  kill -TERM $$ 2>/dev/null
) </dev/null >/dev/null 2>&1 &
WATCHDOG=$!
trap 'kill $WATCHDOG 2>/dev/null; cleanup' EXIT

host_ns() { echo "$ID-h$1"; }
host_addr() { echo "10.77.0.$((10 + $1))"; }
STATION_ADDR=10.77.0.1
# The station's COMn for module k of host h.
com_of() { echo "COM$((($1 - 1) * MODULES + $2))"; }

# --- the network ---------------------------------------------------------------------
# The station's namespace holds the line's bridge; each host hangs on it through a veth,
# a bridge of its own, tap A, vde_switch, wirefilter (the delay) and tap B on the line's
# bridge.
make_network() {
  ip netns add "$NET" || return 1
  NAMESPACES+=("$NET")
  ip -n "$NET" link set lo up
  # vde_switch and wirefilter pass frames as datagrams on Unix sockets, which queue 10 by
  # default; 32 connections in step overrun that, and every frame lost costs the
  # connection a retransmission timeout (200 ms at least). Sockets made from now on
  # queue more (the setting is the namespace's own).
  ip netns exec "$NET" sysctl -qw net.unix.max_dgram_qlen=1024 || return 1
  # IPv4 alone: no neighbour discovery or router solicitations among the measured frames.
  ip netns exec "$NET" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  # A bridge takes the address of a port as ports come: a fixed one keeps the hosts'
  # static neighbour entries right.
  ip -n "$NET" link add br0 address 02:77:00:00:00:01 type bridge
  ip -n "$NET" addr add "$STATION_ADDR/24" dev br0
  ip -n "$NET" link set br0 up
  local h ns mac brmac
  brmac=$(ip -n "$NET" -o link show br0 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')
  for h in $(seq "$HOSTS"); do
    ns=$(host_ns "$h")
    ip netns add "$ns" || return 1
    NAMESPACES+=("$ns")
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
    ip -n "$ns" link set lo up
    ip -n "$NET" link add "v$h" type veth peer name eth0 netns "$ns" || return 1
    ip -n "$ns" addr add "$(host_addr "$h")/24" dev eth0
    ip -n "$ns" link set eth0 up
    if [ "$DELAY" -gt 0 ]; then
      ip -n "$NET" link add "b$h" type bridge
      ip -n "$NET" link set "v$h" master "b$h"
      ip -n "$NET" tuntap add dev "ta$h" mode tap
      ip -n "$NET" tuntap add dev "tb$h" mode tap
      ip -n "$NET" link set "ta$h" master "b$h"
      ip -n "$NET" link set "tb$h" master br0
      ip -n "$NET" link set "b$h" up
      ip -n "$NET" link set "ta$h" up
      ip -n "$NET" link set "tb$h" up
      ip netns exec "$NET" "${ON_LINE[@]}" chrt -f 2 vde_switch --daemon --hub --tap "ta$h" --sock "$WORK/vde$h" \
        </dev/null >"$WORK/vde$h.log" 2>&1 || return 1
      ip netns exec "$NET" setsid -f sh -c \
        "sleep infinity | ${ON_LINE[*]} chrt -f 2 wirefilter -v $WORK/vde$h:tap://tb$h -d $DELAY" \
        </dev/null >"$WORK/wirefilter$h.log" 2>&1 || return 1
    else
      ip -n "$NET" link set "v$h" master br0
    fi
    ip -n "$NET" link set "v$h" up
    # Static neighbours: an ARP answer lost on a busy machine would stall a connect.
    mac=$(ip -n "$ns" -o link show eth0 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')
    ip -n "$NET" neigh replace "$(host_addr "$h")" lladdr "$mac" dev br0 nud permanent
    ip -n "$ns" neigh replace "$STATION_ADDR" lladdr "$brmac" dev eth0 nud permanent
  done
}

# The round trip to host h, in ms, as ping's average of a few.
round_trip() {
  ip netns exec "$NET" ping -q -n -c 5 -i 0.2 -W 2 "$(host_addr "$1")" 2>/dev/null |
    sed -n 's/^rtt.* = [0-9.]*\/\([0-9.]*\)\/.*/\1/p'
}

# --- the servers ---------------------------------------------------------------------
# Host h's server: qvsim's own RFC 2217 ports on the host's address, TCP ports 4001 on
# (fixed, so that a server started again is found where it was); or, for the last
# --ser2net hosts, qvsim ptys behind ser2net on those ports.
is_ser2net() { [ "$1" -gt $((HOSTS - SER2NET)) ]; }

start_server() {
  local h=$1 run=$2 ns dir k plans=()
  ns=$(host_ns "$h")
  dir=$WORK/h$h/$run
  mkdir -p "$dir"
  if is_ser2net "$h"; then
    for k in $(seq "$MODULES"); do plans+=("COM$k=C@1.1"); done
    ip netns exec "$ns" "${ON_LINE[@]}" "$BIN/qvsim" --ports "$dir/ports" --record "$dir/rec" "${plans[@]}" \
      </dev/null >"$dir/qvsim.out" 2>"$dir/qvsim.err" &
    disown $!
    wait_ready "$dir" || return 1
    {
      printf '%%YAML 1.1\n---\n'
      for k in $(seq "$MODULES"); do
        printf 'connection: &p%d\n  accepter: telnet(rfc2217),tcp,%s,%d\n' \
          "$k" "$(host_addr "$h")" $((4000 + k))
        printf '  connector: serialdev,%s,9600n81,local\n' "$(readlink "$dir/ports/COM$k")"
      done
    } >"$dir/ser2net.yaml"
    # A port server is a box of its own: it answers in its own time, whatever the
    # station's machine runs besides (qvsim's modules run at this priority too).
    ip netns exec "$ns" "${ON_LINE[@]}" chrt -f 1 /usr/sbin/ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" \
      </dev/null >"$dir/ser2net.log" 2>&1 &
    disown $!
    # Listening once every port answers a connect.
    local tries=0
    until [ "$(ip netns exec "$ns" ss -Htln 2>/dev/null | grep -c ":40[0-9][0-9] ")" -ge "$MODULES" ]; do
      tries=$((tries + 1))
      [ $tries -lt 200 ] || { say "ser2net on host $h did not listen"; return 1; }
      sleep 0.05
    done
  else
    for k in $(seq "$MODULES"); do plans+=("COM$k=C@1.1,rfc2217"); done
    ip netns exec "$ns" "${ON_LINE[@]}" "$BIN/qvsim" --ports "$dir/ports" --record "$dir/rec" \
      --listen "$(host_addr "$h"):4001" "${plans[@]}" \
      </dev/null >"$dir/qvsim.out" 2>"$dir/qvsim.err" &
    disown $!
    wait_ready "$dir" || return 1
  fi
}

wait_ready() {
  local tries=0
  until grep -q '^ready' "$1/qvsim.out" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 400 ] || { say "qvsim in $1 not ready: $(cat "$1/qvsim.err")"; return 1; }
    sleep 0.05
  done
}

# Ends host h's servers: everything that runs in its namespace (qvsim, ser2net), with
# `signal` (TERM unless given), and with KILL what still runs 5 s later.
stop_server() {
  local h=$1 signal=${2:-TERM} pid tries=0
  for pid in $(ip netns pids "$(host_ns "$h")"); do kill "-$signal" "$pid" 2>/dev/null; done
  while [ -n "$(ip netns pids "$(host_ns "$h")")" ]; do
    tries=$((tries + 1))
    if [ $tries -eq 100 ]; then
      for pid in $(ip netns pids "$(host_ns "$h")"); do kill -KILL "$pid" 2>/dev/null; done
    fi
    [ $tries -lt 200 ] || break
    sleep 0.05
  done
}

start_servers() {
  local h
  for h in $(seq "$HOSTS"); do start_server "$h" "$1" || return 1; done
}
stop_servers() {
  local h
  for h in $(seq "$HOSTS"); do stop_server "$h"; done
}

# The station's ports folder: COMn names module k of host h as rfc2217://ADDR:400k.
make_ports_folder() {
  local h k
  mkdir -p "$WORK/ports"
  for h in $(seq "$HOSTS"); do
    for k in $(seq "$MODULES"); do
      echo "rfc2217://$(host_addr "$h"):$((4000 + k))" >"$WORK/ports/$(com_of "$h" "$k")"
    done
  done
}

# Runs the station in its namespace; its plain lines go to $1.out, the rest to $1.err.
station() {
  local name=$1
  shift
  ip netns exec "$NET" "${ON_STATION[@]}" env DOWNLOADER_PORTS="$WORK/ports" "$BIN/qvstation" "$@" \
    </dev/null >"$WORK/$name.out" 2>"$WORK/$name.err"
}
# The same in the background, as the subshell's own process, so that $! is the station
# and a signal sent to it reaches it.
station_started() {
  local name=$1
  shift
  exec ip netns exec "$NET" "${ON_STATION[@]}" env DOWNLOADER_PORTS="$WORK/ports" "$BIN/qvstation" "$@" \
    </dev/null >"$WORK/$name.out" 2>"$WORK/$name.err"
}

now_ms() { date +%s%3N; }

# TCP segments the namespace `ns` has retransmitted so far: a frame lost on a link
# costs at least 200 ms (the shortest retransmission timeout).
retransmitted() {
  ip netns exec "$1" awk '$1 == "Tcp:" && !n { for (i = 1; i <= NF; i++) if ($i == "RetransSegs") c = i; n = 1; next }
    $1 == "Tcp:" { print $c }' /proc/net/snmp
}
# A tap's frames received (from vde_switch or wirefilter) and sent (to them).
tap_frames() {
  ip netns exec "$NET" cat "/sys/class/net/$1/statistics/rx_packets" \
    "/sys/class/net/$1/statistics/tx_packets" | tr '\n' ' '
}
# Frames that went into a delaying link and never came out, summed over the hosts:
# those toward the hosts (tap B in, tap A out), and from them.
links_lost() {
  local h to=0 from=0 a b
  for h in $(seq "$HOSTS"); do
    read -r a_rx a_tx <<<"$(tap_frames "ta$h")"
    read -r b_rx b_tx <<<"$(tap_frames "tb$h")"
    to=$((to + b_tx - a_rx))
    from=$((from + a_tx - b_rx))
  done
  echo "$to, $from"
}
# Processor time (ms) the hosts' servers (qvsim, ser2net) have used so far.
# With `links`, that of the links' vde_switch and wirefilter (the processes of the
# station's namespace between station runs).
servers_cpu_ms() {
  local h pid ticks=0 t namespaces=()
  if [ "${1:-}" = links ]; then
    namespaces=("$NET")
  else
    for h in $(seq "$HOSTS"); do namespaces+=("$(host_ns "$h")"); done
  fi
  for h in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$h"); do
      t=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null) && ticks=$((ticks + t))
    done
  done
  echo $((ticks * 1000 / $(getconf CLK_TCK)))
}
# Retransmissions on the whole line: the station's and every host's.
line_retransmitted() {
  local h total
  total=$(retransmitted "$NET")
  for h in $(seq "$HOSTS"); do total=$((total + $(retransmitted "$(host_ns "$h")"))); done
  echo "$total"
}

# True when every module of host h in run `run` has begun its first slot.
host_under_way() {
  local h=$1 run=$2 k
  for k in $(seq "$MODULES"); do
    [ -e "$WORK/h$h/$run/rec/COM$k.slot0" ] || return 1
  done
}

wait_under_way() {
  local tries=0
  until host_under_way "$1" "$2"; do
    tries=$((tries + 1))
    [ $tries -lt 1200 ] || return 1
    sleep 0.05
  done
}

# The bytes of a full download's slots, from the first module's records of run `run`.
WANT_BYTES=$((${SLOTS%x*} * ${SLOTS#*x} * 18))
# Every module of host h in run `run` stored every packet of both slots, the same bytes
# as host 1's COM1 of the speed run.
check_stored() {
  local h=$1 run=$2 k s bad=0 file
  for k in $(seq "$MODULES"); do
    for s in $(seq 0 $((${SLOTS%x*} - 1))); do
      file=$WORK/h$h/$run/rec/COM$k.slot$s
      if ! cmp -s "$file" "$WORK/reference.slot$s"; then
        bad=$((bad + 1))
      fi
    done
  done
  [ $bad -eq 0 ] || { echo "host $h ($run): $bad slot records differ from the image"; return 1; }
}

# Counts the lines of $1 matching the regular expression $2.
count() { grep -cE "$2" "$1" 2>/dev/null || true; }

# --- the cases -----------------------------------------------------------------------
# Runs the station as `station` does and sets WALL_MS and CPU_MS (user and system).
timed_station() {
  local TIMEFORMAT='%3R %3U %3S' times rc
  times=$({ time station "$@" 2>/dev/null; } 2>&1)
  rc=$?
  read -r real user sys <<<"$times"
  WALL_MS=$(awk -v t="$real" 'BEGIN { printf "%d", t * 1000 }')
  CPU_MS=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')
  return $rc
}

# One module alone on host h's first port (its kind of server), as run `name`; sets ONE_MS.
one_module() {
  local h=$1 name=$2 com s
  com=$(com_of "$h" 1)
  timed_station "$name" --log "$WORK/$name.jsonl" prog.obj "$com"
  ONE_MS=$WALL_MS
  ONE_CPU_MS=$CPU_MS
  grep -qx "$com EVT:044-Download successful!" "$WORK/$name.out" ||
    errors+=" one module on host $h: $(cat "$WORK/$name.out" "$WORK/$name.err")"
}

case_speed() {
  local one all ratio h errors="" s ONE_MS ONE_CPU_MS WALL_MS CPU_MS rows=()
  start_servers speed || { fail "speed: the servers did not start"; return; }
  one_module 1 speed-one
  one=$ONE_MS
  rows+=("$(printf '%-30s %6d %9.3f %8s %10.1f' "one module, qvsim" 1 "$(awk -v t="$ONE_MS" 'BEGIN{print t/1000}')" 1.000 "$ONE_CPU_MS")")
  for s in $(seq 0 $((${SLOTS%x*} - 1))); do
    cp "$WORK/h1/speed/rec/COM1.slot$s" "$WORK/reference.slot$s" 2>/dev/null
    [ "$(stat -c %s "$WORK/reference.slot$s" 2>/dev/null)" = $((${SLOTS#*x} * 18)) ] ||
      errors+=" one module: slot $s not stored whole"
  done
  if [ "$SER2NET" -gt 0 ]; then
    # The slower of the two kinds is what the whole line is measured against.
    one_module "$HOSTS" speed-one-ser2net
    rows+=("$(printf '%-30s %6d %9.3f %8.3f %10.1f' "one module, ser2net" 1 "$(awk -v t="$ONE_MS" 'BEGIN{print t/1000}')" "$(awk -v a="$ONE_MS" -v o="$one" 'BEGIN{print a/o}')" "$ONE_CPU_MS")")
    [ "$ONE_MS" -le "$one" ] || one=$ONE_MS
  fi
  local r0 r1 rc
  r0=$(line_retransmitted)
  local c0 c1 l0 l1
  c0=$(servers_cpu_ms)
  l0=$(servers_cpu_ms links)
  timed_station speed-all --log "$WORK/speed-all.jsonl" prog.obj "COM1-COM$PORTS"
  rc=$?
  c1=$(servers_cpu_ms)
  l1=$(servers_cpu_ms links)
  r1=$(line_retransmitted)
  all=$WALL_MS
  [ $rc -eq 0 ] || errors+=" all: exit $rc"
  grep -qx "$PORTS ports: $PORTS stored, 0 failed" "$WORK/speed-all.out" ||
    errors+=" all: $(tail -n 1 "$WORK/speed-all.out")"
  [ "$(count "$WORK/speed-all.out" '^COM[0-9]+ EVT:044-Download successful!$')" = "$PORTS" ] ||
    errors+=" all: not every port stored"
  for h in $(seq "$HOSTS"); do
    check_stored "$h" speed >/dev/null || errors+=" $(check_stored "$h" speed)"
  done
  ratio=$(awk -v a="$all" -v o="$one" 'BEGIN { printf "%.3f", a / o }')
  rows+=("$(printf '%-30s %6d %9.3f %8s %10.1f' "all at once" "$PORTS" "$(awk -v t="$all" 'BEGIN{print t/1000}')" "$ratio" "$(awk -v c="$CPU_MS" -v n="$PORTS" 'BEGIN{print c/n}')")")
  echo "line of port servers: $HOSTS hosts x $MODULES modules ($SER2NET of them through ser2net), links delayed ${DELAY} ms each way, image of $SLOTS packets, station on ${CORES:-every} processor${CORES:+s}"
  printf '%-30s %6s %9s %8s %10s\n' "station run" ports seconds ratio "CPU ms/mod"
  printf '%s\n' "${rows[@]}"
  echo "the servers' processor time during the run of all: $(awk -v c=$((c1 - c0)) -v w="$all" 'BEGIN { printf "%.1f s, %.1f processors on average", c / 1000, c / w }'); the links' $(awk -v c=$((l1 - l0)) -v w="$all" 'BEGIN { printf "%.1f s, %.1f", c / 1000, c / w }')"
  echo "TCP segments retransmitted on the line during the run of all (tail-loss probes included): $((r1 - r0))"
  [ "$DELAY" -gt 0 ] && echo "frames lost inside the delaying links (to the hosts, from them): $(links_lost)"
  stop_servers
  if [ -n "$errors" ]; then fail "speed:$errors"; else passed=$((passed + 1)); echo "passed: speed"; fi
}

case_cutoff() {
  local cut=2 errors="" t0 t1 pid rc h k com
  start_servers cutoff || { fail "cutoff: the servers did not start"; return; }
  t0=$(now_ms)
  station_started cutoff --log "$WORK/cutoff.jsonl" prog.obj "COM1-COM$PORTS" &
  pid=$!
  if ! wait_under_way "$cut" cutoff; then
    errors+=" host $cut never got under way"
  fi
  ip netns exec "$(host_ns "$cut")" nft -f - <<'EOF'
table inet cutoff {
  chain in { type filter hook input priority 0; policy drop; }
  chain out { type filter hook output priority 0; policy drop; }
}
EOF
  local tc
  tc=$(now_ms)
  wait "$pid"
  rc=$?
  t1=$(now_ms)
  [ $rc -eq 1 ] || errors+=" exit $rc (1 expected)"
  for h in $(seq "$HOSTS"); do
    for k in $(seq "$MODULES"); do
      com=$(com_of "$h" "$k")
      if [ "$h" = $cut ]; then
        grep -qx "$com ERR:025-Hardware communication failure.  Check serial cable and power supply." "$WORK/cutoff.out" ||
          errors+=" $com: $(grep "^$com " "$WORK/cutoff.out" || echo nothing)"
      else
        grep -qx "$com EVT:044-Download successful!" "$WORK/cutoff.out" ||
          errors+=" $com: $(grep "^$com " "$WORK/cutoff.out" || echo nothing)"
      fi
      # One record per module, with the port's outcome.
      [ "$(count "$WORK/cutoff.jsonl" "\"port\":\"$com\",")" = 1 ] ||
        errors+=" $com: $(count "$WORK/cutoff.jsonl" "\"port\":\"$com\",") records"
      if [ "$h" = $cut ]; then
        grep -q "\"port\":\"$com\",.*\"status\":25," "$WORK/cutoff.jsonl" || errors+=" $com: record without 25"
      else
        grep -q "\"port\":\"$com\",.*\"status\":44," "$WORK/cutoff.jsonl" || errors+=" $com: record without 44"
      fi
    done
    [ "$h" = $cut ] || check_stored "$h" cutoff >/dev/null || errors+=" $(check_stored "$h" cutoff)"
  done
  # The moment the last of the host's ports ended, from its records.
  local last
  last=$(grep -h "\"status\":25," "$WORK/cutoff.jsonl" |
    sed -n 's/.*"time":"\([^"]*\)".*/\1/p' | while read -r t; do date -d "$t" +%s%3N; done |
    sort -n | tail -n 1)
  if [ -z "$last" ] || [ $((last - tc)) -gt 30000 ]; then
    errors+=" the host's ports did not all end within 30 s of the cut"
  fi
  echo "cut off host $cut: its ports all ended with 025 within $(awk -v t=$((${last:-0} - tc)) 'BEGIN{printf "%.1f", t/1000}') s of the cut; the station ended $(awk -v t=$((t1 - tc)) 'BEGIN{printf "%.1f", t/1000}') s after the cut, $(awk -v t=$((t1 - t0)) 'BEGIN{printf "%.1f", t/1000}') s after its start"
  ip netns exec "$(host_ns "$cut")" nft delete table inet cutoff
  stop_servers
  if [ -n "$errors" ]; then fail "cutoff:$errors"; else passed=$((passed + 1)); echo "passed: cutoff"; fi
}

case_restart() {
  local r=3 errors="" pid h k com t0 tk tb n
  start_servers restart || { fail "restart: the servers did not start"; return; }
  t0=$(now_ms)
  station_started restart --watch --log "$WORK/restart.jsonl" prog.obj "COM1-COM$PORTS" &
  pid=$!
  wait_under_way "$r" restart || errors+=" host $r never got under way"
  # Power lost: the connections drop at once, the ports stop answering.
  stop_server "$r" KILL
  tk=$(now_ms)
  # Down long enough for the station to see the ports gone, then up on the same ports.
  sleep 3
  start_server "$r" restart2 || errors+=" host $r did not start again"
  tb=$(now_ms)
  # Every port of the host that came back stores by itself; every other port once.
  while [ $(($(now_ms) - tb)) -lt 90000 ]; do
    n=$(count "$WORK/restart.out" ' EVT:044-Download successful!$')
    [ "$n" -ge "$PORTS" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  local tc
  tc=$(now_ms)
  # Let a stray second download show before the station ends.
  sleep 2
  kill -INT "$pid"
  wait "$pid"
  local rc=$?
  [ $rc -eq 1 ] || errors+=" exit $rc (1 expected: modules failed)"
  for h in $(seq "$HOSTS"); do
    for k in $(seq "$MODULES"); do
      com=$(com_of "$h" "$k")
      local lines
      lines=$(grep "^$com " "$WORK/restart.out" | tr '\n' '|')
      if [ "$h" = $r ]; then
        [[ $lines == "$com ERR:0"*"|$com EVT:044-Download successful!|" ]] ||
          errors+=" $com: ${lines:-nothing}"
      else
        [ "$lines" = "$com EVT:044-Download successful!|" ] || errors+=" $com: ${lines:-nothing}"
      fi
    done
    if [ "$h" = $r ]; then
      check_stored "$h" restart2 >/dev/null || errors+=" $(check_stored "$h" restart2)"
    else
      check_stored "$h" restart >/dev/null || errors+=" $(check_stored "$h" restart)"
    fi
  done
  [ "$(count "$WORK/restart.jsonl" '"status":')" = $((PORTS + MODULES)) ] ||
    errors+=" $(count "$WORK/restart.jsonl" '"status":') records ($((PORTS + MODULES)) expected)"
  echo "restarted host $r: its failures: $(grep -E "^COM[0-9]+ ERR:" "$WORK/restart.out" | sed 's/^COM[0-9]* //' | sort | uniq -c | tr -s ' ' | tr '\n' ';')" \
    "$([ "$n" -ge "$PORTS" ] && echo "all stored $(awk -v t=$((tc - tb)) 'BEGIN{printf "%.1f", t/1000}') s after it answered again" || echo "only $n of $PORTS stored within 90 s of its answering again")"
  stop_servers
  if [ -n "$errors" ]; then fail "restart:$errors"; else passed=$((passed + 1)); echo "passed: restart"; fi
}

# --- the run -------------------------------------------------------------------------
make_network || skip "network namespaces, bridges or taps are unavailable here"
make_ports_folder
(cd "$WORK" && "$BIN/qvimage" make prog.obj --model C --company Acme --product "Quorvatrine C" \
  --slots "$SLOTS" >/dev/null) || { echo "qvimage failed"; exit 1; }
cd "$WORK"
say "round trip station to host 1: $(round_trip 1) ms, to host $HOSTS: $(round_trip "$HOSTS") ms"
IFS=, read -ra chosen <<<"$CASES"
for c in "${chosen[@]}"; do
  # The records of one case's run say which bytes each module stored: speed's first.
  case $c in
    speed) case_speed ;;
    cutoff | restart)
      [ -e "$WORK/reference.slot0" ] || case_speed
      "case_$c" ;;
    *) usage ;;
  esac
done
echo "line_servers: $passed passed, $failed failed"
[ $failed -eq 0 ]
