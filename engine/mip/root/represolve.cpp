// represolve: the repeated presolve of a mixed-integer problem around its
// root (see represolve.h).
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

#include "mip/pools/cut_pool.h"
#include "mip/cuts/combinatorial.h"
#include "mip/cuts/sep_tighten.h"
#include "mip/structure/cliques.h"
#include "mip/root/components.h"
#include "mip/structure/conflicts.h"
#include "presolve/presolve.h"
#include "mip/structure/cover_probe.h"
#include "mip/node/feasibility.h"
#include "mip/structure/implied_integers.h"
#include "mip/structure/implications.h"
#include "mip/structure/implications_from_rows.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/root/represolve.h"
#include "mip/structure/probe.h"
#include "mip/records/search_record.h"
#include "qp/qp.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"
#include "mip/node/offer.h"
#include "mip/pools/cut_index_list.h"

namespace {

MipObject *mip_object_of(vrnlp *lp) { return lp && lp->mip ? lp->mip->mip_object : nullptr; }

// A presolved problem of the search takes its pool from the problem it was
// presolved from (the user's problem through every repeated presolve): the
// working pool its MIP object makes then holds solutions in those columns.
void serve_pool_from(vrnlp *lp, const vrnlp *source) {
  if (lp && source && lp != source && lp->pool_holder == lp && !(lp->mip && lp->mip->mip_object))
    lp->pool_holder = source->pool_holder ? source->pool_holder : const_cast<vrnlp *>(source);
}

// The MIP object of a presolved problem, made when absent.
int ensure_mip_object(Environment *env, vrnlp *lp, MipObject **out) {
  *out = nullptr;
  int st = 0;
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  if (!lp->mip->mip_object && (st = mip_prepare_mip_object(env, lp, 0, 0, nullptr))) return st;
  *out = lp->mip->mip_object;
  return 0;
}

// The MIP object of a presolved problem with its search structures (bound
// arrays, row view, types, cut managers), made when absent.
int ensure_search_object(Environment *env, vrnlp *lp, MipObject **out) {
  int st = ensure_mip_object(env, lp, out);
  if (st) return st;
  MipObject *mip = *out;
  if (!mip->lower_bounds || !mip->upper_bounds || !mip->column_types.current || !mip->row_begin.current)
    st = mip_setup_search_structures(env, lp, mip);
  return st;
}

// The cuts of P's MIP object (its active cuts, or the live cuts of slot 0
// when none is active, and the live cuts of its rejected-cut set) crushed
// through P's record into V's rejected-cut set,
// which the separation rounds of V's root read first.  A cut the crush
// cannot express is dropped; an 'L' cut is strengthened against V's bounds
// first.
int carry_cuts(Environment *env, vrnlp *P, MipObject *pm, vrnlp *V, MipObject *vm) {
  CutPool *pool = pm->transformed_cuts;
  if (!pool || !pool->shared || !vm->cut_set_1) return 0;
  CutSet *slot = cut_slot_cutset(pool, 0);
  const bool active = pool->active && pool->active->count > 0;
  const int first = active ? pool->active->count : slot ? slot->count : 0;
  // Then the rejected-cut set of P (carried cuts waiting there among them).
  CutSet *rejected = pm->cut_set_1;
  const int count = first + (rejected ? rejected->count : 0);
  if (count <= 0) return 0;
  const int nP = std::min(P->data->ncols, P->presolve->orig_struct_cols), nV = V->data->ncols;
  int32_t *ind = mem_alloc_n<int32_t>(env, std::max(nV, 1));
  double *val = mem_alloc_n<double>(env, std::max(nV, 1));
  int32_t *items = mem_alloc_n<int32_t>(env, std::max(nV, 1));
  int32_t *flip = mem_alloc_n<int32_t>(env, std::max(nV, 1));
  int st = ind && val && items && flip ? 0 : VRNERR_NO_MEMORY;
  const char *vt = V->data->ctype;
  uint64_t work = 0;
  for (int k = 0; k < count && !st; ++k) {
    const Cut *c = k >= first ? rejected->cuts[k - first] : active ? pool->shared->cuts[pool->active->index[k]]
                                                                  : slot->cuts[k];
    if (!c || c->rank < 0 || c->nnz <= 0) continue;
    // A cut over a column outside P's structural ones (a row's slack) has no
    // image in V.
    bool structural = true;
    for (int t = 0; t < c->nnz && structural; ++t) structural = c->ind[t] >= 0 && c->ind[t] < nP;
    work += static_cast<uint64_t>(c->nnz);
    if (!structural) continue;
    int len = 0;
    double offset = 0.0;
    const int cs = post_crush_form(env, P, c->nnz, c->ind, c->val, &len, &offset, ind, val, 1);
    work += 2u * static_cast<uint64_t>(c->nnz);
    if (cs == VRNERR_PRESLV_CRUSHFORM) continue;   // not expressible in V
    if (cs) {
      st = cs;
      break;
    }
    double rhs = c->rhs - offset;
    if (c->sense == 'L' && len > 0) {
      // The strengthening gate of carried inequalities (the row stays as it
      // is where no strengthening applies).
      for (int t = 0; t < len; ++t) flip[t] = 0;
      heur_strengthen_inequality(env, vt, V->data->lb, V->data->ub, 3, &len, &rhs, ind, val, flip, nullptr);
    }
    if (len <= 0) continue;
    st = cut_add_to_cutset(env, vm->cut_set_1, c->type, std::max<int>(c->rank, 0), len, c->sense, rhs, 1e75, ind,
                           val, nullptr, nullptr, nullptr);
  }
  clk_charge(env_counter(env), work);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &items);
  mem_free(env->allocator, &flip);
  return st;
}

