// worker_copy: the worker copies of a mixed-integer problem (see worker_copy.h).
#include "mip/node/worker_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "lpopt/lpopt.h"
#include "mip/records/bound_changes.h"
#include "mip/structure/conflicts.h"
#include "mip/node/node_lp.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Copies the bytes of the fields first .. last (both included) of a record.
template <class R, class F, class L>
void copy_fields(R *to, const R *from, F R::*first, L R::*last) {
  const auto *b = reinterpret_cast<const unsigned char *>(&(from->*first));
  const auto *e = reinterpret_cast<const unsigned char *>(&(from->*last)) + sizeof(L);
  auto *d = reinterpret_cast<unsigned char *>(&(to->*first));
  std::memcpy(d, b, static_cast<size_t>(e - b));
}

// A fresh array of n entries when the source has one (uninitialised, or a copy
// of the source's entries with copy set); 0 or 1001.  Adds the 4-byte units
// copied to *units.
template <class T>
int fresh_like(Environment *env, T **to, const T *from, int64_t n, bool copy, uint64_t *units) {
  *to = nullptr;
  if (!from) return 0;
  *to = mem_alloc_n<T>(env, std::max<int64_t>(n, 1));
  if (!*to) return VRNERR_NO_MEMORY;
  if (copy && n > 0) {
    std::memcpy(*to, from, sizeof(T) * static_cast<size_t>(n));
    *units += static_cast<uint64_t>(n) * sizeof(T) / 4;
  }
  return 0;
}

// A copy of a bound-change list with the source's capacity reserved, so that
// the worker's node loop does not grow it.  Null source: null copy.
int copy_list(Environment *env, BoundChangeList **to, const BoundChangeList *from) {
  *to = nullptr;
  if (!from) return 0;
  int st = 0;
  *to = mip_bdchg_clone(env, from, &st);
  if (!st && *to && from->capacity > (*to)->capacity) st = mip_bdchg_reserve(env, *to, from->capacity);
  return st;
}

int copy_record(Environment *env, const MipSearchRecord *m, MipSearchRecord *s) {
  // 1. Parameter and callback copies, the clock (the worker's continues the
  // master's), the counters up to the column count, the selection row count,
  // the thread counters, the schedule and the work sizes.
  copy_fields(s, m, &MipSearchRecord::dynamic_search, &MipSearchRecord::word_45);
  clk_copy_stopwatch(&s->clock, &m->clock);
  copy_fields(s, m, &MipSearchRecord::max_special_count, &MipSearchRecord::column_count);
  s->selection_row_count = m->selection_row_count;
  copy_fields(s, m, &MipSearchRecord::counter_75, &MipSearchRecord::word_82);
  s->heuristic_schedule = m->heuristic_schedule;
  s->row_work_size = m->row_work_size;
  s->column_work_size = m->column_work_size;
  s->word_116 = m->word_116;
  s->word_125 = m->word_125;
  s->node_base = m->node_base;
  s->iteration_base = m->iteration_base;
  // 2. Statistics and priors start again; the lists and maps are made on use.
  s->statistics_94[1] = s->statistics_94[2] = s->statistics_94[3] = -1;
  mip_reset_heuristic_priors(s);
  s->value_104 = -1e75;
  s->cached_node[0] = s->cached_node[1] = -1;
  s->propagated_key = -1;
  // The node LP of the worker is a copy of the master's: it holds the same cut rows.
  s->cut_active_position = m->cut_active_position;
  s->active_cuts = m->active_cuts;

  // 3. The bound-change lists.
  int st = copy_list(env, &s->changes, m->changes);
  if (!st) st = copy_list(env, &s->changes2, m->changes2);
  if (!st) st = copy_list(env, &s->indicator_changes, m->indicator_changes);
  if (st) return st;

  // 4. Every work array the master has, at its size.
  const int64_t n = m->column_count, k = m->max_special_count, rows = m->selection_row_count;
  uint64_t units = 0;
  // The strong-branching record (stamp, node, down and up values per column)
  // goes over whole: a node entry without its stamp would make the
  // reliability test read an undefined stamp.
  if (!st) st = fresh_like(env, &s->column_work, m->column_work, n, true, &units);
  if (!st) st = fresh_like(env, &s->fractional_index, m->fractional_index, k, false, &units);
  if (!st) st = fresh_like(env, &s->fractional_value, m->fractional_value, k, false, &units);
  if (!st) st = fresh_like(env, &s->special_work_a, m->special_work_a, k, false, &units);
  if (!st) st = fresh_like(env, &s->special_work_b, m->special_work_b, k, false, &units);
  if (!st) st = fresh_like(env, &s->reduced_cost_max, m->reduced_cost_max, n, true, &units);
  if (!st) st = fresh_like(env, &s->column_work_b, m->column_work_b, n, true, &units);
  if (!st) st = fresh_like(env, &s->column_work_c, m->column_work_c, n, true, &units);
  if (!st) st = fresh_like(env, &s->lp_x, m->lp_x, n, true, &units);
  if (!st) st = fresh_like(env, &s->selection_a, m->selection_a, rows, false, &units);
  if (!st) st = fresh_like(env, &s->selection_b, m->selection_b, rows, false, &units);
  if (!st) st = fresh_like(env, &s->selection_c, m->selection_c, k, false, &units);
  if (!st) st = fresh_like(env, &s->selection_d, m->selection_d, k, false, &units);
  if (!st) st = fresh_like(env, &s->indicator_column_work, m->indicator_column_work, n, false, &units);
  if (!st && s->indicator_column_work) std::fill(s->indicator_column_work, s->indicator_column_work + n, 0);
  if (!st) st = fresh_like(env, &s->row_work_a, m->row_work_a, m->row_work_size, false, &units);
  if (!st) st = fresh_like(env, &s->row_work_b, m->row_work_b, m->row_work_size, false, &units);
  for (int q = 0; q < 4 && !st; ++q)
    st = fresh_like(env, &s->column_work_ints[q], m->column_work_ints[q], m->column_work_size, false, &units);
  if (st) return st;

  // 5. The watch graphs.  A Benders record is made only by the Benders
  // optimizer, which this build does not hold: a master never has one.
  if (m->conflict_graph && (st = mip_conflict_graph_copy(env, &s->conflict_graph, m->conflict_graph))) return st;
  if (m->clique_graph && (st = mip_conflict_graph_copy(env, &s->clique_graph, m->clique_graph))) return st;
  clk_charge(env_counter(env), units);
  return 0;
}

