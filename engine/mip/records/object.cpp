// object: the MIP object of a solve, its shared array slots and their rule,
// and the switches derived from the MIP parameters.  Its creation and worker
// copies are object_setup.cpp's, its release object_release.cpp's.
#include "mip/records/object.h"
#include "mip/records/object_int.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "presolve/presolve.h"
#include "mip/records/incumbent.h"
#include "qp/qp.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The release used for a slot whose rule is null: the item is one plain block of the environment's
// allocator.
void plain_free(Environment *env, void **item) { mem_free(env->allocator, item); }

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
  // True for a negative setting or 1; 0 and values from 2 up fail the test.
  auto root_only = [](int v) { return v < 0 || v == 1; };
  // Mode -1 needs both settings to pass the test: covers -1 with MIR 1 gives -1, covers -1 with
  // MIR 0 gives 0.
  c.cover_mir_mode = (root_only(c.covers) && root_only(c.mir_cuts)) ? -1 : 0;
  c.local_implied_fraction = c.local_implied == 3 ? 0.01 : (c.local_implied == 2 ? 0.05 : 1.0);
  if (p->mipemphasis == 3) {
    // At emphasis 3 a setting of 0 in this list becomes 2, while nonzero choices stay as given.
    // The BQP, RLT, disjunctive and local implied bound switches are not in the list and keep
    // their parameter values.
    int32_t *automatic[] = {&c.cliques_cuts, &c.covers,       &c.implied_bounds, &c.flow_covers, &c.switch_2075,
                            &c.mir_cuts,     &c.flow_paths,   &c.gub_covers,     &c.switch_2080, &c.switch_2081,
                            &c.zerohalf_cuts, &c.mcf_cuts,    &c.liftproj_cuts,  &c.gomory_cuts};
    for (int32_t *w : automatic)
      if (*w == 0) *w = 2;
    // Must follow the loop, as it tests the raised values: covers 0 and MIR 0 have both become 2
    // here and give mode 1, while covers 1 and MIR 0 end as 1 and 2 and keep mode 0.
    if (c.covers == 2 && c.mir_cuts == 2) c.cover_mir_mode = 1;
  }
  if (with_probe) {
    // Emphasis 3 replaces only a probe setting of 0, by 3; a setting of -1 or 1 passes through
    // unchanged.
    mip->probe_level = (p->mipemphasis == 3 && p->probe == 0) ? 3 : p->probe;
    mip->switch_2156 = p->symmetry_probing;
  }
}

}  // namespace

// The slot takes ownership of item, and the rule of number k frees the item it replaces. The item
// must therefore have been allocated in the way that rule expects.
void mip_set_slot_number(Environment *env, MipObject *mip, int k, void *item) {
  mip_slot_set(env, mip_slot_at(mip, k), item, mip_slot_release_rule(k));
}

void mip_release_slot_number(Environment *env, MipObject *mip, int k) {
  mip_slot_release(env, mip_slot_at(mip, k), mip_slot_release_rule(k));
}


// ---------------------------------------------------------------------------
// The slot rule

int mip_init_slot_mutex(SharedArraySlot *slot) {
  // The fields are put in the empty state before the mutex is made, so a failed initialisation
  // still leaves a slot that can be released or destroyed.
  slot->owner = nullptr;
  slot->borrowers = 0;
  slot->owned = slot->current = nullptr;
  slot->initialised = nullptr;
  if (pthread_mutex_init(&slot->mutex, nullptr) != 0) return VRNERR_THREAD_FAILED;
  // The mark is the slot's own address, not a flag: a slot copied byte by byte to another place
  // does not pass the test, so its copied mutex is never used or destroyed.
  slot->initialised = slot;
  return 0;
}

// Clearing the mark makes a second call do nothing.
void mip_destroy_slot_mutex(SharedArraySlot *slot) {
  if (slot->initialised == slot) pthread_mutex_destroy(&slot->mutex);
  slot->initialised = nullptr;
}

// Makes copy refer to the master's item without owning it. A master that is empty or has no mutex
// leaves copy untouched. Copy must be empty beforehand, because its old item is overwritten
// without a release.
void mip_slot_borrow(SharedArraySlot *copy, const SharedArraySlot *master) {
  auto *m = const_cast<SharedArraySlot *>(master);
  if (!m->owned || m->initialised != m) return;
  // The reference is counted before the pointer is handed over, so that an owner's release waits
  // for this borrower.
  mip_slot_add_borrow(m);
  copy->owned = copy->current = m->owned;
  copy->owner = m;
  copy->borrowers = 0;
}

