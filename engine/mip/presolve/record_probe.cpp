// record_probe: probing on the binary columns of the presolve record.
//
// For a binary x_j the two tentative fixings x_j = 0 and x_j = 1 are each
// propagated one level through the rows of x_j, the tentative bounds written
// straight into the record's bound arrays through reversible arrays (L0, U0
// for x_j = 0, L1, U1 for x_j = 1) and undone before the next step.  What
// follows is kept:
//   - a fixing that makes a row infeasible fixes x_j at the other value;
//   - a bound implied under both values becomes a bound (for a binary: a
//     fixing); the weaker of the two implied values is taken;
//   - a column driven to its upper bound by one value and to its lower bound
//     by the other is an affine function of x_j: the link goes into the
//     record's forest and is substituted out at the end of the call;
//   - a row that one fixing leaves with slack lets the coefficient of x_j be
//     strengthened (the row unchanged at integral x_j, tighter in between).
//
// Rows are propagated in the order of decreasing range contribution
// |(ub - lb) a| (each flagged row is sorted so at the start and back into
// column order at the end), so a scan stops at the first entry that cannot
// move.  Rows longer than 500 entries are not propagated.  The effort E (row
// entries examined) runs against B m with B = 50 (stored row counts) + 100000
// and a multiplier m that follows the success per probed column (0.1 .. 10);
// bit 2 of hidden parameter 1159 removes both limits.
#include "mip/presolve/road.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "presolve/presolve.h"
#include "runtime/runtime.h"
#include "mip/structure/reversible.h"
#include "problem/problem.h"
#include "virnolib.h"

namespace {

constexpr double kInfAct = 1e20;

// Row marks of one probe (kept apart from the row counts).
constexpr signed char kMarkLong = -30;     // longer than the row-length limit: not propagated
constexpr signed char kMarkForcing = -20;  // forcing under this probe
constexpr signed char kMarkChanged = -10;  // the probed column's coefficient changed

struct ProbeWork {
  PresolveRecord *rec;
  WorkCounter *counter;
  double tol, inttol;
  int row_limit;
  char *flag;          // [rows] row holds a candidate binary (sorted by range)
  signed char *mark;   // [rows] marks of the current probe
  int *col_rows;       // [rows] rows of the probed column, copied
  double *col_vals;    // [rows] and its coefficients
  int ncol;
  int *queue_items, *queue_marks;  // [cols] the link queue
  IndexQueue queue;
  double E;            // effort: row entries examined
};

// A column the caller protected (mark 1) is never fixed, linked or removed.
bool user_protected(const PresolveRecord *rec, int j) { return rec->col_protected && rec->col_protected[j] == 1; }

bool binary_candidate(const PresolveRecord *rec, int j, double inttol) {
  return rec->col_type[j] == 'B' && rec->col_active[j] > 0 && rec->lb[j] < inttol && rec->ub[j] > 1 - inttol &&
         !user_protected(rec, j);
}

bool row_has_upper(const PresolveRecord *rec, int i) { return std::fabs(rec->row_hi[i]) < kInfAct; }
bool row_has_lower(const PresolveRecord *rec, int i) { return std::fabs(rec->row_lo[i]) < kInfAct; }
bool row_is_equality(const PresolveRecord *rec, int i) {
  return rec->row_lo[i] == rec->row_hi[i] && row_has_upper(rec, i);
}

// Copies the active rows of column j (with their coefficients) into the
// work's list.
void gather_column(ProbeWork *w, int j) {
  const PresolveRecord *rec = w->rec;
  w->ncol = 0;
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    const int i = rec->col_ind[k];
    if (rec->row_active[i] <= 0 || rec->col_val[k] == 0) continue;
    w->col_rows[w->ncol] = i;
    w->col_vals[w->ncol++] = rec->col_val[k];
  }
  clk_charge(w->counter, static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]) + 1u);
}

// The stored activity bounds of row i with x_j moved from [0, 1] to v.
void activity_with(const PresolveRecord *rec, int i, double a, int v, double *H, double *I) {
  double h = rec->row_max_act[i], l = rec->row_min_act[i];
  if (v == 0) {
    if (a > 0) h -= a;
    else l -= a;
  } else {
    if (a > 0) l += a;
    else h += a;
  }
  *H = rec->row_max_inf[i] > 0 ? kInfAct : h;
  *I = rec->row_min_inf[i] > 0 ? -kInfAct : l;
}

