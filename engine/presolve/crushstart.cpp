// crushstart: the start of the presolved problem.
//
// A basis cannot be carried into the presolved problem (its index space
// differs), values can: primal values go through the primal crush and dual
// values through the dual crush, and the presolved problem's simplex builds
// its starting basis from them (a crossover when both are there).  A start
// made of a basis only is first turned into values on the problem itself: the
// simplex installs and factors that basis without iterating and the basic
// solution is read off.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "presolve/crushstart.h"
#include "presolve/crush.h"
#include "presolve/preint.h"
#include "presolve/presolve.h"
#include "problem/freezer.h"
#include "problem/load.h"
#include "problem/oddutil.h"
#include "problem/ouris.h"
#include "problem/solution.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "lu/lu.h"
#include "simplex/poptutil.h"
#include "simplex/price.h"
#include "simplex/primopt.h"
#include "simplex/simputil.h"
#include "problem/superbas.h"
#include "virnolib.h"

namespace {

// Gives lp's basis-only start its values: primal values for method 1, dual
// values otherwise.  The basis stays in the start.
int values_from_basis(Environment *env, vrnlp *lp, int method) {
  LpParams *P = env->lp_params;
  ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1));
  int *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  double *v = mem_alloc_n<double>(env, std::max(method == 1 ? n : m, 1));
  int st = (!cstat || !rstat || !v) ? VRNERR_NO_MEMORY : 0;
  if (!st) {
    std::memcpy(cstat, lp->start->cstat, sizeof(int) * static_cast<size_t>(n));
    std::memcpy(rstat, lp->start->rstat, sizeof(int) * static_cast<size_t>(m));
    // The set-up run: the stored basis becomes the working basis, is factored
    // (a singular basis is repaired) and its basic solution stored, without an
    // iteration and without a display.
    const int advind = P->advind, display = P->simdisplay;
    if (advind == 0) P->advind = 1;
    P->simdisplay = 0;
    Stopwatch sw;
    clk_init_stopwatch(&sw);
    double markowitz = P->epmrk;
    int retry = 0;
    // The primal simplex set-up computes both the basic values and the duals.
    st = spx_primal_simplex(env, lp, 0, 0, 0, &sw, P->ppriind, &markowitz, 1, &retry, 0);
    P->advind = advind;
    P->simdisplay = display;
    if (!st && !lp->solinfo) st = VRNERR_NO_SOLN;
    if (!st) {
      st = method == 1 ? lp_read_lp_solution(env, lp, nullptr, nullptr, v, nullptr, nullptr, nullptr, 0, m - 1, 0, n - 1)
                       : lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, v, nullptr, nullptr, 0, m - 1, 0, n - 1);
    }
    // The set-up's working state is dropped (not the presolve record): the
    // final run on the problem starts from the mapped-back basis.
    lp_invalidate(env, lp, LPCHG_PRIMAL_RUN, env_counter(env));
    if (!st)
      st = method == 1 ? lp_store_start(env, lp, cstat, rstat, v, nullptr, nullptr, nullptr, 1)
                       : lp_store_start(env, lp, cstat, rstat, nullptr, nullptr, nullptr, v, 1);
  }
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &v);
  return st;
}

}  // namespace

