// record: the presolve record a problem holds while it is presolved
// (lp->presolve): the reduced problem and the maps between the two index
// spaces, the settings the run was made under, the working model
//     min  c'x + offset   s.t.  row_lo <= A x <= row_hi,  lb <= x <= ub
// (c' = objsen * c, the matrix kept column-wise and row-wise, removed rows and
// columns marked by a negative active count), its change queues, counters and
// the postsolve stack.  The LP drivers read the reduced problem, its dual flag
// and its keep state from here; everything that works on the record is inside
// presolve (presolve/records/record_int.h).
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct vrnlp;
struct PostsolvePool;
struct PoolChunkLink;
struct PostsolveRecord;
struct SosSetStore;
struct ConeRecord;

// One record of the fixed-column and definition list of the mixed-integer
// presolve (a compact record).  count <= 0: column col is fixed at value.
// Otherwise ind[0] tells the role of the record:
//   >= 0  affine definition: col = value + sum_l coef[l] * x[ind[l]] (when
//         ind[0] == col, x[col] on the right is the presolved value of col);
//   -1    col = ceil(max(value, every group sum)), groups closed by a
//         negative index whose coefficient is added to the group;
//   -2    col = floor(min(value, every group sum)), the same groups;
//   -3    split of col with the partner ind[2] (coefficients 0..2);
//   -4    split of col with the partner ind[2], the branch chosen by the
//         sign of x[col] and the flag ind[1] (0 or 2);
//   -5    presolved col = value + sum_{l>=1} coef[l] * x[ind[l]] (crush only);
//   -6    presolved col = x[ind[1]] * x[ind[2]] (crush only);
//   -7    presolved col = a^2 / b with a = x[ind[1]], b = x[ind[2]] (1 for an
//         index of -1) (crush only).
struct ColumnDefinition {
  int col;                    // the column the record defines or fixes
  int count;                  // terms
  double value;               // constant (or the fixed value)
  ColumnDefinition *next;     // the record pushed before this one
  int *ind;                   // [count] term columns or the codes above
  double *coef;               // [count]
  int64_t stack_depth;        // postsolve stack records pushed before this one
};

// Negative column-map codes of a column fixed at one value: -1 and -2 at its
// lower and upper bound at setup with no record, -3 at a value a record
// holds, -6 and -7 at its lower and upper bound at setup with a stack record
// (which also holds the value).  pre_code_setup_bound tells which bound at
// setup a code names: -1 the lower, 1 the upper, 0 none.
inline bool pre_code_is_fixed(int code) { return (code <= -1 && code >= -3) || code == -6 || code == -7; }
inline int pre_code_setup_bound(int code) { return code == -1 || code == -6 ? -1 : code == -2 || code == -7 ? 1 : 0; }

// Maps between the original and the presolved index spaces.
struct CrushMaps {
  int *row_map;   // [orig_rows] presolved row, or negative once removed
  int *col_map;   // [orig_cols] presolved column, or negative once removed
};

// The presolve record a problem holds while it is presolved.
// Marks of PresolveRecord::col_protected: the caller's protected list, an
// integer column of that list that the integer reductions may still move, a
// member of an SOS set, and a column an indicator refers to (its indicator or
// its bounded column).  The indicator mark is its own so that the aggregator,
// which carries the indicators along with a substitution, can lift it and
// nothing else.  A cone member (mark 5) is kept from every reduction that
// reads it as a linear column; only its own bounds tighten, and a member at
// equal bounds is fixed.
constexpr char PRE_MARK_USER = 1, PRE_MARK_USER_INTEGER = 2, PRE_MARK_SOS = 3, PRE_MARK_INDICATOR = 4;
constexpr char PRE_MARK_CONE = 5;

struct PresolveRecord {
  int method;                 // VRN_ALG code the record was built for
  int keep_state;             // nonzero: held for a later call (2: never discarded)
  int dual_formed;            // 1 when the reduced problem is the dual of the original; -1 otherwise
  int interior_replay;        // 1 while postsolve maps back a solution without a basis (a barrier point)
  vrnlp *reduced;             // the presolved problem, or null when everything was eliminated
  CrushMaps maps;             // row_map, col_map

  // Settings copied from the parameters at setup.
  int preind, prepass, reduce, prelinear, aggind, depind, bndstrenind, dual_mode;
  int64_t mask_lp;            // a set bit switches that reduction off
  double eprhs;               // feasibility tolerance
  int display;                // presolve messages on (hidden 1043)
  int queue_on;               // change queues wanted (hidden 1104)
  int range_merge;            // parallel inequality pairs become an equality with a range column (hidden 1079)

