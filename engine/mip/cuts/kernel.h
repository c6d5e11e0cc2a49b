// kernel: the cut kernel -- the separation context, the sparse inequality,
// the base-inequality driver with its generator dispatcher, the inequality
// services of the separators and the appending of rows to a context.
//
// The cut side works in an extended space: structural columns 0 .. ncols-1,
// then the slack of row i at ncols + i.  Row i of a context reads
//     sum_j a_ij x_j + d_i * s_i = rhs_i ,   s_i >= 0,
// with d_i = +1 for an 'L' row, -1 for a 'G' row and no slack for an 'E' row,
// so every inequality of the kernel is an 'L' inequality  a.v <= rhs  over the
// extended space, and substituting a slack by its row turns it back into the
// structural form.  A coefficient of magnitude at most 1e-10 counts as zero, a
// variable whose bounds differ by at most 1e-10 as fixed.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct WorkCounter;
struct VarGcdRecord;
struct CutSet;
struct SparseInequality;
struct Stopwatch;

// Work-array groups of cut_ensure_work_arrays (bits of `groups`).
constexpr int CUT_WS_KNAPSACK = 1;   // knapsack-cover generators
constexpr int CUT_WS_GUB = 2;        // GUB-cover generator
constexpr int CUT_WS_FLOW = 4;       // flow-cover generator
constexpr int CUT_WS_MIR = 8;        // complemented MIR, Gomory, strong Chvatal-Gomory
constexpr int CUT_WS_FLOWPATH = 16;  // flow-path separator

constexpr int CUT_RANK_LOCAL = 2100000000;   // rank of node-local rows and implication rows
constexpr int CUT_ORIGIN_NONE = 2100000000;  // origin of an inequality that is no context row

// The per-round working copy of the LP being separated.  Per-variable arrays
// have `dim` = ncols + nrows entries (ncols + row_capacity once grown).
struct SeparationContext {
  VarGcdRecord *gcd_maps;      // the MIP object's lattice maps of the columns, or null
  int32_t at_node;             // 1: serves a node LP and owns its row copy; 0: borrows the model's
  int32_t in_node_rounds;      // the creator's flag, kept unchanged
  int32_t ncols;               // structural columns
  int32_t nrows_created;       // rows at creation
  int32_t nrows;               // current rows (grows by appended rows)
  int32_t row_capacity;        // rows the per-row arrays hold
  int32_t model_rows;          // rows of the model (MIP object); bound arrays hold their slacks
  int32_t dim;                 // ncols + nrows
  int32_t ws_knap_cap;         // entries of the knapsack group's double array
  int32_t ws_flowpath_cap;     // entries of the flow-path group's sized arrays
  int32_t ws_gub_cap;          // entries of the GUB group's sized arrays
  int32_t ws_groups;           // bit set of the work-array groups requested
  int32_t ws_gub_state;        // 0 after the GUB arrays were regrown
  int32_t ws_flowpath_state;   // 0 after the flow-path arrays were regrown
  int32_t writeback_bounds;    // 1: loading stores tightened slack upper bounds into the MIP object
  int32_t ws_dim;              // dimension the work arrays were sized for (0: none)
  // Work arrays of the groups, null until requested (shared between groups:
  // ws_int[0] and ws_dbl[0..4] serve every group).
  int32_t *ws_int[9];          // [ws_dim] int scratch arrays
  double *ws_dbl[9];           // [ws_dim] double scratch arrays
  char *ws_char;               // [ws_dim] char scratch array (MIR group)
  double *ws_zero;             // [ws_dim] zero-filled double array (kept zero by its users)
  double *ws_knap;             // [ws_knap_cap] the knapsack group's array of 2*ncols
  int32_t *ws_gub_sized[2];    // [ws_gub_cap] GUB group's sized arrays
  int32_t *ws_fp_int[3];       // [ws_flowpath_cap] flow-path group's sized int arrays
  double *ws_fp_dbl[2];        // [max(ws_dim, ws_flowpath_cap)] flow-path group's sized double arrays
  int32_t *changed_list;       // [dim] variables whose bounds tightening changed, or null
  double *ws_lift;             // [ws_lift_cap] lifting table of the knapsack covers, grown on demand
  int64_t ws_lift_cap;         // entries of ws_lift
  // The row-wise copy: entries of row i in [row_beg[i], row_end[i]); the
  // structural entries first (binaries, integers by decreasing |a|, then
  // continuous), then the slack entry of an 'L' (+1) or 'G' (-1) row.
  int64_t *row_beg;            // [row_capacity] start of each row
  int64_t *row_end;            // [row_capacity] end of each row, slack included
  int32_t *row_ind;            // [nnz_capacity] variable of each entry
  double *row_val;             // [nnz_capacity] coefficient of each entry
  double *row_rhs;             // [row_capacity] right-hand sides
  char *row_sense;             // [row_capacity] 'L', 'G' or 'E'
  char *ctype;                 // [dim] 'B', 'I', 'C' of columns and slacks
  int32_t *row_ind_copy;       // private writable copy of row_ind (alias at a node)
  double *row_val_copy;        // private writable copy of row_val (alias at a node)
  int64_t nnz_created;         // entries at creation of a node copy
  int64_t nnz;                 // current entries
  int64_t nnz_capacity;        // entries the entry arrays hold (node copies)
  int32_t *row_rank;           // [row_capacity] rank of each row
  double *lb, *ub;             // [dim] global bounds of columns and slacks
  double *node_lb, *node_ub;   // [dim] bounds at the current node, null until prepared
  int32_t *vub_partner;        // [dim] binary k of x_j <= ub_j x_k, or -1
  double *x;                   // [dim] the LP point, slacks included
  double *x_incumbent;         // [dim] the incumbent with slacks, or null
  double *dual;                // [dim] reduced costs, then row duals, or null
  int32_t *basis;              // [dim] basis statuses of columns, then rows, or null
  SparseInequality *driver_cand, *driver_best;  // the two buffers of the base-row driver
  int32_t owns_rows;           // 1 when row_beg .. ctype belong to the context
};

