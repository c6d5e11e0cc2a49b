// node_cuts: the cut rounds at a fractional node and the trial of a slot's
// cuts in the node LP (see node_cuts.h).
#include "mip/search/node_cuts.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/node/callback_invoke.h"
#include "mip/node/classify.h"
#include "mip/branch/branching.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/incumbent.h"
#include "mip/tree/node_lists.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/run_record.h"
#include "mip/root/cut_loop.h"
#include "mip/records/search_record.h"
#include "mip/cuts/round.h"
#include "mip/node/switch.h"
#include "mip/records/warm_start.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

std::atomic<NodeCutHook> g_node_cut_hook{nullptr};
std::atomic<NodeCutRoundsHook> g_node_cut_rounds_hook{nullptr};

// The node-cut trial tally (see node_cuts.h), one entry per family index.
constexpr int kTrialFamilies = kNodeCutTrialAll + 1;
struct TrialCounters {
  std::atomic<int64_t> trials{0}, rows{0}, closed{0}, cut_back{0};
  std::atomic<double> gain{0};
};
TrialCounters g_trials[kTrialFamilies];
std::atomic<int64_t> g_round_calls{0}, g_full_round_calls{0};

TrialCounters *trial_counters(const Environment *env, int kind) {
  if (env->sub_mip_depth != 0) return nullptr;
  const int k = kind < 0 ? kNodeCutTrialAll : kind;
  return k < kTrialFamilies ? &g_trials[k] : nullptr;
}

void report_to_hook(bool worker, int round, int family, int found) {
  if (const NodeCutHook hook = g_node_cut_hook.load(std::memory_order_acquire))
    hook(worker ? 1 : 0, round, family, found);
}

// A family's setting as the node rounds read it, by family index (the bit of
// the separation round); families without a node setting read -1.
int family_setting(const MipObject *mip, int k) {
  const MipCutSwitches &w = mip->cut_switches;
  switch (k) {
    case 0: return w.covers;
    case 1: return w.gub_covers;
    case 2: return w.flow_covers;
    case 3: return w.cliques_cuts;
    case 5: return w.mir_cuts;
    case 6: return w.flow_paths;
    case 8: return w.implied_bounds;
    case 9: return w.zerohalf_cuts;
    case 10: return w.mcf_cuts;
    case 11: return w.switch_2075;
    case 12: return w.switch_2080;
    case 18: return w.local_implied;
    case 19: return w.bqp_cuts;
    case 20: return w.rlt_cuts;
    default: return -1;
  }
}

// The gating level a family waits for when its setting does not force it
// (0: never gated on).
int gate_level(int k, int setting) {
  switch (k) {
    case 0:
    case 8:
    case 12:
    case 19:
    case 20: return setting == 0 ? 1 : 0;
    case 5: return setting == 0 || setting == 1 ? 2 : 0;
    case 9: return setting == 0 ? 3 : 0;
    default: return 0;
  }
}

// The families of the node's first round (*word) and the bits the family gate
// switched on (*mask: the trial's kind mask).
void family_words(Environment *env, const MipObject *mip, const MipSearchRecord *rec, vrnlp *lp, bool shared_context,
                  uint32_t *word, uint32_t *mask) {
  // The gating levels follow the run record's node balance, the moving
  // average of +1 per node added and -1 per node removed: families wait while
  // the tree shrinks.  Until the run has counted five nodes the balance reads
  // 1e75, so the first nodes run the gated families.  Level 2 asks for a
  // balance above 0.2.
  const int h2157 = env->mip_params->unassigned_2157;
  const double balance = mip_get_node_balance(env, mip->run_record);
  const bool level1 = h2157 >= 0 && balance > 0;
  const bool level2 = level1 && h2157 >= 2 && balance > 0.2;
  const bool levels[4] = {false, level1, level2, level2 && h2157 >= 3};
  uint32_t w = 0, g = 0;
  auto consider = [&](int k) {
    const int setting = family_setting(mip, k);
    if (setting > 1) {
      w |= 1u << k;
      return;
    }
    const int level = gate_level(k, setting);
    if (level > 0 && levels[level] && mip_gate_cut_family(rec, k)) {
      w |= 1u << k;
      g |= 1u << k;
    }
  };
  for (int k : {0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12}) consider(k);
  // BQP and RLT cuts, for a problem whose products have columns.
  if (!mip->no_quadratic) {
    consider(19);
    consider(20);
  }
  // Local implied bounds: forced above 1; at 1 through the gate at level 1
  // when the node LP has a basis.
  const int local_implied = mip->cut_switches.local_implied;
  if (local_implied > 1) {
    w |= SEP_LOCAL_IMPLIED;
  } else if (local_implied == 1 && lp_has_basis(lp) && levels[1] && mip_gate_cut_family(rec, 18)) {
    w |= SEP_LOCAL_IMPLIED;
    g |= SEP_LOCAL_IMPLIED;
  }
  // Flow covers are reached through the MIR/flow separator.
  if (w & SEP_FLOW_COVERS) {
    w = (w & ~SEP_FLOW_COVERS) | SEP_MIR_FLOW;
    if (g & SEP_FLOW_COVERS) g = (g & ~SEP_FLOW_COVERS) | SEP_MIR_FLOW;
  }
  // The cut sets offered again: the rejected-cut set while another family
  // runs (shared context) or through the gate; the user-cut set likewise
  // under hidden parameter 2160 at 1, else always.
  const bool others = w != 0;
  if (mip->cut_set_1 && cut_cutset_live_count(mip->cut_set_1) > 0) {
    if (shared_context ? others : levels[1] && mip_gate_cut_family(rec, 22)) {
      w |= SEP_REJECTED_CUTS;
      g |= SEP_REJECTED_CUTS;
    }
  }
  if (mip->cut_set_2 && cut_cutset_live_count(mip->cut_set_2) > 0) {
    if (env->mip_params->cut_transfer != 1) {
      w |= SEP_USER_CUTS;
    } else if (shared_context ? others : levels[1] && mip_gate_cut_family(rec, 16)) {
      w |= SEP_USER_CUTS;
      g |= SEP_USER_CUTS;
    }
  }
  *word = w;
  *mask = g;
}