  // Dimensions.
  int orig_rows;              // rows of the working model: those loaded, then the ones presolve added
  int orig_struct_rows;       // rows of the problem as loaded (the original space)
  int row_cap;                // capacity of the per-row arrays (at least orig_rows)
  int orig_cols;              // columns of the working model: those loaded, then the ones presolve added
  int orig_struct_cols;       // structural columns of the problem as loaded (the original space)
  int col_cap;                // capacity of the per-column arrays (at least orig_cols)
  int64_t orig_nz;            // matrix entries as loaded
  double obj_sense;           // +1 minimise, -1 maximise

  // The working model.
  // Per-column arrays hold col_cap entries; col_beg holds orig_cols + 1.
  double *obj;                // [orig_cols] c' (minimisation form; changed by substitutions)
  double *obj_mag;            // [orig_cols] the size of the terms each working cost was formed from:
                              // |c_j| as loaded plus the size of every change a substitution made;
                              // the cost's rounding error is a small multiple of it
  double *lb, *ub;            // [orig_cols] working bounds
  double *orig_lb, *orig_ub;  // [orig_struct_cols] the bounds at setup (what map codes -1 and -2 name)
  double *row_lo, *row_hi;    // [orig_rows] working row sides
  double *row_mag;            // [orig_rows] the size of the terms each row's sides were formed from:
                              // their magnitudes as loaded plus the size of every term a fixing or
                              // a substitution moved into them; the sides' rounding error is a
                              // small multiple of it
  double offset;              // objective constant of the working model (minimisation form)
  int64_t *col_beg;           // [orig_cols + 1] column-wise copy
  int *col_ind;               // [col_beg[n]] row of each entry
  double *col_val;            // [col_beg[n]]
  int64_t *row_beg;           // [orig_rows + 1] row-wise copy
  int *row_ind;               // [row_beg[m]] column of each entry
  double *row_val;            // [row_beg[m]]
  int *row_active;            // [orig_rows] active entries; -1 once removed
  int *col_active;            // [orig_cols] active entries; -1 once removed
  char *orig_sense;           // [orig_rows] sense of each row as loaded ('L','G','E','R')

  // Row activity bounds over the active columns (finite parts and the number
  // of infinite contributions), kept current as bounds change.
  double *row_min_act, *row_max_act;  // [orig_rows]
  int *row_min_inf, *row_max_inf;     // [orig_rows]

  // Change queues: a mark and a list per set for rows and columns.
  char *col_mark, *row_mark;          // [orig_cols], [orig_rows]: 1 while queued
  int *col_queue, *row_queue;         // the queued indices
  int col_queue_len, row_queue_len;
  int *cur_cols, *cur_rows;           // the indices the current inner iteration visits
  int cur_cols_len, cur_rows_len;
  int queue_mode;                     // 0 off (every pass visits everything), 1 on
  int pass_count;                     // passes done
  int pass_limit;                     // passes at which presolve ends
  double *reference_x;                // [orig_cols] reference solution, or null
  int reference_violations;           // turnovers that found the reference violated

  // Counters.
  int64_t rows_removed, cols_removed, rows_added, cols_added, substitutions, bound_changes, coefs_changed;
  int trailing_rows;                  // rows at the end the presolve appended (linking and bound rows), left
                                      // out of the clique analysis of the rows
  int aggregator_tries;               // times the aggregator was applied

  // Postsolve.
  PostsolvePool *pool;                // the record pool
  PoolChunkLink *pool_chunks;         // every chunk of the pool, newest first
  PostsolveRecord *stack;             // the postsolve stack, newest first
  int duals_inexact;                  // set by the replay when the duals could not be made exact

  // Row dual bounds (end phase).
  double *row_dual_lb, *row_dual_ub;  // [orig_rows], or null

  Stopwatch clock;                    // time of the run
  WorkCounter *counter;               // the work counter charged

  struct CrushDerived *derived;       // crush maps, built on first use (crush.cpp), or null
  struct CrushDerived *own_derived;   // composed record: the crush maps of its own reductions, into
                                      // the intermediate problem (chain), built on first use, or null

  // Aggregator (aggregator.cpp): growth values per column, kept across its
  // calls; and the row-wise copy as loaded, kept once substitutions have
  // rewritten the matrix copies (the postsolve computes the original rows'
  // activities from it; null while the copies are as loaded).
  double *agg_growth;
  int64_t *loaded_row_beg;
  int *loaded_row_ind;
  double *loaded_row_val;

