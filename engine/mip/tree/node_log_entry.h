// node_log_entry: node-log entries of a node of the tree (the node log of
// mip/records/node_log.h knows no node of the tree).
#pragma once

#include <cstdint>

#include "mip/records/node_log.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct MipNode;
struct NodeStore;

// Fills a node entry (no posting): the defaults, LP optimal and LP status
// from node_lp (may be null); with node_line and a node, the branching
// column, direction (the node's when direction is 0), node id, parent and
// depth of the node.
void mip_log_fill_node_entry(Environment *env, NodeLogEntry *entry, const vrnlp *node_lp,
                             const MipSearchRecord *search, const MipNode *node, char direction, double objective,
                             int node_state, int64_t iinf, int new_incumbent, int found_elsewhere, int node_line);
// Fills the entry like mip_log_fill_node_entry (LP status 0) and posts it
// like mip_log_post_node, numbered the MIP object's node counter plus the
// nodes of earlier passes plus the log's node entries; 0 and nothing posted
// when the thread team is aborting.
int mip_log_post_entry(Environment *env, NodeLogHandle *handle, MipObject *mip, const vrnlp *problem,
                       const MipSearchRecord *search, const MipNode *node, double objective, double best_bound,
                       double best_integer, char direction, int node_state, int incumbent_known,
                       const int64_t *cut_counts, int64_t open_nodes, int64_t iterations, int64_t iinf,
                       int new_incumbent, int found_elsewhere, int node_line);
// Posts a new incumbent found outside the processing of a node
// (mip_log_post_incumbent): the open nodes are those of the MIP object's
// store (its open count and node-count offset) plus the held ones less one,
// the node in progress.  node may be null.  0, or the log's status; nothing
// done when the thread team is aborting.
int mip_log_new_incumbent(Environment *env, NodeLogHandle *handle, MipObject *mip, MipSearchRecord *search,
                          vrnlp *problem, const MipNode *node, double objective, int64_t held_open, int64_t iterations,
                          int found_elsewhere);
// The tree's figures of the progress block: the memory of the open nodes and
// the raw and stored bytes of the node files, of store and, with
// with_source, of the store it was cloned from (store may be null: all 0).
void mip_log_fill_tree_figures(NodeLogEntry *entry, const NodeStore *store, bool with_source);
