// node: the open nodes of the branch-and-cut tree and the child branches a
// branching rule asks for.
//
// A branching rule (variable selection, SOS, special, quadratic branching, the
// user's branch callback) never builds nodes: it fills ChildBranch records and
// hands them to brn_create_children, which prunes the children whose bound
// reaches the cutoff, learns pseudocosts from them, turns single-column branching
// constraints into bound changes, reuses the parent's record for the first child
// (applied to the node LP at once) and packs every other child for the queue.
// The order and defaults of the MipNode fields are relied on by the node queue,
// the node packer and the node files (which copy the fields from the first one up
// to node_data as one block).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipHolder;
struct MipObject;
struct MipSearchRecord;
struct IndicatorSet;
struct MipNodeData;
struct BoundChangeList;
struct CutSet;

struct MipNode {
  double infeasibility_sum;       // integer infeasibility of the parent's LP solution; -1 for state 3 without one
  double estimate;                // estimated degradation from the bound to an integral solution
  double parent_objective;        // objective of the parent's node LP at branching (-1e37 at creation)
  double bound;                   // objective bound of the node: the key of the bound heap (-1e37 at creation)
  double branch_value;            // value of the branching column in the parent's LP solution
  double branch_extra_distance;   // added to the fractional distance for the pseudocost observation; < 0 none
  double branch_distance;         // explicit branching distance for the pseudocost observation; < 0 none
  int32_t packed_words;           // 32-bit words in packed_bounds
  int32_t pack_count;             // general entries of the packed bounds
  int32_t branch_column;          // column branched on to create the node, -1 for none
  int32_t branch_position;        // SOS split point or set of a set branching, -1 otherwise
  int64_t depth;                  // parent's depth plus one
  int32_t infeasibility_count;    // fractional integer columns of the parent's LP solution
  int32_t pack_value;             // LP rows when the node was packed
  int64_t creation_counter;       // branching thread's node-processing counter at branching
  int64_t seqnum;                 // sequence number; -1 for none
  char state;                     // 'F' not packed, 'T' packed
  char kind;                      // kind letter of the child branch that created the node ('N' at creation)
  char pack_mode_low;             // binary mode of the packed bounds: 0 no basis, 1 bitmap, 2 general entries
  char pack_mode_high;            // integer mode of the packed bounds: 0 no basis, 1 class runs, 2 general entries
  MipNodeData *node_data;         // side record (warm start, lists, user handle); owned; null when none
  uint32_t *packed_bounds;        // [packed_words] bit-packed bounds and basis against the packing layout; owned
  int64_t parent_key;             // sequence number of the node it was branched from; -1 for none
  uint64_t kkt_quiet_key;         // bounds key of the last KKT tightening on the node's path that changed
                                  // nothing (its children inherit it); 0 none.  Not in the node files.
};

struct ChildBranch {
  char kind;                      // 'N' none, 'U'/'D' up/down on column, 'u'/'d' recognised dichotomy,
                                  // 'C' constraints only, 'L'/'R' set branching sides, 'A' special, 'X' user
  int32_t column;                 // column branched on, -1 for none
  int32_t position;               // SOS split point or set for 'L'/'R'; -1 for column branches
  int64_t seqnum;                 // sequence number the child will carry, -1 for none
  double value;                   // value of column at the node (dichotomy: upper side's bound + 0.5)
  double distance;                // explicit distance moved, for pseudocost learning; < 0 none
  double extra_distance;          // extra distance for pseudocost learning; < 0 none
  double objective;               // objective bound of the child known at creation
  double user_estimate;           // node estimate given by a user branch
  double estimate;                // estimated degradation (becomes the node's estimate)
  void *user_handle;              // user data for the node (goes into the node data)
  BoundChangeList *bound_changes;   // bound changes of this child; null when none
  BoundChangeList *implied_changes; // further bound changes, entered with column type 'I'; null when none
  CutSet *constraints;            // branching constraints of this child; null when none
};