// Whether a cut of the set is violated by more than 0.01 at x (an equality cut
// by its absolute violation).
bool set_violated(Environment *env, CutSet *set, const double *x) {
  if (!set || !x) return false;
  WorkCounter *wc = env_counter(env);
  for (int i = 0; i < set->count; ++i) {
    Cut *c = nullptr;
    if (cut_cutset_get(set, i, &c) || !c || c->rank < 0) continue;
    if (cut_violation(c, x, wc) > 0.01) return true;
  }
  return false;
}

// Slot positions from `first` on whose trial rows (rows from `row0` on, one
// per live cut in position order) are basic, into *positions.
int basic_trial_cuts(Environment *env, vrnlp *lp, CutSet *set, int first, int row0, int *positions, int *count) {
  *count = 0;
  const int m = lp->data->nrows, n = lp->data->ncols;
  int *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1));
  int st = rstat && cstat ? lp_get_basis(env, lp, cstat, rstat) : VRNERR_NO_MEMORY;
  if (!st) {
    int row = row0;
    for (int i = first; i < set->count && row < m; ++i) {
      Cut *c = nullptr;
      if (cut_cutset_get(set, i, &c) || !c || c->rank < 0) continue;
      if (rstat[row] == 1) positions[(*count)++] = i;
      ++row;
    }
    clk_charge(env_counter(env), static_cast<uint64_t>(std::max(set->count - first, 0)));
  }
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &cstat);
  return st;
}

// The cuts a callback or the local-cover family left in the search record's
// local cut set become local rows of the node LP; the set is emptied.  *rows:
// rows added.
int take_local_cut_set(Environment *env, const NodeCutArgs *a, MipSearchRecord *rec, int *rows) {
  *rows = 0;
  CutSet *set = rec->local_cut_set;
  if (!set || cut_cutset_live_count(set) == 0) return 0;
  const int st = mip_install_local_cuts(env, a->mip, rec, a->node_lp, set, rows);
  cut_clear_cutset(env, set);
  return st;
}

// A search worker's cut pool has no shared set: the rows its node rounds add
// stay in its own LP and the cuts wait in its held slot until its next
// exchange hands them to the shared pool (cuts found by other workers come
// back from there).  Nothing else in the worker reads or writes the shared
// pool meanwhile, so the worker's search follows from its own work alone.
bool worker_pool(const CutPool *pool) {
  return pool && cut_pool_is_worker(pool) && pool->slot_count > MIP_WORKER_HELD_SLOT;
}

// The round's surviving cuts of the slot join the pool: into the shared set
// and, with install, the pool's cuts this LP lacks become rows.  A worker
// installs the slot's own cuts and keeps them in its held slot.  *rows: rows
// added.
int commit_slot_cuts(Environment *env, const NodeCutArgs *a, MipSearchRecord *rec, CutPool *pool, bool install,
                     int *rows) {
  *rows = 0;
  vrnlp *lp = a->node_lp;
  const int before = lp->data->nrows;
  int st = 0;
  if (worker_pool(pool)) {
    CutSet *slot = cut_slot_cutset(pool, a->slot);
    if (install) st = cut_install_range_as_rows(env, lp, pool, a->slot, 0);
    if (!st) st = cut_copy_into_slot(env, pool, MIP_WORKER_HELD_SLOT, slot, nullptr, nullptr);
    cut_pool_clear_slot(env, pool, a->slot);
  } else {
    st = cut_merge_slot_into_pool(env, pool, a->slot, &rec->cut_active_position, nullptr);
    if (!st && install) st = cut_install_cuts_as_rows(env, lp, pool, a->slot);
  }
  *rows = lp->data->nrows - before;
  return st;
}

struct TrialInt {
  Environment *env;
  int number;
  int saved;
  bool ok;
  TrialInt(Environment *e, int param, int value) : env(e), number(param), saved(0), ok(false) {
    ok = prm_get_int(env, number, &saved) == 0 && prm_set_int(env, number, value) == 0;
  }
  ~TrialInt() {
    if (ok) prm_set_int(env, number, saved);
  }
};

}  // namespace

