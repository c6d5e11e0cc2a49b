// node_log_entry: the node-log entries that describe a node of the tree.
#include "mip/tree/node_log_entry.h"

#include "mip/records/object.h"
#include "mip/tree/node.h"
#include "mip/tree/node_store.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Builds node-log entries and hands them to the log's posting routines. For a node line,
// mip_log_post_entry fills an entry here, adds the tree figures and node number, then calls
// mip_log_post_node; mip_log_new_incumbent builds no entry and passes the open-node count straight
// on. The fill has to come first because it resets the whole entry and would wipe figures set
// earlier.
void mip_log_fill_node_entry(Environment *, NodeLogEntry *entry, const vrnlp *node_lp, const MipSearchRecord *,
                             const MipNode *node, char direction, double objective, int node_state, int64_t iinf,
                             int new_incumbent, int found_elsewhere, int node_line) {
  *entry = NodeLogEntry{};
  entry->objective = objective;
  // Placeholders: mip_log_post_entry passes the real bounds and iteration count beside the entry,
  // not in it.
  entry->best_integer = 1e75;
  entry->best_bound = -1e75;
  entry->iterations = -1;
  entry->state = node_state;
  entry->iinf = iinf;
  entry->new_incumbent = new_incumbent ? 1 : 0;
  entry->found_elsewhere = found_elsewhere ? 1 : 0;
  entry->node_line = node_line ? 1 : 0;
  entry->handle_id = -1;
  entry->cut_type = -2;
  entry->left = -1;
  // Without a node LP both status fields are 0, which is the case for entries from
  // mip_log_post_entry.
  entry->lp_status = node_lp ? node_lp->solnstat : 0;
  entry->lp_optimal = node_lp && node_lp->solnstat == VRN_STAT_OPTIMAL ? 1 : 0;
  entry->branch_column = -1;
  entry->parent_id = -1;
  entry->direction = 'N';
  // Otherwise has_node, node_id and depth stay 0, the branch column and parent stay -1 and the
  // direction stays 'N'.
  if (node_line && node) {
    entry->has_node = 1;
    entry->branch_column = node->branch_column;
    // A zero direction falls back to the node's own kind.
    entry->direction = direction ? direction : node->kind;
    entry->node_id = node->seqnum;
    entry->parent_id = node->parent_key;
    entry->depth = node->depth;
  }
}

int mip_log_post_entry(Environment *env, NodeLogHandle *handle, MipObject *mip, const vrnlp *problem,
                       const MipSearchRecord *search, const MipNode *node, double objective, double best_bound,
                       double best_integer, char direction, int node_state, int incumbent_known,
                       const int64_t *cut_counts, int64_t open_nodes, int64_t iterations, int64_t iinf,
                       int new_incumbent, int found_elsewhere, int node_line) {
  if (!handle || !handle->log || thr_team_chain_cancelled(env)) return 0;
  NodeLogEntry entry;
  mip_log_fill_node_entry(env, &entry, nullptr, search, node, direction, objective, node_state, iinf, new_incumbent,
                          found_elsewhere, node_line);
  // If the log has no MIP object either, the tree figures stay 0 and the number below counts
  // node_entries alone.
  if (!mip) mip = handle->log->mip;
  mip_log_fill_tree_figures(&entry, mip ? mip->node_store : nullptr, true);
  // With counters[0] = 120, 30 carried nodes and 2 node entries, the number is 152.
  entry.node = (mip ? mip->counters[0] + mip->summary.carried_nodes : 0) + handle->log->node_entries;
  return mip_log_post_node(env, handle, mip, problem, search, &entry, best_bound, best_integer, incumbent_known,
                           cut_counts, open_nodes, iterations);
}


int mip_log_new_incumbent(Environment *env, NodeLogHandle *handle, MipObject *mip, MipSearchRecord *search,
                          vrnlp *problem, const MipNode *, double objective, int64_t held_open, int64_t iterations,
                          int found_elsewhere) {
  if (!handle || !handle->log || thr_team_chain_cancelled(env)) return 0;
  // The fallback serves only the open count; the posting call still receives mip as given, null
  // included.
  const MipObject *m = mip ? mip : handle->log->mip;
  const NodeStore *store = m ? m->node_store : nullptr;
  const int64_t tree_open = store ? mip_tree_open_count(store) + store->node_count_offset : 0;
  return mip_log_post_incumbent(env, handle, mip, search, problem, objective, held_open, tree_open, iterations,
                                found_elsewhere);
}

void mip_log_fill_tree_figures(NodeLogEntry *entry, const NodeStore *store, bool with_source) {
  entry->tree_bytes = entry->file_bytes = entry->file_bytes_stored = 0;
  // Visits the store and, with with_source, its parent, then stops: 100 bytes here and 40 in the
  // parent give 140, and a grandparent is not counted. A null store leaves all sums at 0.
  for (const NodeStore *t = store; t; t = t == store && with_source ? store->parent : nullptr) {
    entry->tree_bytes += mip_tree_memory(t);
    entry->file_bytes += mip_tree_file_bytes(t);
    entry->file_bytes_stored += mip_tree_file_bytes_compressed(t);
  }
}
