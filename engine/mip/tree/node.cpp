// node: the open nodes of the branch-and-cut tree and the child branches a
// branching rule asks for.
#include "mip/tree/node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "mip/records/bound_changes.h"
#include "mip/pools/cut_index_list.h"
#include "problem/problem.h"
#include "mip/structure/lp_bounds.h"
#include "mip/structure/probe.h"
#include "mip/structure/propagation.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/records/warm_start.h"
#include "runtime/runtime.h"

namespace {

constexpr int kWhereDeleteNode = 112;

// The delete-node callback of the MIP parameters, when one is set.
CallbackAdapterRecord *delete_node_callback(Environment *env) {
  if (env == nullptr || env->mip_params == nullptr) return nullptr;
  CallbackAdapterRecord *r = &env->mip_params->callbacks.deletenode;
  return r->called ? r : nullptr;
}

// Tells the delete-node callback that the node with this sequence number goes.
void report_deleted(Environment *env, int64_t seqnum, void *handle) {
  CallbackAdapterRecord *r = delete_node_callback(env);
  if (r == nullptr || seqnum < 0) return;
  CallbackGuard guard;
  env_lock_for_callback(&guard, env);
  using DeleteNodeFn = void (*)(Environment *, int, void *, int64_t, void *);
  reinterpret_cast<DeleteNodeFn>(r->called)(env, kWhereDeleteNode, r->passed, seqnum, handle);
  env_unlock_after_callback(&guard);
}

void set_child_defaults(ChildBranch *b) {
  b->kind = 'N';
  b->column = -1;
  b->position = 0;
  b->seqnum = -1;
  b->distance = -1.0;
  b->extra_distance = -2.0;
  b->objective = 0.0;
  b->user_estimate = 0.0;
  b->estimate = 0.0;
  b->bound_changes = nullptr;
  b->implied_changes = nullptr;
  b->constraints = nullptr;
}

// Room for at least k entries in a work list (created when absent).
int ensure_list(Environment *env, BoundChangeList **list, int64_t k) {
  int st = 0;
  if (*list == nullptr && (*list = mip_bdchg_create(env, &st)) == nullptr) return st;
  if ((*list)->capacity >= k) return 0;
  return mip_bdchg_reserve(env, *list, static_cast<int>(std::min<int64_t>(k, INT32_MAX)));
}

// Column type as the branching enters it: a binary column fixed in the node LP
// counts as a general integer.
char entry_type(const vrnlp *lp, const char *ctype, int j) {
  char t = ctype[j];
  if (t == 'B' && lp != nullptr && lp->data != nullptr && j < lp->data->ncols &&
      lp->data->ub[j] - lp->data->lb[j] <= 1e-10)
    return 'I';
  return t;
}

// Enters a branch's bound changes into a work list.
int enter_changes(Environment *env, BoundChangeList *target, const BoundChangeList *changes, const vrnlp *lp,
                  const char *ctype, bool implied) {
  int n = mip_bdchg_count(changes);
  int ncols = lp && lp->data ? lp->data->ncols : 0;
  for (int i = 0; i < n; ++i) {
    int j = changes->column[i];
    char s = changes->sense[i];
    double v = changes->value[i];
    if (j < 0 || j >= ncols) continue;
    char t = implied ? 'I' : entry_type(lp, ctype, j);
    int st;
    if (!implied && s == 'B' && ctype[j] == 'I') {
      st = mip_bdchg_add(env, target, j, 'L', 'I', v);
      if (st == 0) st = mip_bdchg_add(env, target, j, 'U', 'I', v);
    } else {
      st = mip_bdchg_add(env, target, j, s, t, v);
    }
    if (st != 0) return st;
  }
  return 0;
}

// Exchanges the search record's current-node lists with their second set.
void swap_work_lists(MipSearchRecord *s) {
  std::swap(s->changes, s->changes2);
  std::swap(s->local_cuts, s->local_cuts2);
  std::swap(s->implications, s->implications2);
  std::swap(s->changes_b, s->changes2_b);
}

// Copies the current-node lists into their second set.
int copy_work_lists(Environment *env, MipSearchRecord *s) {
  int st = 0;
  if (s->changes2 == nullptr && (s->changes2 = mip_bdchg_create(env, &st)) == nullptr) return st;
  if (s->changes2_b == nullptr && (s->changes2_b = mip_bdchg_create(env, &st)) == nullptr) return st;
  if ((st = mip_bdchg_copy(env, s->changes2, s->changes)) != 0) return st;
  if (s->changes_b != nullptr) {
    if ((st = mip_bdchg_copy(env, s->changes2_b, s->changes_b)) != 0) return st;
  } else {
    mip_bdchg_clear(s->changes2_b);
  }
  if (s->implications != nullptr) {
    if (s->implications2 == nullptr && (st = mip_implist_create(env, &s->implications2)) != 0) return st;
    if ((st = mip_implist_copy(env, s->implications2, s->implications)) != 0) return st;
  } else if (s->implications2 != nullptr) {
    s->implications2->count = 0;
  }
  if (s->local_cuts != nullptr && mip_nodecuts_count(s->local_cuts) > 0) {
    if (s->local_cuts2 == nullptr && (st = mip_nodecuts_create(env, mip_nodecuts_count(s->local_cuts), nullptr,
                                                              &s->local_cuts2)) != 0)
      return st;
    if ((st = mip_nodecuts_copy(env, s->local_cuts2, s->local_cuts)) != 0) return st;
  } else {
    mip_nodecuts_clear(s->local_cuts2);
  }
  return 0;
}

// The branching rows of child b (over several columns; a row over one column
// became a bound) join the node's local cuts: as rows of the node LP for the
// first child, which the LP goes on with, as entries without a row for a
// packed child.  Each row enters the local-cut pool's shared set, where the
// node finds it again; without that set the rows cannot be carried (3019).
int enter_branch_rows(Environment *env, MipObject *mip, MipSearchRecord *search, vrnlp *node_lp,
                      const ChildBranch *b, bool first) {
  CutSet *set = b->constraints;
  if (cut_cutset_live_count(set) == 0) return 0;
  CutSet *shared = mip && mip->row_cuts ? cut_pool_shared_set(mip->row_cuts) : nullptr;
  if (!shared) return VRNERR_SUBPROB_SOLVE;
  int st = 0;
  if (!search->local_cuts && (st = mip_nodecuts_create(env, 4, mip->row_cuts, &search->local_cuts))) return st;
  if (!search->local_cuts->cuts->set) mip_nodecuts_attach(search->local_cuts, mip->row_cuts);
  for (int p = 0; p < set->count && !st; ++p) {
    Cut *c = set->cuts[p];
    if (!c || c->rank < 0) continue;
    int position = -1, duplicate = 0;
    if ((st = cut_cutset_insert_shared(env, shared, c, &duplicate, &position))) break;
    if (position < 0) {
      st = VRNERR_SUBPROB_SOLVE;
      break;
    }
    if (mip_nodecuts_contains(search->local_cuts, position, env_counter(env))) continue;   // the node has it already
    st = first ? mip_add_local_cut_row(env, mip, search, node_lp, c, position)
               : mip_nodecuts_add(env, search->local_cuts, position, -1);
  }
  if (!st && first) st = lp_prepare_query(env, node_lp);
  return st;
}

}  // namespace

