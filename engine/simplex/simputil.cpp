// simputil: simplex set-up, bound and solution utilities (see simputil.h).
#include "simplex/simputil.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/basisfile.h"
#include "files/basisread.h"
#include "io/ioconv.h"
#include "lu/lu.h"
#include "problem/artificial.h"
#include "problem/cache.h"
#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/util.h"
#include "simplex/build.h"
#include "simplex/doptutil.h"
#include "simplex/factor_repair.h"
#include "simplex/perturb.h"
#include "simplex/poptutil.h"
#include "simplex/dprice.h"
#include "simplex/dualopt.h"
#include "simplex/perturb.h"
#include "simplex/poptutil.h"
#include "simplex/pprice.h"
#include "simplex/price.h"
#include "simplex/ratio.h"
#include "problem/superbas.h"

namespace {

// Bounds at or beyond this magnitude count as infinite, so a column with bounds -1e20 and 1e20 is
// free and is never measured for a bound violation.
constexpr double kInf = 1e20;

template <class T> T *alloc_n(Environment *env, int64_t n) {
  // At least one element is requested even for n = 0, so a problem without rows or columns does
  // not ask for zero bytes and a null result can be read as out of memory.
  return static_cast<T *>(mem_alloc(env->allocator, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}
template <class T> void free_p(Environment *env, T **p) { mem_free(env->allocator, reinterpret_cast<void **>(p)); }

// The row of a range column (its single entry).
inline int range_row(const ProblemData *d, int k) { return d->matind[d->matbeg[k]]; }

// Code 10 is the one spx_finish_pivot_solution records, so a pivoted basis passes as a simplex
// basis here, both when it is stored as a start and when a later set-up decides whether to keep
// it.
bool simplex_method(int m) { return m == 1 || m == 2 || m == 8 || m == 9 || m == 10; }

}  // namespace

// ---------------------------------------------------------------- 5.120

int spx_check_bounds(Environment *env, vrnlp *lp, int32_t *marks) {
  // Classifies the columns by their bounds and caches the counts in the basis header. While
  // scan_valid is set, later calls return 0 at once without touching marks, so whoever changes
  // bounds must clear that flag. Contradictory bounds give 9022 from the call that scans; the scan
  // is still recorded as valid.
  BasisHeader *bh = lp->basis_header;
  if (bh->scan_valid) return 0;
  const ProblemData *d = lp->data;
  // Column indices run in bands: the user's columns below ncols, range columns up to ncols_ext,
  // slacks up to nlogical_end, then artificials up to ncols_total. From ncols_ext on, slackrow and
  // slackcoef are indexed by the column minus ncols_ext.
  const int n = d->ncols_ext;
  WorkCounter *wc = env_counter(env);
  for (int j = 0; j < d->nlogical_end; ++j) marks[j] = 0;
  // Each slack contributes one nonzero. The columns add their lengths below, and a fixed column is
  // taken out again because it drops out of the pass.
  int64_t nz = d->nlogical_end - n;
  int freec = 0, fixedc = 0, bad = -1;
  for (int j = 0; j < n; ++j) {
    double l = d->lb[j], u = d->ub[j];
    nz += d->matcnt[j];
    if (l <= -kInf && u >= kInf) {
      ++freec;
    } else if (u < kInf && u - l < 1e-10) {
      // The gap decides between two cases: bounds 1 and 1 + 5e-11 make a fixed column, whereas 2
      // and 1 contradict each other. The latter keeps mark 0 and is not counted as fixed; the
      // first such column is the one named in the warning.
      if (u - l < -1e-10) {
        if (bad < 0) bad = j;
      } else {
        marks[j] = 2;
        ++fixedc;
        nz -= d->matcnt[j];
      }
    }
  }
  clk_charge(wc, 4 * static_cast<uint64_t>(n) + static_cast<uint64_t>(d->nlogical_end));
  if (bad >= 0 && lp->probtype != 4 && lp->probtype != 9 && lp->probtype != 12) {
    char buf[64];
    const char *name = bad < d->ncols ? util_col_name_or_default(d->colname, d->ncols, bad, buf)
                                      : util_row_name_or_default(d->rowname, d->nrows, range_row(d, bad), buf);
    msg_printf(env, env->channel_ptr[1], "Warning:  Bounds on '%s' contradictory.\n", name);
  }
  bh->scan_nzsum = nz;
  bh->scan_count_a = freec;
  bh->scan_count_b = fixedc;
  bh->scan_valid = 1;
  // A new scan may find other fixed columns, so the list saved by an earlier shift no longer
  // counts and the next shift collects it afresh.
  bh->mark = 0;
  return bad >= 0 ? 9022 : 0;
}

// Substitutes the fixed columns out of the problem. It relies on the count and colmark left by
// spx_check_bounds, so that scan must come first. On 1001 the bounds and right-hand side passed in
// are still unchanged, since all memory is obtained before the first write to them.
int spx_shift_fixed_columns(Environment *env, vrnlp *lp, double *lower, double *upper, double *rhs, double offset) {
  BasisHeader *bh = lp->basis_header;
  const ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  bh->saved_objoffset = offset;
  const int F = bh->scan_count_b;
  int st = 0;
  if (F == 0) {
    bh->mark = 1;
  } else {
    // The buffers are reused while they are large enough but not more than 200 entries too large.
    // With 1000 fixed columns the capacity becomes 1100, which then serves any count from 900 to
    // 1100.
    if (!(bh->saved_capacity >= F && F >= bh->saved_capacity - 200 && bh->saved_cols && bh->saved_lb &&
          bh->saved_ub && bh->saved_rhs)) {
      free_p(env, &bh->saved_cols);
      free_p(env, &bh->saved_lb);
      free_p(env, &bh->saved_ub);
      free_p(env, &bh->saved_rhs);
      bh->mark = 0;
      // The spare 100 entries are left off where adding them would exceed the int range:
      // 2147483547 + 100 is exactly the largest int.
      int cap = F > 2147483547 ? F : F + 100;
      bh->saved_cols = alloc_n<int32_t>(env, cap);
      bh->saved_lb = alloc_n<double>(env, cap);
      bh->saved_ub = alloc_n<double>(env, cap);
      bh->saved_rhs = alloc_n<double>(env, d->nrows);
      if (!bh->saved_cols || !bh->saved_lb || !bh->saved_ub || !bh->saved_rhs) {
        free_p(env, &bh->saved_cols);
        free_p(env, &bh->saved_lb);
        free_p(env, &bh->saved_ub);
        free_p(env, &bh->saved_rhs);
        bh->saved_capacity = 0;
        bh->mark = 0;
        st = 1001;
      } else {
        bh->saved_capacity = cap;
      }
    }
    if (!st) {
      // With mark set, the list and bounds from an earlier shift of the same scan still hold and
      // are reused. Otherwise they are collected now, before the loop below overwrites the bounds
      // with zeros.
      if (!bh->mark) {
        int k = 0;
        for (int j = 0; j < d->ncols_ext && k < F; ++j)
          if (bh->colmark[j] == 2) {
            bh->saved_cols[k] = j;
            bh->saved_lb[k] = lower[j];
            bh->saved_ub[k] = upper[j];
            ++k;
          }
        clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols_ext));
      }
      // The right-hand side is saved whole, so the restore copies it back exactly instead of
      // adding the column contributions again with rounding.
      std::memcpy(bh->saved_rhs, rhs, sizeof(double) * static_cast<size_t>(d->nrows));
      double cost = 0;
      int64_t work = 2 * static_cast<int64_t>(d->nrows);
      for (int k = 0; k < F; ++k) {
        int j = bh->saved_cols[k];
        lower[j] = upper[j] = 0;
        // The value comes from the saved copy because lower[j] has just become 0. A column fixed
        // at 3 with cost 5 and coefficient 2 in a row with right-hand side 10 leaves 4 in that row
        // and adds 15 to the objective offset.
        double v = bh->saved_lb[k];
        if (v != 0) {
          for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) rhs[d->matind[q]] -= v * d->matval[q];
          work += 3 * static_cast<int64_t>(d->matcnt[j]);
        }
        cost += d->obj[j] * v;
        work += 8;
      }
      bh->saved_objoffset += cost;
      bh->mark = 1;
      clk_charge(wc, static_cast<uint64_t>(work));
    }
  }
  if (lp->dual_state) lp->dual_state->cleared_b = 0;
  return st;
}

