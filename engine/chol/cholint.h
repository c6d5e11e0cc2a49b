// cholint: what only the Cholesky area uses: the per-thread worker records, the
// shared task runner of the parallel factorization and solves, the panel pieces
// (assembly, block factorization, pivot rule, updates) and the dense kernels.
//
// Panel block layout: a panel with first column f, width w and c rows R (R[i] =
// f + i for i < w) is stored at values + col_start[f] as c·w − w(w−1)/2 doubles:
// rows 0..w−1 a packed lower triangle (row i holds columns 0..i), rows w..c−1 w
// entries each.  Entry (i, j) is at i(i+1)/2 + j for i < w, at w(w+1)/2 +
// (i−w)·w + j otherwise.  After the factorization the diagonal holds D and the
// rest holds L (unit diagonal not stored).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "chol/chol.h"
#include "runtime/runtime.h"

struct CholSync;
struct CholTaskRun;

// Hidden barrier parameters the factorization reads.
constexpr int CHOL_PARAM_BARDISPLAY = 3010;
constexpr int CHOL_PARAM_UNSHIFTED = 3024;      // 1 forces the unshifted block factorization
constexpr int CHOL_PARAM_KERNEL_FLAGS = 3026;   // kernel flags (-1 none, 0 both, >0 its bits)
constexpr int CHOL_PARAM_PIVOT_SHIFT = 3031;    // pivot shift of the shifted block factorization
constexpr int CHOL_PARAM_SCHEDULE = 3036;       // scheduling mode of the parallel factorization
constexpr int CHOL_PARAM_KERNEL_CHOICE = 3038;  // kernel choice of the rectangle update
constexpr int CHOL_PARAM_LOCK_CHOICE = 3041;    // lock choice of the parallel phases

constexpr int CHOL_SCRATCH_BLOCK = 6272;        // doubles of a worker's update staging block
constexpr int CHOL_MAX_PANEL = 112;             // widest panel
constexpr int CHOL_KERNEL_PAIRED = 1;           // kernel flags bit 0: the paired vector kernel
constexpr int CHOL_KERNEL_BLAS = 2;             // kernel flags bit 1: dgemm / dtrsm
constexpr int CHOL_BLAS_MIN_UPDATE = 28;        // automatic kernel choice: dgemm for sources and targets this wide

// One record per thread; record 0 owns the shared objects.
struct FactorWorkerState {
  Environment *env;             // the environment
  FactorSource *source;         // the source of the current factorization
  const CholMatrixView *matrix; // the caller's matrix view, or null
  SupernodalFactor *factor;     // the factor served
  int32_t kernel_flags;         // CHOL_KERNEL_* bits
  int32_t kernel_choice;        // rectangle-update kernel choice (parameter 3038)
  int32_t threads;              // T
  int32_t index;                // this record's thread index
  int64_t largest_panel;        // doubles of the largest panel block
  int32_t dim;                  // n
  int32_t panel_width;          // widest panel allowed (2..112)
  double formation_flops;       // estimated flops of forming M
  int32_t num_tasks;            // tasks of the parallel runs
  int32_t lock_choice;          // bit 0 factor, 1 backward, 2 forward: spin lock (else mutex)
  int32_t *rel_index;           // slice of the factor's relative index (n)
  int32_t *scratch_index;       // slice of the factor's scratch index (n + 1)
  double *scratch_values;       // slice of the factor's dense scratch (G)
  double *scratch_block;        // this thread's staging block (CHOL_SCRATCH_BLOCK doubles)
  double *scratch_blocks;       // record 0: the T staging blocks in one allocation
  char *run_block;              // record 0 (parallel factors): the run state, sized once
  int32_t *run_state;           // per task: its state in the current run
  int64_t *run_work;            // per task: its work in the current run
  int32_t *resume_panel;        // per task start column: the panel to resume (-1 fresh)
  int64_t *resume_pos;          // per panel: the next update entry (-1 its first)
  int32_t *wait_head;           // per panel first column: the first task suspended on it (-1 none)
  int32_t *wait_next;           // per task: the next task suspended on the same panel (-1 none)
  int32_t *ready_heap;          // the suspended tasks whose panel is ready, a min-heap by task index
  int32_t *solve_start;         // per solve task: its first column (subtree tasks first, then chains)
  int32_t *solve_end;           // per solve task: the column after it
  int32_t solve_tasks;          // tasks of the parallel solves
  int32_t solve_subtrees;       // of them the subtree tasks, at the front
  int32_t col_first, col_end;   // the share of the matrix columns this thread forms
  int32_t row_first, row_end;   // the share of the matrix rows
  WorkCounter *own;             // this thread's own counter
  CholSync *sync;               // record 0's locks and wait (shared)
  CholTaskRun *run;             // the run state of the current parallel phase
  double *rhs1, *rhs2;          // the solve's vectors
  int32_t negative;             // negative pivots of the current factorization
  int32_t zeroed;               // zeroed pivots
  double smallest;              // smallest pivot
  double dropped;               // factor of s·Q: the largest magnitude a zero pivot left out
  int32_t status;               // termination status met by this worker
  Stopwatch setup_watch;        // started at set-up
  Stopwatch iter_watch;         // restarted after each factorization's timing line
  OutOfCoreStore *ooc;          // record 0: the out-of-core store when it serves the factor, else null
};