// The first active entry of row i (its largest range contribution once the
// row is sorted).
double first_range(const PresolveRecord *rec, int i) {
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    const int c = rec->row_ind[k];
    if (rec->col_active[c] < 0 || rec->row_val[k] == 0) continue;
    return std::fabs((rec->ub[c] - rec->lb[c]) * rec->row_val[k]);
  }
  return 0;
}

int row_count(const PresolveRecord *rec, int i) { return std::max(rec->row_active[i], 0); }

// Probes x_j = v with the bound arrays L, U; *infeasible on return.
int probe_value(Environment *env, ProbeWork *w, int j, int v, ReversibleArray *L, ReversibleArray *U) {
  PresolveRecord *rec = w->rec;
  const double tol = w->tol;
  gather_column(w, j);
  // 1. Quick test: a row that the fixing makes tight.
  bool tight = false;
  for (int t = 0; t < w->ncol && !tight; ++t) {
    const int i = w->col_rows[t];
    double H, I;
    activity_with(rec, i, w->col_vals[t], v, &H, &I);
    const double O = first_range(rec, i);
    if (row_has_upper(rec, i) && rec->row_hi[i] + tol - I < O) tight = true;
    if (row_has_lower(rec, i) && tol - rec->row_lo[i] + H < O) tight = true;
    clk_charge(w->counter, 5u);
  }
  if (!tight) return 0;
  // 2. The tentative fixing.
  if (v == 0) mip_revarray_set(U, j, 0.0);
  else mip_revarray_set(L, j, 1.0);
  const double g = std::max(w->inttol, 1e-5);
  bool infeasible = false;
  // 4. One level of propagation.
  for (int t = 0; t < w->ncol; ++t) {
    const int i = w->col_rows[t];
    if (row_count(rec, i) > w->row_limit) w->mark[i] = kMarkLong;
  }
  for (int t = 0; t < w->ncol && !infeasible; ++t) {
    const int i = w->col_rows[t];
    if (w->mark[i] != 0 || rec->row_active[i] <= 0) continue;
    const double a = w->col_vals[t];
    double H, I;
    activity_with(rec, i, a, v, &H, &I);
    bool recomputed = false;
    if (std::fabs(a) > 1e6 && (std::fabs(I / a) < 1e-10 || std::fabs(H / a) < 1e-10)) {
      pre_row_activity_from_bounds(rec, i, &H, &I, w->counter);
      w->E += row_count(rec, i);
      recomputed = true;
    }
    for (int side = 0; side < 2 && w->mark[i] == 0; ++side) {
      double s, u;
      if (side == 0) {
        if (!row_has_upper(rec, i) || !(I > -kInfAct)) continue;
        s = 1;
        u = rec->row_hi[i] - I;
      } else {
        if (!row_has_lower(rec, i) || !(H < kInfAct)) continue;
        s = -1;
        u = H - rec->row_lo[i];
      }
      const int64_t b0 = rec->row_beg[i], b1 = rec->row_beg[i + 1];
      // A side the fixing leaves violated beyond the tolerance: the value is
      // infeasible (a forcing row would not show it).
      if (u < -100 * tol) {
        infeasible = true;
        break;
      }
      if (u < 1e-10) {
        // Forcing: every other column to the bound of its least contribution.
        w->mark[i] = kMarkForcing;
        for (int64_t k = b0; k < b1; ++k) {
          const int c = rec->row_ind[k];
          const double ak = rec->row_val[k];
          if (rec->col_active[c] < 0 || ak == 0) continue;
          const double lk = rec->lb[c], uk = rec->ub[c];
          if (!(lk < uk) || std::fabs(s * ak) <= tol || std::fabs((uk - lk) * s * ak) <= tol) continue;
          if (s * ak > 0) mip_revarray_set(U, c, lk);
          else mip_revarray_set(L, c, uk);
        }
        w->E += static_cast<double>(b1 - b0);
        clk_charge(w->counter, 4u * static_cast<uint64_t>(b1 - b0));
        continue;
      }
      int64_t scanned = 0;
      for (int64_t k = b0; k < b1; ++k) {
        const int c = rec->row_ind[k];
        const double ak = rec->row_val[k];
        if (c == j || rec->col_active[c] < 0 || ak == 0) continue;
        ++scanned;
        const double wv = s * ak;
        const double lo = mip_revarray_prior_value(L, c), hi = mip_revarray_prior_value(U, c);
        if (std::fabs(wv) < tol || (std::fabs((hi - lo) * wv) < tol + u && lo != hi)) break;
        const double q = u / wv;
        const bool integer = pre_col_is_integer(rec, c);
        if (wv > 0) {
          double tb = (recomputed ? rec->lb[c] : lo) + q;
          const double ubc = rec->ub[c];
          if (!integer) {
            if (ubc - tb < (q + 1) * 1e-10 || tb > 1e10) continue;
          } else {
            if (!(ubc - tb > g)) continue;
            tb = std::floor(tb + g);
            if (tb > 2.1e9) continue;
          }
          if (tb < ubc) mip_revarray_set(U, c, tb);
        } else {
          double tb = (recomputed ? rec->ub[c] : hi) + q;
          const double lbc = rec->lb[c];
          if (!integer) {
            if (tb - lbc < (1 - q) * 1e-10 || tb < -1e10) continue;
          } else {
            if (!(tb - lbc > g)) continue;
            tb = std::ceil(tb - g);
            if (tb < -2.1e9) continue;
          }
          if (tb > lbc) mip_revarray_set(L, c, tb);
        }
      }
      w->E += static_cast<double>(scanned);
      clk_charge(w->counter, 4u * static_cast<uint64_t>(scanned) + 1u);
    }
  }
  // 5. Coefficient strengthening of x_j (not in equality or ranged rows).
  const double O = 100 * tol;
  for (int t = 0; t < w->ncol && !infeasible; ++t) {
    const int i = w->col_rows[t];
    if (w->mark[i] != 0 || rec->row_active[i] <= 0) continue;
    double M, mm;
    pre_row_activity_from_bounds(rec, i, &M, &mm, w->counter);
    double amax = 0, amin = 1e300, a2 = 1e300;
    bool continuous = false;
    const int64_t b0 = rec->row_beg[i], b1 = rec->row_beg[i + 1];
    for (int64_t k = b0; k < b1; ++k) {
      const int c = rec->row_ind[k];
      const double ak = rec->row_val[k];
      if (rec->col_active[c] < 0 || ak == 0 || rec->ub[c] - rec->lb[c] < 1e-10) continue;
      if (!pre_col_is_integer(rec, c)) {
        continuous = true;
        break;
      }
      const double x = std::fabs(ak);
      amax = std::max(amax, x);
      if (x < amin) {
        a2 = rec->col_type[c] == 'I' ? x : amin;
        amin = x;
      } else if (x < a2) {
        a2 = x;
      }
    }
    if (continuous) amin = a2 = 0;
    amin = std::min(amin, amax);
    a2 = std::min(a2, amax);
    w->E += row_count(rec, i);
    clk_charge(w->counter, 3u * static_cast<uint64_t>(b1 - b0) + 1u);
    const bool up = row_has_upper(rec, i), dn = row_has_lower(rec, i);
    if ((up && mm > rec->row_hi[i] + O) || (dn && M < rec->row_lo[i] - O)) {
      infeasible = true;
      break;
    }
    if (up == dn) continue;  // equality, ranged or free rows are left alone
    const double a = t < w->ncol ? w->col_vals[t] : 0;
    double d = 0, anew = a, rhs_shift = 0;
    if (up) {
      const double rhs = rec->row_hi[i];
      if (M < rhs - O) d = rhs - M;
      else if (M > rhs + O && M - amin < rhs - O) d = amin + rhs - M;
      else if (amax + mm < rhs - O && rhs + O < amin + a2 + mm) d = rhs - amax - mm;
      if (d > 0) {
        if (v == 1) anew = a + d;
        else {
          anew = a - d;
          rhs_shift = -d;
        }
      }
    } else {
      const double rhs = rec->row_lo[i];
      if (mm > rhs + O) d = mm - rhs;
      else if (mm < rhs - O && amin + mm > rhs + O) d = amin + mm - rhs;
      else if (rhs + O < M - amax && M - amin - a2 < rhs - O) d = M - rhs - amax;
      if (d > 0) {
        if (v == 1) anew = a - d;
        else {
          anew = a + d;
          rhs_shift = d;
        }
      }
    }
    if (!(d > 0)) continue;
    if (std::fabs(anew / d) < 1e-10 || std::fabs(anew) < 1e-13) anew = 0;
    pre_chg_row_coef(rec, i, j, a, anew, w->counter);
    w->col_vals[t] = anew;
    if (up) rec->row_hi[i] += rhs_shift;
    else rec->row_lo[i] += rhs_shift;
    w->mark[i] = kMarkChanged;
  }
  // 6. Crossing tentative bounds.
  for (int s = 0; s < 2 && !infeasible; ++s) {
    const ReversibleArray *A = s ? U : L;
    for (int k = 0; k < A->changed_count; ++k) {
      const int c = A->changed_index[k];
      if (rec->ub[c] < rec->lb[c] - 100 * tol) {
        infeasible = true;
        break;
      }
    }
  }
  // 7. Undo; the tentative bounds stay readable in the saved slots.
  mip_revarray_undo(L, w->counter);
  mip_revarray_undo(U, w->counter);
  // 8. The marks go; rows whose coefficient changed are normalised again.
  for (int t = 0; t < w->ncol; ++t) {
    const int i = w->col_rows[t];
    if (w->mark[i] == kMarkChanged) {
      pre_sort_row_by_range(rec, i, w->counter);
      pre_recompute_row_activity(rec, i, w->counter);
      w->E += 2.0 * row_count(rec, i);
    }
    w->mark[i] = 0;
  }
  int status = 0;
  if (infeasible) {
    // 9. The other value.
    mip_revarray_reset(L);
    mip_revarray_reset(U);
    status = pre_fix_column(env, rec, j, v == 0 ? rec->ub[j] : rec->lb[j]);
    if (!status) status = pre_fix_column_at_bound(env, rec, j, v == 0 ? 1 : 0);
    for (int t = 0; t < w->ncol && !status; ++t) {
      const int i = w->col_rows[t];
      if (rec->row_active[i] < 0) continue;
      pre_sort_row_by_range(rec, i, w->counter);
      w->E += 2.0 * row_count(rec, i);
    }
  }
  return status;
}

