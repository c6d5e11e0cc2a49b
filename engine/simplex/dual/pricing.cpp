// pricing: the dual pricing records and the leaving-row choice of the dual
// simplex.
//
// For basis position i with basic value x_i and bounds l_i, u_i (infinite at
// magnitude 1e20) the signed infeasibility v_i is negative when a bound is
// violated: in phase 2 u_i - x_i above a finite upper bound, else x_i - l_i
// for a finite lower bound, else 0; in phase 1 every finite bound counts as 0.
// Largest-infeasibility pricing keeps v_i per position and takes the most
// negative one; steepest edge keeps q_i = v_i |v_i| and takes the smallest
// q_i / w_i, w_i its steepest-edge norm (dnorms).  Both records are kept current by
// recomputing only the positions whose basic values changed; above 200 rows
// the choice goes through the record's candidate heap, below by a scan.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/row_copy.h"

namespace {

// Above this many rows the leaving row is taken from the candidate heap.
constexpr int kScanRows = 200;
// From this many rows on, the update of the changed positions starts the
// loads of a later position ahead: the record's arrays then hold more than
// the cache does.
constexpr int kPrefetchRows = 32768;

inline int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

// Signed infeasibility of a basic value under its bounds (negative: violated).
inline double signed_infeasibility(double x, double l, double u, bool phase1) {
  if (phase1) {
    if (u < kInf && x > 0) return -x;
    if (l > -kInf) return x;
    return 0;
  }
  if (u < kInf && x > u) return u - x;
  if (l > -kInf) return x - l;
  return 0;
}

// v |v|, or v itself beyond 1e75 (no overflow to infinity).
inline double signed_square(double v) { return std::fabs(v) >= 1e75 ? v : v * std::fabs(v); }

// What one leaving-row choice reads.
struct Pricing {
  Environment *env;
  DualState *ds;
  vrnlp *lp;
  WorkCounter *wc;
  int m;
  bool phase1;
  double t;                // feasibility tolerance of the phase
  const int32_t *marks;    // the DualState's row marks, nonzero rejected (may be null)
  const double *x, *l, *u; // basic values and bounds by position

