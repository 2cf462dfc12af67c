#!/usr/bin/env bash
# The main job: download a sample image into a simulated module and check that the
# module stored every packet of every slot exactly as the image holds it.
set -euo pipefail
cd "$(dirname "$0")/.."
DOWNLOADER_WINDOWS=0 bash scripts/setup.sh
bash scripts/build.sh >/dev/null
bin=$PWD/build/bin

work=$(mktemp -d)
sim=""
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A sample image for model C with two program slots of four packets each, and the tool
# beside it (relative names are looked up in the tool's own folder).
"$bin/qvimage" make "$work/sample.obj" --model 3 --company Acme --product "Quorvatrine C" \
  --firmware "Demo firmware 1.0" --slots 2x4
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

echo "== The image:"
"$work/downloader" /GetInfo sample.obj | show
echo
echo "== downloader /NoPrompts /Updates sample.obj"
DOWNLOADER_PORTS="$work/ports" "$work/downloader" /NoPrompts /Updates sample.obj >"$work/out.txt"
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