// --- nodes ------------------------------------------------------------------
MipNode *brn_create_node(Environment *env);        // the defaults above; null when out of memory
MipNode *brn_alloc_blank_node(Environment *env);   // zero-filled; null when out of memory
// Copies every field, then the copy has no node data, no packed bounds and
// sequence number -1.  Nothing when either is null.
void brn_copy_node(MipNode *dst, const MipNode *src);
// Runs the delete-node callback (where-from 112) when one is set and the node
// has a sequence number, then frees the node data, the packed bounds and the
// record; nulls *node_p.  Null ignored.
void brn_free_node(Environment *env, MipNode **node_p);
// Bytes the node takes in the tree: 0 for none; the record, 4 per packed word,
// and with node data its record, the warm start and the four lists.
int64_t brn_node_memory_size(const MipNode *node);

// --- child branches ---------------------------------------------------------
// Room for n records (new ones set to the defaults); 1001 (unchanged) when out
// of memory or n < 0; afterwards *capacity = n.  One unit per new record.
int brn_grow_child_branches(Environment *env, ChildBranch **array, int *capacity, int n);
// Sets those fields, a null user handle and empty (not freed) bound changes
// and constraints.
void brn_init_child_branch(Environment *env, ChildBranch *branch, char kind, int column, int position,
                           int64_t seqnum, double value, double objective, double estimate);
// Frees the constraint set and both lists of the first n records, then the
// array; nulls *array.
void brn_free_child_branches(Environment *env, ChildBranch **array, int n);
void brn_child_set_estimate(ChildBranch *branch, double estimate);
void brn_child_set_user_estimate(ChildBranch *branch, double estimate);
void brn_child_set_user_handle(ChildBranch *branch, void *handle);
void brn_child_set_seqnum(ChildBranch *branch, int64_t seqnum);
int64_t brn_child_get_seqnum(const ChildBranch *branch);
void brn_child_set_distance(ChildBranch *branch, double distance);
double brn_child_get_distance(const ChildBranch *branch);
// Each output may be null; kind is the sign-extended letter.
void brn_child_get_fields(const ChildBranch *branch, int *kind, int *column, int *position, double *value,
                          int64_t *seqnum, double *objective, double *estimate, double *user_estimate);
// One record back to the defaults (objective, estimates 0, list pointers null,
// nothing freed).
void brn_child_reset(ChildBranch *branch);
// The single-column conversion of one child's constraints into bound changes;
// *remaining receives the constraints left.
int brn_child_constraints_to_bounds(Environment *env, ChildBranch *branch, const char *ctype, int *int_work,
                                    double *double_work, int *remaining);

// Turns the child branches into nodes.  holder gives the thread's search record
// and work lists; branches and *nbranches are consumed (*nbranches 0 after);
// parent becomes the first child; children receives the node pointers and
// *nchildren their number.  state is the branching state of the node, thread
// the caller's slot in the cut manager.  9012 for memory (or a callee's 1001),
// else a callee's status; a failure leaves exactly the parent as child.
int brn_create_children(Environment *env, vrnlp *node_lp, MipHolder *holder, MipObject *mip, const char *ctype,
                        const IndicatorSet *indicators, double cutoff, double parent_bound, ChildBranch *branches,
                        int *nbranches, MipNode *parent, MipNode **children, int *nchildren, int state,
                        int thread);

// --- node bound propagation and node probing -----------------------------------
// The bound propagation of a node just made by a branching, before its LP is
// solved: mip_propagate_branching (structure/propagation.h) on the branching
// the node records (its column, kind, parent and sequence number); nothing
// for a null node.  Its outputs and statuses.
int mip_node_propagate(Environment *env0, Environment *env, void *search_data, MipObject *mip, vrnlp *lp,
                       vrnlp *node_lp, MipNode *node, MipSearchRecord *search, int child_side, int *applied,
                       int *infeasible);
// Node probing of the search's current node (its LP solved, fractional): the
// level and budget of prb_node_probe_plan (structure/probe.h), then
// prb_node_probe_run from the current node's cached bounds.  *count = bound
// changes applied to the node LP.  0, 1001, a MIP stop status, or a failed
// bound routine's status.
int prb_node_probe(Environment *env, vrnlp *lp, vrnlp *node_lp, MipObject *mip, MipSearchRecord *search, int *count);
