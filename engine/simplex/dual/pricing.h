// pricing: the records of dual pricing (the leaving-row choice of the dual
// simplex).  v_i is the signed infeasibility of basis position i, q_i = v_i |v_i|
// its signed square; steepest edge keys q_i / w_i.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

// Largest-infeasibility pricing (type 1).
struct DualFullPricing {
  int32_t stale;             // 1: every v_i must be recomputed before the next choice
  double *infeasibility;     // [m] v_i per basis position
  int64_t lead_word;         // 0 at every initialisation
  int32_t lead_int_a;        // -1 at every initialisation
  int32_t lead_int_b;        // -1 at every initialisation
  int32_t *row_list;         // [m + 1] lent to the DualState as its row list
  CandidateHeap heap;        // key v_i times the bias weight of position i
};

// Dual steepest-edge pricing (types 0, 2 to 5).
struct DualNormData {
  int32_t type;              // the DualState's pricing type at initialisation
  int32_t stale;             // 1: every q_i must be recomputed before the next choice
  double *infeasibility_sq;  // [m] q_i per basis position
  int64_t lead_word;         // 0 at every initialisation
  int32_t lead_int_a;        // -1 at every initialisation
  int32_t lead_int_b;        // -1 at every initialisation
  int32_t norms_valid;       // 1 when norms hold usable weights
  int32_t tau_pending;       // 1 when tau has not been solved for the current pivot
  int32_t *row_list;         // [m + 1] lent to the DualState as its row list
  double *norms;             // [m] steepest-edge weight w_i per basis position
  double *tau;               // [m] the update vector; all zero between pivots
  CandidateHeap heap;        // key q_i / w_i times the bias weight of position i
  int32_t approximate;       // 1: norms updated without tau
  int64_t paired_samples, btran_samples, pivot_row_samples;  // sample counts of the update choice
  int64_t paired_work_a, paired_work_b, btran_work, pivot_row_work, pivot_row_length;  // their work totals
  double ratios[3];          // history of sampled cost ratios
  int32_t ratio_count, ratios_filled;  // position in ratios and whether all three were filled
  int32_t rows;              // the row count (at least 1) the block was made for
};

struct Environment;
struct vrnlp;
struct DualState;
struct WorkCounter;
struct WorkVector;
struct PackedVector;

// Allocates a dual steepest-edge record for m rows in one block (the record,
// q, the row list, the norms, tau and the heap's buffer over the DualState's
// bias weights); q stale, norms not yet valid.  Null when out of memory.
DualNormData *spx_alloc_dual_norm_record(Environment *env, DualState *ds, int m);
// The same record laid anew on the block of r (made for m rows), as
// spx_alloc_dual_norm_record leaves a new one for every reader: the fields
// cleared and set, tau zero; the other arrays are written before they are read.
DualNormData *spx_relay_dual_norm_record(DualNormData *r, DualState *ds, int m);

// Creates the problem's dual steepest-edge record (DualNormData) when missing,
// freeing the full-pricing record; its norms are not yet valid.  0 or 1001.
int spx_init_dual_norms(Environment *env, vrnlp *lp);
// Marks the norms of the problem's dual steepest-edge record unusable (the
// problem changed); the next start computes or loads them anew.
void spx_invalidate_dual_norms(vrnlp *lp);
// Computes the norms of the record unless they are valid: from the start's
// stored norms when use_start is set and the start holds some (positions
// without a usable stored norm computed anew), else by the pricing type;
// stop_flag (may be null) is set to 1 when the termination check asks to stop.
void spx_compute_dual_norms(Environment *env, vrnlp *lp, int use_start, int *stop_flag);
// Full norms 1 + ||rho_i||^2 + ||alpha_i||^2 of the current basis into norms
// (m values); stop_flag as above.
void spx_compute_dual_full_norms(Environment *env, vrnlp *lp, double *norms, int *stop_flag);

// VRNkilldnorms: the dual norms of the problem's pricing record are marked
// invalid and those stored with its start are freed; 0, or 1023 for a problem
// that is invalid or of a fixed type.
int spx_kill_dual_norms(Environment *env, vrnlp *lp);

// ---------------------------------------------------------------------------
// The leaving-row choice and the hooks the basis update calls.

// Creates the problem's largest-infeasibility record (types 1 and 6) when
// missing, freeing the steepest-edge record, and lends its row list to the
// DualState; v stale.  0 or 1001 (the row copy is then freed too).
int spx_init_dual_full_pricing(Environment *env, vrnlp *lp);
void spx_free_dual_full_pricing(Environment *env, vrnlp *lp);
// As spx_init_dual_norms, but a failure leaves the row copy alone.
int spx_init_dual_norms_keep_copy(Environment *env, vrnlp *lp);
void spx_free_dual_norms(Environment *env, vrnlp *lp);
// After a refactorization or a recomputation of the basic values: the
// phase-1 column heap and the active record are marked stale.
void spx_dual_pricing_reset(DualState *ds);
// The basic values changed at the listed basis positions.
void spx_dual_pricing_rows_changed(Environment *env, DualState *ds, vrnlp *lp, int count, const int32_t *positions);
// The signed reduced costs of the listed columns changed (dual phase 1).
void spx_dual_phase1_columns_changed(Environment *env, DualState *ds, vrnlp *lp, int count, const int32_t *columns);
// The leaving row (basis position, or -1) and, in dual phase 1, a column to
// move instead (or -1); 1 when either was found, else 0.
int spx_dual_choose_leaving(Environment *env, DualState *ds, vrnlp *lp, int *row, int *column);
// The entering column's FTRAN B^-1 a_q into ftran; with a steepest-edge
// record and rho given, the norm-update vector is solved with it.
void spx_dual_entering_ftran(DualState *ds, WorkVector *ftran, vrnlp *lp, int entering, const PackedVector *rho,
                             const WorkVector *pivot_row, WorkCounter *counter);
// The norm update of a pivot at leaving position r with entering column q;
// nothing without a steepest-edge record.
void spx_dual_update_norms(DualState *ds, int entering, const WorkVector *ftran, int leaving_position,
                           const PackedVector *rho, const WorkVector *pivot_row, vrnlp *lp, WorkCounter *counter);
// Subtracts multiple times column j from the basis header's right-hand-side
// work array.
void spx_subtract_column_from_rhs(vrnlp *lp, int j, WorkCounter *counter, double multiple);

// The steepest-edge parts behind the two hooks: the entering FTRAN with tau
// (0 or the factor solve's status), the update by pricing type, and the
// slack-space update.
int spx_steep_entering_ftran(DualNormData *rec, WorkVector *ftran, vrnlp *lp, int entering, const PackedVector *rho,
                             const WorkVector *pivot_row, WorkCounter *counter);
void spx_steep_update_norms(DualNormData *rec, int entering, const WorkVector *ftran, int leaving_position,
                            const PackedVector *rho, const WorkVector *pivot_row, vrnlp *lp, WorkCounter *counter);
void spx_steep_update_norms_slack(DualNormData *rec, const WorkVector *ftran, int leaving_position,
                                  const PackedVector *rho, vrnlp *lp, WorkCounter *counter);
