// node_store: the store of the open nodes of a MIP object's search tree, node
// selection and node insertion.
#include "mip/tree/node_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/records/incumbent.h"
#include "mip/records/search_limits.h"
#include "mip/tree/node.h"
#include "mip/tree/node_file.h"
#include "mip/records/object.h"
#include "mip/tree/node_queue.h"
#include "mip/records/run_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kMb = 1048576.0;

// Huge values stand for no limit and pass unscaled in both directions, so 1e75 stays 1e75 when a
// clone's limits go from bytes to megabytes and back. An ordinary limit of 128 becomes 134217728
// bytes.
double bytes_from_mb(double mb) { return mb >= 9.999999999999999e68 ? mb : mb * kMb; }
double mb_from_bytes(double b) { return b >= 9.999999999999999e68 ? b : b * (1.0 / kMb); }

// With this callback set, nodes in files may not simply be discarded; mip_free_node_store and
// mip_prune_tree both branch on it.
bool delete_callback_set(const Environment *env) {
  return env != nullptr && env->mip_params != nullptr && env->mip_params->callbacks.deletenode.called != nullptr;
}

// The records can exist before there is a solution; a negative found_at then tells that none has
// been found.
bool incumbent_exists(const MipObject *mip) {
  return mip->incumbent != nullptr && mip->incumbent->current != nullptr && mip->incumbent->current->found_at >= 0;
}

// The node the next selection would take, as the selection rules choose it.
struct Candidate {
  bool found = false;        // a candidate in memory
  int64_t slot = -1;
  double key = 1e75;
  double file_key = 1e75;    // best key on the node-file side
  bool best_bound = false;   // the best-bound path was taken
};

// Picks a node without removing it. The candidate's key and file_key are of the same kind on each
// path, selection keys on the rule path and bounds on the best-bound path, so the caller can
// compare them to decide whether a node file has to be read.
Candidate choose(Environment *env, MipObject *mip, bool perturbed) {
  Candidate c;
  NodeStore *store = mip->node_store;
  NodeQueue *q = store->queue;
  WorkCounter *counter = env_counter(env);
  if (mip_queue_size(q) == 0) {
    c.file_key = store->best_file_key;
    return c;
  }
  // Under rule 2 every best_bound_interval-th selection goes by bound, to keep the global bound
  // moving: with an interval of 5 these are the selections made at counts 0, 5, 10 and so on.
  bool rule_path = !(store->node_select == 2 && store->best_bound_interval > 0 &&
                     store->selection_count % store->best_bound_interval == 0);
  if (rule_path) {
    const MipParams *P = env->mip_params;
    int64_t s = perturbed ? mip_queue_top_perturbed(q) : mip_queue_top_by_rule(q);
    double v = mip_queue_bound_of(q, s);
    // With solution-pool gaps in force, a rule choice whose bound is beyond the pruning bound is
    // passed over for the node of best bound.
    if (P->pool_hold > 0 && incumbent_exists(mip) && (P->solnpoolgap < 1e75 || P->solnpoolagap < 1e75) &&
        v > mip_incumbent_pruning_bound(mip->incumbent)) {
      rule_path = false;
    } else if (P->pool_hold != 0 || (P->incumbent_reductions != 0 && P->pool_limit_only == 0)) {
      if (mip_node_keep_test(env, mip, v)) {
        c.found = true;
        c.slot = s;
        // The perturbed choice has no key comparable with those of the files; -1e75 makes it win
        // against them, so it is taken from memory.
        c.key = perturbed ? -1e75 : q->rule_heap->key[s];
        c.file_key = store->best_file_key;
        return c;
      }
      rule_path = false;
    } else {
      rule_path = false;
    }
  }
  c.best_bound = true;
  // The store's best bound covers queue and files. If the queue's best is worse, the best node
  // lies in a file: with a store bound of 10 and a queue best of 12, nothing in memory qualifies
  // and the caller reads a file.
  if (store->file_count > 0 && mip_queue_best_bound(q) > store->best_bound) {
    c.found = false;
  } else {
    c.found = true;
    c.slot = mip_queue_top_by_bound(q);
    c.key = mip_queue_best_bound(q);
  }
  c.file_key = mip_nodefile_best_bound(store, counter);
  return c;
}

