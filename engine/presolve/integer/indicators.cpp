// indicators: indicators in presolve.  The record keeps a working IndicatorSet
// whose entries read "z at its active value implies s (sense) rhs" over the
// record's columns.  The reduction loop drops entries that can never become
// active or are implied by the bounds of s, enforces entries whose indicator
// column is fixed at its active value, and fixes z at its inactive value when
// the bounds of s contradict the entry.  When the presolved problem is built,
// its own set is made from the live entries; entries with a small big-M
// become linear rows of the presolved problem (and stay in its set, linked to
// their row, when the big-M is not tiny), and pairs of entries on one column
// with opposite polarity of one indicator column become a single row.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr uint32_t kIndicatorBits = 0x7000u;

void queue_column(PresolveRecord *rec, int j) {
  if (j < 0 || !rec->queue_mode || !rec->col_mark || rec->col_active[j] < 0 || rec->col_mark[j]) return;
  rec->col_mark[j] = 1;
  rec->col_queue[rec->col_queue_len++] = j;
}

// Drops entry i: state 5, one reduction, and the column queued for another look.
void drop(PresolveRecord *rec, IndicatorSet *set, int i, int queued) {
  set->state[i] = 5;
  ++rec->major_counts[2];
  queue_column(rec, queued);
}

int infeasible(Environment *env, const PresolveRecord *rec) {
  if (rec->derived_level == 0) pre_message(env, rec, "Infeasible indicator constraint\n");
  return VRNERR_PRESLV_INF;
}

// Fixes column z at value (0 at its lower bound, 1 at its upper bound).  A
// column some reduction removed already (an integer reduction may remove an
// indicator column) keeps the value it was removed at: the other value makes
// the problem infeasible.  *settled is false when that value is not known
// yet (the entry must then stay).
int fix_indicator_column(Environment *env, PresolveRecord *rec, int z, int value, bool *settled) {
  *settled = true;
  if (rec->col_active[z] < 0) {
    double *removed = mem_alloc_n<double>(env, std::max(rec->orig_cols, 1));
    if (!removed) return VRNERR_NO_MEMORY;
    pre_removed_column_values(rec, removed, rec->counter);
    const double at = removed[z];
    mem_free(env->allocator, &removed);
    if (at >= 1e74) {
      *settled = false;
      return 0;
    }
    return (at >= 0.5) == (value == 1) ? 0 : infeasible(env, rec);
  }
  const double v = value ? rec->ub[z] : rec->lb[z];
  pre_set_column_bounds(rec, z, v, v);
  if (int st = pre_fix_column(env, rec, z, v)) return st;
  return pre_fix_column_at_bound(env, rec, z, value ? 1 : 0);
}

// Does the constraint (sense, rhs) fail for every value of s in [l, u]?
bool violated_by_bounds(char sense, double rhs, double l, double u, double tol) {
  return ((sense == 'L' || sense == 'E') && rhs + tol < l) || ((sense == 'G' || sense == 'E') && u < rhs - tol);
}

// The same for a column s of rec: one of an integer type takes integer
// values only, so its right-hand side is rounded inwards first, and an
// equality with a value that is not integral fails at every value.
bool entry_violated(const PresolveRecord *rec, int s, char sense, double rhs, double tol) {
  const char t = rec->col_type ? rec->col_type[s] : 'C';
  if ((t == 'B' || t == 'I' || t == 'N') && std::fabs(rhs) < 1e20) {
    const double itol = rec->epint;
    if (sense == 'L') rhs = std::floor(rhs + itol);
    else if (sense == 'G') rhs = std::ceil(rhs - itol);
    else if (std::fabs(rhs - std::round(rhs)) > itol) return true;
  }
  return violated_by_bounds(sense, rhs, rec->lb[s], rec->ub[s], tol);
}

