// object_release: the release of the MIP object: the release rule of each of
// its slots (the records of the structure and cut folders go by their own
// routines), the search structures, the cut stores and the whole object.
#include <algorithm>
#include <cstring>

#include "mip/records/object.h"
#include "mip/records/object_int.h"
#include "mip/records/cone_list.h"
#include "mip/records/cone_scratch.h"
#include "mip/cuts/sep_alldiff.h"
#include "mip/cuts/sep_bqp.h"
#include "mip/cuts/covers.h"
#include "mip/cuts/sep_mcf.h"
#include "mip/tree/node.h"
#include "mip/records/pseudocosts.h"
#include "mip/node/redcost_fixing.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/heur_stats.h"
#include "mip/structure/cliques.h"
#include "mip/structure/conflicts.h"
#include "mip/structure/dominance.h"
#include "mip/records/best_bound.h"
#include "mip/structure/implications.h"
#include "mip/tree/node_store.h"
#include "mip/search/sequential.h"
#include "mip/records/incumbent.h"
#include "mip/records/kappa_stats.h"
#include "presolve/presolve.h"
#include "mip/records/node_log.h"
#include "mip/structure/probe.h"
#include "mip/records/probing_stats.h"

namespace {

// The release routine of an owned item.  Arrays go by the plain free; the
// records whose producers are built later (conflict store, separator data,
// locks, lattices, GUB links, parity, all-different, cone and BQP data) are
// made only by those producers, which bring their release routines with them:
// until then no such record can be in a slot, and the plain free stands for
// them.  The implication store, the row-clause
// pool and the dominance record are freed by their own routines.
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

// The dominance record holds each column's list apart from its header.
void release_dominance(Environment *env, void **item) {
  auto *r = static_cast<DominanceRecord *>(*item);
  mip_free_dominance_record(env, &r);
  *item = nullptr;
}

// The enumerated-cover table of the cover separators holds its arrays apart.
void release_enum_cover_table(Environment *env, void **item) {
  EnumCoverTable *t = static_cast<EnumCoverTable *>(*item);
  cut_free_enum_cover_table(env, &t);
  *item = nullptr;
}

// The cone list of a quadratically constrained MIP holds its arrays apart.
void release_cone_list(Environment *env, void **item) {
  MipConeList *l = static_cast<MipConeList *>(*item);
  qc_free_mip_cone_list(env, &l);
  *item = nullptr;
}

// The auxiliary problem of the BQP cuts holds its arrays and problem apart.
void release_bqp_data(Environment *env, void **item) {
  BqpData *d = static_cast<BqpData *>(*item);
  qc_free_bqp_data(env, &d);
  *item = nullptr;
}

}  // namespace

SlotItemFree mip_slot_release_rule(int k) {
  if (k == S_CONE) return release_cone_list;
  if (k == S_BQP) return release_bqp_data;
  if (k == S_ALLDIFF) return release_alldiff;
  if (k == S_IMPLICATIONS) return release_implications;
  if (k == S_MCF) return release_mcf_networks;
  if (k == S_COVER_SEP) return release_enum_cover_table;
  if (k == S_VAR_GCD) return release_vargcd;
  if (k == S_CONFLICT_STORE) return release_conflict_pool;
  if (k == S_DOMINANCE) return release_dominance;
  return nullptr;
}


namespace {

// The transformed problem's slots (21 to 26, 29 to 32) by the slot rule, and the
// transformed sizes back to "not built".
void release_transformed_problem(Environment *env, MipObject *mip) {
  for (int k = S_ROW_BEGIN; k <= S_ROW_DATA; ++k) mip_release_slot_number(env, mip, k);
  for (int k = S_TRANS_1; k <= S_TRANS_4; ++k) mip_release_slot_number(env, mip, k);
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
// Release

void mip_free_search_structures(Environment *env, MipObject *mip) {
  if (!mip) return;
  mip_free_node_store(env, mip);
  brn_free_node(env, &mip->root_node);
  release_transformed_problem(env, mip);
  mip_release_slot_number(env, mip, S_DOMINANCE);
  mem_free(env->allocator, &mip->aggregation);
  mip_release_slot_number(env, mip, S_VARIABLE_LOCKS);
  brn_free_pseudocosts(env, &mip->pseudocosts);
  brn_free_sos_pseudocosts(env, &mip->sos_pseudocosts);
  brn_free_root_store(env, &mip->root_bounds);
  release_conflict_graph(env, mip);
  mip_set_row_classes(env, mip, nullptr);
  mip_set_row_class_counts(env, mip, nullptr);
  mip_release_slot_number(env, mip, S_COLUMN_TYPES);
  mip_release_slot_number(env, mip, S_EXTENDED_TYPES);
  mem_free(env->allocator, &mip->lower_bounds);
  mem_free(env->allocator, &mip->upper_bounds);
  mem_free(env->allocator, &mip->row_flags);
  mem_free(env->allocator, &mip->column_priority);
  mem_free(env->allocator, &mip->column_direction);
  mip_release_slot_number(env, mip, S_COLUMN_GROUP_INDEX);
  mip_release_slot_number(env, mip, S_RCFIX);
  mip_clique_table_free(&mip->cliques, env_counter(env));
  mip_release_slot_number(env, mip, S_IMPLICATIONS);
  mip_link_forest_free(env, &mip->link_forest);
  for (int k : {S_COVER_SEP, S_MCF, S_VAR_GCD, S_GUB_LINKS, S_PARITY, S_ALLDIFF, S_CONE, S_BQP})
    mip_release_slot_number(env, mip, k);
  mip_release_slot_number(env, mip, S_GUB_ROW_VALUES);
  mip_free_cut_stores(env, mip);
  mip_conflict_pool_free(env, &mip->conflict_record);
  prb_forget_root_findings(env, mip);
  prb_stats_free(env, &mip->probing_stats);
  prb_stats_free(env, &mip->probing_stats_2);
  mip->run_record = nullptr;
}

void mip_free_cut_stores(Environment *env, MipObject *mip) {
  if (!mip) return;
  cut_free_pool(&mip->transformed_cuts);
  cut_free_pool(&mip->row_cuts);
  cut_free_cutset(&mip->cut_set_1);
  cut_free_cutset(&mip->cut_set_2);
  cut_free_cutset(&mip->cut_set_3);
  // The rows moved into the lazy set go with it.
  mem_free(env->allocator, &mip->lazy_moved_rows);
  mem_free(env->allocator, &mip->lazy_moved_list);
  mip->lazy_moved_count = 0;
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
  mip_free_cone_cut_scratch(env, mip);
  for (int k = 0; k < kMipSlotCount; ++k) mip_destroy_slot_mutex(mip_slot_at(mip, k));
  thr_destroy_rwlock(&mip->lock);
  // The reformulated copy whose search this object held goes with it (the
  // copy's own slot for the object is empty while it is kept).
  vrnlp *copy = mip->search_copy;
  mip->search_copy = nullptr;
  mem_free(env->allocator, mip_p);
  if (copy) lp_free_problem(env, &copy);
}

void mip_free_problem_mip_object(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->mip || !lp->mip->mip_object) return;
  mip_free_mip_object(env, &lp->mip->mip_object);
}

// The problem's invalidation table and the MIP data's release free the MIP
// object through the problem's release table (problem/model/services.h).
namespace {
[[maybe_unused]] const bool kMipObjectReleaseInstalled = [] {
  lp_release_services.free_mip_object = mip_free_problem_mip_object;
  return true;
}();
}  // namespace
