// crossover: the records and shared steps of both crossovers and the one
// skeleton every push phase runs (see crossoverint.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lpopt/crossoverint.h"
#include "lpopt/crosscb.h"
#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

// A request for zero elements is raised to one, so a null result can be read as an allocation
// failure even when the model has no rows. Callers rely on the memory starting at zero, for
// example the bucket counts in opt_cross_sort_superbasics.
template <class T> T *take(Environment *env, int64_t n) {
  return static_cast<T *>(mem_calloc(env->allocator, static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
}
template <class T> void give(Environment *env, T **p) { mem_free(env->allocator, reinterpret_cast<void **>(p)); }

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// Column j of the matrix times v added into out (slack and artificial columns
// through the slack index).
void add_column(const ProblemData *d, int j, double v, double *out, int64_t *work) {
  // Indices below ncols_ext have matrix storage; higher ones hold a single coefficient in slackrow
  // and slackcoef. There is no upper check here, so j must be below ncols_total.
  if (j < d->ncols_ext) {
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) out[d->matind[q]] += v * d->matval[q];
    *work += 3 * static_cast<int64_t>(d->matcnt[j]);
  } else {
    int k = j - d->ncols_ext;
    out[d->slackrow[k]] += v * d->slackcoef[k];
  }
}

}  // namespace

// ---------------------------------------------------------------- life cycle

int opt_cross_alloc(Environment *env, vrnlp *lp, CrossData *x, int version) {
  // Clearing the whole record and then storing env first lets opt_cross_free run after a partial
  // failure: the 1001 return below releases nothing itself and leaves that to the caller. lower,
  // upper and rhs stay null here and must be set before any step that reads bounds or the
  // right-hand side.
  std::memset(x, 0, sizeof(*x));
  x->env = env;
  x->lp = lp;
  x->wc = env_counter(env);
  x->version = version;
  const ProblemData *d = lp->data;
  const int m = d->nrows, S = d->nlogical_end;
  // The candidate lists serve the primal test (over positions) and the dual
  // test (over columns).
  const int64_t lists = std::max<int64_t>(m, std::max(S, d->ncols_total));
  x->d = take<double>(env, static_cast<int64_t>(S) + m);
  x->cost = take<double>(env, static_cast<int64_t>(S) + m);
  x->c2 = take<double>(env, m);
  x->target = take<int32_t>(env, static_cast<int64_t>(S) + m);
  x->cand = take<int32_t>(env, lists);
  x->ratio = take<double>(env, lists);
  x->mag = take<double>(env, lists);
  x->ties = take<int32_t>(env, lists);
  x->bprime = take<double>(env, m);
  if (!x->d || !x->cost || !x->c2 || !x->target || !x->cand || !x->ratio || !x->mag || !x->ties || !x->bprime)
    return 1001;
  // Costs are held in minimization sense. Entries from ncols_ext on keep their initial zero, so
  // slack and artificial columns cost nothing.
  for (int j = 0; j < d->ncols_ext; ++j) x->cost[j] = d->objsen * d->obj[j];
  x->harris_dual = 1e-6;
  return 0;
}

void opt_cross_free(CrossData *x) {
  Environment *env = x->env;
  // A null env marks a record that opt_cross_alloc did not fill. The bound and rhs pointers are
  // borrowed from elsewhere and are not released here.
  if (!env) return;
  give(env, &x->d);
  give(env, &x->cost);
  give(env, &x->c2);
  give(env, &x->target);
  give(env, &x->cand);
  give(env, &x->ratio);
  give(env, &x->mag);
  give(env, &x->ties);
  give(env, &x->bprime);
}

// ---------------------------------------------------------------- common steps

void opt_cross_bounds(const CrossData *x, int j, double *l, double *u) {
  const ProblemData *d = x->lp->data;
  // Three index ranges decide the bounds: below ncols_ext the arrays apply, from there up to
  // nlogical_end a column runs from 0 to infinity, and anything higher is fixed at 0.
  if (j < d->ncols_ext) {
    *l = x->lower[j];
    *u = x->upper[j];
  } else if (j < d->nlogical_end) {
    *l = 0;
    *u = kInf;
  } else {
    *l = 0;
    *u = 0;
  }
}

double opt_cross_start_value(const vrnlp *lp, int j) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  if (j < d->ncols) return sr->x[j];
  // These columns take the activity of the row of their first matrix entry as their value, so each
  // must have at least one entry.
  if (j < d->ncols_ext) return sr->rowact[d->matind[d->matbeg[j]]];
  if (j < d->ncols_total) return sr->rowact[d->slackrow[j - d->ncols_ext]];
  return 0.0;
}

