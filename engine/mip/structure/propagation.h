// propagation: bound propagation over a PropagationView, node bound propagation
// and the node bound services.
//
// The root, the node routine, the heuristics, probing and cover probing call
// mip_propagate_bounds over a PropagationView filled for their bound arrays: it
// tightens the caller's lower and upper arrays in place by reasoning over row
// sides (with the objective cutoff as a row), the implication store, SOS sets
// and the conflict clauses until nothing more follows, a work limit is reached
// or the bounds are proved infeasible.  It never changes the problem.
//
// Two index queues drive it: row items (0 .. n-1 the <= side of row i, n .. 2n-1
// the >= side of row i-n, then SOS sets, indicator items and conic items) and
// column events (j: lower bound of column j raised, m + j: upper bound lowered).
// Column events always go before row items.
//
// Change flags lower_changed / upper_changed (optional, per column): 1 for a
// changed bound the LP must see, -1 when integer or lattice rounding moved the
// bound more than 0.01 beyond the implied bound (node propagation turns 1 into
// node-LP bound changes and -1 into deferred bound changes).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SymmetryGroup;
struct ConflictGraph;
struct IncumbentHolder;
struct CliqueTable;
struct ImplicationStore;
struct IndexQueue;
struct VarGcdPair;
struct WorkCounter;

// The flat record through which propagation reads the model and the MIP
// object's shared structures.  The fill points at the data and owns nothing;
// the working fields at the end belong to the propagation routines.
struct PropagationView {
  int32_t row_count;                   // the problem's rows n
  int32_t column_count;                // the problem's columns m
  const int64_t *col_begin;            // column-wise matrix of the problem
  const int32_t *col_count;            // entries of each column
  const int32_t *col_index;
  const double *col_value;
  const int64_t *row_begin;            // the MIP object's row-wise copy (binaries first, then integers,
  const int64_t *row_end;              // each by decreasing |a|, then the others, when ordered)
  const int32_t *row_index;
  const double *row_value;
  const int64_t *conflict_begin;       // the MIP object's conflict-graph arrays
  const int32_t *conflict_target;
  const double *conflict_value;
  int32_t no_conflicts;                // 1 when conflict_begin's total is 0
  ConflictGraph *clique_graph;         // the search record's clique graph, or null
  void *conflict_store;                // the row-clause pool, or null
  const int32_t *conflict_index;
  void *gub_links;                     // GUB links of the MIP object, or null
  const int32_t *row_classes;          // per row its kind (row clauses), or null
  const int32_t *row_class_counts;
  int32_t sos_count;                   // SOS sets of the problem
  const int64_t *sos_begins;           // [sos_count + 1]
  const int32_t *sos_members;
  const char *sos_types;               // '1' or '2'
  void *trans_array_3;
  void *trans_array_4;
  int32_t indicator_count;             // indicator constraints (0: this build stores none)
  const void *ind_constrained;
  const void *ind_indicator;
  const void *ind_sense;
  const void *ind_rhs;
  const void *ind_state;
  const void *ind_skip;
  const void *ind_by_indicator_start;
  const void *ind_by_indicator_entries;
  const void *ind_by_constrained_start;
  const void *ind_by_constrained_entries;
  const char *senses;                  // row senses (given by the caller)
  const double *rhs;                   // right-hand sides
  const void *qconstrs;                // quadratic constraints, or null
  void *cone_data;                     // conic record of the MIP object, or null
  const double *objective;             // objective coefficients
  double objective_sense;              // +1 or -1
  double view_value;                   // the object's trans_objective_constant
  int32_t view_index;                  // the object's trans_count
  void *trans_array_1;
  void *trans_array_2;
  int64_t view_word;
  double lower_limit;                  // -1e75
  double upper_limit;                  // 1e75
  int32_t limit_word;                  // 0
  const void *quad_arrays[5];          // quadratic objective (null without a QP)
  int32_t qobj_count;                  // columns with quadratic terms (0 without a QP)
  int32_t qobj_separable;              // 1 when Q is diagonal (also without a QP)
  int32_t qobj_psd;                    // 1 when Q is known positive semidefinite in minimisation form
                                       // (a held factor of Q certifies it); the cutoff row of a Q
                                       // that is not diagonal relies on it
  const int32_t *qobj_cols;            // the quadratic columns, ascending
  const double *qobj_diag;             // per column Q's diagonal entry, as the problem stores it
  const double *qobj_scale;            // per column its applied scale factor, or null (unscaled)
  int32_t mip_quad_data;               // 1 when the MIP object was made with MIP quadratic data
  const char *column_types;            // the problem's column types
  const char *types_copy;              // the MIP object's column types
  const char *extended_types;
  const VarGcdPair *gcd_pairs;         // per column (step, offset), or null
  const double *conflict_row_values;   // per row its span (largest change one column makes), or null
  const double *gub_row_values;        // the GUB span array (the span array when absent)
  void *caller_data_1;
  void *caller_data_2;
  int64_t routine_words[4];
  void *caller_data_3;
  int64_t routine_words_2[2];
  IncumbentHolder *incumbent;
  CliqueTable *cliques;
  ImplicationStore *implications;
  int64_t work_area[6];

