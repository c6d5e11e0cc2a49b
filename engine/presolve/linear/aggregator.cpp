// aggregator: substitutes columns out of the problem through rows.
//
// A column x_j with coefficient p in row i is replaced everywhere by its
// expression from row i; row i disappears and, when it is an equality, so does
// x_j.  One call has two phases.  The row phase walks the equality rows and
// eliminates through each one column chosen by the row's structure: one of the
// two columns of a doubleton equation (its bounds moved onto the other), a
// free column, or the single positive (negative) column whose bounds the row
// implies.  The column phase walks the columns with one to three entries whose
// bounds their rows imply (implied free) and eliminates each through the best
// of its rows, an inequality too when the caller allows it (the column then
// stays as the row's scaled slack).  Every elimination passes a fill limit, a
// pivot-size test and a bound on error growth, and pushes the postsolve
// records that the replay undoes.
//
// Candidates of later passes are only the rows and columns that an
// elimination touched, so the work of a call stays proportional to the
// updates it makes.
#include "presolve/linear/aggregator_int.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/cone_record.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Queue marks: bit 0 set while a line is in the current list.
constexpr unsigned char kListed = 3, kChanged = 5;

struct AggSettings {
  int64_t fill;        // fill limit F
  double ratio;        // pivot ratio r
  bool by_count;       // candidate rows in ascending entry count
  double growth;       // growth limit G (the growth test is off without growth values)
  double eprhs;        // feasibility tolerance
  bool allow_ineq;     // the column phase may pivot on inequality rows
};

struct AggRun {
  Environment *env;
  vrnlp *lp;
  PresolveRecord *rec;
  AggregatorState *st;
  AggSettings set;
  // With the duals of the quadratic constraints: per column, whether it is
  // the head of a cone as the cones were loaded (null otherwise).
  const char *cone_head;
};

bool is_equality(const PresolveRecord *rec, int i) {
  return rec->row_lo[i] == rec->row_hi[i] && !pre_is_inf(rec->row_lo[i]);
}
// An inequality with one finite side.
bool is_one_sided(const PresolveRecord *rec, int i) {
  return pre_is_inf(rec->row_lo[i]) != pre_is_inf(rec->row_hi[i]);
}

// A column no substitution may take out: the caller's protected columns (in
// the mixed-integer presolve the user's list and SOS members; its integer
// columns, marked 2, go only through the integrality test below).
bool blocked(const PresolveRecord *rec, int j) {
  // A quadratic term would turn quadratic in the row's other columns.
  if (pre_col_is_quadratic(rec, j)) return true;
  if (!rec->col_type) return pre_column_protected(rec, j);
  return rec->col_protected && rec->col_protected[j] != 0 && rec->col_protected[j] != PRE_MARK_USER_INTEGER;
}

// Whether column j of a doubleton row, other being the row's other column,
// stays in place.  An indicator column may go through a doubleton, its
// indicators moving onto the other column; a binary indicator column only
// when the other column is binary too (or has the bounds 0 and 1), so that
// the indicators keep a binary indicator column.
bool doubleton_blocked(const PresolveRecord *rec, int j, int other) {
  const bool named = rec->col_type && rec->indicators && rec->col_flags && (rec->col_flags[j] & PRE_FLAG_INDICATOR_BITS);
  if (!named) return blocked(rec, j);
  // The caller's protection and an SOS membership hold the column whatever
  // its indicators.
  const char mark = rec->col_protected ? rec->col_protected[j] : 0;
  if (mark == PRE_MARK_USER || mark == PRE_MARK_SOS || mark == PRE_MARK_CONE) return true;
  // So does a cone membership: the indicator mark replaces the cone mark of a
  // column that takes over indicators, and substituting a cone member would
  // leave its cone without it (a head lost makes the cone read sum x^2 <= 0).
  const ConeRecord *cr = rec->cones;
  if (cr && j < cr->col_count && cr->col_cnt[j] > 0) return true;
  if (rec->col_type[j] == 'B')
    return !(rec->col_type[other] == 'B' || (rec->lb[other] == 0.0 && rec->ub[other] == 1.0));
  return false;
}

// A column an indicator names goes only through a doubleton row, whose
// other column takes its indicators.
bool named_by_indicator(const PresolveRecord *rec, int j) {
  return rec->col_flags && (rec->col_flags[j] & PRE_FLAG_INDICATOR_BITS);
}

// Whether column j may be substituted out through row i with pivot p: not
// blocked, and an integer column of the mixed-integer presolve only when the
// row keeps it integral for every integral value of the others.
bool may_eliminate(const AggRun &R, int i, int j, double p, int doubleton_other = -1) {
  const PresolveRecord *rec = R.rec;
  if (doubleton_other >= 0 ? doubleton_blocked(rec, j, doubleton_other)
                           : blocked(rec, j) || named_by_indicator(rec, j))
    return false;
  if (!pre_col_is_integer(rec, j)) return true;
  if (!is_equality(rec, i)) return false;
  const AggLineStore &S = R.st->rows;
  const int64_t s0 = S.start[i];
  return pre_row_integral_for_column(rec->row_active[i], S.ind + s0, S.val + s0, rec->col_active, rec->col_type,
                                     rec->counter, p, rec->row_lo[i]);
}