// Slot of column c among the entries a probe changed (after the undo), or -1.
int undone_slot(const ReversibleArray *A, int c) {
  const int k = A->position[c];
  return k < A->undone_count && A->changed_index[k] == c ? k : -1;
}

void normalise_column_rows(ProbeWork *w, int k) {
  PresolveRecord *rec = w->rec;
  for (int64_t e = rec->col_beg[k]; e < rec->col_beg[k + 1]; ++e) {
    const int i = rec->col_ind[e];
    if (rec->row_active[i] < 0 || !w->flag[i]) continue;
    pre_sort_row_by_range(rec, i, w->counter);
    w->E += row_count(rec, i);
  }
}

// Fixes binary or integer/continuous column k at a bound or tightens it from
// what both probes implied on one side (lower: the smaller implied value).
int settle_both(Environment *env, ProbeWork *w, int k, bool lower, double t) {
  PresolveRecord *rec = w->rec;
  int st = 0;
  if (rec->col_active[k] < 0 || user_protected(rec, k)) return 0;
  if (rec->col_type[k] == 'B') {
    st = pre_fix_column(env, rec, k, lower ? rec->ub[k] : rec->lb[k]);
    if (!st) st = pre_fix_column_at_bound(env, rec, k, lower ? 1 : 0);
  } else if (lower) {
    if (!(t > rec->lb[k])) return 0;
    if (std::fabs(t - rec->ub[k]) <= 1e-10) {
      st = pre_fix_column(env, rec, k, rec->ub[k]);
      if (!st) st = pre_fix_column_at_bound(env, rec, k, 1);
    } else {
      st = pre_tighten_column_bounds(env, rec, k, -1, 0, nullptr, t, rec->ub[k]);
    }
  } else {
    if (!(t < rec->ub[k])) return 0;
    if (std::fabs(t - rec->lb[k]) <= 1e-10) {
      st = pre_fix_column(env, rec, k, rec->lb[k]);
      if (!st) st = pre_fix_column_at_bound(env, rec, k, 0);
    } else {
      st = pre_tighten_column_bounds(env, rec, k, -1, 0, nullptr, rec->lb[k], t);
    }
  }
  if (!st) normalise_column_rows(w, k);
  return st;
}