void opt_cross_start_reduced_costs(vrnlp *lp, double *dv, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  const SolutionInfo *si = lp->solinfo;
  for (int j = 0; j < d->ncols; ++j) dv[j] = sr->dj[j];
  for (int j = d->ncols; j < d->ncols_ext; ++j) {
    int64_t q = d->matbeg[j];
    // A column with zero cost has reduced cost -coefficient * row dual; a coefficient of -1 and a
    // dual of 3 give 3.
    dv[j] = -d->matval[q] * sr->pi[d->matind[q]];
  }
  for (int j = d->ncols_ext; j < d->nlogical_end; ++j) {
    int k = j - d->ncols_ext;
    dv[j] = -d->slackcoef[k] * sr->pi[d->slackrow[k]];
  }
  // Only basic columns in this last range are written. For the others dv keeps whatever it held
  // before the call.
  for (int j = d->nlogical_end; j < d->ncols_total; ++j)
    if (si->cstat[j] == 1) {
      int k = j - d->ncols_ext;
      dv[j] = -d->slackcoef[k] * sr->pi[d->slackrow[k]];
    }
  clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols) + 5 * static_cast<uint64_t>(d->ncols_ext - d->ncols) +
                     4 * static_cast<uint64_t>(d->nlogical_end - d->ncols_ext) + 2 * static_cast<uint64_t>(d->nrows));
}

void opt_cross_set_basic_phase1(CrossData *x, int p) {
  SolutionInfo *si = x->lp->solinfo;
  const ProblemData *d = x->lp->data;
  int j = si->head[p];
  double v = si->xbasic[p];
  double c = 0, bl = -kInf, bu = kInf;
  // The comparisons use no tolerance. A violated variable gets a unit cost toward the bound it
  // breaks, and that bound becomes the far end of its range, so it may travel back to it but not
  // past. With bounds 2 and 5, v = 1 gives cost -1 and range (-inf, 2], v = 7 gives cost 1 and
  // range [5, inf), and v = 3 gives cost 0 and [2, 5].
  if (j < d->ncols_ext) {
    double l = x->lower[j], u = x->upper[j];
    if (l > -kInf && l > v) {
      c = -1;
      bu = l;
    } else if (u < kInf && v > u) {
      c = 1;
      bl = u;
    } else {
      bl = l;
      bu = u;
    }
  } else if (j < d->nlogical_end) {
    if (v < 0) {
      c = -1;
      bu = 0;
    } else {
      bl = 0;
    }
  } else if (v < 0) {
    c = -1;
    bu = 0;
  } else if (v > 0) {
    c = 1;
    bl = 0;
  } else {
    bl = bu = 0;
  }
  si->work_a[p] = c;
  si->work_b[p] = bl;
  si->work_c[p] = bu;
}

void opt_cross_basic_rhs(CrossData *x, double *out) {
  const ProblemData *d = x->lp->data;
  const SolutionInfo *si = x->lp->solinfo;
  const int m = d->nrows;
  // Forms b minus the contribution of everything nonbasic, so that solving with the basis yields
  // the basic values.
  for (int i = 0; i < m; ++i) out[i] = x->rhs[i];
  int64_t work = 2 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(d->ncols_ext);
  for (int j = 0; j < d->ncols_ext; ++j) {
    int s = si->cstat[j];
    // Superbasic columns get 0 here because their values come from the list below; taking them in
    // both places would count them twice. Nonbasic slacks sit at 0 and need no term.
    double v = s == 0 ? x->lower[j] : s == 2 ? x->upper[j] : 0.0;
    if ((s == 0 || s == 2) && v != 0) add_column(d, j, -v, out, &work);
  }
  const SuperbasicList &sb = si->primal_superbasics;
  for (int e = 0; e < sb.count; ++e) {
    add_column(d, sb.columns[e], -sb.values[e], out, &work);
    work += 2;
  }
  clk_charge(x->wc, static_cast<uint64_t>(work));
}

int opt_cross_basic_solution(CrossData *x, int repairs) {
  vrnlp *lp = x->lp;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  // An existing factor is reused when no updates have piled up on it, or when no iteration has
  // been made yet. Otherwise the basis is factored afresh, and a repaired basis counts as success.
  if (!lp_has_factor(lp) || (si->itcnt != 0 && lu_update_count_of_variant(lp->factor) > 0)) {
    int st = spx_factor_basis(x->env, lp, &bh->markowitz, repairs, nullptr, bh->singtol);
    if (st && st != ISTAT_BASIS_REPAIRED) return st;
  }
  // The right-hand side is built after the factorization, since a repair can change which columns
  // are basic. It overwrites basis_header->xb, the same array that update_phase1_vector treats as
  // the dual phase-1 vector.
  opt_cross_basic_rhs(x, bh->xb);
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, x->wc);
  for (int p = 0; p < d->nrows; ++p) {
    opt_cross_set_basic_phase1(x, p);
    int j = si->head[p];
    if (x->c2) x->c2[p] = j < d->ncols_ext ? x->cost[j] : 0.0;
  }
  clk_charge(x->wc, 3 * static_cast<uint64_t>(d->nrows));
  return 0;
}