  double v(int i) const { return signed_infeasibility(x[i], l[i], u[i], phase1); }
  bool marked(int i) const { return marks && marks[i] != 0; }
};

// The basic data the infeasibilities are read from; false when the problem
// holds none.
bool basic_data(const vrnlp *lp, const double **x, const double **l, const double **u) {
  const SolutionInfo *si = lp ? lp->solinfo : nullptr;
  if (!si || !si->xbasic || !si->work_b || !si->work_c || !lp->data) return false;
  *x = si->xbasic;
  *l = si->work_b;
  *u = si->work_c;
  return true;
}

Pricing make_pricing(Environment *env, DualState *ds, vrnlp *lp) {
  Pricing P{};
  P.env = env;
  P.ds = ds;
  P.lp = lp;
  P.wc = env_counter(env);
  P.m = lp->data->nrows;
  P.phase1 = ds->phase == 1;
  P.t = P.phase1 ? ds->phase1_feas_tol : ds->feas_tol;
  P.marks = ds->row_marks;
  basic_data(lp, &P.x, &P.l, &P.u);
  return P;
}

// Dual superbasics leave first: in phase 1 the unmarked position of largest
// basic magnitude above t, in phase 2 the one farthest beyond its bound.
int superbasic_first(const Pricing &P) {
  const SuperbasicList &sb = P.lp->solinfo->dual_superbasics;
  if (sb.count <= 0 || !sb.columns) return -1;
  const int e = P.phase1 ? spx_superbasic_max_unmarked(&sb, P.x, P.marks, P.t, P.wc)
                         : spx_superbasic_max_bound_gap(&sb, P.x, P.l, P.u, P.marks, P.t, P.wc);
  if (e < 0) return -1;
  const int r = sb.columns[e];
  return r >= 0 && r < P.m ? r : -1;
}

// The dual phase-1 column candidate: the most negative signed reduced cost
// among the boxed, flagged columns (by the DualState's column heap), then the
// primal superbasics, each competing by the sign its finite bounds allow.  h
// starts at minus the optimality tolerance; -1 when nothing lies below it.
int phase1_column(const Pricing &P, double *h_out) {
  DualState *ds = P.ds;
  const vrnlp *lp = P.lp;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const double tp = ds->opt_tol;
  double h = -tp;
  int col = -1;
  *h_out = h;
  if (!si->dj) return -1;
  CandidateHeap *ch = &ds->heap;
  if (ch->mode == 2) {
    // A reset was asked for while phase 2 priced: whatever the heap held is
    // no longer current.
    ch->mode = 1;
    util_reset_candidate_heap(ch);
  }
  if (ds->infeasible_side) {
    const int c = util_select_candidate_bounded(P.env, ch, si->dj, ds->infeasible_side, d->ub, d->lb, tp);
    if (c >= 0 && si->dj[c] < h) {
      h = si->dj[c];
      col = c;
    }
  }
  const SuperbasicList &sb = si->primal_superbasics;
  const int n = d->ncols_ext;
  int64_t work = 0;
  for (int e = 0; e < sb.count; ++e) {
    const int j = sb.columns[e];
    const double dj = si->dj[j];
    double c;
    if (j >= n) {
      work += 2;
      c = -dj;
    } else {
      work += 3;
      const bool fu = d->ub[j] < kInf, fl = d->lb[j] > -kInf;
      if (!fu && !fl) continue;
      c = fu && fl ? -std::fabs(dj) : fu ? dj : -dj;
    }
    if (c < h) {
      h = c;
      col = j;
    }
  }
  if (work > 0) clk_charge(P.wc, static_cast<uint64_t>(work));
  *h_out = h;
  return col;
}

// The unmarked row with the most negative value below -t (lowest index on ties).
int most_negative_unmarked(const Pricing &P, const double *v, double below) {
  int r = -1;
  double best = below;
  for (int i = 0; i < P.m; ++i) {
    if (P.marked(i)) continue;
    if (v[i] < best) {
      best = v[i];
      r = i;
    }
  }
  clk_charge(P.wc, static_cast<uint64_t>(P.m));
  return r;
}

// The row of smallest q_i / w_i among rows with q_i < best w_i, best starting
// at 0 (lowest index on ties); marked rows skipped when asked.
int smallest_ratio(const Pricing &P, const double *q, const double *w, bool skip_marked) {
  int r = -1;
  double best = 0;
  for (int i = 0; i < P.m; ++i) {
    if (skip_marked && P.marked(i)) continue;
    if (q[i] < best * w[i]) {
      best = q[i] / w[i];
      r = i;
    }
  }
  clk_charge(P.wc, 2 * static_cast<uint64_t>(P.m));
  return r;
}

int choose_full(const Pricing &P, DualFullPricing *f, int *row, int *column) {
  DualState *ds = P.ds;
  const int m = P.m;
  double *v = f->infeasibility;
  if (!P.phase1) ds->heap.mode = 2;
  if (f->stale) {
    for (int i = 0; i < m; ++i) v[i] = P.v(i);
    util_reset_candidate_heap(&f->heap);
    f->stale = 0;
    clk_charge(P.wc, 2 * static_cast<uint64_t>(m));
  }
  const int sb = superbasic_first(P);
  if (sb >= 0) {
    *row = sb;
    return 1;
  }
  int r = -1;
  if (m <= kScanRows) {
    r = most_negative_unmarked(P, v, -P.t);
  } else {
    const int c = util_select_candidate(P.env, &f->heap, v);
    if (c >= 0 && v[c] < -P.t) r = c;
    else if (!P.phase1) util_reset_candidate_heap(&f->heap);
    if (r >= 0 && P.marked(r)) r = most_negative_unmarked(P, v, -P.t);
  }
  if (!P.phase1) {
    *row = r;
    return r >= 0 ? 1 : 0;
  }
  if (r >= 0 && v[r] <= -1) {
    *row = r;
    return 1;
  }
  double h;
  const int c = phase1_column(P, &h);
  if (c >= 0 && (r < 0 || h < -10 * ds->opt_tol)) {
    *column = c;
    return 1;
  }
  if (r < 0 && c < 0) {
    util_reset_candidate_heap(&f->heap);
    return 0;
  }
  // Both exist: the driver decides between them.
  *row = r;
  *column = c;
  return 1;
}

int choose_steepest(const Pricing &P, DualNormData *rec, int *row, int *column) {
  DualState *ds = P.ds;
  const int m = P.m;
  double *q = rec->infeasibility_sq;
  const double *w = rec->norms;
  if (!P.phase1) ds->heap.mode = 2;
  if (rec->stale) {
    for (int i = 0; i < m; ++i) q[i] = signed_square(P.v(i));
    util_reset_candidate_heap(&rec->heap);
    rec->stale = 0;
    clk_charge(P.wc, 3 * static_cast<uint64_t>(m));
  }
  const int sb = superbasic_first(P);
  if (sb >= 0) {
    *row = sb;
    return 1;
  }
  const bool by_heap = m > kScanRows;
  int r = by_heap ? util_select_candidate_ratio(P.env, &rec->heap, q, w) : smallest_ratio(P, q, w, false);
  bool rescanned = false;
  if (r >= 0 && P.marked(r)) {
    r = smallest_ratio(P, q, w, true);
    rescanned = true;
  }
  const double qstar = r >= 0 ? q[r] : (by_heap && !rescanned ? P.t : 0.0);
  const double t2 = P.t * P.t;
  if (P.phase1 && qstar > -1) {
    double h;
    const int c = phase1_column(P, &h);
    if (c >= 0 && (qstar >= -t2 || h < -10 * ds->opt_tol)) {
      *column = c;
      return 1;
    }
  }
  if (r >= 0 && qstar < -t2) {
    *row = r;
    return 1;
  }
  // The best ratio is not violated beyond the tolerance: the most violated
  // unmarked row below -t^2, if any, and the heap starts over.
  r = most_negative_unmarked(P, q, -t2);
  util_reset_candidate_heap(&rec->heap);
  *row = r;
  return r >= 0 ? 1 : 0;
}

// One block: the record, v, the row list and the heap's buffer, each array
// on a 16-byte boundary; v stale.
DualFullPricing *alloc_full_pricing(Environment *env, DualState *ds, int m) {
  const int64_t mm = m > 0 ? m : 1;
  const int64_t heap = static_cast<int64_t>(util_candidate_heap_bytes(mm));
  const int64_t bytes = round16(sizeof(DualFullPricing)) + round16(8 * mm) + round16(4 * (mm + 1)) + heap;
  char *b = static_cast<char *>(mem_calloc(env->allocator, 1, static_cast<size_t>(bytes)));
  if (!b) return nullptr;
  DualFullPricing *f = reinterpret_cast<DualFullPricing *>(b);
  b += round16(sizeof(DualFullPricing));
  f->infeasibility = reinterpret_cast<double *>(b);
  b += round16(8 * mm);
  f->row_list = reinterpret_cast<int32_t *>(b);
  b += round16(4 * (mm + 1));
  util_init_candidate_heap(&f->heap, b, m, &ds->bias.weights);
  f->stale = 1;
  f->lead_int_a = f->lead_int_b = -1;
  return f;
}

// Creates or re-initialises the steepest-edge record; free_copy: an allocation
// failure frees the row copy too.
int init_dual_norms(Environment *env, vrnlp *lp, bool free_copy) {
  DualState *ds = lp ? lp->dual_state : nullptr;
  if (!ds) return 0;
  const int m = lp->data->nrows;
  spx_free_dual_full_pricing(env, lp);
  DualNormData *r = ds->dual_norms;
  if (!r && ds->kept_norms && ds->kept_norms->rows == (m > 0 ? m : 1)) {
    // The record a finished run left with the state, laid anew.
    r = spx_relay_dual_norm_record(ds->kept_norms, ds, m);
    ds->kept_norms = nullptr;
    ds->dual_norms = r;
  }
  if (!r) {
    r = spx_alloc_dual_norm_record(env, ds, m);
    if (!r) {
      // Without the record the pricing cannot run: the row copy built for it
      // goes too, so nothing is left half made.
      if (free_copy) spx_free_row_copy(env, lp);
      return 1001;
    }
    ds->dual_norms = r;
  }
  if (env->lp_params->advind == 0) util_restart_candidate_heap(&r->heap);
  ds->row_list = r->row_list;
  ds->row_list_size = m;
  r->type = ds->pricing_mode;
  r->stale = 1;
  r->lead_word = 0;
  r->lead_int_a = r->lead_int_b = -1;
  if (r->type == 5) {
    r->approximate = 1;
  } else if (r->type >= 1 && r->type <= 4) {
    r->approximate = 0;
  } else if (r->type == 0) {
    // Unit-structure problems whose right-hand side has a +-1 update without tau.
    lp_test_unit_structure(lp);
    if (lp->data->unit_structure == 1) r->approximate = 1;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The records.

int spx_init_dual_full_pricing(Environment *env, vrnlp *lp) {
  DualState *ds = lp ? lp->dual_state : nullptr;
  if (!ds) return 0;
  const int m = lp->data->nrows;
  spx_free_dual_norms(env, lp);
  DualFullPricing *f = ds->full_pricing;
  if (!f) {
    f = alloc_full_pricing(env, ds, m);
    if (!f) {
      spx_free_row_copy(env, lp);
      return 1001;
    }
    ds->full_pricing = f;
  }
  if (env->lp_params->advind == 0) util_restart_candidate_heap(&f->heap);
  ds->row_list = f->row_list;
  ds->row_list_size = m;
  f->stale = 1;
  f->lead_word = 0;
  f->lead_int_a = f->lead_int_b = -1;
  return 0;
}

void spx_free_dual_full_pricing(Environment *env, vrnlp *lp) {
  DualState *ds = lp ? lp->dual_state : nullptr;
  if (!ds || !ds->full_pricing) return;
  if (ds->row_list == ds->full_pricing->row_list) {
    ds->row_list = nullptr;
    ds->row_list_size = 0;
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&ds->full_pricing));
}

int spx_init_dual_norms(Environment *env, vrnlp *lp) { return init_dual_norms(env, lp, true); }

int spx_init_dual_norms_keep_copy(Environment *env, vrnlp *lp) { return init_dual_norms(env, lp, false); }

void spx_free_dual_norms(Environment *env, vrnlp *lp) {
  DualState *ds = lp ? lp->dual_state : nullptr;
  if (!ds || !ds->dual_norms) return;
  if (ds->row_list == ds->dual_norms->row_list) {
    ds->row_list = nullptr;
    ds->row_list_size = 0;
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&ds->dual_norms));
}

// ---------------------------------------------------------------------------
// Keeping the records current.

void spx_dual_pricing_reset(DualState *ds) {
  if (!ds) return;
  util_reset_candidate_heap(&ds->heap);
  if (ds->full_pricing) ds->full_pricing->stale = 1;
  if (ds->dual_norms) ds->dual_norms->stale = 1;
}

void spx_dual_pricing_rows_changed(Environment *env, DualState *ds, vrnlp *lp, int count, const int32_t *positions) {
  if (!ds || count <= 0 || !positions) return;
  const double *x, *l, *u;
  if (!basic_data(lp, &x, &l, &u)) return;
  const int m = lp->data->nrows;
  const bool phase1 = ds->phase == 1;
  WorkCounter *wc = env_counter(env);
  if (DualFullPricing *f = ds->full_pricing) {
    if (f->stale) return;
    for (int k = 0; k < count; ++k) {
      const int i = positions[k];
      f->infeasibility[i] = signed_infeasibility(x[i], l[i], u[i], phase1);
    }
    clk_charge(wc, 3 * static_cast<uint64_t>(count));
    if (m > kScanRows) util_update_candidate_heap(env, &f->heap, f->infeasibility, count, positions);
  } else if (DualNormData *r = ds->dual_norms) {
    double *q = r->infeasibility_sq;
    int k = 0;
    if (m >= kPrefetchRows) {
      // The positions lie scattered over more rows than the cache holds:
      // the loads of a later position are started ahead.
      for (; k + 16 < count; ++k) {
        const int f = positions[k + 16];
        __builtin_prefetch(x + f);
        __builtin_prefetch(l + f);
        __builtin_prefetch(u + f);
        __builtin_prefetch(q + f, 1);
        const int i = positions[k];
        q[i] = signed_square(signed_infeasibility(x[i], l[i], u[i], phase1));
      }
    }
    for (; k < count; ++k) {
      const int i = positions[k];
      q[i] = signed_square(signed_infeasibility(x[i], l[i], u[i], phase1));
    }
    clk_charge(wc, 3 * static_cast<uint64_t>(count));
    if (m > kScanRows) util_update_candidate_heap_ratio(env, &r->heap, r->infeasibility_sq, r->norms, count, positions);
  }
}

void spx_dual_phase1_columns_changed(Environment *env, DualState *ds, vrnlp *lp, int count, const int32_t *columns) {
  if (!ds || !lp || !lp->solinfo || !lp->solinfo->dj || !ds->infeasible_side || count <= 0 || !columns) return;
  const ProblemData *d = lp->data;
  util_update_candidate_heap_bounded(env, &ds->heap, lp->solinfo->dj, count, columns, ds->infeasible_side,
                                     ds->opt_tol, d->ub, d->lb);
}

// ---------------------------------------------------------------------------
// The choice.

int spx_dual_choose_leaving(Environment *env, DualState *ds, vrnlp *lp, int *row, int *column) {
  int r_out = -1, c_out = -1;
  int found = 0;
  const double *x, *l, *u;
  if (ds && basic_data(lp, &x, &l, &u) && lp->data->nrows > 0) {
    const Pricing P = make_pricing(env, ds, lp);
    if (ds->full_pricing) found = choose_full(P, ds->full_pricing, &r_out, &c_out);
    else if (ds->dual_norms) found = choose_steepest(P, ds->dual_norms, &r_out, &c_out);
  }
  if (row) *row = r_out;
  if (column) *column = c_out;
  return found;
}

// ---------------------------------------------------------------------------
// The hooks of one pivot.

void spx_dual_entering_ftran(DualState *ds, WorkVector *ftran, vrnlp *lp, int entering, const PackedVector *rho,
                             const WorkVector *pivot_row, WorkCounter *counter) {
  if (!lp || !lp->factor || !ftran || entering < 0 || entering >= lp->data->ncols_total) return;
  if (ds && ds->dual_norms && rho) {
    spx_steep_entering_ftran(ds->dual_norms, ftran, lp, entering, rho, pivot_row, counter);
    return;
  }
  PackedVector a;
  util_get_matrix_column(lp, entering, &a);
  lu_ftran_entering_of_variant(lp->factor, ftran, &a, counter);
}

void spx_dual_update_norms(DualState *ds, int entering, const WorkVector *ftran, int leaving_position,
                           const PackedVector *rho, const WorkVector *pivot_row, vrnlp *lp, WorkCounter *counter) {
  if (!ds || !ds->dual_norms) return;
  spx_steep_update_norms(ds->dual_norms, entering, ftran, leaving_position, rho, pivot_row, lp, counter);
}

void spx_subtract_column_from_rhs(vrnlp *lp, int j, WorkCounter *counter, double multiple) {
  BasisHeader *bh = lp ? lp->basis_header : nullptr;
  if (!bh || !bh->xb || j < 0 || j >= lp->data->ncols_total) return;
  PackedVector a;
  util_get_matrix_column(lp, j, &a);
  for (int k = 0; k < a.count; ++k) bh->xb[a.indices[k]] -= multiple * a.values[k];
  if (j < lp->data->ncols_ext && a.count > 0) clk_charge(counter, 3 * static_cast<uint64_t>(a.count));
}