// Whether the active columns of row i lie in one Benders block (the master's
// or one subproblem's); always true without a partition.  Substituting out
// through such a row keeps every row in the blocks it had: a row that mixes
// the master with a subproblem is never a pivot row, so no substitution
// brings a subproblem's columns into the master's rows or another
// subproblem's.  2 units per entry.
bool row_in_one_block(const AggRun &R, int i) {
  const PresolveRecord *rec = R.rec;
  if (!rec->benders_part) return true;
  const AggLineStore &S = R.st->rows;
  const int n = rec->row_active[i];
  int block = -1;
  bool one = true;
  for (int t = 0; t < n && one; ++t) {
    const int b = pre_benders_block(rec, S.ind[S.start[i] + t]);
    if (block < 0) block = b;
    else if (b != block) one = false;
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(n > 0 ? n : 0));
  return one;
}

void fresh(AggRun &R, int i) {
  if (R.st->dirty[i]) agg_row_activity(R.rec, R.st, i);
}

// Counting sort of list[0..len) by key (stable), keys in [0, maxkey].
void bucket_sort(AggregatorState *st, int len, int maxkey, const int *key_of, WorkCounter *wc) {
  int *b = st->bucket;
  for (int k = 0; k <= maxkey + 1; ++k) b[k] = 0;
  for (int q = 0; q < len; ++q) ++b[key_of[q] + 1];
  for (int k = 0; k < maxkey + 1; ++k) b[k + 1] += b[k];
  for (int q = 0; q < len; ++q) st->order[b[key_of[q]]++] = st->list[q];
  std::memcpy(st->list, st->order, sizeof(int) * static_cast<size_t>(len));
  clk_charge(wc, 3u * static_cast<uint64_t>(len) + static_cast<uint64_t>(maxkey) + 2u);
}

// Growth test of eliminating j through row i with pivot p.
bool growth_ok(const AggRun &R, int i, int j, double p) {
  const double *v = R.rec->agg_growth;
  if (!v) return true;
  const double G = R.set.growth;
  double f = v[j] / p;
  if (std::fabs(f) > G) return false;
  const AggLineStore &S = R.st->rows;
  const int64_t s0 = S.start[i];
  for (int t = 0; t < R.rec->row_active[i]; ++t)
    if (std::fabs(S.val[s0 + t] * f) + v[S.ind[s0 + t]] > G) return false;
  clk_charge(R.rec->counter, 3u * static_cast<uint64_t>(R.rec->row_active[i]));
  return true;
}

void grow_values(const AggRun &R, int i, int j, double p) {
  double *v = R.rec->agg_growth;
  if (!v) return;
  const double f = v[j] / p;
  const AggLineStore &S = R.st->rows;
  const int64_t s0 = S.start[i];
  for (int t = 0; t < R.rec->row_active[i]; ++t) v[S.ind[s0 + t]] += std::fabs(f * S.val[s0 + t]);
}

// Postsolve record of the substitution of j through row i (kind 15 for an
// equality, 27 for an inequality).  Payload: (-1, c_j), (i, p), the other
// rows of j (r, a_rj), (L, b_i), the entries of row i (g, a_ig) other than j,
// and (j, -p) for an inequality.
int push_substitution(AggRun &R, int i, int j, double p) {
  PresolveRecord *rec = R.rec;
  AggregatorState *st = R.st;
  const bool eq = is_equality(rec, i);
  const double b = eq ? rec->row_lo[i] : pre_is_inf(rec->row_hi[i]) ? rec->row_lo[i] : rec->row_hi[i];
  int mc = 0;
  const AggLineStore &C = st->cols, &S = st->rows;
  for (int t = 0; t < C.count[j]; ++t) {
    int r = C.ind[C.start[j] + t];
    if (r >= 0 && r != i) ++mc;
  }
  const int mr = rec->row_active[i] - (eq ? 1 : 0);
  const int L = mc + mr + 3;
  PostsolveRecord *ps = nullptr;
  int status = pre_push_stack_record_filled(R.env, rec, L, &ps, eq ? PK_AGG_EQUALITY : PK_AGG_INEQUALITY, j, b,
                                            rec->row_lo[i], rec->row_hi[i], mc);
  if (status) return status;
  ps->ints[0] = -1;
  ps->doubles[0] = rec->obj[j];
  ps->ints[1] = i;
  ps->doubles[1] = p;
  int q = 2;
  for (int t = 0; t < C.count[j]; ++t) {
    int r = C.ind[C.start[j] + t];
    if (r < 0 || r == i) continue;
    ps->ints[q] = r;
    ps->doubles[q] = C.val[C.start[j] + t];
    ++q;
  }
  ps->ints[q] = L;
  ps->doubles[q] = b;
  ++q;
  for (int t = 0; t < rec->row_active[i]; ++t) {
    int g = S.ind[S.start[i] + t];
    if (g == j) {
      if (eq) continue;
      ps->ints[q] = j;
      ps->doubles[q] = -p;
    } else {
      ps->ints[q] = g;
      ps->doubles[q] = S.val[S.start[i] + t];
    }
    ++q;
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(L));
  return 0;
}