double opt_cross_primal_measure(CrossData *x, int kind) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const int m = d->nrows;
  double s = 0;
  // Kind 1 sums the bound violations of the basic variables; any other kind returns the objective.
  if (kind == 1) {
    for (int p = 0; p < m; ++p) {
      int j = si->head[p];
      double v = si->xbasic[p];
      if (j >= d->nlogical_end) {
        s += std::fabs(v);
      } else if (j >= d->ncols_ext) {
        if (v < 0) s -= v;
      } else {
        double l = x->lower[j], u = x->upper[j];
        if (l > -kInf && v < l) {
          // This measure also writes: a violated value beyond 1e17 in size is cut back in xbasic
          // itself. With lower bound 0 and a value of -1e20, xbasic becomes -1e17 and the sum
          // grows by 1e17.
          v = std::max(v, -1e17);
          si->xbasic[p] = v;
          s += l - v;
        } else if (u < kInf && v > u) {
          v = std::min(v, 1e17);
          si->xbasic[p] = v;
          s += v - u;
        }
      }
    }
    clk_charge(x->wc, 2 * static_cast<uint64_t>(m));
    return s;
  }
  for (int p = 0; p < m; ++p) {
    int j = si->head[p];
    if (j < d->nlogical_end) s += x->cost[j] * si->xbasic[p];
  }
  // The basic part is done; nonbasic columns add their cost at a finite, nonzero bound, and the
  // superbasics follow from their list.
  for (int j = 0; j < d->ncols_ext; ++j) {
    int st = si->cstat[j];
    if (st == 0 && x->lower[j] > -kInf && x->lower[j] != 0) s += x->cost[j] * x->lower[j];
    if (st == 2 && x->upper[j] < kInf && x->upper[j] != 0) s += x->cost[j] * x->upper[j];
  }
  const SuperbasicList &sb = si->primal_superbasics;
  for (int e = 0; e < sb.count; ++e)
    if (sb.columns[e] < d->ncols_ext) s += sb.values[e] * x->cost[sb.columns[e]];
  clk_charge(x->wc, 2 * static_cast<uint64_t>(m + d->ncols_ext + sb.count));
  // x->cost already carries objsen, so multiplying by it again returns the sum to the sense of the
  // model when objsen is 1 or -1.
  return d->objsen * s + d->objoffset;
}

int opt_cross_update_factor(CrossData *x, int entering, int row, int leaving, double pivot) {
  vrnlp *lp = x->lp;
  BasisHeader *bh = lp->basis_header;
  bh->entering = entering;
  bh->pivot_row = row;
  bh->leaving = leaving;
  // The pivot is placed in the work array just for the update call and zeroed right after it, on
  // success and failure alike, so no stale entry reaches the next update.
  bh->pivot_values[row] = pivot;
  int st = spx_update_factor(x->env, lp);
  bh->pivot_values[row] = 0;
  if (st == ISTAT_BASIS_REPAIRED) st = 0;
  // After a failed update the vectors saved for it are discarded, so that a later update cannot
  // pick them up.
  if (st) lu_drop_update_vectors_of_variant(lp->factor);
  return st;
}

void opt_cross_dual_ratio_candidates(CrossData *x, int dir, double tol, int *count, double *bound) {
  vrnlp *lp = x->lp;
  DualState *ds = lp->dual_state;
  const double *dj = lp->solinfo->dj;
  WorkVector *row = &ds->pivot_row;
  double *alpha = row->values;
  const int listed = row->listed > 0 ? row->listed : 0;
  int c = 0;
  double M = 0, largest = 0;
  for (int t = 0; t < listed; ++t) {
    const int j = row->positions[t];
    const double a = alpha[j];
    const double size = std::fabs(a);
    // Tiny entries are zeroed in the row itself, not merely skipped, so the later updates of the
    // reduced costs leave those columns unchanged. Their positions stay listed.
    if (size <= 1e-13) {
      alpha[j] = 0;
      continue;
    }
    M = std::max(M, size);
    // Increasing the leaving reduced cost moves a signed reduced cost by
    // -step * alpha_j, decreasing it by +step * alpha_j: the columns it drives
    // across zero are the candidates, feasible ones toward the infeasible
    // side and infeasible ones back.
    bool candidate;
    if (dir == 'I')
      candidate = a > 0 ? ds->feasible_side[j] != 0 : ds->infeasible_side[j] != 0;
    else if (dir == 'D')
      candidate = a > 0 ? ds->infeasible_side[j] != 0 : ds->feasible_side[j] != 0;
    else
      candidate = false;
    if (!candidate) continue;
    x->cand[c] = j;
    // The ratio is the step at which the signed reduced cost reaches zero. For 'I' with dj = 3 and
    // a = 2 it is 1.5, as 3 - 1.5 * 2 = 0; for 'D' with dj = 3 and a = -2 it is again 1.5.
    x->ratio[c] = dir == 'I' ? dj[j] / a : -dj[j] / a;
    x->mag[c] = size;
    largest = std::max(largest, size);
    ++c;
  }
  // The floor scales with the largest entry of the row, candidate or not; a maximum of 3 gives
  // 4e-10. If no candidate reaches it, the count drops to 0 and the bound stays at kCrossNone, so
  // nothing blocks the move.
  const double floor = (M + 1) * 1e-10;
  double T = kCrossNone;
  int scanned = 0;
  if (c > 0 && largest >= floor) {
    for (int k = 0; k < c; ++k) {
      ++scanned;
      // First pass of the Harris test: each ratio is relaxed by tol over its pivot size and the
      // smallest result is the bound. Ratio 0.5 with size 2 and tol 1e-6 gives 0.5000005.
      // Candidates below the floor do not tighten it.
      if (x->mag[k] >= floor) T = std::min(T, x->ratio[k] + tol / x->mag[k]);
    }
  } else {
    c = 0;
  }
  clk_charge(x->wc, 4 * static_cast<uint64_t>(listed) + 3 * static_cast<uint64_t>(scanned));
  x->ncand = c;
  x->nties = 0;
  *count = c;
  *bound = T;
}