// Reads a node file back and takes the top of the bound heap; -1 for none.
int read_back(Environment *env, MipObject *mip, bool best_bound, int64_t *slot) {
  *slot = -1;
  // After the read the choice is made by bound, even if the rule path led here, because the new
  // nodes have changed the heaps.
  int st = mip_nodefile_read_file(env, mip, best_bound ? 1 : 0);
  if (st != 0) return st;
  *slot = mip_queue_top_by_bound(mip->node_store->queue);
  return 0;
}

void refresh_after_removal(NodeStore *store, double bound, WorkCounter *counter) {
  // The best bound is a minimum, so it can change just when the removed node attained it; with 10
  // stored, removing a node of bound 12 skips the search. The node must already be out of the
  // queue, or its own bound would be found again.
  if (store->best_bound >= bound)
    store->best_bound = std::min(mip_nodefile_best_bound(store, counter), mip_queue_best_bound(store->queue));
}

// Steps 1 to 3 of adding a node: best bound, node files when memory is short,
// the queue.
int add_to_store(Environment *env, MipObject *mip, MipNode **node, double key) {
  NodeStore *store = mip->node_store;
  MipNode *n = *node;
  store->best_bound = std::min(store->best_bound, n->bound);
  double s = static_cast<double>(brn_node_memory_size(n));
  NodeQueue *q = store->queue;
  // Nodes go to file when this one would exceed the working memory, but not for a handful of small
  // nodes: the queue must hold more than 10, or the tree must exceed chunk_size bytes. A clone has
  // file mode 0 and so keeps its nodes in memory.
  if (store->work_memory_limit < store->tree_memory + s && store->node_file_mode > 0 && q->count > 0 &&
      (q->count > 10 || store->tree_memory > static_cast<double>(store->chunk_size))) {
    int st = mip_nodefile_write_batch(env, mip, mip->incumbent_objective);
    if (st != 0) return st;
  }
  int st = mip_queue_insert(env, q, n, &store->tree_memory, key);
  if (st != 0) return st;
  // The size is booked and the caller's pointer nulled after the insertion succeeded. On failure
  // the pointer is left set, and the caller still owns the node.
  store->tree_memory += s;
  *node = nullptr;
  return 0;
}

void init_store_fields(NodeStore *s) {
  s->parent = nullptr;
  s->tree_memory = 0.0;
  s->selection_count = 0;
  s->best_bound_interval = 0;
  // The value for an empty tree, which any real bound lowers through the minimum in add_to_store.
  s->best_bound = 1e75;
  s->queue = nullptr;
  s->node_count_offset = 0;
  s->file_count = 0;
  s->file_capacity = 0;
  s->chunk_size = int64_t{1} << 20;
  s->node_directory[0] = '\0';
  s->nodes_in_files = 0;
  s->stored_bytes = 0.0;
  s->raw_bytes = 0.0;
  s->file_table = nullptr;
  s->best_file_key = 1e75;
}

}  // namespace

// --- the store ---------------------------------------------------------------

int mip_create_node_store(Environment *env, NodeStore **out, int64_t queue_slots, int node_select,
                          int variable_select, int node_file_mode, double work_memory_mb, double tree_memory_mb,
                          const char *work_directory) {
  *out = nullptr;
  auto *s = static_cast<NodeStore *>(mem_calloc(env->allocator, 1, sizeof(NodeStore)));
  if (s == nullptr) return VRNERR_NO_MEMORY;
  // The store reaches the caller before the steps that can fail, so after an error *out may hold a
  // partly built store that still has to be released.
  init_store_fields(s);
  s->work_memory_limit = bytes_from_mb(work_memory_mb);
  s->node_select = node_select;
  s->variable_select = variable_select;
  s->node_file_mode = node_file_mode;
  if (work_directory) std::snprintf(s->work_directory, sizeof(s->work_directory), "%s", work_directory);
  *out = s;
  int st = thr_init_rwlock(env, &s->lock);
  if (st != 0) return st;
  int third = env->mip_params ? env->mip_params->node_queue_third_heap : 0;
  s->queue = mip_create_node_queue(env, queue_slots > 0 ? queue_slots : 128, third, &s->tree_memory, &st);
  if (st != 0) return st;
  return mip_nodefile_init(env, s, node_file_mode, s->work_directory, tree_memory_mb);
}