// Undoes spx_shift_fixed_columns on the problem's own arrays, and where the basic values are to be
// kept, moves them back too. It leaves mark and the fixed count as they are, so a second call
// could add the bounds to xbasic again; callers must restore once per shift.
void spx_restore_saved_bounds(vrnlp *lp, int mode, WorkCounter *counter) {
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  if (!bh || !si || bh->scan_count_b == 0 || !bh->saved_cols || !bh->saved_lb || !bh->saved_ub || !bh->saved_rhs ||
      !bh->mark)
    return;
  ProblemData *d = lp->data;
  const int F = bh->scan_count_b;
  for (int k = 0; k < F; ++k) {
    int j = bh->saved_cols[k];
    d->lb[j] = bh->saved_lb[k];
    d->ub[j] = bh->saved_ub[k];
  }
  std::memcpy(d->rhs, bh->saved_rhs, sizeof(double) * static_cast<size_t>(d->nrows));
  int64_t work = 5 * static_cast<int64_t>(F) + 2 * static_cast<int64_t>(d->nrows);
  bool add_back = mode <= 0 || lp->solnstat == 1 || lp->solnstat == 5 || (lp->solnstat == 3 && si->method == 2 && mode < 3);
  if (add_back && (si->dfeas == 1 || si->method != 2) && si->head && si->xbasic) {
    bool any = true;
    // With few fixed columns compared with the rows, a look at their statuses is cheaper than
    // walking the basis: 3 fixed columns in 100 rows cost 3 tests, and if none is basic the loop
    // over 100 positions is skipped.
    if (2 * F < d->nrows) {
      any = false;
      for (int k = 0; k < F && !any; ++k) any = si->cstat[bh->saved_cols[k]] == 1;
      work += 2 * static_cast<int64_t>(F);
    }
    if (any)
      for (int i = 0; i < d->nrows; ++i) {
        int j = si->head[i];
        // During the shift a fixed column's value was measured from 0, so a basic one fixed at 3
        // holds 0 here and becomes 3 again.
        if (j < d->ncols_ext && bh->colmark[j] == 2) si->xbasic[i] += d->lb[j];
        work += 3;
      }
  }
  bh->saved_objoffset = d->objoffset;
  clk_charge(counter, static_cast<uint64_t>(work));
}

