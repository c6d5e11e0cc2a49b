// augfactor: the L·D·Lᵀ factor of the augmented system of the QP barrier,
//
//   K = [ diag(d_x) − σ·Q   Aᵀ ; A   diag(d_r) ]   of order n + m,
//
// (columns first, range columns included, then rows; σ the objective sense),
// and of σ·Q alone over its quadratic columns for presolve (kind 'q').
//
// An AugmentedFactor holds the symbolic analysis: a fill-reducing ordering of
// K's graph (columns before rows, so that the negative definite column block is
// eliminated first; or, where that rule fills the rows' Schur complement far
// beyond a one-class ordering, a one-class ordering with K factored as
// quasi-definite), the supernodes it groups the ordered columns into (each
// with its pivot indices first, then its update rows, all as system indices),
// their elimination tree and the size statistics.  Two numeric engines sit
// behind one entry, chol_factor_augmented: with use_indef 1 the IndefFactor of
// indef.h does the numeric work and the solves (set up from the analysis by
// chol_setup_augmented_factor, refactored with an accuracy check and a pivot
// tolerance that escalates 0.001 → 0.01 → 0.1), else the record's own
// left-looking supernodal L·D·Lᵀ with 1×1, 2×2, zero and delayed pivots fills
// the per-supernode blocks of the record itself.
//
// The barrier keeps its iteration state above this area; it hands what the
// factor reads (D and its row-wise copy of A) over in an AugmentedStateView.
// Every allocation goes through the environment's allocator.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;
struct vrnlp;
struct QpData;
struct IndefFactor;

// The kinds of matrix the record factors (the letters of the analysis).
constexpr int AUG_KIND_SYSTEM = 'b';  // the augmented system K (98)
constexpr int AUG_KIND_Q = 'q';       // σ·Q over its quadratic columns (113)

// Codes of a pivot position of the own factor (sn_pivot_kind).
constexpr int32_t AUG_PIVOT_1X1 = 1;       // a 1×1 pivot
constexpr int32_t AUG_PIVOT_2X2 = 2;       // first position of a 2×2 pivot
constexpr int32_t AUG_PIVOT_2X2_SECOND = -1;  // second position of a 2×2 pivot
constexpr int32_t AUG_PIVOT_ZERO = 3;      // a zero pivot (its column of L is 0)
constexpr int32_t AUG_PIVOT_OPEN = -2;     // not yet decided

// The factorization problem.  Index numbering ("system indices"): kind 'b' the
// n columns (range columns included) then node n + r for row r; kind 'q' the
// places in Q's list of quadratic columns.
struct AugmentedFactor {
  int32_t dim;                // order: n + m for kind 'b', Q's quadratic columns for kind 'q'
  int32_t num_supernodes;     // supernodes S
  int32_t *perm;              // [dim] position -> index (the ordering)
  int32_t *inv_perm;          // [dim] index -> position (symbolic phase); own numeric phase: state per
                              //   index, −1 untouched, −2 pivot of the supernode being factored, 1 eliminated
  int32_t *node_supernode;    // [dim] supernode that holds the index as a pivot
  int32_t *sn_rows;           // [per supernode] rows of its front: its pivot indices, then its update rows
  int32_t *entry_counts;      // [dim] per position, the entries the rewritten Q needs (kind 'q'), or null
  int32_t *sn_cols;           // [per supernode] pivot indices (the first sn_cols entries of sn_rowind)
  int32_t **sn_pivot_kind;    // [per supernode] one code per pivot position (AUG_PIVOT_*), or null
  int32_t **sn_rowind;        // [per supernode] system indices of the front's rows
  double **sn_values;         // [per supernode] the front's block: sn_cols columns of sn_rows entries,
                              //   column j at j·sn_rows, entry (r, j) the row at position r; or null
  double *pos_diag;           // [dim] per index, the positive part of its diagonal (assembled, plus the
                              //   positive contributions of the earlier pivots of its supernode)
  double *neg_diag;           // [dim] the negative part likewise (never above 0)
  int32_t *sn_parent;         // [S] parent supernode; S for a root
  int32_t *sn_first_child;    // [S] first child, −1 when none
  int32_t *sn_next_sibling;   // [S] next child of the same parent, −1 ends the list
  double int_space;           // "Integer space required": Σ (rows − cols) over the supernodes
  double factor_nonzeros;     // "Total non-zeros in factor": Σ over the columns of L of their rows
  double factor_flops;        // "Total FP ops to factor": Σ over the columns of L of their rows squared
  int64_t entry_total;        // entries of the rewritten Q (kind 'q', with entry_counts)
  int32_t use_indef;          // 1: the numeric factor and the solves are the IndefFactor's
  int32_t quasi_definite;     // 1: the ordering is one class (chol_order_augmented_least_work) and the
                              //   IndefFactor factors K as quasi-definite (indef.h)
  IndefFactor *indef;         // the IndefFactor when use_indef is 1 (chol_setup_augmented_factor), else null
};