// --- nodes ------------------------------------------------------------------

MipNode *brn_create_node(Environment *env) {
  MipNode *node = brn_alloc_blank_node(env);
  if (node == nullptr) return nullptr;
  node->parent_objective = -1e37;
  node->bound = -1e37;
  node->branch_extra_distance = -2.0;
  node->branch_column = -1;
  node->branch_position = -1;
  node->seqnum = -1;
  node->parent_key = -1;
  node->state = 'F';
  node->kind = 'N';
  return node;
}

MipNode *brn_alloc_blank_node(Environment *env) {
  return static_cast<MipNode *>(mem_calloc(env->allocator, 1, sizeof(MipNode)));
}

void brn_copy_node(MipNode *dst, const MipNode *src) {
  if (dst == nullptr || src == nullptr) return;
  *dst = *src;
  dst->node_data = nullptr;
  dst->packed_bounds = nullptr;
  dst->seqnum = -1;
}

void brn_free_node(Environment *env, MipNode **node_p) {
  if (node_p == nullptr || *node_p == nullptr) return;
  MipNode *node = *node_p;
  if (node->seqnum >= 0 && delete_node_callback(env) != nullptr) {
    uint64_t h = node->node_data ? node->node_data->user_handle : 0;
    report_deleted(env, node->seqnum, reinterpret_cast<void *>(h));
  }
  mip_nodedata_free(env, &node->node_data);
  mem_free(env->allocator, &node->packed_bounds);
  mem_free(env->allocator, node_p);
}