int mip_clone_node_store(Environment *env, NodeStore **out, NodeStore *source) {
  // The clone starts with an empty queue and without node files; it copies rules, limits and
  // directory, not nodes. Limits are converted back because the create function takes megabytes.
  int st = mip_create_node_store(env, out, 128, source->node_select, source->variable_select, 0,
                                 mb_from_bytes(source->work_memory_limit), mb_from_bytes(source->tree_memory_limit),
                                 source->work_directory);
  if (st == 0) (*out)->parent = source;
  return st;
}

int mip_update_node_store(Environment *env, MipObject *mip, int node_select, int variable_select,
                          int node_file_mode, const char *work_directory, double work_memory_mb,
                          double tree_memory_mb, int64_t best_bound_interval) {
  NodeStore *s = mip->node_store;
  s->work_memory_limit = bytes_from_mb(work_memory_mb);
  s->tree_memory_limit = bytes_from_mb(tree_memory_mb);
  // A store with a parent stays without node files, whatever mode is asked for.
  s->node_file_mode = s->parent ? 0 : node_file_mode;
  s->best_bound_interval = best_bound_interval;
  // Files may already exist in the original directory, so a different one is reported and
  // otherwise ignored.
  if (work_directory && std::strncmp(work_directory, s->work_directory, sizeof(s->work_directory)) != 0) {
    msg_printf(env, env->channel_ptr[1], "Warning:  Cannot change node file directory during solution.\n");
    msg_printf(env, env->channel_ptr[1], "Using original directory\n");
  }
  s->variable_select = variable_select;
  if (node_select == s->node_select) return 0;
  // The rule heap is rebuilt first, then the file side gets new keys; selection compares the two,
  // so both must follow the same rule.
  int st = mip_queue_set_rule(env, mip, node_select);
  if (st == 0) mip_nodefile_rekey(mip, env_counter(env));
  return st;
}

// The files are dealt with before the queue, because reading a file puts its nodes into the queue.
// No thread may hold the store's lock any more.
void mip_free_node_store(Environment *env, MipObject *mip) {
  NodeStore *s = mip ? mip->node_store : nullptr;
  if (s == nullptr) return;
  thr_destroy_rwlock(&s->lock);
  if (!delete_callback_set(env)) {
    mip_nodefile_drop_above(env, s, -1e75);
  } else {
    uint64_t rounds = 0;
    // With a delete callback each file is read back and its nodes are removed one at a time
    // through mip_queue_prune, which reports each of them. Pruning after each read keeps the files
    // from piling up in memory. A failed read ends the loop.
    while (s->file_count > 0) {
      if (mip_nodefile_read_file(env, mip, 0) != 0) break;
      mip_queue_prune(env, s, mip, -1e75);
      ++rounds;
    }
    clk_charge(env_counter(env), rounds);
  }
  mip_free_node_queue(env, &s->queue, mip);
  // A directory can be removed just when it is empty, so this has to come after the files are
  // gone.
  if (s->node_directory[0] != '\0') std::remove(s->node_directory);
  mem_free(env->allocator, &s->file_table);
  mem_free(env->allocator, &mip->node_store);
}

// Nodes in memory are pruned and reported singly. Those in files are dropped without being loaded,
// so they are reported as a number; with a delete callback they are left in the files, and the
// result counts the queue's nodes alone.
int64_t mip_prune_tree(Environment *env, NodeStore *store, MipObject *mip, double value) {
  if (store == nullptr) return 0;
  int64_t n = mip_queue_prune(env, store, mip, value);
  if (delete_callback_set(env)) return n;
  int64_t m = mip_nodefile_drop_above(env, store, value);
  if (m > 0) mip_nodes_removed(env, mip ? mip->run_record : nullptr, m);
  return n + m;
}