// After both probes of j: bounds implied by both values, then the links.
int probe_combine(Environment *env, ProbeWork *w, int j, ReversibleArray *L0, ReversibleArray *L1,
                  ReversibleArray *U0, ReversibleArray *U1) {
  PresolveRecord *rec = w->rec;
  AffineLinkForest *F = rec->link_forest;
  const bool root = F && j < F->count && F->parent[j] < 0;
  int st = 0;
  for (int side = 0; side < 2 && !st; ++side) {
    const bool lower = side == 0;
    const ReversibleArray *A1 = lower ? L1 : U1, *A0 = lower ? L0 : U0;
    for (int s = 1; s < A1->undone_count && !st; ++s) {
      const int k = A1->changed_index[s];
      const int s0 = undone_slot(A0, k);
      if (s0 < 1 || k == j) continue;
      const double t1 = A1->saved_value[s], t0 = A0->saved_value[s0];
      st = settle_both(env, w, k, lower, lower ? std::min(t0, t1) : std::max(t0, t1));
    }
    clk_charge(w->counter, 2u * static_cast<uint64_t>(A1->undone_count) + 1u);
    if (st || !root || rec->col_active[j] < 0) continue;
    // Links: k at ub under x_j = 0 and at lb under x_j = 1 (after the lower
    // side), or the mirror (after the upper side).
    const ReversibleArray *Aup = lower ? U1 : U0, *Alo = lower ? L0 : L1;
    for (int s = 1; s < Aup->undone_count; ++s) {
      const int k = Aup->changed_index[s];
      if (k == j || rec->col_active[k] < 0 || k >= F->count || F->parent[k] >= 0 || user_protected(rec, k)) continue;
      const int sl = undone_slot(Alo, k);
      if (sl < 1) continue;
      const double lk = rec->lb[k], uk = rec->ub[k];
      if (std::fabs(uk - lk) < 1e-10 || std::fabs(uk) >= kInfAct || std::fabs(lk) >= kInfAct) continue;
      if (std::fabs(Aup->saved_value[s] - lk) > 1e-10 || std::fabs(Alo->saved_value[sl] - uk) > 1e-10) continue;
      // lower side: x_k = ub_k + (lb_k - ub_k) x_j; upper side: x_k = lb_k + (ub_k - lb_k) x_j.
      const double a = lower ? lk - uk : uk - lk, b = lower ? uk : lk;
      int bc = 0, oc = 0;
      mip_link_forest_link(env, F, rec->col_type, k, j, rec->lb, a, b, rec->ub, &bc, &oc, &w->queue);
    }
    while (w->queue.count > 0) normalise_column_rows(w, mip_queue_pop(&w->queue));
  }
  return st;
}