// Finds the column that can stand as the basic variable of a row, or returns -1 for a row out of
// range. An 'R' row looks among the range columns alone; other rows try slacks and artificials
// first and then the range columns. When the search finds nothing, a new artificial column is
// added, so the call can change the problem.
int spx_row_logical_column(vrnlp *lp, int row, WorkCounter *counter) {
  ProblemData *d = lp->data;
  if (row < 0 || row >= d->nrows) return -1;
  int64_t work = 0;
  int found = -1;
  if (d->sense[row] == 'R') {
    for (int k = d->ncols; k < d->ncols_ext && found < 0; ++k, ++work)
      if (range_row(d, k) == row) found = k;
  } else {
    for (int j = d->ncols_ext; j < d->ncols_total && found < 0; ++j, ++work)
      if (d->slackrow[j - d->ncols_ext] == row) found = j;
    for (int k = d->ncols; k < d->ncols_ext && found < 0; ++k, ++work)
      if (range_row(d, k) == row) found = k;
  }
  clk_charge(counter, static_cast<uint64_t>(work));
  if (found >= 0) return found;
  return lp_add_artificial_column(lp, row);
}

// ---------------------------------------------------------------- 5.123

int spx_store_dual_norms(Environment *env, vrnlp *lp, const double *norms) {
  StartRecord *sr = lp->start;
  const ProblemData *d = lp->data;
  if (!sr->dnorm || !sr->dnorm_head) {
    free_p(env, &sr->dnorm);
    free_p(env, &sr->dnorm_head);
    sr->dnorm = alloc_n<double>(env, d->rowspace);
    sr->dnorm_head = alloc_n<int32_t>(env, d->rowspace);
    if (!sr->dnorm || !sr->dnorm_head) {
      free_p(env, &sr->dnorm);
      free_p(env, &sr->dnorm_head);
      sr->ndnorm = 0;
      return 1001;
    }
  }
  sr->ndnorm = d->nrows;
  const int32_t *head = lp->solinfo->head;
  for (int i = 0; i < d->nrows; ++i) {
    int j = head[i];
    // A user column is kept as its index and a logical as the complement of its row, so the two
    // cannot collide: column 4 is stored as 4, and the logical of row 4 as -5.
    sr->dnorm_head[i] = j < d->ncols ? j : ~(j < d->ncols_ext ? range_row(d, j) : d->slackrow[j - d->ncols_ext]);
    sr->dnorm[i] = norms ? norms[i] : 1.0;
  }
  return 0;
}