// One solution of P (its own column space) uncrushed, checked on lp and
// offered to lp's holder.  As the postsolve does, the point with its integer
// columns rounded (off the noise P's rows accept, which an original row may
// refuse and the objective carries) is the one taken, its continuous columns
// solved again where the rounding misses a row the noise alone held
// (post_uncrush_settled_mip); only a point that holds on lp is offered.
// *accepted 1 when the holder took it.
int offer_back(Environment *env, vrnlp *lp, vrnlp *P, const double *prex, double *x, int tag, int64_t found,
               int64_t node, int kind, int *accepted) {
  *accepted = 0;
  int feasible = 0;
  double z = 0;
  int st = lp->presolve && lp->presolve->reduced == P ? post_uncrush_settled_mip(env, lp, prex, x, &feasible, &z)
                                                      : post_uncrush_checked_mip(env, lp, prex, x, &feasible, &z);
  if (st || !feasible) return st;
  MipObject *mip = nullptr;
  if ((st = ensure_mip_object(env, lp, &mip))) return st;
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
  if (d->indicators || lp_has_gc_or_semicont(lp, counter) || mip_has_binary_sos1(lp, counter)) return 1;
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
    st = offer_back(env, lp, presolved, prex, x, tag, 0, t1, 0, &accepted);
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
    st = offer_back(env, lp, presolved, prex, x, tag, mip_incumbent_found_at(hp), mip_incumbent_node(hp, nullptr),
                    kind, &accepted);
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
  const CliqueTable *ct = pm->cliques;
  const ImplicationStore *is = static_cast<const ImplicationStore *>(pm->implications.current);
  const bool cliques = ct && ct->count > 0, implications = is && is->count > 0;
  MipObject *vm = nullptr;
  int st = 0;
  WorkCounter *wc = env_counter(env);
  // Where each column of P went: a column of V that stands for it, fixed
  // (with its value), or gone; a literal or bound of a column that V holds
  // only as part of another expression is not carried.
  int *carried = nullptr;
  double *fixed = nullptr;
  if (cliques || implications) {
    const int W = std::max(rec->orig_cols, 1);
    carried = mem_alloc_n<int>(env, W);
    fixed = mem_alloc_n<double>(env, W);
    st = carried && fixed ? post_carried_column_map(env, P, carried, fixed) : VRNERR_NO_MEMORY;
  }
  const int mapped = std::min(nP, rec->orig_cols);
  // Cliques of the detected kinds (3 and more): a member whose column is
  // fixed where its literal is 0 leaves the clique; one fixed where its
  // literal is 1, or removed otherwise, drops the clique.
  if (!st && cliques) {
    // V's own row cliques first: the root passes build the table from the
    // rows only when it has none.
    serve_pool_from(V, P);
    st = ensure_search_object(env, V, &vm);
    if (!st && !vm->cliques && !(st = mip_clique_table_create(env, &vm->cliques, nV, 0, wc)))
      st = cut_build_clique_table(env, V, vm);
    int32_t *lits = st ? nullptr : mem_alloc_n<int32_t>(env, std::max(nP, 1));
    if (!st && !lits) st = VRNERR_NO_MEMORY;
    uint64_t work = 0;
    for (int c = 0; c < ct->count && !st; ++c) {
      const int sz = ct->sizes[c];
      if (sz <= 0 || ct->kinds[c] < 3) continue;
      int k = 0;
      bool keep = true;
      for (int t = 0; t < sz && keep; ++t) {
        const int32_t lit = ct->member_arrays[c][t];
        const int j = clique_literal_column(lit);
        const int code = j >= 0 && j < mapped ? carried[j] : -2;
        if (code >= 0) {
          lits[k++] = clique_literal(code, clique_literal_polarity(lit));
        } else if (code == -1 && (fixed[j] == 0.0 || fixed[j] == 1.0)) {
          const double value = clique_literal_polarity(lit) == CLIQUE_POSITIVE ? fixed[j] : 1.0 - fixed[j];
          keep = value == 0.0;
        } else {
          keep = false;
        }
      }
      work += static_cast<uint64_t>(sz) + 1u;
      if (keep && k >= 2) st = mip_clique_table_add(env, vm->cliques, k, lits, ct->kinds[c], nullptr, wc);
    }
    mem_free(env->allocator, &lits);
    clk_charge(wc, work);
    if (!st) st = mip_clique_table_rebuild(env, vm->cliques, V->data->lb, V->data->ub);
  }
  // Implications between columns: a binary of V implying a bound on a column
  // of V that is not binary, kept while the bound still cuts.
  if (!st && implications) {
    serve_pool_from(V, P);
    if (!vm) st = ensure_search_object(env, V, &vm);
    if (!st && !vm->implications.current) st = mip_setup_implications(env, vm, V->data->nrows, nV);
    ImplicationStore *vis = st ? nullptr : static_cast<ImplicationStore *>(vm->implications.current);
    if (!st && !vis) st = VRNERR_NO_MEMORY;
    const double *lb = V->data->lb, *ub = V->data->ub;
    const char *vt = V->data->ctype;
    auto binary = [&](int c) { return vt && vt[c] == 'B'; };
    uint64_t work = 0;
    for (int64_t e = 0; !st && e < is->count; ++e) {
      int32_t src = 0, sv = 0, tgt = 0, tag = 0;
      char sense = 0;
      double bound = 0;
      mip_implication_get(is, e, &src, &sv, &tgt, &sense, &bound, &tag);
      work += 2;
      if (std::fabs(bound) >= 1e75 || src < 0 || tgt < 0 || src >= is->column_count || tgt >= is->column_count) continue;
      if (src >= mapped || tgt >= mapped) continue;
      const int js = carried[src], jt = carried[tgt];
      if (js < 0 || jt < 0 || !binary(js) || binary(jt)) continue;
      if (sense == 'U' ? (bound >= ub[jt] - 1e-6 || ub[jt] >= 1e10) : (bound <= lb[jt] + 1e-6 || lb[jt] <= -1e10))
        continue;
      st = mip_add_implication(env, vis, lb, ub, js, jt, bound, vt ? vt[jt] : 'C', sense, sv, tag);
    }
    clk_charge(wc, work);
  }
  mem_free(env->allocator, &carried);
  mem_free(env->allocator, &fixed);
  if (st) return st;
  // The clauses P's search learned (a clause true where presolve fixed a
  // column is dropped, a false literal leaves it).
  if (pm->conflict_record) {
    serve_pool_from(V, P);
    if ((st = mip_conflict_pool_transfer(env, P, V, pm->conflict_record))) return st;
  }
  // The cuts found on P.
  if (pm->transformed_cuts) {
    serve_pool_from(V, P);
    if (!vm && (st = ensure_search_object(env, V, &vm))) return st;
    st = carry_cuts(env, P, pm, V, vm);
  }
  return st;
}

