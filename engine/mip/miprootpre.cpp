// miprootpre: the repeated presolve of a mixed-integer problem around its
// root (see mippresolve.h).
//
// A pass carries the incumbents found on the presolved problem P back to the
// problem as loaded, presolves P again (pre_represolve_mip composes the two
// records, so that every map leads from the loaded problem to the newest
// presolved problem V), and carries what the search learned on P into V:
// the incumbent (crushed into V and checked there), the cliques of the
// detected kinds and the implications between columns.  A clique member
// whose column the second presolve fixed is settled by its value (0: it
// leaves the clique; 1: the clique is dropped).  The passes go on
// while a pass removes at least the fraction f of the columns, f growing by
// its increment each pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/mipcliq.h"
#include "mip/mipfeas.h"
#include "mip/mipimpl.h"
#include "mip/mipincumbent.h"
#include "mip/mipobject.h"
#include "mip/mippresolve.h"
#include "mip/mipservices.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

MipObject *mip_object_of(vrnlp *lp) { return lp && lp->mip ? lp->mip->mip_object : nullptr; }

// The MIP object of a presolved problem, made when absent.
int ensure_mip_object(Environment *env, vrnlp *lp, MipObject **out) {
  *out = nullptr;
  int st = 0;
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  if (!lp->mip->mip_object && (st = mip_prepare_mip_object(env, lp, 0, 0, nullptr))) return st;
  *out = lp->mip->mip_object;
  return 0;
}

// One solution of P (its own column space) uncrushed, checked on lp and
// offered to lp's holder.  *accepted 1 when the holder took it.
int offer_back(Environment *env, vrnlp *lp, const double *prex, double *x, int tag, int64_t found, int64_t node,
               int kind, int *accepted) {
  *accepted = 0;
  const int n = lp->data->ncols;
  int st = post_uncrush_x_mip(env, lp, x, prex, n);
  if (st) return st;
  const ProblemData *d = lp->data;
  int feasible = 0;
  st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                   d->gconstrs, x, &feasible);
  if (st || !feasible) return st;
  MipObject *mip = nullptr;
  if ((st = ensure_mip_object(env, lp, &mip))) return st;
  const double z = lp->presolve->obj_sense * pre_compute_objective_value(lp, x, env_counter(env));
  st = mip_offer_incumbent(mip->incumbent, env, lp, lp, mip->working_pool, 0, z, tag, std::max<int64_t>(found, 0),
                           node, -1, kind, x, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, accepted);
  if (!st && *accepted) st = mip_promote_incumbent_slot(mip->incumbent, env, 0);
  return st;
}

}  // namespace

int pre_reduced_by_fraction(int a, int b, double x) { return b < (1 - x) * a ? 1 : 0; }

int mip_has_binary_sos1(vrnlp *lp, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  if (!d->sos || d->sos->count <= 0 || !d->ctype) return 0;
  const SosSetStore *s = d->sos;
  uint64_t work = 0;
  int found = 0;
  for (int k = 0; k < s->count && !found; ++k) {
    if (s->types[k] != '1') continue;
    const int64_t b = s->begins[k], e = s->begins[k + 1];
    bool all = e > b;
    for (int64_t t = b; t < e && all; ++t) all = d->ctype[s->members[t]] == 'B';
    work += static_cast<uint64_t>(e - b) + 1u;
    found = all ? 1 : 0;
  }
  if (counter) clk_charge(counter, work);
  return found;
}

int mip_classify_presolved(vrnlp *lp, int status, WorkCounter *counter) {
  if (status) return status;
  const ProblemData *d = lp->data;
  bool special = d->indicators || d->gconstrs;
  for (int j = 0; j < d->ncols && !special && d->ctype; ++j) special = d->ctype[j] == 'S' || d->ctype[j] == 'N';
  if (counter) clk_charge(counter, static_cast<uint64_t>(d->ncols) / 4u + 1u);
  if (special || mip_has_binary_sos1(lp, counter)) return 1;
  if (d->ncols > 5 * d->nrows + 1000) return -1;
  return 0;
}

