// covers: the cover families of the cut side -- the knapsack-cover
// generators (lifted cover, exact cover with the packing LP, the enumeration of
// maximal packings), the GUB-cover row set-up and generator, the cover
// separator, and the enumerated-cover cuts of small knapsack rows.
//
// A knapsack here is  sum_i w_i y_i <= c  over binary items y_i, each a column
// x_j (complemented 0) or its complement 1 - x_j (complemented 1), with every
// w_i > 0.  The routines that return an inequality write it back over the
// columns: a complemented item with coefficient a becomes -a x_j and lowers the
// right-hand side by a.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct SparseInequality;
struct CutPool;
struct WorkCounter;

// --- knapsack covers (gen_knapsack_cover) ----------------------------------------------
// The item classes of a knapsack at the point (y_i = x or 1 - x of its column):
// at zero (y < t), at one (y > 1 - t and still fitting: fixed, its weight
// leaves the capacity), fractional otherwise.  zero_one: the at-zero items in
// item order from the front, the at-one items from the back in reverse order;
// frac: the fractional items in item order; *cap_reduced: the capacity left by
// the at-one items; *tau: 1e-6 |c'| for c' > 1, else 1e-6.  A fractional
// weight total below c' + tau reports no fractional item.  Returns c' + tau.
double cut_knapsack_partition_items(int n, const int32_t *item_col, const double *weight,
                                    const int32_t *complemented, double capacity, const double *x, double t,
                                    int32_t *zero_one, int *n_zero, int *n_one, int32_t *frac, int *n_frac,
                                    double *cap_reduced, double *tau, WorkCounter *counter);

// A lifted cover inequality of the knapsack at x (redcost may be null: it only
// orders the lifting of the fixed items).  *out_count = 0: none.  0, 1004 for
// a missing context, 1001.
int cut_knapsack_lifted_cover(Environment *env, SeparationContext *ctx, int n, const int32_t *item_col,
                              const double *weight, const int32_t *complemented, double capacity, const double *x,
                              const double *redcost, int *out_count, double *out_rhs, int32_t *out_col,
                              double *out_coef);

// The exact variant: a minimal cover (or a two-item cover around an item
// heavier than the reduced capacity), lifted exactly by dynamic programming,
// or for knapsacks of at most k_small items the facet from the packing LP
// (*out_stop = 1 then).  tol: the violation the lifted cover must reach.
int cut_knapsack_exact_cover(Environment *env, SeparationContext *ctx, int n, const int32_t *item_col,
                             const double *weight, const int32_t *complemented, double capacity, double tol,
                             const double *x, const double *redcost, int *out_count, double *out_rhs,
                             int32_t *out_col, double *out_coef, int k_small, int *out_stop);

// The most violated inequality  sum a_i y_i <= rhs  over the convex hull of
// the knapsack of t items (1..32) at the point y, from the duals of the LP
// that covers y by maximal packings, scaled to integers by the determinant of
// its optimal basis.  *found 1 with a[] and *rhs; 0 not found.  Returns 0, a
// negative code (-1 size, -2 enumeration, -3 a dual beyond 1, -4 determinant 0
// or too large, -5 not integral, -6 right-hand side not integral), 1001, or
// the LP's status.
int cut_knapsack_packing_lp(Environment *env, int t, const double *weight, const double *y, double capacity,
                            double tol, int *found, double *a, double *rhs);

// Every maximal packing of the knapsack of items 0..last (at most 32 items)
// with the capacity (the caller's tolerance included) as a bit mask.  Codes:
// 0 done, 1 the list is full (limit reached, the masks so far stay), 2 fewer
// than two items, 3 no finite weight.
int cut_knapsack_enumerate_packings(int last, const double *weight, int64_t limit, uint64_t *masks, int64_t *count,
                                    WorkCounter *counter, double capacity);
// The recursive step at depth d: remaining capacity g, smallest left-out
// weight that fitted h (0: none).  0, or 1 when the list is full.
int cut_knapsack_enumerate_step(int64_t *count, int64_t limit, uint64_t mask, uint64_t *masks, int last, int d,
                                double g, double h, const double *weight, WorkCounter *counter);