int mip_root_fixed_share_test(Environment *env, vrnlp *lp, MipObject *mip, int extra, int flag, WorkCounter *counter) {
  (void)env;
  if (!lp || !mip || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const int c = std::min(lp->data->ncols, mip->slack_base);
  int64_t z = 0;
  for (int j = 0; j < c; ++j) z += mip->upper_bounds[j] - mip->lower_bounds[j] < 1e-10;
  const int64_t g = mip->link_forest ? mip_link_forest_link_count(mip->link_forest) : 0;
  if (counter) clk_charge(counter, 2u * static_cast<uint64_t>(std::max(c, 0)));
  const bool yes = static_cast<double>(extra + z + g) > 0.25 * c;
  // A restart that mostly links symmetric copies (few fixings of its own)
  // leaves automatic orbital probing nothing to gain on the linked problem.
  if (flag == 1 && yes && extra > 0 && static_cast<double>(z + g) < 0.1 * c &&
      static_cast<double>(extra + z + g) > 0.4 * c && mip->switch_2156 == 0)
    mip->switch_2156 = -1;
  return yes ? 1 : 0;
}

namespace {

// The presolved problem P's column bounds take what the root work on P
// proved (the MIP object's global bounds, where tighter), so that the next
// presolve sees the fixings.  *count: bounds changed.
void take_root_bounds(vrnlp *P, const MipObject *pm, WorkCounter *counter) {
  if (!pm || !pm->lower_bounds || !pm->upper_bounds) return;
  ProblemData *d = P->data;
  const int n = std::min(d->ncols, pm->slack_base);
  for (int j = 0; j < n; ++j) {
    double l = pm->lower_bounds[j], u = pm->upper_bounds[j];
    if (l > u) continue;   // crossed bounds stay with the search that proved them
    if (l > d->lb[j]) d->lb[j] = l;
    if (u < d->ub[j]) d->ub[j] = u;
  }
  if (counter) clk_charge(counter, 3u * static_cast<uint64_t>(std::max(n, 0)));
}

int give_reference_start(Environment *env, vrnlp *lp, vrnlp *P) {
  if (env->lp_params->presolve_retry_mode != 2 || !lp_has_primal_start(lp) || !lp->start || !lp->start->x) return 0;
  double *px = mem_alloc_n<double>(env, std::max(P->data->ncols, 1));
  if (!px) return VRNERR_NO_MEMORY;
  int st = 0;
  if (post_crush_x(env, lp, lp->start->x, px) == 0)
    st = lp_copy_start(env, P, nullptr, nullptr, px, nullptr, nullptr, nullptr);
  mem_free(env->allocator, &px);
  return st;
}

// Every type-1 SOS of P whose members are all binary becomes the row
// sum x_j <= 1; the outer record's SOS map follows (converted sets -1, the
// others numbered again from 0) and the sets leave P.
int sos_to_rows(Environment *env, vrnlp *lp, vrnlp *P) {
  const SosSetStore *s = P->data->sos;
  if (!s || s->count <= 0 || !P->data->ctype) return 0;
  const int k = s->count;
  int *flags = mem_alloc_n<int>(env, k);
  if (!flags) return VRNERR_NO_MEMORY;
  int converted = 0;
  int64_t nz = 0;
  for (int q = 0; q < k; ++q) {
    bool all = s->types[q] == '1' && s->begins[q + 1] > s->begins[q];
    for (int64_t t = s->begins[q]; t < s->begins[q + 1] && all; ++t) all = P->data->ctype[s->members[t]] == 'B';
    flags[q] = all ? 1 : 0;
    if (all) {
      ++converted;
      nz += s->begins[q + 1] - s->begins[q];
    }
  }
  int st = 0;
  if (converted > 0) {
    double *rhs = mem_alloc_n<double>(env, converted);
    char *sense = mem_alloc_n<char>(env, converted);
    int64_t *beg = mem_alloc_n<int64_t>(env, converted + 1);
    int *ind = mem_alloc_n<int>(env, std::max<int64_t>(nz, 1));
    double *val = mem_alloc_n<double>(env, std::max<int64_t>(nz, 1));
    st = rhs && sense && beg && ind && val ? 0 : VRNERR_NO_MEMORY;
    if (!st) {
      int r = 0;
      int64_t e = 0;
      for (int q = 0; q < k; ++q) {
        if (!flags[q]) continue;
        rhs[r] = 1.0;
        sense[r] = 'L';
        beg[r++] = e;
        for (int64_t t = s->begins[q]; t < s->begins[q + 1]; ++t) {
          ind[e] = s->members[t];
          val[e++] = 1.0;
        }
      }
      beg[r] = e;
      st = lp_add_rows(env, P, 0, converted, nz, rhs, sense, beg, ind, val, nullptr, nullptr);
    }
    mem_free(env->allocator, &rhs);
    mem_free(env->allocator, &sense);
    mem_free(env->allocator, &beg);
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    if (!st) st = mip_delete_sos_set(env, P, flags);
    // flags[q]: the new index of set q, -1 for a converted one.
    PresolveRecord *outer = lp->presolve;
    if (!st && outer && outer->sos_map)
      for (int o = 0; o < outer->sos_map_len; ++o) {
        const int v = outer->sos_map[o];
        outer->sos_map[o] = v >= 0 && v < k ? flags[v] : -1;
      }
    if (!st) st = lp_prepare_query(env, P);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(nz) + static_cast<uint64_t>(k));
  mem_free(env->allocator, &flags);
  return st;
}

// The MIP object of P and what the root work reads from it (6a): the search
// structures, implied integers, the search record, the conflict graph, the
// implication store with the implications of the rows, the clique table
// from the rows.
int prepare_pass_object(Environment *env, vrnlp *lp, vrnlp *P, uint64_t mask1, MipObject **out) {
  const MipParams *M = env->mip_params;
  int st = 0;
  if (mip_has_binary_sos1(P, env_counter(env)) && !(mask1 & (1ull << 56)) && (st = sos_to_rows(env, lp, P))) return st;
  MipObject *mip = nullptr;
  serve_pool_from(P, lp);
  if ((st = ensure_search_object(env, P, &mip))) return st;
  *out = mip;
  char *types = static_cast<char *>(mip->column_types.current);
  if (M->implied_integers >= 0 && !(mask1 & (1ull << 57)) && types) {
    int count = 0;
    if ((st = mip_detect_implied_integers(env, lp, P, mip, types, &count))) return st;
    if (count > 0 && P->presolve == nullptr && !(mask1 & (1ull << 58)) &&
        (st = mip_apply_implied_integers(env, P, mip)))
      return st;
  }
  // An integer column that an equality row over integer columns determines
  // is continuous for the search.
  if (char *search_types = static_cast<char *>(mip->extended_types.current);
      search_types && (st = mip_relax_implied_integer_columns(env, P, mip, search_types, nullptr)))
    return st;
  if (!P->mip->search && (st = mip_create_search_record(env, P))) return st;
  if (P->mip->search && (st = mip_refresh_search_conflict_graph(env, mip, P->mip->search))) return st;
  if (!mip->implications.current && (st = mip_setup_implications(env, mip, P->data->nrows, P->data->ncols))) return st;
  if (!(mask1 & (1ull << 59)) && (st = mip_implications_from_rows(env, P, mip))) return st;
  if (!mip->cliques) {
    if ((st = mip_clique_table_create(env, &mip->cliques, P->data->ncols, 0, env_counter(env)))) return st;
    if (!(mask1 & (1ull << 61)) && (st = cut_build_clique_table(env, P, mip))) return st;
  }
  return 0;
}

}  // namespace

int mip_root_presolve_passes(Environment *env, vrnlp *lp, int mode, int status, void *probe, Stopwatch *stopwatch,
                             double f0, double f_increment, int probe_level) {
  (void)probe;
  (void)stopwatch;
  if (!env || !lp) return VRNERR_NO_PROBLEM;
  MipParams *M = env->mip_params;
  const int32_t saved_2201 = M->transitive_implications;
  const uint64_t mask1 = static_cast<uint64_t>(M->reduction_mask_mip);
  const uint64_t mask2 = static_cast<uint64_t>(M->reduction_mask_mip2);
  if (env->lp_params->presolve_aggressive_bits & 2) f0 = f_increment = 0.0;
  int st = 0;
  bool ran = false;
  if (!lp->presolve) {
    st = pre_mip_presolve(env, lp, 1, nullptr);
    if (st) return st;
    M->transitive_implications = -1;
    ran = true;
  }
  vrnlp *P = lp->presolve ? lp->presolve->reduced : nullptr;
  if (!P || lp_has_mip_quad_data(P)) {
    M->transitive_implications = saved_2201;
    return 0;
  }
  // The root steps that rest on dual arguments need them allowed.
  const bool root_flag_base = M->mip_compression != -1 && M->pool_hold == 0 && M->lazy_rows_into_root == 0 &&
                              (env->lp_params->reduce & 2) != 0;
  int Q = mip_classify_presolved(P, status, env_counter(env));
  int R = ran || Q < 0 ? 1 : 0;
  double f = f0;
  WorkCounter *wc = env_counter(env);
  for (;;) {
    const int c0 = P->data->ncols;
    bool root_flag = root_flag_base && !lp_has_mip_quad_data(P);
    MipObject *pm = P->mip ? P->mip->mip_object : nullptr;
    // a. A problem new to the passes gets its MIP object and structures.
    if (!pm || !pm->lower_bounds) {
      if ((st = prepare_pass_object(env, lp, P, mask1, &pm))) break;
    }
    // b. The heuristics before the root LP have no owner in this build.
    // c. Probing, cover probing, clique growth and merging (not on the pass
    // of a problem whose root was processed already).
    // Probing that proves that no (better) solution exists (101 or 103)
    // closes P: what P found goes back to the problem as loaded and the
    // passes end as a presolve that leaves no better point does.
    bool closed = false;
    auto closes = [&](int s) { return closed = s == 101 || s == 103; };
    if (R > 0 && Q >= 0) {
      MipSearchRecord *search = P->mip->search;
      const int level = probe_level == MIP_PASS_OBJECT_PROBE_LEVEL ? pm->probe_level : probe_level;
      if (!(mask2 & 1u) && level != -1) {
        int count = 0;
        if ((st = prb_probe(env, P, pm, search, nullptr, level, 0, 1, nullptr, &count)) && !closes(st)) break;
        if (!closed && (st = prb_publish_findings(env, P, pm, nullptr, nullptr, nullptr))) break;
      }
      if (!closed && !(mask2 & 2u) && level != -1) {
        int64_t fixed = 0, tightened = 0;
        if ((st = mip_cover_probing(env, P, pm, search, level, nullptr, &fixed, &tightened)) && !closes(st))
          break;
      }
      st = 0;
      if (!closed && pm->cliques) {
        const double growth = static_cast<double>(P->data->ncols) * 1000.0;
        if (!(mask2 & 4u) && (st = mip_clique_grow_root(env, P, pm, nullptr, growth))) break;
        if (!(mask2 & 8u) && (st = mip_clique_merge(env, P, pm, pm->cliques, nullptr))) break;
      }
      if (auto *store = static_cast<ImplicationStore *>(pm->implications.current)) mip_implications_compact(env, store);
    }
    // d. Symmetry has no owner in this build.
    // e.
    lp_unscale_temporarily(env, lp);
    lp_unscale_temporarily(env, P);
    // f. The components of P solved apart (the MIP compression step).
    if (R > 0 && root_flag && !closed && !(mask2 & 32u)) {
      int unsolved = 0;
      const int cs = mip_solve_components(env, P, pm, P->mip->search, nullptr, pm->node_log, M->mip_compression, wc->count,
                                          &unsolved);
      if (cs == 101 || cs == 103) {
        // A component proved that no (better) solution exists: P's search ends there.
      } else if (cs) {
        st = cs;
        break;
      }
    }
    // g. P's incumbents back to the problem as loaded.
    if (pm->incumbent && mip_incumbent_or_history_exists(pm->incumbent)) {
      int improved = 0;
      if ((st = post_carry_incumbents_back(env, lp, P, 0, static_cast<int>(mip_incumbent_node(pm->incumbent, nullptr)),
                                           0, 0, &improved)))
        break;
    }
    if (closed) {
      st = VRNERR_PRESLV_INF;
      break;
    }
    // h. What the root proved about the columns, and (mode 1) no cuts.
    take_root_bounds(P, pm, wc);
    if (mode == 1) mip_free_cut_stores(env, pm);
    // The reference check of the repeated presolve: the problem's primal
    // start (hidden parameter 1085 at 2), crushed into P, is P's start, so
    // that P's presolve checks it after every pass.
    if ((st = give_reference_start(env, lp, P))) break;
    // i.
    vrnlp *before = P;
    st = pre_represolve_mip(env, lp, P, R >= 1 ? &f : nullptr);
    if (st) break;
    M->transitive_implications = -1;
    // j.
    P = lp->presolve ? lp->presolve->reduced : nullptr;
    if (!P || P == before) break;
    if (R > 0) {
      if (pre_reduced_by_fraction(c0, P->data->ncols, f)) f += f_increment;
      else break;
    }
    Q = mip_classify_presolved(P, 0, wc);
    ++R;
  }
  M->transitive_implications = saved_2201;
  return st;
}

int mip_represolve_on_restart(Environment *env, vrnlp *lp, int *changed, int mode, int probe_level) {
  if (changed) *changed = 0;
  if (!lp || !lp->presolve || !lp->presolve->reduced) return 0;
  vrnlp *P = lp->presolve->reduced;
  // The passes, the cuts dropped in mode 1 and kept otherwise, fractions
  // 0.01 and 0.01.
  int st = mip_root_presolve_passes(env, lp, mode == 1 ? 1 : 3, 0, nullptr, nullptr, 0.01, 0.01, probe_level);
  if (st) return st;
  vrnlp *V = lp->presolve ? lp->presolve->reduced : nullptr;
  if (!V || V == P) return 0;
  if (changed) *changed = 1;
  // V's object knows that its problem comes from a repeated presolve.
  MipObject *vm0 = nullptr;
  serve_pool_from(V, lp);
  if ((st = ensure_mip_object(env, V, &vm0))) return st;
  vm0->summary.restart_flag = 1;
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