// Frees a holder's contents and the record (the holder is not attached to a problem).
void free_holder(Environment *env, MipHolder **slot, int column_count) {
  MipHolder *h = *slot;
  mip_free_search_record(env, &h->search, column_count);
  mip_free_node_pack_layout(env, &h->pack_layout);
  if (h->symmetry.initialised == &h->symmetry) pthread_mutex_destroy(&h->symmetry.mutex);
  mem_free(env->allocator, slot);
}

}  // namespace

int brn_copy_node_lp_link(Environment *env, vrnlp *copy, const NodeMipLink *source) {
  if (!source) return 0;
  auto *link = static_cast<NodeMipLink *>(mem_calloc(env->allocator, 1, sizeof(NodeMipLink)));
  if (!link) return VRNERR_NO_MEMORY;
  link->column_count = copy->data->ncols;
  link->state = -1;
  link->mip_object = nullptr;
  link->ctypes = source->ctypes;
  mip_free_node_link(env, copy);
  copy->mip_aux = link;
  return 0;
}

int brn_copy_node_pack_layout(Environment *env, vrnlp *, MipHolder *holder, const NodePackLayout *s) {
  mip_free_node_pack_layout(env, &holder->pack_layout);
  if (!s) return 0;
  auto *L = static_cast<NodePackLayout *>(mem_calloc(env->allocator, 1, sizeof(NodePackLayout)));
  if (!L) return VRNERR_NO_MEMORY;
  holder->pack_layout = L;
  copy_fields(L, s, &NodePackLayout::class_count, &NodePackLayout::value_bits);
  L->scratch_capacity = 0;
  L->index_range = s->index_range;
  L->value_range = s->value_range;
  L->column_count = s->column_count;
  L->small_count = s->small_count;
  const int C = s->class_count, n = s->column_count, m = s->small_count;
  uint64_t units = 0;
  int st = fresh_like(env, &L->class_start, s->class_start, C + 1, true, &units);
  if (!st) st = fresh_like(env, &L->class_size, s->class_size, C, true, &units);
  if (!st) st = fresh_like(env, &L->class_words, s->class_words, C, true, &units);
  if (!st) st = fresh_like(env, &L->column_order, s->column_order, n, true, &units);
  if (!st) st = fresh_like(env, &L->column_position, s->column_position, n, true, &units);
  if (!st) st = fresh_like(env, &L->base, s->base, m, true, &units);
  if (!st) st = fresh_like(env, &L->range, s->range, m, true, &units);
  if (!st) st = fresh_like(env, &L->lower_scratch, s->lower_scratch, m, false, &units);
  if (!st) st = fresh_like(env, &L->upper_scratch, s->upper_scratch, m, false, &units);
  if (!st && s->general_scratch && C >= 12) {
    const int64_t g = 2 * static_cast<int64_t>(s->class_size[11]) + 3 * static_cast<int64_t>(s->class_size[1]);
    st = fresh_like(env, &L->general_scratch, s->general_scratch, g, false, &units);
  }
  if (!st) L->changes = mip_bdchg_create(env, &st);
  if (st) {
    mip_free_node_pack_layout(env, &holder->pack_layout);
    return st ? st : VRNERR_NO_MEMORY;
  }
  clk_charge(env_counter(env), units);
  return 0;
}