// --- the separation context -------------------------------------------------
int cut_create_sep_context(Environment *env, SeparationContext **out, vrnlp *problem, vrnlp *lp, MipObject *mip,
                           int at_node, int in_node_rounds);
int cut_load_sep_context(Environment *env, SeparationContext *ctx, vrnlp *problem, vrnlp *lp, MipObject *mip,
                         MipSearchRecord *state);
int cut_load_rows_and_bounds(Environment *env, SeparationContext *ctx, vrnlp *problem, vrnlp *lp, MipObject *mip,
                             MipSearchRecord *state);
int cut_load_partners(Environment *env, SeparationContext *ctx, vrnlp *problem, vrnlp *lp, MipObject *mip,
                      MipSearchRecord *state);
int cut_load_point(Environment *env, SeparationContext *ctx, vrnlp *problem, vrnlp *lp, MipObject *mip,
                   MipSearchRecord *state);
int cut_load_duals(Environment *env, SeparationContext *ctx, vrnlp *problem, vrnlp *lp, MipObject *mip,
                   MipSearchRecord *state);
int cut_load_basis(Environment *env, SeparationContext *ctx, vrnlp *problem, vrnlp *lp, MipObject *mip,
                   MipSearchRecord *state);
// node_lb/node_ub: column bounds at the current node (the MIP object's node
// bounds; the LP's own without one), slack bounds from them.
int cut_prepare_variable_bounds(Environment *env, SeparationContext *ctx, MipObject *mip, vrnlp *lp,
                                MipSearchRecord *state);
int cut_ensure_work_arrays(Environment *env, SeparationContext *ctx, int size, int flowpath_size, int groups);
int cut_copy_row_entries(Environment *env, SeparationContext *ctx);
void cut_free_work_arrays(Environment *env, SeparationContext *ctx);
void cut_free_sep_context(Environment *env, SeparationContext **ctx_p);
// Slack bounds of rows [first, last) from column bounds cl/cu into sl/su:
// lower 0, upper from the row's largest possible slack value (1e20 when an
// unbounded column is needed), rounded down for an integral slack.
void cut_compute_slack_bounds(const SeparationContext *ctx, const double *cl, const double *cu, int first, int last,
                              double *sl, double *su, WorkCounter *counter);
// Slack values of rows [first, last) at the structural point v (written into v).
void cut_compute_slack_values(const SeparationContext *ctx, double *v, int first, int last, WorkCounter *counter);

