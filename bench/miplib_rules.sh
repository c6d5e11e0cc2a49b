#!/bin/sh
# miplib_rules.sh: compares two variable-selection rules on the MIPLIB 3 models
# of the shared models.  Each model runs alone in bench_miplib (its own
# environment, one thread, the search's default cut and heuristic settings, a
# time limit), JOBS runs at once, once per rule.  Prints per model the status,
# nodes, ticks and seconds of both rules, then the totals over the models both
# rules solved to optimality (status 101 or 102).
#
# Usage: bench/miplib_rules.sh BENCH_MIPLIB [TILIM] [JOBS] [OUTDIR] [RULE_A] [RULE_B] [model ...]
#   BENCH_MIPLIB  the bench_miplib program of a Release build
#   RULE_A/B      VRN_PARAM_VARSEL values (default 4, the pseudo-reduced-cost
#                 rule, against 0, the default reliability rule)
# Extra bench_miplib options can be given in BENCH_OPTS (default --defaults).
set -eu
bench=${1:?usage: miplib_rules.sh BENCH_MIPLIB [TILIM] [JOBS] [OUTDIR] [RULE_A] [RULE_B] [model ...]}
tilim=${2:-60}
jobs=${3:-3}
out=${4:-$(mktemp -d)}
rule_a=${5:-4}
rule_b=${6:-0}
shift $(( $# < 6 ? $# : 6 ))
opts=${BENCH_OPTS:---defaults}
dir=${MIPLIB_DIR:-/work/shared/models/miplib3}
mkdir -p "$out"
if [ $# -eq 0 ]; then
  set -- $(awk 'NR > 1 { print $1 }' "$dir/optima.tsv")
fi
for r in "$rule_a" "$rule_b"; do
  for m in "$@"; do echo "$r $m"; done
done |
  xargs -P "$jobs" -L 1 sh -c \
    '"$1" --dir "$4" --tilim "$2" --varsel "$6" $5 "$7" > "$3/$7.varsel$6" 2>&1 || true' \
    sh "$bench" "$tilim" "$out" "$dir" "$opts"
# One row of a bench_miplib output: status nodes ticks seconds.
row() {
  awk -v m="$1" '$1 == m && NF >= 9 { print $2, $3, $4, $5; exit }' "$out/$1.varsel$2" 2>/dev/null
}
printf '%-12s | %6s %9s %11s %8s | %6s %9s %11s %8s\n' model "st.$rule_a" nodes ticks seconds "st.$rule_b" nodes ticks seconds
for m in "$@"; do
  a=$(row "$m" "$rule_a"); b=$(row "$m" "$rule_b")
  printf '%-12s | %6s %9s %11s %8s | %6s %9s %11s %8s\n' "$m" ${a:-- - - -} ${b:-- - - -}
done | tee "$out/table.txt"
awk -v ra="$rule_a" -v rb="$rule_b" '
  function solved(s) { return s == 101 || s == 102 }
  { if (solved($3) && solved($8)) { n++; na += $4; ta += $5; sa += $6; nb += $9; tb += $10; sb += $11 } }
  END { printf "both solved %d: rule %s nodes %d ticks %.0f seconds %.2f | rule %s nodes %d ticks %.0f seconds %.2f\n",
        n, ra, na, ta, sa, rb, nb, tb, sb }' "$out/table.txt"
