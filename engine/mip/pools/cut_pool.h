// cut_pool: the cut records of the MIP search.
//
// A Cut is one inequality or equation  val . x  sense  rhs  over the presolved
// columns (sense 'L' or 'E'; a cut offered as 'G' is stored negated).  Cuts
// live in CutSets: growable arrays of Cut pointers guarded by a reader-writer
// lock, with an optional hash index over the column pattern so that a cut is
// stored once.  Private cuts take their storage from the set's arena; a set
// with shared storage marks its copies shared, never frees them while it
// exists and hands its arena to its parent when it is freed.
//
// A CutPool is the cut manager of a MIP object: one shared set holding every
// accepted cut once, the active list (positions of the cuts installed as LP
// rows, in row order), and per slot (one per solving thread) a set of newly
// separated cuts and the pending cuts not yet installed in the slot's LP.
//
// Every operation that allocates, locks or charges work takes the environment
// first (its allocator, its current work counter and its lock-wait total);
// 0 or a status is returned unless a result is listed.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct Allocator;
struct MemoryPool;
struct HashTable;
struct WorkCounter;
struct CutIndexList;
struct vrnlp;

// --- cut types ------------------------------------------------------------------
// 22 public types (VRN_CUT_COVER .. VRN_CUT_BENDERS) and 9 internal ones.
constexpr int CUT_TYPE_COUNT = 31;
enum CutType : int {
  CUT_COVER = 0, CUT_GUBCOVER = 1, CUT_FLOWCOVER = 2, CUT_CLIQUE = 3, CUT_FRAC = 4, CUT_MIR = 5,
  CUT_FLOWPATH = 6, CUT_DISJ = 7, CUT_IMPLBD = 8, CUT_ZEROHALF = 9, CUT_MCF = 10, CUT_LOCALCOVER = 11,
  CUT_TIGHTEN = 12, CUT_OBJDISJ = 13, CUT_LANDP = 14, CUT_USER = 15, CUT_TABLE = 16, CUT_SOLNPOOL = 17,
  CUT_LOCALIMPLBD = 18, CUT_BQP = 19, CUT_RLT = 20, CUT_BENDERS = 21, CUT_DISCARD = 22, CUT_LOCAL = 23,
  CUT_GCS = 24, CUT_ENUMCOVER = 25, CUT_USERPURGE1 = 26, CUT_USERPURGE2 = 27, CUT_CONE = 28,
  CUT_MCCORMICK = 29, CUT_NODE = 30
};
// The row-name letter of each type, indexed by type (31 letters).
extern const char cut_type_letters[CUT_TYPE_COUNT + 1];
// The letter and the log name of a type ('?' and "" outside 0..30).
char cut_type_letter(int type);
const char *cut_type_name(int type);

// --- records --------------------------------------------------------------------
struct Cut {
  double rhs;        // right-hand side
  int32_t rank;      // separator's rank (>= 0); -1 marks a cut removed from its set
  int32_t nnz;       // number of coefficients
  int32_t *ind;      // [nnz] column indices, strictly ascending after normalisation
  double *val;       // [nnz] coefficients parallel to ind
  uint8_t shared;    // 1: may be referenced from several sets; never freed by one set
  int8_t type;       // 0..30
  char sense;        // 'L' or 'E'
};

struct CutSet {
  GuardedRwLock lock;          // guards every other field and the cuts
  int32_t count;               // entries stored, live and removed
  int32_t duplicates;          // insertions answered by an equal cut since the last clear
  int32_t removed;             // entries removed and not yet compacted away
  int32_t capacity;            // allocated entries of cuts (>= 1)
  int64_t nnz_total;           // nnz of every cut appended since the last clear
  int64_t removed_nnz;         // nnz of every cut removed since the last clear
  Cut **cuts;                  // [capacity] entries; an entry may be null (an unlinked shared cut)
  uint8_t *marks;              // [capacity] 1 = installed as an LP row; null unless asked for
  MemoryPool *arena;           // storage of the private cut records and their arrays
  HashTable *index;            // cut -> entry position; null in compare mode -2
  int32_t compare_mode;        // 0 (scaled), 1 (left-hand side), -1 (exact), -2 (no index)
  int32_t shared_storage;      // copies made here are shared; the arena outlives the set
  CutSet *parent;              // receives the arena when this set is freed
  int32_t type_count[CUT_TYPE_COUNT];  // live cuts of each type
  Allocator *allocator;        // the creating environment's allocator
};

