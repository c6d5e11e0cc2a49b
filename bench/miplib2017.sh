#!/bin/sh
# miplib2017.sh: runs bench_miplib over the MIPLIB 2017 models of the shared
# models at the default settings (cuts and heuristics on), one thread, 300 s a
# model unless TILIM says otherwise, with the progress columns: root bound and
# the share of the gap it closes, seconds to the first incumbent and to the
# optimum. JOBS models run at once (one by default: the seconds are the figure);
# MODELS, when set, names the models to run (blank-separated).
#
# Usage: bench/miplib2017.sh BENCH_MIPLIB [TILIM] [JOBS] [extra bench_miplib options ...]
set -eu
bench=${1:?usage: miplib2017.sh BENCH_MIPLIB [TILIM] [JOBS] [options ...]}
tilim=${2:-300}
jobs=${3:-1}
shift $(( $# < 3 ? $# : 3 ))
dir=${MIPLIB2017_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/shared/models/miplib2017}
models=${MODELS:-$(awk 'NR > 1 { print $1 }' "$dir/optima.tsv")}
if [ "$jobs" -le 1 ]; then
  exec "$bench" --dir "$dir" --tilim "$tilim" --defaults --progress "$@" $models
fi
# Several at once: one run per model, the tables joined under one header.
out=$(mktemp -d)
for m in $models; do echo "$m"; done |
  xargs -P "$jobs" -I{} sh -c 'b=$1 d=$2 t=$3 o=$4; shift 4; "$b" --dir "$d" --tilim "$t" --defaults --progress "$@" {} > "$o/{}.out" 2> "$o/{}.err"' \
    sh "$bench" "$dir" "$tilim" "$out" "$@"
first=1
for m in $models; do
  if [ $first -eq 1 ]; then sed -n 1p "$out/$m.out"; first=0; fi
  sed -n 2p "$out/$m.out"
done | tee "$out/table"
# What the runs printed on stderr, after the table (kept apart so that it cannot
# take the place of a model's row).
for m in $models; do
  if [ -s "$out/$m.err" ]; then echo "--- $m (stderr)" >&2; cat "$out/$m.err" >&2; fi
done
# The summary line of bench_miplib over the joined rows: solved (status 101 or
# 102), wrong answers, and the shifted geometric mean of the seconds (shift 10).
awk 'NR > 1 { n++; if ($2 == 101 || $2 == 102) s++; if ($9 == "WRONG" || $9 == "BOUND" || $9 == "INFEAS") w++; l += log($5 + 10) }
     END { if (n) printf "\nsolved %d of %d (wrong %d); shifted geometric mean of seconds (shift 10) = %.2f\n", s, n, w, exp(l / n) - 10 }' "$out/table"
rm -rf "$out"
