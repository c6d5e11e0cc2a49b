// statistics: problem statistics and nonzero-count histograms (see statistics.h).
#include "problem/statistics.h"

#include <cmath>

#include "problem/mip_data/general_constraints.h"
#include "problem/mip_data/lazy_constraints.h"
#include "problem/mip_data/queries.h"
#include "problem/mip_data/sos_sets.h"
#include "problem/mip_data/user_cuts.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/query.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/quadratic/q_load.h"
#include "runtime/runtime.h"

namespace {

// Bounds closer together than this mark a column as fixed. Both the column counts of
// lp_get_prob_stats and the histogram use it: lb 2 and ub 2 + 1e-11 count as fixed, lb 2 and ub
// 2.001 do not.
constexpr double kFixedGap = 1e-10;

// A nonzero in the sense of the counts: a NaN counts as nonzero.
inline bool nonzero(double v) { return !(v == 0.0); }

// Emptiness is kept in the positions and not in the values: min_at and max_at of -1 tell offer to
// take the first value whatever lo and hi are.
void start(ExtremePair *p, double lo, double hi) {
  p->min = lo;
  p->max = hi;
  p->min_at = p->max_at = -1;
}

// Offers v found at index k: a strictly smaller (larger) value replaces the
// current smallest (largest).
inline void offer(ExtremePair *p, double v, int k) {
  // The first value offered becomes both smallest and largest, since both positions are still -1.
  // After that only a strict improvement moves a position, so among equal values the earliest
  // index is kept.
  if (p->min_at < 0 || v < p->min) {
    p->min = v;
    p->min_at = k;
  }
  if (p->max_at < 0 || v > p->max) {
    p->max = v;
    p->max_at = k;
  }
}

// The pair as reported: -1e20 and 1e20 when the scan found nothing.
void put_pair(ProbStats *s, int min_pos, int max_pos, bool found, double min, double max) {
  s->extreme[min_pos] = found ? min : -kInf;
  s->extreme[max_pos] = found ? max : kInf;
}

// Adapts a finished scan. Values that went through offer set both positions together, so either
// one being nonnegative proves that the pair holds real data.
void put_pair(ProbStats *s, int min_pos, int max_pos, const ExtremePair &p) {
  put_pair(s, min_pos, max_pos, p.min_at >= 0 || p.max_at >= 0, p.min, p.max);
}

// Counts the rows of a lazy-constraint or user-cut store by right-hand side and
// sense; the positions are those of the store's group.
void count_cut_rows(int count, const double *rhs, const char *sense, int64_t *out_rhs_nz, int64_t *out_g,
                    int64_t *out_l, int64_t *out_e) {
  // Adds to the caller's counters without clearing them. A null rhs adds no nonzero right-hand
  // sides, and a null sense gives c = 0, which matches none of the three letters.
  for (int i = 0; i < count; ++i) {
    if (rhs && nonzero(rhs[i])) ++*out_rhs_nz;
    char c = sense ? sense[i] : 0;
    if (c == 'E') ++*out_e;
    if (c == 'L') ++*out_l;
    if (c == 'G') ++*out_g;
  }
}

}  // namespace

// Works on magnitudes and records the column, not the row, of each extreme. Explicitly stored
// zeros are skipped, so the smallest value is that of a real nonzero.
void lp_matrix_extremes(Environment *, const vrnlp *lp, ExtremePair *out) {
  start(out, 0, 0);
  const ProblemData *d = lp->data;
  const bool scaled = lp_is_scaled(lp) != 0;
  int64_t nz = 0;
  for (int j = 0; j < d->ncols; ++j) {
    // The end comes from matbeg plus matcnt, because a column may be followed by free positions
    // before the next one begins. The loop over ncols leaves out the range columns stored behind
    // the structural ones.
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      double v = std::fabs(d->matval[q]);
      if (v == 0) continue;
      // Matrix entries are stored divided by their row and column factors, so multiplying by both
      // gives the user's value: a stored 2 with column factor 4 and row factor 0.5 is reported as
      // 4.
      if (scaled) v = v * d->colscale_applied[j] * d->rowscale_applied[d->matind[q]];
      offer(out, v, j);
    }
    nz += d->matcnt[j];
  }
  clk_charge(clk_get_default_counter(), (scaled ? 4u : 2u) * static_cast<uint64_t>(nz) + 2u * d->ncols);
}