// True when every flagged row is a set-packing or -partitioning row over
// binaries with coefficients of one magnitude (the clique reduction's).
bool all_clique_rows(const PresolveRecord *rec, const char *flag) {
  for (int i = 0; i < rec->orig_rows; ++i) {
    if (!flag[i]) continue;
    double Lm = -1;
    int npos = 0, nneg = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int c = rec->row_ind[k];
      const double a = rec->row_val[k];
      if (rec->col_active[c] < 0 || a == 0) continue;
      if (rec->col_type[c] != 'B') return false;
      if (Lm < 0) Lm = std::fabs(a);
      else if (std::fabs(std::fabs(a) - Lm) > 1e-10) return false;
      (a > 0 ? npos : nneg) += 1;
    }
    if (Lm <= 0) return false;
    const bool up = std::fabs(rec->row_hi[i]) < kInfAct, dn = std::fabs(rec->row_lo[i]) < kInfAct;
    const bool okL = up && std::fabs(rec->row_hi[i] / Lm - (1 - nneg)) <= 1e-10;
    const bool okG = dn && std::fabs(rec->row_lo[i] / Lm - (npos - 1)) <= 1e-10;
    if (up && dn && rec->row_lo[i] == rec->row_hi[i]) {
      if (!okL && !okG) return false;
    } else if (up && !dn) {
      if (!okL) return false;
    } else if (dn && !up) {
      if (!okG) return false;
    } else {
      return false;
    }
  }
  return true;
}

