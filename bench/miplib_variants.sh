#!/bin/sh
# miplib_variants.sh: runs bench_miplib on a set of MIP models under several
# settings and seeds and prints one row per model, setting and seed (status,
# nodes, ticks, seconds, gap, the check against optima.tsv and the best bound),
# then per setting the models closed (status 101 or 102), the shifted
# geometric mean of the seconds (shift 10) and, over the models that every
# setting closes at every seed, the geometric mean of the ticks.  Each run is
# its own bench_miplib process (one thread unless the options say otherwise,
# the default cut and heuristic settings); JOBS runs go at once.
#
# Usage: bench/miplib_variants.sh BENCH_MIPLIB LIMIT JOBS SETTING ...
#   LIMIT    seconds per run, or deterministic ticks when it ends in "t"
#            (60000t); a tick limit gives figures that do not depend on load
#   SETTING  NAME=OPTIONS: a name without blanks and the bench_miplib options
#            of the setting ("agg20=--intparam 2054 20"); "NAME=" alone runs
#            the defaults
# MODELS: the models (blank-separated; default every model of optima.tsv);
# SEEDS: the VRN_PARAM_RANDOMSEED values (blank-separated; default 0, which
# leaves the parameter at its default); MIPLIB_DIR: the folder of the models
# and of their optima.tsv (default the shared MIPLIB 2017 models).
set -eu
usage='usage: miplib_variants.sh BENCH_MIPLIB LIMIT JOBS NAME=OPTIONS ...'
bench=${1:?$usage}
limit=${2:?$usage}
jobs=${3:?$usage}
shift 3
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
dir=${MIPLIB_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/shared/models/miplib2017}
models=${MODELS:-$(awk 'NR > 1 { print $1 }' "$dir/optima.tsv")}
seeds=${SEEDS:-0}
case $limit in
  *t) limit_opts="--dettilim ${limit%t} --tilim 1000000" ;;
  *) limit_opts="--tilim $limit" ;;
esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The settings' options, one file per name (a name is used as a file name, so
# it may hold no slash).
names=""
for s in "$@"; do
  name=${s%%=*}
  case $name in
    "" | */* | *" "*) echo "miplib_variants.sh: bad setting name in '$s'" >&2; exit 2 ;;
  esac
  if [ "$name" = "$s" ]; then echo "miplib_variants.sh: '$s' has no '='" >&2; exit 2; fi
  printf '%s\n' "${s#*=}" > "$out/$name.opts"
  names="$names $name"
done
# One job per model, setting and seed; each writes its table row to its own
# file and its stderr apart.
for m in $models; do
  for n in $names; do
    for sd in $seeds; do echo "$m $n $sd"; done
  done
done |
  xargs -P "$jobs" -L 1 sh -c '
    b=$1 d=$2 o=$3 lim=$4 m=$5 n=$6 sd=$7
    seed=""
    [ "$sd" = 0 ] || seed="--intparam 1124 $sd"
    "$b" --dir "$d" $lim --defaults --bound $(cat "$o/$n.opts") $seed "$m" \
      > "$o/$m.$n.$sd.out" 2> "$o/$m.$n.$sd.err"' sh "$bench" "$dir" "$out" "$limit_opts" ||
  echo "miplib_variants.sh: some runs ended with a failure status (their stderr follows the table)" >&2
printf '%-22s %-12s %5s %6s %10s %11s %9s %10s %6s %16s\n' model setting seed status nodes ticks seconds gap check bound
for m in $models; do
  for n in $names; do
    for sd in $seeds; do
      # The row of the model: its fields after the header line; the bound
      # is the last one.
      awk -v m="$m" -v n="$n" -v sd="$sd" 'NR == 2 {
          printf "%-22s %-12s %5s %6s %10s %11s %9s %10s %6s %16s\n", m, n, sd, $2, $3, $4, $5, $6, $9, $NF
        }' "$out/$m.$n.$sd.out"
    done
  done
done | tee "$out/table"
for m in $models; do
  for n in $names; do
    for sd in $seeds; do
      if [ -s "$out/$m.$n.$sd.err" ]; then
        echo "--- $m $n seed $sd (stderr)" >&2
        cat "$out/$m.$n.$sd.err" >&2
      fi
    done
  done
done
echo
awk -v names="$names" '
  { key = $1 " " $3; st[$2, key] = $4; t[$2, key] = $6; s[$2] += log($7 + 10); cnt[$2]++
    if ($4 == 101 || $4 == 102) closed[$2]++; keys[key] = 1 }
  END {
    k = split(names, list, " ")
    common = 0
    for (key in keys) {
      all = 1
      for (i = 1; i <= k; i++) if (st[list[i], key] != 101 && st[list[i], key] != 102) all = 0
      if (all) { common++; for (i = 1; i <= k; i++) lt[list[i]] += log(t[list[i], key] + 1) }
    }
    for (i = 1; i <= k; i++) {
      n = list[i]
      printf "%-12s closed %d of %d; shifted geometric mean of seconds %.2f", n, closed[n], cnt[n], exp(s[n] / cnt[n]) - 10
      if (common) printf "; geometric mean of ticks over the %d runs every setting closes %.0f", common, exp(lt[n] / common) - 1
      printf "\n"
    }
  }' "$out/table"
