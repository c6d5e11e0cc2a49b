// optimizer_services: what presolve and postsolve ask of the optimizers that stand
// above them — the quadratic-objective optimizer (what set-up reads of Q and
// its Cholesky factor, the quadratic part of objective values and reduced
// costs), the quadratically constrained optimizer (the cone analysis set-up
// plans, the cone presolve and the postsolve of a cone solution), and the
// postsolve of the QP presolve.  The mixed-integer postsolve is the MIP driver's own call.
//
// Presolve sits below those optimizers, so it declares here what it calls and
// each owner defines it (qp/ and qcp/).  The indefinite factorization of Q
// belongs to chol/ (chol/q_factor.h), below presolve.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct QpData;
struct WorkCounter;
struct PresolveRecord;
struct Qconstr;
struct QconstrSet;
struct ConeDisaggregation;

// ---- The quadratic objective (qp/)

// What set-up reads of Q and of its Cholesky factor (the factor fields are
// meaningful when has_factor is set).
struct QpSummary {
  int separable;                 // Q is diagonal (kept per column)
  int quad_cols;                 // columns that appear in Q
  int neg_diag_cols;             // structural columns whose diagonal coefficient times the sense is negative
  int has_factor;                // the Cholesky factor of Q exists
  int factor_dim;                // its dimension
  int64_t factor_nz;             // its nonzeros
  double factor_min_perturbation;  // its smallest diagonal perturbation (<= 0)
  double factor_dropped;         // the largest magnitude its zero pivots left out of s·Q, relative to
                                 // Q's largest diagonal magnitude (0: L·D·Lᵀ is s·Q)
  int factor_pivot_stat;         // its pivot statistic
};

// The summary of Q, the factor of Q and its convexity test, reached through a
// table that the QP optimizer fills when the library is loaded (an entry left
// null answers as a build without one: Q separable, nothing to factor, Q
// convex).
struct PresolveQpServices {
  // Builds the Cholesky factor of s·Q (s = objsen), replacing a held one: 0,
  // 1001, or 11, 25, 13 when stopped.
  int (*factor_q)(Environment *env, QpData *q, int objsen);
  // 1 when Q is convex for the objective sense: diagonal entries times the
  // sense at least -1e-10 (strict) or -1e-6 times Q's largest diagonal
  // magnitude, then the pivots of a held factor (without one: 1 when the
  // problem holds presolve data).
  int (*check_q_convex)(const vrnlp *lp, int strict, WorkCounter *counter);
  // Fills *out for lp's quadratic objective; all zero (separable) without one.
  void (*q_summary)(const vrnlp *lp, QpSummary *out);
  // Column k (in factor order) of the held factor L·D·Lᵀ of s·Q: *count
  // entries, first the pivot d_k, then the entries of L below it, each with
  // the problem column its factor row stands for (cols, values need room for
  // the factor's dimension).  0, or -1 without a held factor or for k outside.
  int (*factor_column)(const vrnlp *lp, int k, int *count, int *cols, double *values, WorkCounter *counter);
};
extern PresolveQpServices pre_qp_services;
// 1 when every quadratic term involves a column whose bounds differ by at
// most 1e-10.
int qp_quad_terms_fixed(const vrnlp *lp, WorkCounter *counter);

// ---- Quadratic constraints (qcp/)

// The cone analysis of the quadratic constraints (and of a quadratic
// objective) that presolve set-up plans: one entry per constraint that becomes
// a cone, what the cones add to the working copy, and the objective changes.
struct ConeAnalysis {
  int entry_count;          // entries (constraints, and the objective when it becomes a cone)
  int noncone_count;        // entries that are no cone
  int64_t member_count;     // cone members over all entries
  int objective_entry;      // the objective's entry, or -1
  int objective_absorbed;   // 1 when the objective's quadratic terms all went into obj_constant and obj_adjust
  int added_cols;           // columns the cones add
  int added_rows;           // rows they add
  int64_t added_nz;         // nonzeros they add
  double obj_constant;      // objective constant the cones move out
  double *obj_adjust;       // [ncols] changes to the linear objective, or null
  int64_t *col_use;         // [ncols] entries each column is a member of
  int64_t *entry_size;      // [entry_count] members of each entry
  int *entry_kind;          // [entry_count] QC_ENTRY_...
  Qconstr **entries;        // [entry_count] the entries' forms
};
// Kinds of an analysis entry.
enum { QC_ENTRY_FACTORED = 0, QC_ENTRY_DIAGONAL = 1, QC_ENTRY_PLAIN_CONE = 2, QC_ENTRY_LINEAR = -1, QC_ENTRY_EMPTY = -2 };