// A borrower only gives back its reference and never frees the item; an owner waits for its
// borrowers, then frees it. The call can therefore block until other threads have released their
// copies.
void mip_slot_release(Environment *env, SharedArraySlot *slot, SlotItemFree release) {
  if (slot->owner) {
    mip_slot_drop_borrow(slot->owner);
    slot->owner = nullptr;
    slot->borrowers = 0;
  } else if (slot->owned) {
    // Borrowers read the item without any lock of their own: the owner may free
    // it only once the last of them has dropped its reference.
    if (slot->initialised == slot) mip_slot_wait_for_borrowers(slot);
    void *item = slot->owned;
    (release ? release : plain_free)(env, &item);
  }
  // Both paths end with an empty slot, so releasing it again does nothing.
  slot->owned = slot->current = nullptr;
}

// The old content goes first, so item must not be the one the slot already owns: it would be freed
// and then stored. A borrowing slot drops its reference and becomes the owner of item; a null item
// just empties the slot.
void mip_slot_set(Environment *env, SharedArraySlot *slot, void *item, SlotItemFree release) {
  mip_slot_release(env, slot, release);
  slot->owned = slot->current = item;
}

// ---------------------------------------------------------------------------
// The twenty setters (and the two type slots of the preparation)

void mip_set_row_classes(Environment *env, MipObject *mip, int32_t *classes) {
  // As in the setters below, the array passes to its slot, and the caller must not free it
  // afterwards.
  mip_set_slot_number(env, mip, S_ROW_CLASSES, classes);
}
void mip_set_row_class_counts(Environment *env, MipObject *mip, int32_t *counts) {
  mip_set_slot_number(env, mip, S_ROW_CLASS_COUNTS, counts);
}
void mip_set_conflict_row_values(Environment *env, MipObject *mip, double *values) {
  mip_set_slot_number(env, mip, S_CONFLICT_ROW_VALUES, values);
}
void mip_set_gub_row_values(Environment *env, MipObject *mip, double *values) {
  mip_set_slot_number(env, mip, S_GUB_ROW_VALUES, values);
}
void mip_set_conflict_store(Environment *env, MipObject *mip, void *store) {
  mip_set_slot_number(env, mip, S_CONFLICT_STORE, store);
}
void mip_set_conflict_index(Environment *env, MipObject *mip, int32_t *index) {
  mip_set_slot_number(env, mip, S_CONFLICT_INDEX, index);
}
// The arrays fill three slots, each freed on its own, so they must be three separate allocations.
void mip_set_conflict_graph_arrays(Environment *env, MipObject *mip, int64_t *begins, int32_t *targets,
                                   double *values) {
  mip_set_slot_number(env, mip, S_CONFLICT_BEGIN, begins);
  mip_set_slot_number(env, mip, S_CONFLICT_TARGET, targets);
  mip_set_slot_number(env, mip, S_CONFLICT_VALUE, values);
}
void mip_set_column_group_index(Environment *env, MipObject *mip, int32_t *index) {
  mip_set_slot_number(env, mip, S_COLUMN_GROUP_INDEX, index);
}
void mip_set_mcf_data(Environment *env, MipObject *mip, void *data) { mip_set_slot_number(env, mip, S_MCF, data); }
void mip_set_cover_sep_data(Environment *env, MipObject *mip, void *data) {
  mip_set_slot_number(env, mip, S_COVER_SEP, data);
}
void mip_set_rcfix_data(Environment *env, MipObject *mip, void *data) { mip_set_slot_number(env, mip, S_RCFIX, data); }
void mip_set_dominance_data(Environment *env, MipObject *mip, void *data) {
  mip_set_slot_number(env, mip, S_DOMINANCE, data);
}
void mip_set_variable_locks(Environment *env, MipObject *mip, VariableLocks *locks) {
  mip_set_slot_number(env, mip, S_VARIABLE_LOCKS, locks);
}
void mip_set_implication_store(Environment *env, MipObject *mip, ImplicationStore *store) {
  mip_set_slot_number(env, mip, S_IMPLICATIONS, store);
}
void mip_set_var_gcd_record(Environment *env, MipObject *mip, VarGcdRecord *record) {
  mip_set_slot_number(env, mip, S_VAR_GCD, record);
}
void mip_set_gub_links(Environment *env, MipObject *mip, void *links) { mip_set_slot_number(env, mip, S_GUB_LINKS, links); }
void mip_set_parity_data(Environment *env, MipObject *mip, void *data) { mip_set_slot_number(env, mip, S_PARITY, data); }
void mip_set_alldiff_data(Environment *env, MipObject *mip, void *data) { mip_set_slot_number(env, mip, S_ALLDIFF, data); }
void mip_set_cone_data(Environment *env, MipObject *mip, void *data) { mip_set_slot_number(env, mip, S_CONE, data); }
void mip_set_bqp_data(Environment *env, MipObject *mip, void *data) { mip_set_slot_number(env, mip, S_BQP, data); }
void mip_set_column_types(Environment *env, MipObject *mip, char *types) {
  mip_set_slot_number(env, mip, S_COLUMN_TYPES, types);
}
void mip_set_extended_types(Environment *env, MipObject *mip, char *types) {
  mip_set_slot_number(env, mip, S_EXTENDED_TYPES, types);
}