  char *col_protected;                // [orig_cols] a PRE_MARK_* per column (0 none), or null

  // Bound strengthening of the end phase (implied_bounds.cpp): per column value 2
  // (lower raised) and 1 (upper lowered), or null when nothing changed,
  // and the relaxation the strengthened bounds keep from the implied ones.
  char *strengthened_cols;            // [orig_cols], or null
  double strengthen_tol;

  // Second queue set: the rows and columns changed since the end-of-pass
  // steps last ran (mark 2 while queued); the parallel searches of the end of
  // a pass compare only these and the lines that can be parallel to them.
  char *col_mark2, *row_mark2;        // [orig_cols], [orig_rows], or null without queues
  int *col_queue2, *row_queue2;
  int col_queue2_len, row_queue2_len;

  struct PresolveTaskShare *task_share;  // the parallel task share (task_share.cpp); never null after setup

  // A problem decomposed by Benders (presolved for method 13): the block of
  // each loaded column (0 master, k >= 1 subproblem k), benders_part_len
  // entries; columns presolve adds count as master columns.  Reductions
  // that would mix two blocks in one row, or merge columns, stay off.  Null
  // otherwise.
  int *benders_part;
  int benders_part_len;

  // Further settings the run was made under, compared with the current
  // parameters (with preind, prepass, aggind, depind, reduce, prelinear and
  // method) before a later optimizer call reuses the record.
  int64_t aggfill;            // VRN_PARAM_AGGFILL
  int predual;                // VRN_PARAM_PREDUAL (dual_mode is what the run made of it)
  int qtolinind;              // VRN_PARAM_QTOLININD
  int optimality_target;      // VRN_PARAM_OPTIMALITYTARGET
  int param_1126, param_1125; // hidden parameters 1126 (QP block) and 1125
  double param_3031;          // hidden barrier parameter 3031 (compared exactly)

  // The mixed-integer presolve's var-GCD records (lattice of each column's
  // reachable values), or null; owned by that presolve.
  struct VarGcdRecord *vargcd;
  double epint;               // integrality tolerance (0 for a continuous problem)

  // ---- The mixed-integer presolve (presolve/records/edits.h, presolve/integer/integer.h).
  // Column types ('C' and 'c' continuous; 'B', 'I' and the other letters
  // integer), col_cap entries; null for a continuous problem.  Columns
  // presolve adds are 'C' unless their adder says otherwise.
  char *col_type;
  int *row_int_count;         // [orig_rows] active non-continuous columns per row, or null
  uint64_t mask_mip[2];       // the MIP reduction mask words (hidden 2189, 2200); a set bit switches a step off
  int coeredind;              // coefficient reduction level (VRN_PARAM_COEREDIND, -1 stored as 2; 0 outside MIP)
  // Copies of the hidden parameters that steer the integer reductions.
  int knapsack_lifting;       // hidden 1059
  int singleton_dual_bounds;  // hidden 1069
  int probing;                // hidden 1070
  int substitution_bits;      // hidden 1071
  int clique_presolve;        // hidden 1072
  int final_substitution;     // hidden 1091
  int hydraulic_lifting;      // hidden 1092
  int pair_mode;              // hidden 1094
  int switched_rows_mode;     // hidden MIP 2180 (4 for -1 in the Benders kind)
  int mip_mode;               // the mode the MIP presolve was called with (0, 1, 2)
  int derived_level;          // 0 for the user's own problem, nonzero for a copy the engine derived
  int change_mode;            // change tracking of the MIP passes: 0 off, 1 primal stage, 2 later stages
  // Further structural counters, compared by their sum: [0] SOS sets
  // removed, [1] rows added, [2] other structural reductions (cliques merged,
  // links aggregated, ...).
  int major_counts[3];
  int64_t binaries_made;      // integer columns made binary
  int zero_entries;           // set when coefficients were changed to 0 and the copies await pre_compact_matrix
  // The problem's names for the messages of the integer reductions (borrowed
  // from the problem; null arrays give default names).
  const char *const *col_names, *const *row_names;
  // Rows examined by the coefficient-reduction LP, kept across its calls and
  // across presolves of the problem (presolve/records/coef_lp_store.h); null until first needed.
  struct CoefRowStore *coef_store;

  // The mixed-integer presolve's fixed-column and definition list, newest
  // first (each record one block of the environment's allocator, freed with
  // the record), and the count of postsolve stack records pushed so far
  // (definitions and stack records interleave by it in postsolve).
  ColumnDefinition *definitions;
  int64_t definition_count;
  int64_t stack_len;
  double *fixed_values;       // [orig_cols] the values post_fixed_column_values found (1e75: not fixed), or null

