// object: the MIP object of a solve, its shared array slots and their rule,
// the switches derived from the MIP parameters, and the release of the search
// structures and of the whole object.
#include "mip/records/object.h"
#include "mip/cuts/covers.h"
#include "mip/records/cut_pool.h"
#include "mip/cuts/sep_alldiff.h"
#include "mip/cuts/combinatorial.h"
#include "mip/cuts/sep_mcf.h"
#include "mip/structure/probe.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

#include "mip/records/best_bound.h"
#include "mip/search/sequential.h"
#include "mip/structure/cliques.h"
#include "presolve/link_forest.h"
#include "mip/structure/gub_links.h"
#include "mip/structure/implications.h"
#include "mip/records/incumbent.h"
#include "mip/tree/node.h"
#include "mip/records/pseudocosts.h"
#include "mip/node/redcost_fixing.h"
#include "mip/structure/conflicts.h"
#include "mip/records/heur_stats.h"
#include "mip/records/kappa_stats.h"
#include "mip/records/node_log.h"
#include "qp/qp.h"
#include "mip/records/solution_pool.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/records/row_view.h"
#include "mip/tree/node_store.h"
#include "mip/structure/locks.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The 34 slots in memory order.
SharedArraySlot *slot_at(MipObject *mip, int k) { return &mip->row_classes + k; }
constexpr int kSlotCount = 34;

// Zero-based slot numbers of the table of the slots.
enum SlotNumber {
  S_ROW_CLASSES = 0, S_ROW_CLASS_COUNTS, S_CONFLICT_ROW_VALUES, S_GUB_ROW_VALUES, S_CONFLICT_STORE,
  S_CONFLICT_INDEX, S_CONFLICT_BEGIN, S_CONFLICT_TARGET, S_CONFLICT_VALUE, S_COLUMN_GROUP_INDEX, S_MCF,
  S_COVER_SEP, S_RCFIX, S_DOMINANCE, S_VARIABLE_LOCKS, S_IMPLICATIONS, S_VAR_GCD, S_GUB_LINKS, S_PARITY,
  S_ALLDIFF, S_ROW_BEGIN, S_ROW_END, S_ROW_EXTRA, S_ROW_INDEX, S_ROW_VALUE, S_ROW_DATA, S_COLUMN_TYPES,
  S_EXTENDED_TYPES, S_TRANS_1, S_TRANS_2, S_TRANS_3, S_TRANS_4, S_CONE, S_BQP
};

// The release routine of an owned item.  Arrays go by the plain free; the
// records whose producers are built later (conflict store, separator data,
// dominance data, locks, lattices, GUB links, parity, all-different,
// cone and BQP data) are made only by those producers, which bring their
// release routines with them: until then no such record can be in a slot, and
// the plain free stands for them.  The implication store and the row-clause
// pool are freed by their own routines.
void release_implications(Environment *env, void **item) {
  auto *store = static_cast<ImplicationStore *>(*item);
  mip_free_implications(env, &store);
  *item = nullptr;
}

void release_conflict_pool(Environment *env, void **item) {
  auto *pool = static_cast<ConflictPool *>(*item);
  mip_conflict_pool_free(env, &pool);
  *item = nullptr;
}

// The lattice record holds its pair array apart from its header.
void release_vargcd(Environment *env, void **item) {
  VarGcdRecord *r = static_cast<VarGcdRecord *>(*item);
  pre_vargcd_free(env, &r);
  *item = nullptr;
}

// The network list of the multi-commodity-flow cuts holds one block per network.
void release_mcf_networks(Environment *env, void **item) {
  auto *list = static_cast<McfNetworkList *>(*item);
  cut_mcf_free_networks(env, &list);
  *item = nullptr;
}

// The all-different sets hold a clique table and two arrays.
void release_alldiff(Environment *env, void **item) {
  AllDiffData *d = static_cast<AllDiffData *>(*item);
  cut_alldiff_free(env, &d);
  *item = nullptr;
}

// The enumerated-cover table of the cover separators holds its arrays apart.
void release_enum_cover_table(Environment *env, void **item) {
  EnumCoverTable *t = static_cast<EnumCoverTable *>(*item);
  cut_free_enum_cover_table(env, &t);
  *item = nullptr;
}

SlotItemFree slot_release(int k) {
  if (k == S_ALLDIFF) return release_alldiff;
  if (k == S_IMPLICATIONS) return release_implications;
  if (k == S_MCF) return release_mcf_networks;
  if (k == S_COVER_SEP) return release_enum_cover_table;
  if (k == S_VAR_GCD) return release_vargcd;
  if (k == S_CONFLICT_STORE) return release_conflict_pool;
  return nullptr;
}

void plain_free(Environment *env, void **item) { mem_free(env->allocator, item); }

void set_slot_number(Environment *env, MipObject *mip, int k, void *item) {
  mip_slot_set(env, slot_at(mip, k), item, slot_release(k));
}

void release_slot_number(Environment *env, MipObject *mip, int k) {
  mip_slot_release(env, slot_at(mip, k), slot_release(k));
}

