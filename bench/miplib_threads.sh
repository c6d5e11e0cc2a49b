#!/bin/sh
# miplib_threads.sh: runs vrnsolve on MIPLIB 3 models of the shared models at
# several thread counts in deterministic parallel mode (PARALLELMODE 1) and
# prints, per model and thread count, the solution status, nodes, ticks and
# wall seconds with a check against the known optimum of optima.tsv, then the
# totals per thread count.  The runs are done one after the other (each run
# uses its own threads), with a time limit per run.
#
# Usage: bench/miplib_threads.sh VRNSOLVE [TILIM] [THREADS] [OUTDIR] [model ...]
#   THREADS: thread counts separated by commas (default 1,2,4,8); EXTRA, when
#   set, holds parameter file lines added to every run's settings
set -eu
. "$(dirname "$0")/miplib_common.sh"
solver=${1:?usage: miplib_threads.sh VRNSOLVE [TILIM] [THREADS] [OUTDIR] [model ...]}
tilim=${2:-60}
threads=${3:-1,2,4,8}
out=${4:-$(mktemp -d)}
shift $(( $# < 4 ? $# : 4 ))
dir=${MIPLIB_DIR:-/work/shared/models/miplib3}
mkdir -p "$out"
if [ $# -eq 0 ]; then
  set -- $(miplib_models "$dir")
fi
counts=$(echo "$threads" | tr ',' ' ')
miplib_thread_prms "$out" "$counts"
for m in "$@"; do
  for t in $counts; do
    /usr/bin/time -f "%e" -o "$out/$m.$t.time" "$solver" -p "$out/threads$t.prm" -t "$tilim" \
      "$dir/$m.mps.gz" > "$out/$m.$t.log" 2>&1 || true
  done
done
printf '%-10s %3s %5s %9s %10s %8s %s\n' model thr status nodes ticks seconds check
for t in $counts; do echo "$t 0 0 0 0" > "$out/total.$t"; done
for m in "$@"; do
  opt=$(awk -v m="$m" '$1 == m { print $2 }' "$dir/optima.tsv")
  for t in $counts; do
    log="$out/$m.$t.log"
    st=$(sed -n 's/^Solution status: *\([0-9]*\).*/\1/p' "$log" | head -1)
    nodes=$(sed -n 's/^Nodes: *//p' "$log" | head -1)
    obj=$(sed -n 's/^Objective value: *//p' "$log" | head -1)
    ticks=$(sed -n 's/^Total (root+branch&cut) = *[0-9.]* sec. (\([0-9.]*\) ticks)/\1/p' "$log" | tail -1)
    secs=$(tail -1 "$out/$m.$t.time" 2>/dev/null || echo "?")
    check=$(awk -v o="${obj:-nan}" -v k="$opt" -v s="${st:-0}" 'BEGIN {
      if (o == "nan" || o == "" || o == "none") { print "-"; exit }
      d = o - k; if (d < 0) d = -d; a = k < 0 ? -k : k;
      ok = d <= 1e-4 * (a > 1 ? a : 1);   # the default relative gap
      print ok ? (s == 101 || s == 102 ? "ok" : "inc") : "DIFF" }')
    printf '%-10s %3s %5s %9s %10s %8s %s\n' "$m" "$t" "${st:--}" "${nodes:--}" "${ticks:--}" "$secs" "$check"
    awk -v n="${nodes:-0}" -v k="${ticks:-0}" -v s="$secs" -v c="$check" \
      '{ printf "%s %d %.2f %.2f %d\n", $1, $2 + n, $3 + k, $4 + (s == "?" ? 0 : s), $5 + (c == "ok") }' \
      "$out/total.$t" > "$out/total.$t.new"
    mv "$out/total.$t.new" "$out/total.$t"
  done
done
printf '%-10s %3s %5s %9s %10s %8s %s\n' total thr ok nodes ticks seconds ""
for t in $counts; do
  awk '{ printf "%-10s %3s %5s %9s %10s %8s\n", "total", $1, $5, $2, $3, $4 }' "$out/total.$t"
done