int opt_cross_harris_choice(CrossData *x, int count, double bound) {
  // Second pass: among the candidates within the bound the largest pivot wins, the earliest on
  // equal sizes. The result is an index into cand, not a column, and -1 when none lies within.
  // Ratios 1.0, 1.2, 3.0 with sizes 0.5, 4, 9 and bound 1.5 give index 1 and two ties; the ties
  // are kept for opt_cross_refresh_dual_flags.
  int best = -1;
  double top = 0;
  x->nties = 0;
  for (int k = 0; k < count; ++k) {
    if (x->ratio[k] > bound) continue;
    x->ties[x->nties++] = x->cand[k];
    if (x->mag[k] > top) {
      top = x->mag[k];
      best = k;
    }
  }
  clk_charge(x->wc, 2 * static_cast<uint64_t>(count > 0 ? count : 0));
  return best;
}

namespace {

// v <- v - amount * a_j: the dual phase-1 vector after column j's direction
// changed by amount.
void update_phase1_vector(vrnlp *lp, int j, WorkCounter *wc, double amount) {
  const ProblemData *d = lp->data;
  double *v = lp->basis_header->xb;
  if (j < d->ncols_ext) {
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) v[d->matind[q]] -= amount * d->matval[q];
    clk_charge(wc, 3 * static_cast<uint64_t>(d->matcnt[j]) + 2);
  } else if (j < d->nlogical_end) {
    v[d->slackrow[j - d->ncols_ext]] -= amount * d->slackcoef[j - d->ncols_ext];
    clk_charge(wc, 4);
  }
}

// The flags and direction of column j afresh, v following a changed direction.
void refresh_column(CrossData *x, int j, double tol) {
  vrnlp *lp = x->lp;
  DualState *ds = lp->dual_state;
  // A leaving artificial column, or an index of -1, has no flags to refresh.
  if (j < 0 || j >= lp->data->nlogical_end) return;
  const double before = ds->phase1_box[j];
  opt_phase1_column_flags(lp, j, tol);
  const double after = ds->phase1_box[j];
  // The vector is corrected by the difference only, which keeps it in step without a full
  // recomputation: a direction going from 0 to 1 subtracts the column once.
  if (after != before) update_phase1_vector(lp, j, x->wc, after - before);
}

}  // namespace

void opt_cross_refresh_dual_flags(CrossData *x, int count, double step, double tol) {
  vrnlp *lp = x->lp;
  const BasisHeader *bh = lp->basis_header;
  const DualState *ds = lp->dual_state;
  int64_t work = 0;
  // The reduced costs must already be updated when this runs, because the flags are derived from
  // them.
  if (bh->leaving >= 0 && bh->leaving < lp->data->nlogical_end) refresh_column(x, bh->leaving, tol);
  if (bh->pivot_row >= 0) {
    if (bh->entering < 0) {
      // A negative entering index means a push. Only candidates whose ratio is within the step can
      // have crossed zero, so the rest keep their flags.
      for (int k = 0; k < count; ++k)
        if (x->ratio[k] <= step) refresh_column(x, x->cand[k], tol);
      work += 3 * static_cast<int64_t>(count);
    } else {
      refresh_column(x, bh->entering, tol);
      // A negative step moves the reduced costs opposite to the direction the candidate test
      // assumed, so columns that were not candidates may cross zero too and the whole row is
      // refreshed.
      if (step < 0) {
        const WorkVector *row = &ds->pivot_row;
        const int listed = row->listed > 0 ? row->listed : 0;
        for (int t = 0; t < listed; ++t) refresh_column(x, row->positions[t], tol);
        work += 2 * static_cast<int64_t>(listed);
      } else if (x->nties >= 2) {
        for (int t = 0; t < x->nties; ++t) refresh_column(x, x->ties[t], tol);
        work += 3 * static_cast<int64_t>(x->nties);
      }
    }
  }
  if (work > 0) clk_charge(x->wc, static_cast<uint64_t>(work));
}

