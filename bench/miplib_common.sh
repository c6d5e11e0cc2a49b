# miplib_common.sh: what the MIPLIB bench scripts share, sourced by them.
#
# miplib_models DIR: the models of DIR/optima.tsv, one per line.
miplib_models() { awk 'NR > 1 { print $1 }' "$1/optima.tsv"; }

# miplib_thread_prms OUT COUNTS: for each thread count t of COUNTS (separated
# by blanks) the parameter file OUT/threads$t.prm with the threads parameter
# (1067) at t and the deterministic parallel mode (1109 = 1), for t = 0 (the
# default thread count) the threads parameter alone, then the lines of EXTRA
# when it is set.
miplib_thread_prms() {
  for t in $2; do
    if [ "$t" = 0 ]; then
      printf 'VIRNO Parameter File Version 12.7.1\n1067 0\n' > "$1/threads$t.prm"
    else
      printf 'VIRNO Parameter File Version 12.7.1\n1067 %s\n1109 1\n' "$t" > "$1/threads$t.prm"
    fi
    if [ -n "${EXTRA:-}" ]; then printf '%s\n' "$EXTRA" >> "$1/threads$t.prm"; fi
  done
}
