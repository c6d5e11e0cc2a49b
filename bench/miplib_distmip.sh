#!/bin/sh
# miplib_distmip.sh: the MIPLIB 3 models of the shared models solved by
# VRNSdistmipopt on 1, 2 and 4 worker ranks of an MPI job (mpirun -np 2, 3, 5;
# one thread per solver, deterministic) beside VRNmipopt at one thread.  Per
# model and configuration: status, seconds, nodes, ticks, gap and a check
# against optima.tsv; then the shifted geometric means (shift 10) of the
# seconds per configuration; the closing note adds, per distributed run, the
# set-up seconds, the bytes of the shipped image, the ramp-up seconds and the
# cycles of the search.
#
# Usage: bench/miplib_distmip.sh BENCH_DISTMIP [TILIM] [OUTDIR] [model ...]
#   MPIRUN names mpirun (default: mpirun on the path); RAMPUP_TICKS, when set,
#   makes the ramp-up take a winner after that many ticks (the distributed tree
#   search then goes on), else the race runs to its end; LOG, when set, puts
#   the master's log of every model into OUTDIR/ranksW.err.
set -eu
. "$(dirname "$0")/miplib_common.sh"
bench=${1:?usage: miplib_distmip.sh BENCH_DISTMIP [TILIM] [OUTDIR] [model ...]}
tilim=${2:-300}
out=${3:-$(mktemp -d)}
shift $(( $# < 3 ? $# : 3 ))
dir=${MIPLIB_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/shared/models/miplib3}
mkdir -p "$out"
if [ $# -eq 0 ]; then
  set -- $(miplib_models "$dir")
fi
mpirun=${MPIRUN:-mpirun}
flags="--oversubscribe --mca btl self,tcp --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo"
if [ "$(id -u)" = 0 ]; then flags="$flags --allow-run-as-root"; fi

"$bench" --local --tilim "$tilim" --dir "$dir" "$@" > "$out/local.txt" 2> "$out/local.err" || true
for w in 1 2 4; do
  # shellcheck disable=SC2086
  $mpirun $flags -np $((w + 1)) "$bench" --tilim "$tilim" --dir "$dir" \
    ${RAMPUP_TICKS:+--rampup-ticks "$RAMPUP_TICKS"} ${LOG:+--log} "$@" \
    > "$out/ranks$w.txt" 2> "$out/ranks$w.err" || true
done

echo "VRNmipopt, 1 thread:"
cat "$out/local.txt"
for w in 1 2 4; do
  echo
  echo "VRNSdistmipopt, $w worker rank(s), 1 thread each:"
  cat "$out/ranks$w.txt"
done
echo
# Shifted geometric mean of the seconds (column 3) over the rows of a table.
sgm() {
  awk 'NR > 1 && NF >= 3 && $3 ~ /^[0-9.]+$/ { n++; l += log($3 + 10); if ($7 == "ok") ok++ }
       END { if (n) printf "%d rows, %d at the optimum, shifted geometric mean of seconds (shift 10) = %.2f\n", n, ok, exp(l / n) - 10;
             else print "no rows" }' "$1"
}
printf 'VRNmipopt:            '; sgm "$out/local.txt"
for w in 1 2 4; do printf 'distributed, %d rank(s): ' "$w"; sgm "$out/ranks$w.txt"; done
echo
echo "Note: per distributed run the table's last columns give the set-up seconds"
echo "(both set-up lines), the image bytes (gzip-compressed SAV of the shipped problem),"
echo "the ramp-up seconds and the cycles (progress lines of the search).  Totals:"
for w in 1 2 4; do
  awk -v w="$w" 'NR > 1 && NF >= 11 { s += $8; b += $9; r += $10; c += $11 }
       END { printf "  %d rank(s): set-up %.2f s, image %d bytes, ramp-up %.2f s, cycles %d\n", w, s, b, r, c }' \
    "$out/ranks$w.txt"
done
echo "Logs in $out"