namespace {

// Dual infeasibility of a nonbasic column with signed reduced cost r: below
// zero at a bound, either side when superbasic or free.
inline double column_dual_infeasibility(int s, double r) {
  if (s == 3) return std::fabs(r);
  return r < 0 ? -r : 0.0;
}

}  // namespace

double opt_cross_dual_measure(CrossData *x, int kind) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  const SuperbasicList &db = si->dual_superbasics;
  const int R = d->ncols_ext, S = d->nlogical_end;
  const double *dj = si->dj;
  double s = 0;
  if (kind == 1) {
    for (int j = 0; j < S; ++j) {
      const int st = si->cstat[j];
      // Basic columns, columns marked 2 and reduced costs at the 1e37 mark carry no infeasibility
      // and are passed over.
      if (st == 1 || (j < R && bh->colmark[j] == 2) || dj[j] >= 1e37) continue;
      if (j < R || st == 0 || st == 3) s += column_dual_infeasibility(st, dj[j]);
    }
    // The dual superbasics against the bound their target asks for.
    for (int e = 0; e < db.count; ++e) {
      const int k = si->head[db.columns[e]];
      if (k >= S) continue;
      const double h = db.values[e];
      // The value h is not sign-adjusted, so the target bound decides which sign is wrong. For h =
      // -0.5, target 0 adds 0.5, target 2 adds nothing, and target 3 adds 0.5. Without targets,
      // both signs count.
      const int g = x->target ? x->target[k] : 3;
      if (g == 3 || g == 1)
        s += std::fabs(h);
      else if (g == 0)
        s += std::max(0.0, -h);
      else
        s += std::max(0.0, h);
    }
    clk_charge(x->wc, 2 * static_cast<uint64_t>(S) + 2 * static_cast<uint64_t>(db.count));
    return s;
  }
  // Dual objective: y = B^-T c_B into the row duals, y'b, the nonbasic
  // columns at their bounds and the dual superbasics at the bounds of their
  // targets.
  lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, x->wc);
  // si->pi has just been overwritten with the duals of the current basic costs, so computing this
  // objective changes the solution record.
  for (int i = 0; i < d->nrows; ++i) s += si->pi[i] * x->rhs[i];
  for (int j = 0; j < R; ++j) {
    const int st = si->cstat[j];
    if (bh->colmark[j] == 2 || dj[j] >= 1e37) continue;
    if (st == 0 && x->lower[j] > -kInf) s += dj[j] * x->lower[j];
    // At an upper bound dj is stored with its sign reversed, hence the subtraction. The superbasic
    // values below are not reversed, and their upper bound term is added.
    if (st == 2 && x->upper[j] < kInf) s -= dj[j] * x->upper[j];
  }
  for (int e = 0; e < db.count; ++e) {
    const int k = si->head[db.columns[e]];
    if (k >= R) continue;
    const double h = db.values[e];
    const int g = x->target ? x->target[k] : (h > 0 ? 0 : 2);
    if (g == 0 && x->lower[k] > -kInf) s += x->lower[k] * h;
    if (g == 2 && x->upper[k] < kInf) s += x->upper[k] * h;
  }
  clk_charge(x->wc, 2 * static_cast<uint64_t>(d->nrows + R + db.count));
  return d->objsen * s + d->objoffset;
}

int opt_cross_select_dual_superbasics(CrossData *x, const double *key, double threshold, double tol) {
  vrnlp *lp = x->lp;
  SolutionInfo *si = lp->solinfo;
  SuperbasicList *db = &si->dual_superbasics;
  const int m = lp->data->nrows;
  spx_superbasic_clear(db, x->wc);
  for (int p = 0; p < m; ++p) {
    double h = x->d[si->head[p]];
    // key is indexed by basis position, and so are the list entries; the reduced cost is looked up
    // through head. Values are cut to 1e17 in size, and a failed insertion empties the list
    // instead of leaving part of it.
    if (key[p] > threshold && std::fabs(h) > tol) {
      int st = spx_superbasic_set(x->env, db, p, std::max(-1e17, std::min(1e17, h)));
      if (st) {
        spx_superbasic_clear(db, x->wc);
        db->change_count = 0;
        return st;
      }
    }
  }
  clk_charge(x->wc, 3 * static_cast<uint64_t>(m));
  return 0;
}