  // --- working fields of the propagation routines (not set by the fill) ---
  double *lower;                       // the bound arrays being tightened (the caller's)
  double *upper;
  int64_t *implication_heads[2];       // consumed working copies of the store's column heads ('U', 'L')
  const int64_t *column_sos_begin;     // SOS sets per column [m + 1], or null
  const int32_t *column_sos;
  int32_t *gub_fixings;                // column-sized scratch list of the GUB-link step
  double objective_offset;             // the problem's objective constant
  const double *global_lower;          // the MIP object's global bounds (reference of mode 2), or null
  const double *global_upper;
  // The objective row of the cutoff step, in minimisation form and the
  // model's units (set by mip_propagate_bounds).
  int64_t obj_count;
  const int32_t *obj_cols;
  const double *obj_values;
  double obj_span;
};

// Fills every field of the view from the problem, its MIP object and the
// search record (which may be null); neither allocates nor locks.  The working
// fields are zeroed.
void mip_fill_propagation_view(PropagationView *view, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                               void *caller_data_1, void *caller_data_2, const char *senses, void *caller_data_3);

// Bound propagation.  mode 0: clause pass only; 1: incremental; 2: normal;
// 3: unlimited with full start.  full_start (mode 2): queue every row side;
// node_start: indicator activation for the start columns.  budget 0: none,
// else stop when the work counter advanced by more than 20 x budget.  The start
// columns with directions ('U': lower bound raised, other: upper bound
// lowered) or without (columns fixed at 0 start).  *out_count: tightenings;
// *out_changed (optional): a main-loop pass tightened something; *out_bound
// (optional): the objective bound the final bounds prove; fixed_list/count
// (optional): columns fixed when their event was queued.  1 when the bounds
// were proved infeasible, else 0 (also when scratch arrays cannot be had).
int mip_propagate_bounds(Environment *env0, Environment *env, MipObject *mip, MipSearchRecord *search,
                         PropagationView *view, int mode, int include_conic, int full_start, int node_start,
                         uint64_t budget, const int32_t *start_columns, const char *start_directions,
                         int start_count, int32_t *lower_changed, int32_t *upper_changed, int64_t *out_count,
                         int *out_changed, double *out_bound, int32_t *fixed_list, int *fixed_count);

// Queues the consequences of the change just made to column j (kind 'L' for a
// raised lower bound, 'U' for a lowered upper bound).
void mip_queue_bound_change(int column, char kind, PropagationView *view, ConflictGraph *graph,
                            IndexQueue *row_queue, IndexQueue *column_queue, int32_t *fixed_list, int *fixed_count,
                            WorkCounter *counter);

