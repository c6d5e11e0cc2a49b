// indef: the supernodal L·D·Lᵀ factorization of a symmetric indefinite matrix,
// K = [D_x − σQ, Aᵀ; A, D_y] for the augmented system of a quadratic program.
//
// K has order N = c + m in the system numbering (the c matrix columns of the
// problem, then its m rows).  The factor works in an internal numbering: internal
// column i is system index to_system[i]; internal columns are grouped into S
// supernodes (consecutive columns sharing one dense block).  Supernodes are
// factored in order, each after the updates of its descendants (left-looking);
// D is block diagonal with 1×1 and 2×2 pivots, zero pivots (a zero column of L)
// and columns a supernode cannot pivot stably, which it delays to its parent.
// After a factorization, elimination position p holds internal column pos_col[p]
// and L's columns, D and D⁻¹ are exported per supernode for the solves.
//
// K itself is never stored as a sparse matrix: an AugmentedSource points at the
// problem (A column-wise and Q), the diagonal D the caller installs, and a
// row-wise copy of A.  An AugmentedValueCopy keeps K's lower triangle in the
// supernode block layout so that a refactorization with a new D is one block
// copy per supernode.  Dense blocks are carved from per-thread pools.  Every
// allocation goes through the environment's allocator.
#pragma once

#include <pthread.h>

#include <cstdint>

struct Environment;
struct WorkCounter;
struct vrnlp;
struct IndefFactor;

// ---------------------------------------------------------------------------
// Lists and sets of supernode indices

// A growable list of supernode indices; items 0..count−1 are valid.
struct SupernodeList {
  int32_t count;      // items in use
  int32_t *items;     // the items (capacity entries)
  int64_t capacity;   // entries items can hold
};

// A bit set over supernode indices: member k is bit k mod 8 of byte k/8.
struct SupernodeSet {
  uint8_t *bytes;     // byte_size bytes
  int32_t members;    // set bits, as the operations maintain them
  int64_t byte_size;  // bytes of the set
};

int chol_list_create(Environment *env, SupernodeList **out);
void chol_list_free(Environment *env, SupernodeList **list);
int chol_list_copy(Environment *env, SupernodeList *dst, const SupernodeList *src);
int chol_list_reset(Environment *env, SupernodeList *list, int64_t capacity);
void chol_list_get(const SupernodeList *list, int32_t **items, int32_t *count);
// 0 when the list is not empty and its last item equals value, else −1.
int chol_list_last_differs(const SupernodeList *list, int32_t value);
int chol_list_append(Environment *env, SupernodeList *list, int32_t value);
void chol_list_add_to_set(const SupernodeList *list, SupernodeSet *set, WorkCounter *counter);
// The list holds the set's members below 8·(range/8 + 1), ascending.  0 or 1001.
int chol_list_from_set(Environment *env, SupernodeList *list, const SupernodeSet *set, int32_t range,
                       WorkCounter *counter);
int chol_set_create(Environment *env, SupernodeSet **out, int32_t range);
// Empties the set (by the listed members when `list` holds exactly its members
// and is short, else by zeroing every byte).
void chol_set_clear(SupernodeSet *set, int32_t range, const int32_t *list, int32_t length, WorkCounter *counter);
void chol_set_free(Environment *env, SupernodeSet **set);
void chol_set_add(SupernodeSet *set, int32_t k);
// Index of value in the ascending array (flag 0), or its insertion point (flag 1).
int32_t chol_binary_search(int32_t value, const int32_t *sorted, int32_t length, int *not_found,
                           WorkCounter *counter);

// ---------------------------------------------------------------------------
// Supernode records

// Block-diagonal D (or D⁻¹) of one supernode: n diagonal entries and the (2,1)
// entry of each of its 2×2 blocks with the local columns of the block.
struct BlockDiagonal {
  double *diag;       // n diagonal entries (both of a 2×2 block)
  double *offdiag;    // (2,1) entry of each 2×2 block, in block order
  int32_t *second;    // local column of each block's second column
  int32_t *first;     // local column of each block's first column
  int32_t num_pairs;  // 2×2 blocks
  int32_t n;          // dimension
};

struct IndefSupernode;

