#!/bin/sh
# miplib_repeat.sh: runs vrnsolve RUNS times at once (so that the threads of
# the runs oversubscribe the cores) on each MIPLIB 3 model at each thread
# count in deterministic parallel mode (PARALLELMODE 1), and prints per model
# and thread count whether the runs' logs are identical with every seconds
# figure removed (the node log, nodes, ticks, incumbents and the summary),
# the solution status, the objective and a check against optima.tsv: "ok"
# within 1e-6 relative, "gap" for a run ended within the default relative
# gap (status 102, 1e-4), else "differs".  EXTRA, when set, holds parameter
# file lines added to every run's settings (for example a smaller gap).
#
# Usage: bench/miplib_repeat.sh VRNSOLVE [TILIM] [THREADS] [RUNS] [OUTDIR] [model ...]
#   THREADS: thread counts separated by commas (default 2,4,8); RUNS default 5
set -eu
. "$(dirname "$0")/miplib_common.sh"
solver=${1:?usage: miplib_repeat.sh VRNSOLVE [TILIM] [THREADS] [RUNS] [OUTDIR] [model ...]}
tilim=${2:-120}
threads=${3:-2,4,8}
runs=${4:-5}
out=${5:-$(mktemp -d)}
shift $(( $# < 5 ? $# : 5 ))
dir=${MIPLIB_DIR:-/work/shared/models/miplib3}
mkdir -p "$out"
if [ $# -eq 0 ]; then
  set -- $(miplib_models "$dir")
fi
counts=$(echo "$threads" | tr ',' ' ')
miplib_thread_prms "$out" "$counts"
# The seconds figures of a log ("0.40 sec.", "Time: 0.398 sec.") become '#'.
strip() { sed -e 's/[0-9][0-9.]* sec\./# sec./g' "$1"; }
printf '%-10s %3s %4s %9s %6s %14s %s\n' model thr runs identical status objective check
for m in "$@"; do
  opt=$(awk -v m="$m" '$1 == m { print $2 }' "$dir/optima.tsv")
  for t in $counts; do
    r=1
    while [ "$r" -le "$runs" ]; do
      "$solver" -p "$out/threads$t.prm" -t "$tilim" "$dir/$m.mps.gz" > "$out/$m.$t.$r.log" 2>&1 &
      r=$((r + 1))
    done
    wait
    strip "$out/$m.$t.1.log" > "$out/$m.$t.ref"
    same=yes
    r=2
    while [ "$r" -le "$runs" ]; do
      strip "$out/$m.$t.$r.log" | cmp -s - "$out/$m.$t.ref" || same=no
      r=$((r + 1))
    done
    log="$out/$m.$t.1.log"
    st=$(sed -n 's/^Solution status: *\([0-9]*\).*/\1/p' "$log" | head -1)
    obj=$(sed -n 's/^Objective value: *//p' "$log" | head -1)
    check=$(awk -v o="${obj:-nan}" -v p="${opt:-nan}" -v st="${st:-0}" 'BEGIN {
      if (o == "nan" || p == "nan") { print "-"; exit }
      d = o - p; if (d < 0) d = -d; s = p < 0 ? -p : p; if (s < 1) s = 1
      print (d <= 1e-6 * s ? "ok" : (st == 102 && d <= 1e-4 * s ? "gap" : "differs")) }')
    printf '%-10s %3s %4s %9s %6s %14s %s\n' "$m" "$t" "$runs" "$same" "${st:--}" "${obj:--}" "$check"
  done
done
