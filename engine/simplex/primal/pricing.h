// pricing: primal pricing.
//
// Five rules choose the entering column of the primal simplex (PrimalState
// pricing_rule): -1 partial pricing; 0 automatic (partial pricing until the
// automatic switch adds a devex record or moves to rule 3); 1 devex; 2 steepest
// edge; 3 steepest edge over the reference framework of the columns nonbasic at
// set-up; 4 full pricing.  Each rule keeps one record on the PrimalState; the
// rest of the engine calls the hooks below, which dispatch on the rule.
//
// Pricing entries are the SolutionInfo's reduced costs in minimization form,
// negated for a column at its upper bound (a negative entry always improves),
// 1e37 for a basic or marked column.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct PrimalState;

// Full pricing (rule 4).
struct FullPricingData {
  int64_t lead_word;         // 0 at every initialisation
  int32_t lead_int;          // -1 at every initialisation
  int32_t free_count;        // entries of free_list
  int32_t *free_list;        // [N + 1] columns of status 3 at the last initialisation
  int32_t *rejection_area;   // [36] storage lent to the PrimalState's rejection list
  double *costs;             // [N] pricing costs (keys) from which entries are recomputed
  PackedVector row_vector;   // a row of the basis inverse (over m rows)
  WorkVector pivot_row;      // the pivot row (over N columns)
  CandidateHeap heap;        // candidates keyed by entry times the bias weight
};

// Devex pricing (rule 1, and rule 0 after the switch to devex).
struct PrimalPricingData {
  int64_t lead_word;         // 0 at every initialisation
  int32_t lead_int;          // -1 at every initialisation
  int32_t free_count;        // entries of free_list
  int32_t *free_list;        // [N + 1] columns of status 3 at the last initialisation
  int32_t *rejection_area;   // [36] storage lent to the PrimalState's rejection list
  double *costs;             // [N] pricing costs (keys)
  double *weights;           // [N] devex reference weights (1.0 after a reset)
  double *ratios;            // [N] entry / weight, 1e37 for a basic or marked column
  PackedVector row_vector;   // row of the basis inverse (over m rows)
  WorkVector pivot_row;      // the pivot row (over N columns)
  CandidateHeap heap;        // candidates keyed by ratios times the bias weight
  int32_t stale;             // 1: ratios must be recomputed before the next choice
};

// Steepest-edge pricing (rules 2 and 3).
struct SteepestEdgeData {
  int64_t lead_word;         // 0 at every initialisation
  int32_t lead_int;          // -1 at every initialisation
  int32_t free_count;        // entries of free_list
  int32_t *free_list;        // [N + 1] columns of status 3 at the last initialisation
  int32_t *rejection_area;   // [36] storage lent to the PrimalState's rejection list
  double *costs;             // [N] pricing costs (keys)
  double *norms;             // [N] gamma_j = 1 + ||B^-1 a_j||^2 (1.0 after set-up)
  double *ratios;            // [N] d_j |d_j| / gamma_j, 1e37 for a basic or marked column
  PackedVector row_vector;   // row of the basis inverse for the leaving position
  WorkVector pivot_row;      // the pivot row
  int32_t *computed;         // [N] cleared at every set-up
  WorkVector column_work;    // [max(N, m)] FTRAN of one column during norm initialisation
  CandidateHeap heap;        // candidates keyed by ratios times the bias weight
  double *dense_work;        // [max(N, m)] B^-T alpha during the norm update
  int32_t stale;             // 1: ratios must be recomputed before the next choice
  int32_t *column_reference; // [N] rule 3: 1 for a column of the reference framework, or null
  int32_t *row_reference;    // [m] rule 3: 1 for a position whose basic variable is in it, or null
};