// Columns a child could not pivot, handed to its parent (the values stay in the
// child's block until the parent has assembled them).
struct DelayedBlock {
  IndefSupernode *source;  // the child
  int32_t seq;             // the child's supernode index (the order of assembly)
  int32_t ndelayed;        // delayed columns
  int32_t nrows;           // rows of the delayed part: the child's block rows from its first delayed column
  int32_t ld;              // leading dimension of the child's block
  const int32_t *cols;     // internal columns delayed, in the child's order (the tail of its col_ind)
  int32_t *rows_below;     // owned copy of the child's rows below its pivot block, ascending
  int32_t num_below;       // entries of rows_below
  const double *values;    // the child's block at the first delayed diagonal entry
  DelayedBlock *next;      // list link
};

// One supernode of the factor.  Its block is column-major, nrows × ncols with
// leading dimension nrows: rows 0..ncols−1 are the pivot block (internal
// columns col_ind), rows ncols.. the rows below (row_ind, ascending).
struct IndefSupernode {
  int32_t ncols;             // pivot columns (grows and shrinks with delayed columns)
  int32_t nrows;             // rows of the block, its columns included
  int32_t first_col;         // first internal column at creation; elimination position after a factorization
  double *front;             // dense block (from a pool, not owned)
  int32_t *col_ind;          // internal column of each pivot column, in pivot order
  int32_t col_room;          // entries col_ind can hold
  uint8_t *pivot_kind;       // per pivot column: 0 1×1, 1 / 2 the columns of a 2×2, 3 zero pivot
  int32_t *rows;             // the row array: row_ind starts ncols entries in
  int32_t *row_ind;          // internal columns of the rows below, ascending (nrows − ncols)
  BlockDiagonal *d;          // D after factorization
  BlockDiagonal *d_inv;      // D⁻¹ after factorization
  SupernodeList *deps;       // update list: supernodes with off-diagonal rows in this one, ascending
  SupernodeList *deps2;      // wait list (two or more threads), else null
  int32_t parent;            // supernode of the first off-diagonal row, −1 for none
  DelayedBlock **delayed;    // per thread, the list of blocks delayed into this supernode
  int32_t num_lists;         // entries of delayed (the thread count)
  uint8_t flags;             // bit 0: delayed columns to its parent; bit 1: received delayed columns
};

int chol_create_indef_supernode(Environment *env, IndefSupernode **out, int32_t cols, int32_t rows,
                                int32_t index, int32_t threads);
void chol_free_indef_supernode(Environment *env, IndefSupernode **node);
void chol_free_delayed_block(Environment *env, DelayedBlock **block);
// Entries two ascending lists have in common.
void chol_count_common_rows(const int32_t *a, int32_t la, const int32_t *b, int32_t lb, int32_t *count,
                            WorkCounter *counter);
// Whether a later supernode b should be amalgamated with a (more than half of
// the shorter row list below in common); then also the merged rows below.
int chol_test_supernode_merge(const IndefSupernode *a, const IndefSupernode *b, int *merge, int32_t *rows,
                              WorkCounter *counter);
// The amalgamated record of a (earlier) and b with `rows` rows below; both old
// records are freed and their places nulled.  0 or 1001 (the old records kept).
int chol_merge_indef_supernodes(Environment *env, IndefSupernode **out, IndefSupernode **a, IndefSupernode **b,
                                int32_t rows);
// Amalgamates a partition child into parent: for s = 0, 1, … with a parent
// p = parent[s] above it (nsuper or more for a root), s (holding what merged
// into it) is merged into p's record when chol_test_supernode_merge asks for
// it and the amalgamated block's entries that are not entries of the merged
// supernodes' own blocks (explicit zeros) are at most kAmalgamationZeroShare
// of its entries; the amalgamated record takes p's place and s's becomes
// null.  The records' columns and rows below are in one numbering in which a
// supernode's ancestors come after it and its parent's own columns are one
// run (the elimination order of the analysis).  remaining: the records left.
// 0 or 1001 (the places then hold valid records, some merged, for the caller
// to free).
constexpr double kAmalgamationZeroShare = 0.05;
int chol_amalgamate_indef_supernodes(Environment *env, int32_t nsuper, IndefSupernode **nodes,
                                     const int32_t *parent, int32_t *remaining);