// The entries a set can ever hold: positions are int32.
constexpr int64_t CUT_SET_MAX_ENTRIES = 2147483647;

// --- creating, clearing, freeing --------------------------------------------------
// An empty set (capacity and expected nonzeros <= 0 taken as 1); modes 0, 1 and
// -1 get an index sized for max(capacity, 5000).  1001 or the lock's status;
// *out null on failure.
int cut_create_cutset(Environment *env, int capacity, int64_t expected_nnz, int compare_mode, int shared_storage,
                      CutSet *parent, CutSet **out);
// Frees the set (null ignored), handing a shared-storage arena to the parent.
// The marks are freed by cut_cutset_free_marks first.
void cut_free_cutset(CutSet **set_p);
void cut_clear_cutset(Environment *env, CutSet *set);
int cut_cutset_alloc_marks(Environment *env, CutSet *set);
void cut_cutset_free_marks(Environment *env, CutSet *set);
int cut_cutset_set_compare_mode(Environment *env, CutSet *set, int mode);

// --- normalisation and standalone cuts -------------------------------------------
// Normalises in place (small coefficients dropped, 'G' negated to 'L', sorted by
// column, scaled to largest magnitude 1); returns 1 when the cut is rejected: by
// the coefficient ratio (limit below 1e75), or because a coefficient or the
// right-hand side is not finite.
int cut_normalize(double *rhs, int *nnz, char *sense, int32_t *ind, double *val, WorkCounter *counter,
                  double ratio_limit);
// A cut record from the environment's allocator over the caller's (normalised)
// arrays; *out null when rejected.
int cut_new_cut(Environment *env, Cut **out, int type, int rank, int nnz, char sense, double rhs, double ratio_limit,
                int32_t *ind, double *val, int *rejected);
void cut_free_cut(Environment *env, Cut **cut_p);

// --- adding -------------------------------------------------------------------------
// Normalises the caller's arrays and inserts the cut under the write lock.  Out
// (each optional): duplicate (an equal or trivial cut answered), position (-1
// when not stored), rejected (ratio or non-finite).
int cut_add_to_cutset(Environment *env, CutSet *set, int type, int rank, int nnz, char sense, double rhs,
                      double ratio_limit, int32_t *ind, double *val, int *duplicate, int *position, int *rejected);
// The insertion step; the caller holds the write lock.
int cut_cutset_insert(Environment *env, CutSet *set, Cut *cut, int *duplicate, int *position);
int cut_cutset_insert_locked(Environment *env, CutSet *set, Cut *cut, int *duplicate, int *position);
// The insertion into a set that several search threads add to (the local-cut
// pool's shared set), under the write lock.  The work charged is that of
// storing the cut even when an equal cut is there already: which thread enters
// a cut first depends on their timing, and a thread's work count must not.
int cut_cutset_insert_shared(Environment *env, CutSet *set, Cut *cut, int *duplicate, int *position);
int cut_cutset_insert_many(Environment *env, CutSet *set, int n, Cut *const *cuts);
int cut_cutset_copy_live(Environment *env, CutSet *dst, const CutSet *src);
int cut_copy_cutset(Environment *env, CutSet *src, int detached, int shared_storage, CutSet **out);
int cut_sync_cutsets(Environment *env, CutSet *a, CutSet *b, int *pos_a, int *pos_b);
struct CutPool;
int cut_cutset_copy_new(Environment *env, CutSet *dst, CutSet *src, CutPool *pool, int *src_pos, int copy,
                        int *appended);
int cut_cutset_copy_from_list(Environment *env, CutSet *dst, CutPool *pool, int least_position, int *dst_count,
                              int copy);

// --- reading ------------------------------------------------------------------------
int cut_cutset_get(const CutSet *set, int position, Cut **cut);   // 1200 and null outside; no lock
int cut_cutset_read_cut(Environment *env, CutSet *set, int position, int *nnz, int *type, int *rank, double *rhs,
                        char *sense, int32_t *ind, double *val);