// --- the sparse inequality ----------------------------------------------------
struct SparseInequality {
  int32_t ncols, nrows;   // context dimensions at creation
  int32_t *ind;           // [nnz] variable of each entry
  double *val;            // [nnz] coefficient of each entry
  int32_t *pos;           // [ncols + nrows] position of a variable's entry, or -1
  int32_t indexed;        // 1: pos describes the entries; 0: pos all -1
  int32_t nnz;            // entries
  double rhs;             // right-hand side
  int32_t rank;           // rank of the inequality
  int32_t origin;         // 0 fresh; k>0 row k-1; -k row k-1 times -1; CUT_ORIGIN_NONE otherwise
};

int cut_create_inequality(Environment *env, SparseInequality **out, const SeparationContext *ctx);
void cut_free_inequality(Environment *env, SparseInequality **ineq_p);
void cut_clear_inequality(SparseInequality *q, WorkCounter *counter);
void cut_copy_inequality(SparseInequality *dst, const SparseInequality *src, WorkCounter *counter);
void cut_add_coefficient(SparseInequality *q, int j, WorkCounter *counter, double v);
void cut_set_coefficient(SparseInequality *q, int j, WorkCounter *counter, double v);
double cut_get_coefficient(SparseInequality *q, int j, WorkCounter *counter);
double cut_add_rhs(SparseInequality *q, double v);
double cut_set_rhs(SparseInequality *q, double v);
int cut_raise_rank(SparseInequality *q, int r);
int32_t *cut_position_map(SparseInequality *q, WorkCounter *counter);
const int32_t *cut_inequality_indices(const SparseInequality *q);
const double *cut_inequality_values(const SparseInequality *q);
int cut_inequality_nnz(const SparseInequality *q);
double cut_inequality_rhs(const SparseInequality *q);
int cut_inequality_rank(const SparseInequality *q);
void cut_inequality_origin(const SparseInequality *q, int *row, char *sense);
double cut_max_abs_coefficient(const SparseInequality *q, WorkCounter *counter);
void cut_coefficient_range(const SparseInequality *q, double *min_abs, double *max_abs, WorkCounter *counter);
double cut_activity(const SparseInequality *q, const double *v, WorkCounter *counter);
double cut_inequality_violation(const SparseInequality *q, const double *v, WorkCounter *counter);
void cut_scale_inequality(SparseInequality *q, WorkCounter *counter, double f);
void cut_sort_inequality(SparseInequality *q, WorkCounter *counter);
// Compacts the generators' term list (col, coef, status; where[col] is the
// position of a column's term) to the terms with |coef| > 1e-10, keeping
// their order and repointing where; the kept count.
int cut_compact_terms(int n, int32_t *col, double *coef, int32_t *status, int32_t *where);
// The score of the inequality as an 'L' cut at x (cut_score of the pool).
double cut_score_inequality_as_cut(const SparseInequality *q, const double *x, const double *x_incumbent,
                                   const double *lb, const double *ub, const double *dual, double t,
                                   double *violation, double *max_coef, double *norm, WorkCounter *counter);

// Row arithmetic against a loaded context.
double cut_add_row_multiple(SparseInequality *q, const SeparationContext *ctx, int row, WorkCounter *counter,
                            double mult);
void cut_substitute_slacks(SparseInequality *q, const SeparationContext *ctx, WorkCounter *counter);
void cut_substitute_negative_slacks(SparseInequality *q, const SeparationContext *ctx, WorkCounter *counter);
double cut_drop_small_coefficients(SparseInequality *q, const SeparationContext *ctx, int *all_dropped,
                                   WorkCounter *counter, double threshold);
double cut_drop_small_ranges(SparseInequality *q, const SeparationContext *ctx, int *changed, WorkCounter *counter,
                             double threshold);
double cut_make_infeasibility_inequality(SparseInequality *q, const SeparationContext *ctx, WorkCounter *counter);

// --- the base-inequality driver and the dispatcher ------------------------------
// Generator kinds (bit k of a kind mask selects kind k).
enum CutGeneratorKind : int {
  CUT_GEN_GUB_COVER = 0,
  CUT_GEN_KNAPSACK_COVER = 1,
  CUT_GEN_LOCAL_KNAPSACK_COVER = 2,
  CUT_GEN_CMIR = 3,
  CUT_GEN_GOMORY = 4,
  CUT_GEN_STRONG_CG = 5,
  CUT_GEN_FLOW_COVER = 6,
};
constexpr int CUT_TYPE_FROM_KIND = 31;  // cut type that follows the generator kind
// The cut type of a kind's cuts (node-log table index).
int cut_kind_cut_type(int kind);
// The tolerances of a quality argument: (min_frac, min_viol) of kinds 3-5, the
// violation tolerance of kind 6 and the tolerance of kinds 0-2.
void cut_kind_tolerances(double quality, double *min_frac, double *min_viol, double *flow_viol, double *cover_tol);

