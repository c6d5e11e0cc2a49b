// crush_start: the start of the presolved problem.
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
#include "simplex/simplex.h"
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
    st = spx_primal_simplex(env, lp, 0, 0, 0, &sw, P->ppriind, &markowitz, 1, &retry, 0, nullptr);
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