int pre_crush_start(Environment *env, vrnlp *lp, int method) {
  if (!lp_has_presolve_data(lp) || !lp_has_start_record(lp)) return 0;
  lp_unscale_temporarily(env, lp);
  PresolveRecord *rec = lp->presolve;
  vrnlp *p = rec->reduced;
  if (!p) return 0;
  if (!lp_has_primal_start(lp) && !lp_has_dual_start(lp)) {
    if (!lp_has_basis(lp)) return 0;
    int st = values_from_basis(env, lp, method);
    if (st) return st;
    // The set-up run may have scaled the problem again.
    lp_unscale_temporarily(env, lp);
    if (!lp->presolve || !lp->start) return 0;
  }
  const StartRecord *s = lp->start;
  const ProblemData *d = lp->data;
  const int pn = p->data->ncols, pm = p->data->nrows, m = d->nrows;
  // One block: the presolved primal vector, then (16-byte aligned) the dual one.
  const int64_t xwords = (static_cast<int64_t>(std::max(pn, 1)) + 1) / 2 * 2;
  double *block = mem_alloc_n<double>(env, xwords + std::max(pm, 1));
  double *userpi = s->pi && s->dj ? mem_alloc_n<double>(env, std::max(m, 1)) : nullptr;
  if (!block || (s->pi && s->dj && !userpi)) {
    mem_free(env->allocator, &block);
    mem_free(env->allocator, &userpi);
    return VRNERR_NO_MEMORY;
  }
  double *px = block, *ppi = block + xwords;
  std::fill(px, px + pn, 0.0);
  std::fill(ppi, ppi + pm, 0.0);
  int st = 0;
  const bool primal = s->x && s->rowact, dual = s->pi && s->dj;
  if (primal) st = post_crush_x(env, lp, s->x, px);
  if (!st && dual) {
    // The start keeps its duals in minimisation form; the crush takes them in
    // the problem's sense.
    const double sg = d->objsen == -1 ? -1.0 : 1.0;
    for (int i = 0; i < m; ++i) userpi[i] = sg * s->pi[i];
    clk_charge(env_counter(env), static_cast<uint64_t>(m));
    st = post_crush_pi(env, lp, userpi, ppi);
  }
  if (!st && (primal || dual))
    st = lp_copy_start(env, p, nullptr, nullptr, primal ? px : nullptr, nullptr, nullptr, dual ? ppi : nullptr);
  mem_free(env->allocator, &block);
  mem_free(env->allocator, &userpi);
  return st;
}

namespace {

// The reported form of variable j: its index for a structural column, ~row
// for a logical one.
int reported(const ProblemData *d, int j) {
  if (j < d->ncols) return j;
  if (j < d->ncols_ext) return ~d->matind[d->matbeg[j]];
  return ~d->slackrow[j - d->ncols_ext];
}

bool has_simplex_arrays(const vrnlp *lp) {
  const SolutionInfo *si = lp->solinfo;
  return si && si->head && si->xbasic && si->cstat && si->dj && si->work_b && si->work_c;
}

}  // namespace

int spx_find_primal_infeasible(Environment *env, vrnlp *lp) {
  if (!has_simplex_arrays(lp)) return PRE_NO_VARIABLE;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  double v = env->lp_params->eprhs;
  int found = -1;
  for (int p = 0; p < d->nrows; ++p) {
    const int j = si->head[p];
    const double x = si->xbasic[p], l = si->work_b[p], u = si->work_c[p];
    if (j < d->ncols_ext) {
      if (x > u + v) {
        found = j;
        v = x - u;
      } else if (x < l - v) {
        found = j;
        v = l - x;
      }
    } else if (j < d->nlogical_end) {
      if (x < -v) {
        found = j;
        v = -x;
      }
    } else if (std::fabs(x) > v) {
      found = j;
      v = std::fabs(x);
    }
  }
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(d->nrows));
  return found < 0 ? PRE_NO_VARIABLE : reported(d, found);
}

int spx_find_dual_infeasible(Environment *env, vrnlp *lp, double *violation) {
  const double t = env->lp_params->epopt;
  double w = -t;
  int found = -1;
  if (has_simplex_arrays(lp)) {
    const ProblemData *d = lp->data;
    const SolutionInfo *si = lp->solinfo;
    for (int j = 0; j < d->nlogical_end; ++j) {
      if (j < d->ncols_ext && d->ub[j] - d->lb[j] < t) continue;
      const int s = si->cstat[j];
      if (s == VRN_BASIC) continue;
      const double dj = si->dj[j];
      if (s == VRN_FREE_SUPER) {
        if (std::fabs(dj) > -w) {
          found = j;
          w = -std::fabs(dj);
        }
      } else if (dj < w) {
        found = j;
        w = dj;
      }
    }
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->nlogical_end));
    if (found >= 0) found = reported(d, found);
  }
  if (violation) *violation = w;
  return found < 0 ? PRE_NO_VARIABLE : found;
}

void spx_check_basic_solution(Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  if (!si) {
    lp->solnstat = 0;
    return;
  }
  const bool primal = has_simplex_arrays(lp) && spx_find_primal_infeasible(env, lp) == PRE_NO_VARIABLE;
  const bool dual = has_simplex_arrays(lp) && spx_find_dual_infeasible(env, lp, nullptr) == PRE_NO_VARIABLE;
  si->pfeas = primal ? 1 : 0;
  si->dfeas = dual ? 1 : 0;
  lp->solnstat = primal && dual ? VRN_STAT_OPTIMAL : 0;
}