// ---------------------------------------------------------------------------
// The matrix K

struct AugmentedValueCopy;

// What defines K: the problem's A (column-wise, and a row-wise copy here) and
// Q, the diagonal D in the system numbering, and the internal numbering.
struct AugmentedSource {
  AugmentedValueCopy *value_copy;  // K's lower triangle in supernode block layout, or null
  const vrnlp *problem;            // the problem whose A and Q define K
  int32_t *perm;                   // system index of each internal column (the factor's to_system)
  double *diag;                    // D, N doubles in the system numbering (owned)
  int64_t *row_start;              // A row-wise: m + 1 starts, or null when m = 0 (owned)
  int32_t *row_col;                // column of each entry, ascending within a row (owned)
  double *row_val;                 // value of each entry (owned)
};

// K's unfactored lower triangle in the block layout of the supernodes as they
// were when the copy was built.
struct AugmentedValueCopy {
  int32_t n;                 // order
  int32_t nsuper;            // supernodes
  int32_t with_q;            // Q terms included
  int32_t *col_super;        // supernode of each internal column
  int32_t *sn_cols;          // columns of each supernode
  int32_t *sn_rows;          // rows of each supernode
  int32_t **sn_row_list;     // each supernode's off-diagonal rows (inside its index list)
  int32_t **sn_index_list;   // each supernode's columns then off-diagonal rows (internal)
  double **sn_values;        // each supernode's block, rows × cols, leading dimension rows
  void *storage;             // the one allocation behind all arrays
};

// The problem's sizes as K sees them: c matrix columns (range columns
// included), m rows, σ the objective sense.
int32_t chol_augmented_columns(const vrnlp *lp);
int32_t chol_augmented_rows(const vrnlp *lp);

int chol_build_row_copy(Environment *env, AugmentedSource *source);
// k_ij for internal indices i and j.
double chol_augmented_entry(const AugmentedSource *source, int32_t i, int32_t j, int with_q, WorkCounter *counter);
// Adds column j (system index) of K into `column`, entry k_ij at column[map[i]]
// for system indices i with map[i] ≠ −1.
void chol_assemble_augmented_column(const AugmentedSource *source, double *column, int32_t j, const int32_t *map,
                                    int with_q, WorkCounter *counter);
// y = K·x in the internal numbering, in double.  0 or 1001.
int chol_augmented_matvec(Environment *env, IndefFactor *factor, const double *x, double *y);
// y = K·x in the internal numbering accumulated in long double.  0 or 1001.
int chol_augmented_matvec_extended(Environment *env, const AugmentedSource *source, int32_t n, const double *x,
                                   long double *y, int with_q);
// y_j −= σ·(Q·x)_j over the column part (system numbering).
void chol_subtract_q_product(const vrnlp *lp, const double *x, double *y, WorkCounter *counter);

int chol_build_value_copy(Environment *env, IndefFactor *factor);
void chol_free_value_copy(Environment *env, AugmentedValueCopy **copy);
void chol_compute_matrix_norms(Environment *env, IndefFactor *factor, int *status);
void chol_load_diagonal(IndefFactor *factor);

// ---------------------------------------------------------------------------
// The factor record

// A chunk of a thread's pool of doubles.
struct PoolChunk {
  PoolChunk *next;    // the next (older) chunk
  int64_t capacity;   // doubles in data
  int64_t used;       // doubles handed out
  double *data;       // the doubles (16-byte aligned)
};

struct IndefThreadRecord {
  IndefFactor *owner;          // the factor
  WorkCounter *own;            // this thread's counter
  WorkCounter *shared;         // the shared counter of the factorization
  int32_t status;              // first failure of this thread's tasks
  int32_t index;               // thread number
  int32_t *scratch;            // 4n ints: two output maps, the column map and the row map (−1 between uses)
  int32_t empty_updates;       // counters added into the factor after a run
  int32_t delayed_columns;
  int32_t perturbed_pivots;
  int32_t *task_done;          // per task, shared
  uint64_t *task_work;         // per task, shared
  int32_t *committed;          // the shared committed-task index
};

struct ThreadJob {
  void (*function)(void *);  // the worker function of the run
  void *argument;            // its thread record
};