// Out of core (memory emphasis): the values of L live in two sequences of raw
// doubles on disk, the factor sequence (every panel block at col_start[f], the
// in-memory layout) and the update sequence (the update matrices of the subtrees
// factored wholly in memory, restricted to their roots' rows below).  Only the
// working storage of `capacity` doubles is in memory; its last largest-block
// doubles serve as the buffer for one block read from disk.  A panel is a piece
// of the plan: status 0 inside a subtree factored in memory, 1 the root of such a
// subtree, 2 factored left-looking in windows of consecutive panels.
struct OutOfCoreStore {
  int64_t window_capacity;     // doubles of the working storage for resident blocks (capacity - largest block)
  int64_t capacity;            // doubles of the working storage
  char directory[536];         // the private temporary directory; "" when none was made
  FILE **files;                // num_factor_files + num_update_files open files (factor files first), or null
  int64_t num_factor_files;    // files of the factor sequence
  int64_t num_update_files;    // files of the update sequence
  int64_t file_capacity;       // doubles per file
  int32_t *piece_status;       // per panel first column: 0, 1, 2 as above (all columns of a panel agree)
  double *storage;             // the working storage
  double *block_buffer;        // storage + window_capacity: room for one block read from disk
  int64_t *update_offsets;     // per subtree root: position of its update matrix in the update sequence
  int64_t *piece_scratch;      // planning: subtree sizes; factorization: the window that last used a source
  int32_t window_first;        // first panel of the resident window, -1 when none
  int32_t window_end;          // first column after the resident window, -1 when none
  int64_t factor_size;         // doubles of the whole factor
  int64_t update_size;         // doubles of all update matrices
  int64_t doubles_read;        // doubles read from the files since set-up
  int64_t doubles_written;     // doubles written to the files since set-up
};

void chol_ooc_init(OutOfCoreStore *store);
// Links the store to record 0 and prepares storage, plan, directory (under
// `parent`) and files.  0, 1001, 1422, -1422, 1801, 1810.
int chol_ooc_setup(Environment *env, FactorWorkerState *w0, OutOfCoreStore *store, const char *parent);
// Fills piece_status for a window capacity of `cap` doubles.
void chol_ooc_plan(FactorWorkerState *w0, int64_t cap, WorkCounter *counter);
// The block of panel p from row position a on: resident, or read (mode 0 into the
// block buffer; mode 1 a forward window from p, mode 2 a backward window ending
// with p, into the working storage).  Null with *status 1802 on a failed read.
double *chol_ooc_fetch_block(FactorWorkerState *w0, int32_t p, int32_t a, int mode, int *status, WorkCounter *counter);
// count doubles at position pos of sequence seq (0 factor, 1 update).  0 or 1802 / 1803.
int chol_ooc_read(OutOfCoreStore *store, int seq, int64_t pos, int64_t count, double *buffer, WorkCounter *counter);
int chol_ooc_write(OutOfCoreStore *store, int seq, int64_t pos, int64_t count, const double *buffer,
                  WorkCounter *counter);
// Closes and deletes the files, removes the directory (a null store does nothing).
void chol_ooc_close(OutOfCoreStore *store, WorkCounter *counter);
// Closes the files still open and frees the arrays; deletes nothing on disk.
void chol_ooc_release(Environment *env, OutOfCoreStore *store);
// The numeric factorization out of core, on one thread.  0, 1802, 1803 or the poll's status.
int chol_ooc_factor(FactorWorkerState *w0, WorkCounter *counter);
// Doubles per file for stores set up from now on (0: one GiB of doubles); for
// tests that need many small files.
void chol_ooc_set_file_capacity(int64_t doubles);