// One pass of the reduction loop; *fixings counts the indicator columns fixed.
int loop_pass(Environment *env, PresolveRecord *rec, IndicatorSet *set, int *fixings) {
  const double tol = rec->eprhs, itol = rec->epint;
  for (int i = 0; i < set->count; ++i) {
    int state = set->state[i];
    if (state == 5) continue;
    const int z = set->indicator_column[i];
    if (state != 4 && z >= 0) {
      if (rec->ub[z] <= 0.0) {
        if (state == 1) {
          drop(rec, set, i, set->constrained_column[i]);
          continue;
        }
        set->state[i] = state = 4;
      } else if (rec->lb[z] >= 1.0) {
        if (state == -1) {
          drop(rec, set, i, set->constrained_column[i]);
          continue;
        }
        set->state[i] = state = 4;
      }
    }
    const int s = set->constrained_column[i];
    const char sense = set->sense[i];
    const double r = set->rhs[i];
    if (rec->col_active[s] < 0 || rec->ub[s] - rec->lb[s] < kTiny) {
      if (!entry_violated(rec, s, sense, r, tol)) {
        drop(rec, set, i, z);
        continue;
      }
      if (state == 4 || z < 0) return infeasible(env, rec);
      bool settled = true;
      if (state == 1) {
        if (rec->lb[z] > itol) return infeasible(env, rec);
        if (int st = fix_indicator_column(env, rec, z, 0, &settled)) return st;
      } else {
        if (rec->ub[z] < 1 - itol) return infeasible(env, rec);
        if (int st = fix_indicator_column(env, rec, z, 1, &settled)) return st;
      }
      if (!settled) continue;
      drop(rec, set, i, z);
      ++*fixings;
      continue;
    }
    if (z == s && state != 4) {
      // The indicator limits its own column.
      double u = rec->ub[z], l = rec->lb[z];
      if ((sense == 'L' || sense == 'E') && r < 1 - tol) u = 0;
      if ((sense == 'G' || sense == 'E') && r > tol) l = 1;
      if (u < l || (u - l < 1 - 2 * tol && ((state == -1 && l > tol) || (state == 1 && u < 1 - tol)))) {
        bool settled = true;
        if (int st = fix_indicator_column(env, rec, z, state == -1 ? 1 : 0, &settled)) return st;
        if (settled) ++*fixings;
      } else {
        drop(rec, set, i, z);
      }
    }
  }
  return 0;
}

const char *entry_name(const IndicatorSet *set, int i) { return set->names ? util_get_name(set->names, i) : nullptr; }

double unscaled(const vrnlp *lp, int j, double b) {
  const double *s = lp->data->colscale_applied;
  if (!s || !lp_is_scaled(lp) || std::fabs(b) >= 1e20 || b == 0.0) return b;
  return b / s[j];
}

int add_row(Environment *env, vrnlp *lp, int n, const int *ind, const double *val, char sense, double rhs) {
  const int64_t beg = 0;
  return lp_add_rows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
}

// The row s + c z (sense) rhs, one entry when z is s.
int add_link_row(Environment *env, vrnlp *lp, int s, int z, double c, char sense, double rhs) {
  if (z == s) {
    const double v = 1 + c;
    return add_row(env, lp, 1, &s, &v, sense, rhs);
  }
  const int ind[2] = {s, z};
  const double val[2] = {1.0, c};
  return add_row(env, lp, 2, ind, val, sense, rhs);
}

}  // namespace

int pre_setup_indicators(Environment *env, PresolveRecord *rec, const IndicatorSet *source, int make_binary) {
  if (!source || source->count < 1) return 0;
  if (rec->indicators) mip_free_indicator_set(env, &rec->indicators);
  int st = mip_copy_indicator_set(env, &rec->indicators, source, 0, 0);
  if (st) {
    mip_free_indicator_set(env, &rec->indicators);
    return st;
  }
  IndicatorSet *set = rec->indicators;
  const int n = rec->orig_cols;
  if (source->skip)
    for (int i = 0; i < set->count; ++i)
      if (source->skip[i]) set->state[i] = 5;
  if ((st = mip_index_indicators_by_indicator_column(env, set, n, 1))) return st;
  if (make_binary) {
    for (int i = 0; i < set->count; ++i) {
      const int z = set->indicator_column[i];
      if (set->state[i] == 5 || z < 0 || z >= n) continue;
      if (rec->col_type) rec->col_type[z] = 'B';
      const double l = std::max(rec->lb[z], 0.0), u = std::min(rec->ub[z], 1.0);
      if (l != rec->lb[z] || u != rec->ub[z]) pre_set_column_bounds(rec, z, l, u);
    }
  }
  if ((st = mip_index_indicators_by_constrained_column(env, set, n, 1))) return st;
  if (!rec->col_flags) {
    rec->col_flags = static_cast<uint32_t *>(
        mem_calloc(env->allocator, static_cast<size_t>(std::max(rec->col_cap, 1)), sizeof(uint32_t)));
    if (!rec->col_flags) return VRNERR_NO_MEMORY;
  }
  mip_set_indicator_column_bits(set, rec->col_flags);
  // The columns of live indicators stay in place for every other reduction
  // (a mark of their own, also over the mark the integer columns of the
  // mixed-integer road get, which lets the integer reductions remove them;
  // the caller's own protection and an SOS membership are kept as they are):
  // no reduction but the aggregator's, which moves the set along with the
  // column it substitutes out, moves a column the set names.
  if (!rec->col_protected) {
    rec->col_protected = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 1));
    if (!rec->col_protected) return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < set->count; ++i) {
    if (set->state[i] == 5) continue;
    const int z = set->indicator_column[i], s = set->constrained_column[i];
    if (z >= 0 && z < n) pre_mark_indicator_column(rec, z);
    if (s >= 0 && s < n) pre_mark_indicator_column(rec, s);
  }
  clk_charge(rec->counter, 5u * static_cast<uint64_t>(set->count));
  return 0;
}