int spx_accept_postsolved_optimum(Environment *env, vrnlp *lp, int method) {
  LpParams *P = env->lp_params;
  if (P->memoryemphasis == 0) return 1;
  const PresolveRecord *rec = lp->presolve;
  if (!rec) return -1;
  if (rec->reduced && (rec->reduced->solnstat != VRN_STAT_OPTIMAL || rec->dual_formed == 1)) return -1;
  if (post_unpresolve(env, lp, 0)) return -1;
  // The set-up run installs and factors the mapped-back basis and stores its
  // basic solution without an iteration and without a display.
  const int advind = P->advind, display = P->simdisplay;
  P->advind = 1;
  P->simdisplay = 0;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  double markowitz = P->epmrk;
  int retry = 0;
  int st = spx_primal_simplex(env, lp, 0, 0, 0, &sw, P->ppriind, &markowitz, 1, &retry, 0);
  P->advind = advind;
  P->simdisplay = display;
  if (!st && lp->solinfo) spx_check_basic_solution(env, lp);
  if (st || !lp->solinfo || lp->solnstat != VRN_STAT_OPTIMAL) {
    lp_invalidate(env, lp, LPCHG_PRIMAL_RUN, env_counter(env));
    return -1;
  }
  if (method == 1 || method == 2) lp->solinfo->method = method;
  return 0;
}

int spx_set_superbasic_values(Environment *env, vrnlp *lp, int count, const int *indices, const double *values) {
  SolutionInfo *si = lp->solinfo;
  if (!si || !si->cstat || count <= 0) return 0;
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 2u * static_cast<uint64_t>(count);
  int st = 0;
  int *rowcol = nullptr;
  // Step 1: a column (or a row's logical column) becomes superbasic.
  auto make_superbasic = [&](int j, double x) {
    if (si->cstat[j] == VRN_BASIC) return 0;
    if (spx_superbasic_set(env, &si->primal_superbasics, j, x)) return VRNERR_NO_MEMORY;
    if (si->cstat[j] == VRN_AT_UPPER) spx_row_copy_negate_column(lp, j, wc);
    si->cstat[j] = VRN_FREE_SUPER;
    return 0;
  };
  bool rows = false;
  for (int k = 0; k < count && !st; ++k) {
    if (indices[k] < 0) {
      rows = true;
    } else if (indices[k] < d->ncols) {
      st = make_superbasic(indices[k], values[k]);
    }
  }
  // Step 2: rows, through their slack or artificial column.
  if (!st && rows) {
    rowcol = mem_alloc_n<int>(env, std::max(d->nrows, 1));
    if (!rowcol) st = VRNERR_NO_MEMORY;
    if (!st) {
      for (int i = 0; i < d->nrows; ++i) rowcol[i] = -1;
      for (int j = d->ncols_ext; j < d->nlogical_end; ++j) rowcol[d->slackrow[j - d->ncols_ext]] = j;
      for (int j = d->nlogical_end; j < d->ncols_total; ++j) rowcol[d->slackrow[j - d->ncols_ext]] = j;
      work += static_cast<uint64_t>(d->nrows) + 3u * static_cast<uint64_t>(d->nlogical_end - d->ncols_ext) +
              2u * static_cast<uint64_t>(d->ncols_total - d->nlogical_end);
    }
    for (int k = 0; k < count && !st; ++k) {
      if (indices[k] >= 0) continue;
      const int i = ~indices[k];
      if (i >= d->nrows) continue;
      if (rowcol[i] < 0) {
        rowcol[i] = spx_add_artificial_column(lp, i);
        if (rowcol[i] < 0) st = VRNERR_NO_MEMORY;
        work += 2;
      }
      if (!st) st = make_superbasic(rowcol[i], values[k]);
    }
  }
  // Steps 3 and 4: the basic values follow the new nonbasic values.
  lp->solnstat = 0;
  if (lp_has_lp_simplex_solution(lp) && lp_has_factor(lp) && lp->basis_header && lp->basis_header->xb) {
    spx_compute_basic_rhs(lp, lp->basis_header->xb, wc);
    lu_ftran_dense_of_variant(lp->factor, si->xbasic, lp->basis_header->xb, wc);
  }
  mem_free(env->allocator, &rowcol);
  clk_charge(wc, work);
  return st;
}