// Turns the current basis into a start expressed in user columns and rows, without range or slack
// indices. Failing to get the status arrays is an error and drops the whole start record; values
// and pricing norms are optional, and a shortage of memory there just leaves them out with status
// 0.
int spx_store_basis_start(Environment *env, vrnlp *lp, const double *dual_norms, int keep_values) {
  if (!lp->start) {
    int st = lp_alloc_start_record(env, lp);
    if (st) return st;
  }
  StartRecord *sr = lp->start;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  const int m = d->nrows, nu = d->ncols, n = d->ncols_ext;
  sr->npnorm = 0;
  sr->ndnorm = 0;
  if (!sr->cstat || !sr->rstat) {
    free_p(env, &sr->cstat);
    free_p(env, &sr->rstat);
    sr->cstat = alloc_n<int32_t>(env, d->colspace);
    sr->rstat = alloc_n<int32_t>(env, d->rowspace);
    if (!sr->cstat || !sr->rstat) {
      lp_free_start_record(env, lp);
      return 1001;
    }
  }
  for (int j = 0; j < nu; ++j) sr->cstat[j] = si->cstat[j];
  for (int i = 0; i < m; ++i) sr->rstat[i] = 0;
  for (int i = 0; i < m; ++i) {
    int j = si->head[i];
    if (j >= n)
      sr->rstat[d->slackrow[j - n]] = 1;
    else if (j >= nu)
      sr->rstat[range_row(d, j)] = 1;
  }
  // Basic rows were marked above, and a range column at its upper bound must not overwrite that
  // mark. Each remaining row keeps 0.
  for (int k = nu; k < n; ++k)
    if (si->cstat[k] == 2 && sr->rstat[range_row(d, k)] != 1) sr->rstat[range_row(d, k)] = 2;
  clk_charge(wc, 2 * static_cast<uint64_t>(nu) + 4 * static_cast<uint64_t>(m));
  if (si->primal_superbasics.count > 0 || keep_values) {
    bool ok = true;
    if (!sr->x || !sr->rowact) {
      free_p(env, &sr->x);
      free_p(env, &sr->rowact);
      sr->x = alloc_n<double>(env, d->colspace);
      sr->rowact = alloc_n<double>(env, d->rowspace);
      if (!sr->x || !sr->rowact) {
        free_p(env, &sr->x);
        free_p(env, &sr->rowact);
        ok = false;
      }
    }
    if (ok) {
      // Nonbasic columns take the bound they rest on and others get 0 for now. The basic and
      // superbasic values are written afterwards and replace these entries, so the order matters.
      for (int j = 0; j < nu; ++j) sr->x[j] = si->cstat[j] == 0 ? d->lb[j] : si->cstat[j] == 2 ? d->ub[j] : 0.0;
      for (int i = 0; i < m; ++i) sr->rowact[i] = 0;
      for (int k = nu; k < n; ++k)
        if (si->cstat[k] == 0 || si->cstat[k] == 2) sr->rowact[range_row(d, k)] = si->cstat[k] == 0 ? d->lb[k] : d->ub[k];
      auto place = [&](int j, double v) {
        if (j < nu)
          sr->x[j] = v;
        else if (j < n)
          sr->rowact[range_row(d, j)] = v;
        else if (j < d->ncols_total)
          sr->rowact[d->slackrow[j - n]] = v;
      };
      for (int i = 0; i < m; ++i) place(si->head[i], si->xbasic[i]);
      for (int e = 0; e < si->primal_superbasics.count; ++e)
        place(si->primal_superbasics.columns[e], si->primal_superbasics.values[e]);
    }
  } else {
    free_p(env, &sr->x);
    free_p(env, &sr->rowact);
  }
  // The new basis makes any stored duals stale. Without them spx_install_start_solution finds an
  // incomplete start and does nothing.
  free_p(env, &sr->dj);
  free_p(env, &sr->pi);
  const PrimalState *ps = lp->primal_state;
  if (ps && ps->steepest_pricing) {
    if (!sr->cnorm || !sr->rnorm) {
      free_p(env, &sr->cnorm);
      free_p(env, &sr->rnorm);
      sr->cnorm = alloc_n<double>(env, d->colspace);
      sr->rnorm = alloc_n<double>(env, d->rowspace);
    }
    if (sr->cnorm && sr->rnorm) {
      const double *g = ps->steepest_pricing->norms;
      for (int j = 0; j < nu; ++j) sr->cnorm[j] = g[j];
      // Rows begin with weight 1.0, and those having a range or slack column then take that
      // column's norm.
      for (int i = 0; i < m; ++i) sr->rnorm[i] = 1.0;
      for (int k = nu; k < n; ++k) sr->rnorm[range_row(d, k)] = g[k];
      for (int j = n; j < d->nlogical_end; ++j) sr->rnorm[d->slackrow[j - n]] = g[j];
      sr->npnorm = nu;
    } else {
      free_p(env, &sr->cnorm);
      free_p(env, &sr->rnorm);
    }
  } else {
    free_p(env, &sr->cnorm);
    free_p(env, &sr->rnorm);
  }
  // Without dual norms, or when storing them fails, the old ones are dropped, as they belong to a
  // previous basis.
  if (!dual_norms || spx_store_dual_norms(env, lp, dual_norms)) {
    free_p(env, &sr->dnorm);
    free_p(env, &sr->dnorm_head);
    sr->ndnorm = 0;
  }
  return 0;
}

int spx_store_solution(Environment *env, vrnlp *lp, const double *dual_norms) {
  const SolutionInfo *si = lp->solinfo;
  if (!si) return 0;
  if (simplex_method(si->method) && !lp_is_qp(lp))
    return spx_store_basis_start(env, lp, dual_norms, env->lp_params->hidden_1085 == 2);
  return 0;
}

// Finds the largest primal and dual violations, each in working and in user units, and takes back
// an optimal status that does not meet the tolerances. QPs, other methods and problems without an
// available solution are left alone.
void spx_measure_infeasibilities(Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  if (lp_is_qp(lp) || !si || !simplex_method(si->method) || !si->available || lp->solnstat == 0) return;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols_ext, N = d->nlogical_end;
  const bool scaled = lp_is_scaled(lp);
  const double *cs = d->colscale_applied, *rs = d->rowscale_applied;
  double pu = 0, ps = 0, du = 0, dsc = 0;
  for (int i = 0; i < m; ++i) {
    int j = si->head[i];
    double x = si->xbasic[i], vu = 0, vs = 0;
    // An artificial must be zero in a feasible solution, so its whole absolute value counts as
    // violation. A slack further down violates just by being negative.
    if (j >= N) {
      vu = std::fabs(x);
      vs = scaled ? std::fabs(x * rs[d->slackrow[j - n]]) : vu;
    } else if (j < n) {
      if (d->lb[j] > -kInf && d->lb[j] - x > vu) vu = d->lb[j] - x;
      if (d->ub[j] < kInf && x - d->ub[j] > vu) vu = x - d->ub[j];
      vs = scaled ? vu / cs[j] : vu;
    } else if (x < 0) {
      vu = -x;
      vs = scaled ? -x * rs[d->slackrow[j - n]] : vu;
    }
    // The working values are scaled; unscaled is measured in the user's units.
    if (scaled) std::swap(vu, vs);
    pu = std::max(pu, vu);
    ps = std::max(ps, vs);
  }
  for (int j = 0; j < n; ++j) {
    double e = si->dj[j];
    // Reduced costs are stored with the sign turned for columns at their upper bound, so a
    // negative entry is a violation at either bound and one test covers both.
    if (si->cstat[j] == 1 || e >= 1e37 || !(e < 0)) continue;
    double v = -e;
    double vsc = v;
    // Reduced costs unscale by the inverse of the factor used for primal values: with a column
    // factor of 2, a scaled bound violation of 0.4 is 0.2 in user units, while a scaled reduced
    // cost of -0.3 gives 0.6.
    if (scaled) v = v * cs[j];
    du = std::max(du, v);
    dsc = std::max(dsc, vsc);
  }
  for (int j = n; j < N; ++j) {
    if (si->cstat[j] == 1) continue;
    int i = d->slackrow[j - n];
    // The slack has no cost, so its reduced cost is minus dual times coefficient, and this product
    // is the violation at the lower bound. At the upper bound the sign turns; negative results
    // drop out in the maximum, which starts at 0.
    double v = si->pi[i] * d->slackcoef[j - n];
    if (si->cstat[j] == 2) v = -v;
    double vsc = v;
    if (scaled) v = v / rs[i];
    du = std::max(du, v);
    dsc = std::max(dsc, vsc);
  }
  // Free and superbasic columns (status 3) are dual infeasible by |d|.
  for (int j = 0; j < N; ++j) {
    if (si->cstat[j] != 3) continue;
    double e = j < n ? si->dj[j] : si->pi[d->slackrow[j - n]];
    double v = std::fabs(e < 1e37 ? e : 0.0), vsc = v;
    if (scaled) v = j < n ? v * cs[j] : v / rs[d->slackrow[j - n]];
    du = std::max(du, v);
    dsc = std::max(dsc, vsc);
  }
  si->max_pinfeas = pu;
  si->max_pinfeas_scaled = ps;
  si->max_dinfeas = du;
  si->max_dinfeas_scaled = dsc;
  const LpParams *p = env->lp_params;
  if (lp->solnstat == 1 && (pu > p->eprhs || ps > p->eprhs || du > p->epopt || dsc > p->epopt)) {
    lp->solnstat = 5;
    si->pfeas = si->dfeas = 1;
  }
}

