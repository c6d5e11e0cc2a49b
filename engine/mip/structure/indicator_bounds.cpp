// indicator_bounds: the bounds that indicator columns imply in the search.  An
// indicator "z at its active value implies s (sense) r" turns into a bound on
// s as soon as z is fixed at that value, and can be forgotten once z is fixed
// at the other one.  Three services: the extension of a bound-change list
// (branching changes, strong-branching trials) by the changes its fixings
// imply, repeated through the changes it adds; the direct application to a
// pair of bound arrays, following chains through constrained columns that are
// indicator columns themselves; and big-M rows with a capped M for relaxations
// that know nothing of indicators.
#include "mip/structure/indicator_bounds.h"

#include <algorithm>
#include <cmath>

#include "mip/records/bound_changes.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;

// The LP's bound of column j in the unscaled space.
double unscaled(const vrnlp *lp, int j, double b) {
  const double *s = lp->data->colscale_applied;
  if (!s || !lp_is_scaled(lp) || std::fabs(b) >= 1e20 || b == 0.0) return b;
  return b / s[j];
}

// Records the bound r of sense 'L' (raise the lower) or 'U' (lower the upper)
// on column s in the output list: an entry already there is tightened, else a
// new one is appended while the list has room.
void record_bound(BoundChangeList *out, int32_t *flags, int s, char sense, double r, WorkCounter *counter) {
  const int bit = sense == 'L' ? 1 : 2;
  if (flags[s] & bit) {
    int k = 0;
    for (; k < out->count; ++k)
      if (out->column[k] == s && out->sense[k] == sense) break;
    clk_charge(counter, 2u * static_cast<uint64_t>(k + 1));
    if (k < out->count) {
      if (sense == 'L' ? r > out->value[k] + kTiny : r < out->value[k] - kTiny) out->value[k] = r;
      return;
    }
  }
  if (out->count >= out->capacity) return;  // the caller sized the list; a full one takes nothing more
  out->column[out->count] = s;
  out->sense[out->count] = sense;
  out->value[out->count] = r;
  ++out->count;
  flags[s] |= bit;
}

// The changes the indicators of column c imply when c is fixed at `value`
// (1 or 0).
void implications_of_fixing(const vrnlp *lp, const IndicatorSet *set, int c, int value, int32_t *flags,
                            BoundChangeList *out, WorkCounter *counter) {
  if (!set->by_indicator_start || !set->by_indicator_entries) return;
  const uint32_t b = set->by_indicator_start[c], e = set->by_indicator_start[c + 1];
  clk_charge(counter, 5u * static_cast<uint64_t>(e - b));
  for (uint32_t p = b; p < e; ++p) {
    const int i = set->by_indicator_entries[p];
    if (set->skip && set->skip[i]) continue;
    if (set->state[i] != (value == 1 ? 1 : -1)) continue;
    const int s = set->constrained_column[i];
    const double r = set->rhs[i];
    const char sense = set->sense[i];
    bool lower = false, upper = false;
    if (!lp) {
      lower = sense == 'G' || sense == 'E';
      upper = sense == 'L' || sense == 'E';
    } else {
      const double l = unscaled(lp, s, lp->data->lb[s]), u = unscaled(lp, s, lp->data->ub[s]);
      if (sense == 'G') {
        lower = r > l + kTiny;
      } else if (sense == 'L') {
        upper = r < u - kTiny;
      } else if (r > l + kTiny) {
        lower = true;
        upper = r < u - kTiny;
      } else {
        upper = r < u - kTiny;
      }
    }
    if (lower) record_bound(out, flags, s, 'L', r, counter);
    if (upper) record_bound(out, flags, s, 'U', r, counter);
  }
}

}  // namespace

void mip_extend_bound_changes_by_indicators(const vrnlp *lp, const IndicatorSet *set, int n, const int32_t *columns,
                                            const char *senses, const double *values, int32_t *column_flags,
                                            BoundChangeList *out, WorkCounter *counter) {
  out->count = 0;
  if (!set || set->count == 0) return;
  clk_charge(counter, 2u * static_cast<uint64_t>(std::max(n, 0)));
  for (int k = 0; k < n; ++k) {
    const int c = columns[k];
    if (c < 0) continue;
    const char s = senses[k];
    if ((s == 'B' || s == 'L') && values[k] == 1.0) {
      implications_of_fixing(lp, set, c, 1, column_flags, out, counter);
    } else if ((s == 'B' || s == 'U') && values[k] == 0.0) {
      implications_of_fixing(lp, set, c, 0, column_flags, out, counter);
    }
  }
  // The changes added may fix indicator columns in turn.
  for (int k = 0; k < out->count; ++k) {
    const int c = out->column[k];
    const char s = out->sense[k];
    const double v = out->value[k];
    if ((s == 'L' || s == 'B') && v >= 1.0) implications_of_fixing(lp, set, c, 1, column_flags, out, counter);
    else if ((s == 'U' || s == 'B') && v <= 0.0) implications_of_fixing(lp, set, c, 0, column_flags, out, counter);
  }
  clk_charge(counter, 2u * static_cast<uint64_t>(out->count));
  for (int k = 0; k < out->count; ++k) column_flags[out->column[k]] = 0;
}