void lp_rhs_extremes(Environment *, const vrnlp *lp, ExtremePair *out) {
  start(out, 0, 0);
  const ProblemData *d = lp->data;
  const bool scaled = lp_is_scaled(lp) != 0;
  for (int i = 0; i < d->nrows; ++i) {
    double v = std::fabs(d->rhs[i]);
    if (v == 0) continue;
    // A scaled problem stores each right-hand side divided by its row factor; the product restores
    // the value as the user gave it.
    offer(out, scaled ? v * d->rowscale_applied[i] : v, i);
  }
  clk_charge(clk_get_default_counter(), static_cast<uint64_t>(d->nrows));
}

// Unlike the other scans this one does not skip zeros: a ranged row with range value 0 makes the
// minimum 0. Without a range array it returns at once, with the starting values and no work
// charged.
void lp_rngval_extremes(Environment *, const vrnlp *lp, ExtremePair *out) {
  // Starts from 1e75 and -1e75, which are also the answer without ranged rows.
  out->min = 1e75;
  out->max = -1e75;
  out->min_at = out->max_at = -1;
  const ProblemData *d = lp->data;
  if (!d->rngval) return;
  const bool scaled = lp_is_scaled(lp) != 0;
  for (int i = 0; i < d->nrows; ++i) {
    if (d->sense[i] != 'R') continue;
    double v = std::fabs(d->rngval[i]);
    if (scaled) v *= d->rowscale_applied[i];
    if (v < out->min) {
      out->min = v;
      out->min_at = i;
    }
    if (v > out->max) {
      out->max = v;
      out->max_at = i;
    }
  }
  clk_charge(clk_get_default_counter(), 2u * static_cast<uint64_t>(d->nrows));
}

void lp_obj_extremes(Environment *, const vrnlp *lp, ExtremePair *out) {
  start(out, 0, 0);
  const ProblemData *d = lp->data;
  const bool scaled = lp_is_scaled(lp) != 0;
  for (int j = 0; j < d->ncols; ++j) {
    double v = std::fabs(d->obj[j]);
    if (v == 0) continue;
    // Objective coefficients are stored divided by the column factor, hence the multiplication
    // here, where the bounds scan below has to divide.
    offer(out, scaled ? v * d->colscale_applied[j] : v, j);
  }
  clk_charge(clk_get_default_counter(), static_cast<uint64_t>(d->ncols));
}

// min: the smallest finite lower bound (semi-continuous and semi-integer columns
// count with 0); max: the largest finite upper bound.
void lp_bound_extremes(Environment *, const vrnlp *lp, ExtremePair *out) {
  start(out, 0, 0);
  const ProblemData *d = lp->data;
  const bool scaled = lp_is_scaled(lp) != 0;
  for (int j = 0; j < d->ncols; ++j) {
    char t = d->ctype ? d->ctype[j] : 'C';
    double lb = (t == 'S' || t == 'N') ? 0.0 : d->lb[j];
    if (lb > -kInf) {
      // Bounds are stored multiplied by the column factor, the reverse of matrix entries. A bound
      // of 10 with factor 2 is stored as 20 and divided back to 10 here. Infinite bounds never get
      // this far, so they are not rescaled.
      if (scaled) lb /= d->colscale_applied[j];
      // The two sides are tracked apart and not through offer, because a column may have one
      // finite bound only: min_at can stay -1 while max_at is set, and the other way round.
      if (out->min_at < 0 || lb < out->min) {
        out->min = lb;
        out->min_at = j;
      }
    }
    double ub = d->ub[j];
    if (ub < kInf) {
      if (scaled) ub /= d->colscale_applied[j];
      if (out->max_at < 0 || ub > out->max) {
        out->max = ub;
        out->max_at = j;
      }
    }
  }
  clk_charge(clk_get_default_counter(), 3u * static_cast<uint64_t>(d->ncols));
}