// Recomputes without the shortcut of refresh_after_removal, for use after changes to many nodes at
// once.
void mip_tree_refresh_best_bound(NodeStore *store, WorkCounter *counter) {
  if (store == nullptr) return;
  store->best_bound = std::min(mip_nodefile_best_bound(store, counter), mip_queue_best_bound(store->queue));
}

// Buffered nodes are not looked at, so a tree can be empty here while mip_tree_open_count is
// positive.
bool mip_tree_is_empty(const NodeStore *store) {
  return store == nullptr || store->nodes_in_files + (store->queue ? store->queue->count : 0) == 0;
}

int64_t mip_tree_open_count(const NodeStore *store) {
  if (store == nullptr || store->queue == nullptr) return 0;
  NodeQueue *q = store->queue;
  int64_t buffered = 0;
  if (q->buffer_mutex != nullptr) {
    // The mutex is not recursive: a thread that holds it, as mip_store_flush_buffer does, must not
    // call this.
    pthread_mutex_lock(q->buffer_mutex);
    for (int r = 0; r < q->buffer_rows; ++r) buffered += q->buffer_counts[r];
    pthread_mutex_unlock(q->buffer_mutex);
    // The count takes no environment and goes uncounted; worker threads call
    // it too, so each charges its own discard counter, never a shared one.
    clk_charge(clk_get_discard_counter(), static_cast<uint64_t>(q->buffer_rows));
  }
  return buffered + q->count + store->nodes_in_files;
}

int64_t mip_tree_queue_count(const NodeStore *store) { return store && store->queue ? store->queue->count : 0; }
int64_t mip_tree_file_node_count(const NodeStore *store) { return store ? store->nodes_in_files : 0; }
double mip_tree_memory(const NodeStore *store) { return store ? store->tree_memory : 0.0; }
double mip_tree_file_bytes(const NodeStore *store) { return store ? store->raw_bytes : 0.0; }
double mip_tree_file_bytes_compressed(const NodeStore *store) { return store ? store->stored_bytes : 0.0; }

// --- the limit check -------------------------------------------------------------

int mip_check_limits(Environment *env, vrnlp *lp, MipObject *mip, void *callback_data, int callback_arg,
                     double tree_memory) {
  int incumbent = 0;
  // The other search limits come first and their status wins; this call also fills in whether
  // there is an incumbent, which chooses between the two tree-memory codes below.
  const int st = mip_check_search_limits(env, lp, mip, callback_data, callback_arg, &incumbent);
  if (st) return st;
  if (mip_tree_memory_limit_reached(mip->node_store, tree_memory)) return incumbent ? 111 : 112;
  return 0;
}

bool mip_tree_memory_limit_reached(const NodeStore *store, double tree_memory) {
  // Counts files at their stored size plus the memory passed in. A limit of 1000 with 600 stored
  // is not reached at 400 in memory but is at 401; 1e75 or more means no limit.
  return store && store->tree_memory_limit < 1e75 && store->tree_memory_limit < store->stored_bytes + tree_memory;
}

// --- selection and insertion ---------------------------------------------------