int brn_copy_search_record(Environment *env, const MipSearchRecord *source, MipSearchRecord **out) {
  *out = nullptr;
  if (!source) return 0;
  auto *s = static_cast<MipSearchRecord *>(mem_calloc(env->allocator, 1, sizeof(MipSearchRecord)));
  if (!s) return VRNERR_NO_MEMORY;
  const int st = copy_record(env, source, s);
  if (st) {
    mip_free_search_record(env, &s, source->column_count);
    return st;
  }
  *out = s;
  return 0;
}

void brn_free_worker_holder(Environment *env, MipHolder **slot, int column_count) {
  if (!slot || !*slot) return;
  free_holder(env, slot, column_count);
}

int brn_create_worker_copy(Environment *master_env, vrnlp *lp, Environment *clone_env, vrnlp **out_copy,
                           MipHolder **out_holder, int clone_index, int open_log) {
  *out_copy = nullptr;
  *out_holder = nullptr;
  if (!lp_is_valid(lp) || !lp_is_valid(lp->relaxation_lp)) return VRNERR_NO_PROBLEM;
  const MipHolder *mh = lp->mip;
  if (!mh || !mh->search) return VRNERR_NULL_POINTER;
  vrnlp *node = lp->relaxation_lp;
  int st = 0;
  // 1. The clone log; a restarted search appends to it without a new header.
  if (open_log) {
    const MipObject *mip = mh->mip_object;
    const bool restarted = mip && mip->summary.restart_count != 0;
    if ((st = brn_open_clone_log(master_env, clone_env, lp->data->name, clone_index, restarted ? 0 : 1))) return st;
  }
  // 2.-4. The node problem in the clone environment, with its own link record.
  vrnlp *copy = lp_clone_problem(clone_env, node, &st);
  if (!copy) return st ? st : VRNERR_NO_MEMORY;
  st = brn_copy_node_lp_link(clone_env, copy, static_cast<const NodeMipLink *>(node->mip_aux));
  copy->self = copy;
  copy->probtype = node->probtype;
  // 5. The worker holder with the copies of the search record and the layout.
  MipHolder *h = nullptr;
  if (!st) st = mip_create_holder(clone_env, &h, mh->thread_count);
  if (!st) st = brn_copy_search_record(clone_env, mh->search, &h->search);
  if (!st) st = brn_copy_node_pack_layout(clone_env, copy, h, mh->pack_layout);
  // 6. The temporary-array pool for the node problem.
  if (!st) {
    const ProblemData *d = node->data;
    st = mip_tmp_create(clone_env, h->search, d->nrows, d->ncols_ext, mip_num_sos(clone_env, lp));
  }
  if (!st) h->search->pack_layout = h->pack_layout;
  if (st) {
    if (h) free_holder(clone_env, &h, copy->data->ncols_ext);
    lp_free_problem(clone_env, &copy);
    return st;
  }
  *out_copy = copy;
  *out_holder = h;
  return 0;
}