int64_t brn_node_memory_size(const MipNode *node) {
  if (node == nullptr) return 0;
  int64_t size = static_cast<int64_t>(sizeof(MipNode)) + 4 * static_cast<int64_t>(std::max(node->packed_words, 0));
  const MipNodeData *d = node->node_data;
  if (d == nullptr) return size;
  size += static_cast<int64_t>(sizeof(MipNodeData));
  if (d->warm_start) size += 48 + static_cast<int64_t>(mip_warmstart_packed_size(d->warm_start));
  if (d->local_cuts) size += cut_cutlist_memory(d->local_cuts->cuts) + 4 * mip_nodecuts_count(d->local_cuts) + 4;
  if (d->changes) size += static_cast<int64_t>(mip_bdchg_packed_size(d->changes));
  if (d->changes2) size += static_cast<int64_t>(mip_bdchg_packed_size(d->changes2));
  if (d->implications) size += static_cast<int64_t>(mip_implist_packed_size(d->implications));
  return size;
}

// --- child branches ---------------------------------------------------------

int brn_grow_child_branches(Environment *env, ChildBranch **array, int *capacity, int n) {
  if (n < 0) return VRNERR_NO_MEMORY;
  int old = *capacity;
  if (n > old) {
    auto *a = static_cast<ChildBranch *>(*array ? mem_realloc(env->allocator, *array, sizeof(ChildBranch) * n)
                                                  : mem_alloc(env->allocator, sizeof(ChildBranch) * n));
    if (a == nullptr) return VRNERR_NO_MEMORY;
    for (int i = old; i < n; ++i) set_child_defaults(&a[i]);
    clk_charge(env_counter(env), static_cast<uint64_t>(n - old));
    *array = a;
  }
  *capacity = n;
  return 0;
}

void brn_init_child_branch(Environment *, ChildBranch *branch, char kind, int column, int position, int64_t seqnum,
                           double value, double objective, double estimate) {
  branch->kind = kind;
  branch->column = column;
  branch->position = position;
  branch->seqnum = seqnum;
  branch->value = value;
  branch->objective = objective;
  branch->estimate = estimate;
  branch->user_handle = nullptr;
  mip_bdchg_clear(branch->bound_changes);
  if (branch->constraints) cut_free_cutset(&branch->constraints);
}

void brn_free_child_branches(Environment *env, ChildBranch **array, int n) {
  if (array == nullptr || *array == nullptr) return;
  for (int i = 0; i < n; ++i) {
    ChildBranch *b = &(*array)[i];
    cut_free_cutset(&b->constraints);
    mip_bdchg_free(env, &b->bound_changes);
    mip_bdchg_free(env, &b->implied_changes);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(std::max(n, 0)));
  mem_free(env->allocator, array);
}

void brn_child_set_estimate(ChildBranch *branch, double estimate) { branch->estimate = estimate; }
void brn_child_set_user_estimate(ChildBranch *branch, double estimate) { branch->user_estimate = estimate; }
void brn_child_set_user_handle(ChildBranch *branch, void *handle) { branch->user_handle = handle; }
void brn_child_set_seqnum(ChildBranch *branch, int64_t seqnum) { branch->seqnum = seqnum; }
int64_t brn_child_get_seqnum(const ChildBranch *branch) { return branch->seqnum; }
void brn_child_set_distance(ChildBranch *branch, double distance) { branch->distance = distance; }
double brn_child_get_distance(const ChildBranch *branch) { return branch->distance; }