int post_carry_incumbents_back(Environment *env, vrnlp *lp, vrnlp *presolved, int tag, int t1, int t2, int t3,
                               int *improved) {
  (void)t2;
  (void)t3;
  if (improved) *improved = 0;
  MipObject *pm = mip_object_of(presolved);
  IncumbentHolder *hp = pm ? pm->incumbent : nullptr;
  if (!hp || !lp->presolve || !mip_incumbent_or_history_exists(hp)) return 0;
  const int rn = presolved->data->ncols, n = lp->data->ncols;
  double *prex = mem_alloc_n<double>(env, std::max(rn, 1));
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  if (!prex || !x) {
    mem_free(env->allocator, &prex);
    mem_free(env->allocator, &x);
    return VRNERR_NO_MEMORY;
  }
  int st = 0, any = 0;
  // The earlier incumbents, oldest first (the history keeps the best first).
  for (int k = mip_incumbent_history_count(hp) - 1; k >= 0 && !st; --k) {
    double z = 1e75;
    mip_read_history_entry(env, hp, k, prex, &z);
    if (z >= 1e75) continue;
    int accepted = 0;
    st = offer_back(env, lp, prex, x, tag, 0, t1, 0, &accepted);
    any |= accepted;
  }
  // Then the incumbent itself.
  if (!st && mip_incumbent_exists(hp, nullptr) && mip_incumbent_has_values(hp) &&
      !mip_incumbent_values_missing(hp, nullptr)) {
    thr_rwlock_read(env, hp->lock);
    std::memcpy(prex, hp->current->x, sizeof(double) * static_cast<size_t>(rn));
    const int kind = hp->current->kind;
    thr_rwlock_unlock(hp->lock);
    int accepted = 0;
    st = offer_back(env, lp, prex, x, tag, mip_incumbent_found_at(hp), mip_incumbent_node(hp, nullptr), kind,
                    &accepted);
    any |= accepted;
    MipObject *mip = mip_object_of(lp);
    if (!st && mip) mip_set_incumbent_update_count(mip->incumbent, hp->improvement_count);
  }
  if (improved) *improved = any;
  mem_free(env->allocator, &prex);
  mem_free(env->allocator, &x);
  return st;
}

int mip_carry_structure_forward(Environment *env, vrnlp *P, vrnlp *V) {
  MipObject *pm = mip_object_of(P);
  const PresolveRecord *rec = P ? P->presolve : nullptr;
  if (!pm || !rec || !V) return 0;
  const int nP = P->data->ncols, nV = V->data->ncols;
  const int *map = rec->maps.col_map;
  MipObject *vm = nullptr;
  int st = 0;
  WorkCounter *wc = env_counter(env);
  // Cliques of the detected kinds (3 and more): members fixed at 0 leave the
  // clique, a member fixed at 1 or removed otherwise drops it.
  const CliqueTable *ct = pm->cliques;
  if (ct && ct->count > 0) {
    if ((st = ensure_mip_object(env, V, &vm))) return st;
    if (!vm->cliques && (st = mip_clique_table_create(env, &vm->cliques, nV, 1, wc))) return st;
    int32_t *lits = mem_alloc_n<int32_t>(env, std::max(nP, 1));
    if (!lits) return VRNERR_NO_MEMORY;
    uint64_t work = 0;
    for (int c = 0; c < ct->count && !st; ++c) {
      const int sz = ct->sizes[c];
      if (sz <= 0 || ct->kinds[c] < 3) continue;
      int k = 0;
      bool keep = true;
      for (int t = 0; t < sz && keep; ++t) {
        const int32_t lit = ct->member_arrays[c][t];
        const int j = clique_literal_column(lit);
        if (j < 0 || j >= nP || j >= rec->orig_cols) {
          keep = false;
          break;
        }
        const int code = map[j];
        if (code >= 0 && code < nV) {
          lits[k++] = clique_literal(code, clique_literal_polarity(lit));
          continue;
        }
        // A column removed at a fixed value (its bounds equal): a literal
        // that is 0 there leaves the clique, one that is 1 drops it; any
        // other removal drops it too.
        const bool positive = clique_literal_polarity(lit) == CLIQUE_POSITIVE;
        const bool fixed = rec->lb[j] == rec->ub[j] && (rec->lb[j] == 0.0 || rec->lb[j] == 1.0);
        if (!fixed || (positive ? rec->lb[j] : 1.0 - rec->lb[j]) != 0.0) keep = false;
      }
      work += static_cast<uint64_t>(sz) + 1u;
      if (keep && k >= 2) st = mip_clique_table_add(env, vm->cliques, k, lits, ct->kinds[c], nullptr, wc);
    }
    mem_free(env->allocator, &lits);
    clk_charge(wc, work);
    if (!st) st = mip_clique_table_rebuild(env, vm->cliques, V->data->lb, V->data->ub);
    if (st) return st;
  }
  // Implications between columns: a binary of V implying a bound on a column
  // of V that is not binary, kept while the bound still cuts.
  const ImplicationStore *is = static_cast<const ImplicationStore *>(pm->implications.current);
  if (is && is->count > 0) {
    if (!vm && (st = ensure_mip_object(env, V, &vm))) return st;
    if (!vm->implications.current && (st = mip_setup_implications(env, vm, V->data->nrows, nV))) return st;
    ImplicationStore *vis = static_cast<ImplicationStore *>(vm->implications.current);
    if (!vis) return VRNERR_NO_MEMORY;
    const double *lb = V->data->lb, *ub = V->data->ub;
    const char *vt = V->data->ctype;
    auto binary = [&](int c) { return vt && vt[c] == 'B'; };
    uint64_t work = 0;
    for (int64_t e = 0; e < is->count && !st; ++e) {
      int32_t src = 0, sv = 0, tgt = 0, tag = 0;
      char sense = 0;
      double bound = 0;
      mip_implication_get(is, e, &src, &sv, &tgt, &sense, &bound, &tag);
      work += 2;
      if (std::fabs(bound) >= 1e75 || src < 0 || tgt < 0 || src >= is->column_count || tgt >= is->column_count) continue;
      if (src >= nP || tgt >= nP || src >= rec->orig_cols || tgt >= rec->orig_cols) continue;
      const int js = map[src], jt = map[tgt];
      if (js < 0 || jt < 0 || js >= nV || jt >= nV || !binary(js) || binary(jt)) continue;
      if (sense == 'U' ? (bound >= ub[jt] - 1e-6 || ub[jt] >= 1e10) : (bound <= lb[jt] + 1e-6 || lb[jt] <= -1e10))
        continue;
      st = mip_add_implication(env, vis, lb, ub, js, jt, bound, vt ? vt[jt] : 'C', sense, sv, tag);
    }
    clk_charge(wc, work);
  }
  return st;
}