// ---------------------------------------------------------------------------
// Switches and accessors

void mip_refresh_cut_switches(Environment *env, MipObject *mip) { read_cut_switches(env, mip, false); }

// Besides the cut switches this sets the probe level and the restart settings, which
// mip_refresh_cut_switches leaves as they are.
void mip_refresh_search_switches(Environment *env, MipObject *mip) {
  read_cut_switches(env, mip, true);
  mip->summary.search_strategy = env->mip_params->mipsearch;
  mip->summary.restart_node_limit = env->mip_params->restart_checkpoint_step;
  // A fixed value, not read from a parameter: each refresh puts it back to 0.3.
  mip->summary.restart_threshold = 0.3;
}

IncumbentHolder *mip_get_incumbent_holder(const MipObject *mip) { return mip ? mip->incumbent : nullptr; }

// The result points into the MIP object, so writes through it change the live counters, and it
// must not outlive the object.
int64_t *mip_get_node_counters(MipObject *mip) { return mip ? mip->counters : nullptr; }

// Adds the nodes carried from before to the current counter: 250 counted and 1000 carried give
// 1250. Unlike the two accessors above, it needs a non-null object.
int64_t mip_run_node_count(const MipObject *mip) { return mip->counters[0] + mip->summary.carried_nodes; }

// Raises the published count to nodes but never lowers it, so late posts from slower threads do no
// harm.
void mip_publish_node_count(MipObject *mip, int64_t nodes) {
  std::atomic_ref<int64_t> cell(mip->published_nodes);
  int64_t seen = cell.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, and the loop ends once the cell holds nodes or more. If the
  // cell is 100 and two threads post 120 and 110, it ends at 120 in either order.
  while (nodes > seen && !cell.compare_exchange_weak(seen, nodes, std::memory_order_relaxed)) {
  }
}

void mip_publish_open_nodes(MipObject *mip, int64_t open_nodes) {
  // Unlike the node count this may fall, so the last store wins; a negative count is published as
  // 0.
  std::atomic_ref<int64_t>(mip->published_open_nodes).store(std::max<int64_t>(open_nodes, 0), std::memory_order_relaxed);
}

void mip_publish_best_bound(MipObject *mip, double bound) {
  std::atomic_ref<double>(mip->published_bound).store(bound, std::memory_order_relaxed);
}

// Three separate relaxed loads: each value is whole, but the three may come from different
// moments, so they suit a progress display rather than exact arithmetic between them.
void mip_read_published_progress(const MipObject *mip, int64_t *nodes, int64_t *open_nodes, double *bound) {
  auto *m = const_cast<MipObject *>(mip);
  *nodes = std::atomic_ref<int64_t>(m->published_nodes).load(std::memory_order_relaxed);
  *open_nodes = std::atomic_ref<int64_t>(m->published_open_nodes).load(std::memory_order_relaxed);
  *bound = std::atomic_ref<double>(m->published_bound).load(std::memory_order_relaxed);
}

void mip_count_other_iterations(MipObject *mip, int64_t iterations) {
  if (!mip || iterations <= 0) return;
  // An atomic add, so that threads counting at the same time lose nothing.
  std::atomic_ref<int64_t>(mip->counters[MIP_OTHER_ITERATIONS]).fetch_add(iterations, std::memory_order_relaxed);
}

int64_t mip_search_iteration_count(const MipObject *mip) {
  // The const is cast away because the atomic reference needs a mutable object; the cell is only
  // loaded here.
  int64_t &other = const_cast<int64_t &>(mip->counters[MIP_OTHER_ITERATIONS]);
  return mip->counters[4] + std::atomic_ref<int64_t>(other).load(std::memory_order_relaxed);
}

// Adds the carried iterations to the search's own two counters: 400 in counter 4, 50 others and
// 1000 carried give 1450.
int64_t mip_run_iteration_count(const MipObject *mip) {
  return mip_search_iteration_count(mip) + mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS];
}