// One row side: side 0 the row as a <= row (senses 'L', 'E'), side 1 negated
// (senses 'G', 'E'); 1 when infeasible.
int mip_propagate_row_side(int row, int side, int64_t length, const int32_t *columns, const double *values,
                           char sense, double span, double rhs, double tol, int32_t *lower_changed,
                           int32_t *upper_changed, PropagationView *view, ConflictGraph *graph,
                           IndexQueue *row_queue, IndexQueue *column_queue, int64_t *work, int64_t *tightenings,
                           int32_t *fixed_list, int *fixed_count, WorkCounter *counter);

// The minimum activity (negate: of the negated row) over the bounds, leaving
// out infinite terms and counting them (stops at the second); 1 when every
// column examined has upper - lower <= 1e-10.
int mip_row_min_activity(int row, int64_t length, const int32_t *columns, const double *values, const double *lower,
                         const double *upper, int negate, double *sum, int *infinite_count, WorkCounter *counter);

// --- conic constraints and the quadratic cutoff ------------------------------
// A constraint is a sum of univariate terms 0.5 Q x^2 + c x and linear terms
// a x at most a right-hand side; its minimum activity over the bounds is the
// sum of the terms' minima, and each term is tightened against the residual R
// (right-hand side less the minimum activity).  The conic constraints are
// those of the view's cone list (cone_data, a MipConeList of
// mip/records/cone_list.h): a squared term q x^2 has Q = 2q; item k of them is
// row item mip_conic_item_base(view) + k.
//
// Term 0.5 Q x^2 + c x of column j, R including its own minimum: the term
// must stay at most its minimum plus R; bounds follow from the roots (Q > 0:
// x inside them, Q < 0: outside).  1 when the term proves infeasibility.
int mip_tighten_by_quadratic_term(double tol, double lower, double upper, double q, double c, double residual,
                                  PropagationView *view, int32_t *lower_flag, int32_t *upper_flag,
                                  ConflictGraph *graph, IndexQueue *row_queue, IndexQueue *column_queue, int column,
                                  int64_t *tightenings, int32_t *fixed_list, int *fixed_count, WorkCounter *counter);
// Term a x of column j: with a finite bound on the side that minimises it R
// includes a times that bound; at an infinite one (the only infinite term of
// the constraint) R excludes the term.
void mip_tighten_by_linear_term(double lower, double upper, double a, double residual, PropagationView *view,
                                int32_t *lower_flag, int32_t *upper_flag, ConflictGraph *graph,
                                IndexQueue *row_queue, IndexQueue *column_queue, int column, int64_t *tightenings,
                                int32_t *fixed_list, int *fixed_count, WorkCounter *counter);
// The first conic item: after the row sides, the SOS sets and the indicator
// items (2n + S + 2I).
int mip_conic_item_base(const PropagationView *view);
// Cone k of the view's cone list (nothing without one); its item is marked
// while it is processed.  1 when infeasible.
int mip_propagate_quadratic(PropagationView *view, int constraint, int32_t *lower_changed, int32_t *upper_changed,
                            ConflictGraph *graph, IndexQueue *row_queue, double tol, IndexQueue *column_queue,
                            int64_t *work, int64_t *tightenings, int32_t *fixed_list, int *fixed_count,
                            WorkCounter *counter);
// The cutoff row of a quadratic objective (the view's qobj_* fields and its
// objective row): cutoff is the cutoff less the objective constant, both in
// minimisation form.  A diagonal Q is propagated term by term; another Q,
// known positive semi-definite in minimisation form (qobj_psd), leaves the
// linear part as a valid row (x'Qx >= 0), unless the problem holds MIP
// quadratic data; a Q not known to be so gives no row (its terms over fixed
// columns, say, may be negative).
// 1 when infeasible.
int mip_propagate_cutoff(Environment *env, PropagationView *view, int32_t *lower_changed, int32_t *upper_changed,
                         ConflictGraph *graph, IndexQueue *row_queue, double cutoff, double tol,
                         IndexQueue *column_queue, int64_t *work, int64_t *tightenings, int32_t *fixed_list,
                         int *fixed_count);