// Makes a solution record straight from the start, without a basis or factor. All four vectors
// must be present, otherwise it returns 0 and changes nothing. The objective is summed anew from
// the offset and costs.
int spx_install_start_solution(Environment *env, vrnlp *lp) {
  StartRecord *sr = lp->start;
  if (!sr || !sr->x || !sr->rowact || !sr->pi || !sr->dj) return 0;
  lp_free_solution_info(env, lp);
  lu_reset_factor_of_variant(env, lp);
  int st = lp_init_solution_info(env, lp, 4);
  if (st) return st;
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  for (int j = 0; j < d->ncols; ++j) {
    si->x[j] = sr->x[j];
    si->dj[j] = sr->dj[j];
  }
  for (int i = 0; i < d->nrows; ++i) {
    si->slack[i] = sr->rowact[i];
    si->pi[i] = sr->pi[i];
  }
  double z = d->objoffset;
  for (int j = 0; j < d->ncols; ++j) z += si->x[j] * d->obj[j];
  si->objval = z;
  si->available = 1;
  return 0;
}

// Lowers a tolerance by one step, with smaller steps as it gets smaller: 1e-5 becomes 1e-6, then
// about 3.15e-7, then 1e-7. Each threshold lies slightly above its floor, so a value resting on
// the floor moves to the next rule despite rounding. The rule 0.9x + 1e-11 closes in on 1e-10,
// below which each step divides by 1.01.
void spx_tighten_tolerance(double *v) {
  double x = *v;
  if (x > 1.0000001e-6)
    x = std::max(1e-6, x / 10);
  else if (x > 1.000001e-7)
    x = std::max(1e-7, x / 3.17);
  else if (x > 1.00001e-8)
    x = std::max(1e-8, x / 1.33);
  else if (x > 1.0001e-9)
    x = std::max(1e-9, x / 1.16);
  else if (x > 1.001e-10)
    x = 0.9 * x + 1e-11;
  else
    x = x / 1.01;
  *v = x;
}

// Doubles small tolerances but stops at 1e-4, then grows by a tenth: 6e-5 becomes 1e-4, and after
// that 1.1e-4.
void spx_loosen_tolerance(double *v) { *v = *v < 9.99999999e-5 ? std::min(1e-4, 2 * *v) : 1.1 * *v; }

// Works like spx_tighten_tolerance with coarser steps: 1e-6 becomes 1e-7, then about 2.16e-8. The
// rule 0.5x + 5e-12 halves the distance to 1e-11.
void spx_tighten_shift(double *v) {
  double x = *v;
  if (x > 1.000001e-7)
    x = std::max(1e-7, x / 10);
  else if (x > 1.0001e-9)
    x = std::max(1e-9, x / 4.64);
  else if (x > 1.01e-11)
    x = 0.5 * x + 5e-12;
  else
    x = x / 1.01;
  *v = x;
}

namespace {

// Sets a tolerance to twice the residual r. The first phase 1 call may also lower it, and the flag
// records that this was done: t = 1e-6 with r = 2e-9 gives 4e-9. Later phase 1 calls and phase 2
// can raise it but not lower it.
double raise_to(double t, double r, bool phase1, int32_t *flag) {
  double h = 2 * r;
  double cand;
  if (phase1) {
    double mm = std::max(1e-10, h);
    if (!*flag || t < mm) t = mm;
    *flag = 1;
    cand = t;
  } else {
    cand = std::max(h, t);
  }
  // Limits one phase 2 raise to a factor of 10, or to 1e-6 from small values: t = 1e-6 with r =
  // 3e-5 asks for 6e-5 but gets 1e-5. In phase 1 it does not bind, because t has already taken the
  // new value.
  double cap = t < 9.999999e-7 ? 1e-6 : 10 * t;
  return std::min(cand, cap);
}

}  // namespace