int brn_copy_lp_basis_solution(Environment *env, vrnlp *source, vrnlp *copy) {
  if (!lp_has_lp_simplex_solution(source) || !lp_is_valid(copy)) return 0;
  const ProblemData *sd = source->data;
  ProblemData *cd = copy->data;
  if (cd->nrows != sd->nrows || cd->ncols != sd->ncols) return 0;
  // The copy's logical columns are laid out as the source's: the same senses
  // give the same slack index.
  if (cd->ncols_ext != sd->ncols_ext && lp_build_range_columns(env, copy)) return 0;
  if (!cd->slacks_built && lp_build_slack_index(env, copy)) return 0;
  const int n_r = sd->ncols_ext, n_s = sd->nlogical_end, m = sd->nrows;
  if (cd->ncols_ext != n_r || cd->nlogical_end != n_s) return 0;
  const int st = lp_init_solution_info(env, copy, 2);
  if (st) return st;
  const SolutionInfo *ss = source->solinfo;
  SolutionInfo *cs = copy->solinfo;
  std::memcpy(cs->cstat, ss->cstat, sizeof(int32_t) * static_cast<size_t>(n_s));
  std::memcpy(cs->head, ss->head, sizeof(int32_t) * static_cast<size_t>(m));
  // Artificial columns of the basis (beyond the logical ones) are made again in
  // their order, each for the source's row: the head then names the same columns.
  lp_remove_artificial_columns(copy);
  for (int f = n_s; f < sd->ncols_total; ++f) {
    if (lp_add_artificial_column(copy, sd->slackrow[f - n_r]) != f) {
      lp_remove_artificial_columns(copy);
      lp_free_solution_info(env, copy);
      return 0;
    }
    cs->cstat[f] = ss->cstat[f];
  }
  cs->available = 1;
  clk_charge(env_counter(env), static_cast<uint64_t>(n_s) + static_cast<uint64_t>(m));
  return 0;
}

int brn_create_solution_clone(Environment *env, vrnlp *lp, vrnlp **slot) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  int st = 0;
  // 1. The clone problems.
  if (!*slot && !(*slot = lp_create_problem(env, &st, "solclone"))) return st ? st : VRNERR_NO_MEMORY;
  vrnlp *c = *slot;
  if (!st && lp->node_qcp && !c->node_qcp && !(c->node_qcp = lp_create_problem(env, &st, "nodeqcpclone")) && !st)
    st = VRNERR_NO_MEMORY;
  // 2.-4. The model as stored, without scaling of its own, then the source's
  // factors (applied when the source's are), the quadratic parts.
  LpParams *P = env->lp_params;
  const int32_t scaind = P->scaind, r46 = P->row_growth_reserve, r47 = P->col_growth_reserve;
  const int64_t r48 = P->nz_growth_reserve;
  P->scaind = -1;
  P->row_growth_reserve = P->col_growth_reserve = 0;
  P->nz_growth_reserve = 0;
  auto load = [&](vrnlp *to, vrnlp *from) {
    const ProblemData *d = from->data;
    int r = lp_copy_lp_from_problem(env, to, from, false);
    if (!r) r = lp_copy_scale_factors(env, to, from);
    if (!r && from->qp) r = qp_copy_quadratic_objective(env, from, to);
    if (!r) to->data->objoffset = d->objoffset;
    return r;
  };
  if (!st) st = load(c, lp);
  if (!st && c->node_qcp) st = load(c->node_qcp, lp->node_qcp);
  P->scaind = scaind;
  P->row_growth_reserve = r46;
  P->col_growth_reserve = r47;
  P->nz_growth_reserve = r48;
  if (!st && lp->qconstrs) st = qc_copy_qconstrs(env, c, lp, 1);
  if (!st && c->node_qcp && lp->node_qcp->qconstrs) st = qc_copy_qconstrs(env, c->node_qcp, lp->node_qcp, 1);
  // 5. The basis, as a start and as the solution's basis.
  if (!st && lp->start) st = lp_transfer_basis(env, lp, c);
  if (!st) st = brn_copy_lp_basis_solution(env, lp, c);
  if (st) {
    lp_free_problem(env, slot);
    return st;
  }
  // 6. The solve, from the copied basis whatever the caller's start setting.
  const int32_t dense = P->pi_dense_recompute, advind = P->advind;
  P->pi_dense_recompute = 0;
  P->advind = 1;
  st = opt_dual_internal(env, c, nullptr);
  P->pi_dense_recompute = dense;
  P->advind = advind;
  if (st) lp_free_problem(env, slot);
  return st;
}