// A column that belongs to several sets is counted once for each membership. A null store gives
// total 0 and kind 0, and a null ctype makes every member continuous.
void lp_sos_member_kind(const SosSetStore *sos, const char *ctype, char type, int64_t *total, int *kind) {
  int64_t cont = 0, bin = 0, integer = 0;
  for (int s = 0; sos && s < sos->count; ++s) {
    bool one = sos->types[s] == '1';
    if (one != (type == '1')) continue;
    for (int64_t k = sos->begins[s]; k < sos->begins[s + 1]; ++k) {
      char t = ctype ? ctype[sos->members[k]] : 'C';
      if (t == 'B') ++bin;
      else if (t == 'C' || t == 'S') ++cont;
      else if (t == 'I' || t == 'N') ++integer;
    }
  }
  *total = cont + bin + integer;
  const bool c = cont > 0, b = bin > 0, i = integer > 0;
  // The tests run from the richest mix to the plainest, so a later test may rely on the earlier
  // ones having failed. Members of types B, B and C give bin 2 and cont 1, hence kind 5.
  if (c && b && i) *kind = 4;
  else if (c && b) *kind = 5;
  else if (c && i) *kind = 6;
  else if (b && i) *kind = 7;
  else if (c) *kind = 1;
  else if (b) *kind = 2;
  else if (i) *kind = 3;
  else *kind = 0;
}

