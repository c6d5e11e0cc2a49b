// conflicts: clauses over bound statements of columns, their two-watched-literal
// propagation, the clauses learned from infeasible or cut-off nodes, and the
// exchange of learned clauses between search threads.
//
// A clause says that at least one of its literals holds in every solution still
// of interest.  A literal is a bound statement on one column:
//   sense '0'  x = 0    true when u <= 1e-6        false when l > 1e-6        side 0
//   sense '1'  x = 1    true when l >= 0.999999    false when u < 0.999999    side 1
//   sense 'L'  x <= v   true when u <= v + 1e-6    false when l > v + 1e-6    side 0
//   sense 'G'  x >= v   true when l >= v - 1e-6    false when u < v - 1e-6    side 1
// Side-0 literals become false when a lower bound rises, side-1 literals when an
// upper bound falls.  A clause is satisfied when a literal is true, conflicting
// when all are false and unit when all but one are false and that one is open.
//
// ConflictPool holds the clauses (contiguous literal ranges in clause order),
// per column and side a score (sum of 1/length), and optionally a column index
// from (column, side) to the clauses holding such a literal.  It carries its own
// reader-writer lock in the same allocation.
//
// ConflictGraph is one thread's watch index over one pool: per clause two watched
// literals, per (side, column) doubly linked lists of the clauses watching a
// literal there, a queue of clauses to look at again, and optionally a per-clause
// activity (to retire clauses that never help) and a queue of hits.
//
// Lock order when several are held: the MIP object's lock, then a pool's lock,
// then statistics locks.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct GuardedRwLock;
struct MipObject;
struct WorkCounter;
struct vrnlp;

// One literal of a clause: column, sense character '0', '1', 'L' or 'G', value.
struct ClauseLiteral {
  int32_t column;   // structural column
  char sense;       // '0', '1', 'L', 'G'
  double value;     // the bound of 'L' / 'G'; 0 for '0', 1 for '1'
};

// Literal tolerances.
constexpr double CLAUSE_ZERO_TOL = 1e-6;        // '0': u <= 1e-6 true, l > 1e-6 false
constexpr double CLAUSE_ONE_TOL = 0.999999;     // '1': l >= 0.999999 true, u < 0.999999 false
constexpr double CLAUSE_BOUND_TOL = 1e-6;       // 'L' / 'G' against their value

// Literal state under bounds (l, u): 1 true, -1 false, 0 open (also for an
// unknown sense, which is never true and never false).
int mip_clause_literal_state(char sense, double value, double l, double u);
// Side of a literal: 0 for '0' and 'L', 1 for '1' and 'G', -1 for another sense.
int mip_clause_literal_side(char sense);

struct ConflictPool {
  GuardedRwLock *lock;             // the pool's lock, in the same allocation right behind the record
  int32_t shared_readonly;         // nonzero: no longer written, no lock taken
  int32_t ncols;                   // columns
  int32_t clause_capacity;         // slots of clause_begin / clause_end
  int64_t literal_capacity;        // slots of the literal arrays
  int32_t nclauses;                // clauses; clause k holds literals clause_begin[k] .. clause_end[k]-1
  int32_t synced_count;            // worker copy: leading clauses the shared pool already holds
  int32_t removed_count;           // clauses removed by the last compaction
  int64_t version;                 // raised by every compaction and whole replacement
  int64_t local_version_at_sync;   // worker copy: own version at the last synchronisation
  int32_t shared_count_at_sync;    // worker copy: shared nclauses at the last synchronisation
  int64_t shared_version_at_sync;  // worker copy: shared version at the last synchronisation
  int64_t *clause_begin;           // [clause_capacity] first literal position of each clause
  int64_t *clause_end;             // [clause_capacity] one past the last literal position
  int32_t *literal_column;         // [literal_capacity] column of each literal
  double *literal_value;           // [literal_capacity] value of each literal; null while all are '0'/'1'
  char *literal_sense;             // [literal_capacity] sense of each literal
  double *score_lower;             // [ncols] sum of 1/length over the side-0 literals of the column
  double *score_upper;             // [ncols] the same for side-1 literals
  int64_t *column_begin_lower;     // [ncols+1] side-0 ranges of column_clauses, or null
  int64_t *column_begin_upper;     // [ncols+1] side-1 ranges (continuing side 0's numbering), or null
  int32_t *column_clauses;         // clause numbers of the column index, or null
};

// Six per-column work arrays lent to the disjunction step of conflict analysis.
struct ConflictProbeWork {
  int32_t ncols;      // entries of each array
  int32_t *ints[4];   // the third and fourth are zeroed when made
  double *doubles[2];
};