// True when column j is in an equality row with exactly two active entries
// (left to the aggregator).
bool in_two_entry_equality(const PresolveRecord *rec, int j) {
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    const int i = rec->col_ind[k];
    if (rec->row_active[i] == 2 && rec->col_val[k] != 0 && row_is_equality(rec, i)) return true;
  }
  return false;
}

void free_probe_work(Environment *env, ProbeWork *w) {
  mem_free(env->allocator, &w->flag);
  mem_free(env->allocator, &w->mark);
  mem_free(env->allocator, &w->col_rows);
  mem_free(env->allocator, &w->col_vals);
  mem_free(env->allocator, &w->queue_items);
  mem_free(env->allocator, &w->queue_marks);
}

}  // namespace

int pre_probe(Environment *env, vrnlp *lp, int incremental, double *effort) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec || !rec->col_type) return 0;
  const int m = rec->orig_rows, n = rec->orig_cols;
  if (m == 0 || n == 0) return 0;
  ProbeWork w{};
  w.rec = rec;
  w.counter = rec->counter;
  w.tol = rec->eprhs;
  w.inttol = std::max(rec->epint, 1e-10);
  const size_t M = static_cast<size_t>(m), N = static_cast<size_t>(n);
  int st = pre_ensure_link_forest(env, rec, nullptr);
  if (st) return st;
  w.flag = static_cast<char *>(mem_calloc(env->allocator, M, 1));
  w.mark = static_cast<signed char *>(mem_calloc(env->allocator, M, 1));
  w.col_rows = mem_alloc_n<int>(env, M);
  w.col_vals = mem_alloc_n<double>(env, M);
  w.queue_items = mem_alloc_n<int>(env, N);
  w.queue_marks = mem_alloc_n<int>(env, N);
  int *cand = mem_alloc_n<int>(env, N);
  char *in_list = static_cast<char *>(mem_calloc(env->allocator, N, 1));
  auto finish = [&](int status) {
    mem_free(env->allocator, &cand);
    mem_free(env->allocator, &in_list);
    free_probe_work(env, &w);
    mip_link_forest_free(env, &rec->link_forest);
    return status;
  };
  if (!w.flag || !w.mark || !w.col_rows || !w.col_vals || !w.queue_items || !w.queue_marks || !cand || !in_list)
    return finish(VRNERR_NO_MEMORY);
  // 2. Candidates: in queue mode with the incremental flag, the columns
  // changed and those of the rows changed since the end-of-pass steps last
  // ran, when few changed; else every column in index order.
  int ncand = 0;
  bool listed = false;
  if (incremental && rec->queue_mode && rec->col_mark2 && rec->col_queue2_len < n / 10 &&
      rec->row_queue2_len <= m / 5) {
    for (int q = 0; q < rec->col_queue2_len; ++q) {
      const int j = rec->col_queue2[q];
      if (rec->col_active[j] > 0 && !in_list[j]) {
        in_list[j] = 1;
        cand[ncand++] = j;
      }
    }
    for (int q = 0; q < rec->row_queue2_len; ++q) {
      const int i = rec->row_queue2[q];
      if (rec->row_active[i] < 0) continue;
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
        const int j = rec->row_ind[k];
        if (rec->col_active[j] > 0 && !in_list[j]) {
          in_list[j] = 1;
          cand[ncand++] = j;
        }
      }
    }
    listed = true;
  }
  if (!listed)
    for (int j = 0; j < n; ++j) cand[ncand++] = j;
  clk_charge(w.counter, 2u * static_cast<uint64_t>(ncand) + 1u);
  // 3. Flagged rows.
  int flagged = 0;
  if (listed) {
    for (int q = 0; q < ncand; ++q) {
      const int j = cand[q];
      if (!binary_candidate(rec, j, w.inttol)) continue;
      for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
        const int i = rec->col_ind[k];
        if (rec->row_active[i] > 0 && !w.flag[i]) {
          w.flag[i] = 1;
          ++flagged;
        }
      }
    }
  } else {
    for (int i = 0; i < m; ++i) {
      if (rec->row_active[i] <= 0) continue;
      bool integer = false;
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1] && !integer; ++k) {
        const int c = rec->row_ind[k];
        integer = rec->col_active[c] >= 0 && rec->row_val[k] != 0 && pre_col_is_integer(rec, c);
      }
      if (integer) {
        w.flag[i] = 1;
        ++flagged;
      }
    }
  }
  clk_charge(w.counter, static_cast<uint64_t>(m) + 1u);
  // 4. A model whose flagged rows are all clique rows is left to the clique
  // reduction.
  if (flagged <= 1 || all_clique_rows(rec, w.flag)) return finish(0);
  // The rows as loaded stay with the record before any row changes.
  if ((st = pre_keep_loaded_rows(env, rec))) return finish(st);
  // 5. Rows by decreasing range contribution.
  for (int i = 0; i < m; ++i)
    if (w.flag[i]) pre_sort_row_by_range(rec, i, w.counter);
  // 6. Limits.
  const bool unlimited = (env->lp_params->presolve_aggressive_bits & 2) != 0;
  double S = 0;
  for (int i = 0; i < m; ++i) S += rec->row_active[i];
  const double B = unlimited ? 1e75 : 50.0 * S + 100000.0;
  w.row_limit = unlimited ? 2100000000 : 500;
  const int64_t rows0 = rec->rows_removed, cols0 = rec->cols_removed, bounds0 = rec->bound_changes,
                coefs0 = rec->coefs_changed;
  const int links0 = mip_link_forest_link_count(rec->link_forest);
  // 7. The four reversible arrays (taken from the scratch stack, released in
  // the reverse order) and the link queue.
  ReversibleArray L0, U0, L1, U1;
  mip_revarray_init(&L0);
  mip_revarray_init(&U0);
  mip_revarray_init(&L1);
  mip_revarray_init(&U1);
  st = mip_revarray_setup(env, &L0, n, rec->lb);
  if (!st) st = mip_revarray_setup(env, &U0, n, rec->ub);
  if (!st) st = mip_revarray_setup(env, &L1, n, rec->lb);
  if (!st) st = mip_revarray_setup(env, &U1, n, rec->ub);
  if (!st) mip_queue_init(&w.queue, n, w.queue_items, w.queue_marks, w.counter);
  double mult = 1;
  int64_t probed = 0;
  for (int q = 0; q < ncand && !st && w.E < B * mult; ++q) {
    const int j = cand[q];
    if (!binary_candidate(rec, j, w.inttol) || in_two_entry_equality(rec, j)) continue;
    ++probed;
    mip_revarray_reset(&L0);
    mip_revarray_reset(&U0);
    mip_revarray_reset(&L1);
    mip_revarray_reset(&U1);
    if (rec->col_active[j] >= 0) st = probe_value(env, &w, j, 0, &L0, &U0);
    if (!st && rec->col_active[j] >= 0) {
      st = probe_value(env, &w, j, 1, &L1, &U1);
      if (!st && rec->col_active[j] >= 0) st = probe_combine(env, &w, j, &L0, &L1, &U0, &U1);
    }
    const double found = 20.0 * (mip_link_forest_link_count(rec->link_forest) - links0 +
                                 static_cast<double>(rec->rows_removed - rows0)) +
                         40.0 * static_cast<double>(rec->cols_removed - cols0) +
                         10.0 * static_cast<double>(rec->bound_changes - bounds0) +
                         static_cast<double>(rec->coefs_changed - coefs0);
    mult = std::min(10.0, 0.1 + found / static_cast<double>(probed));
  }
  // 8. Effort, the arrays back, rows back into column order, the links out.
  if (effort) *effort += std::fabs(B) <= 1e-10 ? 1.0 : std::min(1.0, w.E / B);
  mip_revarray_release(env, &U1);
  mip_revarray_release(env, &L1);
  mip_revarray_release(env, &U0);
  mip_revarray_release(env, &L0);
  // The rows go back into column order (and the entries of removed columns
  // and zero coefficients out) when both copies are rebuilt.
  if (!st) st = pre_compact_matrix(env, rec);
  if (!st) st = pre_aggregate_links(env, lp, rec, 0, 1, nullptr);
  return finish(st);
}