int cut_dispatch_generator(Environment *env, MipObject *mip, SeparationContext *ctx, const SparseInequality *base,
                           const double *x, const double *dual, double theta, double quality, const int32_t *basis,
                           const int32_t *aux, int kind, SparseInequality *cut, double *out_delta,
                           double *out_violation);
int cut_best_of_kinds(Environment *env, MipObject *mip, SeparationContext *ctx, SparseInequality *base, int ndir,
                      const double *x, double theta, double quality, const double *x_incumbent, const double *lb,
                      const double *ub, const double *dual, const int32_t *basis, const int32_t *aux, int kinds,
                      SparseInequality **best, int *best_kind, double *delta, double *best_violation);
int cut_best_of_kinds_copy(Environment *env, MipObject *mip, SeparationContext *ctx, SparseInequality *base,
                           int ndir, const double *x, double theta, double quality, const double *x_incumbent,
                           const double *lb, const double *ub, const double *dual, const int32_t *basis,
                           const int32_t *aux, int kinds, SparseInequality *dst, int *best_kind, double *delta,
                           double *best_violation);
int cut_separate_base_row(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset,
                          SparseInequality *base, int ndir, double theta, double quality, const double *x,
                          const double *x_incumbent, const double *lb, const double *ub, const double *dual,
                          const int32_t *basis, const int32_t *aux, int kinds, int cut_type, int *best_kind,
                          double *delta, double *best_violation, int *ncuts, int64_t *nnz);
int cut_separate_with_kind(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset,
                           SparseInequality *base, const double *x, double theta, double quality,
                           const double *dual, const int32_t *basis, const int32_t *aux, int kind, int cut_type,
                           double *delta, double *violation, int *ncuts, int64_t *nnz);
int cut_separate_first_kind(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset,
                            SparseInequality *base, int ndir, double theta, double quality, const double *x,
                            const double *dual, const int32_t *basis, const int32_t *aux, int kinds, int cut_type,
                            int *first_kind, double *delta, double *max_violation, int *ncuts, int64_t *nnz);
int cut_separate_all_kinds(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset,
                           SparseInequality *base, int ndir, double theta, double quality, const double *x,
                           const double *dual, const int32_t *basis, const int32_t *aux, int kinds, int cut_type,
                           int *kinds_added, double *delta, double *max_violation, int *ncuts, int64_t *nnz);
int cut_add_inequality_as_cut(Environment *env, SeparationContext *ctx, CutSet *cutset, SparseInequality *ineq,
                              int cut_type, int *ncuts, int64_t *nnz);
void cut_strengthen_inequality(Environment *env, SparseInequality *ineq, SeparationContext *ctx, int mode);
int cut_add_inequality_to_cutset(Environment *env, SparseInequality *ineq, CutSet *cutset, int cut_type,
                                 int *not_added, int *position);
struct CutPool;
// Adds the inequality unchanged to one slot of the cut manager (ratio limit
// `limit`), then clears it; *not_added 1 for a duplicate, a refused cut or no
// manager, *rejected 1 when the slot refused it.
int cut_add_inequality_to_slot(Environment *env, SparseInequality *ineq, CutPool *manager, int slot, int cut_type,
                               int *not_added, double limit, int *position, int *rejected);

// --- generators -------------------------------------------------------------------
int cut_gen_cmir(Environment *env, SeparationContext *ctx, const SparseInequality *base, const double *x,
                 SparseInequality *cut, double *out_delta, double theta, double min_frac, double min_viol,
                 double *out_violation, WorkCounter *counter);
int cut_gen_gomory(Environment *env, SeparationContext *ctx, const SparseInequality *base, const double *x,
                   const int32_t *basis, const int32_t *status_override, double min_frac, double min_viol,
                   SparseInequality *cut, double *out_violation, WorkCounter *counter);
int cut_gen_strong_cg(Environment *env, SeparationContext *ctx, const SparseInequality *base, const double *x,
                      SparseInequality *cut, double *out_violation, double theta, double min_frac, double min_viol,
                      WorkCounter *counter);