struct IndefFactor {
  Environment *env;             // the owning environment
  int32_t n;                    // order of K
  int32_t nsuper;               // supernodes S
  int32_t empty_updates;        // descendant updates of the last factorization that changed nothing
  int32_t perturbed_pivots;     // pivots replaced by a forced tiny value in the last factorization
  int32_t delayed_columns;      // columns passed to a parent in the last factorization
  double norm_inf;              // max over rows of |k_ii| + Σ_{j≠i} |k_ij|
  double *offdiag_sum;          // per internal column, Σ_{j≠i} |k_ij|
  double offdiag_max;           // largest entry of offdiag_sum
  int32_t *col_super;           // supernode of each internal column
  int32_t *to_system;           // system index of each internal column
  int32_t *pos_col;             // internal column at each elimination position
  int32_t *col_pos;             // elimination position of each internal column
  double *diag_const;           // per internal column, the part of K's diagonal fixed between iterations
  double *diag;                 // K's diagonal per internal column, as last loaded
  int32_t diag_loaded;          // 1 while diag is current
  double *pos_part;             // per internal column, positive contributions to its diagonal so far
  double *neg_part;             // per internal column, negative contributions
  IndefSupernode **supers;      // the supernodes, in order
  double pivot_tol;             // relative pivot tolerance u
  double tiny_scale;            // scale of the forcing bound of tiny pivots (1: never force)
  // Quasi-definite mode (chol_set_quasi_definite): K's column block is taken as
  // negative and its row block as positive definite, so that every pivot of any
  // symmetric order has a known sign; the pivots are taken in order as 1×1
  // pivots, never delayed, and one of the wrong sign or below the
  // regularisation in magnitude becomes ±the regularisation (counted in
  // perturbed_pivots): the factor is that of K plus a small diagonal, and the
  // refined solves work against K itself.
  int32_t quasi_definite;       // 1 in quasi-definite mode
  int32_t qd_columns;           // internal columns whose system index lies below it pivot negative
  double qd_reg_primal;         // the regularisation of the column pivots
  double qd_reg_dual;           // the regularisation of the row pivots
  int32_t *off_rows;            // exported: off-diagonal rows of all supernodes (internal columns)
  uint8_t *pivot_type;          // exported: per elimination position, 0 / 1 / 2 / 3 as pivot_kind
  double *dinv;                 // exported: per elimination position, the diagonal of D⁻¹
  double *dinv_offdiag;         // exported: per 2×2 pivot, the off-diagonal entry of its inverse
  int32_t retry_steps;          // escalation steps the next factorization applies
  int32_t norm_state;           // 0 nothing, 1 off-diagonal sums, 2 all norms valid
  int32_t with_q;               // 1 when K's upper-left block holds Q
  SupernodeSet **thread_sets;   // per thread, a set over the supernodes
  SupernodeSet **thread_sets2;  // per thread a second set (two or more threads), else null
  int32_t *sn_rows;             // exported per supernode: rows of its block
  int32_t *sn_cols;             // exported per supernode: pivot columns
  double **sn_block;            // exported per supernode: its dense block
  int32_t *sn_first;            // exported per supernode: elimination position of its first column
  int32_t *sn_type_off;         // exported per supernode: offset of its first column in pivot_type
  int64_t *sn_row_off;          // exported per supernode: offset of its rows in off_rows
  AugmentedSource *source;      // what defines K
  PoolChunk **pools;            // per thread, the head of its chunk list
  int32_t nthreads;             // T, fixed at creation
  ThreadJob *jobs;              // per thread, the job handed to the team
  pthread_mutex_t *lock;        // guards task hand-out and the commit of work
  IndefThreadRecord *threads;   // per thread
  int32_t ntasks;               // tasks
  int32_t *task_first;          // per task, its first supernode
  int32_t *task_end;            // per task, the supernode after its last
  int32_t next_task;            // next task to hand out
  uint8_t *sn_state;            // per supernode: 0 not factored, 1 factored, 2 failed
  void *block_n;                // the allocation behind the n- and T-sized arrays
  void *block_s;                // the allocation behind the exported per-supernode arrays
  void *block_t;                // the allocation behind the task arrays
  int64_t pool_total;           // G: Σ rows·cols of the partition the pools were sized for
  int32_t parallel_active;      // 1 while a parallel run charges the threads' own counters
  Environment *run_env;         // the environment of the parallel run in progress
  int32_t committed;            // parallel run: the first task whose work is not yet charged
  int32_t *task_done;           // parallel run: per task, 1 once finished
  uint64_t *task_work;          // parallel run: per task, its work
  // Scratch of the solves and of the accuracy check, taken on first use and
  // kept with the factor so that no iteration allocates: 4n doubles (the
  // plain solve's [0, n), the refined solve's [n, 3n) — also the accuracy
  // check's, which never runs beside it — and the system gather's [3n, 4n))
  // and n long doubles for the refined solve's residual products.
  double *solve_work;
  long double *solve_work_ld;
};

