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