struct ConflictGraph {
  int32_t ncols;              // columns
  int32_t capacity;           // clause slots of the per-clause arrays
  int32_t nwatched;           // pool clauses 0 .. nwatched-1 are attached
  int32_t ndeleted;           // clauses retired since the last reset
  int64_t pool_version;       // pool version the watches belong to; -1 none
  double *seen_lower;         // [ncols] bounds at the last store_bounds; -1e75 at creation
  double *seen_upper;         // [ncols] +1e75 at creation
  int64_t *watch1;            // [capacity] literal position of watch 1; -1 none, -2 retired
  int64_t *watch2;            // [capacity] literal position of watch 2
  int32_t *head1[2];          // [side][ncols] first clause whose watch 1 is on (side, column); -1 empty
  int32_t *head2[2];          // [side][ncols] the same for watch 2
  int32_t *next1;             // [capacity] watch-1 list links; -1 ends
  int32_t *next2;             // [capacity] watch-2 list links
  int32_t *prev1;             // [capacity]
  int32_t *prev2;             // [capacity]
  int32_t *queue_marks;       // [capacity] storage of queue
  int32_t *queue_items;       // [capacity]
  IndexQueue queue;           // clauses to examine
  int32_t pending;            // conflicting clause of the last propagation, queued first next time; -1 none
  double *activity;           // [capacity] uselessness measure, or null
  double activity_mean;       // running mean of activity at propagation; 500 at creation
  int32_t *hit_marks;         // [capacity] storage of hits, or null
  int32_t *hit_items;         // [capacity]
  IndexQueue hits;            // clauses that gained a true literal; mark 2 for two or more
  ConflictProbeWork *probe_work;  // made on first use by conflict analysis, or null
};

// ---- graph operations (0 or 1001) ---------------------------------------------
int mip_conflict_graph_create(Environment *env, ConflictGraph **out, int ncols, int with_activity, int with_hits);
int mip_conflict_graph_alloc(Environment *env, ConflictGraph **out, int ncols, int capacity, int with_activity,
                             int with_hits);
void mip_conflict_graph_free(Environment *env, ConflictGraph **graph_p);
int mip_conflict_graph_copy(Environment *env, ConflictGraph **out, const ConflictGraph *source);
int mip_conflict_graph_watched_count(const ConflictGraph *graph);
void mip_conflict_graph_store_bounds(ConflictGraph *graph, const double *lower, const double *upper,
                                     WorkCounter *counter);
// bound: 'L' the lower bound of the column rose, 'U' its upper bound fell.
void mip_conflict_graph_notify_bound(ConflictGraph *graph, const ConflictPool *pool, int column, char bound,
                                     WorkCounter *counter);
// bound: 'L' the column was fixed at its lower bound, 'U' at its upper bound.
void mip_conflict_graph_notify_fixing(ConflictGraph *graph, int column, char bound, WorkCounter *counter);
void mip_conflict_graph_compare_bounds(Environment *env, ConflictGraph *graph, const ConflictPool *pool,
                                       const double *lower, const double *upper);
void mip_conflict_graph_clear_queue(ConflictGraph *graph, WorkCounter *counter);
void mip_conflict_graph_clear_hits(ConflictGraph *graph, WorkCounter *counter);
void mip_conflict_graph_drop_hits(Environment *env, ConflictGraph *graph);
int mip_conflict_graph_next_double_hit(ConflictGraph *graph, WorkCounter *counter);   // -1 when none
void mip_conflict_graph_reset(Environment *env, ConflictGraph *graph, const ConflictPool *pool);
int mip_conflict_graph_fit_pool(Environment *env, ConflictGraph *graph, const ConflictPool *pool);
int mip_conflict_graph_attach_new(Environment *env, ConflictGraph *graph, const ConflictPool *pool);
void mip_conflict_graph_unwatch_removed(const ConflictPool *pool, ConflictGraph *graph, WorkCounter *counter);

// ---- pool operations (0 or 1001) ----------------------------------------------
int mip_conflict_pool_create(Environment *env, ConflictPool **out, int ncols);
int mip_conflict_pool_alloc(Environment *env, ConflictPool **out, int ncols, int clause_capacity,
                            int64_t literal_capacity);
