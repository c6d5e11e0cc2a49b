#!/bin/sh
# miplib_table.sh: runs vrnsolve at default settings on every MIPLIB 3 model of
# the shared models (a time limit per model, JOBS runs at once, each run one
# thread) and prints, per model, the solution status, nodes, wall seconds, the
# objective and the known optimum of optima.tsv with a check mark.
#
# Usage: bench/miplib_table.sh VRNSOLVE [TILIM] [JOBS] [OUTDIR] [model ...]
set -eu
. "$(dirname "$0")/miplib_common.sh"
solver=${1:?usage: miplib_table.sh VRNSOLVE [TILIM] [JOBS] [OUTDIR] [model ...]}
tilim=${2:-60}
jobs=${3:-3}
out=${4:-$(mktemp -d)}
shift $(( $# < 4 ? $# : 4 ))
dir=${MIPLIB_DIR:-/work/shared/models/miplib3}
mkdir -p "$out"
if [ $# -eq 0 ]; then
  set -- $(miplib_models "$dir")
fi
# The threads parameter (1067) at 1: at its default the search uses the cores.
printf 'VIRNO Parameter File Version 12.7.1\n1067 1\n' > "$out/threads1.prm"
for m in "$@"; do echo "$m"; done |
  xargs -P "$jobs" -I{} sh -c \
    '/usr/bin/time -f "%e" -o "$3/{}.time" "$1" -q -p "$3/threads1.prm" -t "$2" "$4/{}.mps.gz" > "$3/{}.log" 2>&1 || true' \
    sh "$solver" "$tilim" "$out" "$dir"
printf '%-12s %5s %9s %8s %16s %16s %s\n' model status nodes seconds objective optimum check
for m in "$@"; do
  log="$out/$m.log"
  st=$(sed -n 's/^Solution status: *\([0-9]*\).*/\1/p' "$log" | head -1)
  nodes=$(sed -n 's/^Nodes: *//p' "$log" | head -1)
  obj=$(sed -n 's/^Objective value: *//p' "$log" | head -1)
  secs=$(tail -1 "$out/$m.time" 2>/dev/null || echo "?")
  opt=$(awk -v m="$m" '$1 == m { print $2 }' "$dir/optima.tsv")
  check=$(awk -v o="${obj:-nan}" -v k="$opt" -v s="${st:-0}" 'BEGIN {
    if (o == "nan" || o == "") { print "-"; exit }
    d = o - k; if (d < 0) d = -d; a = k < 0 ? -k : k;
    ok = d <= 1e-4 * (a > 1 ? a : 1);   # the default relative gap
    print ok ? (s == 101 || s == 102 ? "ok" : "inc") : "DIFF" }')
  printf '%-12s %5s %9s %8s %16s %16s %s\n' "$m" "${st:--}" "${nodes:--}" "$secs" "${obj:--}" "$opt" "$check"
done