// Appends the equality rows of column j (other than skip) that are not
// listed to the current row list, and marks listed ones as changed.
void mark_rows_of_column(AggRun &R, int j, int skip, int *len) {
  PresolveRecord *rec = R.rec;
  AggregatorState *st = R.st;
  const AggLineStore &C = st->cols;
  for (int t = 0; t < C.count[j]; ++t) {
    int r = C.ind[C.start[j] + t];
    if (r < 0 || r == skip) continue;
    if (st->row_mark[r] & 1) {
      st->row_mark[r] = kChanged;
    } else if (is_equality(rec, r)) {
      st->row_mark[r] = kChanged;
      st->list[(*len)++] = r;
    }
  }
}

// Moves [lo, hi] onto the kept column k of a doubleton and updates the
// activities of its rows (recomputed when read).  Returns which bounds changed:
// bit 0 lower, bit 1 upper.
int tighten_kept(AggRun &R, int k, double lo, double hi) {
  PresolveRecord *rec = R.rec;
  int changed = 0;
  if (lo > rec->lb[k]) {
    rec->lb[k] = lo;
    changed |= 1;
  }
  if (hi < rec->ub[k]) {
    rec->ub[k] = hi;
    changed |= 2;
  }
  if (changed) {
    const AggLineStore &C = R.st->cols;
    for (int t = 0; t < C.count[k]; ++t) {
      int r = C.ind[C.start[k] + t];
      if (r >= 0) R.st->dirty[r] = 1;
    }
    ++rec->bound_changes;
  }
  return changed;
}

// Entries of column j: count of valid ones and whether each satisfies the
// pivot-size test against p.
bool column_pivot_ok(const AggRun &R, int j, double p) {
  const AggLineStore &C = R.st->cols;
  const double r = R.set.ratio;
  for (int t = 0; t < C.count[j]; ++t) {
    if (C.ind[C.start[j] + t] < 0) continue;
    if (std::fabs(C.val[C.start[j] + t]) * r > std::fabs(p) + 1e-10) return false;
  }
  return true;
}

// With cones (continuous problems), whether the pivot p of column j holds
// against every other coefficient of row i by the pivot ratio r.  A column
// with a finite bound leaves its bound to the row's other columns (a
// doubleton hands it to the kept column; a column whose bounds the row
// implies keeps them through the others' bounds), so the postsolved
// x_j = (b - sum a_g x_g) / p misses its bound by |a_g / p| times what x_g
// misses its own: 1/r at most.  The cone barrier, which has no crossover to
// make its point exact, meets its rows to a relative tolerance, and the
// doubleton's own test lets a pivot of r² against the other coefficient
// through: the row that ties the linear term -0.02 x1 of a quadratic
// constraint to its cone's head holds x1 with 0.008 against the head's 1,
// and x1 then misses its bound 128 times as far as the head misses its own.
// A free column has no bound to miss and the rows it enters hold as the
// presolved rows do, so it is not limited.  Always true without cones and in
// the mixed-integer presolve.
bool cone_row_pivot_ok(const AggRun &R, int i, int j, double p) {
  const PresolveRecord *rec = R.rec;
  if (!rec->cones || rec->col_type || (rec->lb[j] <= -kInf && rec->ub[j] >= kInf)) return true;
  const AggLineStore &S = R.st->rows;
  const int64_t s0 = S.start[i];
  const int n = rec->row_active[i];
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(n > 0 ? n : 0));
  for (int t = 0; t < n; ++t)
    if (S.ind[s0 + t] != j && std::fabs(S.val[s0 + t]) * R.set.ratio > std::fabs(p) + 1e-10) return false;
  return true;
}

// Whether row i implies the bounds of its single positive (sign > 0) or single
// negative column k with coefficient a.
bool single_sign_implied(const AggRun &R, int i, int k, double a, int sign) {
  const PresolveRecord *rec = R.rec;
  const double b = rec->row_lo[i], l = rec->lb[k], u = rec->ub[k];
  const double M = rec->row_max_act[i], m = rec->row_min_act[i];
  const int cM = rec->row_max_inf[i], cm = rec->row_min_inf[i];
  if (l > -kInf && u >= kInf) return sign > 0 ? M <= b - a * l : m >= b - a * l;
  if (l > -kInf && u < kInf) {
    const double U = b - a * l + a * u;
    const double t = std::max(-R.set.eprhs, -(std::fabs(U) + 1) * 1e-13);
    if (sign > 0) return cM == 0 && U - M >= t && cm == 0 && m >= b + a * l - a * u;
    return cm == 0 && m - U >= t && cM == 0 && M <= b + a * l - a * u;
  }
  if (u >= kInf) return false;  // free: taken as a free column
  return sign > 0 ? cm == 1 && m >= b - a * u : cM == 1 && M <= b - a * u;
}

