// mipnodefile: the node files of the search tree.
//
// When the tree outgrows the working memory, batches of the least promising
// open nodes are written to node files and read back when a better node waits
// there.  The tree store keeps the files' bookkeeping (counts, byte totals, the
// file table and the best file key); these are the operations it calls.
#pragma once

#include <cstdint>

struct Environment;
struct MipObject;
struct NodeStore;
struct WorkCounter;

// Sets the node-file fields of the store (mode, tree-memory limit, file counter
// 0, the file table); 0 or 1001.
int mip_nodefile_init(Environment *env, NodeStore *store, int mode, const char *work_directory,
                      double tree_memory_mb);
// Writes a batch of open nodes of the MIP object's store to a node file; status.
int mip_nodefile_write_batch(Environment *env, MipObject *mip, double reference_value);
// Takes one file off the table and puts its nodes back into the queue (the
// file with the best bound when best_bound is set); status.
int mip_nodefile_read_file(Environment *env, MipObject *mip, int best_bound);
// Discards every file whose smallest bound is at least the cutoff; the nodes discarded.
int64_t mip_nodefile_drop_above(Environment *env, NodeStore *store, double cutoff);
// Re-keys the files for the store's current node-selection rule.
void mip_nodefile_rekey(MipObject *mip, WorkCounter *counter);
// Smallest bound of any node in a file; 1e75 without files.
double mip_nodefile_best_bound(const NodeStore *store, WorkCounter *counter);