// The cut switches of field 45 from the parameters, the emphasis step, and the
// probe level and hidden switch 2156.
void read_cut_switches(Environment *env, MipObject *mip, bool with_probe) {
  const MipParams *p = env->mip_params;
  MipCutSwitches &c = mip->cut_switches;
  c.covers = p->covers;
  c.bqp_cuts = p->bqpcuts;
  c.rlt_cuts = p->rltcuts;
  c.cliques_cuts = p->cliques;
  c.flow_covers = p->flowcovers;
  c.flow_paths = p->flowpaths;
  c.implied_bounds = p->implbd;
  c.local_implied = p->localimplbd;
  c.gub_covers = p->gubcovers;
  c.gomory_cuts = p->fraccuts;
  c.disjunctive_cuts = p->disjcuts;
  c.mir_cuts = p->mircuts;
  c.switch_2075 = p->knapsack_cut_family;
  c.switch_2080 = p->tightening_cuts;
  c.switch_2081 = p->objective_disjunction_cuts;
  c.zerohalf_cuts = p->zerohalfcuts;
  c.mcf_cuts = p->mcfcuts;
  c.liftproj_cuts = p->landpcuts;
  auto root_only = [](int v) { return v < 0 || v == 1; };
  c.cover_mir_mode = (root_only(c.covers) && root_only(c.mir_cuts)) ? -1 : 0;
  c.local_implied_fraction = c.local_implied == 3 ? 0.01 : (c.local_implied == 2 ? 0.05 : 1.0);
  if (p->mipemphasis == 3) {
    int32_t *automatic[] = {&c.cliques_cuts, &c.covers,       &c.implied_bounds, &c.flow_covers, &c.switch_2075,
                            &c.mir_cuts,     &c.flow_paths,   &c.gub_covers,     &c.switch_2080, &c.switch_2081,
                            &c.zerohalf_cuts, &c.mcf_cuts,    &c.liftproj_cuts,  &c.gomory_cuts};
    for (int32_t *w : automatic)
      if (*w == 0) *w = 2;
    if (c.covers == 2 && c.mir_cuts == 2) c.cover_mir_mode = 1;
  }
  if (with_probe) {
    mip->probe_level = (p->mipemphasis == 3 && p->probe == 0) ? 3 : p->probe;
    mip->switch_2156 = p->symmetry_probing;
  }
}

// The transformed problem's slots (21 to 26, 29 to 32) by the slot rule, and the
// transformed sizes back to "not built".
void release_transformed_problem(Environment *env, MipObject *mip) {
  for (int k = S_ROW_BEGIN; k <= S_ROW_DATA; ++k) release_slot_number(env, mip, k);
  for (int k = S_TRANS_1; k <= S_TRANS_4; ++k) release_slot_number(env, mip, k);
  mip->transformed_columns = mip->transformed_rows = -1;
  mip->transformed_nonzeros = mip->transformed_capacity = -1;
}