// The code of a doubleton's bound record: which bounds of the eliminated
// column j, before its elimination, are bounds of its own, for the replay of
// the duals of the quadratic constraints (its bound part takes a reduced cost
// such a bound prices, its cone part any other).  -1 without those duals or
// without cones; else -(1 + A + 2B), B = 1 for a finite upper bound, A = 1
// for a finite lower bound, but for a cone's head only for a lower bound of
// nonzero magnitude: a head's zero lower bound is the nonnegativity its cone
// gives it, whose price is the cone's.
int doubleton_bound_code(const AggRun &R, int j) {
  const PresolveRecord *rec = R.rec;
  if (!rec->qc_duals || !rec->cones) return -1;
  const double l = rec->lb[j], u = rec->ub[j];
  const bool head = R.cone_head && j < rec->cones->col_count && R.cone_head[j];
  const int A = head ? std::fabs(l) > 1e-10 : l > -kInf;
  const int B = u < kInf;
  return -(1 + A + 2 * B);
}

// One elimination of j through row i (pivot p), with the doubleton's bound
// transfer onto k when k >= 0.  0 or a status.
int eliminate(AggRun &R, int i, int j, double p, int k, double ak, double lo, double hi, int *len) {
  PresolveRecord *rec = R.rec;
  if (k >= 0) {
    const int code = doubleton_bound_code(R, j);
    int changed = tighten_kept(R, k, lo, hi);
    if (changed) {
      PostsolveRecord *ps = nullptr;
      const int kind = changed == 3 ? PK_AGG_BOUND_BOTH : changed == 1 ? PK_AGG_BOUND_LOWER : PK_AGG_BOUND_UPPER;
      int status = pre_push_stack_record_filled(R.env, rec, 3, &ps, kind, i, rec->row_lo[i], lo, hi, 3);
      if (status) return status;
      ps->ints[0] = k;
      ps->doubles[0] = ak;
      ps->ints[1] = j;
      ps->doubles[1] = p;
      ps->ints[2] = code;
      ps->doubles[2] = rec->row_lo[i];
    }
    if (!(R.st->col_mark[k] & 2)) {
      // The first time k is kept its rows are looked at again.
      R.st->col_mark[k] |= 2;
      mark_rows_of_column(R, k, i, len);
    }
  }
  mark_rows_of_column(R, j, i, len);
  grow_values(R, i, j, p);
  int status = push_substitution(R, i, j, p);
  if (status) return status;
  if (k >= 0 && rec->indicators && rec->col_flags && (rec->col_flags[j] & PRE_FLAG_INDICATOR_BITS)) {
    // The indicators of j now speak of k, which stays in place for them.
    agg_rewrite_indicators(rec->indicators, rec->col_flags, rec->col_type, j, k, rec->counter, p, ak,
                           rec->row_lo[i]);
    if (rec->col_protected && k < rec->orig_cols) pre_mark_indicator_column(rec, k);
  }
  return agg_substitute_column(R.env, rec, R.st, i, j, p);
}