// What the generators share.  A term K * xbar of a rounded cut, written back
// into the row's own variables and added to cut: xbar is v - l (status > 0) or
// u - v (status < 0), with v = x_j for |status| = 1 and v = vub * x_partner - x_j
// (the slack of the variable upper bound) for |status| = 2; *rhs is moved by
// the bound.
void cut_add_substituted_term(SparseInequality *cut, int j, int partner, int status, double K, double l, double u,
                              double vub, double *rhs, WorkCounter *counter);
// How a generated cut is finished when its coefficients span more than the
// ratio limit.
enum CutRangeRule : int { CUT_RANGE_REJECT = 0, CUT_RANGE_DROP_SMALL = 1 };
// The finishing of every generator's cut: slacks substituted; an empty cut is
// dropped, or becomes the infeasibility inequality when its right-hand side is
// below -1e-6; a coefficient range above ratio_limit rejects the cut or moves
// the small coefficients to their bounds (rejecting it when one needs an
// infinite bound); small ranges dropped and the right-hand side rounded; then
// the violation test  v >= min_viol and v >= -min_viol * nnz  of the scaled
// violation v = (activity - rhs) / largest at x.  Returns 1 and *largest,
// *scaled_violation when the cut is kept; 0 with the cut cleared otherwise.
int cut_finish_generated_cut(SparseInequality *cut, const SeparationContext *ctx, const double *x,
                             double ratio_limit, int range_rule, double min_viol, double *largest,
                             double *scaled_violation, WorkCounter *counter);
// The strong Chvatal-Gomory rounding of a with fractional part f0 and k steps.
double cut_scg_round(double f0, double a, int k, char type);

// --- inequality services of the separators ---------------------------------------
int cut_add_row_multiple_relaxed(SparseInequality *q, const SeparationContext *ctx, int row, WorkCounter *counter,
                                 double mult);
double cut_add_row_multiple_zerohalf(SparseInequality *q, const SeparationContext *ctx, int row,
                                     WorkCounter *counter, double mult);
int cut_eliminate_columns_by_rows(Environment *env, SparseInequality *q, const SeparationContext *ctx, int max_elim,
                                  const int32_t *def_row, const double *def_coef, double tmin, double tmax,
                                  int *eliminated, WorkCounter *counter);
void cut_unscale_gcd_columns(SparseInequality *q, const VarGcdRecord *gcd_maps, WorkCounter *counter);
int cut_tighten_bounds_from_inequality(Environment *env, SparseInequality *q, SeparationContext *ctx, double *lb_out,
                                       double *ub_out, int *count, int32_t *list_out);
int cut_row_basic_value_fractional(const SparseInequality *q, int key, const double *lbv, const double *ubv,
                                   const int32_t *status, WorkCounter *counter, double big, double margin,
                                   double *floor_out);

// --- appending rows to a node context -----------------------------------------------
int cut_grow_rows(Environment *env, SeparationContext *ctx, int more_rows, int64_t more_entries);
// Appends one row (its slack entry behind an 'L' or 'G' row; another sense
// is taken as 'E').  A context without room grows first (cut_grow_rows); 0,
// 1001 when it cannot, 1004 for a context that borrows its rows.
int cut_append_row(Environment *env, SeparationContext *ctx, int count, const int32_t *ind, const double *val,
                   char sense, int rank, double rhs, WorkCounter *counter);
void cut_restore_rows(Environment *env, SeparationContext *ctx);
void cut_raise_lower_bound(SeparationContext *ctx, double *arr, int j, double v);
void cut_lower_upper_bound(SeparationContext *ctx, double *arr, int j, double v);

// The step taken before each candidate of a separator's main pass: returns the
// MIP status of a pending stop request (0 when none) and, with the MIP display
// on, prints a progress line "... for <done> of <total> <what>" at most once per
// 10000 ticks of the pass's stopwatch `sw` (`last_line` holds the ticks of the
// last line printed).
int cut_pass_checkpoint(Environment *env, Stopwatch *sw, double *last_line, const char *what, long long done,
                        long long total);

// The next candidate of a pass that takes candidates best score first: the
// position of the highest score above -1 (the first of equal ones), marked
// taken (-1e75); -1 when none is left.  Charges count units.
int cut_take_best_candidate(double *score, int count, WorkCounter *wc);