// Measures how well the duals satisfy the basis equations: for each basic column, its cost in
// work_a minus its matrix column times pi should be 0. The largest error is noise in any reduced
// cost, so the tolerance is kept above it where the cap allows.
double spx_raise_optimality_tolerance(vrnlp *lp, double *tol, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  double r = 0;
  int64_t work = 0;
  for (int i = 0; i < d->nrows; ++i) {
    int j = si->head[i];
    double s = si->work_a[i];
    if (j < d->ncols_ext) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) s -= si->pi[d->matind[q]] * d->matval[q];
      work += 3 * static_cast<int64_t>(d->matcnt[j]);
    } else {
      s -= si->pi[d->slackrow[j - d->ncols_ext]] * d->slackcoef[j - d->ncols_ext];
    }
    r = std::max(r, std::fabs(s));
  }
  clk_charge(counter, static_cast<uint64_t>(work + 4 * d->nrows));
  PrimalState *ps = lp->primal_state;
  bool ph1 = ps && ps->phase == 1;
  // Outside phase 1 the flag is not consulted, so a local stands in and the phase 1 record stays
  // untouched.
  int32_t dummy = 1;
  *tol = raise_to(*tol, r, ph1, ph1 ? &ps->phase1_tol_set : &dummy);
  return *tol;
}

double spx_raise_feasibility_tolerance(vrnlp *lp, double *tol, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  // r = |b - B x_B| in the factor's dense scratch, here a row-indexed sum.
  double r = 0;
  double *res = bh->list_c;  // dim >= m doubles of the header, no live contents between uses
  // Starts from the right-hand side of the basic system and subtracts each basic column times its
  // value; an exact solution would leave zeros.
  for (int i = 0; i < d->nrows; ++i) res[i] = bh->xb[i];
  int64_t work = 2 * static_cast<int64_t>(d->nrows);
  for (int k = 0; k < d->nrows; ++k) {
    int j = si->head[k];
    double x = si->xbasic[k];
    if (x == 0) continue;
    if (j < d->ncols_ext) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) res[d->matind[q]] -= x * d->matval[q];
      work += 3 * static_cast<int64_t>(d->matcnt[j]);
    } else {
      res[d->slackrow[j - d->ncols_ext]] -= x * d->slackcoef[j - d->ncols_ext];
    }
  }
  for (int i = 0; i < d->nrows; ++i) r = std::max(r, std::fabs(res[i]));
  clk_charge(counter, static_cast<uint64_t>(work));
  DualState *ds = lp->dual_state;
  bool ph1 = ds && ds->phase == 1;
  int32_t dummy = 1;
  int32_t *flag = ph1 ? &ds->cleared_int : &dummy;
  *tol = raise_to(*tol, r, ph1, flag);
  return *tol;
}

int spx_write_basis_snapshot(Environment *env, vrnlp *lp, int mode) {
  char file[1024];
  spx_restart_file_name(lp, file, static_cast<int>(sizeof(file)));
  int st;
  if (mode == 'X') {
    st = io_write_recovery_file(env, lp, file);
    if (st == 0) msg_printf(env, env->channel_ptr[2], "Basis recovery file written to '%s'.\n", file);
  } else {
    st = io_write_named_basis_file(env, lp, file);
    if (st == 0)
      msg_printf(env, env->channel_ptr[2],
                 lp->solinfo && lp->solinfo->primal_superbasics.count > 0 ? "Superbasis written to file '%s'.\n"
                                                                          : "Basis written to file '%s'.\n",
                 file);
  }
  return st;
}

// ---------------------------------------------------------------- set-up from the basis

void spx_recompute_pivot_duals(vrnlp *lp, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const int m = d->nrows, n = d->ncols_ext, N = d->ncols_total;
  // Solves for the duals from the basic costs in work_a, so those costs and the factor must both
  // belong to the current basis.
  lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, counter);
  const double *y = si->pi;
  int64_t work = 2 * static_cast<int64_t>(N);
  for (int j = 0; j < N; ++j) {
    int s = si->cstat[j];
    if (s == 1) {
      si->dj[j] = 0.0;
      continue;
    }
    double v;
    if (j < n) {
      // Multiplying by the objective sense brings a maximization to minimization form, so one sign
      // rule serves both.
      v = d->obj[j] * d->objsen;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) v -= d->matval[q] * y[d->matind[q]];
      work += 3 * static_cast<int64_t>(d->matcnt[j]);
    } else {
      v = -y[d->slackrow[j - n]] * d->slackcoef[j - n];
    }
    // A column at its upper bound improves the objective by decreasing, so the sign turns: a plain
    // reduced cost of -2 is stored as 2 there, meaning no violation.
    si->dj[j] = s == 2 ? -v : v;
  }
  for (int i = 0; i < m; ++i) si->dj[si->head[i]] = 0.0;
  clk_charge(counter, static_cast<uint64_t>(work + m));
}