// The row phase: passes over the equality rows until one eliminates nothing.
int row_phase(AggRun &R) {
  PresolveRecord *rec = R.rec;
  AggregatorState *st = R.st;
  const int m = rec->orig_rows;
  int len = 0;
  for (int i = 0; i < m; ++i)
    if (rec->row_active[i] >= 2 && is_equality(rec, i)) {
      st->list[len++] = i;
      st->row_mark[i] = kListed;
    }
  for (;;) {
    if (R.set.by_count && len > 1) {
      int maxkey = 0;
      int *keys = st->keys;
      for (int q = 0; q < len; ++q) {
        keys[q] = std::max(rec->row_active[st->list[q]], 0);
        maxkey = std::max(maxkey, keys[q]);
      }
      bucket_sort(st, len, maxkey, keys, rec->counter);
    }
    int eliminated = 0;
    for (int q = 0; q < len; ++q) {
      if (q % 100 == 0) {
        int ps = pre_report_progress(R.env, R.lp, rec);
        if (ps) return ps;
      }
      const int i = st->list[q];
      clk_charge(rec->counter, 5u);
      st->row_mark[i] = kListed;
      const int n = rec->row_active[i];
      if (n < 2 || !is_equality(rec, i) || !row_in_one_block(R, i)) continue;
      fresh(R, i);
      const AggLineStore &S = st->rows;
      const int64_t s0 = S.start[i];
      int j = -1, k = -1;
      double p = 0, ak = 0, lo = -kInf, hi = kInf;
      bool doubleton = false;
      if (st->free_count[i] > 0) {
        int best_cnt = 0;
        for (int t = 0; t < n; ++t) {
          int g = S.ind[s0 + t];
          if (!(rec->lb[g] <= -kInf && rec->ub[g] >= kInf)) continue;
          double a = S.val[s0 + t];
          int c = rec->col_active[g];
          if (j < 0 || c < best_cnt || (c == best_cnt && std::fabs(a) > std::fabs(p))) {
            j = g;
            p = a;
            best_cnt = c;
          }
        }
        clk_charge(rec->counter, 4u * static_cast<uint64_t>(n));
      } else if (n == 2) {
        doubleton = true;
        const int x1 = S.ind[s0], x2 = S.ind[s0 + 1];
        const double a1 = S.val[s0], a2 = S.val[s0 + 1], b = rec->row_lo[i];
        const double l1 = rec->lb[x1], u1 = rec->ub[x1], l2 = rec->lb[x2], u2 = rec->ub[x2];
        auto end = [&](double bound, double ac, double ad, bool low) {
          // (b - ac * bound) / ad, an infinite bound giving -inf (low) or +inf.
          if (pre_is_inf(bound)) return low ? -kInf : kInf;
          double v = (b - ac * bound) / ad;
          return std::max(-kInf, std::min(kInf, v));
        };
        double r2lo, r2hi, r1lo, r1hi;  // range of x2 from x1's bounds, of x1 from x2's
        if (a1 * a2 < 0) {
          r2lo = end(l1, a1, a2, true);
          r2hi = end(u1, a1, a2, false);
          r1lo = end(l2, a2, a1, true);
          r1hi = end(u2, a2, a1, false);
        } else {
          r2lo = end(u1, a1, a2, true);
          r2hi = end(l1, a1, a2, false);
          r1lo = end(u2, a2, a1, true);
          r1hi = end(l2, a2, a1, false);
        }
        const int c1 = rec->col_active[x1], c2 = rec->col_active[x2];
        bool take1 = c1 < c2 || (c1 == c2 && (std::fabs(a1) > std::fabs(a2) || (std::fabs(a1) == std::fabs(a2) && a1 > 0)));
        if (rec->col_type) {
          // A continuous column goes before an integer one; of two integer
          // columns the one with the smaller coefficient.
          const bool i1 = pre_col_is_integer(rec, x1), i2 = pre_col_is_integer(rec, x2);
          if (i1 != i2) take1 = !i1;
          else if (i1 && std::fabs(std::fabs(a1) - std::fabs(a2)) > 1e-10) take1 = std::fabs(a1) < std::fabs(a2);
        }
        // A blocked column stays: the other one goes.
        if (doubleton_blocked(rec, take1 ? x1 : x2, take1 ? x2 : x1) &&
            !doubleton_blocked(rec, take1 ? x2 : x1, take1 ? x1 : x2))
          take1 = !take1;
        if (take1) {
          j = x1; p = a1; k = x2; ak = a2; lo = r2lo; hi = r2hi;
        } else {
          j = x2; p = a2; k = x1; ak = a1; lo = r1lo; hi = r1hi;
        }
        if (pre_col_is_integer(rec, k)) {
          // The kept integer column takes the integers of the range.
          if (!pre_is_inf(lo)) lo = std::ceil(lo - 1e-10);
          if (!pre_is_inf(hi)) hi = std::floor(hi + 1e-10);
        }
        if (const VarGcdPair *pairs = rec->col_type ? pre_vargcd_pairs(rec->vargcd) : nullptr) {
          // A kept column whose values lie on a lattice o + sZ takes the
          // lattice points of the range.
          if (k < pre_vargcd_count(rec->vargcd)) {
            const double t = std::max(1e-5, rec->epint);
            if (!pre_is_inf(lo)) lo = pre_vargcd_round_up(pairs, k, lo, t);
            if (!pre_is_inf(hi)) hi = pre_vargcd_round_down(pairs, k, hi, t);
          }
        }
        const double lk = rec->lb[k], uk = rec->ub[k];
        if (!(hi > lk && uk > lo && lo < hi)) continue;
      } else {
        const int P = st->pos_count[i], N = st->neg_count[i];
        int sign = 0;
        if (P == 1 && rec->row_max_inf[i] <= 1) sign = 1;
        for (int pass = 0; pass < 2 && j < 0; ++pass) {
          if (pass == 1) {
            if (N == 1 && rec->row_min_inf[i] <= 1) sign = -1;
            else break;
          }
          if (sign == 0) continue;
          for (int t = 0; t < n; ++t) {
            double a = S.val[s0 + t];
            if ((sign > 0) == (a > 0)) {
              if (single_sign_implied(R, i, S.ind[s0 + t], a, sign)) {
                j = S.ind[s0 + t];
                p = a;
              }
              break;
            }
          }
        }
      }
      // A protected column is never substituted out, an integer one only
      // when it stays integral.
      if (j < 0 || !may_eliminate(R, i, j, p, doubleton ? k : -1)) continue;
      // Safeguards: fill, pivot size, growth.
      const int c = rec->col_active[j];
      if (n > 2 && static_cast<int64_t>(n - 1) * (c - 1) - n - c + 1 > R.set.fill) continue;
      if (!column_pivot_ok(R, j, p)) {
        // A two-entry row may still take the pivot when it is large against
        // the row's other coefficient.
        if (n != 2) continue;
        const double r2 = R.set.ratio * R.set.ratio;
        const double other = S.ind[s0] == j ? S.val[s0 + 1] : S.val[s0];
        if (std::fabs(other) * r2 > std::fabs(p) + 1e-10) continue;
      }
      if (!cone_row_pivot_ok(R, i, j, p)) continue;
      if (!growth_ok(R, i, j, p)) continue;
      int status = eliminate(R, i, j, p, doubleton ? k : -1, ak, lo, hi, &len);
      if (status) return status;
      ++eliminated;
    }
    int ps = pre_report_progress(R.env, R.lp, rec);
    if (ps) return ps;
    // The next list: the rows changed since they were looked at.
    int nlen = 0;
    for (int q = 0; q < len; ++q) {
      int i = st->list[q];
      if (st->row_mark[i] == kChanged && rec->row_active[i] >= 2 && is_equality(rec, i)) {
        st->order[nlen++] = i;
      }
      st->row_mark[i] = 0;
    }
    clk_charge(rec->counter, 2u * static_cast<uint64_t>(len));
    if (!eliminated) break;
    for (int q = 0; q < nlen; ++q) {
      st->list[q] = st->order[q];
      st->row_mark[st->list[q]] = kListed;
    }
    len = nlen;
  }
  return 0;
}