int opt_cross_sort_superbasics(CrossData *x, int primal) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  SuperbasicList *list = primal ? &si->primal_superbasics : &si->dual_superbasics;
  const int m = d->nrows, n = list->count;
  // Small models and lists with fewer than two entries keep their order; this counts as success.
  if (m < 100 || n < 2) return 0;
  Environment *env = x->env;
  int32_t *bucket = take<int32_t>(env, m + 1);
  int32_t *cols = take<int32_t>(env, n);
  double *vals = take<double>(env, n);
  int32_t *key = take<int32_t>(env, n);
  if (!bucket || !cols || !vals || !key) {
    give(env, &bucket);
    give(env, &cols);
    give(env, &vals);
    give(env, &key);
    return 1001;
  }
  const PricingBias *bias = lp->dual_state ? &lp->dual_state->bias : nullptr;
  for (int e = 0; e < n; ++e) {
    int c = list->columns[e];
    int k;
    if (primal) {
      int cnt = c < d->ncols_ext ? d->matcnt[c] : 1;
      // The pushes take entries from the end of the list, so a large key means an early attempt.
      // With m = 200, a column of 3 entries gets key 197 and one of 50 gets 150: sparse columns go
      // first. In the dual case a low age goes first.
      k = m - cnt;
    } else {
      double age = bias && bias->ages && c < bias->count ? bias->ages[c] : 0.0;
      k = m - static_cast<int>(age);
    }
    // Clamping to 0 through m - 1 keeps bucket[k + 1] inside its m + 1 elements.
    k = std::max(0, std::min(m - 1, k));
    key[e] = k;
    bucket[k + 1] += 1;
  }
  // Running sums turn the counts into start offsets. Keys 1, 0, 1 give key 0 the offset 0 and key
  // 1 the offset 1. Filling in list order then keeps entries with equal keys in their old order.
  for (int b = 0; b < m; ++b) bucket[b + 1] += bucket[b];
  for (int e = 0; e < n; ++e) {
    int at = bucket[key[e]]++;
    cols[at] = list->columns[e];
    vals[at] = list->values[e];
  }
  for (int e = 0; e < n; ++e) {
    list->columns[e] = cols[e];
    list->values[e] = vals[e];
    // positions is the inverse of columns and has to follow each reordering, or lookups by column
    // would hit the wrong entry.
    if (list->positions) list->positions[cols[e]] = e;
  }
  clk_charge(x->wc, 15 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m));
  give(env, &bucket);
  give(env, &cols);
  give(env, &vals);
  give(env, &key);
  return 0;
}

void opt_cross_store_start_primals(CrossData *x) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  StartRecord *sr = lp->start;
  if (!sr || !sr->x || !sr->rowact) return;
  for (int j = 0; j < d->ncols; ++j) {
    int s = si->cstat[j];
    // The order of the passes matters: nonbasic columns get their bound and all others a
    // provisional 0, then basic values overwrite theirs, and the superbasic list is scattered
    // last.
    sr->x[j] = s == 0 ? x->lower[j] : s == 2 ? x->upper[j] : 0.0;
  }
  for (int i = 0; i < d->nrows; ++i) sr->rowact[i] = 0;
  for (int j = d->ncols; j < d->ncols_ext; ++j) {
    int s = si->cstat[j];
    if (s == 0 || s == 2 || s == 3) sr->rowact[d->matind[d->matbeg[j]]] = s == 0 ? x->lower[j] : s == 2 ? x->upper[j] : 0.0;
  }
  for (int p = 0; p < d->nrows; ++p) {
    int j = si->head[p];
    if (j < d->ncols)
      sr->x[j] = si->xbasic[p];
    else if (j < d->ncols_ext)
      sr->rowact[d->matind[d->matbeg[j]]] = si->xbasic[p];
    else if (j < d->ncols_total)
      sr->rowact[d->slackrow[j - d->ncols_ext]] = si->xbasic[p];
  }
  spx_superbasic_scatter_solution(&si->primal_superbasics, lp, sr->x, sr->rowact, x->wc);
  clk_charge(x->wc, 3 * static_cast<uint64_t>(d->ncols) + static_cast<uint64_t>(d->nrows) +
                        4 * static_cast<uint64_t>(d->ncols_ext - d->ncols + d->nrows));
}

void opt_cross_store_start_duals(CrossData *x) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  StartRecord *sr = lp->start;
  if (!sr || !sr->dj || !sr->pi || !lp->factor) return;
  // The row duals of the basic costs in force: a dual push changes a basic
  // cost without moving the row duals, which only a refactorization recomputes.
  lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, x->wc);
  for (int j = 0; j < d->ncols; ++j) {
    const int s = si->cstat[j];
    // Undoes the sign reversal of columns at their upper bound: a stored 4 becomes -4. Basic
    // columns are set to 0 first, and those with a dual superbasic value receive it in the loop
    // below.
    sr->dj[j] = s == 1 ? 0.0 : s == 2 ? -si->dj[j] : si->dj[j];
  }
  for (int i = 0; i < d->nrows; ++i) sr->pi[i] = si->pi[i];
  const SuperbasicList &db = si->dual_superbasics;
  for (int e = 0; e < db.count; ++e) {
    int j = si->head[db.columns[e]];
    double h = db.values[e];
    if (j < d->ncols)
      sr->dj[j] = h;
    else if (j >= d->ncols_ext && j < d->ncols_total)
      sr->pi[d->slackrow[j - d->ncols_ext]] = -h * d->slackcoef[j - d->ncols_ext];
  }
  clk_charge(x->wc, 2 * static_cast<uint64_t>(d->nrows + d->ncols) + 4 * static_cast<uint64_t>(db.count));
}