int cut_cutset_live_count(const CutSet *set);
int64_t cut_cutset_live_nnz(const CutSet *set);
int cut_cutset_duplicates(const CutSet *set);
// val . x - rhs (its magnitude for 'E'); 3 units per coefficient.
double cut_violation(const Cut *cut, const double *x, WorkCounter *counter);
int cut_cutset_all_satisfied(Environment *env, CutSet *set, const double *x, double tolerance);
int cut_separate_from_cutset(Environment *env, CutSet *src, const double *x, int max_cuts, int64_t nnz_budget,
                             CutSet *dst, double tolerance, int *added, int64_t *nnz_added, int *found);
inline int cut_get_type(const Cut *c) { return c->type; }
inline int cut_get_rank(const Cut *c) { return c->rank; }
inline char cut_get_sense(const Cut *c) { return c->sense; }
inline double cut_get_rhs(const Cut *c) { return c->rhs; }
inline int cut_get_nnz(const Cut *c) { return c->nnz; }
inline const int32_t *cut_get_ind(const Cut *c) { return c->ind; }
inline const double *cut_get_val(const Cut *c) { return c->val; }

// --- removing -----------------------------------------------------------------------
int cut_cutset_remove(Environment *env, CutSet *set, int position);
int cut_cutset_remove_list(Environment *env, CutSet *set, int n, const int *positions);
int cut_cutset_remove_range(Environment *env, CutSet *set, int first, int end);
int cut_cutset_truncate(Environment *env, CutSet *set, int first);
void cut_cutset_purge(Environment *env, CutSet *set);
void cut_cutset_compact(Environment *env, CutSet *set);        // the caller holds the write lock
int cut_cutset_rebuild_index(Environment *env, CutSet *set, int mode);
// The common step of every removal (live entries only); the caller holds the
// write lock.  The entry's index entry goes with it.
void cut_cutset_remove_entry(Environment *env, CutSet *set, int position);

// --- the cut pool -------------------------------------------------------------------
struct CutSnapshot {
  int32_t count;      // Cut pointers in use
  int32_t capacity;   // entries cuts holds
  Cut **cuts;         // the master's active cuts, in active order
};

struct CutPool {
  CutPool *master;                  // for a worker pool, the pool it feeds; null for a master
  CutIndexList *active;             // positions in shared of the cuts installed as rows, in row order
  CutSet *shared;                   // every cut of the pool once; owned unless master is set
  CutSet **slot_sets;               // [slot_count] newly separated cuts of each slot
  CutSet **slot_pending;            // [slot_count] active cuts not yet installed in the slot's LP
  CutIndexList **slot_pending_ids;  // [slot_count] their positions in shared
  int32_t base_rows;                // given at creation, copied to clones
  int32_t slot_count;               // number of slots
  int32_t slot_mode;                // compare mode of the slot sets
  int32_t type_count[CUT_TYPE_COUNT];  // cuts of each type entered in the active list
  CutSnapshot *snapshot;            // worker: the master's active cuts; else null
  Allocator *allocator;             // the creating environment's allocator
  uint8_t *active_flags;            // [flag_capacity] 1: the position of shared is in active
  int32_t flag_capacity;            // (kept by the pool that owns shared and active)
  int64_t row_serial;               // rows named so far: a cut row is named by its type letter and this
                                    // number (kept by the pool that owns shared, and by each worker pool
                                    // without a shared set for its own LP), unique in every LP; threads
                                    // that share the pool draw from it atomically (mip_atomic_next)
};

// A master pool.  Mode -1: shared set exact, slot sets without index; else the
// slot mode is the mode and the shared set is compared in mode 0 (with its
// index, so that an equal cut is stored once).  One slot.
int cut_create_pool(Environment *env, int base_rows, int mode, CutPool **out);
int cut_create_worker_pool(Environment *env, int base_rows, int mode, CutPool *master, int share, int snapshot,
                           CutPool **out);
int cut_clone_pool(Environment *env, CutPool *source, int detached, int share, int snapshot, CutPool **out);
int cut_pool_set_slots(Environment *env, CutPool *pool, int slots);
void cut_free_pool(CutPool **pool_p);

// The slot of a search worker's cut pool holding the global cuts the worker
// made rows of its own node LP since its last exchange, which hands them to
// the shared pool.
constexpr int MIP_WORKER_HELD_SLOT = 1;

// Normalises and inserts into the slot set as cut_add_to_cutset does.
int cut_add_to_slot(Environment *env, CutPool *pool, int slot, int type, int rank, int nnz, char sense, double rhs,
                    double ratio_limit, int32_t *ind, double *val, int *duplicate, int *position, int *rejected);
