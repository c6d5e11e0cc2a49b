// cone_reduction: the bound reductions the cones of the presolve record
// allow inside the presolve passes.
//
// With the working bounds, each live cone's slack is the largest head value
// squared less the constant and the smallest body magnitudes squared.  A
// negative slack proves the problem infeasible (1117); a cone with one member
// left bounds that member and goes; a tight cone (slack below 1e4 eps^2)
// sends its head to its upper bound and its body members to their values of
// smallest magnitude, which fixes them.  Passes repeat while a cone was
// tight or down to one member, at most once per live cone.  The cone bits of
// the column flags are rebuilt at the end.
#include <algorithm>
#include <cmath>

#include "presolve/presolve.h"
#include "qcp/cone_presolve.h"
#include "runtime/runtime.h"

namespace {

bool is_infinite(double v) { return v >= kInf || v <= -kInf; }

constexpr int kRemove = -1, kBounded = -2, kTight = -3, kSingle = -4;

bool is_active_cone(const PresolveRecord *rec, const int *status, int i) {
  return rec->cone_map[i] >= 0 && status[i] >= 0;
}

bool integer_column(const PresolveRecord *rec, int j) {
  if (!rec->col_type) return false;
  const char t = rec->col_type[j];
  return t == 'B' || t == 'I' || t == 'N';
}

// Stores new bounds of column j in the working arrays and the record's own.
void store_bounds(PresolveRecord *rec, double *lb, double *ub, int j, double lo, double hi) {
  lb[j] = lo;
  ub[j] = hi;
  if (lb != rec->lb || ub != rec->ub) {
    rec->lb[j] = lo;
    rec->ub[j] = hi;
  }
}

}  // namespace

int qc_push_cone_bound_record(Environment *env, PresolveRecord *rec, int kind, int cone, int col_code, double v1,
                              double v2, double v3) {
  const int32_t payload = cone;
  return pre_push_cone_record(env, rec, kind, col_code, v1, v2, v3, 1, &payload, nullptr);
}

