#!/bin/sh
# miplib_threads.sh: runs vrnsolve on the MIPLIB models of the shared models at
# several thread counts in deterministic parallel mode (PARALLELMODE 1; thread
# count 0 is the default: the threads parameter at 0 and the parallel mode as
# it stands) and prints, per model and thread count, the solution status,
# nodes, ticks and wall seconds with a check against the known optimum of
# optima.tsv, then the totals and the shifted geometric mean of the seconds
# (shift SHIFT seconds, default 1) per thread count and, for every thread count
# after the first, the models on which it took more than 10% longer than the
# first (with at least 0.05 s between them).  The runs of one model are done
# back to back (each run uses its own threads), with a time limit per run.
# Where a model's seconds at two counts differ by more than 10%, its runs are
# done once more back to back, up to REPEAT times in all (default 2), and the
# least seconds of each count stand; repeated runs that differ in their ticks
# or nodes are marked "ticks!" (a deterministic run repeats them).  The load of
# the machine (uptime) is printed at the start and at the end.
#
# Usage: bench/miplib_threads.sh VRNSOLVE [TILIM] [THREADS] [OUTDIR] [model ...]
#   THREADS: thread counts separated by commas (default 1,2,4,8); EXTRA, when
#   set, holds parameter file lines added to every run's settings; MIPLIB_DIR
#   the models' folder (default the MIPLIB 3 models; the MIPLIB 2017 ones are in
#   ../shared/models/miplib2017).  Run it under taskset to give the runs fewer
#   processors (the default thread count follows the processors it may use).
set -eu
. "$(dirname "$0")/miplib_common.sh"
solver=${1:?usage: miplib_threads.sh VRNSOLVE [TILIM] [THREADS] [OUTDIR] [model ...]}
tilim=${2:-60}
threads=${3:-1,2,4,8}
out=${4:-$(mktemp -d)}
shift $(( $# < 4 ? $# : 4 ))
dir=${MIPLIB_DIR:-/work/shared/models/miplib3}
repeat=${REPEAT:-2}
mkdir -p "$out"
if [ $# -eq 0 ]; then
  set -- $(miplib_models "$dir")
fi
counts=$(echo "$threads" | tr ',' ' ')
first=$(echo "$counts" | awk '{ print $1 }')
miplib_thread_prms "$out" "$counts"
echo "load at start: $(uptime)"
# One run: its log, and its seconds as the last line of the time file.
run() {
  /usr/bin/time -f "%e" -o "$out/$1.$2.time.$3" "$solver" -p "$out/threads$2.prm" -t "$tilim" \
    "$dir/$1.mps.gz" > "$out/$1.$2.log.$3" 2>&1 || true
}
secs_of() { tail -1 "$out/$1.$2.time.$3" 2>/dev/null || echo "?"; }
ticks_of() {
  sed -n 's/^Total (root+branch&cut) = *[0-9.]* sec. (\([0-9.]*\) ticks)/\1/p' "$out/$1.$2.log.$3" | tail -1
}
nodes_of() { sed -n 's/^Nodes: *//p' "$out/$1.$2.log.$3" | head -1; }
# Whether two seconds figures differ by more than 10% (and 0.05 s).
differ() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "?" || b == "?") exit 1;
    d = a - b; if (d < 0) d = -d; m = a > b ? a : b; exit !(d > 0.1 * m && d > 0.05) }'
}
for m in "$@"; do
  attempt=1
  while :; do
    for t in $counts; do run "$m" "$t" "$attempt"; done
    again=0
    for t in $counts; do
      if [ "$t" != "$first" ] && differ "$(secs_of "$m" "$first" "$attempt")" "$(secs_of "$m" "$t" "$attempt")"; then
        again=1
      fi
    done
    if [ "$again" -eq 0 ] || [ "$attempt" -ge "$repeat" ]; then break; fi
    attempt=$((attempt + 1))
  done
  # The attempts' least seconds per count; the log of the first attempt.
  for t in $counts; do
    best="?"
    mark=""
    k=1
    while [ "$k" -le "$attempt" ]; do
      s=$(secs_of "$m" "$t" "$k")
      best=$(awk -v a="$best" -v b="$s" 'BEGIN { print (a == "?" || (b != "?" && b + 0 < a + 0)) ? b : a }')
      if [ "$k" -gt 1 ] && { [ "$(ticks_of "$m" "$t" "$k")" != "$(ticks_of "$m" "$t" 1)" ] ||
                             [ "$(nodes_of "$m" "$t" "$k")" != "$(nodes_of "$m" "$t" 1)" ]; }; then
        mark=" ticks!"
      fi
      k=$((k + 1))
    done
    echo "$best" > "$out/$m.$t.time"
    cp "$out/$m.$t.log.1" "$out/$m.$t.log"
    echo "$attempt$mark" > "$out/$m.$t.attempts"
  done
done
printf '%-18s %3s %5s %9s %10s %8s %s\n' model thr status nodes ticks seconds check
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
    attempts=$(cat "$out/$m.$t.attempts")
    extra=""
    if [ "$attempts" != "1" ]; then extra=" (runs: $attempts)"; fi
    printf '%-18s %3s %5s %9s %10s %8s %s%s\n' "$m" "$t" "${st:--}" "${nodes:--}" "${ticks:--}" "$secs" "$check" "$extra"
    awk -v n="${nodes:-0}" -v k="${ticks:-0}" -v s="$secs" -v c="$check" \
      '{ printf "%s %d %.2f %.2f %d\n", $1, $2 + n, $3 + k, $4 + (s == "?" ? 0 : s), $5 + (c == "ok") }' \
      "$out/total.$t" > "$out/total.$t.new"
    mv "$out/total.$t.new" "$out/total.$t"
  done
done
printf '%-18s %3s %5s %9s %10s %8s %s\n' total thr ok nodes ticks seconds ""
for t in $counts; do
  awk '{ printf "%-18s %3s %5s %9s %10s %8s\n", "total", $1, $5, $2, $3, $4 }' "$out/total.$t"
done
# The shifted geometric mean of the seconds per thread count: exp(mean of
# log(s + SHIFT)) - SHIFT over the models, SHIFT seconds (default 1).
shift_s=${SHIFT:-1}
for t in $counts; do
  for m in "$@"; do tail -1 "$out/$m.$t.time"; done |
    awk -v t="$t" -v k="$shift_s" '$1 != "?" { s += log($1 + k); n++ }
      END { if (n) printf "shifted geometric mean (shift %s s) at %s threads: %.3f s over %d models\n", k, t, exp(s / n) - k, n }'
done
# The models on which a thread count took more than 10% (and 0.05 s) longer
# than the first count.
for t in $counts; do
  if [ "$t" = "$first" ]; then continue; fi
  slower=""
  n=0
  for m in "$@"; do
    a=$(tail -1 "$out/$m.$first.time")
    b=$(tail -1 "$out/$m.$t.time")
    if awk -v a="$a" -v b="$b" 'BEGIN { exit !(a != "?" && b != "?" && b - a > 0.1 * a && b - a > 0.05) }'; then
      slower="$slower $m"
      n=$((n + 1))
    fi
  done
  echo "threads $t slower than threads $first by more than 10%: $n of $# models${slower:+ (}${slower# }${slower:+)}"
done
echo "load at end: $(uptime)"
