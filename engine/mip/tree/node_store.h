// node_store: the store of the open nodes of a MIP object's search tree, node
// selection and node insertion.
//
// The NodeStore owns the open-node queue, the memory account of the tree (node
// sizes, slot array and heaps), the node-selection settings, and the
// bookkeeping of the node files that take nodes when the tree outgrows the
// working memory.  Selection takes the node the rule prefers, or the node with
// the best bound when the best-bound interval or the node-keep test asks for it,
// reading a node file back when a better node waits there.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipNode;
struct NodeQueue;
struct WorkCounter;

constexpr int NODE_STORE_DIRECTORY_BYTES = 512;
constexpr int NODE_STORE_NODE_DIRECTORY_BYTES = 568;

struct NodeStore {
  NodeStore *parent;                  // the store this one was cloned from, or null
  GuardedRwLock lock;
  double work_memory_limit;           // bytes (VRN_PARAM_WORKMEM MB x 2^20; 1e69 and more kept as given)
  double tree_memory_limit;           // bytes (VRN_PARAM_TRELIM), set by the node-file initialisation
  int64_t file_counter;               // number of the next node file
  int32_t node_select;                // 0 depth-first, 1 best bound, 2 best estimate, 3 alternative estimate, 4 random
  int32_t variable_select;            // branching rule in effect
  int64_t selection_count;            // nodes taken by node selection
  int64_t best_bound_interval;        // VRN_PARAM_BBINTERVAL; 0 at creation
  int32_t node_file_mode;             // VRN_PARAM_NODEFILEIND in effect; 0 in a clone
  double best_bound;                  // smallest bound of the open nodes (queue and files); 1e75 for none
  char work_directory[NODE_STORE_DIRECTORY_BYTES];   // VRN_PARAM_WORKDIR at creation
  double tree_memory;                 // bytes the queue's nodes, slots and heaps take
  double stored_bytes;                // node files as kept (compressed)
  double raw_bytes;                   // node files before compression
  NodeQueue *queue;                   // the open-node queue
  int64_t node_count_offset;          // added by the incumbent messages to the node count
  int64_t file_count;                 // node files held
  int64_t file_capacity;              // entries of the file table
  int64_t chunk_size;                 // bytes of a batch of written nodes (2^20)
  char node_directory[NODE_STORE_NODE_DIRECTORY_BYTES];  // directory of the node files; empty until made
  int64_t nodes_in_files;             // nodes held in node files
  void *file_table;                   // the node files' entries
  double best_file_key;               // selection key of the best node file; 1e75 for none
};

// --- the store ---------------------------------------------------------------
// Builds a store (handed back also on failure; the caller frees it with the MIP
// object's release); 0, 1001, the lock's, the queue's or the node files' status.
int mip_create_node_store(Environment *env, NodeStore **out, int64_t queue_slots, int node_select,
                          int variable_select, int node_file_mode, double work_memory_mb, double tree_memory_mb,
                          const char *work_directory);
int mip_clone_node_store(Environment *env, NodeStore **out, NodeStore *source);
int mip_update_node_store(Environment *env, MipObject *mip, int node_select, int variable_select,
                          int node_file_mode, const char *work_directory, double work_memory_mb,
                          double tree_memory_mb, int64_t best_bound_interval);
// Frees the MIP object's store and every open node in it; nulls the pointer.
void mip_free_node_store(Environment *env, MipObject *mip);
// Removes every open node whose bound is at or above the value; the count.
int64_t mip_prune_tree(Environment *env, NodeStore *store, MipObject *mip, double value);
void mip_tree_refresh_best_bound(NodeStore *store, WorkCounter *counter);
bool mip_tree_is_empty(const NodeStore *store);
int64_t mip_tree_open_count(const NodeStore *store);
int64_t mip_tree_queue_count(const NodeStore *store);
int64_t mip_tree_file_node_count(const NodeStore *store);
double mip_tree_memory(const NodeStore *store);
double mip_tree_file_bytes(const NodeStore *store);
double mip_tree_file_bytes_compressed(const NodeStore *store);

// --- the limit check ---------------------------------------------------------
// The limit check every search loop polls before a node: the limits of
// mip_check_search_limits (records/search_limits.h), with its statuses, then
// the tree's memory, 111/112 when the bytes of the node files plus
// tree_memory (the bytes of the tree the caller accounts for, 0 at the root)
// exceed the store's tree memory limit.
int mip_check_limits(Environment *env, vrnlp *lp, MipObject *mip, void *callback_data, int callback_arg,
                     double tree_memory);
// The tree-memory part of that check alone: true when the store has a limit
// and the bytes of its node files plus tree_memory exceed it.
bool mip_tree_memory_limit_reached(const NodeStore *store, double tree_memory);

// --- selection and insertion ---------------------------------------------------
// The node's key for the store's rule (at most 1e74); 0 for a null node; may
// update the node's estimate.
double mip_node_selection_key(Environment *env, MipObject *mip, MipNode *node);
// Chooses and removes the next node; 0 with no node for an empty tree, or a
// node-file read-back status.
int mip_select_next_node(Environment *env, MipObject *mip, MipNode **node);
int mip_select_next_node_perturbed(Environment *env, MipObject *mip, MipNode **node);
// The general form (key_only: only the key the next selection would use; take:
// remove the node, else only look at it).
int mip_select_node_ex(Environment *env, MipObject *mip, int key_only, int use_perturbed, int take,
                       int64_t *slot, double *key, MipNode **node);
int mip_next_node_key(Environment *env, MipObject *mip, double *key);
// Adds the node with the key; on success the store owns it and *node is null.
int mip_store_add_node(Environment *env, MipObject *mip, MipNode **node, double key);
// Moves the nodes of one buffer row into the queue; 0, or the status of the last
// failed insertion (1001 reported as 9012).
int mip_store_flush_buffer(Environment *env, MipObject *mip, int row);
// Removes the node of a slot, keeps the best bound and the tree memory; the node.
MipNode *mip_store_take_slot(NodeStore *store, int64_t slot, WorkCounter *counter);
// Moves the node selection would take next from source's store to target's.
int mip_transfer_node(Environment *env, MipObject *target, MipObject *source);