// What presolve asks of the quadratic-constraint optimizer, reached through a
// table that the optimizer fills when the library is loaded.  A null entry
// answers as a build without quadratic constraints: nothing is analysed,
// nothing loaded or reduced, and the postsolve of a cone solution is
// unsupported (1811).
struct PresolveQcServices {
  // Builds the analysis of lp's nqc constraints (has_q: the objective has Q;
  // substitute: primal reductions allowed; lb, ub tightened bounds or null).
  int (*build_cone_analysis)(Environment *env, vrnlp *lp, int has_q, int nqc, int ncols, ConeAnalysis **out,
                             int substitute, const double *lb, const double *ub, PresolveRecord *rec);
  // Classifies the entries (make_psd: binary entries may be convexified); sets
  // *objective_cone when the objective becomes a cone.
  int (*classify_cone_entries)(Environment *env, vrnlp *lp, const double *lb, const double *ub, int make_psd,
                               ConeAnalysis *an, PresolveRecord *rec, int *objective_cone);
  // Frees an analysis and nulls the pointer.
  void (*free_cone_analysis)(Environment *env, ConeAnalysis **an);
  // Loads the analysed cones into the presolve record's working copy.
  int (*load_cones_into_presolve)(Environment *env, PresolveRecord *rec, ConeAnalysis *an);
  // The bound reductions of the cones in the working bounds.
  int (*presolve_cone_bounds)(Environment *env, PresolveRecord *rec, double *lb, double *ub);
  // Compacts the cone record to the presolved problem's presolved_cols columns.
  int (*compact_cone_record)(Environment *env, vrnlp *lp, int presolved_cols);
  // The cones of the presolved problem as quadratic constraints in *out.
  int (*reformulate_cones)(Environment *env, vrnlp *lp, int *cols, int *rows, QconstrSet **out);
  // The postsolve of a cone solution (post_unpresolve's mode 3).
  int (*uncrush_solution)(Environment *env, vrnlp *lp);
  // The cone disaggregation of a mixed-integer presolve, after the cone
  // record is compacted: new columns in the record's working model (*cols,
  // the presolved column count, grows by them) and *out the record in
  // building form, or null (qc_disaggregate_cones).
  int (*disaggregate_cones)(Environment *env, vrnlp *lp, int *cols, int rows, ConeDisaggregation **out);
  // The record's rows added to the presolved problem lp, the record hung on
  // its quadratic-constraint set (qc_disagg_install_rows).
  int (*disagg_install_rows)(Environment *env, vrnlp *lp, ConeDisaggregation **slot);
};
extern PresolveQcServices pre_qc_services;   // defined in postsolve.cpp

// ---- The barrier (barrier/): its dense-column cost model, with which the
// dual decision compares the normal matrices of the LP and of its dual.  The
// barrier area fills this table when the library is loaded; without it the
// decision keeps the primal.  The arguments are those of the barrier's own
// routines: m the matrix rows, histogram[k] the columns of length k (0..m),
// fill[k] the fill they cause.
struct PresolveBarrierServices {
  // bar_dense_choose_threshold: the threshold of the cheapest dense-column
  // choice and its cost.
  int64_t (*choose_threshold)(int32_t m, const int64_t *histogram, const double *fill, int64_t *threshold,
                              double *cost, int strength, WorkCounter *counter);
  // bar_dense_estimate_fill: the exact fill of A·Aᵀ by column length from the
  // matrix by columns and by rows (lengths from the ranges when col_len is
  // null).  0 or 1001.
  int (*estimate_fill)(Environment *env, const int64_t *histogram, double *fill, int32_t n, const int32_t *col_len,
                       const int64_t *col_beg, const int64_t *col_end, const int32_t *row_ind, int32_t m,
                       const int32_t *row_len, const int64_t *row_beg, const int64_t *row_end, const int32_t *row_col,
                       int64_t base_threshold);
  // bar_dense_base_threshold: the length from which columns count as long.
  int64_t (*base_threshold)(int32_t m, const int64_t *histogram, WorkCounter *counter);
};
extern PresolveBarrierServices pre_barrier_services;


// ---- Benders decomposition (benders/): a problem decomposed by its column
// partition is presolved with the reductions kept inside one block, and its
// presolved problem gets the partition over the presolved columns.  The
// Benders area fills this table when the library is loaded; without it no
// problem has a partition.
struct BendersData;
struct PresolveBendersServices {
  // The per-column partition (0 master, k >= 1 subproblem k) of a decomposed
  // problem (not a master) and its length, or null.
  const int *(*partition)(const vrnlp *lp, int *count);
  // The record of lp's presolved problem: colMap[j] is the presolved column
  // of column j of lp (negative when removed), presolvedColumns the presolved
  // column count.  0 or 1001.
  int (*crush)(Environment *env, const vrnlp *lp, const int *colMap, int presolvedColumns, BendersData **out);
};
extern PresolveBendersServices pre_benders_services;   // defined in record.cpp