int mip_node_reconcile_implications(Environment *env, const NodeCutArgs *a, MipSearchRecord *rec,
                                     NodeLpFailure *failure, int64_t *iterations, int *state, int *rows,
                                     int64_t *its, int *raised_rows) {
  *rows = 0;
  *its = 0;
  if (raised_rows) *raised_rows = 0;
  PendingImplicationList *pending = rec->pending_implications;
  const int npending = mip_pendimp_count(pending);
  if (npending == 0) return 0;
  MipObject *mip = a->mip;
  vrnlp *lp = a->node_lp;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const int m0 = lp->data->nrows, n = lp->data->ncols;
  const bool had_list = rec->implications != nullptr;
  const bool had_basis = lp_has_basis(lp);
  const bool solve_closed = env->mip_params->pool_limit_only != 0;
  auto judged = [&](int s) {
    return s == MIP_STATE_INTEGRAL || s == MIP_STATE_FRACTIONAL || (s == MIP_STATE_CUTOFF && solve_closed);
  };
  // The pending entries read as a target list (rows unused).
  const NodeImplicationList target{pending->count, pending->capacity, pending->implication, pending->value, nullptr};
  NodeImplicationList *saved = nullptr;
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1));
  int *rstat = mem_alloc_n<int>(env, std::max(m0, 1));
  int *flags = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m0 + npending + 1), sizeof(int)));
  int *selection = mem_alloc_n<int>(env, npending);
  int *raised = mem_alloc_n<int>(env, std::max(mip_implist_count(rec->implications), 1));
  double *raised_rhs = mem_alloc_n<double>(env, std::max(mip_implist_count(rec->implications), 1));
  st = cstat && rstat && flags && selection && raised && raised_rhs ? 0 : VRNERR_NO_MEMORY;
  if (!st && had_list && (st = mip_implist_create(env, &saved)) == 0)
    st = mip_implist_copy(env, saved, rec->implications);
  if (!st && had_basis) st = lp_get_basis(env, lp, cstat, rstat);
  int add = 0, removed = 0, nraised = 0;
  bool deleted = false;
  int64_t work = 0;
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  auto resolve = [&]() {
    int64_t k = 0;
    int s = mip_solve_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, 2, failure, &k, &work, &rec->lp_objective,
                              rec->lp_x);
    *its += k;
    *iterations += k;
    mip->subproblem_status = lp->solnstat;
    if (!s) s = mip_classify_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, cutoff, nullptr, nullptr, state);
    return s;
  };
  if (!st) st = mip_implications_reconcile(env, mip, rec, &target, &add, selection, &removed, flags, nullptr, 1);
  if (!st && add > 0) {
    st = mip_implications_add_selected_rows(env, a->problem, mip, lp, rec, &target, add, selection);
    *rows = lp->data->nrows - m0;
  }
  if (!st && (*rows > 0 || removed > 0)) st = resolve();
  if (!st && removed > 0) {
    // Rows to go that bind at the new optimum are made slack first.
    bool binding = false;
    if (lp_is_optimal(lp) && lp_has_basis(lp) && judged(*state)) {
      int *cs = mem_alloc_n<int>(env, std::max(lp->data->ncols, 1));
      int *rs = mem_alloc_n<int>(env, std::max(lp->data->nrows, 1));
      st = cs && rs ? lp_get_basis(env, lp, cs, rs) : VRNERR_NO_MEMORY;
      for (int i = 0; i < m0 && !st && !binding; ++i) binding = flags[i] == 1 && rs[i] != 1;
      mem_free(env->allocator, &cs);
      mem_free(env->allocator, &rs);
    }
    if (!st && binding) {
      for (int i = 0; i < m0; ++i)
        if (flags[i] == 1) raised[nraised++] = i;
      for (int q = 0; q < nraised && !st; ++q) st = lp_get_rhs(env, lp, &raised_rhs[q], raised[q], raised[q]);
      if (!st) {
        double *up = mem_alloc_n<double>(env, nraised);
        st = up ? 0 : VRNERR_NO_MEMORY;
        for (int q = 0; q < nraised && !st; ++q) up[q] = raised_rhs[q] + 1e4;
        if (!st) st = lp_chg_rhs(env, lp, nraised, raised, up);
        mem_free(env->allocator, &up);
        if (st) nraised = 0;
      }
      if (!st && raised_rows) *raised_rows = nraised;
      if (!st) st = resolve();
    }
    if (!st) {
      st = mip_delete_flagged_rows(env, lp, rec, flags, env_counter(env));
      if (!st) {
        deleted = true;
        if (judged(*state)) st = resolve();
      }
    }
  }
  if (st == VRNERR_NO_MEMORY) {
    // The step is given up.
    int rst = 0;
    const int now = lp->data->nrows;
    if (!deleted) {
      if (now > m0) rst = lp_del_rows(env, lp, m0, now - 1);
      if (!rst && nraised > 0) rst = lp_chg_rhs(env, lp, nraised, raised, raised_rhs);
      if (!rst && saved) rst = mip_implist_copy(env, rec->implications, saved);
      else if (!rst && !had_list) mip_implist_free(env, &rec->implications);
      if (!rst && had_basis && cstat && rstat) rst = lp_copy_basis(env, lp, cstat, rstat);
    } else {
      // The replaced rows are gone for good; the rows added (the list's last
      // entries, the LP's last rows) go again.
      NodeImplicationList *cur = rec->implications;
      const int k = std::min(*rows, mip_implist_count(cur));
      if (k > 0) rst = lp_del_rows(env, lp, now - k, now - 1);
      if (!rst && cur) cur->count -= k;
    }
    *rows = 0;
    st = rst;
    if (!st && (lp->data->nrows != m0 || deleted || nraised > 0)) st = resolve();
    if (st == VRNERR_NO_MEMORY) st = 0;
  }
  mip_pendimp_clear(pending);
  mip_implist_free(env, &saved);
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &flags);
  mem_free(env->allocator, &selection);
  mem_free(env->allocator, &raised);
  mem_free(env->allocator, &raised_rhs);
  return st;
}