int pre_indicator_loop(Environment *env, PresolveRecord *rec) {
  IndicatorSet *set = rec->indicators;
  if (!set) return 0;
  int fixings = 1;
  while (fixings > 0) {
    fixings = 0;
    clk_charge(rec->counter, 12u * static_cast<uint64_t>(set->count));
    if (int st = loop_pass(env, rec, set, &fixings)) return st;
  }
  return 0;
}

int pre_mip_indicator_pass(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp->presolve;
  if (!rec || !rec->indicators) return 0;
  IndicatorSet *set = rec->indicators;
  const double tol = rec->eprhs;
  clk_charge(rec->counter, 6u * static_cast<uint64_t>(set->count));
  for (int i = 0; i < set->count; ++i) {
    int state = set->state[i];
    if (state == 5) continue;
    const int z = set->indicator_column[i], s = set->constrained_column[i];
    if (rec->col_flags) {
      rec->col_flags[s] &= ~kIndicatorBits;
      if (z >= 0) rec->col_flags[z] &= ~kIndicatorBits;
    }
    if (state != 4 && z >= 0 && rec->ub[z] - rec->lb[z] < kTiny) {
      const int at = rec->lb[z] >= 0.5 ? 1 : 0;
      if ((at == 1) != (state == 1)) {
        drop(rec, set, i, s);
        continue;
      }
      set->state[i] = state = 4;
    }
    const char sense = set->sense[i];
    const double r = set->rhs[i];
    if ((sense == 'L' && rec->ub[s] < r + kTiny) || (sense == 'G' && rec->lb[s] > r - kTiny)) {
      drop(rec, set, i, s);
      queue_column(rec, z);
      continue;
    }
    if (entry_violated(rec, s, sense, r, tol)) {
      if (state == 4 || z < 0) return infeasible(env, rec);
      bool settled = true;
      if (int st = fix_indicator_column(env, rec, z, state == 1 ? 0 : 1, &settled)) return st;
      if (settled) drop(rec, set, i, z);
      continue;
    }
    if (rec->col_active[s] < 0 || rec->ub[s] - rec->lb[s] < kTiny) {
      drop(rec, set, i, z);
      continue;
    }
    if (state == 4) {
      const double lo = (sense == 'G' || sense == 'E') && r > -1e20 ? r : rec->lb[s];
      const double hi = (sense == 'L' || sense == 'E') && r < 1e20 ? r : rec->ub[s];
      if (int st = pre_tighten_column_bounds(env, rec, s, -1, 0, nullptr, lo, hi)) return st;
      const bool up_ok = rec->ub[s] <= r + kTiny, low_ok = rec->lb[s] >= r - kTiny;
      if ((sense == 'L' && up_ok) || (sense == 'G' && low_ok) || (sense == 'E' && up_ok && low_ok)) drop(rec, set, i, z);
    }
  }
  int st = pre_indicator_loop(env, rec);
  if (!st && rec->col_flags) {
    mip_set_indicator_column_bits(set, rec->col_flags);
    clk_charge(rec->counter, 3u * static_cast<uint64_t>(set->count));
  }
  return st;
}