int cut_insert_into_slot(Environment *env, CutPool *pool, int slot, Cut *cut, int *duplicate, int *position);
int cut_copy_into_slot(Environment *env, CutPool *pool, int slot, CutSet *source, int *added, int64_t *nnz_added);
CutSet *cut_slot_cutset(CutPool *pool, int slot);

int cut_merge_slot_into_pool(Environment *env, CutPool *pool, int slot, int *active_position,
                             CutIndexList *positions);
int cut_merge_range_into_pool(Environment *env, CutPool *pool, CutSet *source, int first, int end, int clear,
                              CutIndexList *positions, int *active_position, CutSet *pending,
                              CutIndexList *pending_ids);
int cut_merge_worker_pool(Environment *env, CutPool *master, CutPool *worker, int first, int end, int clear,
                          int *active_position);
int cut_install_cuts_as_rows(Environment *env, vrnlp *lp, CutPool *pool, int slot);
int cut_install_range_as_rows(Environment *env, vrnlp *lp, CutPool *pool, int slot, int first);
// As cut_install_cuts_as_rows, but a scaled LP keeps its scaling: the kept
// column factors stay, each new row gets the equilibration row factor over
// them (its largest |a_j| / c_j rounded to a power of two), so a loop that adds
// a few rows and re-solves does not rescale the whole LP each time.
int cut_install_cuts_keeping_scaling(Environment *env, vrnlp *lp, CutPool *pool, int slot);
// As cut_install_range_as_rows, a scaled LP keeping its scaling.
int cut_install_range_keeping_scaling(Environment *env, vrnlp *lp, CutPool *pool, int slot, int first);
// One row that holds only in a node's subtree (a local cut or an implied-bound
// row) appended to lp in the model's units, a scaled lp keeping its scaling
// (the row gets row factor 1); named from the pool's row serial with
// the type's letter when lp has row names.  0 or the row adder's status.
int cut_add_local_row(Environment *env, vrnlp *lp, CutPool *pool, int type, int nnz, const int32_t *ind,
                      const double *val, char sense, double rhs);
int cut_pool_clear_shared(Environment *env, CutPool *pool, int *active_position);
void cut_pool_clear_slot(Environment *env, CutPool *pool, int slot);

CutIndexList *cut_active_list(CutPool *pool);
CutIndexList *cut_master_active_list(CutPool *pool);
CutSet *cut_pool_shared_set(CutPool *pool);       // the master's for a worker; null for none
CutSnapshot *cut_pool_snapshot(CutPool *pool);
int cut_snapshot_count(const CutSnapshot *snapshot);
int cut_snapshot_get(const CutSnapshot *snapshot, int i, Cut **cut);
int cut_pool_live_count(const CutPool *pool);
bool cut_pool_is_worker(const CutPool *pool);
int32_t *cut_type_counts(CutPool *pool);
void cut_type_count_add(CutPool *pool, int type, int amount);
void cut_slot_type_counts(const CutPool *pool, int slot, int32_t *out);
int cut_slot_type_count(const CutPool *pool, int slot, int type);
int cut_pool_type_count(const CutPool *pool, int type);
int cut_active_rank(Environment *env, CutPool *pool, int k);
// Entries of the active list of the pool that owns the shared set (0 without one);
// for a worker pool with a snapshot, the snapshot's entries (cut_active_rank
// reads entry k there too).
int cut_active_count(CutPool *pool);
int cut_shared_rank(Environment *env, CutPool *pool, int position);
// Appends the active cuts whose type t has take[t] set (take has
// CUT_TYPE_COUNT entries) as unnamed rows of lp, in active order (a worker
// pool with a snapshot: the snapshot's cuts).  0 or the row adder's status.
int cut_append_active_cuts(Environment *env, CutPool *pool, vrnlp *lp, const uint8_t *take);
int cut_active_remove_positions(Environment *env, CutPool *pool, int n, const int *entries);
int cut_snapshot_refresh(Environment *env, CutPool *pool, const CutIndexList *list, int first);
// Sets the per-position active flags anew from the active list, after the
// search changed positions of shared (removal and compaction); 1001.
int cut_pool_refresh_active_flags(Environment *env, CutPool *pool);