void mip_set_node_cut_hook(NodeCutHook hook) { g_node_cut_hook.store(hook, std::memory_order_release); }

void mip_set_node_cut_rounds_hook(NodeCutRoundsHook hook) {
  g_node_cut_rounds_hook.store(hook, std::memory_order_release);
}

int mip_node_full_cut_rounds(const MipObject *mip, const vrnlp *problem, const MipSearchRecord *rec,
                             int selected_after_dive, double objective, double local_bound) {
  if (selected_after_dive && objective - local_bound <= 0.02 * std::max(std::fabs(local_bound), 1e-10)) return 1;
  const MipCutSwitches &sw = mip->cut_switches;
  return rec->node_counter > 0 && lp_has_mip_quad_data(problem) && qc_has_mip_quadratic_matrix(problem) &&
                 (sw.bqp_cuts == 3 || sw.rlt_cuts == 3)
             ? 1
             : 0;
}

NodeCutTrialTally mip_node_cut_trial_tally(int family) {
  if (family < 0 || family >= kTrialFamilies) return NodeCutTrialTally{0, 0, 0, 0, 0.0};
  const TrialCounters &c = g_trials[family];
  return NodeCutTrialTally{c.trials.load(), c.rows.load(), c.closed.load(), c.cut_back.load(), c.gain.load()};
}

void mip_node_cut_round_counts(int64_t *calls, int64_t *full) {
  *calls = g_round_calls.load();
  *full = g_full_round_calls.load();
}

int mip_gate_cut_family(const MipSearchRecord *rec, int k) {
  if (k < 0 || k >= 32) return 0;
  const int64_t step = rec->cut_family_failures[k] / 10 + 1;
  return rec->dives_ended % step == 0 ? 1 : 0;
}

int mip_first_cut_family(int shared_context, uint32_t word) {
  if (!shared_context) return 0;
  return (word & SEP_LOCAL_IMPLIED) && !(word & SEP_IMPLIED_BOUNDS) ? 18 : 8;
}