// The factor's solve scratch (indef.h: solve_work), taken once; 0 or 1001.
int chol_indef_solve_scratch(Environment *env, IndefFactor *factor);

// The counter the factorization work of `thread` is charged to: the thread's
// own during a parallel run, else the environment's current counter.
WorkCounter *chol_indef_counter(Environment *env, const IndefFactor *factor, int32_t thread);

int chol_init_indef_factor(Environment *env, IndefFactor **factor, int32_t n, int32_t nsuper);
int chol_create_indef_factor(Environment *env, IndefFactor **factor, int32_t n, int32_t nsuper,
                             const int32_t *cols, const int32_t *rows, int with_q);
void chol_release_indef_factor(Environment *env, IndefFactor **factor);
int chol_pool_chunk_create(Environment *env, PoolChunk **chunk, int64_t capacity);
int chol_pool_consolidate(Environment *env, PoolChunk **head);
int chol_pool_alloc(Environment *env, IndefFactor *factor, double **out, int64_t count, int32_t thread);
void chol_pool_release(IndefFactor *factor, int64_t count, int32_t thread);

void chol_indef_inertia(Environment *env, const IndefFactor *factor, int32_t *positive, int32_t *negative,
                        int32_t *zero);
void chol_indef_get_norm_state(const IndefFactor *factor, int32_t *value);
void chol_indef_set_norm_state(IndefFactor *factor, int32_t value);
void chol_indef_clear_diag_loaded(IndefFactor *factor);
void chol_indef_set_pivot_tol(IndefFactor *factor, double value);
void chol_indef_set_tiny_scale(IndefFactor *factor, double value);

// Vectors between the system numbering (N entries) and the internal one (n).
void chol_gather_to_internal(const IndefFactor *factor, const double *system, double *internal,
                             WorkCounter *counter);
void chol_scatter_to_system(const IndefFactor *factor, const double *internal, double *system,
                            WorkCounter *counter);

// ---------------------------------------------------------------------------
// Dense kernels (column-major with explicit leading dimensions)

// Lower triangle of C (k×k) = beta·C + alpha·A·Bᵀ, A and B k×n; beta 0 or 1.
void chol_indef_gemmt(int32_t k, int32_t n, const double *a, int32_t lda, const double *b, int32_t ldb, double alpha,
                      double beta, double *c, int32_t ldc, WorkCounter *counter);
// C (r×k) = A·Bᵀ, A r×n, B k×n.
void chol_indef_gemm(int32_t r, int32_t k, int32_t n, const double *a, int32_t lda, const double *b, int32_t ldb,
                     double *c, int32_t ldc, WorkCounter *counter);
void chol_indef_axpy(int32_t count, const double *x, double *y, WorkCounter *counter, double a);
// W (r×n, leading dimension r) = A·D.
void chol_indef_apply_block_diagonal(const BlockDiagonal *d, int32_t r, const double *a, int32_t lda, double *w,
                                     WorkCounter *counter);

// ---------------------------------------------------------------------------
// Numeric factorization

// Fills every supernode's update list (and parent, unless `rebuild`, which first
// refreshes col_super from the current column lists and empties the lists).
int chol_build_update_lists(Environment *env, int32_t nsuper, IndefSupernode **supers, int32_t *col_super,
                            int rebuild);
int chol_copy_wait_lists(Environment *env, IndefFactor *factor);
int chol_prepare_supernode(Environment *env, IndefFactor *factor, int32_t s, const int32_t *perm, int32_t *colmap,
                           int32_t thread);