int mip_represolve_on_restart(Environment *env, vrnlp *lp, double *fraction, int *changed) {
  if (changed) *changed = 0;
  if (!lp || !lp->presolve || !lp->presolve->reduced) return 0;
  vrnlp *P = lp->presolve->reduced;
  int improved = 0;
  int st = post_carry_incumbents_back(env, lp, P, 0, 0, 0, 0, &improved);
  if (st) return st;
  st = pre_represolve_mip(env, lp, P, fraction);
  if (st) return st;
  vrnlp *V = lp->presolve->reduced;
  if (!V || V == P) return 0;
  if (changed) *changed = 1;
  // What the search learned on P, in V's space.
  if ((st = mip_carry_structure_forward(env, P, V))) return st;
  // The best solution known goes into V's holder as its start.
  MipObject *om = mip_object_of(lp);
  IncumbentHolder *h = om ? om->incumbent : nullptr;
  if (h && mip_incumbent_exists(h, nullptr) && mip_incumbent_has_values(h) && !mip_incumbent_values_missing(h, nullptr)) {
    MipObject *vm = nullptr;
    if ((st = ensure_mip_object(env, V, &vm))) return st;
    const int n = lp->data->ncols;
    double *x = mem_alloc_n<double>(env, std::max(n, 1));
    if (!x) return VRNERR_NO_MEMORY;
    thr_rwlock_read(env, h->lock);
    std::memcpy(x, h->current->x, sizeof(double) * static_cast<size_t>(n));
    const double z = h->current->objective;
    thr_rwlock_unlock(h->lock);
    st = brn_reoffer_solution(env, lp, V, 0, 0, nullptr, z, 0, 0, x, 0);
    mem_free(env->allocator, &x);
  }
  return st;
}

int mip_root_presolve_passes(Environment *env, vrnlp *lp, int mode, int status, void *probe, Stopwatch *stopwatch,
                             double f0, double f_increment) {
  (void)probe;
  (void)stopwatch;
  if (!env || !lp) return VRNERR_NO_PROBLEM;
  int st = 0;
  bool ran = false;
  if (!lp->presolve) {
    st = pre_mip_presolve(env, lp, 1, nullptr);
    if (st) return st;
    ran = true;
  }
  vrnlp *P = lp->presolve ? lp->presolve->reduced : nullptr;
  if (!P || lp_has_mip_quad_data(P)) return 0;
  int Q = mip_classify_presolved(P, status, env_counter(env));
  int R = ran || Q < 0 ? 1 : 0;
  double f = f0;
  for (;;) {
    const int c0 = P->data->ncols;
    MipObject *pm = nullptr;
    if ((st = ensure_mip_object(env, P, &pm))) break;
    // Cuts found on P do not survive the repeated presolve in this mode.
    if (mode == 1) mip_free_cut_stores(env, pm);
    int changed = 0;
    st = mip_represolve_on_restart(env, lp, R >= 1 ? &f : nullptr, &changed);
    if (st || !changed) break;
    P = lp->presolve->reduced;
    if (!P) break;
    if (R > 0 && pre_reduced_by_fraction(c0, P->data->ncols, f)) {
      f += f_increment;
    } else if (R > 0) {
      break;
    }
    Q = mip_classify_presolved(P, 0, env_counter(env));
    ++R;
  }
  (void)Q;
  return st;
}