void brn_child_get_fields(const ChildBranch *branch, int *kind, int *column, int *position, double *value,
                          int64_t *seqnum, double *objective, double *estimate, double *user_estimate) {
  if (kind) *kind = static_cast<signed char>(branch->kind);
  if (column) *column = branch->column;
  if (position) *position = branch->position;
  if (value) *value = branch->value;
  if (seqnum) *seqnum = branch->seqnum;
  if (objective) *objective = branch->objective;
  if (estimate) *estimate = branch->estimate;
  if (user_estimate) *user_estimate = branch->user_estimate;
}

void brn_child_reset(ChildBranch *branch) { set_child_defaults(branch); }

int brn_child_constraints_to_bounds(Environment *env, ChildBranch *branch, const char *ctype, int *, double *,
                                    int *remaining) {
  // A constraint over one column is a bound of that column (rounded inward for
  // an integer column); one without columns either holds or makes the child
  // infeasible.  Wider constraints stay.
  *remaining = 0;
  CutSet *set = branch->constraints;
  if (!set) return 0;
  int st = 0;
  const double kInfeasible = 1e75;
  for (int p = 0; p < set->count && st == 0; ++p) {
    Cut *c = set->cuts[p];
    if (!c || c->rank < 0) continue;
    const bool equal = c->sense == 'E';
    if (c->nnz == 0) {
      const bool holds = equal ? std::fabs(c->rhs) <= 1e-9 : c->rhs >= -1e-9;
      if (!holds) branch->objective = kInfeasible;
      cut_cutset_remove(env, set, p);
      continue;
    }
    if (c->nnz != 1 || c->val[0] == 0.0) {
      ++*remaining;
      continue;
    }
    const int j = c->ind[0];
    const double a = c->val[0], v = c->rhs / a;
    const char t = ctype ? ctype[j] : 'C';
    const bool integral = t == 'B' || t == 'I';
    if (!branch->bound_changes && !(branch->bound_changes = mip_bdchg_create(env, &st))) break;
    BoundChangeList *list = branch->bound_changes;
    if (equal) {
      if (integral && std::fabs(v - std::floor(v + 0.5)) > 1e-9) branch->objective = kInfeasible;
      st = mip_bdchg_add(env, list, j, 'B', t, integral ? std::floor(v + 0.5) : v);
    } else if (a > 0) {
      st = mip_bdchg_add(env, list, j, 'U', t, integral ? std::floor(v + 1e-9) : v);
    } else {
      st = mip_bdchg_add(env, list, j, 'L', t, integral ? std::ceil(v - 1e-9) : v);
    }
    if (st == 0) st = cut_cutset_remove(env, set, p);
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(set->count));
  return st;
}

namespace {

// The pseudocost observation of a child pruned at its creation: an
// infeasible one (its objective beyond the node objective by more than 1e37)
// or one whose objective reaches the cutoff, measured from the node objective.
// A child pruned only because the node itself reached the cutoff says nothing
// about its branching and is not learnt from.
void learn_from_pruned_child(Environment *env, MipObject *mip, MipSearchRecord *search, const ChildBranch *b,
                             double node_objective, double cutoff) {
  if (!mip) return;
  const bool infeasible = b->objective - node_objective > 1e37;
  if (!infeasible && b->objective < cutoff) return;
  int column = -1, infeasible_flag = 0, cutoff_flag = 0, synthetic = 0;
  double gain = 0, distance = 0;
  if (!mip_pseudocost_observation(mip->pseudocosts, infeasible ? 1 : 2, b->kind, b->column, &column, &gain,
                                  node_objective, b->objective, b->value, b->extra_distance, b->distance, cutoff,
                                  &distance, &infeasible_flag, &cutoff_flag, &synthetic))
    return;
  if (column >= 0 && mip->pseudocosts && column < brn_pseudocost_columns(mip->pseudocosts))
    brn_update_pseudocost(env, mip->pseudocosts, search, column, search ? search->node_counter : 0, 0, gain,
                          distance, infeasible_flag, synthetic);
  SosPseudocostTable *sos = mip->sos_pseudocosts;
  if (gain > 0 && !cutoff_flag && b->position >= 0 && (b->kind == 'L' || b->kind == 'R') && sos &&
      b->position < brn_sos_pseudocost_count(sos))
    (b->kind == 'L' ? brn_observe_sos_left : brn_observe_sos_right)(env, sos, b->position,
                                                                    gain / std::fabs(distance));
}

}  // namespace