// Whether column j may be a candidate of the column phase.
bool column_candidate(const PresolveRecord *rec, int j) {
  int c = rec->col_active[j];
  return c >= 1 && c <= 3 && rec->ub[j] - rec->lb[j] > 1e-10 && !blocked(rec, j);
}

// Appends the candidate columns of row r that are not listed.
void mark_columns_of_row(AggRun &R, int r, int *len) {
  AggregatorState *st = R.st;
  const AggLineStore &S = st->rows;
  for (int t = 0; t < R.rec->row_active[r]; ++t) {
    int g = S.ind[S.start[r] + t];
    if (st->col_mark[g] & 1) {
      st->col_mark[g] = kChanged;
    } else if (column_candidate(R.rec, g)) {
      st->col_mark[g] = kChanged;
      st->list[(*len)++] = g;
    }
  }
}

// The column phase: implied free columns with one to three entries.
int column_phase(AggRun &R) {
  PresolveRecord *rec = R.rec;
  AggregatorState *st = R.st;
  const int n = rec->orig_cols;
  for (int j = 0; j < n; ++j) st->col_mark[j] = 0;
  int len = 0;
  for (int j = 0; j < n; ++j)
    if (column_candidate(rec, j)) {
      st->list[len++] = j;
      st->col_mark[j] = kListed;
    }
  const AggLineStore &C = st->cols;
  for (;;) {
    // Buckets: by the smallest count of a pivot row the column could use.
    {
      int kept = 0, maxkey = 0;
      int *keys = st->keys;
      for (int q = 0; q < len; ++q) {
        int j = st->list[q];
        int c = rec->col_active[j];
        if (c < 1 || c > 3) {
          st->col_mark[j] = 0;
          continue;
        }
        int rmin = -1;
        for (int t = 0; t < C.count[j]; ++t) {
          int r = C.ind[C.start[j] + t];
          if (r < 0) continue;
          int cnt = -1;
          if (is_equality(rec, r)) cnt = rec->row_active[r];
          else if (R.set.allow_ineq && c <= 2 && is_one_sided(rec, r)) cnt = rec->row_active[r] + 1;
          if (cnt > 0 && (rmin < 0 || cnt < rmin)) rmin = cnt;
        }
        clk_charge(rec->counter, 2u * static_cast<uint64_t>(C.count[j]));
        if (rmin < 0 || static_cast<int64_t>(c - 2) * (rmin - 2) - 2 >= R.set.fill) {
          st->col_mark[j] = 0;  // dropped from the list
          continue;
        }
        int key = (rmin == 1 || c == 1) ? 0 : (rmin == 2 || c == 2) ? 1 : rmin - 1;
        key = std::min(key, n);
        st->list[kept] = j;
        keys[kept] = key;
        maxkey = std::max(maxkey, key);
        ++kept;
      }
      len = kept;
      if (len > 1) bucket_sort(st, len, maxkey, keys, rec->counter);
    }
    int eliminated = 0;
    for (int q = 0; q < len; ++q) {
      if (q % 200 == 0) {
        int ps = pre_report_progress(R.env, R.lp, rec);
        if (ps) return ps;
      }
      const int j = st->list[q];
      clk_charge(rec->counter, 8u);
      if (!column_candidate(rec, j)) continue;
      const int c = rec->col_active[j];
      const double lj = rec->lb[j], uj = rec->ub[j];
      // Implied bounds from each row, with the rows that give them.
      double L = -kInf, U = kInf, ma = 0;
      int nlo = 0, nhi = 0;
      bool skip = false;
      for (int t = 0; t < C.count[j] && !skip; ++t) {
        int r = C.ind[C.start[j] + t];
        if (r < 0) continue;
        if (st->merges[r] >= 1000) skip = true;
        ma = std::max(ma, std::fabs(C.val[C.start[j] + t]));
      }
      if (skip) continue;
      for (int t = 0; t < C.count[j]; ++t) {
        int r = C.ind[C.start[j] + t];
        if (r < 0) continue;
        double a = C.val[C.start[j] + t];
        clk_charge(rec->counter, 4u);
        if (std::fabs(a) <= 1e-6) continue;
        fresh(R, r);
        const double lo = rec->row_lo[r], hi = rec->row_hi[r];
        auto add_upper = [&](double v) {
          if (v < U - 1e-8) {
            U = v;
            nhi = 0;
          }
          if (v <= U + 1e-8 && nhi < 4) {
            st->hi_list[nhi] = r;
            st->hi_list_val[nhi++] = v;
          }
        };
        auto add_lower = [&](double v) {
          if (v > L + 1e-8) {
            L = v;
            nlo = 0;
          }
          if (v >= L - 1e-8 && nlo < 4) {
            st->lo_list[nlo] = r;
            st->lo_list_val[nlo++] = v;
          }
        };
        const double m = rec->row_min_act[r], M = rec->row_max_act[r];
        const int cm = rec->row_min_inf[r], cM = rec->row_max_inf[r];
        if (!pre_is_inf(hi) && cm <= 1) {
          // a x_j <= hi - (minimum of the rest).
          if (a > 0) {
            if (cm == 0) add_upper((hi - m) / a + lj);
            else if (pre_is_inf(lj)) add_upper((hi - m) / a);
          } else {
            if (cm == 0) add_lower((hi - m) / a + uj);
            else if (pre_is_inf(uj)) add_lower((hi - m) / a);
          }
        }
        if (!pre_is_inf(lo) && cM <= 1) {
          if (a > 0) {
            if (cM == 0) add_lower((lo - M) / a + uj);
            else if (pre_is_inf(uj)) add_lower((lo - M) / a);
          } else {
            if (cM == 0) add_upper((lo - M) / a + lj);
            else if (pre_is_inf(lj)) add_upper((lo - M) / a);
          }
        }
      }
      const bool free_lo = lj <= -kInf || lj < L + 1e-8;
      const bool free_hi = uj >= kInf || uj > U - 1e-8;
      if (!free_lo || !free_hi) continue;
      // Pivot row: the fewest entries, then the larger coefficient.
      int piv = -1, R_cnt = 0;
      double p = 0;
      for (int t = 0; t < C.count[j]; ++t) {
        int r = C.ind[C.start[j] + t];
        if (r < 0) continue;
        double a = C.val[C.start[j] + t];
        clk_charge(rec->counter, 3u);
        int cnt;
        if (is_equality(rec, r)) cnt = rec->row_active[r];
        else if (R.set.allow_ineq && c <= 2 && is_one_sided(rec, r) && !pre_col_is_integer(rec, j))
          cnt = rec->row_active[r] + 1;
        else continue;
        if (!row_in_one_block(R, r)) continue;
        if (!(std::fabs(a) > ma * R.set.ratio - 1e-10)) continue;
        if (piv < 0 || cnt < R_cnt || (cnt == R_cnt && std::fabs(a) > std::fabs(p))) {
          piv = r;
          R_cnt = cnt;
          p = a;
        }
      }
      if (piv < 0 || !may_eliminate(R, piv, j, p)) continue;
      if (static_cast<int64_t>(R_cnt - 1) * (c - 1) - R_cnt - c + 1 > R.set.fill) continue;
      if (!growth_ok(R, piv, j, p)) continue;
      if (rec->agg_growth) {
        // Growth on the rows that imply the bounds.
        const double G = R.set.growth, vj = rec->agg_growth[j];
        bool ok = true;
        auto rows_ok = [&](const int *rows, const double *vals, int cnt, double bound) {
          const AggLineStore &S = st->rows;
          for (int e = 0; e < cnt && ok; ++e) {
            if (std::fabs(vals[e] - bound) > 1e-8) continue;
            int r = rows[e];
            double ajr = 0;
            for (int t = 0; t < rec->row_active[r]; ++t)
              if (S.ind[S.start[r] + t] == j) ajr = S.val[S.start[r] + t];
            double qv = ajr != 0 ? vj / ajr : 0.0;
            if (std::fabs(qv) > G) ok = false;
            for (int t = 0; t < rec->row_active[r] && ok; ++t) {
              int g = S.ind[S.start[r] + t];
              if (g != j && std::fabs(qv * S.val[S.start[r] + t]) + rec->agg_growth[g] > G) ok = false;
            }
            clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->row_active[r]));
          }
        };
        rows_ok(st->lo_list, st->lo_list_val, nlo, L);
        rows_ok(st->hi_list, st->hi_list_val, nhi, U);
        if (!ok) continue;
      }
      // Elimination: the rows of j and their columns are looked at again.
      for (int t = 0; t < C.count[j]; ++t) {
        int r = C.ind[C.start[j] + t];
        if (r < 0) continue;
        st->dirty[r] = 1;
        if (r != piv) mark_columns_of_row(R, r, &len);
      }
      mark_columns_of_row(R, piv, &len);
      grow_values(R, piv, j, p);
      int status = push_substitution(R, piv, j, p);
      if (!status) status = agg_substitute_column(R.env, rec, st, piv, j, p);
      if (status) return status;
      ++eliminated;
    }
    int ps = pre_report_progress(R.env, R.lp, rec);
    if (ps) return ps;
    int nlen = 0;
    for (int q = 0; q < len; ++q) {
      int j = st->list[q];
      if (st->col_mark[j] == kChanged && column_candidate(rec, j)) st->order[nlen++] = j;
      st->col_mark[j] = 0;
    }
    if (!eliminated) break;
    for (int q = 0; q < nlen; ++q) {
      st->list[q] = st->order[q];
      st->col_mark[st->list[q]] = kListed;
    }
    len = nlen;
  }
  return 0;
}

}  // namespace

