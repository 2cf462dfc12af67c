#!/usr/bin/env bash
# Checks that the folders of src/ include one another one way only: a file may include
# headers of its own layer and of the layers below it, never of one above, and a
# toolkit folder gui/<toolkit>/ is included only by itself and by app/. The order,
# bottom up (the README's Layout table draws it):
layers=(
  platform    # OS-free interfaces to the OS; platform/<os>/ implements them
  base        # LeadingNumber, Min, Delay, Clock
  gui         # the toolkit seam: Gui, the inbox, text metrics, window content
  image       # the image record, its checks and texts
  serial      # TSerial over a comm device, the port pool
  state       # Program, the mode flags
  report      # status lines, error dialogs, the status catalogue
  progress    # the progress window's model
  gui/toolkit # gui/<toolkit>/: draws the models, forwards events
  identify    # model table, identification, scan
  download    # selection, slot transfer, download run
  run         # start-up, switches, pipe mode, the job
  app         # main and the toolkit choice
)
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

# The layer of a path below src/: gui/<toolkit>/ is the toolkit layer, every other
# path belongs to its first folder (platform/<os>/ and app/<os>/ to theirs).
layer_of() {
  case "$1" in
    gui/*/*) echo gui/toolkit ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

# The toolkit folder of a path in the toolkit layer (gui/win32/x.h: gui/win32).
toolkit_of() {
  case "$1" in
    gui/*/*) local rest=${1#gui/}; echo "gui/${rest%%/*}" ;;
    *) echo "" ;;
  esac
}

faults=0
while IFS= read -r file; do
  from=$(layer_of "${file#src/}")
  if [[ -z ${rank[$from]+x} ]]; then
    echo "check-layers: $file: folder '$from' has no place in the layer order" >&2
    faults=$((faults + 1))
    continue
  fi
  while IFS= read -r line; do
    header=${line#*\"}
    header=${header%%\"*}
    to=$(layer_of "$header")
    [[ -z $to ]] && continue
    if [[ -z ${rank[$to]+x} ]]; then
      echo "check-layers: $file includes \"$header\": folder '$to' has no place in the layer order" >&2
      faults=$((faults + 1))
    elif ((rank[$to] > rank[$from])); then
      echo "check-layers: $file ($from) includes \"$header\" from the higher layer $to" >&2
      faults=$((faults + 1))
    elif [[ $to == gui/toolkit && $from != app ]] && [[ $(toolkit_of "${file#src/}") != $(toolkit_of "$header") ]]; then
      echo "check-layers: $file includes \"$header\": only app/ picks a toolkit" >&2
      faults=$((faults + 1))
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

# The program-wide record belongs to the layers that put a job together: the parts
# below them are handed what they use, so none of them names Program.
while IFS= read -r file; do
  echo "check-layers: $file names Program: only state/, report/, run/ and app/ may" >&2
  faults=$((faults + 1))
done < <(grep -lE '#[[:space:]]*include[[:space:]]*"state/program\.h"|\bProgram[[:space:]]*[&*;]' \
  -r src --include='*.h' --include='*.cpp' | grep -vE '^src/(state|report|run|app)/' | sort || true)

if ((faults > 0)); then
  echo "check-layers: $faults include(s) against the layer order" >&2
  exit 1
fi
echo "check-layers: src/ includes go one way"