// --- turning branches into nodes ---------------------------------------------

int brn_create_children(Environment *env, vrnlp *node_lp, MipHolder *holder, MipObject *mip, const char *ctype,
                        const IndicatorSet *indicators, double cutoff, double parent_bound, ChildBranch *branches,
                        int *nbranches, MipNode *parent, MipNode **children, int *nchildren, int state, int) {
  MipSearchRecord *search = holder->search;
  RunRecord *run = mip ? mip->run_record : nullptr;
  int nb = *nbranches;
  *nbranches = 0;
  *nchildren = 0;
  WorkCounter *counter = env_counter(env);

  // A failure before any child is made leaves the parent record as the one
  // child, as a later failure does: the caller keeps it, and never reads a
  // child slot this call did not fill.
  auto fail_with_parent = [&](int status) {
    children[0] = parent;
    *nchildren = 1;
    return status == VRNERR_NO_MEMORY ? ISTAT_SEARCH_NO_MEMORY : status;
  };

  // 1. The parent leaves the open nodes; a block for the survivors' branch indices.
  mip_node_removed(env, run, parent, MIP_NODE_CLOSED);
  void *block = nullptr;
  bool scratch = env->scratch != nullptr;
  int st = scratch ? mem_take_scratch_block(env, env->scratch, &block, sizeof(int) * std::max(nb, 1), 0)
                   : ((block = mem_alloc_n<int>(env, std::max(nb, 1))) ? 0 : VRNERR_NO_MEMORY);
  if (st != 0) return fail_with_parent(st);
  int *survivor = static_cast<int *>(block);
  auto release = [&]() {
    if (scratch) mem_return_scratch_block(env->scratch, &block);
    else mem_free(env->allocator, &block);
  };

  // 2. A branching row over one column is a bound of that column.
  for (int k = 0; k < nb && st == 0; ++k) {
    int wide = 0;
    if (cut_cutset_live_count(branches[k].constraints) > 0)
      st = brn_child_constraints_to_bounds(env, &branches[k], ctype, nullptr, nullptr, &wide);
  }
  if (st != 0) {
    release();
    return fail_with_parent(st);
  }

  // 3. Two single-change branches on one column that split it at an integer
  // become a column branching.
  if (nb == 2 && branches[0].column < 0 && branches[1].column < 0 && mip_bdchg_count(branches[0].bound_changes) == 1 &&
      mip_bdchg_count(branches[1].bound_changes) == 1) {
    BoundChangeList *a = branches[0].bound_changes, *c = branches[1].bound_changes;
    int j = a->column[0];
    if (j >= 0 && j == c->column[0] && ctype[j] != 'C') {
      int up = -1;
      if (a->sense[0] == 'L' && c->sense[0] == 'U' && a->value[0] - c->value[0] == 1.0) up = 0;
      if (a->sense[0] == 'U' && c->sense[0] == 'L' && c->value[0] - a->value[0] == 1.0) up = 1;
      if (up >= 0) {
        double v = (up == 0 ? c->value[0] : a->value[0]) + 0.5;
        for (int k = 0; k < 2; ++k) {
          branches[k].column = j;
          branches[k].kind = k == up ? 'u' : 'd';
          branches[k].value = v;
          mip_bdchg_clear(branches[k].bound_changes);
        }
      }
    }
  }

  // 4. Room in the work lists.
  int most = 0;
  for (int k = 0; k < nb; ++k)
    most = std::max(most, mip_bdchg_count(branches[k].bound_changes) + 2 * mip_bdchg_count(branches[k].implied_changes));
  int64_t room = static_cast<int64_t>(mip_bdchg_count(search->changes)) + most + 20;
  if ((st = ensure_list(env, &search->changes, room)) != 0 || (st = ensure_list(env, &search->changes2, room)) != 0) {
    release();
    return fail_with_parent(st);
  }

  // 5. The parent record takes the state of the node LP at branching.
  double node_objective = search->lp_objective;
  parent->creation_counter = search->node_counter;
  parent->parent_objective = node_objective;
  parent->infeasibility_count = search->infeasibility_count;
  parent->infeasibility_sum = search->infeasibility_sum;
  if (state == 3 && !(parent->infeasibility_sum > 0)) parent->infeasibility_sum = -1.0;
  parent->depth += 1;

  // 6. Children whose bound reaches the cutoff are not created.
  int count = 0;
  for (int k = 0; k < nb; ++k) {
    ChildBranch *b = &branches[k];
    double bound = std::max({parent_bound - 1e-6, node_objective, b->objective});
    if (bound >= cutoff || b->objective - node_objective > 1e37) {
      learn_from_pruned_child(env, mip, search, b, node_objective, cutoff);
      report_deleted(env, b->seqnum, b->user_handle);
      continue;
    }
    MipNode *node = parent;
    if (count > 0) {
      node = brn_alloc_blank_node(env);
      if (node == nullptr) {
        st = ISTAT_SEARCH_NO_MEMORY;
        break;
      }
      brn_copy_node(node, parent);
    }
    node->bound = bound;
    survivor[count] = k;
    children[count++] = node;
    mip_node_added(env, run, node, MIP_NODE_CREATED);
  }
  clk_charge(counter, 4 * static_cast<uint64_t>(nb));

  // 7. No survivor: the caller disposes of the parent.
  if (st == 0 && count == 0) {
    release();
    return 0;
  }

  if (st == 0) {
    // 8. The parent's own number and handle end here.
    if (parent->seqnum >= 0 && delete_node_callback(env) != nullptr) {
      uint64_t h = parent->node_data ? parent->node_data->user_handle : 0;
      report_deleted(env, parent->seqnum, reinterpret_cast<void *>(h));
      parent->seqnum = -1;
    }
    if (parent->node_data) parent->node_data->user_handle = 0;

    // 10. The survivors, from the last to the first.
    for (int c = count - 1; c >= 0 && st == 0; --c) {
      MipNode *node = children[c];
      ChildBranch *b = &branches[survivor[c]];
      node->branch_value = b->value;
      node->kind = b->kind;
      node->branch_column = b->column;
      node->branch_position = b->position;
      node->seqnum = b->seqnum;
      node->estimate = b->estimate;
      node->branch_distance = b->distance;
      if (b->user_handle != nullptr) {
        if (node->node_data == nullptr && (st = mip_nodedata_create(env, &node->node_data)) != 0) break;
        node->node_data->user_handle = reinterpret_cast<uint64_t>(b->user_handle);
      }
      if (c > 0) {
        if ((st = copy_work_lists(env, search)) != 0) break;
        swap_work_lists(search);
      }
      st = enter_changes(env, search->changes, b->bound_changes, node_lp, ctype, false);
      if (st == 0) st = enter_changes(env, search->changes, b->implied_changes, node_lp, ctype, true);
      if (st == 0) st = enter_branch_rows(env, mip, search, node_lp, b, c == 0);
      if (c > 0) {
        if (st == 0) st = mip_pack_node(env, node_lp, search, ctype, node, 0);
        swap_work_lists(search);
      }
    }
  }

  // 11. The first survivor's branching bound goes into the work list.
  ChildBranch *first = count > 0 ? &branches[survivor[0]] : nullptr;
  char dir = first ? static_cast<char>(first->kind & ~0x20) : 'N';
  int j = first ? first->column : -1;
  bool column_branch = st == 0 && (dir == 'U' || dir == 'D') && j >= 0 && node_lp && node_lp->data &&
                       j < node_lp->data->ncols;
  char bsense = 0;
  double bvalue = 0.0;
  if (column_branch) {
    char t = entry_type(node_lp, ctype, j);
    double x = first->value;
    // A binary takes 1 up and 0 down even when the node holds it fixed (a
    // strong-branching trial fixed it, and an indicator on it still asks for
    // the branching): its LP value is then integral, and the integer rule
    // would give the up child the bound 2.
    if (ctype[j] == 'B') bvalue = dir == 'U' ? 1.0 : 0.0;
    else if (t == 'C') bvalue = x;
    else bvalue = dir == 'U' ? std::floor(x + 1e-10) + 1.0 : std::floor(x + 1e-10);
    bsense = dir == 'U' ? 'L' : 'U';
    st = mip_bdchg_add(env, search->changes, j, bsense, t, bvalue);
  }

  // 12. The first survivor is applied to the node LP at once (with the
  // bounds its indicators imply).
  // The branching bound only tightens: a column the node fixed after its LP
  // point was taken (a strong-branching trial, reduced-cost fixing) may
  // have that point outside its bounds, and its child's bound then lies
  // beyond the LP's, which keeps the tighter one.
  if (st == 0 && column_branch) {
    const double *scale = node_lp->data->colscale_applied;
    const double held = bsense == 'L' ? node_lp->data->lb[j] : node_lp->data->ub[j];
    const double unscaled = scale && held != 0.0 && std::fabs(held) < kInf ? held / scale[j] : held;
    const bool looser = bsense == 'L' ? bvalue < unscaled : bvalue > unscaled;
    if (looser)
      st = mip_apply_bound_changes(env, node_lp, 1, &j, &bsense, &bvalue, nullptr, nullptr, nullptr);
    else
      st = bsense == 'L' ? mip_set_lower_bound(env, node_lp, j, bvalue) : mip_set_upper_bound(env, node_lp, j, bvalue);
  }
  if (st == 0 && column_branch && indicators)
    st = mip_apply_node_changes(env, node_lp, search, 1, &j, &bsense, &bvalue, indicators, ctype);
  if (st == 0 && first != nullptr && mip_bdchg_count(first->bound_changes) > 0) {
    const BoundChangeList *b = first->bound_changes;
    st = indicators ? mip_apply_node_changes(env, node_lp, search, b->count, b->column, b->sense, b->value,
                                             indicators, ctype)
                    : mip_bdchg_apply_lp(env, node_lp, b, nullptr, nullptr, nullptr);
  }

  release();
  if (st != 0) {
    for (int c = 1; c < count; ++c) {
      mip_node_removed(env, run, children[c], MIP_NODE_DROPPED);
      brn_free_node(env, &children[c]);
    }
    return fail_with_parent(st);
  }
  *nchildren = count;
  return 0;
}

// --- node bound propagation and node probing -----------------------------------

int mip_node_propagate(Environment *env0, Environment *env, void *search_data, MipObject *mip, vrnlp *lp,
                       vrnlp *node_lp, MipNode *node, MipSearchRecord *search, int child_side, int *applied,
                       int *infeasible) {
  NodeBranching branching{};
  if (node) {
    branching.column = node->branch_column;
    branching.kind = node->kind;
    branching.parent_key = node->parent_key;
    branching.seqnum = node->seqnum;
  }
  return mip_propagate_branching(env0, env, search_data, mip, lp, node_lp, node ? &branching : nullptr, search,
                                 child_side, applied, infeasible);
}

int prb_node_probe(Environment *env, vrnlp *lp, vrnlp *node_lp, MipObject *mip, MipSearchRecord *search, int *count) {
  *count = 0;
  if (!lp || !lp->data || !node_lp || !mip || !search || lp->data->ncols == 0) return 0;
  int level = -1;
  uint64_t budget = 0;
  prb_node_probe_plan(env, mip, &level, &budget);
  if (level < 0) return 0;
  const int64_t key = search->current_node ? search->current_node->seqnum : -1;
  return prb_node_probe_run(env, lp, node_lp, mip, search, key, level, budget, count);
}