// Partial pricing (rules -1 and 0).
struct PartialPricingData {
  int32_t lead_a, lead_b;    // 0 at every initialisation
  int32_t kept_count;        // k: best candidates kept from one price call to the next
  int32_t target_count;      // the section scan stops once the list holds more than this
  int32_t stride;            // s = max(1, n / k): number of sections
  int32_t next_section;      // section at which the next scan starts
  int32_t list_count;        // candidates in the list
  int32_t *rejection_area;   // [35] storage lent to the PrimalState's rejection list
  double *costs;             // [N] cost of each column for the current phase
  int32_t *order;            // [L] list positions sorted by key
  double chosen_value;       // reduced cost reported for the column chosen last
  char *directions;          // [L] 'I' or 'D' per candidate
  int32_t *list_columns;     // [L] column of each candidate
  double *list_keys;         // [L] key of each candidate
  struct PricingBias *bias;  // the PrimalState's PricingBias
  int32_t stale;             // 1: the keys of the list must be recomputed
  int32_t list_capacity;     // L = k + 2 + N / s
};

// ---- Records
int spx_init_full_pricing(Environment *env, vrnlp *lp);
int spx_init_devex_pricing(Environment *env, vrnlp *lp);
int spx_init_steepest_edge(Environment *env, vrnlp *lp);
int spx_init_partial_pricing(Environment *env, vrnlp *lp);
void spx_free_full_pricing(Environment *env, vrnlp *lp);
void spx_free_devex_pricing(Environment *env, vrnlp *lp);
void spx_free_steepest_edge(Environment *env, vrnlp *lp);
void spx_free_partial_pricing(Environment *env, vrnlp *lp);
// Every devex weight := 1.0 (nothing without a PrimalState or devex record).
void spx_reset_primal_weights(vrnlp *lp, WorkCounter *counter);
// Initial steepest-edge norms; abort_flag may be null.
void spx_init_primal_norms(Environment *env, vrnlp *lp, int *abort_flag, int use_stored);
// The steepest-edge norms gamma_j = 1 + sum over basis positions i of
// (row i of B^-1 times a_j)^2, formed row by row into norms (N entries; 1.0
// for basic and fixed-marked columns): a position whose basic column is the
// only basic one in some row r has the row e_r / a_rk without a solve, every
// other position one transpose solve.  0, or 1001 with nothing allocated left.
int spx_init_primal_norms_rowwise(Environment *env, vrnlp *lp, double *norms, int *abort_flag);

// ---- Hooks (dispatch on the rule in force)
bool spx_primal_choose_entering(Environment *env, PrimalState *ps, vrnlp *lp, int *entering);
void spx_primal_pricing_changed(Environment *env, PrimalState *ps, vrnlp *lp, int count, const int *columns);
void spx_primal_pricing_invalidate(PrimalState *ps);
// After a pivot: steepest-edge norms, then devex weights.  row_vector and
// pivot_row are in-out (null pointers are filled from the record's vectors).
void spx_primal_update_weights(Environment *env, PrimalState *ps, vrnlp *lp, int position, int leaving,
                               int entering, WorkVector *column, PackedVector **row_vector,
                               WorkVector **pivot_row);
// After a basis change or a bound flip: duals and pricing entries.
void spx_primal_pricing_after_pivot(Environment *env, PrimalState *ps, int entering, int position, int leaving,
                                    int flip_kind, double dual_step, double leaving_value, double row_step,
                                    PackedVector *row_vector, vrnlp *lp, double *duals, PackedVector *dual_change,
                                    double *entries, WorkVector *pivot_row);
// Exact reduced cost of one column from the duals (negated at upper bound).
void spx_primal_reduced_cost(const vrnlp *lp, int column, double *out, const double *duals, WorkCounter *counter);
// Recompute hooks (reached through spx_recompute_reduced_costs).
void spx_full_recompute(FullPricingData *rec, double *duals, vrnlp *lp, double *entries, WorkCounter *counter);
void spx_devex_recompute(PrimalPricingData *rec, double *duals, vrnlp *lp, double *entries, WorkCounter *counter);
void spx_steepest_recompute(SteepestEdgeData *rec, double *duals, vrnlp *lp, double *entries, WorkCounter *counter);
void spx_partial_recompute(PartialPricingData *rec, vrnlp *lp, double *duals, WorkCounter *counter);
double spx_partial_chosen_value(const PartialPricingData *rec);
// Removes free-list entries whose column is no longer of status 3.
void spx_compact_free_lists(vrnlp *lp, WorkCounter *counter);