// Adds a stored update group block (width d, `rows` rows with indices row_ind,
// packed like a panel block) into the target block of width wt, rows mapped by
// row_pos (row index -> position in the target's row list).
void chol_add_update_block(int32_t rows, int32_t d, const int32_t *row_ind, const double *group, int32_t wt,
                           double *target, int32_t *scratch, const int32_t *row_pos, WorkCounter *counter);
// The block factorization of an assembled and updated panel (shifted or not as
// the source asks).
void chol_factor_panel_block(FactorWorkerState *w, int32_t f, int32_t c, int32_t wd, double *block,
                             WorkCounter *counter);

// The shared task runner: a worker takes tasks in order (ascending or
// descending), runs them with its own counter, and charges each finished task's
// work / T to the shared counter in task order under the phase's lock.  After
// the fork-join the calling thread finishes every task still unrun (a refused
// fork-join runs nothing on the team).
using CholTaskFn = void (*)(FactorWorkerState *w, int32_t task, WorkCounter *counter);
struct CholTaskRun {
  FactorWorkerState *workers;  // the records
  int32_t threads;             // T of the run
  int32_t num_tasks;           // tasks
  int32_t step;                // +1 ascending, -1 descending
  int32_t use_spin;            // 1: the spin lock guards the run, else the mutex
  int32_t next;                // next task to hand out (under the lock)
  int32_t charged;             // first task (in run order) not yet charged
  int32_t *state;              // per task: 0 not finished, 1 finished
  int64_t *work;               // per task: its work
  WorkCounter *shared;         // the shared counter
  CholTaskFn fn;               // what a task does (the ordered hand-out)
  // A worker loop of its own (the resumable factorization), or null for the
  // ordered hand-out of fn; `next` is then the first unfinished task.
  void (*loop)(CholTaskRun *run, FactorWorkerState *w);
  int32_t *resume_panel;       // resumable: per task start column, the panel to resume (-1 fresh)
  int64_t *resume_pos;         // resumable: per panel, the next update entry (-1 its first)
  // Resumable: a task suspended at a source panel not yet factored waits in
  // that panel's list and goes to the ready heap when the panel is done; a
  // worker takes the least ready task (the heap's top, else the next fresh
  // task) and sleeps, without spinning, while there is none.
  int32_t *wait_head;          // per panel first column: first task suspended on it (-1 none), read atomically
  int32_t *wait_next;          // per task: next task suspended on the same panel
  int32_t *ready_heap;         // min-heap of the suspended tasks made ready
  int32_t heap_size;           // tasks in the heap
  int32_t fresh;               // next task never claimed (every lower task was claimed once)
  int32_t sleepers;            // workers asleep (or about to be), read atomically
  int32_t pending_wake;        // wake-ups owed when the lock is released (-1: all)
  uint64_t wake_gen;           // changes of the ready set a sleeper waits for, read atomically
};

// Counts of the resumable schedule since the process started, for tests:
// claims of a task that could not advance, and wake-ups of sleeping workers;
// waits for a done flag that found it unset, and those of them that blocked;
// takings of a run's lock that found it held and blocked.
struct CholScheduleCounts {
  int64_t idle_claims;
  int64_t wakeups;
  int64_t flag_waits;
  int64_t flag_blocks;
  int64_t lock_waits;
};
CholScheduleCounts chol_schedule_counts();

// Locks and the wait of the panels' done flags.
int chol_create_sync(Environment *env, CholSync **out);   // 0, 1001, 1234, 1809
void chol_free_sync(Environment *env, CholSync **sync);
// Runs the tasks of `run` on its T workers; 0, 1001, or the fork-join's refusal
// handled by finishing on the calling thread (then also 0).
int chol_run_tasks(CholTaskRun *run);
// The parallel solves join a single-panel task to the chain task before it
// (the panel is the parent of the chain's last panel) while the panel reads at
// most this many factor entries in its pulls from panels before the chain:
// about a microsecond of work, well below the cost of handing the chain over
// to another thread at that panel.
constexpr int64_t CHOL_CHAIN_OUTSIDE_ENTRIES = 4096;
// The run's lock (the spin lock or the mutex, as the run chose) and the charge of
// the finished tasks in run order (under the lock).
void chol_run_lock(CholTaskRun *run);
void chol_run_unlock(CholTaskRun *run);
void chol_charge_finished(CholTaskRun *run);
// The count of done-flag changes so far.
// The resumable schedule's sleep (run lock held; returns with it held, after a
// wake-up or a change of the ready set) and its wake-up of `count` sleepers
// (-1 all), owed until the run lock is released by chol_run_unlock.
void chol_run_sleep(CholTaskRun *run);
void chol_run_wake(CholTaskRun *run, int32_t count);
void chol_note_idle_claim();
// A full memory barrier (a locked read-modify-write), after the done flags are cleared.
void chol_full_fence();
// Done flags: set with a full barrier (waking the threads blocked on that flag);
// wait until nonzero (a short spin with the pause hint, then a block on a
// condition that only the setter of this flag signals).
void chol_set_done(CholSync *sync, int32_t *flag, int32_t value);
int32_t chol_wait_done(CholSync *sync, const int32_t *flag);
inline int32_t chol_read_done(const int32_t *flag) {
  return std::atomic_ref<const int32_t>(*flag).load(std::memory_order_acquire);
}
inline int32_t chol_first_of(const int32_t *map, int32_t j) { return map[j] < j ? map[j] : j; }