void spx_recompute_pivot_solution(Environment *env, vrnlp *lp) {
  WorkCounter *wc = env_counter(env);
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  spx_set_phase2_costs(lp, wc);
  // The right-hand side is kept in bh->xb and not solved in place, as
  // spx_raise_feasibility_tolerance later measures the residual against it.
  spx_compute_basic_rhs(lp, bh->xb, wc);
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
  spx_recompute_pivot_duals(lp, wc);
}

namespace {

// The steps shared by both set-ups; pivot_variant selects the variant of the
// tableau and pivot functions (scaling first, the fixed-column shift on every
// call, hidden parameter 1120 untouched).
int setup_core(Environment *env, vrnlp *lp, int want_primal, int want_dual, bool pivot_variant) {
  LpParams *P = env->lp_params;
  WorkCounter *wc = env_counter(env);
  const int dpriind = P->dpriind, ppriind = P->ppriind, advind = P->advind;
  const int h1120 = P->hidden_1120;
  if (!pivot_variant) P->hidden_1120 = -1;
  int st = 0;
  bool shifted = false;
  // Scaling precedes every read of bounds, matrix and right-hand side, so the saved bounds, the
  // state copies and the factor share the same units.
  if (pivot_variant) lp_scale_problem(env, lp, P->scaind);
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const bool primal_resume = lp->primal_state && lp->primal_state->partial_pricing && si && si->method == 1;
  // Decided before the solution record may be replaced below, since afterwards the old method
  // would be lost. A fresh set-up builds a starting basis; otherwise the existing one is kept.
  const bool fresh = !si || !simplex_method(si->method) || !(lp->solnstat == 1 || lp->solnstat == 5);
  // The start's pricing norms are loaded into the pricing records when the
  // pricing in force uses them, so that the closing store keeps them.
  const StartRecord *sr = lp->start;
  const bool dual_norms_wanted = sr && sr->ndnorm > 0 && sr->dnorm && sr->dnorm_head && dpriind >= 2 && dpriind <= 4;
  const bool primal_norms_wanted = sr && sr->npnorm > 0 && sr->cnorm && sr->rnorm && (ppriind == 2 || ppriind == 3);
  // The loop runs once. A break on failure lands on the closing steps, which restore the parameter
  // and any shifted bounds.
  do {
    // Records.
    if (!lp->basis_header) {
      st = lp_init_basis_header(env, lp, d->nrows, P->epmrk);
      if (st) break;
    }
    BasisHeader *bh = lp->basis_header;
    if (!lp_has_lp_simplex_solution(lp)) {
      st = lp_init_solution_info(env, lp, 10);
      if (st) break;
    }
    si = lp->solinfo;
    if (want_dual || primal_resume || fresh || dual_norms_wanted) {
      st = opt_init_dual_state(env, lp);
      if (st) break;
      opt_load_dual_settings(env, lp, dpriind);
    }
    if ((want_primal || primal_norms_wanted) && !lp->primal_state) {
      st = spx_alloc_primal_state(env, lp);
      if (st) break;
      spx_load_primal_settings(env, lp, ppriind);
    }
    if (!lp->factor) {
      st = lu_alloc_factor(env, lp);
      if (st) break;
    }
    if (want_primal && !lp->primal_state->ratio_state) {
      // The primal ratio test picks a leaving row, so its work space is sized by rows; the dual
      // test picks an entering column and is sized by the columns further down. Both are at least
      // 1.
      lp->primal_state->ratio_state = spx_ratio_state_create(env, d->nrows > 0 ? d->nrows : 1, &st);
      if (st) break;
    }
    if (want_primal) spx_ratio_state_load_primal(env, lp->primal_state->ratio_state, lp);
    DualState *ds = lp->dual_state;
    if (want_dual) {
      if (!ds->ratio) {
        ds->ratio = spx_ratio_state_create(env, d->nlogical_end > 0 ? d->nlogical_end : 1, &st);
        if (st) break;
      }
      ds->opt_tol = P->epopt;
      spx_reset_shift_record(&ds->perturbation, 0);
    }
    // Bounds.
    st = spx_check_bounds(env, lp, bh->colmark);
    // Contradictory bounds do not stop the set-up; spx_check_bounds has already recorded its
    // counts.
    if (st == 9022) st = 0;
    if (st) break;
    if (fresh || pivot_variant) {
      st = spx_shift_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset);
      if (st) break;
      shifted = true;
    }
    // The primal state's copies are taken after the shift, so they hold zero bounds for the fixed
    // columns and the reduced right-hand side.
    if (PrimalState *ps = lp->primal_state) {
      std::memcpy(ps->lower, d->lb, sizeof(double) * static_cast<size_t>(d->ncols_ext));
      std::memcpy(ps->upper, d->ub, sizeof(double) * static_cast<size_t>(d->ncols_ext));
      std::memcpy(ps->rhs, d->rhs, sizeof(double) * static_cast<size_t>(d->nrows));
      clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols_ext) + static_cast<uint64_t>(d->nrows));
    }
    if (fresh) opt_build_starting_basis(env, lp, si->cstat, si->head, advind);
    if (!lp->row_copy || !lp->row_copy->valid) {
      st = spx_build_row_copy(env, lp);
      if (st) break;
    }
    if (want_dual) spx_ratio_state_load_dual(env, lp->dual_state->ratio, lp);
    if (!lp_has_factor(lp)) {
      st = spx_factor_basis_and_row_copy(env, lp);
      if (st) break;
    }
    if (fresh || pivot_variant) {
      // The basic data of the current basis, from the factor.  A fresh start
      // has nothing else; the shift of the fixed columns moved the basic
      // values of a kept basis.
      if (lp->primal_state) lp->primal_state->phase = 2;
      opt_set_dual_phase2(env, lp);
      spx_recompute_pivot_solution(env, lp);
      spx_refresh_primal_keys(lp, wc);
      if (lp->dual_state && lp->dual_state->cost_keys) spx_refresh_dual_keys(lp, wc);
      if (fresh) {
        st = spx_store_solution(env, lp, nullptr);
        if (st) break;
        lp->solnstat = 13;
      }
    } else if (primal_resume) {
      // The kept basis was not shifted here, so its primal values stand and the duals alone are
      // computed again.
      spx_recompute_pivot_duals(lp, wc);
      opt_set_fixed_column_duals(lp, si->dj, 1, wc);
    }
    if (dual_norms_wanted) {
      st = spx_init_dual_norms(env, lp);
      if (st) break;
      spx_compute_dual_norms(env, lp, advind, nullptr);
    }
    if (primal_norms_wanted) {
      if (!lp->primal_state->steepest_pricing) {
        st = spx_init_steepest_edge(env, lp);
        if (st) break;
      }
      spx_init_primal_norms(env, lp, nullptr, advind);
    }
    si->available = 1;
  } while (false);
  clk_charge(wc, 1);
  P->hidden_1120 = h1120;
  // Bounds go back here just on failure. After success the shift remains in force, and the caller
  // must restore it, as spx_finish_pivot_solution does for the pivot paths.
  if (st && shifted) spx_restore_saved_bounds(lp, P->hidden_1017, wc);
  return st;
}

}  // namespace