// --- root propagation ---------------------------------------------------------
// Root preparation's pass over the MIP object's global bounds: makes the
// search structures (row-wise copy, bound arrays) when missing, orders the
// implication store and propagates every row side (normal mode, full start).
// On infeasibility the global bounds are left as they were.  *tightened:
// tightenings made; *infeasible: the bounds were proved infeasible.
int mip_root_propagate(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, int64_t *tightened,
                       int *infeasible);

// --- node bound propagation -------------------------------------------------
// The branching that made a node, as node propagation reads it (the tree's
// node hands it over: mip_node_propagate, tree/node.h).
struct NodeBranching {
  int32_t column;       // column branched on, -1 for none
  char kind;            // kind letter of the child branch that made the node
  int64_t parent_key;   // sequence number of the node it was branched from; -1 for none
  int64_t seqnum;       // the node's sequence number; -1 for none
};
// For a node just made by a branching, before its LP is solved: decides
// whether propagation pays, takes the node LP's bounds tightened by the
// parent's cached bounds (or the global bounds), propagates from the
// branching, applies what the LP must see to node_lp and the node bound-change
// list, records rounding-only tightenings as deferred changes and caches the
// result for the children.  branching null: nothing propagated.  child_side:
// 0 the first child, 1 a later one.  *applied: bound changes made in node_lp;
// *infeasible: the node is proved infeasible.  0, 1001, or a failed LP bound
// routine's status.
int mip_propagate_branching(Environment *env0, Environment *env, void *search_data, MipObject *mip, vrnlp *lp,
                            vrnlp *node_lp, const NodeBranching *branching, MipSearchRecord *search, int child_side,
                            int *applied, int *infeasible);
// The symmetry steps of node propagation (m columns, types may be null: all
// continuous).  Orbit spreading: each general integer column whose upper
// bound the propagation lowered (uflag 1) hands its new bound to the columns
// of its orbit under the exchanges that keep the node's starting bounds
// (start_lower, start_upper): those map the node's problem onto itself, so the
// image of an implied bound is implied too; the images get uflag 1.  An image
// whose lower bound ends above its new upper bound proves the node infeasible
// (*infeasible 1).  The scratch arrays are the search record's work arrays,
// kept between nodes (search null: arrays of the call).  0 or 1001.
int mip_spread_upper_bounds_over_orbits(Environment *env, MipSearchRecord *search, const SymmetryGroup *g,
                                        const char *types, int m, const double *start_lower,
                                        const double *start_upper, double *lower, double *upper, int32_t *uflag,
                                        int *infeasible);
// Orbital tightening (symmetry level 5): in each pattern the rows are the
// interchangeable positions and each column of a row one tuple.  The
// positions are told apart by the lower bounds of their columns, tuple by
// tuple (a pattern whose positions all end apart gives nothing); positions
// still alike are treated as symmetric, so the smallest upper bound among
// them in a tuple of non-continuous columns (rounded down) is given to all of
// them, with uflag 1.  Repeated until nothing changes (a column may lie in
// several patterns).  *changes the bounds lowered; *infeasible 1 when a lower
// bound ends above its upper bound.  Scratch as for the spreading.  0 or 1001.
int mip_orbital_tightening(Environment *env, MipSearchRecord *search, const SymmetryGroup *g, const char *types,
                           int m, const double *lower, double *upper, int32_t *uflag, int64_t *changes,
                           int *infeasible);

// --- node bound services ----------------------------------------------------
// The bounds of columns first .. last at the current node: the node LP's,
// rounded for integer columns, tightened by the node's cached bounds (or the
// global bounds); heads (a pair, may be null) the matching implication heads.
int mip_get_node_bounds(Environment *env, MipObject *mip, vrnlp *node_lp, MipSearchRecord *search,
                        const char *column_types, int64_t node_key, double *lower, double *upper, int64_t **heads,
                        int first, int last, int *cached);
// Applies the deferred bound changes the node LP solution violates; *count the
// number applied.  0, 1001 or the merge's status.
int mip_node_apply_deferred_bounds(Environment *env, vrnlp *lp, vrnlp *node_lp, MipSearchRecord *search, int *count);