// What the factor reads of the augmented barrier's iteration state, as plain
// arrays the barrier owns.
struct AugmentedStateView {
  const double *diag;       // D of K: n + m doubles in the system numbering
  const int64_t *row_beg;   // A row-wise: m + 1 starts (null when m = 0)
  const int32_t *row_col;   // column of each entry of the row-wise copy, ascending within a row
  const double *row_val;    // value of each entry of the row-wise copy
  int32_t *quad_col;        // [n] 1 when the column carries a quadratic term (set by the ordering)
};

// ---------------------------------------------------------------------------
// The record (augment_record.cpp)

// An empty record for dimension hint h (n + m for the barrier, Q's quadratic
// columns for kind 'q'): pointers null, counts 0, pos_diag/neg_diag one
// zero-filled block of 2h doubles, perm/inv_perm one block of 2h ints,
// use_indef 0.  0, or 1001 (*out keeps what was allocated, for
// chol_free_augmented_factor).
int chol_create_augmented_factor(Environment *env, AugmentedFactor **out, int32_t h);
// Frees each supernode's block and pivot codes and, with use_indef 1, the
// IndefFactor (the symbolic part stays).
void chol_free_augmented_numeric(Environment *env, AugmentedFactor *factor);
// The numbers of positive, negative and zero pivots of the last factorization
// (a 2×2 pivot counts one of each sign).
void chol_augmented_inertia(Environment *env, const AugmentedFactor *factor, int32_t *positive, int32_t *negative,
                           int32_t *zero);
// The numeric factorization of K (kind 'b', `state` its D and row copy) or of
// σ·Q (kind 'q', state null, include_q 0): the IndefFactor's with use_indef 1
// (chol_factor_augmented_system), else the record's own.  A quasi-definite
// factor with an entry that is not finite goes back to the columns-first
// order (chol_refactor_columns_first).  0 or a status.
int chol_factor_augmented(Environment *env, vrnlp *lp, const AugmentedStateView *state, AugmentedFactor *factor,
                         int include_q, int kind);

// ---------------------------------------------------------------------------
// The symbolic phase (augment_symbolic.cpp)

// Orders K's graph into factor->perm: column nodes (class 0) before row nodes
// (class 1), a dense column (entries / 5 above the average column's) with the
// rows; with include_q and a general Q its off-diagonal structure joins the
// columns' lists.  Sets state->quad_col.  0, 1001 or the ordering's status.
int chol_order_augmented_system(Environment *env, vrnlp *lp, AugmentedStateView *state, AugmentedFactor *factor,
                               int include_q);
// Orders and analyses K for its factor of least work.  The ordering first is
// chol_order_augmented_system's (columns before rows); when its factor would
// take more than kQuasiDefiniteTrialOps operations and `allow_quasi_definite`
// (the IndefFactor road under a convex target), K's graph is also ordered as
// one class, by minimum degree and by nested dissection, and the cheaper of
// the two is kept when the columns-first factor needs kQuasiDefiniteGain
// times its operations or more: the columns-first rule then fills the rows'
// Schur complement, and a one-class order is stable only for a quasi-definite
// K, so factor->quasi_definite is set (the IndefFactor then regularises its
// pivots, indef.h).  Prints the statistics of the analysis kept when
// `print`.  0, 1001 or the ordering's status.
constexpr double kQuasiDefiniteTrialOps = 2e8;
constexpr double kQuasiDefiniteGain = 4;
// The regularisations of the quasi-definite factor: a column pivot above
// −kQuasiDefiniteRegPrimal becomes −kQuasiDefiniteRegPrimal, a row pivot below
// kQuasiDefiniteRegDual becomes kQuasiDefiniteRegDual.
constexpr double kQuasiDefiniteRegPrimal = 1e-8;
constexpr double kQuasiDefiniteRegDual = 1e-8;
// The share of a right-hand side's 1-norm below which a direction solved
// with a quasi-definite factor is as exact as its data allow.
constexpr double kQuasiDefiniteMiss = 1e-14;
int chol_order_augmented_least_work(Environment *env, vrnlp *lp, AugmentedStateView *state, AugmentedFactor *factor,
                                    int include_q, int print, int allow_quasi_definite);