void agg_rewrite_indicators(IndicatorSet *set, uint32_t *col_flags, char *col_type, int p, int q, WorkCounter *wc,
                            double a, double b, double c) {
  if (!set || p == q) return;
  const double d = -a / b, shift = c / b;
  const bool binary = col_type && col_type[p] == 'B';
  if (binary) col_type[q] = 'B';
  bool up = false, down = false;
  for (int e = 0; e < set->count; ++e) {
    int &state = set->state[e];
    if (binary && set->indicator_column[e] == p) {
      set->indicator_column[e] = q;
      // x_q falls as x_p rises: the indicator triggers at the other value.
      if (d <= 0 && (state == 1 || state == -1)) state = -state;
      if (state >= 1) up = true;
      if (state <= 0) down = true;
    }
    if (set->constrained_column[e] == p) {
      set->constrained_column[e] = q;
      set->rhs[e] = set->rhs[e] * d + shift;
      char &sense = set->sense[e];
      if (d < 0 && sense != 'E') sense = sense == 'L' ? 'G' : 'L';
      if (sense == 'L' || sense == 'E') up = true;
      if (sense == 'G' || sense == 'E') down = true;
    }
  }
  if (col_flags) {
    if (up) col_flags[q] |= 0x3000u;
    if (down) col_flags[q] |= 0x5000u;
    col_flags[p] &= ~PRE_FLAG_INDICATOR_BITS;
  }
  if (wc) clk_charge(wc, 2u * static_cast<uint64_t>(set->count));
}