void mip_conflict_pool_free(Environment *env, ConflictPool **pool_p);
int mip_conflict_pool_clone(Environment *env, ConflictPool **out, ConflictPool *source);
int mip_conflict_pool_copy_into(Environment *env, ConflictPool *target, const ConflictPool *source, int with_marks);
int mip_conflict_pool_reserve_clauses(Environment *env, ConflictPool *pool, int count);
int mip_conflict_pool_reserve_literals(Environment *env, ConflictPool *pool, int64_t count);
// Appends one clause under the pool's write lock; *total (when given) receives
// the pool's literal count after the call, also on failure.
int mip_conflict_pool_add(Environment *env, ConflictPool *pool, int length, const int *columns, const double *values,
                          const char *senses, int64_t *total);
int mip_conflict_pool_index_columns(Environment *env, ConflictPool *pool);
void mip_conflict_pool_set_shared(ConflictPool *pool);
int64_t mip_conflict_pool_count(const ConflictPool *pool);
// Scores of a column: lower = its side-0 literals (raised by an up branch),
// upper = its side-1 literals (raised by a down branch).
void mip_conflict_pool_column_scores(const ConflictPool *pool, int column, double *lower_score, double *upper_score);
void mip_conflict_pool_read_lock(Environment *env, ConflictPool *pool);
void mip_conflict_pool_read_unlock(Environment *env, ConflictPool *pool);
// wait_env: the environment whose lock-wait total receives the wait (may be null).
void mip_conflict_pool_write_lock(Environment *wait_env, ConflictPool *pool);
void mip_conflict_pool_write_unlock(Environment *wait_env, ConflictPool *pool);
void mip_conflict_pool_empty(ConflictPool *pool, ConflictGraph *graph);
// Removes the clauses the graph retired (caller holds the write lock).
void mip_conflict_pool_compact(ConflictPool *pool, ConflictGraph *graph, WorkCounter *counter);

// ---- clause propagation ---------------------------------------------------------
// Bound queue entries: j = the upper bound of column j fell, ncols + j = its lower
// bound rose (capacity 2 ncols).  Bounds are written in place.
int mip_conflict_propagate(Environment *env, ConflictPool *pool, ConflictGraph *graph, IndexQueue *bound_queue,
                           double *lower, double *upper, int *infeasible, int *unit_count);
void mip_conflict_apply_literal(const ConflictPool *pool, ConflictGraph *graph, IndexQueue *bound_queue,
                                double *lower, double *upper, int64_t position, WorkCounter *counter);
int mip_conflict_pool_purge(Environment *env, ConflictPool *pool, ConflictGraph *graph, int force);

// ---- conflict analysis at nodes -------------------------------------------------
// What the analysis needs of the node beyond its LP: the rows of the node LP
// that hold only at this node (local cuts, local implications) must not carry
// weight in a proof.  Rows local_first .. local_first + local_count - 1 are local;
// local_rows (may be null) lists further local rows.
struct ConflictNodeInfo {
  int32_t local_first;        // first local row of the node LP; the row count when none
  int32_t local_count;        // local rows from local_first on
  int32_t extra_count;        // entries of local_rows
  const int32_t *local_rows;  // further local rows, or null
};
// Derives a clause from an infeasible or cut-off node LP and stores it in the
// pool; unit results tighten the MIP object's global bounds, an empty one marks
// the MIP infeasible (global bounds of the first column 1 and 0).
int mip_conflict_analyze_node(Environment *env, vrnlp *mip_lp, vrnlp *node_lp, MipObject *mip,
                              const ConflictNodeInfo *node, ConflictPool *pool, ConflictGraph *graph);
// Proof row sum_j a_j x_j >= r of an infeasible LP from a Farkas certificate y.
void mip_conflict_farkas_row(vrnlp *node_lp, const double *farkas, int *count, int *columns, double *coefs,
                             double *tols, double *rhs, WorkCounter *counter);
int mip_conflict_derive_clause(double rhs, Environment *env, vrnlp *mip_lp, vrnlp *node_lp, MipObject *mip,
                               ConflictPool *pool, ConflictGraph *graph, int count, const int *columns,
                               const double *coefs, const double *tols);

// ---- exchange --------------------------------------------------------------------
// The caller holds the shared MIP object's write lock.  0 or 1001.
int mip_conflict_pool_sync(Environment *env, ConflictPool *shared, ConflictPool *worker, ConflictGraph *graph,
                           WorkCounter *counter);
// Carries the clauses of source (the learned pool of the original problem, may
// be null) into the MIP object of its presolved problem through presolve's
// column map, making the presolved problem's MIP data, MIP object and pool when
// missing.  0, 1001, 1117 when the clauses prove the presolved problem
// infeasible, or a status of the MIP data set-up.
int mip_conflict_pool_transfer(Environment *env, vrnlp *original, vrnlp *presolved, ConflictPool *source);