// Everything is gathered in a local record and copied to *out as the last step, so an early return
// leaves the caller's record untouched. The value-initialised record also makes each absent group
// report zero counts.
int lp_get_prob_stats(Environment *env, vrnlp *lp, ProbStats *out) {
  int st = lp_prepare_query(env, lp);
  if (st) {
    err_report(env, &st);
    return 1;
  }
  ProbStats s{};
  int64_t *n = s.count;
  const ProblemData *d = lp->data;
  const int nrows = lp_get_numrows(env, lp), ncols = lp_get_numcols(env, lp);
  n[PS_ROWS] = nrows;
  n[PS_COLS] = ncols;
  for (int j = 0; j < d->ncols; ++j)
    if (nonzero(d->obj[j])) ++n[PS_OBJ_NZ];
  for (int i = 0; i < d->nrows; ++i) {
    if (nonzero(d->rhs[i])) ++n[PS_RHS_NZ];
    if (d->sense[i] == 'E') ++n[PS_ROWS_E];
    else if (d->sense[i] == 'G') ++n[PS_ROWS_G];
    else if (d->sense[i] == 'L') ++n[PS_ROWS_L];
  }
  n[PS_MAT_NZ] = lp_get_numnz(env, lp, nullptr);
  // ncols_ext counts the structural columns plus the range columns behind them, one for a ranged
  // row. With 5 structural columns and ncols_ext 7 this gives 2.
  n[PS_ROWS_RANGED] = d->ncols_ext - ncols;

  // Columns by type, and the continuous ones by their bounds.
  for (int j = 0; j < d->ncols; ++j) {
    char t = d->ctype ? d->ctype[j] : 'C';
    if (t == 'B') { ++n[PS_COLS_B]; continue; }
    if (t == 'I') { ++n[PS_COLS_I]; continue; }
    if (t == 'S') { ++n[PS_COLS_S]; continue; }
    if (t == 'N') { ++n[PS_COLS_N]; continue; }
    const double lb = d->lb[j], ub = d->ub[j];
    const bool lfin = lb > -kInf, ufin = ub < kInf;
    // The order of these tests decides the class. Bounds 0 and infinity are nonnegative, 0 and 0
    // are fixed, 0 and 4 are boxed, while 1 and infinity fall through to the last class.
    if (lb == 0.0 && !ufin) ++n[PS_COLS_NONNEG];
    else if (!lfin && !ufin) ++n[PS_COLS_FREE];
    else if (lfin && ufin && ub - lb < kFixedGap) ++n[PS_COLS_FIXED];
    else if (lfin && ufin) ++n[PS_COLS_BOXED];
    else ++n[PS_COLS_OTHER];
  }

  // Quadratic objective.
  const bool has_qp = lp_has_qp_data(lp) != 0;
  if (has_qp) {
    n[PS_QP_COLS] = qp_get_num_quad(env, lp, nullptr);
    n[PS_QP_NZ] = qp_get_num_qpnz(env, lp, nullptr);
  }

  // Indicator constraints: their statuses are not looked at.
  const int nind = mip_num_indicators(env, lp);
  n[PS_IND] = nind;
  for (int k = 0; k < nind; ++k) {
    int compl_flag = 0, surplus = 0;
    double rhs = 0;
    char sense = 0;
    // Asks for the sizes only: the index and value arrays are null with room 0, so surplus comes
    // back as minus the number of entries. An indicator with 3 entries gives surplus -3 and adds 3
    // to the count.
    gc_get_indicator(env, lp, nullptr, &compl_flag, nullptr, &rhs, &sense, nullptr, nullptr, 0, &surplus, nullptr, k);
    n[PS_IND_NZ] += -static_cast<int64_t>(surplus);
    if (nonzero(rhs)) ++n[PS_IND_RHS_NZ];
    if (compl_flag) ++n[PS_IND_COMPL];
    if (sense == 'L') ++n[PS_IND_L];
    else if (sense == 'E') ++n[PS_IND_E];
    else ++n[PS_IND_G];
  }

  // Quadratic constraints, only for a quadratically constrained type.
  const bool has_qc = lp_is_qcp(lp) != 0;
  const int nqc = has_qc ? qc_get_num_qconstrs(env, lp) : 0;
  n[PS_QC] = nqc;
  for (int k = 0; k < nqc; ++k) {
    int linnz = 0, linsurplus = 0;
    int64_t quadnz = 0, quadsurplus = 0;
    double rhs = 0;
    char sense = 0;
    // The same size query for two parts at once. The linear and the quadratic surplus are both
    // negated below to get the entry counts.
    qc_get_qconstr(env, lp, &linnz, &quadnz, &rhs, &sense, nullptr, nullptr, 0, &linsurplus, nullptr, nullptr,
                   nullptr, 0, &quadsurplus, k);
    n[PS_QC_LIN_NZ] += -static_cast<int64_t>(linsurplus);
    n[PS_QC_QUAD_NZ] += -quadsurplus;
    if (nonzero(rhs)) ++n[PS_QC_RHS_NZ];
    if (sense == 'L') ++n[PS_QC_L];
    else if (sense == 'G') ++n[PS_QC_G];
  }

  // Lazy constraints and user cuts.
  int nlazy = 0, ncut = 0;
  int64_t lazynz = 0, cutnz = 0;
  const double *rhs = nullptr;
  const char *sense = nullptr;
  const int64_t *beg = nullptr;
  const int *ind = nullptr;
  const double *val = nullptr;
  cut_get_lazy_constraints(env, lp, &nlazy, &lazynz, &rhs, &sense, &beg, &ind, &val);
  if (nlazy <= 0) nlazy = 0, lazynz = 0;
  n[PS_LAZY] = nlazy;
  n[PS_LAZY_NZ] = lazynz;
  count_cut_rows(nlazy, rhs, sense, &n[PS_LAZY_RHS_NZ], &n[PS_LAZY_G], &n[PS_LAZY_L], &n[PS_LAZY_E]);
  // Cleared so that the count of the user cuts cannot read the arrays of the lazy constraints if
  // the next call leaves these pointers alone.
  rhs = nullptr;
  sense = nullptr;
  cut_get_user_cuts(env, lp, &ncut, &cutnz, &rhs, &sense, &beg, &ind, &val);
  if (ncut <= 0) ncut = 0, cutnz = 0;
  n[PS_CUT] = ncut;
  n[PS_CUT_NZ] = cutnz;
  count_cut_rows(ncut, rhs, sense, &n[PS_CUT_RHS_NZ], &n[PS_CUT_G], &n[PS_CUT_L], &n[PS_CUT_E]);

  // Special ordered sets, only for a mixed-integer type.
  if (lp_is_mip(lp) && mip_num_sos(env, lp) > 0 && d->sos) {
    const SosSetStore *sos = d->sos;
    n[PS_SOS] = sos->count;
    for (int k = 0; k < sos->count; ++k) {
      // Any type other than '1' goes to the second group, the same split that lp_sos_member_kind
      // makes, so set counts and member counts agree.
      if (sos->types[k] == '1') ++n[PS_SOS1];
      else ++n[PS_SOS2];
    }
    int kind = 0;
    if (n[PS_SOS1] > 0) {
      lp_sos_member_kind(sos, d->ctype, '1', &n[PS_SOS1_MEMBERS], &kind);
      n[PS_SOS1_KIND] = kind;
    }
    if (n[PS_SOS2] > 0) {
      lp_sos_member_kind(sos, d->ctype, '2', &n[PS_SOS2_MEMBERS], &kind);
      n[PS_SOS2_KIND] = kind;
    }
  }

  // Extremes of the model arrays.
  ExtremePair p;
  lp_matrix_extremes(env, lp, &p);
  put_pair(&s, PS_MAT_MIN, PS_MAT_MAX, p);
  lp_rhs_extremes(env, lp, &p);
  put_pair(&s, PS_RHS_MIN, PS_RHS_MAX, p);
  lp_rngval_extremes(env, lp, &p);
  // Copied without put_pair: a problem without ranged rows must report the scan's own 1e75 and
  // -1e75, not the pair used for the other empty groups.
  s.extreme[PS_RNG_MIN] = p.min;
  s.extreme[PS_RNG_MAX] = p.max;
  lp_obj_extremes(env, lp, &p);
  put_pair(&s, PS_OBJ_MIN, PS_OBJ_MAX, p);
  lp_bound_extremes(env, lp, &p);
  // Only the lower bound decides here whether something was found. The value this puts into
  // PS_UB_MAX is provisional, and the next line sets it by max_at, since either side may be
  // missing alone.
  put_pair(&s, PS_LB_MIN, PS_UB_MAX, p.min_at >= 0, p.min, 0);
  s.extreme[PS_UB_MAX] = p.max_at >= 0 ? p.max : kInf;

  // Extremes of the other constraint kinds; an absent group reports -1e20 and 1e20.
  WorkCounter *dc = clk_get_default_counter();
  double lo = 0, hi = 0;
  int a = -1, b = -1, c = -1, e = -1;
  put_pair(&s, PS_QP_MIN, PS_QP_MAX, false, 0, 0);
  if (has_qp) {
    qp_get_coef_range(lp, &lo, &a, &b, &hi, &c, &e, dc);
    put_pair(&s, PS_QP_MIN, PS_QP_MAX, a >= 0 || c >= 0, lo, hi);
  }
  put_pair(&s, PS_QCQ_MIN, PS_QCQ_MAX, false, 0, 0);
  put_pair(&s, PS_QCL_MIN, PS_QCL_MAX, false, 0, 0);
  put_pair(&s, PS_QCR_MIN, PS_QCR_MAX, false, 0, 0);
  if (has_qc && nqc > 0) {
    int qr = -1, qc = -1, xr = -1, xc = -1;
    qc_quad_coef_stats(lp, &lo, &a, &qr, &qc, &hi, &c, &xr, &xc, dc);
    put_pair(&s, PS_QCQ_MIN, PS_QCQ_MAX, a >= 0 || c >= 0, lo, hi);
    qc_linear_coef_stats(lp, &lo, &a, &b, &hi, &c, &e, dc);
    put_pair(&s, PS_QCL_MIN, PS_QCL_MAX, a >= 0 || c >= 0, lo, hi);
    qc_rhs_stats(lp, &lo, &a, &hi, &c, dc);
    put_pair(&s, PS_QCR_MIN, PS_QCR_MAX, a >= 0 || c >= 0, lo, hi);
  }
  put_pair(&s, PS_INDC_MIN, PS_INDC_MAX, false, 0, 0);
  put_pair(&s, PS_INDR_MIN, PS_INDR_MAX, false, 0, 0);
  if (nind > 0) {
    double clo = 0, chi = 0, rlo = 0, rhi = 0;
    int ca = -1, cb = -1, ra = -1, rb = -1;
    // A failed scan leaves before the final copy, so the caller sees none of the statistics
    // gathered so far.
    if (mip_indicator_extremes(env, lp, &clo, &ca, &chi, &cb, &rlo, &ra, &rhi, &rb) != 0) return 1;
    put_pair(&s, PS_INDC_MIN, PS_INDC_MAX, ca >= 0 || cb >= 0, clo, chi);
    put_pair(&s, PS_INDR_MIN, PS_INDR_MAX, ra >= 0 || rb >= 0, rlo, rhi);
  }
  put_pair(&s, PS_LAZC_MIN, PS_LAZC_MAX, false, 0, 0);
  put_pair(&s, PS_LAZR_MIN, PS_LAZR_MAX, false, 0, 0);
  if (nlazy > 0) {
    cut_user_rows_coef_range(static_cast<const UserRowSet *>(d->lazycons), &lo, &a, &b, &hi, &c, &e, dc);
    put_pair(&s, PS_LAZC_MIN, PS_LAZC_MAX, a >= 0 || c >= 0, lo, hi);
    cut_user_rows_rhs_range(static_cast<const UserRowSet *>(d->lazycons), &lo, &a, &hi, &c, dc);
    put_pair(&s, PS_LAZR_MIN, PS_LAZR_MAX, a >= 0 || c >= 0, lo, hi);
  }
  put_pair(&s, PS_CUTC_MIN, PS_CUTC_MAX, false, 0, 0);
  put_pair(&s, PS_CUTR_MIN, PS_CUTR_MAX, false, 0, 0);
  if (ncut > 0) {
    cut_user_rows_coef_range(static_cast<const UserRowSet *>(d->usercuts), &lo, &a, &b, &hi, &c, &e, dc);
    put_pair(&s, PS_CUTC_MIN, PS_CUTC_MAX, a >= 0 || c >= 0, lo, hi);
    cut_user_rows_rhs_range(static_cast<const UserRowSet *>(d->usercuts), &lo, &a, &hi, &c, dc);
    put_pair(&s, PS_CUTR_MIN, PS_CUTR_MAX, a >= 0 || c >= 0, lo, hi);
  }
  *out = s;
  return 0;
}