int spx_factor_basis_and_row_copy(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  int st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
  // Status 9002 is accepted as success. The factorization may leave the row copy stale, which is
  // why its validity is tested after the call; a row copy that does not exist is not created here.
  if (st == 9002) st = 0;
  if (!st && lp->row_copy && !lp->row_copy->valid) st = spx_build_row_copy(env, lp);
  return st;
}

int spx_setup_from_basis(Environment *env, vrnlp *lp, int want_primal, int want_dual) {
  return setup_core(env, lp, want_primal, want_dual, false);
}

int spx_setup_pivot_basis(Environment *env, vrnlp *lp, int want_primal, int want_dual) {
  // The set-up works on the range columns and the slack index: a problem
  // never prepared for queries gets them here.
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  return setup_core(env, lp, want_primal, want_dual, true);
}

int spx_finish_pivot_solution(Environment *env, vrnlp *lp) {
  WorkCounter *wc = env_counter(env);
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  // Reduced costs of the current basis, then the fixed columns at the bound
  // their reduced cost asks for.
  spx_recompute_pivot_duals(lp, wc);
  opt_set_fixed_column_duals(lp, si->dj, 0, wc);
  // The objective is computed while the shift is in force, because the restore below moves basic
  // values and resets the saved offset.
  si->objval = spx_compute_phase_objective(lp, 1, 2, wc);
  spx_restore_saved_bounds(lp, env->lp_params->hidden_1017, wc);
  si->available = 1;
  // The method must be set before the closing store, which skips any record whose method is not a
  // simplex one.
  si->method = 10;
  // Clearing the scan makes the next set-up examine the bounds again, and a zero count turns any
  // further restore into a no-op.
  bh->scan_valid = 0;
  bh->scan_count_b = 0;
  // The start keeps the dual steepest-edge norms when the record holds valid
  // ones (the set-up loads them from the start).
  const DualState *ds = lp->dual_state;
  const DualNormData *dn = ds ? ds->dual_norms : nullptr;
  return spx_store_solution(env, lp, dn && dn->norms_valid && dn->norms ? dn->norms : nullptr);
}

// ---- Run guard

SimplexRunGuard::SimplexRunGuard(Environment *e, vrnlp *p) : env(e), lp(p) {
  LpParams *q = e->lp_params;
  advind = q->advind;
  h1017 = q->hidden_1017;
  h1120 = q->hidden_1120;
  h1137 = q->hidden_1137;
  // The generator's state is saved before the reset, so a run sees the same random sequence each
  // time while the caller's sequence continues undisturbed afterwards.
  random_state = util_get_random_state(e);
  util_reset_random(e);
}

void SimplexRunGuard::restore_bounds(int mode) {
  // The flag starts false and is for the run to set once its shift succeeds. Clearing it after the
  // restore lets a run restore early without the destructor adding the bounds to the basic values
  // a second time.
  if (!bounds_shifted) return;
  spx_restore_saved_bounds(lp, mode, env_counter(env));
  bounds_shifted = false;
}

SimplexRunGuard::~SimplexRunGuard() {
  // No run may leave the model's bounds and right-hand sides changed.
  restore_bounds(env->lp_params->hidden_1017);
  LpParams *q = env->lp_params;
  q->advind = advind;
  q->hidden_1017 = h1017;
  q->hidden_1120 = h1120;
  q->hidden_1137 = h1137;
  util_set_random_state(env, random_state);
}