  // The record's copy of the problem's SOS sets (set type 'k' marks a set
  // presolve removed), or null; the SOS map: per SOS set of the problem as
  // loaded, its index in the store (or, once the presolved problem is built,
  // in the presolved problem), -1 once it is gone.  The SOS sets removed are
  // counted in major_counts[0].
  SosSetStore *sos;
  int *sos_map;               // [sos_map_len]
  int sos_map_len;
  uint32_t *col_flags;        // [col_cap] column flag words (0x200 SOS member, 0x400 may be positive,
                              // 0x800 may be negative), or null
  // The record's working indicator set over its columns (column bits 0x1000
  // in an indicator, 0x2000 raising can break one, 0x4000 lowering can), or
  // null (presolve/integer/indicators.cpp).
  struct IndicatorSet *indicators;

  // ---- The quadratic objective carried through the passes, in minimisation
  // form (σQ, σ = obj_sense), when the problem has one: either whole and
  // symmetric by columns (column j's partners in q_ind/q_val slots q_beg[j] ..
  // q_beg[j] + q_cnt[j] - 1, the diagonal entry among them), or, for a
  // separable Q, its diagonal q_diag.  Fixing a column folds its terms into the
  // objective and drops it from its partners' lists.  Per-column arrays hold
  // col_cap entries (q_beg one more).
  int64_t *q_beg;             // [col_cap + 1], or null
  int *q_cnt;                 // [col_cap], or null
  int *q_ind;                 // [q_nonzeros]
  double *q_val;              // [q_nonzeros]
  int64_t q_nonzeros;         // slots of q_ind and q_val
  double *q_diag;             // [col_cap] the separable form, or null
  // The factor form's new rows and columns y_j = √d_j (Lᵀx)_j: q_aux_count of
  // each, from row q_aux_row0 and column q_aux_col0 of the working model on.
  int q_aux_count, q_aux_row0, q_aux_col0;
  // Product columns of a nonconvex objective linearised for global optimality
  // (quadratic/product_columns.cpp): lin_count columns from lin_col0 on, column
  // lin_col0 + t standing for x_a x_b, a = lin_factor[2t], b = lin_factor[2t + 1],
  // with cost lin_coef[t]; lin_count 0 without.
  int lin_col0, lin_count;
  int *lin_factor;            // [2 lin_count]
  double *lin_coef;           // [lin_count]
  int q_strict;               // the convexity test of set-up ran in strict mode
  int q_convex;               // its result

  int merged;                 // 1 once a repeated presolve was composed into this record
  struct vrnlp *chain;        // composed presolve: the intermediate problem (its own record maps it
                              // to reduced), or null
  int *chain_col_map;         // [orig_cols] this record's own map into chain's columns, or null
  int *chain_row_map;         // [orig_rows] the same for rows, or null
  // The affine links a reduction collects before substituting them out
  // (mip/presolve/road.h: pre_ensure_link_forest, pre_aggregate_links); null
  // outside those reductions.
  struct AffineLinkForest *link_forest;
  // The column generators the symmetry step found (in this record's column
  // numbers), kept for the root of the search, which turns them into the
  // presolved problem's symmetry group; the step leaves its release routine
  // beside them, and the record frees them through it.  Null when none.
  void *symmetry_generators;
  void (*release_symmetry_generators)(struct Environment *env, void **list);
  // The cones of a quadratically constrained problem (cone_record.h), or null;
  // the map from the problem's quadratic constraints to the cone slots; whether
  // the dual values of the quadratic constraints are asked for; set when a cone
  // reduction cannot be undone for the duals.
  ConeRecord *cones;
  int32_t *cone_map;
  int qc_duals;
  int irreversible;
};

// Column flag bits of the cones (PresolveRecord::col_flags): a member of a
// cone, a body member, a cone's head.
constexpr uint32_t PRE_COL_IN_CONE = 0x40, PRE_COL_CONE_BODY = 0x80, PRE_COL_CONE_HEAD = 0x100;

// The Benders block of column j of a record presolved for a decomposition
// (see PresolveRecord::benders_part): 0 for a master column and for a column
// presolve added; -1 without a partition.
inline int pre_benders_block(const PresolveRecord *rec, int j) {
  if (!rec->benders_part) return -1;
  return j >= 0 && j < rec->benders_part_len ? rec->benders_part[j] : 0;
}