double mip_node_selection_key(Environment *env, MipObject *mip, MipNode *node) {
  // The heaps put the smallest key first, so each rule below gives a smaller key to a node that
  // should be solved sooner. The call can write the node's estimate and advance the pool's random
  // state, so it is not a pure query.
  if (node == nullptr) return 0.0;
  const NodeStore *store = mip->node_store;
  double key = 0.0;
  double z = mip->incumbent_objective;
  switch (store->node_select) {
    case 0:
      // The newest node comes first, which dives: number 7 gives -7 and precedes number 5 with -5.
      // A node without a number yet is treated as the next one to be created.
      key = node->seqnum >= 0 ? -static_cast<double>(node->seqnum) : -static_cast<double>(mip->nodes_created + 1);
      break;
    case 1: {
      double c = mip->root_infeasibility_count == 0 ? 1.0 : static_cast<double>(mip->root_infeasibility_count);
      // Best bound, with ties broken towards fewer infeasibilities. With bound 99 and half the
      // root's count the addition is 0.5 * 1e-14 * 100 = 5e-13, too small to override a real
      // difference in bounds. The count of 0 is replaced by 1 above to avoid a division by zero.
      key = node->bound + (node->infeasibility_count / c) * 1e-10 * 1e-4 * (std::fabs(node->bound) + 1.0);
      break;
    }
    case 4: {
      double r = mip->incumbent ? mip->incumbent->pool_relative_gap : 1e75;
      double a = mip->incumbent ? mip->incumbent->pool_absolute_gap : 1e75;
      // The tolerance is the tighter of the absolute and the relative pool gap. Without either, a
      // tenth of |z| + 1 is used: for z = 100 it is 10.1, so nodes with bounds up to about 110.1
      // are drawn at random and the others get 1 added to their draw.
      double h = a < std::fabs(z) * r ? a : std::fabs(z) * r;
      if (h >= 1e74) h = (std::fabs(z) + 1.0) * 0.1;
      double t = (std::fabs(z) + 1.0) * 1e-10 + h;
      SolutionPool *pool = mip->working_pool;
      uint64_t own = 0;
      // The draw uses the pool's own random stream. The environment's state is saved and put back,
      // so selecting nodes does not disturb other users of it.
      if (pool) {
        util_get_random_state(env, &own);
        util_set_random_state(env, static_cast<uint64_t>(pool->random_state));
      }
      double u = util_random_double(env);
      if (pool) {
        pool->random_state = static_cast<int64_t>(util_get_random_state(env));
        util_set_random_state(env, own);
      }
      key = node->bound <= t + z ? u : u + 1.0;
      break;
    }
    case 2:
    case 3:
      if (store->variable_select != 2 && store->variable_select != 4 && node->state != 'X')
        node->estimate = mip->weights[0] * std::max(0.0, node->infeasibility_sum);
      // Rule 2 estimates the objective reachable below the node. Rule 3 relates the expected gain
      // over the incumbent to the estimate: parent objective 90, z = 100 and estimate 5 give (90 -
      // 100 + 5) / 5 = -1, while estimate 20 gives 0.5 and comes later. The 1e-10 guards against
      // an estimate of zero.
      key = store->node_select == 2 ? node->parent_objective + node->estimate
                                    : (node->parent_objective - z + node->estimate) / (node->estimate + 1e-10);
      break;
    default:
      key = 0.0;
      break;
  }
  // The cap keeps a real key below 1e75, the value that stands for no node.
  return std::min(key, 1e74);
}

// The one routine behind the selection calls. With key_only it reports the best key and stops
// before a file is read back; without take it shows the node but leaves it in the queue, still
// owned by the store. A zero status with a null node means that nothing is left to select.
int mip_select_node_ex(Environment *env, MipObject *mip, int key_only, int use_perturbed, int take, int64_t *slot,
                       double *key, MipNode **node) {
  if (slot) *slot = -1;
  if (node) *node = nullptr;
  NodeStore *store = mip->node_store;
  WorkCounter *counter = env_counter(env);
  Candidate c = choose(env, mip, use_perturbed != 0);
  if (key_only) {
    if (key) *key = std::min(c.file_key, c.found ? c.key : 1e75);
    return 0;
  }
  int64_t s = c.found ? c.slot : -1;
  // A file is read when memory offers nothing or the files promise a smaller key, as with 12 in
  // memory against 10 on file.
  if (!c.found || c.key > c.file_key) {
    if (store->file_count == 0 && !c.found) return 0;
    if (store->file_count > 0) {
      int st = read_back(env, mip, c.best_bound, &s);
      if (st != 0) return st;
    }
    if (s < 0) return 0;
  }
  // After a read has led to a different slot the candidate's key no longer applies, and the
  // queue's best bound is reported instead.
  if (key) *key = c.found && s == c.slot ? c.key : mip_queue_best_bound(store->queue);
  if (slot) *slot = s;
  MipNode *n = nullptr;
  if (!take) {
    mip_queue_peek(store->queue, s, &n);
  } else {
    // Counts real removals, not peeks; choose uses it to time the best-bound selections.
    ++store->selection_count;
    mip_queue_remove(store->queue, s, &n);
    if (n != nullptr) {
      // The node has left the queue by now, as refresh_after_removal requires.
      refresh_after_removal(store, n->bound, counter);
      store->tree_memory -= static_cast<double>(brn_node_memory_size(n));
    }
  }
  if (node) *node = n;
  return 0;
}