void opt_cross_find_singleton_rows(CrossData *x) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = d->nrows, R = d->ncols_ext;
  int64_t counted = 0, searched = 0;
  // A row touched by a single basic column makes the matching row of the basis inverse a scaled
  // unit vector: a coefficient of 4 leaves the single entry 0.25. Note the two index spaces:
  // sing_row goes by basis position, sing_coef and row_count by matrix row.
  for (int i = 0; i < m; ++i) {
    x->row_count[i] = 0;
    x->sing_row[i] = -1;
    x->sing_coef[i] = 0;
  }
  for (int p = 0; p < m; ++p) {
    int j = si->head[p];
    if (j < R) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) x->row_count[d->matind[q]] += 1;
      counted += d->matcnt[j];
    } else if (j < d->ncols_total) {
      x->row_count[d->slackrow[j - R]] += 1;
    }
  }
  // A second pass is needed because a count is final only after all basic columns have been added.
  // The first singleton row found for a position is enough.
  for (int p = 0; p < m; ++p) {
    int j = si->head[p];
    if (j >= R) {
      if (j >= d->ncols_total) continue;
      int i = d->slackrow[j - R];
      if (x->row_count[i] == 1) {
        x->sing_row[p] = i;
        x->sing_coef[i] = d->slackcoef[j - R];
      }
      continue;
    }
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      ++searched;
      if (x->row_count[d->matind[q]] == 1) {
        x->sing_row[p] = d->matind[q];
        x->sing_coef[d->matind[q]] = d->matval[q];
        break;
      }
    }
  }
  clk_charge(x->wc, 3 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(counted) +
                        3 * static_cast<uint64_t>(searched) + 3 * static_cast<uint64_t>(m));
}

// ---------------------------------------------------------------- skeleton

