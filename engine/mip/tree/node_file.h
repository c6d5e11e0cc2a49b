// node_file: the node files of the search tree.
//
// When the tree outgrows the working memory, batches of the least promising
// open nodes are written to node files and read back when a better node waits
// there.  The tree store keeps the files' bookkeeping (counts, byte totals, the
// file table and the best file key); these are the operations it calls.  With
// VRN_PARAM_NODEFILEIND 1 a file's block stays in memory (compressed when that
// saves room), with 2 it goes to disk, with 3 compressed to disk; disk files
// live in a directory of their own under VRN_PARAM_WORKDIR (mode 0700, files
// 0600, all removed when the store is freed).
//
// A record is little-endian: its length L (int64), the node's seven doubles,
// the packed-word count p, the general-entry count, branching column and
// position (int32), depth (int64), infeasibility count, rows at packing
// (int32), creation counter and sequence number (int64), state, kind and the
// two pack modes (chars), the parent's sequence number (int32; -1 when unknown
// or beyond the int32 range), flags (int32: 1 node data follows,
// 2 packed words), the p packed words, then with node data the warm start,
// local cuts, both bound-change lists and the implication list in their flat
// layouts and the user handle (8 bytes); 124 + 4p bytes without node data.
#pragma once

#include <cstdint>

struct Environment;
struct MipNode;
struct MipObject;
struct NodeQueueHeapEntry;
struct NodeStore;
struct PackCursor;
struct WorkCounter;

// The model's sizes a record read back is checked against.
struct NodeFileLimits {
  int64_t columns = 0;        // structural columns: branching columns and warm-start column norms
  int64_t rows = 0;           // rows: bound changes may name a row's slack (columns + row)
  int64_t cut_positions = 0;  // positions of the shared cut set a local cut may name
};

// Sets the node-file fields of the store (mode, tree-memory limit, file counter
// 0, the file table); 0 or 1001.
int mip_nodefile_init(Environment *env, NodeStore *store, int mode, const char *work_directory,
                      double tree_memory_mb);
// Writes a batch of open nodes of the MIP object's store to a node file; status.
int mip_nodefile_write_batch(Environment *env, MipObject *mip, double reference_value);
// Takes one file off the table and puts its nodes back into the queue (the
// file with the best bound when best_bound is set); status.
int mip_nodefile_read_file(Environment *env, MipObject *mip, int best_bound);
// The line that tells the log of env the store's node directory was made
// (nothing at display 0 or before the directory exists).
void mip_nodefile_print_directory(Environment *env, const NodeStore *store);
// Discards every file whose smallest bound is at least the cutoff; the nodes discarded.
int64_t mip_nodefile_drop_above(Environment *env, NodeStore *store, double cutoff);
// Re-keys the files for the store's current node-selection rule.
void mip_nodefile_rekey(MipObject *mip, WorkCounter *counter);
// Smallest bound of any node in a file; 1e75 without files.
double mip_nodefile_best_bound(const NodeStore *store, WorkCounter *counter);

// --- records and blocks ----------------------------------------------------------
// Bytes of the node's record (L above).
int64_t mip_nodefile_record_size(const MipNode *node);
// Writes the record at out (room for its size); returns the byte after it.
unsigned char *mip_nodefile_write_record(const MipNode *node, unsigned char *out, WorkCounter *counter);
// Reads one record at the cursor into a new node: every field is checked against
// the bytes left and the limits; 0 (the cursor past the record), 1802 for a bad
// record (cursor unchanged, nothing allocated), 9012 out of memory.
int mip_nodefile_read_record(Environment *env, const NodeFileLimits &limits, PackCursor *cursor, MipNode **out);
// Reads a block of count records into a new array of count nodes; on any bad
// record the whole block is refused (1802, nothing kept); 9012.
int mip_nodefile_read_block(Environment *env, const NodeFileLimits &limits, const unsigned char *block,
                            int64_t bytes, int64_t count, MipNode ***nodes);
// The limits of the MIP object's model.
NodeFileLimits mip_nodefile_limits(const MipObject *mip);
// Puts the element of rank target (ascending key, ties by slot) at position
// target, smaller ones before it and larger ones after it.
void mip_nodefile_select(NodeQueueHeapEntry *pairs, int64_t target, int64_t count, WorkCounter *counter);
// Removes the nodes of pairs[first .. count) from the queue and stores them as
// one file; 0, 1001 (nothing touched), 9012, 1422, 1801, 1803.
int mip_nodefile_write_nodes(Environment *env, MipObject *mip, NodeQueueHeapEntry *pairs, int64_t first,
                             int64_t count, double reference);
