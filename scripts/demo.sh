#!/usr/bin/env bash
# The main job: download a sample image into a simulated module and check that the
# module stored every packet of every slot exactly as the image holds it.
#   bash scripts/demo.sh            the batch run: no windows, every status line shown
#   bash scripts/demo.sh --window   the same download as a person sees it: the tool's
#                                   windows on the display when DISPLAY answers, else in
#                                   this terminal; the demo's folder is kept afterwards
set -euo pipefail
cd "$(dirname "$0")/.."
window=0
case "${1:-}" in
  "") ;;
  --window) window=1 ;;
  *) echo "usage: bash scripts/demo.sh [--window]" >&2; exit 2 ;;
esac
DOWNLOADER_WINDOWS=0 bash scripts/setup.sh
bash scripts/build.sh >/dev/null
bin=$PWD/build/bin

work=$(mktemp -d)
sim=""
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  if [ $window = 1 ]; then
    echo "The demo's folder stays: $work"
    echo "(the image, the tool, and the status lines in out.txt)"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# A sample image for model C with two program slots of four packets each (of 32 each with
# --window, so that the bars are seen to move), and the tool beside it (relative names
# are looked up in the tool's own folder). The three intro pieces are shown joined as they
# stand, so each ends with the blank the next one needs.
slots=2x4
[ $window = 1 ] && slots=2x32
"$bin/qvimage" make "$work/sample.obj" --model 3 --company Acme --product "Quorvatrine C" \
  --firmware "Demo firmware 1.0" --slots "$slots" \
  --intro1 "A sample image made by qvimage. " --intro2 "The module's power LED must be lit. " \
  --intro3 "Do not unplug the module while it downloads."
cp "$bin/downloader" "$work/"

# A simulated Quorvatrine C, firmware v1.1, on COM1, at 9600 baud.
mkdir -p "$work/ports" "$work/record"
"$bin/qvsim" --ports "$work/ports" --record "$work/record" COM1=C@1.1 >"$work/qvsim.out" &
sim=$!
for _ in $(seq 1 100); do
  grep -q ready "$work/qvsim.out" 2>/dev/null && break
  sleep 0.1
done
grep -q ready "$work/qvsim.out" || { echo "qvsim did not start" >&2; exit 1; }

show() { tr -d '\001\004' | tr -d '\r'; }

# The get-info line, field by field. Its format is fixed: the keys in this order, the
# values as they stand, and no blank between the checksum's digits and COMPILEDATE=.
fields() {
  local line rest key
  line=$(show)
  rest=${line#INF:051-}
  echo "$line"
  echo "  which reads (no blank before COMPILEDATE= is the line's format, not a fault):"
  for key in "COMPANY=" " PRODUCT=" " FIRMWARE=" " CHECKSUM=" "COMPILEDATE=" " INTROMESSAGE="; do
    rest=${rest#"$key"}
    local next value
    case "$key" in
      "COMPANY=") next=" PRODUCT=" ;;
      " PRODUCT=") next=" FIRMWARE=" ;;
      " FIRMWARE=") next=" CHECKSUM=" ;;
      " CHECKSUM=") next="COMPILEDATE=" ;;
      "COMPILEDATE=") next=" INTROMESSAGE=" ;;
      *) next="" ;;
    esac
    if [ -n "$next" ]; then value=${rest%%"$next"*}; rest=${rest#"$value"}; else value=$rest; fi
    key=${key# }
    printf '    %-14s %s\n' "${key%=}" "$value"
  done
}

echo "== The image (downloader /GetInfo sample.obj writes one INF:051 line):"
"$work/downloader" /GetInfo sample.obj | fields
echo
if [ $window = 1 ]; then
  echo "== downloader sample.obj"
  echo "   The information window (Download), the progress, the success box: on the"
  echo "   display when DISPLAY answers, else here. The status lines go to out.txt:"
  # The build's own tool, whose window module lies beside it; the image is found in the
  # working folder first.
  (cd "$work" && DOWNLOADER_PORTS="$work/ports" "$bin/downloader" sample.obj >"$work/out.txt")
  echo "== Its status lines:"
else
  echo "== downloader /NoPrompts /Updates sample.obj"
  DOWNLOADER_PORTS="$work/ports" "$work/downloader" /NoPrompts /Updates sample.obj >"$work/out.txt"
fi
show <"$work/out.txt"
kill "$sim"; wait "$sim" 2>/dev/null || true; sim=""

echo
echo "== What the module stored:"
status=0
for slot in 0 1; do
  # Slot s holds its packet count at 942 + 2306 s and its 18-byte packets right after it.
  record=$(( 942 + 2306 * slot ))
  count=$(od -An -tu1 -j "$record" -N1 "$work/sample.obj" | tr -d ' ')
  tail -c +$(( record + 2 )) "$work/sample.obj" | head -c $(( 18 * count )) >"$work/expected.slot$slot"
  if cmp -s "$work/expected.slot$slot" "$work/record/COM1.slot$slot"; then
    echo "slot $slot: $count packets stored, identical to the image"
  else
    echo "slot $slot: the stored packets differ from the image"
    status=1
  fi
done
grep -q "044-Download successful!" "$work/out.txt" || status=1
exit $status