int pre_build_presolved_indicators(Environment *env, vrnlp *lp, vrnlp *presolved, const int *col_map,
                                   const int *row_map) {
  const PresolveRecord *rec = lp->presolve;
  IndicatorSet *set = rec ? rec->indicators : nullptr;
  if (!set || !presolved) return 0;
  const double tol = rec->eprhs, itol = rec->epint;
  const double param = env->mip_params->indicator_linearize_limit;
  double T, E;
  if (param < 0) {
    T = env->lp_params->numericalemphasis ? 10 : set->origin_flag == 1 ? 1e4 : 10;
    E = 10;
  } else {
    T = E = param;
  }
  if (int st = lp_prepare_query(env, presolved)) return st;
  const ProblemData *pd = presolved->data;
  const int pn = pd->ncols;
  const int count = set->count;
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, 3u * static_cast<uint64_t>(count) + 8u * static_cast<uint64_t>(pn));
  // Per entry: its presolved columns, its sense and rhs as they go into the
  // presolved set, its linked row, and what became of it (0 kept, 1 dropped,
  // 2 linearized and kept, 3 linearized and gone).
  MemBlock<int> zc_b(env, count), sc_b(env, count), linked_b(env, count), fate_b(env, count);
  MemBlock<char> sense_b(env, count);
  MemBlock<double> rhs_b(env, count), big_b(env, count);
  if (!zc_b.p || !sc_b.p || !linked_b.p || !fate_b.p || !sense_b.p || !rhs_b.p || !big_b.p) return VRNERR_NO_MEMORY;
  int *zc = zc_b.p, *sc = sc_b.p, *linked = linked_b.p, *fate = fate_b.p;
  char *sense = sense_b.p;
  double *rhs = rhs_b.p, *big = big_b.p;
  for (int i = 0; i < count; ++i) {
    zc[i] = sc[i] = linked[i] = -1;
    fate[i] = 0;
    sense[i] = set->sense[i];
    rhs[i] = set->rhs[i];
    big[i] = 0.0;
  }
  auto lb = [&](int j) { return unscaled(presolved, j, pd->lb[j]); };
  auto ub = [&](int j) { return unscaled(presolved, j, pd->ub[j]); };
  // The values of the columns presolve removed, read once when an entry's
  // indicator column is among them.
  MemBlock<double> removed_b(env, rec->orig_cols);
  if (!removed_b.p) return VRNERR_NO_MEMORY;
  bool removed_read = false;
  for (int i = 0; i < count; ++i) {
    int state = set->state[i];
    if (state == 5) {
      fate[i] = 1;
      continue;
    }
    const int z = set->indicator_column[i], s = set->constrained_column[i];
    // An indicator column fixed and removed after the last indicator pass
    // (by probing, say) settles its entry as the pass would: at its trigger
    // value the entry always holds, at the other value it never does.  Left
    // as it was, the entry would go with its column and take the constraint
    // with it.
    if ((state == 1 || state == -1) && z >= 0 && rec->col_active[z] < 0) {
      if (!removed_read) {
        pre_removed_column_values(rec, removed_b.p, counter);
        removed_read = true;
      }
      const double v = removed_b.p[z];
      if (v < 1e74) {
        const bool on = (v >= 0.5) == (state == 1);
        set->state[i] = state = on ? 4 : 5;
        if (!on) {
          fate[i] = 1;
          continue;
        }
      }
    }
    sc[i] = s >= 0 && rec->col_active[s] >= 0 ? col_map[s] : -1;
    zc[i] = z >= 0 && rec->col_active[z] >= 0 ? col_map[z] : -1;
    // An indicator column a reduction replaced by another binary column t
    // (z = t or z = 1 - t, its newest definition) speaks through t: left out,
    // the entry would take its constraint with it.
    if ((state == 1 || state == -1) && z >= 0 && zc[i] < 0) {
      const ColumnDefinition *def = rec->definitions;
      while (def && def->col != z) def = def->next;
      const int t = def && def->count == 1 && def->ind ? def->ind[0] : -1;
      const double a = t >= 0 ? def->coef[0] : 0.0, c = t >= 0 ? def->value : 0.0;
      if (t >= 0 && t < rec->orig_cols && rec->col_active[t] >= 0 && rec->lb[t] >= 0.0 && rec->ub[t] <= 1.0) {
        const bool same = a == 1.0 && c == 0.0, flipped = a == -1.0 && c == 1.0;
        if (same || flipped) {
          zc[i] = col_map[t];
          if (flipped) set->state[i] = state = -state;
        }
      } else if (t >= 0 && t < rec->orig_cols && rec->col_active[t] < 0) {
        // t removed in turn at a known value: z's value settles the entry.
        if (!removed_read) {
          pre_removed_column_values(rec, removed_b.p, counter);
          removed_read = true;
        }
        if (removed_b.p[t] < 1e74) {
          const bool on = (c + a * removed_b.p[t] >= 0.5) == (state == 1);
          set->state[i] = state = on ? 4 : 5;
          if (!on) {
            fate[i] = 1;
            continue;
          }
        }
      }
    }
    // An entry whose columns did not survive is left out.
    if (sc[i] < 0 || (state != 4 && zc[i] < 0)) fate[i] = 1;
  }
  int st = 0;
  // Pairs of entries on one column, active at 1 and at 0 of the same indicator column.
  if (T > 0) {
    MemBlock<int> on_b(env, pn), off_b(env, pn);
    if (!on_b.p || !off_b.p) return VRNERR_NO_MEMORY;
    int *on = on_b.p, *off = off_b.p;
    for (int c = 0; c < pn; ++c) on[c] = off[c] = -1;
    for (int i = 0; i < count; ++i) {
      if (fate[i]) continue;
      if (set->state[i] == 1) on[sc[i]] = i;
      else if (set->state[i] == -1) off[sc[i]] = i;
    }
    for (int c = 0; c < pn && !st; ++c) {
      const int a = on[c], b = off[c];
      if (a < 0 || b < 0 || zc[a] != zc[b]) continue;
      auto effective = [&](int i) {
        const char s0 = sense[i];
        if (s0 == 'L' && rhs[i] - kTiny < lb(c)) return 'E';
        if (s0 == 'G' && ub(c) < rhs[i] + kTiny) return 'E';
        return s0;
      };
      const char ea = effective(a), eb = effective(b);
      if (ea != eb && ea != 'E' && eb != 'E') continue;
      const char row_sense = ea == 'E' ? eb : ea;
      const double r1 = rhs[a], r0 = rhs[b];
      if (std::fabs(r0) > T || std::fabs(r0 - r1) > T) continue;
      if ((st = add_link_row(env, presolved, c, zc[a], r0 - r1, row_sense, r0))) break;
      for (int i : {a, b}) {
        if (row_sense == 'E' || sense[i] == row_sense) fate[i] = 1;
        else sense[i] = row_sense == 'G' ? 'L' : 'G';
      }
    }
  }
  // Rounding, linked rows and linearization of the entries.
  const char *ctype = pd->ctype;
  for (int i = 0; i < count && !st; ++i) {
    const int state = set->state[i];
    if (fate[i] || (state != 1 && state != -1)) continue;
    const int s = sc[i];
    const bool integer = ctype && ctype[s] != 'C';
    if (integer && sense[i] == 'L') rhs[i] = std::floor(rhs[i] + itol);
    else if (integer && sense[i] == 'G') rhs[i] = std::ceil(rhs[i] - itol);
    const int lr = set->linked_row[i];
    linked[i] = lr >= 0 && row_map ? row_map[lr] : lr;
    if (linked[i] >= 0 || T <= 0) continue;
    char es = sense[i];
    if (es == 'E') {
      if (lb(s) > rhs[i] - kTiny) es = 'L';
      else if (ub(s) < rhs[i] + kTiny) es = 'G';
      else continue;
    }
    const double M = es == 'L' ? ub(s) - rhs[i] : rhs[i] - lb(s);
    if (M <= tol) {
      fate[i] = 1;
      continue;
    }
    if (M < T) {
      sense[i] = es;
      big[i] = M;
      fate[i] = M >= E ? 2 : 3;
    }
  }
  // Rows: linearized entries and enforced entries, in entry order.  A kept
  // entry is linked to the row made from it.
  clk_charge(counter, 4u * static_cast<uint64_t>(count));
  for (int i = 0; i < count && !st; ++i) {
    const int state = set->state[i];
    if (fate[i] == 2 || fate[i] == 3) {
      const double M = big[i];
      const int row = presolved->data->nrows;
      double c, r;
      if (sense[i] == 'L') {
        c = state == 1 ? M : -M;
        r = state == 1 ? rhs[i] + M : rhs[i];
      } else {
        c = state == 1 ? -M : M;
        r = state == 1 ? rhs[i] - M : rhs[i];
      }
      st = add_link_row(env, presolved, sc[i], zc[i], c, sense[i], r);
      if (!st && (st = lp_flush_change_cache(env, presolved, 0)) == 0 && fate[i] == 2) linked[i] = row;
    } else if (state == 4 && !fate[i]) {
      const double one = 1.0;
      st = add_row(env, presolved, 1, &sc[i], &one, sense[i], rhs[i]);
    }
  }
  if (st) return st;
  int keep = 0;
  for (int i = 0; i < count; ++i)
    if ((set->state[i] == 1 || set->state[i] == -1) && (fate[i] == 0 || fate[i] == 2)) ++keep;
  ProblemData *d = presolved->data;
  if (d->indicators) {
    auto *old = static_cast<IndicatorSet *>(d->indicators);
    mip_free_indicator_set(env, &old);
    d->indicators = nullptr;
  }
  if (keep == 0) return lp_prepare_query(env, presolved);
  IndicatorSet *out = nullptr;
  if ((st = mip_create_indicator_set(env, keep, &out))) return st;
  out->origin_flag = 0;
  clk_charge(counter, 5u * static_cast<uint64_t>(count) + 4u * static_cast<uint64_t>(keep));
  for (int i = 0; i < count && !st; ++i) {
    if ((set->state[i] != 1 && set->state[i] != -1) || (fate[i] != 0 && fate[i] != 2)) continue;
    st = mip_add_indicator_to_set(env, out, zc[i], sc[i], set->state[i] == -1 ? 1 : 0, sense[i], rhs[i], linked[i],
                                  entry_name(set, i));
  }
  if (!st) {
    out->skip = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(keep), sizeof(int32_t)));
    out->big_m = mem_alloc_n<double>(env, keep);
    if (!out->skip || !out->big_m) st = VRNERR_NO_MEMORY;
  }
  if (!st) st = mip_index_indicators_by_indicator_column(env, out, pn, 1);
  if (!st) st = lp_prepare_query(env, presolved);
  if (!st) st = mip_index_indicators_by_constrained_column(env, out, pn, 1);
  if (st) {
    mip_free_indicator_set(env, &out);
    return st;
  }
  for (int k = 0; k < keep; ++k) {
    const int s = out->constrained_column[k];
    const double up = ub(s) - out->rhs[k], down = out->rhs[k] - lb(s);
    const double m = out->sense[k] == 'L' ? up : out->sense[k] == 'G' ? down : std::max(up, down);
    out->big_m[k] = std::clamp(m, 1e-10, 1e6);
  }
  d->indicators = out;
  return 0;
}