int lp_get_hist(Environment *env, vrnlp *lp, int key, int *hist) {
  vrnlp *q = lp;
  // From here on the work is done on the problem that lp_resolve_fixed hands back, which can
  // differ from the one passed in.
  if (!lp || !lp_resolve_fixed(lp, &q) || !q) return 1;
  lp = q;
  int st = lp_prepare_query(env, lp);
  if (st) {
    err_report(env, &st);
    return 1;
  }
  if (key != 'c' && key != 'r') return 1;
  if (!hist) return 1;
  const ProblemData *d = lp->data;
  const int nrows = lp_get_numrows(env, lp), ncols = lp_get_numcols(env, lp);
  // Uses the absolute distance, so only bounds that nearly coincide take a column out of the
  // histogram.
  auto fixed = [d](int j) { return std::fabs(d->ub[j] - d->lb[j]) < kFixedGap; };
  if (key == 'c') {
    // A column can hold from 0 to nrows entries, so nrows + 1 slots are cleared and matcnt indexes
    // them directly.
    for (int k = 0; k <= nrows; ++k) hist[k] = 0;
    for (int j = 0; j < d->ncols; ++j)
      if (!fixed(j)) ++hist[d->matcnt[j]];
    return 0;
  }
  for (int k = 0; k <= ncols; ++k) hist[k] = 0;
  // The matrix is stored by columns, so row counts are first collected in a scratch array. A
  // problem without rows still asks for one byte, which keeps a null result meaning failure.
  int *count = static_cast<int *>(mem_alloc(env->allocator, nrows > 0 ? 4u * static_cast<size_t>(nrows) : 1u));
  if (!count) return 1;
  for (int i = 0; i < nrows; ++i) count[i] = 0;
  for (int j = 0; j < d->ncols; ++j) {
    if (fixed(j)) continue;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++count[d->matind[p]];
  }
  // Turns the row counts into the histogram: counts 2, 0 and 2 give hist[0] = 1 and hist[2] = 2. A
  // row whose entries all lie in fixed columns lands in hist[0].
  for (int i = 0; i < nrows; ++i) ++hist[count[i]];
  mem_free(env->allocator, reinterpret_cast<void **>(&count));
  return 0;
}
