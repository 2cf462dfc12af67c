#!/usr/bin/env bash
# Checks that the folders of src/ depend on one another one way only: a file may include
# headers of its own layer and of the layers below it, never of one above; no two
# top-level folders include each other; a forward declaration names no class of a
# higher layer; and a toolkit folder toolkit/<name>/ is included only by itself and by
# app/. The programs of tools/ are held to a ceiling each (at the end). The order,
# bottom up (the Layout table of docs/development.md draws it):
layers=(
  comm        # the comm-device interface, the RFC 2217 receive parser, the line trace
  platform    # OS-free interfaces to the OS; platform/<os>/ implements them
  base        # LeadingNumber, Min, Delay, Clock
  gui         # the dialogs and event-loop seams, the inbox, text metrics, window content
  image       # the image record, its checks and texts
  progress    # the progress window's model and its view seam
  serial      # TSerial over a comm device, the port pool
  state       # Program, the mode flags
  report      # status lines, error dialogs, the status catalogue
  identify    # model table, identification, scan
  download    # selection, slot transfer, download run
  station     # the production station: workers, table, log, the window's model (qvstation)
  toolkit     # the Toolkit interface; toolkit/<name>/ draws the models (the tool's windows
              # and the station's), forwards events
  run         # start-up, switches, pipe mode, the job
  app         # main and the toolkit choice
)
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