// The conflict graph's slots (3 and 5 to 9) through their setters.
void release_conflict_graph(Environment *env, MipObject *mip) {
  mip_set_conflict_row_values(env, mip, nullptr);
  mip_set_conflict_store(env, mip, nullptr);
  mip_set_conflict_index(env, mip, nullptr);
  mip_set_conflict_graph_arrays(env, mip, nullptr, nullptr, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// The slot rule

int mip_init_slot_mutex(SharedArraySlot *slot) {
  slot->owner = nullptr;
  slot->borrowers = 0;
  slot->owned = slot->current = nullptr;
  slot->initialised = nullptr;
  if (pthread_mutex_init(&slot->mutex, nullptr) != 0) return VRNERR_THREAD_FAILED;
  slot->initialised = slot;
  return 0;
}

void mip_destroy_slot_mutex(SharedArraySlot *slot) {
  if (slot->initialised == slot) pthread_mutex_destroy(&slot->mutex);
  slot->initialised = nullptr;
}

void mip_slot_borrow(SharedArraySlot *copy, const SharedArraySlot *master) {
  auto *m = const_cast<SharedArraySlot *>(master);
  if (!m->owned || m->initialised != m) return;
  pthread_mutex_lock(&m->mutex);
  ++m->borrowers;
  copy->owned = copy->current = m->owned;
  copy->owner = m;
  copy->borrowers = 0;
  pthread_mutex_unlock(&m->mutex);
}

void mip_slot_release(Environment *env, SharedArraySlot *slot, SlotItemFree release) {
  if (slot->owner) {
    SharedArraySlot *o = slot->owner;
    pthread_mutex_lock(&o->mutex);
    --o->borrowers;
    pthread_mutex_unlock(&o->mutex);
    slot->owner = nullptr;
    slot->borrowers = 0;
  } else if (slot->owned) {
    // Borrowers read the item without any lock of their own: the owner may free
    // it only once the last of them has dropped its reference.
    if (slot->initialised == slot) {
      pthread_mutex_lock(&slot->mutex);
      while (slot->borrowers > 0) {
        pthread_mutex_unlock(&slot->mutex);
        sched_yield();
        pthread_mutex_lock(&slot->mutex);
      }
      pthread_mutex_unlock(&slot->mutex);
    }
    void *item = slot->owned;
    (release ? release : plain_free)(env, &item);
  }
  slot->owned = slot->current = nullptr;
}

void mip_slot_set(Environment *env, SharedArraySlot *slot, void *item, SlotItemFree release) {
  mip_slot_release(env, slot, release);
  slot->owned = slot->current = item;
}

// ---------------------------------------------------------------------------
// The twenty setters (and the two type slots of the preparation)

void mip_set_row_classes(Environment *env, MipObject *mip, int32_t *classes) {
  set_slot_number(env, mip, S_ROW_CLASSES, classes);
}
void mip_set_row_class_counts(Environment *env, MipObject *mip, int32_t *counts) {
  set_slot_number(env, mip, S_ROW_CLASS_COUNTS, counts);
}
void mip_set_conflict_row_values(Environment *env, MipObject *mip, double *values) {
  set_slot_number(env, mip, S_CONFLICT_ROW_VALUES, values);
}
void mip_set_gub_row_values(Environment *env, MipObject *mip, double *values) {
  set_slot_number(env, mip, S_GUB_ROW_VALUES, values);
}
void mip_set_conflict_store(Environment *env, MipObject *mip, void *store) {
  set_slot_number(env, mip, S_CONFLICT_STORE, store);
}
void mip_set_conflict_index(Environment *env, MipObject *mip, int32_t *index) {
  set_slot_number(env, mip, S_CONFLICT_INDEX, index);
}
void mip_set_conflict_graph_arrays(Environment *env, MipObject *mip, int64_t *begins, int32_t *targets,
                                   double *values) {
  set_slot_number(env, mip, S_CONFLICT_BEGIN, begins);
  set_slot_number(env, mip, S_CONFLICT_TARGET, targets);
  set_slot_number(env, mip, S_CONFLICT_VALUE, values);
}
void mip_set_column_group_index(Environment *env, MipObject *mip, int32_t *index) {
  set_slot_number(env, mip, S_COLUMN_GROUP_INDEX, index);
}
void mip_set_mcf_data(Environment *env, MipObject *mip, void *data) { set_slot_number(env, mip, S_MCF, data); }
void mip_set_cover_sep_data(Environment *env, MipObject *mip, void *data) {
  set_slot_number(env, mip, S_COVER_SEP, data);
}
void mip_set_rcfix_data(Environment *env, MipObject *mip, void *data) { set_slot_number(env, mip, S_RCFIX, data); }
void mip_set_dominance_data(Environment *env, MipObject *mip, void *data) {
  set_slot_number(env, mip, S_DOMINANCE, data);
}
void mip_set_variable_locks(Environment *env, MipObject *mip, VariableLocks *locks) {
  set_slot_number(env, mip, S_VARIABLE_LOCKS, locks);
}
void mip_set_implication_store(Environment *env, MipObject *mip, ImplicationStore *store) {
  set_slot_number(env, mip, S_IMPLICATIONS, store);
}
void mip_set_var_gcd_record(Environment *env, MipObject *mip, VarGcdRecord *record) {
  set_slot_number(env, mip, S_VAR_GCD, record);
}
void mip_set_gub_links(Environment *env, MipObject *mip, void *links) { set_slot_number(env, mip, S_GUB_LINKS, links); }
void mip_set_parity_data(Environment *env, MipObject *mip, void *data) { set_slot_number(env, mip, S_PARITY, data); }
void mip_set_alldiff_data(Environment *env, MipObject *mip, void *data) { set_slot_number(env, mip, S_ALLDIFF, data); }
void mip_set_cone_data(Environment *env, MipObject *mip, void *data) { set_slot_number(env, mip, S_CONE, data); }
void mip_set_bqp_data(Environment *env, MipObject *mip, void *data) { set_slot_number(env, mip, S_BQP, data); }
void mip_set_column_types(Environment *env, MipObject *mip, char *types) {
  set_slot_number(env, mip, S_COLUMN_TYPES, types);
}
void mip_set_extended_types(Environment *env, MipObject *mip, char *types) {
  set_slot_number(env, mip, S_EXTENDED_TYPES, types);
}

// ---------------------------------------------------------------------------
// Switches and accessors

void mip_refresh_cut_switches(Environment *env, MipObject *mip) { read_cut_switches(env, mip, false); }

void mip_refresh_search_switches(Environment *env, MipObject *mip) {
  read_cut_switches(env, mip, true);
  mip->summary.search_strategy = env->mip_params->mipsearch;
  mip->summary.restart_node_limit = env->mip_params->restart_checkpoint_step;
  mip->summary.restart_threshold = 0.3;
}

IncumbentHolder *mip_get_incumbent_holder(const MipObject *mip) { return mip ? mip->incumbent : nullptr; }

int64_t *mip_get_node_counters(MipObject *mip) { return mip ? mip->counters : nullptr; }

int64_t mip_run_node_count(const MipObject *mip) { return mip->counters[0] + mip->summary.carried_nodes; }

int64_t mip_run_iteration_count(const MipObject *mip) {
  return mip->counters[4] + mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS];
}

// ---------------------------------------------------------------------------
// Creation

MipObject *mip_create_mip_object(Environment *env, vrnlp *lp, int *status) {
  int st = 0;
  auto *mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
  if (!mip) {
    if (status) *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  mip->sequence_base = 1;
  mip->best_pair[0] = 0;
  mip->best_pair[1] = -1;
  mip->weights[0] = mip->weights[1] = 0.5;
  mip->bound_value = 1e75;
  mip->value_index = -1;
  mip->root_objective = mip->value_c = mip->value_d = -1e75;
  mip->trans_objective_constant = -1e75;
  mip->transformed_columns = mip->transformed_rows = -1;
  mip->transformed_nonzeros = mip->transformed_capacity = -1;
  mip->binary_count = mip->integer_count = mip->equality_row_count = -1;
  mip->pool_filter_count = -1;
  const ProblemData *d = lp && lp->data ? lp->data : nullptr;
  mip->slack_base = d ? d->ncols : 0;
  mip->row_count = d ? d->nrows : 0;
  mip->no_quadratic = lp_has_mip_quad_data(lp) ? 0 : 1;
  mip->miqcp_strategy = env->mip_params->miqcpstrat;
  mip->created_work = static_cast<int64_t>(env_counter(env)->count);
  mip->created_time = clk_wall_seconds();
  mip_init_run_summary(&mip->summary);
  // The cut and search switches, the progress check's first checkpoint
  // (hidden 2116) and its checkpoint memory.
  mip_refresh_search_switches(env, mip);
  heur_init_schedule_state(env, &mip->heuristic_state);
  mip->incumbent_objective = 1e75;
  mip->lower_bound_value = -1e75;
  mip->root_own_bound = -1e75;
  mip->root_other_bound = -1e75;
  mip->root_proven_bound = -1e75;
  mip->root_infeasibility_count = -1;
  mip->open_node_count = 0;
  for (int k = 0; k < kSlotCount && !st; ++k) st = mip_init_slot_mutex(slot_at(mip, k));
  if (!st) st = thr_init_rwlock(env, &mip->lock);
  if (!st) st = heur_create_stats(env, &mip->heuristic_stats);
  if (!st) mip->kappa = mip_kappa_create(env, &st);
  mip->injected_value = 1e75;
  mip->merge_count = mip->merge_word = 0;
  if (st) {
    mip_free_mip_object(env, &mip);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return mip;
}

// ---------------------------------------------------------------------------
// Release

void mip_free_search_structures(Environment *env, MipObject *mip) {
  if (!mip) return;
  mip_free_node_store(env, mip);
  brn_free_node(env, &mip->root_node);
  release_transformed_problem(env, mip);
  release_slot_number(env, mip, S_DOMINANCE);
  mem_free(env->allocator, &mip->aggregation);
  release_slot_number(env, mip, S_VARIABLE_LOCKS);
  brn_free_pseudocosts(env, &mip->pseudocosts);
  brn_free_sos_pseudocosts(env, &mip->sos_pseudocosts);
  brn_free_root_store(env, &mip->root_bounds);
  release_conflict_graph(env, mip);
  mip_set_row_classes(env, mip, nullptr);
  mip_set_row_class_counts(env, mip, nullptr);
  release_slot_number(env, mip, S_COLUMN_TYPES);
  release_slot_number(env, mip, S_EXTENDED_TYPES);
  mem_free(env->allocator, &mip->lower_bounds);
  mem_free(env->allocator, &mip->upper_bounds);
  mem_free(env->allocator, &mip->row_flags);
  mem_free(env->allocator, &mip->column_priority);
  mem_free(env->allocator, &mip->column_direction);
  release_slot_number(env, mip, S_COLUMN_GROUP_INDEX);
  release_slot_number(env, mip, S_RCFIX);
  mip_clique_table_free(&mip->cliques, env_counter(env));
  release_slot_number(env, mip, S_IMPLICATIONS);
  mip_link_forest_free(env, &mip->link_forest);
  for (int k : {S_COVER_SEP, S_MCF, S_VAR_GCD, S_GUB_LINKS, S_PARITY, S_ALLDIFF, S_CONE, S_BQP})
    release_slot_number(env, mip, k);
  release_slot_number(env, mip, S_GUB_ROW_VALUES);
  mip_free_cut_stores(env, mip);
  mip_conflict_pool_free(env, &mip->conflict_record);
  prb_forget_root_findings(env, mip);
  prb_stats_free(env, &mip->probing_stats);
  prb_stats_free(env, &mip->probing_stats_2);
  mip->run_record = nullptr;
}

void mip_free_cut_stores(Environment *, MipObject *mip) {
  if (!mip) return;
  cut_free_pool(&mip->transformed_cuts);
  cut_free_pool(&mip->row_cuts);
  cut_free_cutset(&mip->cut_set_1);
  cut_free_cutset(&mip->cut_set_2);
  cut_free_cutset(&mip->cut_set_3);
}

void mip_free_mip_object(Environment *env, MipObject **mip_p) {
  if (!mip_p || !*mip_p) return;
  MipObject *mip = *mip_p;
  mip_free_suspended_search(env, mip);
  mip_log_release(env, &mip->node_log);
  mip_free_search_structures(env, mip);
  mip_free_best_bound_tracker(env, &mip->best_bound);
  mip_incumbent_free(env, &mip->incumbent);
  mip_pool_free(env, &mip->working_pool);
  heur_free_stats(env, &mip->heuristic_stats);
  if (mip->start_vectors) {
    for (int k = 0; k < mip->start_vector_count; ++k) mem_free(env->allocator, &mip->start_vectors[k]);
    clk_charge(env_counter(env), static_cast<uint64_t>(mip->start_vector_count));
    mem_free(env->allocator, &mip->start_vectors);
  }
  mip->start_vector_count = mip->start_vector_flag = 0;
  mip_kappa_free(env, &mip->kappa);
  for (int k = 0; k < kSlotCount; ++k) mip_destroy_slot_mutex(slot_at(mip, k));
  thr_destroy_rwlock(&mip->lock);
  mem_free(env->allocator, mip_p);
}

void mip_free_problem_mip_object(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->mip || !lp->mip->mip_object) return;
  mip_free_mip_object(env, &lp->mip->mip_object);
}

// ---------------------------------------------------------------------------
// Worker copies

namespace {

// The copy of one worker object: the master's arrays copied with the byte
// counts charged, the slots borrowed or filled.
struct CloneWork {
  Environment *env;
  MipObject *master;
  MipObject *copy;
  bool priv;
  uint64_t bytes = 0;
  int st = 0;

  // A copy of `count` entries of T of an array (null for a null source).
  template <class T>
  T *dup(const T *from, int64_t count) {
    if (!from || st) return nullptr;
    T *to = mem_alloc_n<T>(env, std::max<int64_t>(count, 1));
    if (!to) {
      st = VRNERR_NO_MEMORY;
      return nullptr;
    }
    if (count > 0) std::memcpy(to, from, sizeof(T) * static_cast<size_t>(count));
    bytes += sizeof(T) * static_cast<uint64_t>(std::max<int64_t>(count, 0));
    return to;
  }
  void borrow(int k) {
    if (!st) mip_slot_borrow(slot_at(copy, k), slot_at(master, k));
  }
  const void *item(int k) const { return slot_at(master, k)->current; }
  // Slot k filled with a copy of its array of `count` entries of T (private
  // copy) or borrowed (sharing copy).
  template <class T>
  void array_slot(int k, int64_t count) {
    if (!item(k) || st) return;
    if (!priv) return borrow(k);
    T *a = dup(static_cast<const T *>(item(k)), count);
    if (a) set_slot_number(env, copy, k, a);
  }
  // Slot k of a private copy filled by the item's copy routine (a routine that
  // hands back null leaves the slot empty).
  template <class T, class F>
  void record_slot(int k, F copy_routine) {
    if (!item(k) || st) return;
    if (!priv) return borrow(k);
    T *made = nullptr;
    st = copy_routine(&made, static_cast<const T *>(item(k)));
    if (!st && made) set_slot_number(env, copy, k, made);
  }
};

void take_scalar_state(MipObject *c, const MipObject *m) {
  c->mode = m->mode;
  std::memcpy(c->counters, m->counters, sizeof c->counters);
  c->counters_tail = m->counters_tail;
  std::memcpy(c->applied_cuts, m->applied_cuts, sizeof c->applied_cuts);
  c->snapshot_word = m->snapshot_word;
  std::memcpy(c->lp_solves, m->lp_solves, sizeof c->lp_solves);
  std::memcpy(c->lp_iterations, m->lp_iterations, sizeof c->lp_iterations);
  std::memcpy(c->lp_work, m->lp_work, sizeof c->lp_work);
  c->state_word = m->state_word;
  c->sequence_base = m->sequence_base;
  c->best_pair[0] = m->best_pair[0];
  c->best_pair[1] = m->best_pair[1];
  c->weights[0] = m->weights[0];
  c->weights[1] = m->weights[1];
  c->bound_value = m->bound_value;
  c->summary = m->summary;
  c->value_index = m->value_index;
  c->value_a = m->value_a;
  c->root_objective = m->root_objective;
  c->value_c = m->value_c;
  c->value_d = m->value_d;
  c->value_e = m->value_e;
  std::memcpy(c->timing_words, m->timing_words, sizeof c->timing_words);
  c->created_work = m->created_work;
  c->created_time = m->created_time;
  c->timing_word_2 = m->timing_word_2;
  c->timing_word_3 = m->timing_word_3;
  c->timing_word_4 = m->timing_word_4;
  c->heuristic_state = m->heuristic_state;
  c->pool_filter_count = m->pool_filter_count;
  c->cut_row_limit = m->cut_row_limit;
  c->cut_row_limit_2 = m->cut_row_limit_2;
  c->cut_nonzero_limit = m->cut_nonzero_limit;
  c->aux_int = m->aux_int;
  c->slack_base = m->slack_base;
  c->row_count = m->row_count;
  c->binary_count = m->binary_count;
  c->integer_count = m->integer_count;
  c->equality_row_count = m->equality_row_count;
  c->transformed_columns = m->transformed_columns;
  c->transformed_rows = m->transformed_rows;
  c->transformed_nonzeros = m->transformed_nonzeros;
  c->transformed_capacity = m->transformed_capacity;
  c->view_word = m->view_word;
  c->no_quadratic = m->no_quadratic;
  c->miqcp_strategy = m->miqcp_strategy;
  c->tail_word = m->tail_word;
  c->probe_level = m->probe_level;
  c->switch_2156 = m->switch_2156;
  c->injected_value = m->injected_value;
  c->trans_count = 0;
  c->trans_objective_constant = -1e75;
  // What the tree search keeps of the root: the worker searches the same tree.
  c->objective_span = m->objective_span;
  c->incumbent_objective = m->incumbent_objective;
  c->lower_bound_value = m->lower_bound_value;
  c->root_infeasibility_count = m->root_infeasibility_count;
  c->root_infeasibility_sum = m->root_infeasibility_sum;
  c->degradation_per_column = m->degradation_per_column;
  c->degradation_per_unit = m->degradation_per_unit;
}

void take_cut_switches(MipObject *c, const MipObject *m, bool cuts_off) {
  c->cut_switches = m->cut_switches;
  if (!cuts_off) return;
  MipCutSwitches &w = c->cut_switches;
  for (int32_t *s : {&w.covers, &w.bqp_cuts, &w.rlt_cuts, &w.cliques_cuts, &w.cover_mir_mode, &w.flow_covers,
                     &w.flow_paths, &w.implied_bounds, &w.local_implied, &w.gub_covers, &w.gomory_cuts,
                     &w.disjunctive_cuts, &w.mir_cuts, &w.switch_2075, &w.switch_2080, &w.switch_2081,
                     &w.zerohalf_cuts, &w.mcf_cuts, &w.liftproj_cuts})
    *s = -1;
  w.local_implied_fraction = 1.0;
}

// Steps after the scalar state; a failure leaves the status in w.st.
void clone_parts(CloneWork &w, vrnlp *lp, unsigned flags) {
  Environment *env = w.env;
  MipObject *m = w.master, *c = w.copy;
  const bool priv = w.priv, cuts_off = flags & MIP_CLONE_CUTS_OFF;
  // The master's arrays are sized by the counts it was built for.
  const int n = m->slack_base, rows = m->row_count;
  WorkCounter *counter = env_counter(env);
  int &st = w.st;

  // 4. Best bound: a sharing copy is capped by the master's bound, a private
  // one starts from it.
  mip_free_best_bound_tracker(env, &c->best_bound);
  if (priv || !m->best_bound) {
    c->best_bound = mip_create_best_bound_tracker(env, &st);
    if (c->best_bound && m->best_bound) c->best_bound->shared_value = mip_best_bound(m->best_bound);
  } else {
    c->best_bound = mip_clone_best_bound_tracker(env, m->best_bound, &st);
    if (c->best_bound) c->best_bound->shared_value = 1e75;
  }
  if (st) return;
  // 5.-6. Incumbent holder, working pool and the heuristic counts.
  if (m->incumbent && (st = mip_incumbent_clone(env, m->incumbent, &c->incumbent))) return;
  if (m->working_pool && (st = mip_pool_copy_for_worker(env, lp, m->working_pool, &c->working_pool))) return;
  if (m->heuristic_stats && c->heuristic_stats) heur_stats_copy(m->heuristic_stats, c->heuristic_stats);
  // 7. The transformed problem's view, then the holder's links.
  if ((st = mip_clone_row_view(env, c, m, priv ? 1 : 0))) return;
  if (c->incumbent) {
    mip_incumbent_set_mip_object(c->incumbent, c);
    mip_incumbent_set_problem_link(c->incumbent, lp, priv ? 1 : 0);
  }
  // 8. Root bound record.
  if (m->root_bounds && (st = brn_copy_root_store(env, &c->root_bounds, m->root_bounds))) return;
  // 9. Bound arrays, and the per-column branching settings of the search.
  if (m->lower_bounds && m->upper_bounds) {
    c->lower_bounds = w.dup(m->lower_bounds, static_cast<int64_t>(n) + rows);
    c->upper_bounds = w.dup(m->upper_bounds, static_cast<int64_t>(n) + rows);
  }
  c->column_priority = w.dup(m->column_priority, n);
  c->column_direction = w.dup(m->column_direction, n);
  if (st) return;
  // 10. Types.
  if (w.item(S_COLUMN_TYPES)) {
    if (priv) {
      w.array_slot<char>(S_COLUMN_TYPES, n);
      w.array_slot<char>(S_EXTENDED_TYPES, static_cast<int64_t>(n) + rows);
    } else {
      w.borrow(S_COLUMN_TYPES);
      w.borrow(S_EXTENDED_TYPES);
    }
  }
  if (st) return;
  // 11. Cut managers and sets.
  if (!cuts_off) {
    const int detached = priv ? 1 : 0, snapshot = priv ? 0 : 1;
    if (m->row_cuts && (st = cut_clone_pool(env, m->row_cuts, detached, 0, snapshot, &c->row_cuts))) return;
    if (m->transformed_cuts &&
        (st = cut_clone_pool(env, m->transformed_cuts, detached, 0, snapshot, &c->transformed_cuts)))
      return;
    if (m->cut_set_1 && (st = cut_copy_cutset(env, m->cut_set_1, detached, 0, &c->cut_set_1))) return;
    if (m->cut_set_2 && (st = cut_copy_cutset(env, m->cut_set_2, detached, 0, &c->cut_set_2))) return;
    if (m->cut_set_3 && (st = cut_copy_cutset(env, m->cut_set_3, detached, 0, &c->cut_set_3))) return;
    if (!priv) {
      w.borrow(S_COVER_SEP);
      w.borrow(S_MCF);
    }
  }
  // 12. Node store with the master's settings.
  if (m->node_store) {
    if ((st = mip_clone_node_store(env, &c->node_store, m->node_store))) return;
    if (priv) c->node_store->parent = nullptr;
  }
  // 13. Row classes and row values.
  w.array_slot<int32_t>(S_ROW_CLASSES, rows);
  w.array_slot<int32_t>(S_ROW_CLASS_COUNTS, 16);
  w.array_slot<double>(S_CONFLICT_ROW_VALUES, rows);
  w.array_slot<double>(S_GUB_ROW_VALUES, rows);
  if (st) return;
  // 14. The row-clause pool and its row index: a private copy starts with an
  // empty pool.
  if (w.item(S_CONFLICT_STORE)) {
    if (!priv) {
      w.borrow(S_CONFLICT_STORE);
      w.borrow(S_CONFLICT_INDEX);
    } else {
      ConflictPool *pool = nullptr;
      if ((st = mip_conflict_pool_create(env, &pool, n))) return;
      mip_conflict_pool_set_shared(pool);
      set_slot_number(env, c, S_CONFLICT_STORE, pool);
      const auto *master_pool = static_cast<const ConflictPool *>(w.item(S_CONFLICT_STORE));
      w.array_slot<int32_t>(S_CONFLICT_INDEX, mip_conflict_pool_count(master_pool));
    }
  }
  if (st) return;
  // 15. The column-wise copy of the activity rows.
  if (w.item(S_CONFLICT_BEGIN)) {
    if (!priv) {
      for (int k : {S_CONFLICT_BEGIN, S_CONFLICT_TARGET, S_CONFLICT_VALUE}) w.borrow(k);
    } else {
      const auto *begins = static_cast<const int64_t *>(w.item(S_CONFLICT_BEGIN));
      const int64_t entries = begins[n];
      w.array_slot<int64_t>(S_CONFLICT_BEGIN, static_cast<int64_t>(n) + 1);
      w.array_slot<int32_t>(S_CONFLICT_TARGET, entries);
      w.array_slot<double>(S_CONFLICT_VALUE, entries);
    }
  }
  if (st) return;
  // 16. Variable locks, rebuilt for the worker's problem in a private copy.
  if (w.item(S_VARIABLE_LOCKS)) {
    if (!priv) {
      w.borrow(S_VARIABLE_LOCKS);
    } else {
      VariableLocks *locks = nullptr;
      if ((st = mip_build_variable_locks(env, &locks, lp))) return;
      set_slot_number(env, c, S_VARIABLE_LOCKS, locks);
    }
  }
  // 17. Pseudocosts.
  if (m->pseudocosts && (st = brn_clone_pseudocosts(env, &c->pseudocosts, lp, m->pseudocosts))) return;
  if (m->sos_pseudocosts && !(c->sos_pseudocosts = brn_copy_sos_pseudocosts(env, m->sos_pseudocosts, &st)) && st)
    return;
  // 18. Clique table.
  if (m->cliques) {
    if (flags & MIP_CLONE_EMPTY_CLIQUES)
      st = mip_clique_table_create(env, &c->cliques, n, mip_clique_storage(m->cliques)->literal_lists[0] ? 1 : 0, counter);
    else
      st = mip_clique_table_copy(env, &c->cliques, m->cliques, priv ? 1 : 0, counter);
    if (st) return;
  }
  // 19. Implication store by the flags.
  if (w.item(S_IMPLICATIONS)) {
    ImplicationStore *store = nullptr;
    if (flags & MIP_CLONE_EMPTY_IMPLICATIONS) {
      if ((st = mip_create_implications_indexed(env, &store, rows, n))) return;
      set_slot_number(env, c, S_IMPLICATIONS, store);
    } else if (flags & MIP_CLONE_SHARE_IMPLICATIONS) {
      w.borrow(S_IMPLICATIONS);
    } else {
      if ((st = mip_copy_implications(env, &store, static_cast<const ImplicationStore *>(w.item(S_IMPLICATIONS)))))
        return;
      set_slot_number(env, c, S_IMPLICATIONS, store);
    }
  }
  // 20. Records with their own copy routines.  The cone and BQP data have no
  // producer in this build: a master never holds them, and a private copy
  // would leave them empty.
  w.record_slot<VarGcdRecord>(S_VAR_GCD, [&](VarGcdRecord **o, const VarGcdRecord *s) {
    return pre_vargcd_copy(env, o, s);
  });
  w.record_slot<GubLinks>(S_GUB_LINKS, [&](GubLinks **o, const GubLinks *s) { return mip_copy_gub_links(env, o, s); });
  w.record_slot<ParityRows>(S_PARITY, [&](ParityRows **o, const ParityRows *s) { return par_copy_rows(env, o, s); });
  w.record_slot<AllDiffData>(S_ALLDIFF, [&](AllDiffData **o, const AllDiffData *s) {
    return cut_alldiff_copy(env, o, s);
  });
  if (!priv) {
    w.borrow(S_CONE);
    w.borrow(S_BQP);
  }
  if (st) return;
  // 21.-23. Column groups, row flags, reduced-cost fixing and dominance data.
  w.array_slot<int32_t>(S_COLUMN_GROUP_INDEX, n);
  c->row_flags = w.dup(m->row_flags, rows);
  if (!priv) {
    w.borrow(S_RCFIX);
    w.borrow(S_DOMINANCE);
  }
  if (st) return;
  // 24. The row aggregation of the separators is found again on demand: the
  // copy starts without pairs.
  // 25. Start vectors.
  if (m->start_vectors && m->start_vector_count > 0) {
    c->start_vectors = static_cast<double **>(mem_calloc(env->allocator, m->start_vector_count, sizeof(double *)));
    if (!c->start_vectors) {
      st = VRNERR_NO_MEMORY;
      return;
    }
    int copied = 0;
    for (int k = 0; k < m->start_vector_count; ++k) {
      if (!m->start_vectors[k]) continue;
      double *v = mem_alloc_n<double>(env, std::max(n, 1));
      if (!v) continue;
      std::memcpy(v, m->start_vectors[k], sizeof(double) * static_cast<size_t>(n));
      w.bytes += 8 * static_cast<uint64_t>(n);
      c->start_vectors[copied++] = v;
    }
    c->start_vector_count = copied;
    if (copied == 0) mem_free(env->allocator, &c->start_vectors);
    else c->start_vector_flag = m->start_vector_flag;
  }
  // 26. Per-cut-type tables.
  std::memcpy(c->cut_type_values, m->cut_type_values, sizeof c->cut_type_values);
  std::memcpy(c->cut_type_counts, m->cut_type_counts, sizeof c->cut_type_counts);
  // 27. Conflict record and probing statistics.
  if (m->conflict_record && (st = mip_conflict_pool_create(env, &c->conflict_record, n))) return;
  if (m->probing_stats && (st = prb_stats_copy(env, &c->probing_stats, m->probing_stats))) return;
  if (m->probing_stats_2 && (st = prb_stats_copy(env, &c->probing_stats_2, m->probing_stats_2))) return;
  // 28. Node-log state: a sharing copy continues the master's.
  if ((st = mip_log_create(env, lp, c, &c->node_log, priv ? nullptr : m->node_log))) return;
  // 29. Kappa statistics.
  if (!m->kappa) mip_kappa_free(env, &c->kappa);
  else if (c->kappa) mip_kappa_copy(env, c->kappa, m->kappa);
  c->injected_value = m->injected_value;
}

}  // namespace

MipObject *mip_clone_mip_object(Environment *env, vrnlp *lp, MipObject *master, unsigned flags, int *status) {
  int st = 0;
  if (!master) {
    if (status) *status = VRNERR_NULL_POINTER;
    return nullptr;
  }
  thr_rwlock_read(env, &master->lock);
  // 1.-3. The object, its scalar state and cut switches.
  MipObject *copy = mip_create_mip_object(env, lp, &st);
  CloneWork w{env, master, copy, (flags & MIP_CLONE_PRIVATE) != 0};
  if (copy) {
    take_scalar_state(copy, master);
    take_cut_switches(copy, master, (flags & MIP_CLONE_CUTS_OFF) != 0);
    clone_parts(w, lp, flags);
    st = w.st;
  }
  // 30. Charge the arrays copied; release the master.
  clk_charge(env_counter(env), w.bytes / 4);
  thr_rwlock_unlock(&master->lock);
  if (st && copy) mip_free_mip_object(env, &copy);
  if (status) *status = st;
  return copy;
}