int opt_cross_run_pushes(CrossData *x, const CrossPushPolicy *pol, int *stop) {
  // The policy supplies the single move and its hooks; this loop owns the order of attempts, the
  // counters, the stop test and the log. *stop is only ever set here, not cleared, so it must not
  // hold 1 on entry. Early error returns bypass at_end and store_start.
  Environment *env = x->env;
  vrnlp *lp = x->lp;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  LpParams *P = env->lp_params;
  const bool show = P->simdisplay != 0;
  const char *who = pol->dual ? "Dual" : "Primal";
  const char *unit = pol->dual ? "DMoves" : "PMoves";
  SuperbasicList *list = pol->dual ? &si->dual_superbasics : &si->primal_superbasics;
  Stopwatch sw;
  if (show)
    clk_start_stopwatch(env, &sw);
  else
    clk_clear_stopwatch(&sw);
  si->method = pol->dual ? 2 : 1;
  if (list->count >= 1 && show) {
    if (list->count == 1)
      msg_printf(env, results(env), "  %s:  Fixing 1 variable.\n", who);
    else
      msg_printf(env, results(env), "  %s:  Fixing %lld variables.\n", who, static_cast<long long>(list->count));
    msg_flush_channel(results(env));
  }
  // References into the solution record, so the counts are current whenever the callback runs.
  // They may include earlier moves, which is why the base values are kept for the final message.
  int64_t &push_count = pol->dual ? si->cross_dpush : si->cross_ppush;
  int64_t &exch_count = pol->dual ? si->cross_dexch : si->cross_pexch;
  x->base_push = push_count;
  x->base_exch = exch_count;
  if (pol->prepare) {
    int st = pol->prepare(x);
    if (st) return st;
  }
  // Read after prepare, which may have changed the list. N also limits the number of attempts: r
  // runs from N - 1 down to 0.
  const int64_t N = list->count;
  int failed = 0;
  int64_t r = N - 1, mark = N - 1;
  int64_t fc = bh->factor_count;
  int status = 0;
  bool stopped = false;
  // After an attempt that repaired the basis: 0 to go on, 1 to end the phase
  // normally, or a status in *st.
  auto repair_step = [&](int repairs0, int *st) -> int {
    *st = 0;
    // nrepairs only tells whether this attempt caused a repair. The hook works on copies of the
    // loop counters, which are taken over only if it asks for a restart.
    if (bh->nrepairs <= repairs0 || !pol->after_repair) return 0;
    int restart = 0;
    int64_t nr = r, nm = mark;
    int nf = failed;
    int rs = pol->after_repair(x, &restart, &nr, &nm, &nf);
    if (rs == CROSS_END_PHASE) return 1;
    if (rs) {
      *st = rs;
      return 2;
    }
    if (restart) {
      r = nr;
      mark = nm;
      failed = nf;
    }
    return 0;
  };
  // Both tests are needed: r stops rejected entries from being tried without end, and the count
  // covers a list that empties early.
  while (r >= 0 && list->count > 0) {
    const int64_t rb = r;
    const int repairs0 = bh->nrepairs;
    int exchanged = 0;
    int st = pol->attempt(x, &exchanged);
    r -= 1;
    if (st == CROSS_SKIPPED) {
      // The failed entry trades places with one at the front, so the next attempt sees a new last
      // entry. With a b c d e and e failing first, the list becomes e b c d a and a is next. A
      // skipped entry bypasses the callback, stop test and log.
      spx_superbasic_swap(list, failed++, list->count - 1);
      continue;
    }
    // A rejected pivot is no error, and unlike a skip it still passes through the stop test below.
    if (st == ISTAT_PIVOT_REJECTED) {
      spx_superbasic_swap(list, failed++, list->count - 1);
    } else if (st == 11 || st == 13 || st == 25) {
      return st;
    } else if (st) {
      if (list->count > 0 && !pol->dual) spx_superbasic_swap(list, failed++, list->count - 1);
      return st;
    } else if (exchanged) {
      exch_count += 1;
    } else {
      push_count += 1;
    }
    if (!pol->repair_after_log) {
      int rs = 0;
      int what = repair_step(repairs0, &rs);
      if (what == 1) break;
      if (what == 2) return rs;
    }
    // Callback and termination.
    int code = 0;
    bool by_callback = false;
    // mark - rb counts attempts since the start or the last restart. With N = 250 the callback is
    // due at rb = 249, 149 and 49. Termination is tested whenever the callback has not asked to
    // stop.
    if (P->callbacks.lp.func && (mark - rb) % 100 == 0)
      by_callback = env_call_lp_callback(env, lp, pol->dual ? VRN_CALLBACK_DUAL_CROSSOVER : VRN_CALLBACK_PRIMAL_CROSSOVER,
                                         opt_cross_callback_info, nullptr) != 0;
    if (!by_callback) code = env_check_termination(env);
    if (by_callback || code) {
      // Pending updates are replaced by a fresh factorization before stopping, so the point stored
      // at the end does not rest on an updated factor.
      if (lu_update_count_of_variant(lp->factor) > 0 && pol->refactor) {
        int rs = pol->refactor(env, lp);
        if (rs && rs != ISTAT_BASIS_REPAIRED) return rs;
      }
      if (by_callback) {
        lp->solnstat = 13;
      } else {
        // Codes of 1000 and more in size are errors returned to the caller; smaller ones become
        // the solution status of an orderly stop.
        if (code >= 1000 || code <= -1000) return code;
        lp->solnstat = code;
      }
      *stop = 1;
      stopped = true;
    }
    // Log.
    if (show) {
      const int64_t first = pol->dual ? mark : N - 1;
      // A line is printed for the first and last attempt and after each refactorization. After a
      // restart, the dual phase counts its first attempt from the new mark.
      if (rb == 0 || rb == first || bh->factor_count != fc) {
        double a = 0, b = 0;
        // The measures are evaluated only for a printed line, since they cost work and may alter
        // the solution record.
        pol->measures(x, &a, &b);
        msg_printf(env, results(env), "   %6lld %s:  Infeasibility %15.8e  Objective %15.8e\n",
                   static_cast<long long>(rb), unit, a, b);
        msg_flush_channel(results(env));
      }
      if (clk_ticks_interval_passed(env, &sw, -1))
        clk_print_elapsed(env, results(env), "   Elapsed crossover time = ", &sw, rb, unit);
    }
    fc = bh->factor_count;
    // The dual moves after the primal simplex flush the results every 1000
    // attempts.
    if (pol->dual && x->version == CROSS_AFTER_PRIMAL && rb != N - 1 && (N - 1 - rb) % 1000 == 0)
      msg_flush_channel(results(env));
    // A stop leaves the loop only after the log, and skips the late repair step.
    if (stopped) break;
    if (pol->repair_after_log) {
      int rs = 0;
      int what = repair_step(repairs0, &rs);
      if (what == 1) break;
      if (what == 2) return rs;
    }
  }
  clk_charge(x->wc, 5 * static_cast<uint64_t>(N > 0 ? N : 0));
  const int64_t pushes = push_count - x->base_push, exchanges = exch_count - x->base_exch;
  if (show) {
    if (pushes == 0 && exchanges == 0)
      msg_printf(env, results(env), "  %s:  Fixed no variables.\n", who);
    else
      msg_printf(env, results(env), "  %s:  Pushed %lld, exchanged %lld.\n", who, static_cast<long long>(pushes),
                 static_cast<long long>(exchanges));
    msg_flush_channel(results(env));
  }
  if (pol->at_end) pol->at_end(x);
  // Only a stopped phase writes its point back to the start, after at_end has run.
  if (*stop == 1 && pol->store_start) pol->store_start(x);
  return status;
}