int qc_presolve_cone_bounds(Environment *env, PresolveRecord *rec, double *lb, double *ub) {
  ConeRecord *cr = rec->cones;
  if (!cr || cr->removed_count >= cr->slot_count || !cr->col_cnt) return 0;
  const int slots = cr->slot_count, n = std::min(cr->col_count, rec->orig_cols);
  const double eps = rec->eprhs, delta = 1e4 * eps * eps;
  const double e_int = std::max(env->mip_params ? env->mip_params->epint : 1e-5, 1e-5);
  MemBlock<double> slack(env, slots);
  MemBlock<int> members(env, slots), status(env, slots);
  if (!slack.p || !members.p || !status.p) return VRNERR_NO_MEMORY;
  uint64_t work = 0;
  for (int i = 0; i < slots; ++i) status.p[i] = 0;
  int st = 0;
  const int passes = std::max(cr->active_count, 1);
  int64_t removed_here = 0;
  for (int pass = 0; pass < passes && !st; ++pass) {
    // 1. Slacks.
    for (int a = 0; a < cr->active_count; ++a) {
      const int i = cr->active[a];
      if (status.p[i] >= 0) slack.p[i] = -cr->constant[i], members.p[i] = 0;
    }
    for (int j = 0; j < n && !st; ++j) {
      if (rec->col_active[j] < 0 || cr->col_cnt[j] <= 0) continue;
      for (int64_t k = cr->col_beg[j]; k < cr->col_beg[j] + cr->col_cnt[j]; ++k) {
        const int code = cr->col_list[k];
        const int i = code < 0 ? ~code : code;
        if (!is_active_cone(rec, status.p, i)) continue;
        ++members.p[i];
        if (code < 0) {
          if (ub[j] < -eps) { st = 1117; break; }
          if (ub[j] < 0) store_bounds(rec, lb, ub, j, std::min(lb[j], 0.0), 0.0);
          slack.p[i] += is_infinite(ub[j]) ? 1e40 : ub[j] * ub[j];
        } else if (lb[j] >= 0) {
          slack.p[i] -= lb[j] * lb[j];
        } else if (ub[j] <= 0) {
          slack.p[i] -= ub[j] * ub[j];
        }
      }
      work += 2u + 2u * static_cast<uint64_t>(cr->col_cnt[j]);
    }
    if (st) break;
    // 2. Statuses.
    bool any = false;
    for (int a = 0; a < cr->active_count && !st; ++a) {
      const int i = cr->active[a];
      if (status.p[i] < 0) continue;
      if (slack.p[i] < -eps) st = 1117;
      else if (members.p[i] == 0) status.p[i] = kRemove;
      else if (members.p[i] == 1) status.p[i] = kSingle, any = true;
      else if (slack.p[i] < delta) status.p[i] = kTight, any = true;
    }
    if (st || !any) break;
    // 3.-5. Bounds.
    for (int j = 0; j < n && !st; ++j) {
      if (rec->col_active[j] < 0 || cr->col_cnt[j] <= 0) continue;
      double lo = lb[j], hi = ub[j];
      bool body_not_tight = false;
      for (int64_t k = cr->col_beg[j]; k < cr->col_beg[j] + cr->col_cnt[j] && !st; ++k) {
        const int code = cr->col_list[k];
        const bool head = code < 0;
        const int i = head ? ~code : code;
        if (rec->cone_map[i] < 0) continue;
        // The bound a cone implies for its last member, or for each member of
        // a tight cone, holds the cone's dual (a cone loaded with one member
        // too: its quadratic row, not a bound, is in the problem), which the
        // records hand to the cone part.
        const bool records = rec->qc_duals != 0;
        const int s = status.p[i];
        if (!head && s != kTight) body_not_tight = true;
        if (head && s == kSingle) {
          status.p[i] = kBounded;
          const double t = std::sqrt(std::max(0.0, cr->constant[i]));
          if (t > lo) {
            if (records) st = qc_push_cone_bound_record(env, rec, PK_CONE_IMPLIED_LOWER, i, ~j, lo, t, 0.0);
            lo = t;
          }
        } else if (head && s == kTight) {
          // The cone holds the head at least at its upper bound (at 0 its
          // share of the cone's dual, 2μ t, is 0: no record).
          if (ub[j] > lo && ub[j] > 0 && records)
            st = qc_push_cone_bound_record(env, rec, PK_CONE_IMPLIED_LOWER, i, ~j, lo, ub[j], 0.0);
          lo = std::max(ub[j], lo);
        } else if (!head && s == kSingle) {
          status.p[i] = kBounded;
          const double t = std::sqrt(std::max(0.0, -cr->constant[i]));
          if (hi > t) {
            if (lo < -t) {
              if (records) st = qc_push_cone_bound_record(env, rec, PK_CONE_IMPLIED_BOTH, i, j, 0.0, -t, t);
              lo = -t;
              hi = t;
            } else {
              if (records) st = qc_push_cone_bound_record(env, rec, PK_CONE_IMPLIED_UPPER, i, j, hi, 0.0, t);
              hi = t;
            }
          } else if (lo < -t) {
            if (records) st = qc_push_cone_bound_record(env, rec, PK_CONE_IMPLIED_LOWER, i, j, lo, -t, 0.0);
            lo = -t;
          }
        } else if (!head && s == kTight) {
          // The cone holds the member at most at its value of least magnitude
          // (at 0 its share of the cone's dual, 2μ x, is 0: no record).
          if (lb[j] >= 0) {
            if (lb[j] < hi && lb[j] > 0 && records)
              st = qc_push_cone_bound_record(env, rec, PK_CONE_IMPLIED_UPPER, i, j, hi, 0.0, lb[j]);
            hi = std::min(lb[j], hi);
          } else if (ub[j] <= 0) {
            if (ub[j] > lo && ub[j] < 0 && records)
              st = qc_push_cone_bound_record(env, rec, PK_CONE_IMPLIED_LOWER, i, j, lo, ub[j], 0.0);
            lo = std::max(ub[j], lo);
          } else {
            // At 0 inside its bounds the member's price is no bound's: at
            // the cone's apex it is the cone's normal, so the record hands
            // it to the cone part.
            if (records && lo < 0 && hi > 0)
              st = qc_push_cone_bound_record(env, rec, PK_CONE_IMPLIED_BOTH, i, j, 0.0, 0.0, 0.0);
            hi = std::min(0.0, hi), lo = std::max(0.0, lo);
          }
        }
      }
      work += 4u + 3u * static_cast<uint64_t>(cr->col_cnt[j]);
      if (st) break;
      const int code = body_not_tight ? j : ~j;
      if (integer_column(rec, j)) {
        lo = std::ceil(lo - e_int);
        hi = std::floor(hi + e_int);
      }
      if (lo > hi + eps) { st = 1117; break; }
      if (hi - lo < 1e-10) {
        store_bounds(rec, lb, ub, j, lo, lo);
        st = pre_fix_cone_column(env, rec, j, lo);
      } else if (lo > lb[j] + 1e-10 || hi < ub[j] - 1e-10) {
        if (rec->qc_duals && lo > rec->lb[j])
          st = pre_push_cone_record(env, rec, PK_CONE_LOWER, code, rec->lb[j], lo, 0.0, 0, nullptr, nullptr);
        if (!st && rec->qc_duals && hi < rec->ub[j])
          st = pre_push_cone_record(env, rec, PK_CONE_UPPER, code, rec->ub[j], hi, 0.0, 0, nullptr, nullptr);
        if (st) break;
        const double nlo = std::max(lo, lb[j]), nhi = std::min(hi, ub[j]);
        if (lb == rec->lb && ub == rec->ub) {
          pre_set_column_bound(rec, j, 'L', rec->counter, nlo);
          pre_set_column_bound(rec, j, 'U', rec->counter, nhi);
        } else {
          store_bounds(rec, lb, ub, j, nlo, nhi);
        }
        pre_queue_neighbours(rec, j, 1, 0);
      }
    }
    // 6. Statuses below -1 become -1.
    for (int a = 0; a < cr->active_count; ++a) {
      const int i = cr->active[a];
      if (status.p[i] < kRemove) status.p[i] = kRemove;
    }
  }
  if (st) {
    clk_charge(rec->counter, work);
    return st;
  }
  // 7. Cones with a negative status go.
  int kept = 0;
  for (int a = 0; a < cr->active_count; ++a) {
    const int i = cr->active[a];
    if (status.p[i] < 0) {
      rec->cone_map[i] = -1;
      ++cr->removed_count;
      ++removed_here;
    } else {
      cr->active[kept++] = i;
    }
  }
  cr->active_count = kept;
  rec->rows_removed += 0;
  rec->bound_changes += removed_here;
  // 8. Cone lists and bits.
  for (int j = 0; j < n; ++j) {
    if (rec->col_flags) rec->col_flags[j] &= ~(PRE_COL_IN_CONE | PRE_COL_CONE_BODY | PRE_COL_CONE_HEAD);
    if (rec->col_active[j] < 0 || cr->col_cnt[j] <= 0) continue;
    int64_t w = cr->col_beg[j];
    for (int64_t k = cr->col_beg[j]; k < cr->col_beg[j] + cr->col_cnt[j]; ++k) {
      const int code = cr->col_list[k];
      const int i = code < 0 ? ~code : code;
      if (rec->cone_map[i] < 0) continue;
      cr->col_list[w++] = code;
      if (!rec->col_flags) continue;
      if (lb[j] < 0) rec->col_flags[j] |= PRE_COL_IN_CONE | PRE_COL_CONE_BODY | PRE_COL_CONE_HEAD;
      else rec->col_flags[j] |= PRE_COL_IN_CONE | (code < 0 ? PRE_COL_CONE_HEAD : PRE_COL_CONE_BODY);
    }
    cr->col_cnt[j] = static_cast<int32_t>(w - cr->col_beg[j]);
    // A column in no live cone is a linear column again.
    if (cr->col_cnt[j] == 0 && rec->col_protected && rec->col_protected[j] == PRE_MARK_CONE) {
      rec->col_protected[j] = 0;
      pre_queue_neighbours(rec, j, 1, 0);
    }
  }
  work += 3u * static_cast<uint64_t>(n);
  clk_charge(rec->counter, work);
  return 0;
}