// The choice of chol_order_augmented_least_work, process-wide: 0 (the
// default) by the operations as above, 1 the cheaper one-class ordering and
// the quasi-definite factor whenever they are allowed, whatever the sizes
// (for the tests and benchmarks of that road).  Set it before the runs it is
// meant for.
void chol_set_quasi_definite_choice(int mode);
// Orders the graph of Q over its quadratic columns into the perm of the
// QpData's augmented factor (made beforehand with Q's dimension).  0, 1001,
// 1004 without that factor, or the ordering's status.
int chol_order_q_matrix(Environment *env, QpData *qp);
// The symbolic factorization in perm's order: supernodes, row lists, tree and
// statistics; kind 'b' (state supplies the row copy) or 'q' (state null).
// With `print` and VRN_PARAM_BARDISPLAY above 0 the statistics go to the
// results channel.  Frees an earlier analysis first.  0 or 1001.
int chol_analyze_augmented_factor(Environment *env, vrnlp *lp, const AugmentedStateView *state,
                                 AugmentedFactor *factor, int include_q, int print, int kind);
// Frees the row lists and the symbolic arrays (the blocks and pivot codes the
// numeric phase hung on them are chol_free_augmented_numeric's).
void chol_free_augmented_symbolic(Environment *env, AugmentedFactor *factor);

// ---------------------------------------------------------------------------
// The IndefFactor road (augment_glue.cpp)

// Amalgamation of the IndefFactor's supernodes (off unless switched on): the
// merged fronts still cost the end game of some QPs its accuracy, so the
// switch serves the benchmarks and the tests that measure it.  Process-wide;
// set it before the runs it is meant for.
void chol_set_supernode_amalgamation(int on);
int chol_supernode_amalgamation();

// Builds the IndefFactor for the record's partition, amalgamated child into
// parent when the amalgamation switch is on (pivot tolerance from hidden
// barrier parameter 3028, tiny-pivot scale from 3035) and loads K with the
// state's D; with_q includes Q.  0 or 1001; on failure indef is released.
int chol_setup_augmented_factor(Environment *env, vrnlp *lp, const AugmentedStateView *state,
                                AugmentedFactor *factor, int with_q);
// Installs the state's current D and refactors until the factor passes its
// accuracy check or the pivot tolerance has reached 0.1.  0 or a status.
int chol_factor_augmented_system(Environment *env, const AugmentedStateView *state, AugmentedFactor *factor);
// A quasi-definite factor's way back to the columns-first order: the
// IndefFactor is released, K ordered columns first and analysed again
// (statistics not printed), set up with the pivoting factor and the Q terms
// it had, and factored for the state's D.  chol_factor_augmented takes it
// when a quasi-definite factor has an entry that is not finite, the augmented
// barrier when a direction solved with one still misses its system after the
// refinements.  The problem is only read.  0 or a status.
int chol_refactor_columns_first(Environment *env, const vrnlp *lp, const AugmentedStateView *state,
                                AugmentedFactor *factor);
// v (dim doubles, system numbering) becomes K⁻¹·v by the refined solve.  0 or 1001.
int chol_solve_augmented_system(Environment *env, AugmentedFactor *factor, double *v);
// Releases the record's IndefFactor and nulls the slot.
void chol_release_indef_factor(Environment *env, AugmentedFactor *factor);
// Releases the record whole (blocks, IndefFactor, symbolic part, arrays) and
// nulls the pointer; a null record is ignored.
void chol_free_augmented_factor(Environment *env, AugmentedFactor **factor);

// ---------------------------------------------------------------------------
// The own numeric engine (augment_own*.cpp)

// The own left-looking supernodal L·D·Lᵀ (chol_factor_augmented with
// use_indef 0): every supernode's front assembled, updated by its descendants
// and pivoted; u is hidden barrier parameter 3028.  0 or a status.
int chol_factor_augmented_own(Environment *env, vrnlp *lp, const AugmentedStateView *state, AugmentedFactor *factor,
                             int include_q, int kind);
// Assembles supernode s's front (posmap: index -> front position, −1 outside)
// and eliminates its pivots with threshold u.  0 or a status.
int chol_factor_augmented_front(Environment *env, vrnlp *lp, const AugmentedStateView *state,
                               AugmentedFactor *factor, int32_t s, int32_t *posmap, double u, int include_q,
                               int kind);
// Chooses the pivot at position `pos` of supernode s (n the problem's column
// count): a 1×1, 2×2 or zero pivot, or delays columns to the parent.  0 or 1001.
int chol_choose_augmented_pivot(Environment *env, AugmentedFactor *factor, int32_t n, int32_t s, int32_t pos,
                               double u);
// Symmetric interchange of positions a and b of supernode s.
void chol_swap_augmented_positions(AugmentedFactor *factor, int32_t s, int32_t a, int32_t b, WorkCounter *counter);