// Subtracts descendant u's L·D·Lᵀ from target t's block, its buffers carved
// from the pool of `thread` of `factor`.  0 or 1001.
int chol_apply_descendant_update(Environment *env, const IndefSupernode *u, int32_t n, int32_t t_cols,
                                 int32_t t_rows, const int32_t *t_col_list, int32_t first, int32_t last,
                                 double *t_block, int32_t *out_cols, int32_t *out_rows, const int32_t *colmap,
                                 const int32_t *rowmap, double *pos_part, double *neg_part, int32_t *empty_count,
                                 IndefFactor *factor, int32_t thread);
// Factors supernode s's prepared and updated block: 1×1, 2×2, zero, forced and
// delayed pivots.  0, 1001 or 1810.
int chol_factor_indef_supernode(Environment *env, IndefSupernode *node, int32_t s, IndefFactor *factor,
                                int32_t thread, int32_t *delayed, double pivot_tol, int32_t *perturbed);
// Quasi-definite mode: the regularised in-order factorization of a supernode's
// prepared and updated block (no delays, no 2×2 or zero pivots), in panels
// whose updates of the later pivot columns run through dgemm; its pivot kinds
// and D records are allocated (chol_factor_indef_supernode).  0 or 1001.
int chol_factor_quasi_definite_front(Environment *env, IndefSupernode *node, IndefFactor *factor, int32_t thread,
                                     int32_t *perturbed);
// Switches the factor to quasi-definite mode, `columns` the system indices of
// K's column block, with the regularisations of the column and the row pivots.
void chol_set_quasi_definite(IndefFactor *factor, int32_t columns, double reg_primal, double reg_dual);
// Whether every entry of the factor (L's blocks, D and D⁻¹) is finite.
bool chol_indef_factor_finite(Environment *env, const IndefFactor *factor);
int chol_assemble_delayed_columns(Environment *env, IndefSupernode *node, IndefFactor *factor, int32_t seq,
                                  int32_t thread);
// The tolerance escalation the next factorization applies (retry_steps steps).
void chol_indef_escalate(IndefFactor *factor, WorkCounter *counter);
// K = L·D·Lᵀ for the current values of K.  0, 1001, 1810 or the stop poll's status.
int chol_factor_indef_numeric(Environment *env, IndefFactor *factor);
// The same on the factor's T ≥ 2 threads: tasks handed out in supernode order,
// each waiting for its descendants; the work of each task is charged, in task
// order, divided by T.  0 or the first failure in thread order.
int chol_factor_indef_parallel(Environment *env, IndefFactor *factor);
// The wait of the parallel factorization for a supernode's state byte: returns
// the first nonzero value read (1 factored, 2 failed).  chol_indef_set_state
// writes a state byte and wakes the threads waiting for it.
uint8_t chol_indef_wait_state(uint8_t *state);
void chol_indef_set_state(uint8_t *state, uint8_t value);
// Waits for a state byte that blocked (left the processor) since the process
// started, for tests.
int64_t chol_indef_blocked_waits();

// ---------------------------------------------------------------------------
// Solves with the exported factor

// y (by elimination position) = L⁻¹·b (b internal).
void chol_indef_forward_solve(const IndefFactor *factor, const double *b, double *y, WorkCounter *counter);
// y = D⁻¹·y in place (by position; zero pivots give 0).
void chol_indef_diagonal_solve(const IndefFactor *factor, double *y, WorkCounter *counter);
// x (internal) = L⁻ᵀ·y; y is overwritten.
void chol_indef_backward_solve(const IndefFactor *factor, double *y, double *x, WorkCounter *counter);
// v = K⁻¹·v in the internal numbering.  0 or 1001.
int chol_indef_solve(Environment *env, IndefFactor *factor, double *v);
// x = K⁻¹·b with iterative refinement (residuals in long double), internal
// numbering; the last residual's max-norm and 1-norm and the relative residual
// r∞ / (‖K‖∞·x∞ + b∞).  0 or 1001.
int chol_indef_solve_refined(Environment *env, IndefFactor *factor, const double *b, double *x, double *res_inf,
                             double *res_one, double *rel_res);