void mip_apply_indicator_bounds(Environment *env, IndicatorSet *set, double *lower, double *upper, int32_t *queue,
                                int queue_capacity, int keep_flags) {
  if (!set || set->count == 0) return;
  const double eprhs = env->lp_params->eprhs;
  WorkCounter *counter = env_counter(env);
  int head = 0, tail = 0;
  const bool indexed = set->by_indicator_start && set->by_indicator_entries;
  // Visits indicator i; false once the bounds of its constrained column cross.
  auto visit = [&](int i) -> bool {
    if (set->skip && set->skip[i]) return true;
    const int state = set->state[i];
    if (state != 1 && state != -1 && state != 4) return true;
    const int z = set->indicator_column[i];
    bool active = state == 4;
    if (!active) {
      if (z < 0) return true;
      int fixed = -1;
      if (lower[z] >= 1.0) fixed = 1;
      else if (upper[z] <= 0.0) fixed = 0;
      if (fixed < 0) return true;
      active = (fixed == 1 && state > 0) || (fixed == 0 && state < 0);
      if (!keep_flags && set->skip) set->skip[i] = 1;
    }
    if (!active) return true;
    const int s = set->constrained_column[i];
    const double r = set->rhs[i];
    const char sense = set->sense[i];
    bool changed = false;
    if ((sense == 'L' || sense == 'E') && upper[s] > r + kTiny) {
      upper[s] = (r < lower[s] && lower[s] - r < kTiny) ? lower[s] : r;
      changed = true;
    }
    if ((sense == 'G' || sense == 'E') && r > lower[s] + kTiny) {
      lower[s] = (r > upper[s] && r - upper[s] < kTiny) ? upper[s] : r;
      changed = true;
    }
    if (upper[s] < lower[s] - eprhs) return false;
    if (upper[s] - lower[s] <= kTiny) {
      const double v = changed && sense == 'E' ? r : 0.5 * (lower[s] + upper[s]);
      lower[s] = upper[s] = v;
    }
    if (changed && indexed && queue) {
      const uint32_t b = set->by_indicator_start[s], e = set->by_indicator_start[s + 1];
      for (uint32_t p = b; p < e && tail < queue_capacity; ++p) queue[tail++] = set->by_indicator_entries[p];
    }
    return true;
  };
  clk_charge(counter, 4u * static_cast<uint64_t>(set->count));
  for (int i = 0; i < set->count; ++i)
    if (!visit(i)) return;
  while (head < tail) {
    clk_charge(counter, 2);
    if (!visit(queue[head++])) return;
  }
}

int mip_add_capped_indicator_rows(Environment *env, const IndicatorSet *set, vrnlp *lp, double cap) {
  int st = 0;
  if (set) {
    clk_charge(env_counter(env), 9u * static_cast<uint64_t>(set->count));
    const ProblemData *d = lp->data;
    for (int i = 0; i < set->count && !st; ++i) {
      const int state = set->state[i];
      if (set->linked_row[i] >= 0 || (state != 1 && state != -1)) continue;
      const int z = set->indicator_column[i], s = set->constrained_column[i];
      const double r = set->rhs[i];
      const double l = unscaled(lp, s, d->lb[s]), u = unscaled(lp, s, d->ub[s]);
      const char sense = set->sense[i];
      const int64_t beg = 0;
      const int ind[2] = {z, s};
      if (sense == 'L' || sense == 'E') {
        const double m = std::min(std::fabs(u - r), cap);
        const double val[2] = {state == 1 ? m : -m, 1.0};
        const double rhs = state == 1 ? r + m : r;
        const char row_sense = 'L';
        st = lp_add_rows(env, lp, 0, 1, 2, &rhs, &row_sense, &beg, ind, val, nullptr, nullptr);
      }
      if (!st && (sense == 'G' || sense == 'E')) {
        const double m = std::min(std::fabs(r - l), cap);
        const double val[2] = {state == 1 ? -m : m, 1.0};
        const double rhs = state == 1 ? r - m : r;
        const char row_sense = 'G';
        st = lp_add_rows(env, lp, 0, 1, 2, &rhs, &row_sense, &beg, ind, val, nullptr, nullptr);
      }
    }
  }
  const int qst = lp_prepare_query(env, lp);
  return st ? st : qst;
}