// Panel pieces.
void chol_assemble_supernode(const FactorSource *src, int32_t f, int32_t c, int32_t w, const int32_t *rows,
                             double *diag_ref, double *pivots, double *block, double *x, WorkCounter *counter);
void chol_factor_block(int32_t f, int32_t c, int32_t w, double *block, double *pivots, double *recip,
                       double *temp, FactorWorkerState *ws, WorkCounter *counter);
void chol_factor_block_shifted(int32_t f, int32_t c, int32_t w, double *block, double *pivots, double *recip,
                               double *temp, FactorWorkerState *ws, WorkCounter *counter);
void chol_solve_diagonal_block(int32_t r, int32_t w, double *rows, const double *diag, const double *recip,
                               double *temp, int32_t kernel_flags, WorkCounter *counter);
// The pivot rule for column k (first column f of its panel): returns the pivot.
double chol_pivot_rule(FactorWorkerState *ws, int32_t k, double p, double a, WorkCounter *counter);
void chol_apply_update(int32_t kernel_choice, int32_t cs, int32_t ws, const int32_t *rs, const double *src_rows,
                       int32_t wt, double *target, const double *d, int32_t p, int32_t q, const int32_t *rel,
                       int32_t *pos, double *scratch, double *block, int32_t kernel_flags, WorkCounter *counter);
void chol_update_packed_triangle(int32_t k, int32_t width, const double *v, const double *wm, int32_t ld,
                                 double *tri, const int32_t *pos, double *spare, double *block,
                                 int32_t kernel_flags, WorkCounter *counter);
void chol_update_supernode(int32_t kernel_choice, int32_t r, int32_t k, int32_t width, const double *v,
                           const double *wm, double *target_rows, int32_t ld, int32_t target_width,
                           const int32_t *row_pos, const int32_t *col_pos, double *spare, double *block,
                           int32_t kernel_flags, WorkCounter *counter);
void chol_update_rectangle_own(int32_t r, int32_t k, int32_t width, const double *v, const double *wm,
                               double *target_rows, int32_t ld, int32_t target_width, const int32_t *row_pos,
                               const int32_t *col_pos, WorkCounter *counter);

// Dense kernels (row-major blocks): C += A·Bᵀ in their orders and blockings.
void chol_kernel_mult_abt(int32_t m, int32_t n, int32_t k, const double *a, const double *b, double *c, int32_t lda,
                         int32_t ldb, int32_t ldc);
void chol_kernel_mult_abt_paired(int32_t m, int32_t n, int32_t k, const double *a, const double *b, double *c,
                                int32_t lda, int32_t ldb, int32_t ldc);
void chol_kernel_update_offdiag(int32_t m, int32_t n, int32_t k, const double *a, const double *b, double *c,
                               int32_t ldb, int32_t ldc, const int32_t *rowmap, const int32_t *colmap,
                               double *pack, double *result, int32_t aligned);
void chol_kernel_update_diag(int32_t n, int32_t k, const double *a, const double *b, double *t, int32_t ldb,
                            const int32_t *map, double *pack, double *result, int32_t aligned,
                            WorkCounter *counter);

// The BLAS routines, held to one thread.  OpenBLAS is loaded at the first
// call; without it both run a plain loop of their own.
bool chol_blas_available();
void chol_blas_dgemm_tn(int32_t m, int32_t n, int32_t k, const double *a, int32_t lda, const double *b,
                        int32_t ldb, double *c, int32_t ldc);
// Column-major C (m×n) = alpha·A·Bᵀ + beta·C with A m×k and B n×k.
void chol_blas_dgemm_nt(int32_t m, int32_t n, int32_t k, double alpha, const double *a, int32_t lda,
                        const double *b, int32_t ldb, double beta, double *c, int32_t ldc);
void chol_blas_dtrsm_llnu(int32_t m, int32_t n, const double *a, int32_t lda, double *b, int32_t ldb);