int mip_select_next_node(Environment *env, MipObject *mip, MipNode **node) {
  return mip_select_node_ex(env, mip, 0, 0, 1, nullptr, nullptr, node);
}

int mip_select_next_node_perturbed(Environment *env, MipObject *mip, MipNode **node) {
  return mip_select_node_ex(env, mip, 0, 1, 1, nullptr, nullptr, node);
}

int mip_next_node_key(Environment *env, MipObject *mip, double *key) {
  return mip_select_node_ex(env, mip, 1, 0, 0, nullptr, key, nullptr);
}

int mip_store_add_node(Environment *env, MipObject *mip, MipNode **node, double key) {
  return add_to_store(env, mip, node, key);
}

int mip_store_flush_buffer(Environment *env, MipObject *mip, int row) {
  NodeQueue *q = mip->node_store->queue;
  if (q == nullptr || row < 0 || row >= q->buffer_rows) return VRNERR_INDEX_RANGE;
  double cutoff = mip->incumbent ? mip_get_cutoff(env, mip->incumbent) : 1e75;
  RunRecord *run = mip->run_record;
  int status = 0;
  if (q->buffer_mutex) pthread_mutex_lock(q->buffer_mutex);
  int64_t n = q->buffer_counts[row];
  // Goes from the last node to the first, which fixes the order of insertion and with it the order
  // among equal keys. The mutex is held for the whole row.
  for (int64_t i = n - 1; i >= 0; --i) {
    MipNode *node = q->buffer_nodes[row][i];
    // The row gives up the node before it is inserted or freed, so drop_buffers cannot free it
    // again.
    q->buffer_nodes[row][i] = nullptr;
    if (node == nullptr) continue;
    // The cutoff may have improved while the node waited. A node at or above it is closed here
    // without entering the queue.
    if (node->bound < cutoff) {
      int st = add_to_store(env, mip, &node, q->buffer_keys[row][i]);
      if (st != 0) {
        status = st == VRNERR_NO_MEMORY ? ISTAT_SEARCH_NO_MEMORY : st;
        // add_to_store leaves a refused node with its caller, so it is freed here. The loop goes
        // on with the rest, and the last failure is the one returned.
        brn_free_node(env, &node);
      }
    } else {
      mip_node_removed(env, run, node, MIP_NODE_CLOSED);
      brn_free_node(env, &node);
    }
  }
  q->buffer_counts[row] = 0;
  if (q->buffer_mutex) pthread_mutex_unlock(q->buffer_mutex);
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
  return status;
}

// Like a taking selection, but for a known slot and without raising selection_count. The caller
// owns the returned node; an empty slot gives null.
MipNode *mip_store_take_slot(NodeStore *store, int64_t slot, WorkCounter *counter) {
  MipNode *node = nullptr;
  mip_queue_remove(store->queue, slot, &node);
  if (node != nullptr) {
    refresh_after_removal(store, node->bound, counter);
    store->tree_memory -= static_cast<double>(brn_node_memory_size(node));
  }
  return node;
}

int mip_transfer_node(Environment *env, MipObject *target, MipObject *source) {
  int64_t slot = -1;
  MipNode *node = nullptr;
  // Peeks instead of taking, so that a failed insertion into the target leaves the source tree as
  // it was.
  int st = mip_select_node_ex(env, source, 0, 0, 0, &slot, nullptr, &node);
  if (st != 0 || node == nullptr) return st;
  // The key follows the target's rule and incumbent, which may differ from the source's.
  double key = std::min(mip_node_selection_key(env, target, node), 1e74);
  MipNode *moving = node;
  if ((st = add_to_store(env, target, &moving, key)) != 0) return st;
  // For a moment both queues hold the node. Taking it out of the source last ends that, and the
  // returned pointer is ignored because the target now owns the node.
  mip_store_take_slot(source->node_store, slot, env_counter(env));
  return 0;
}
