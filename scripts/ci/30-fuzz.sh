#!/usr/bin/env bash
# libFuzzer runs under ASan and UBSan: image acceptance with the get-info line, the
# command-line parser, and the RFC 2217 client's receive parser. Each target runs for a bounded time from a small seed
# corpus; a crash, a leak or a sanitizer report fails the stage.
set -euo pipefail
# A new build folder gets Ninja; an existing one keeps its generator (see 10-native.sh).
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
seconds=${FUZZ_SECONDS:-60}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDOWNLOADER_FUZZ=ON -DDOWNLOADER_TESTS=OFF -DDOWNLOADER_BENCH=OFF \
  "-DDOWNLOADER_SANITIZE=address;undefined" -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  >/dev/null
cmake --build build-fuzz -j4 --target image_acceptance_fuzz arguments_fuzz rfc2217_receiver_fuzz qvimage

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/image" "$work/args" "$work/rfc2217"

# Image seeds: a mode byte (1 = seal the record) followed by real images.
qvimage=build-fuzz/bin/qvimage
"$qvimage" make "$work/a.obj" --model C --company Acme --product Widget --firmware "FW 1" \
  --date "2023-03-15 12:00" --intro1 "Hello" --slots 2x4
"$qvimage" make "$work/b.obj" --model 6 --company "Veltrane, Inc." --product P --slots 8x128
"$qvimage" make "$work/c.obj" --model 0 --company "" --product "" --firmware ""
for f in a b c; do
  { printf '\001'; cat "$work/$f.obj"; } > "$work/image/seal-$f"
  { printf '\000'; cat "$work/$f.obj"; } > "$work/image/raw-$f"
  # Compact form: the bytes before the slot records, then the eight packet counts.
  {
    printf '\003'
    head -c 942 "$work/$f.obj"
    for s in 0 1 2 3 4 5 6 7; do
      dd if="$work/$f.obj" bs=1 skip=$((942 + 2306 * s)) count=1 status=none
    done
  } > "$work/image/compact-$f"
done

# Argument seeds: words separated by NUL bytes.
seed() { printf "$1" > "$work/args/$2"; }
seed '/NoPrompts\0/Updates\0prog.obj' 1
seed '/Com3\0/NoInfo\0prog' 2
seed '/GetInfo\0/NoPrompts' 3
seed '/Pipe\0master' 4
seed '/?' 5
seed '/Com12\0/Com99\0two words.obj' 6
seed '/Help\0/Bogus\0dir.obj' 7

# RFC 2217 seeds: a step byte, then what a server sends (agreement, answers, a modem
# state, data with doubled 0xFF, an unended subnegotiation).
rseed() { printf "$1" > "$work/rfc2217/$2"; }
rseed '\377\377\375\054\377\373\000\377\375\003\377\372\054\145\377\377\377\360' agree
rseed '\042\377\372\054\153\060\377\360AB\377\377C\377\372\054\151\000\000\045\200\377\360' answers
rseed '\017\377\372\054\153xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' endless
rseed '\360\377\376\054\377\374\001\377\373\030\377\375\037\377\361' refuse

run() {
  local target=$1 corpus=$2 max=$3 log="$work/$1.log"
  echo "--- $target: ${seconds}s"
  if "build-fuzz/bin/$target" "$corpus" -max_total_time="$seconds" -max_len="$max" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target-" \
    >"$log" 2>&1; then
    grep -E '^(Done|stat::)' "$log" || true
  else
    echo "$target found a fault:"
    tail -n 80 "$log"
    for a in "$work/$target"-*; do
      [ -e "$a" ] && { echo "input $a:"; od -A d -c "$a" | head -n 20; }
    done
    return 1
  fi
}
status=0
run image_acceptance_fuzz "$work/image" 19393 || status=1
run arguments_fuzz "$work/args" 512 || status=1
run rfc2217_receiver_fuzz "$work/rfc2217" 65536 || status=1
exit $status