int pre_run_aggregator(Environment *env, vrnlp *lp, int allow_inequality) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec) return 0;
  bool rows = false, cols = false;
  for (int i = 0; i < rec->orig_rows && !rows; ++i) rows = rec->row_active[i] >= 0;
  for (int j = 0; j < rec->orig_cols && !cols; ++j) cols = rec->col_active[j] >= 0;
  if (!rows || !cols) return 0;
  const LpParams *P = env->lp_params;
  AggRun R{env, lp, rec, nullptr, {}, nullptr};
  const int ncone = rec->cones && rec->qc_duals ? rec->cones->col_count : 0;
  MemBlock<char> heads(env, ncone);
  if (!heads.p) return VRNERR_NO_MEMORY;
  if (ncone > 0 && pre_mark_cone_heads(rec, heads.p, ncone)) R.cone_head = heads.p;
  R.set.fill = P->aggfill;
  R.set.ratio = P->aggregator_pivot_ratio;
  R.set.by_count = P->aggregator_rows_by_count == 1;
  R.set.growth = P->aggregator_growth_limit;
  R.set.eprhs = rec->eprhs;
  // Under a Benders partition a column stays out of inequality rows: as the
  // row's scaled slack it would join its columns' blocks.
  R.set.allow_ineq = allow_inequality != 0 && !rec->benders_part;
  int status = agg_create_state(env, rec, R.set.growth, &R.st);
  if (status) return status;
  for (int i = 0; i < rec->orig_rows; ++i)
    if (rec->row_active[i] >= 0) agg_row_activity(rec, R.st, i);
  const int64_t subs = rec->substitutions;
  status = row_phase(R);
  if (!status) status = column_phase(R);
  if (!status && rec->substitutions > subs) status = agg_write_back_matrix(env, rec, R.st);
  agg_free_state(env, &R.st);
  if (!status && rec->indicators && rec->substitutions > subs) {
    // The incidence lists follow the indicators the eliminations moved.  They
    // are made anew for the record's columns: lists kept from before may have
    // been sized for another column count.
    IndicatorSet *set = rec->indicators;
    status = mip_index_indicators_by_indicator_column(env, set, rec->orig_cols, 1);
    if (!status) status = mip_index_indicators_by_constrained_column(env, set, rec->orig_cols, 1);
  }
  if (!status) pre_compute_row_activity_bounds(rec);
  return status;
}
