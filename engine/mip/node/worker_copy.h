// worker_copy: the worker copies of a mixed-integer problem.
//
// A thread that works beside the master of a parallel run (a branch-and-cut
// worker, a parallel-root worker, a parallel strong-branching task) works in its
// own clone environment (runtime/clone_environments.h) on its own copy of what it
// changes: the node relaxation problem with its MIP link, and a worker holder
// with copies of the master's search record and node packing layout.  The
// master's column types stay shared, read-only, through the link.  Nothing here
// writes into the master's objects.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipHolder;
struct MipSearchRecord;
struct NodePackLayout;
struct NodeMipLink;

// The worker copy of the problem's node relaxation problem in the clone
// environment (out_copy, also on failure with the failing status) and a worker
// holder (out_holder, not attached to the copy; freed with
// brn_free_worker_holder) carrying copies of the master holder's search record
// and packing layout and a temporary-array pool sized for the node problem.
// With open_log set the clone's log is opened (runtime/clone_environments.h), its header
// left out after a restart of the search.  1009 without a valid problem and node
// relaxation problem, 1004 without holder or search record, 1001, or a copy
// routine's status; the worker holder is then freed and out_holder null.
int brn_create_worker_copy(Environment *master_env, vrnlp *lp, Environment *clone_env, vrnlp **out_copy,
                           MipHolder **out_holder, int clone_index, int open_log);
// Gives copy its own MIP link record from source (column count of the copy,
// state -1, no MIP object, the source's column types shared).  0 for a null
// source; 1001.
int brn_copy_node_lp_link(Environment *env, vrnlp *copy, const NodeMipLink *source);
// Replaces the holder's packing layout by a copy of source; 1001 (the slot is
// then null).  Charges the int entries copied.
int brn_copy_node_pack_layout(Environment *env, vrnlp *node_lp, MipHolder *holder, const NodePackLayout *source);
// A worker's search record from the master's: parameter copies, counters,
// clock and schedule taken over, statistics and heuristic priors reset, the
// bound-change lists and the watch graphs copied, every work array the master
// has allocated afresh at its size (the reduced-cost maxima, the two column work
// arrays and the LP solution copied).  *out is written in every case (null after
// a failure); 1001 or a copy routine's status.
int brn_copy_search_record(Environment *env, const MipSearchRecord *source, MipSearchRecord **out);
// Frees a worker holder of brn_create_worker_copy (its search record, packing
// layout and mutex) and nulls *slot; a null holder is ignored.
void brn_free_worker_holder(Environment *env, MipHolder **slot, int column_count);
// When source holds a simplex solution, gives copy (a problem of the same
// dimensions) a dual-simplex solution record with the same basis statuses and
// head, so that its next simplex starts from that basis; else nothing.  0, or
// the status of the record's creation.
int brn_copy_lp_basis_solution(Environment *env, vrnlp *source, vrnlp *copy);
// Fills *slot with a copy of lp in env (a new problem "solclone" when the slot is
// empty) and solves it with the dual simplex from lp's basis: the copy a
// parallel strong-branching task works on.  1009 for an invalid lp; on any
// failure the copy is freed (slot null) and the status returned; else the
// solve's status.
int brn_create_solution_clone(Environment *env, vrnlp *lp, vrnlp **slot);