int mip_trial_slot_cuts(Environment *env, const NodeCutArgs *a, MipSearchRecord *rec, NodeLpFailure *failure,
                        int64_t *iterations, int first, int install_all, int kind, uint32_t kind_mask, int keep_all,
                        int examine, int *state, int *closed) {
  *closed = 0;
  int mode = env->mip_params->unassigned_2141;
  if (mode == 0) mode = 1;
  if (mode < 0) return 0;
  MipObject *mip = a->mip;
  vrnlp *lp = a->node_lp;
  CutPool *pool = mip->transformed_cuts;
  CutSet *set = cut_slot_cutset(pool, a->slot);
  if (!set || !lp_has_basis(lp) || cut_cutset_live_count(set) <= first) return 0;
  // The basis and the pricing norms before the trial.
  const int n = lp->data->ncols, m = lp->data->nrows;
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1));
  int *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  int *positions = mem_alloc_n<int>(env, std::max(set->count, 1));
  WarmStart *norms = nullptr;
  int st = cstat && rstat && positions ? lp_get_basis(env, lp, cstat, rstat) : VRNERR_NO_MEMORY;
  if (!st) st = mip_capture_warmstart(env, lp, 1, &norms);
  const double z0 = rec->lp_objective;
  const int64_t f0 = rec->fractional_count;
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  bool rows_added = false;
  bool kept_outcome = false;
  if (!st) st = cut_install_range_as_rows(env, lp, pool, a->slot, install_all ? 0 : first);
  rows_added = lp->data->nrows > m;
  int64_t its = 0, work = 0;
  if (!st && rows_added) {
    st = mip_solve_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, 2, failure, &its, &work, &rec->lp_objective,
                           rec->lp_x);
    *iterations += its;
  }
  TrialCounters *tally = rows_added ? trial_counters(env, kind) : nullptr;
  if (tally) {
    tally->trials.fetch_add(1, std::memory_order_relaxed);
    tally->rows.fetch_add(lp->data->nrows - m, std::memory_order_relaxed);
  }
  int trial = *state;
  if (!st && rows_added) st = mip_classify_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, cutoff, nullptr,
                                                   nullptr, &trial);
  // The trial rows start at row m; with install_all the cuts before `first`
  // come first.
  const int row0 = m;
  int skipped = 0;
  if (install_all)
    for (int i = 0; i < first && i < set->count; ++i) {
      Cut *c = nullptr;
      if (!cut_cutset_get(set, i, &c) && c && c->rank >= 0) ++skipped;
    }
  if (!st && rows_added && !(trial == MIP_STATE_CUTOFF && env->mip_params->pool_limit_only)) {
    if (trial == MIP_STATE_INFEASIBLE || trial == MIP_STATE_CUTOFF) {
      // The cuts close the node.
      *closed = 1;
      if (tally) tally->closed.fetch_add(1, std::memory_order_relaxed);
      kept_outcome = true;
      *state = trial;
      // With examine, the cuts whose rows are basic leave the slot, whether
      // the LP ended optimal, at its objective limit or infeasible: the cuts
      // that stay for the nodes to come are the ones its last basis binds.
      const int stat = lp->solnstat;
      if (examine && (lp_is_optimal(lp) || stat == VRN_STAT_ABORT_OBJ_LIM || mip_lp_status_infeasible(lp)) &&
          lp_has_basis(lp)) {
        int count = 0;
        if (!(st = basic_trial_cuts(env, lp, set, first, row0 + skipped, positions, &count)) && count > 0)
          st = cut_cutset_remove_list(env, set, count, positions);
      }
    } else if (lp_is_optimal(lp) && lp_has_basis(lp)) {
      // Too little gain: the slot goes back to its first cuts.
      bool as3 = mode >= 3;
      bool tested = mode >= 2;
      double tau = 0;
      const double z1 = rec->lp_objective;
      if (tally) tally->gain.fetch_add(z1 - z0, std::memory_order_relaxed);
      if (mode >= 2) tau = (std::fabs(z0) + 1 + std::fabs(z1)) * 5e-4;
      const PseudocostTable *pc = mip->pseudocosts;
      const double down = pc ? brn_avg_down_pseudocost(pc) : 0, up = pc ? brn_avg_up_pseudocost(pc) : 0;
      if (mode >= 3) tau = std::max(10 * std::min(down, up), tau);
      if (mode < 3 && (kind == 5 || kind == 9) && (kind_mask & (1u << kind))) {
        tau = std::max(kind == 5 ? std::min(down, up) : std::max(down, up), tau);
        as3 = tested = true;
      }
      if (tested && z1 - z0 <= tau && (as3 || rec->fractional_count - f0 > -10) &&
          trial != MIP_STATE_INTEGRAL) {
        st = cut_cutset_truncate(env, set, first);
        if (tally) tally->cut_back.fetch_add(1, std::memory_order_relaxed);
      } else if (!keep_all) {
        int count = 0;
        if (!(st = basic_trial_cuts(env, lp, set, first, row0 + skipped, positions, &count)) && count > 0)
          st = cut_cutset_remove_list(env, set, count, positions);
      }
    }
  }
  // The trial rows go and the LP is as before: basis, norms, solution.
  if (rows_added) {
    const int now = lp->data->nrows;
    int rst = lp_del_rows(env, lp, m, now - 1);
    if (!rst) rst = lp_copy_basis(env, lp, cstat, rstat);
    if (!rst && norms) rst = mip_restore_warmstart(env, lp, &norms);
    its = 0;
    if (!rst) rst = mip_solve_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, 2, failure, &its, &work,
                                      &rec->lp_objective, rec->lp_x);
    *iterations += its;
    int after = *state;
    if (!rst) rst = mip_classify_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, cutoff, nullptr, nullptr,
                                         &after);
    if (!rst && !kept_outcome) *state = after;
    if (!st) st = rst;
  }
  mip_free_warmstart(env, &norms);
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &positions);
  return st;
}

int mip_node_drop_basic_product_cuts(Environment *env, const NodeCutArgs *a, MipSearchRecord *rec,
                                     NodeLpFailure *failure, int64_t *iterations, int *state, int *dropped) {
  *dropped = 0;
  vrnlp *lp = a->node_lp;
  LocalCutList *list = rec->local_cuts;
  const int count = mip_nodecuts_count(list);
  if (count == 0 || !lp_has_basis(lp)) return 0;
  const int m = lp->data->nrows, n = lp->data->ncols;
  WorkCounter *wc = env_counter(env);
  int *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1));
  int *flags = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int)));
  uint8_t *gone = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(count), 1));
  int st = rstat && cstat && flags && gone ? lp_get_basis(env, lp, cstat, rstat) : VRNERR_NO_MEMORY;
  int k = 0;
  for (int q = 0; !st && q < count && q < list->row_capacity; ++q) {
    Cut *c = nullptr;
    const int row = list->row[q];
    if (mip_nodecuts_get(list, q, &c) || !c || (c->type != CUT_BQP && c->type != CUT_RLT)) continue;
    if (row < 0 || row >= m || rstat[row] != 1) continue;
    flags[row] = 1;
    gone[q] = 1;
    ++k;
  }
  clk_charge(wc, static_cast<uint64_t>(count));
  if (!st && k > 0) {
    // The rows go (the node's local-cut and implication rows renumbered),
    // then their entries leave the local-cut list.
    st = mip_delete_flagged_rows(env, lp, rec, flags, wc);
    int kept = 0;
    for (int q = 0; !st && q < count; ++q) {
      if (gone[q]) continue;
      list->cuts->index[kept] = list->cuts->index[q];
      if (q < list->row_capacity) list->row[kept] = list->row[q];
      ++kept;
    }
    if (!st) list->cuts->count = kept;
    clk_charge(wc, static_cast<uint64_t>(count));
  }
  if (!st && k > 0) {
    *dropped = k;
    int64_t its = 0, work = 0;
    st = mip_solve_node_lp(env, a->mip, lp, a->holder, nullptr, a->ctype, 2, failure, &its, &work,
                           &rec->lp_objective, rec->lp_x);
    *iterations += its;
    if (!st) {
      const double cutoff = mip_get_cutoff(env, a->mip->incumbent);
      st = mip_classify_node_lp(env, a->mip, lp, a->holder, nullptr, a->ctype, cutoff, nullptr, nullptr, state);
    }
  }
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &flags);
  mem_free(env->allocator, &gone);
  return st;
}

