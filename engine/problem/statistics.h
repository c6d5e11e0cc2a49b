// statistics: statistics of a whole problem (VRNEgetprobstats) and the
// nonzero-count histograms of its matrix (VRNEgethist).
#pragma once

#include <cstdint>

struct Environment;
struct SosSetStore;
struct vrnlp;

// Positions of the integer statistics in ProbStats::count, in the order of the
// outputs of VRNEgetprobstats (arguments 3 to 35, then 66 to 84).
enum ProbStatCount : int {
  PS_ROWS, PS_COLS, PS_OBJ_NZ, PS_RHS_NZ, PS_MAT_NZ, PS_ROWS_E, PS_ROWS_G, PS_ROWS_L, PS_ROWS_RANGED,
  PS_COLS_NONNEG, PS_COLS_FREE, PS_COLS_FIXED, PS_COLS_BOXED, PS_COLS_OTHER, PS_COLS_B, PS_COLS_I, PS_COLS_S,
  PS_COLS_N, PS_QP_COLS, PS_QP_NZ, PS_QC, PS_QC_RHS_NZ, PS_QC_L, PS_QC_G, PS_QC_QUAD_NZ, PS_QC_LIN_NZ, PS_IND,
  PS_IND_RHS_NZ, PS_IND_NZ, PS_IND_COMPL, PS_IND_L, PS_IND_E, PS_IND_G,
  PS_SOS, PS_SOS1, PS_SOS1_MEMBERS, PS_SOS1_KIND, PS_SOS2, PS_SOS2_MEMBERS, PS_SOS2_KIND, PS_LAZY_RHS_NZ,
  PS_LAZY_G, PS_LAZY_L, PS_LAZY_E, PS_LAZY, PS_LAZY_NZ, PS_CUT_RHS_NZ, PS_CUT_G, PS_CUT_L, PS_CUT_E, PS_CUT,
  PS_CUT_NZ,
  PS_COUNTS
};

// Positions of the magnitude statistics in ProbStats::extreme (arguments 36 to
// 65).  The matrix pair comes largest first; every other pair smallest first.
enum ProbStatExtreme : int {
  PS_MAT_MAX, PS_MAT_MIN, PS_RHS_MIN, PS_RHS_MAX, PS_RNG_MIN, PS_RNG_MAX, PS_OBJ_MIN, PS_OBJ_MAX, PS_LB_MIN,
  PS_UB_MAX, PS_QP_MIN, PS_QP_MAX, PS_QCQ_MIN, PS_QCQ_MAX, PS_QCL_MIN, PS_QCL_MAX, PS_QCR_MIN, PS_QCR_MAX,
  PS_INDC_MIN, PS_INDC_MAX, PS_INDR_MIN, PS_INDR_MAX, PS_LAZC_MIN, PS_LAZC_MAX, PS_LAZR_MIN, PS_LAZR_MAX,
  PS_CUTC_MIN, PS_CUTC_MAX, PS_CUTR_MIN, PS_CUTR_MAX,
  PS_EXTREMES
};

// The 82 statistics, every count in 64 bits.
struct ProbStats {
  int64_t count[PS_COUNTS];
  double extreme[PS_EXTREMES];
};

// Gathers every statistic of the problem; 0 on success (everything written),
// 1 when they could not be gathered (a failed preparation, printed through
// err_report, or a failed indicator scan; nothing written).
int lp_get_prob_stats(Environment *env, vrnlp *lp, ProbStats *out);

// Members of all sets of the given type ('1', or '2' for every set not of type
// '1') counted by their column types: the member total and the kind (0 none,
// 1 continuous only, 2 binary only, 3 integer only, 4 all three, 5 continuous
// and binary, 6 continuous and integer, 7 binary and integer).
void lp_sos_member_kind(const SosSetStore *sos, const char *ctype, char type, int64_t *total, int *kind);

// Extremes scans: the smallest and largest value found and whether one was.
struct ExtremePair {
  double min, max;
  int min_at, max_at;  // where each was found, -1 for none
};
void lp_matrix_extremes(Environment *env, const vrnlp *lp, ExtremePair *out);
void lp_rhs_extremes(Environment *env, const vrnlp *lp, ExtremePair *out);
void lp_rngval_extremes(Environment *env, const vrnlp *lp, ExtremePair *out);
void lp_obj_extremes(Environment *env, const vrnlp *lp, ExtremePair *out);
void lp_bound_extremes(Environment *env, const vrnlp *lp, ExtremePair *out);

// Nonzero-count histogram of the columns (key 'c': numrows + 1 entries) or of
// the rows (key 'r': numcols + 1 entries), fixed columns left out; 0 on
// success, 1 on every failure.
int lp_get_hist(Environment *env, vrnlp *lp, int key, int *hist);