int pre_bigm_rows_to_indicators(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  const double M0 = env->mip_params->bigm_indicator_limit;
  if (M0 > 5e74 || rec->orig_cols == 0 || !rec->col_type) return 0;
  const double N = std::max(1e-6, rec->eprhs);
  WorkCounter *counter = rec->counter;
  const int m = rec->orig_rows;
  // Selection: per row the position of the chosen binary entry, or -1.
  int64_t *chosen = mem_alloc_n<int64_t>(env, std::max(m, 1));
  if (!chosen) return VRNERR_NO_MEMORY;
  int k = 0;
  for (int i = 0; i < m; ++i) {
    chosen[i] = -1;
    if (rec->row_active[i] < 2) continue;
    clk_charge(counter, 5);
    const bool upper = rec->row_hi[i] < 1e20, lower = rec->row_lo[i] > -1e20;
    if (upper == lower) continue;  // 'L' or 'G' rows only
    double O = 0;
    if (upper) {
      if (rec->row_max_inf[i] != 0) continue;
      O = rec->row_max_act[i] - rec->row_hi[i];
    } else {
      if (rec->row_min_inf[i] != 0) continue;
      O = rec->row_lo[i] - rec->row_min_act[i];
    }
    if (O <= N) continue;
    const double limit = std::max(M0, O - 1e-10);
    bool integer = false;
    double best = 0;
    for (int64_t q = rec->row_beg[i]; q < rec->row_beg[i + 1]; ++q) {
      const int j = rec->row_ind[q];
      if (rec->col_active[j] < 0) continue;
      if (pre_col_is_integer(rec, j)) integer = true;
      const double a = std::fabs(rec->row_val[q]);
      if (rec->col_type[j] == 'B' && a > limit && a > best) {
        best = a;
        chosen[i] = q;
      }
    }
    clk_charge(counter, 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]));
    if (!integer) chosen[i] = -1;
    if (chosen[i] >= 0) ++k;
  }
  if (k == 0) {
    mem_free(env->allocator, &chosen);
    return 0;
  }
  // The new working set: the old entries and one per chosen row.
  IndicatorSet *set = nullptr;
  const int old_count = rec->indicators ? rec->indicators->count : 0;
  int st = rec->indicators ? mip_copy_indicator_set(env, &set, rec->indicators, old_count + k, 0)
                           : mip_create_indicator_set(env, k, &set);
  if (st) {
    mip_free_indicator_set(env, &set);
    mem_free(env->allocator, &chosen);
    return st;
  }
  if (rec->col_flags)
    for (int j = 0; j < rec->orig_cols; ++j) rec->col_flags[j] &= ~kIndicatorBits;
  if (rec->indicators) mip_free_indicator_set(env, &rec->indicators);
  rec->indicators = set;
  if (!rec->col_flags) {
    rec->col_flags = static_cast<uint32_t *>(
        mem_calloc(env->allocator, static_cast<size_t>(std::max(rec->col_cap, 1)), sizeof(uint32_t)));
    if (!rec->col_flags) st = VRNERR_NO_MEMORY;
  }
  const char *const *row_names = rec->row_names;
  for (int i = 0; i < m && !st; ++i) {
    if (chosen[i] < 0) continue;
    const int64_t q = chosen[i];
    const int z = rec->row_ind[q];
    const double a = rec->row_val[q];
    const bool row_l = rec->row_hi[i] < 1e20;
    // Row 'L': the indicator bounds s from below; row 'G': from above.
    const char sense = row_l ? 'G' : 'L';
    const double lo = a > 0 ? 0.0 : a, hi = a > 0 ? a : 0.0;
    const int complemented = row_l ? (a > 0 ? 0 : 1) : (a > 0 ? 1 : 0);
    const double r = row_l ? (a > 0 ? a : 0.0) : (a > 0 ? 0.0 : a);
    const int s = rec->orig_cols;
    if ((st = pre_add_columns(env, rec, 1, 'C', 0.0, lo, hi))) break;
    // The entry a z of the row becomes 1 s.
    rec->row_ind[q] = s;
    rec->row_val[q] = 1.0;
    rec->col_active[s] = 1;
    --rec->col_active[z];
    if (rec->row_int_count) --rec->row_int_count[i];
    if ((st = pre_push_defining_row_record(env, rec, i, s, 1.0, row_l ? rec->row_hi[i] : rec->row_lo[i]))) break;
    pre_recompute_row_activity(rec, i, counter);
    char buf[32];
    const char *name = row_names && i < rec->orig_struct_rows ? row_names[i] : nullptr;
    if (!name) {
      std::snprintf(buf, sizeof buf, "c%lld", static_cast<long long>(i) + 1);
      name = buf;
    }
    if ((st = mip_add_indicator_to_set(env, set, z, s, complemented, sense, r, -1, name))) break;
    queue_column(rec, z);
    clk_charge(counter, 6);
  }
  mem_free(env->allocator, &chosen);
  if (!st) st = pre_rebuild_from_rows(env, rec, nullptr);
  if (!st) st = mip_index_indicators_by_indicator_column(env, set, rec->col_cap, 1);
  if (!st) st = mip_index_indicators_by_constrained_column(env, set, rec->col_cap, 1);
  if (!st) mip_set_indicator_column_bits(set, rec->col_flags);
  if (st) mip_free_indicator_set(env, &rec->indicators);
  return st;
}