int mip_node_cut_rounds(Environment *env, const NodeCutArgs *a, MipSearchRecord *rec, NodeLpFailure *failure,
                        int full_rounds, int64_t *iterations, int *state, int *installed) {
  *installed = 0;
  const MipParams *mp = env->mip_params;
  MipObject *mip = a->mip;
  CutPool *pool = mip->transformed_cuts;
  vrnlp *lp = a->node_lp;
  const bool worker = worker_pool(pool);
  if (*state != MIP_STATE_FRACTIONAL || !pool || (!pool->shared && !worker)) return 0;
  CutSet *slot = cut_slot_cutset(pool, a->slot);
  if (!slot) return 0;
  if (const NodeCutRoundsHook hook = g_node_cut_rounds_hook.load(std::memory_order_acquire))
    hook(rec, full_rounds);
  if (env->sub_mip_depth == 0) {
    g_round_calls.fetch_add(1, std::memory_order_relaxed);
    if (full_rounds) g_full_round_calls.fetch_add(1, std::memory_order_relaxed);
  }
  // One separation context serves every family of a round, unless hidden
  // parameter 2135 asks for more cuts or the record holds Benders data: then
  // each family gets a context of its own.
  const bool shared_context = mp->cut_row_factor < 2 && !rec->benders;
  // The families: none when cuts are off; in a partial round or while a cut
  // of the thread's set is still violated, only forced local implied bounds.
  uint32_t word = 0, mask = 0;
  const int local_implied = mip->cut_switches.local_implied;
  // The local implied bounds ask for violated implications at the node when
  // they are not forced: at setting 1, and in the restricted round.
  auto violated_implications = [&](int *count) {
    return mip_implications_count_violated(env, lp, mip, rec, count);
  };
  int violated = 0;
  if (mp->cutpass >= 0 && full_rounds && !set_violated(env, slot, rec->lp_x)) {
    family_words(env, mip, rec, lp, shared_context, &word, &mask);
    if ((word & SEP_LOCAL_IMPLIED) && local_implied == 1) {
      if (int st = violated_implications(&violated)) return st;
      if (violated == 0) {
        word &= ~SEP_LOCAL_IMPLIED;
        mask &= ~SEP_LOCAL_IMPLIED;
      }
    }
  } else if (local_implied > 2 && mp->cutpass >= 0 && rec->node_counter != 0) {
    if (int st = violated_implications(&violated)) return st;
    if (violated > 0) word = SEP_LOCAL_IMPLIED;
  }
  // A worker's separators add no local covers.  Its BQP and RLT cuts are
  // local rows as the master's are: their home, the shared set of the
  // local-cut pool, names an equal cut by one position whichever thread
  // entered it first, and charges each thread the same work for it.
  if (worker) word &= ~SEP_LOCAL_COVERS;
  // A node that asks for BQP cuts separates them afresh.
  if (word & SEP_BQP) rec->bqp_state = -1;
  // The user-cut callback runs at the nodes of every thread, a worker's
  // included (the callback section serialises the calls): its global cuts go
  // into the thread's slot like the separators', its local cuts into the
  // node LP as a lazy-constraint callback's do.
  MipCallbackData *cb = a->callback;
  const bool callback = cb && cb->search && cb->search->usercut_callback && rec->node_counter != 0;
  if (word == 0 && !callback) return 0;
  const MipCutSwitches &sw = mip->cut_switches;
  const int mir_mode = sw.flow_covers == 2 ? (sw.mir_cuts == 2 ? 3 : 1) : 2;
  const int64_t row_limit = mip->cut_row_limit;
  // A problem whose products are columns: BQP cuts may go on round after
  // round at setting 3 while the work of the node's rounds stays within the
  // work its root took (counted alike), and the BQP and RLT rows its basis
  // leaves slack go at the end.
  const bool quadratic = lp_has_mip_quad_data(a->problem) && qc_has_mip_quadratic_matrix(a->problem);
  WorkCounter *counter = env_counter(env);
  const uint64_t work_start = thr_count_load(counter);
  const uint64_t quadratic_budget = static_cast<uint64_t>(std::max<int64_t>(mip->timing_words[2], 0));
  int st = 0;
  bool stop = false;
  for (int round = 0; !st && *state == MIP_STATE_FRACTIONAL; ++round) {
    const int round_first = slot->count;
    int remaining = static_cast<int>(std::clamp<int64_t>(
        static_cast<int64_t>(mip->cut_row_limit_2) - lp->data->nrows, 0, 2100000000));
    int64_t nnz_room = mip->cut_nonzero_limit - lp_get_numnz(env, lp, &st);
    if (st) break;
    nnz_room = std::max<int64_t>(nnz_room, 0);
    // Rows of this round that hold only in the node's subtree.
    int local_rows = 0;
    // The user's cuts first: a callback that adds rows skips the separators.
    int user_added = 0;
    if (callback) {
      cb->infeasibility_count = std::max(rec->fractional_count, 0);
      cb->infeasibility_sum = rec->infeasibility_sum;
      int local = 0, abort = 0;
      int64_t nnz = 0;
      st = brn_call_cut_callback(env, VRN_CALLBACK_MIP_CUT_LOOP, cb, &user_added, &local, &nnz, &abort);
      if (st) {
        if (st == 113) st = 114;   // a callback's FAIL stops the search as an abort
        break;
      }
      int rows = 0;
      if ((st = take_local_cut_set(env, a, rec, &rows))) break;
      local_rows += rows;
      user_added += rows;
      stop = abort != 0;
      remaining = std::max(remaining - user_added, 0);
      nnz_room = std::max<int64_t>(nnz_room - nnz, 0);
    }
    uint32_t run = user_added > 0 || stop || lp->data->nrows >= row_limit ? 0 : word;
    bool closed = false;
    bool pending = false;
    int quadratic_rows = 0;   // BQP rows of this round
    if (run) {
      SeparationContext *ctx = nullptr;
      if (shared_context && (st = cut_create_sep_context(env, &ctx, a->problem, lp, mip, 1, 1))) break;
      SeparationRound sep{a->user_problem, a->problem, lp, mip, rec, ctx, a->slot, a->worker, 0, 0,
                          mp->aggcutlim, mir_mode, nullptr};
      bool survived = false;
      const int s0 = mip_first_cut_family(shared_context ? 1 : 0, run);
      for (int step = -1; step < 31 && !st && !closed; ++step) {
        const int k = step < 0 ? s0 : step;
        if (step >= 0 && k == s0) continue;
        uint32_t bit = 1u << k;
        if (!(run & bit)) continue;
        if (shared_context && survived && k != 11 && k != 18 && k != 19 && k != 20) continue;
        // The global and the local implied bounds run at once.
        const bool both = k == 8 && (run & SEP_LOCAL_IMPLIED);
        if (both) {
          bit |= SEP_LOCAL_IMPLIED;
          run &= ~SEP_LOCAL_IMPLIED;
        }
        const int before = cut_cutset_live_count(slot);
        const int pending_before = mip_pendimp_count(rec->pending_implications);
        const int family_first = slot->count;
        SeparationContext *own = nullptr;
        if (!shared_context) {
          if ((st = cut_create_sep_context(env, &own, a->problem, lp, mip, 1, 1))) break;
          sep.ctx = own;
        }
        st = mip_run_separators(env, &sep, bit, mp->eachcutlim, &remaining, &nnz_room, nullptr);
        if (own) cut_free_sep_context(env, &own);
        if (st) break;
        // Local covers go into the LP at once, as local rows.
        int direct = 0;
        if ((k == 11 || k == 19 || k == 20) && (st = take_local_cut_set(env, a, rec, &direct))) break;
        local_rows += direct;
        if (k == 19) quadratic_rows += direct;
        const int found = cut_cutset_live_count(slot) - before + direct;
        const int implications = mip_pendimp_count(rec->pending_implications) - pending_before;
        report_to_hook(worker, round, k, found);
        if (implications > 0) pending = true;
        // The node's first round counts each family's try.  A family whose
        // cuts go on trial counts by the trial below: a success only when some
        // of its cuts survive it, so that the gate backs off a family whose
        // cuts the trial always rejects as it does one that finds none.  The
        // local implied bounds count by the implications they find, the
        // directly added rows as found.
        auto count_try = [rec](int f, bool success) {
          if (success) {
            rec->cut_family_failures[f] = 0;
            rec->cut_family_successes[f] += 1;
          } else {
            rec->cut_family_failures[f] += 1;
          }
        };
        const bool on_trial = found - direct > 0;
        if (round == 0) {
          if (both || k == 18) count_try(18, implications > 0);
          if (k != 18 && !on_trial) count_try(k, found > 0);
        }
        if (!on_trial) continue;
        // The family's cuts on trial in the node LP.
        int shut = 0;
        st = mip_trial_slot_cuts(env, a, rec, failure, iterations, family_first, shared_context ? 1 : 0, k, mask,
                                 shared_context ? 0 : 1, shared_context ? 0 : 1, state, &shut);
        if (st || *state == MIP_STATE_UNSOLVED) break;
        if (shut) {
          // The node is closed: the cuts of the earlier families of the round go.
          if (family_first > round_first) st = cut_cutset_remove_range(env, slot, round_first, family_first);
          closed = true;
          break;
        }
        const bool kept = cut_cutset_live_count(slot) > before;
        if (round == 0 && k != 18) count_try(k, kept);
        if (kept) survived = true;
      }
      if (ctx) cut_free_sep_context(env, &ctx);
      if (!st && !shared_context && !closed && *state != MIP_STATE_UNSOLVED &&
          cut_cutset_live_count(slot) > 0 && slot->count > round_first) {
        // Every family's surviving cuts together, examined once more.
        TrialInt restrictive(env, 2141, 1);
        int shut = 0;
        st = mip_trial_slot_cuts(env, a, rec, failure, iterations, round_first, 1, -1, mask, 0, 1, state, &shut);
        closed = shut != 0;
      }
    }
    if (st || *state == MIP_STATE_UNSOLVED) break;
    if (closed) {
      // The cuts that closed the node join the pool for the nodes to come;
      // the implications of a closed node make no rows.
      mip_pendimp_clear(rec->pending_implications);
      int rows = 0;
      if ((st = commit_slot_cuts(env, a, rec, pool, true, &rows))) break;
      *installed += rows + local_rows;
      if (rows > 0) cut_type_count_add(pool, CUT_NODE, rows);
      break;
    }
    pending = pending && mip_pendimp_count(rec->pending_implications) > 0;
    bool added = cut_cutset_live_count(slot) > 0 || local_rows > 0;
    if (!added && !pending) {
      // Nothing new: the callback's last word on this node.
      if (stop || !callback) break;
      int local = 0, abort = 0;
      int64_t nnz = 0;
      st = brn_call_cut_callback(env, VRN_CALLBACK_MIP_CUT_LAST, cb, &user_added, &local, &nnz, &abort);
      if (st) {
        if (st == 113) st = 114;
        break;
      }
      int rows = 0;
      if ((st = take_local_cut_set(env, a, rec, &rows))) break;
      local_rows += rows;
      stop = abort != 0;
      added = cut_cutset_live_count(slot) > 0 || local_rows > 0;
      if (!added) break;
    }
    // The pending implications: the node's implication rows follow them and
    // the node LP is solved again.
    int64_t implication_its = 0;
    if (pending) {
      int rows = 0;
      if ((st = mip_node_reconcile_implications(env, a, rec, failure, iterations, state, &rows, &implication_its,
                                                nullptr)))
        break;
      *installed += rows;
      if (*state == MIP_STATE_UNSOLVED) break;
      if (*state != MIP_STATE_FRACTIONAL) {
        // The rounds end; the cuts of the round join the pool for the nodes
        // to come.
        int rows = 0;
        st = commit_slot_cuts(env, a, rec, pool, false, &rows);
        break;
      }
    }
    // The new cuts into the pool and the LP (with the pool's cuts this LP
    // lacks), the node LP solved and classified again.
    int rows = 0;
    if ((st = commit_slot_cuts(env, a, rec, pool, true, &rows))) break;
    *installed += rows;
    if (rows > 0) cut_type_count_add(pool, CUT_NODE, rows);
    *installed += local_rows;
    int64_t its = implication_its;
    if (rows > 0 || local_rows > 0) {
      // The LP with the round's cuts is solved as the nodes are: by the
      // search record's node algorithm (the trials above use the dual).
      int64_t work = 0;
      its = 0;
      st = mip_solve_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, rec->node_algorithm, failure, &its, &work,
                             &rec->lp_objective, rec->lp_x);
      *iterations += its;
      mip->subproblem_status = lp->solnstat;
      if (st) break;
      const double cutoff = mip_get_cutoff(env, mip->incumbent);
      if ((st = mip_classify_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, cutoff, nullptr, nullptr, state)))
        break;
    } else if (!pending) {
      break;
    }
    // The next round: what the callback may add, the local implied bounds
    // when they are forced and found some in this round, and the BQP cuts at
    // setting 3 while they found some, may find more (their tag 0) and the
    // node's quadratic-cut work is within its budget.
    word = local_implied > 2 && pending ? SEP_LOCAL_IMPLIED : 0;
    if (quadratic && sw.bqp_cuts > 2 && quadratic_rows > 0 && rec->bqp_state == 0 &&
        thr_count_load(counter) - work_start <= quadratic_budget)
      word |= SEP_BQP;
    if (*state != MIP_STATE_FRACTIONAL || its == 0 || stop || (!callback && word == 0)) break;
  }
  // The normal end: the BQP and RLT rows of the node that its LP leaves
  // basic go from the LP and the local-cut list.
  if (!st && quadratic && (sw.bqp_cuts >= 0 || sw.rlt_cuts >= 0) && *state != MIP_STATE_UNSOLVED) {
    int dropped = 0;
    st = mip_node_drop_basic_product_cuts(env, a, rec, failure, iterations, state, &dropped);
    if (!st) report_to_hook(worker, -1, -1, dropped);
  }
  mip_pendimp_clear(rec->pending_implications);
  if (st) cut_pool_clear_slot(env, pool, a->slot);
  if (*installed > 0) mip_record_applied_cuts(mip);
  return st;
}