# The layer of a path below src/: its first folder (platform/<os>/, toolkit/<name>/ and
# app/<os>/ belong to theirs).
layer_of() {
  case "$1" in
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

# The toolkit folder of a path in a toolkit (toolkit/win32/x.h: toolkit/win32).
toolkit_of() {
  case "$1" in
    toolkit/*/*) local rest=${1#toolkit/}; echo "toolkit/${rest%%/*}" ;;
    *) echo "" ;;
  esac
}

faults=0
# Says what is against the order, and counts it.
fault() {
  echo "check-layers: $*" >&2
  faults=$((faults + 1))
}
# Which top-level folder includes which, for the check against includes both ways.
declare -A includes
while IFS= read -r file; do
  from=$(layer_of "${file#src/}")
  if [[ -z ${rank[$from]+x} ]]; then
    fault "$file: folder '$from' has no place in the layer order"
    continue
  fi
  while IFS= read -r line; do
    header=${line#*\"}
    header=${header%%\"*}
    to=$(layer_of "$header")
    [[ -z $to ]] && continue
    [[ $to != "$from" ]] && includes[$from/$to]=$file
    if [[ -z ${rank[$to]+x} ]]; then
      fault "$file includes \"$header\": folder '$to' has no place in the layer order"
    elif ((rank[$to] > rank[$from])); then
      fault "$file ($from) includes \"$header\" from the higher layer $to"
    elif [[ -n $(toolkit_of "$header") && $from != app ]] && [[ $(toolkit_of "${file#src/}") != $(toolkit_of "$header") ]]; then
      fault "$file includes \"$header\": only app/ picks a toolkit"
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

# No two top-level folders include each other (an include against the order is named
# above as well; this names the pair).
for pair in "${!includes[@]}"; do
  a=${pair%%/*} b=${pair#*/}
  if [[ $a < $b && -n ${includes[$b/$a]+x} ]]; then
    fault "$a/ and $b/ include each other (${includes[$pair]}, ${includes[$b/$a]})"
  fi
done

# A forward declaration (class X; or struct X;) names a class of its own layer or a lower
# one: where a class is defined (class X {, class X : ..., class X final) marks its layer.
# A declaration of a class defined nowhere in src/ (std::, Qt, the OS) is not checked.
declare -A defined_in
while IFS=: read -r file name; do
  layer=$(layer_of "${file#src/}")
  [[ -z ${rank[$layer]+x} ]] && continue
  # A name defined in several layers counts as the lowest of them.
  if [[ -z ${defined_in[$name]:-} ]] || ((rank[$layer] < rank[${defined_in[$name]}])); then
    defined_in[$name]=$layer
  fi
done < <(grep -rhoE --include='*.h' --include='*.cpp' -H \
  '^[[:space:]]*(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*([[:space:]]+final)?[[:space:]]*[:{]' src |
  sed -E 's/^([^:]+):[[:space:]]*(class|struct)[[:space:]]+([A-Za-z_][A-Za-z0-9_]*).*/\1:\3/' |
  grep -vE ':(public|private|protected)$' | sort -u)
while IFS=: read -r file name; do
  from=$(layer_of "${file#src/}")
  to=${defined_in[$name]:-}
  [[ -z $to || -z ${rank[$to]+x} || -z ${rank[$from]+x} ]] && continue
  if ((rank[$to] > rank[$from])); then
    fault "$file ($from) declares $name of the higher layer $to"
  fi
done < <(grep -rhoE --include='*.h' --include='*.cpp' -H \
  '^[[:space:]]*(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*;' src |
  sed -E 's/^([^:]+):[[:space:]]*(class|struct)[[:space:]]+([A-Za-z_][A-Za-z0-9_]*).*/\1:\3/' | sort -u)

# The program-wide record belongs to the layers that put a job together: the parts
# below them are handed what they use, so none of them names Program.
while IFS= read -r file; do
  fault "$file names Program: only state/, report/, run/ and app/ may"
done < <(grep -lE '#[[:space:]]*include[[:space:]]*"state/program\.h"|\bProgram[[:space:]]*[&*;]' \
  -r src --include='*.h' --include='*.cpp' | grep -vE '^src/(state|report|run|app)/' | sort || true)

# The programs of tools/ stand on src/ as the tool's own main does, each no higher than
# its ceiling in the order above: none reaches run/ or app/ (the tool's job and main),
# a toolkit folder, or Program. A tool includes its own folder and tools/common, never
# another tool. qvsim plays the module's side of the line: it shares the COM-name rule
# (comm/) and nothing of the tool's exchange, so a fault there cannot hide on both sides.
declare -A tool_ceiling=(
  [common]=image     # the image builder of qvimage and the tests
  [qvimage]=report   # the image's checks and their status texts
  [qvports]=platform # the ports folder the tool reads
  [qvsim]=comm       # the COM-name rule alone
  [qvstation]=station
)
while IFS= read -r file; do
  rest=${file#tools/}
  tool=${rest%%/*}
  if [[ -z ${tool_ceiling[$tool]+x} ]]; then
    fault "$file: tool '$tool' has no ceiling in check-layers.sh"
    continue
  fi
  ceiling=${tool_ceiling[$tool]}
  while IFS= read -r line; do
    header=${line#*\"}
    header=${header%%\"*}
    to=$(layer_of "$header")
    # A header without a folder is the tool's own or the common one; qvsim/x.h is qvsim's.
    # version.h is the build's, the project's version for every program.
    if [[ -z $to ]]; then
      [[ $header == version.h || -f tools/$tool/$header || -f tools/common/$header ]] && continue
      fault "$file includes \"$header\": neither in tools/$tool/ nor tools/common/"
    elif [[ $to == "$tool" ]]; then
      continue
    elif [[ -z ${rank[$to]+x} ]]; then
      fault "$file includes \"$header\": folder '$to' is no layer of src/ (a tool includes no other tool)"
    elif ((rank[$to] > rank[$ceiling])); then
      fault "$file ($tool) includes \"$header\" from $to, above its ceiling $ceiling"
    elif [[ -n $(toolkit_of "$header") ]]; then
      fault "$file includes \"$header\": only app/ picks a toolkit"
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find tools -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
while IFS= read -r file; do
  fault "$file names Program: only state/, report/, run/ and app/ may"
done < <(grep -lE '#[[:space:]]*include[[:space:]]*"state/program\.h"|\bProgram[[:space:]]*[&*;]' \
  -r tools --include='*.h' --include='*.cpp' | sort || true)

if ((faults > 0)); then
  echo "check-layers: $faults include(s) or declaration(s) against the layer order" >&2
  exit 1
fi
echo "check-layers: src/ includes go one way; tools/ stay under their ceilings"