// Generator kinds 1 and 2 of the dispatcher: the base read as a knapsack over
// its binary columns (kind 1 with the global bounds, kind 2 with the node
// bounds: a node-local cut), the cover found mapped back onto the context's
// space and kept when violated by at least min_viol.  cut cleared on entry;
// *out_violation (may be null) the violation of a kept cut.
int cut_gen_knapsack_cover(Environment *env, MipObject *mip, SeparationContext *ctx, const SparseInequality *base,
                           const double *x, const double *dual, double min_viol, SparseInequality *cut,
                           double *out_violation);
int cut_gen_local_knapsack_cover(Environment *env, MipObject *mip, SeparationContext *ctx,
                                 const SparseInequality *base, const double *x, const double *dual, double min_viol,
                                 SparseInequality *cut, double *out_violation);

// --- GUB covers (gen_gub_cover) ---------------------------------------------------
// Flags (bits 0x04 / 0x08 of the row's knapsack word) the row sides whose
// knapsack has two items of one clique that fit together; *out_flagged: the
// flagged sides.  0 or 1001.
int cut_setup_gub_cover_rows(Environment *env, vrnlp *problem, MipObject *mip, int *out_flagged);
// Whether two items of the knapsack share a clique and fit together.
// clique_min: per clique 1e75 on entry and on exit; touched: scratch per clique.
void cut_knapsack_meets_cliques(int n, const int32_t *item_col, const double *weight, double *clique_min,
                                int32_t *touched, const void *cliques, double capacity, int *out_meets,
                                WorkCounter *counter);
// Generator kind 0: a lifted GUB cover of the base read as a knapsack whose
// columns are partitioned into sets of the clique table.
int cut_gen_gub_cover(Environment *env, MipObject *mip, SeparationContext *ctx, const SparseInequality *base,
                      const double *x, SparseInequality *cut, double min_viol, double *out_violation);

// --- the cover separator (sep_cover; its entry is declared in cuts.h) ------------
// The MipObject's row pairs: their count, with the arrays (null, 0 without a list).
int cut_row_pair_arrays(const MipObject *mip, const int32_t **first, const int32_t **second,
                        const double **multiplier);
// Root preparation of the cover rows (with cut passes on): the knapsack flags of
// the row sides, the GUB-cover candidates (GUB covers go off for the search
// when no side qualifies) and the enumerated-cover table.  0 or 1001.
int cut_prepare_cover_rows(Environment *env, vrnlp *lp, MipObject *mip);

// --- enumerated covers (sep_enum_cover) ----------------------------------------------------
// Groups of small knapsack row sides with every fitting 0/1 pattern.
struct EnumCoverTable {
  int32_t group_count;      // groups stored
  int32_t group_capacity;   // groups allocated
  int64_t member_capacity;  // member entries allocated
  int64_t mask_capacity;    // mask entries allocated
  int64_t *member_begin;    // [group_capacity + 1] start of each group's members
  int32_t *members;         // [member_capacity] column j for x_j, -1 - j for 1 - x_j
  int64_t *mask_begin;      // [group_capacity + 1] start of each group's patterns
  uint64_t *masks;          // [mask_capacity] bit k: the group's k-th member is 1
};

// Every subset of the items 0..last whose weight sum is at most the capacity,
// as bit masks (at most 32 items).  0; 1 no room (limit reached), 2 no items.
int cut_enum_knapsack_subsets(int last, const double *weight, int64_t limit, uint64_t *masks, int64_t *count,
                              WorkCounter *counter, double capacity);
// Builds the table from the row sides flagged small (bits 0x10 / 0x20) and hands
// it to the MIP object.  0 or 1001.
int cut_build_enum_cover_table(Environment *env, vrnlp *problem, MipObject *mip, int group_capacity,
                               int64_t member_capacity);
// The MIP object's table, or null.
const EnumCoverTable *cut_enum_cover_table(const MipObject *mip);
void cut_free_enum_cover_table(Environment *env, EnumCoverTable **table_p);
