// postsolve: maps the reduced problem's result back to the problem.
//
// The replay walks the postsolve stack newest first over original-space
// arrays in minimisation form.  Invariant: after a record is undone, every
// restored column k has x_k and dj_k = c_k - sum_i a_ik pi_i over the rows
// restored so far (c_k the objective coefficient at the column's removal, so
// substitutions already folded into it), and the statuses count exactly one
// basic variable per restored row.  Undoing:
//   - a fixed column: x = its value, dj from its recorded entries, nonbasic at
//     the side of the record (or of the sign of dj);
//   - a singleton row: when its column sits at the bound the row gave, the
//     column becomes basic and the row takes the reduced cost as its dual;
//   - a forcing row: the dual closest to zero that keeps every forced column's
//     reduced cost of the right sign; the column that sets it becomes basic;
//   - a substituted free column singleton: x from its row, dual c_j / a_j,
//     column basic, row at its side;
//   - a parallel row: when the kept row sits at a side the removed row gave,
//     the dual moves to the removed row, which becomes nonbasic;
//   - a row combined with a multiple lam of an equality row e: e's dual
//     takes lam times the combined row's dual.
// Rows removed without a record are basic with dual 0.  With the reduced
// costs held as bound and cone parts (the duals of quadratic constraints),
// singleton rows, doubletons and forcing rows decide by the signs of the
// bound parts instead of the statuses.
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/cone_dual_replay.h"
#include "presolve/records/cone_record.h"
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
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

// Filled by the quadratic-constraint optimizer when the library is loaded.
PresolveQcServices pre_qc_services = {};

namespace {

// The replay may run in several threads at once on one record (the search's
// workers check their candidates on the original model): the flag is set
// with an atomic store.
void mark_duals_inexact(PresolveRecord *rec) {
  std::atomic_ref<int>(rec->duals_inexact).store(1, std::memory_order_relaxed);
}

constexpr int kLower = 0, kBasic = 1, kUpper = 2, kFree = 3;

// What the replay's record kinds share: the arrays and the locals of the
// call, by reference where a record changes them.
struct PostsolveReplay {
  Environment *env;
  PresolveRecord *rec;
  double *x, *dj, *pi;
  int *cstat, *rstat;
  char *from_code;
  int n0;
  uint64_t &work;
  int &quad_col;
  double &quad_part;
  // With the duals of the quadratic constraints: dj is the bound part, d2
  // the cone part of the reduced costs; prev the record replayed just before.
  ConeDualReplay *cone;
  double *d2;
  const PostsolveRecord *prev;
};

constexpr double kConeTiny = 1e-10;

}  // namespace

// Column fixings: a two-value column back from its binary, a fixed column at
// its value with its reduced cost from its recorded entries.
static void replay_fixings(PostsolveReplay &R, PostsolveRecord *r) {
  double *x = R.x, *dj = R.dj, *pi = R.pi;
  int *cstat = R.cstat;
  char *from_code = R.from_code;
  const int n0 = R.n0;
  int &quad_col = R.quad_col;
  double &quad_part = R.quad_part;
  switch (r->kind) {
    case PK_TWO_VALUE: {
      // x = value + s b with s > 0: the bound statuses carry over, the
      // reduced cost of x is that of b divided by s.
      const int j = r->index;
      const double s = r->doubles[0];
      x[j] = r->value + s * x[j];
      dj[j] /= s;
      if (R.d2) R.d2[j] /= s;
      break;
    }
    case PK_FIX_BY_DJ:
    case PK_FIX_LOWER:
    case PK_FIX_UPPER:
    case PK_FIX_ZERO: {
      int j = r->index;
      if (from_code && j < n0) from_code[j] = 0;
      double d = r->lower;  // objective coefficient at the removal
      for (int e = 0; e < r->count; ++e) d -= r->doubles[e] * pi[r->ints[e]];
      if (quad_col == j) d += quad_part;
      quad_col = -1;
      x[j] = r->value;
      if (R.d2) {
        // A positive reduced cost of a cone's head fixed at a zero bound is
        // the cone's share (that bound is the nonnegativity the cone gives
        // its head) unless the record just before gave the head its cone
        // dual; otherwise the bound takes what the cone part leaves.
        const bool head = R.cone->cone_head && j < R.cone->ncols && R.cone->cone_head[j];
        const bool at_zero_bound = head && (r->kind == PK_FIX_LOWER || r->kind == PK_FIX_UPPER) && d > kConeTiny &&
                                   std::fabs(r->value) <= kConeTiny;
        const bool after_cone_dual = R.prev && R.prev->kind == PK_CONE_COLUMN_DUAL &&
                                     (R.prev->index < 0 ? -R.prev->index - 1 : R.prev->index) == j;
        if (at_zero_bound && !after_cone_dual) R.d2[j] += d;
        else dj[j] += d - R.d2[j];
      } else {
        dj[j] = d;
      }
      if (r->kind == PK_FIX_LOWER) cstat[j] = kLower;
      else if (r->kind == PK_FIX_UPPER) cstat[j] = kUpper;
      else if (r->kind == PK_FIX_ZERO) cstat[j] = kFree;
      else cstat[j] = d >= 0 ? kLower : kUpper;
      break;
    }
  }
}

// A forcing row with the reduced costs in bound and cone parts: the record
// replayed just before, when it is the row's companion, tags the entries
// whose cone part joins the bound part.  The dual is the ratio farthest from
// zero on the side the row forces; no statuses are set.
static void replay_forcing_row_with_cones(PostsolveReplay &R, const PostsolveRecord *r) {
  double *d1 = R.dj, *d2 = R.d2;
  const bool at_min = r->kind == PK_FORCING_MIN;
  const PostsolveRecord *tags = R.prev && R.prev->kind == PK_FORCING_TAGS ? R.prev : nullptr;
  auto tagged = [&](int e) { return tags && e < tags->count && tags->ints[e] < 0; };
  double X = 0;
  bool found = false;
  for (int e = 0; e < r->count; ++e) {
    const int c = r->ints[e];
    const double a = r->doubles[e];
    const double v = d1[c] + (tagged(e) ? d2[c] : 0.0);
    const bool cand = at_min ? ((a > 0 && v < 0) || (a < 0 && v > 0)) : ((a < 0 && v < 0) || (a > 0 && v > 0));
    if (!cand) continue;
    const double ratio = v / a;
    if (!found || (at_min ? ratio < X : ratio > X)) X = ratio;
    found = true;
  }
  R.work += 6u * static_cast<uint64_t>(std::max(r->count, 0));
  if (!found) return;
  R.pi[r->index] = X;
  for (int e = 0; e < r->count; ++e) {
    const int c = r->ints[e];
    const double t = X * r->doubles[e];
    if (!tagged(e)) {
      const double u = d1[c] - t;
      d1[c] = std::fabs(u) > kConeTiny ? u : 0.0;
      continue;
    }
    const double u = d1[c] - t + d2[c];
    if (u < -kConeTiny) {
      d2[c] = 0;
      d1[c] = u;
    } else if (u > kConeTiny) {
      d2[c] = u;
      if (d1[c] < kConeTiny) d1[c] = 0;
    } else {
      // The column's reduced cost is 0: neither part keeps a share.
      d1[c] = 0;
      d2[c] = 0;
    }
  }
  R.work += 6u * static_cast<uint64_t>(std::max(r->count, 0));
}

// A singleton row that became a bound of its column k, with the reduced
// costs in bound and cone parts.  The sign of k's bound part says which bound
// it prices (an interior solution's statuses say nothing sure): a share that
// the row's bound can hold moves to the row's dual, a share of the other sign
// stays on k (its other bound's).  The statuses follow for the records after.
static void replay_singleton_row_with_cones(PostsolveReplay &R, const PostsolveRecord *r) {
  double *d1 = R.dj;
  const int i = r->index, k = r->ints[0];
  const double a = r->doubles[0], g = d1[k];
  const bool lower = r->kind == PK_SROW_LOWER, upper = r->kind == PK_SROW_UPPER;
  const bool moves = lower ? g > 0 : upper ? g < 0 : g != 0;
  if (moves) {
    R.pi[i] = g / a;
    d1[k] = 0;
    // The row sits at the side that gives k the bound it is at.
    const bool at_lower = lower || (!upper && g > 0);
    R.rstat[i] = at_lower == (a > 0) ? PST_ROW_LO : PST_ROW_HI;
    R.cstat[k] = kBasic;
    return;
  }
  // Nothing of the row's sign: its dual is 0, and a zero share is dropped.
  R.pi[i] = 0;
  R.rstat[i] = kBasic;
  if (lower ? g > -kConeTiny : upper ? g < kConeTiny : true) d1[k] = 0;
}

// Row records: singleton and forcing rows, parallel rows and rows combined
// with an equality.
static void replay_row_records(PostsolveReplay &R, PostsolveRecord *r) {
  double *dj = R.dj, *pi = R.pi;
  int *cstat = R.cstat, *rstat = R.rstat;
  switch (r->kind) {
    case PK_SROW_LOWER:
    case PK_SROW_UPPER:
    case PK_SROW_BOTH: {
      if (R.d2) {
        replay_singleton_row_with_cones(R, r);
        break;
      }
      int i = r->index, j = r->ints[0];
      double a = r->doubles[0];
      bool lo_row = r->kind != PK_SROW_UPPER, hi_row = r->kind != PK_SROW_LOWER;
      if ((cstat[j] == kLower && lo_row) || (cstat[j] == kUpper && hi_row)) {
        pi[i] = dj[j] / a;
        dj[j] = 0;
        bool row_low = (cstat[j] == kLower) == (a > 0);
        rstat[i] = row_low ? PST_ROW_LO : PST_ROW_HI;
        cstat[j] = kBasic;
      } else {
        pi[i] = 0;
        rstat[i] = kBasic;
      }
      break;
    }
    case PK_FORCING_MIN:
    case PK_FORCING_MAX: {
      if (R.d2) {
        replay_forcing_row_with_cones(R, r);
        break;
      }
      int i = r->index;
      bool at_min = r->kind == PK_FORCING_MIN;
      double y = 0;
      int pick = -1;
      for (int e = 0; e < r->count; ++e) {
        double ratio = dj[r->ints[e]] / r->doubles[e];
        if (at_min ? ratio < y : ratio > y) {
          y = ratio;
          pick = e;
        }
      }
      pi[i] = y;
      if (pick < 0) {
        rstat[i] = kBasic;
        break;
      }
      for (int e = 0; e < r->count; ++e) dj[r->ints[e]] -= r->doubles[e] * y;
      dj[r->ints[pick]] = 0;
      cstat[r->ints[pick]] = kBasic;
      rstat[i] = at_min ? PST_ROW_HI : PST_ROW_LO;
      break;
    }
    case PK_PARALLEL_ROW: {
      int q = r->index, p = r->ints[0];
      double lam = r->doubles[0];
      bool lo_q = r->lower != 0, hi_q = r->upper != 0;
      if ((rstat[p] == PST_ROW_LO && lo_q) || (rstat[p] == PST_ROW_HI && hi_q)) {
        // Row q holds the side: a_q = lam a_p, so pi_q = pi_p / lam keeps
        // every reduced cost.
        pi[q] = pi[p] / lam;
        pi[p] = 0;
        bool p_low = rstat[p] == PST_ROW_LO;
        rstat[q] = (p_low == (lam > 0)) ? PST_ROW_LO : PST_ROW_HI;
        rstat[p] = kBasic;
      } else {
        pi[q] = 0;
        rstat[q] = kBasic;
      }
      break;
    }
    case PK_ROW_COMBINATION: {
      // Row R was replaced by R + lam e with e an equality: the duals of
      // the rows as they were are y_R = y'_R and y_e = y'_e + lam y'_R,
      // which keep every reduced cost; values and statuses stay.
      pi[r->ints[0]] += r->doubles[0] * pi[r->index];
      break;
    }
  }
}

// Columns removed through a row or another column: a free column singleton,
// a slack column, a duplicate column and a cost singleton that bounded its
// row's dual.
static void replay_substituted_columns(PostsolveReplay &R, PostsolveRecord *r) {
  Environment *env = R.env;
  PresolveRecord *rec = R.rec;
  double *x = R.x, *dj = R.dj, *pi = R.pi;
  int *cstat = R.cstat, *rstat = R.rstat;
  switch (r->kind) {
    case PK_FREE_SINGLETON: {
      int j = r->index, i = r->ints[0];
      double a = r->doubles[0], c = r->doubles[1], s = r->value;
      for (int e = 2; e < r->count; ++e) s -= r->doubles[e] * x[r->ints[e]];
      x[j] = s / a;
      pi[i] = c / a;
      dj[j] = 0;
      if (R.d2) R.d2[j] = 0;
      cstat[j] = kBasic;
      // The row is an equality here, though perhaps one made of two merged
      // sides (parallel rows): as for the reduced problem's equalities, the
      // dual's sign names the side held, a negative one the upper.
      rstat[i] = pi[i] < 0 ? PST_ROW_HI : PST_ROW_LO;
      break;
    }
    case PK_SLACK_COLUMN: {
      int j = r->index, i = r->ints[0];
      double a = r->value, l = r->lower, u = r->upper, lo = r->doubles[0], hi = r->doubles[1];
      double rest = 0;
      for (int e = 2; e < r->count; ++e) rest += r->doubles[e] * x[r->ints[e]];
      bool l_fin = !pre_is_inf(l), u_fin = !pre_is_inf(u);
      auto fits = [&](double v) {
        double t = rest + a * v, tol = 1e-9 * std::max(1.0, std::fabs(t));
        return (pre_is_inf(lo) || t >= lo - tol) && (pre_is_inf(hi) || t <= hi + tol);
      };
      // A value computed from the row meets a side exactly; the rest of
      // the row comes from a solution feasible within its tolerances, so
      // the value may leave the column's bounds by as much: it is put back
      // on the bound it left (the row then carries that error, small
      // beside its terms).  A farther excursion is left as it is.
      auto within_bounds = [&](double v) {
        if (l_fin && v < l && l - v <= 1e-6 * std::max(1.0, std::fabs(l))) return l;
        if (u_fin && v > u && v - u <= 1e-6 * std::max(1.0, std::fabs(u))) return u;
        return v;
      };
      if (rstat[i] != kBasic) {
        // The widened row sits at a side: the slack sits at the bound that
        // made it (the other bound when the row's sides met later).
        bool row_low = rstat[i] == PST_ROW_LO;
        bool pref_upper = row_low == (a > 0);
        double v1 = pref_upper ? u : l, v2 = pref_upper ? l : u;
        if (!pre_is_inf(v1) && fits(v1)) {
          x[j] = v1;
          cstat[j] = pref_upper ? kUpper : kLower;
        } else if (!pre_is_inf(v2) && fits(v2)) {
          x[j] = v2;
          cstat[j] = pref_upper ? kLower : kUpper;
        } else {
          double t = row_low ? lo : hi;
          x[j] = pre_is_inf(t) ? 0.0 : within_bounds((t - rest) / a);
          cstat[j] = l_fin && x[j] == l ? kLower : u_fin && x[j] == u ? kUpper : kFree;
          // An interior point meets no side exactly; its row's dual prices
          // the bound that makes that side, which the slack's status names
          // (a singleton row that gave the bound takes the price from it).
          if (rec->interior_replay && cstat[j] == kFree && !pre_is_inf(v1)) cstat[j] = pref_upper ? kUpper : kLower;
        }
        double t = rest + a * x[j];
        if (!pre_is_inf(lo) && !pre_is_inf(hi)) rstat[i] = std::fabs(t - hi) < std::fabs(t - lo) ? PST_ROW_HI : PST_ROW_LO;
        else rstat[i] = pre_is_inf(lo) ? PST_ROW_HI : PST_ROW_LO;
      } else {
        if (l_fin && fits(l)) {
          x[j] = l;
          cstat[j] = kLower;
        } else if (u_fin && fits(u)) {
          x[j] = u;
          cstat[j] = kUpper;
        } else if (!l_fin && !u_fin && fits(0.0)) {
          x[j] = 0;
          cstat[j] = kFree;
        } else {
          // Strictly inside its bounds: the slack is basic and the row at a side.
          double amin = a > 0 ? l : u, amax = a > 0 ? u : l;
          double tmin = pre_is_inf(amin) ? -kInf : rest + a * amin;
          double tmax = pre_is_inf(amax) ? kInf : rest + a * amax;
          // The side the slack's range reaches; when neither does (the rest
          // of the row comes from a point feasible only within tolerances,
          // an interior point among them), the finite side nearest to it.
          // An infinite side is never the target.
          const bool lo_in = !pre_is_inf(lo) && lo >= tmin && lo <= tmax;
          const bool hi_in = !pre_is_inf(hi) && hi >= tmin && hi <= tmax;
          bool to_lo = lo_in;
          if (!lo_in && !hi_in) {
            const double dlo = pre_is_inf(lo) ? kInf : std::max(tmin - lo, lo - tmax);
            const double dhi = pre_is_inf(hi) ? kInf : std::max(tmin - hi, hi - tmax);
            to_lo = dlo <= dhi;
          }
          double t = to_lo ? lo : hi;
          x[j] = within_bounds((t - rest) / a);
          cstat[j] = kBasic;
          rstat[i] = to_lo ? PST_ROW_LO : PST_ROW_HI;
        }
      }
      // With the cone part held apart, the slack's reduced cost is the cone's.
      double *dslack = R.d2 ? R.d2 : dj;
      dslack[j] = -a * pi[i];
      if (cstat[j] == kBasic) dslack[j] = 0;
      break;
    }
    case PK_DUP_COLUMN: {
      // x_p stands for x_p + lam x_q; split it back within both columns' bounds.
      int q = r->index, p = r->ints[0];
      double lam = r->doubles[0], lp_ = r->doubles[1], up = r->doubles[2], lq = r->lower, uq = r->upper;
      double xs = x[p];
      dj[q] = lam * dj[p];
      // c_q - a_q'y = lam (c_p - a_p'y): both parts move whole.
      if (R.d2) R.d2[q] = lam * R.d2[p];
      // A status at a bound splits the sum into both columns' bounds only
      // when the sum sits at the bound the merge gave: a later reduction
      // may have tightened x_p's bound, and a status at that bound says
      // nothing about how the sum divides.
      const bool nonbasic = cstat[p] == kLower || cstat[p] == kUpper;
      if (nonbasic) {
        const bool low = cstat[p] == kLower;
        const bool q_low = low == (lam > 0);
        const double bp = low ? lp_ : up, bq = q_low ? lq : uq;
        const double merged = pre_is_inf(bp) || pre_is_inf(bq) ? (low ? -kInf : kInf) : bp + lam * bq;
        if (!pre_is_inf(merged) && std::fabs(xs - merged) <= 1e-7 * std::max(1.0, std::fabs(merged))) {
          x[p] = bp;
          x[q] = bq;
          cstat[q] = q_low ? kLower : kUpper;
          break;
        }
      }
      const int other = cstat[p] == kBasic ? kBasic : kFree;
      auto inside_p = [&](double v) {
        double tol = 1e-9 * std::max(1.0, std::fabs(v));
        return (pre_is_inf(lp_) || v >= lp_ - tol) && (pre_is_inf(up) || v <= up + tol);
      };
      // A value inside within the tolerance is put on the bound it crossed.
      auto onto_p = [&](double v) { return !pre_is_inf(lp_) && v < lp_ ? lp_ : !pre_is_inf(up) && v > up ? up : v; };
      if (!pre_is_inf(lq) && inside_p(xs - lam * lq)) {
        x[q] = lq;
        cstat[q] = kLower;
        x[p] = onto_p(xs - lam * lq);
        cstat[p] = other;
      } else if (!pre_is_inf(uq) && inside_p(xs - lam * uq)) {
        x[q] = uq;
        cstat[q] = kUpper;
        x[p] = onto_p(xs - lam * uq);
        cstat[p] = other;
      } else if (pre_is_inf(lq) && pre_is_inf(uq) && inside_p(xs)) {
        x[q] = 0;
        cstat[q] = kFree;
        x[p] = xs;
        cstat[p] = other;
      } else {
        // Neither bound of q splits the sum within p's bounds.  p's bounds
        // leave q the range [qa, qb]; q takes a value of its own range in it,
        // or, when the two do not meet (the sum lies outside the merged
        // bounds within the tolerances of the solution, an interior one
        // among them), the bound of its own nearest to it.  p takes the
        // rest, put back on the bound it crosses, so both stay in bounds.
        double qa, qb;
        if (lam > 0) {
          qa = pre_is_inf(up) ? -kInf : (xs - up) / lam;
          qb = pre_is_inf(lp_) ? kInf : (xs - lp_) / lam;
        } else {
          qa = pre_is_inf(lp_) ? -kInf : (xs - lp_) / lam;
          qb = pre_is_inf(up) ? kInf : (xs - up) / lam;
        }
        const double lo = pre_is_inf(lq) ? qa : std::max(qa, lq), hi = pre_is_inf(uq) ? qb : std::min(qb, uq);
        double vq;
        if (lo <= hi) vq = !pre_is_inf(lo) ? lo : !pre_is_inf(hi) ? hi : 0.0;
        else vq = !pre_is_inf(lq) && qb < lq ? lq : uq;
        x[q] = vq;
        cstat[q] = vq == lq ? kLower : vq == uq ? kUpper : other;
        x[p] = onto_p(xs - lam * vq);
        cstat[p] = x[p] == lp_ ? kLower : x[p] == up ? kUpper : other;
        if (cstat[p] != other && cstat[q] != other) cstat[p] = other;  // one of the two holds the basis place
      }
      // A nonbasic sum that splits with x_p at one of its own bounds keeps
      // x_p nonbasic there (no superbasic column where none is needed).
      if (nonbasic && cstat[p] == kFree) cstat[p] = x[p] == lp_ ? kLower : x[p] == up ? kUpper : kFree;
      break;
    }
    case PK_DUAL_BOUND_COLUMN: {
      // A half-bounded cost singleton removed at 0 whose cost bounded its
      // row's dual: the row takes from it what the other columns leave
      // unmet, or, when the row's dual sits at the column's price, the
      // slack the others leave; either makes the column basic and the row
      // tight.
      int j = r->index, i = r->ints[0];
      double a = r->value, c = r->lower, lo = r->doubles[0], hi = r->doubles[1];
      bool up0 = r->upper != 0;  // bounds (-inf, 0]; else [0, inf)
      double rest = 0;
      for (int e = 2; e < r->count; ++e) rest += r->doubles[e] * x[r->ints[e]];
      // a x_j within [lo - rest, hi - rest], x_j on its side of 0, nearest 0.
      double t_lo = pre_is_inf(lo) ? -kInf : lo - rest, t_hi = pre_is_inf(hi) ? kInf : hi - rest;
      double tol = 1e-9 * std::max({1.0, std::fabs(rest), pre_is_inf(lo) ? 0.0 : std::fabs(lo),
                                    pre_is_inf(hi) ? 0.0 : std::fabs(hi)});
      double need = 0;  // the value of a x_j
      if (t_lo > tol) need = t_lo;
      else if (t_hi < -tol) need = t_hi;
      else if (rstat[i] == kBasic && std::fabs(c - a * pi[i]) <= env->lp_params->epopt) {
        // The row's dual sits at the column's price, so the column's
        // reduced cost is 0 and it takes up the slack of the row's one
        // finite side: the row is tight, as its nonzero dual asks.
        if (pre_is_inf(lo) && !pre_is_inf(hi)) need = t_hi;
        else if (pre_is_inf(hi) && !pre_is_inf(lo)) need = t_lo;
      }
      double v = need / a;
      if (v != 0 && (up0 ? v > 0 : v < 0)) v = 0;  // the row asks the wrong way: leave the column at 0
      x[j] = v;
      if (v == 0) {
        dj[j] = c - a * pi[i];
        cstat[j] = up0 ? kUpper : kLower;
      } else {
        dj[j] = 0;
        if (rstat[i] == kBasic) {
          cstat[j] = kBasic;
          rstat[i] = need == t_lo ? PST_ROW_LO : PST_ROW_HI;
          pi[i] = c / a;
        } else {
          cstat[j] = kFree;
          mark_duals_inexact(rec);
        }
      }
      break;
    }
  }
}

// A doubleton a_k x_k + a_j x_j = b whose eliminated column j gave its bounds
// to k, with the reduced costs in bound and cone parts.  The sign of k's
// bound part says which bound it prices: the share a moved bound can hold
// goes to the row's dual and, as e = -a_j w / a_k, to j, which sits at the
// bound of its own that gave k's.  The record's code -(1 + A + 2B) says
// which of j's bounds the aggregator took for its own (A the lower, B the
// upper): a share priced by such a bound joins j's bound part, any other
// its cone part.
static void replay_doubleton_with_cones(PostsolveReplay &R, const PostsolveRecord *r) {
  double *d1 = R.dj;
  const int i = r->index, k = r->ints[0], j = r->ints[1], code = r->ints[2];
  const double ak = r->doubles[0], aj = r->doubles[1], g = d1[k];
  double w = g;
  if (r->kind == PK_AGG_BOUND_LOWER) {
    w = std::max(0.0, g);
    if (g > -kConeTiny) d1[k] = 0;
  } else if (r->kind == PK_AGG_BOUND_UPPER) {
    w = std::min(0.0, g);
    if (g < kConeTiny) d1[k] = 0;
  } else {
    d1[k] = 0;
  }
  if (w == 0) return;
  R.pi[i] += w / ak;
  const double e = -aj * w / ak;
  const bool own_bound = (e > kConeTiny && (code == -4 || code == -2)) || (e < -kConeTiny && (code == -4 || code == -3));
  (own_bound ? d1 : R.d2)[j] += e;
  // j holds the bound now, k is between its own.
  R.cstat[k] = kBasic;
  R.cstat[j] = e > 0 ? kLower : kUpper;
}

// Aggregations and definitions: a column substituted through a row, a
// doubleton's bounds moved onto its other column, a column added in place of
// a row's side.
static void replay_aggregations(PostsolveReplay &R, PostsolveRecord *r) {
  double *x = R.x, *dj = R.dj, *pi = R.pi;
  int *cstat = R.cstat, *rstat = R.rstat;
  uint64_t &work = R.work;
  switch (r->kind) {
    case PK_AGG_EQUALITY:
    case PK_AGG_INEQUALITY: {
      // Column j substituted through row t: t's dual makes j's reduced cost
      // zero over the rows of j at the time; x_j from the row (for an
      // inequality x[j] holds the scaled slack, entry (j, -p) of the row part).
      const int j = r->index, mc = r->count, t = r->ints[1];
      const double c = r->doubles[0], p = r->doubles[1];
      double y = c;
      for (int e = 2; e < mc + 2; ++e) y -= r->doubles[e] * pi[r->ints[e]];
      const int L = r->ints[mc + 2];
      double v = r->doubles[mc + 2];
      for (int e = mc + 3; e < L; ++e) v -= r->doubles[e] * x[r->ints[e]];
      const bool slack_basic = r->kind == PK_AGG_INEQUALITY && cstat[j] == kBasic;
      pi[t] = slack_basic ? 0.0 : y / p;
      if (slack_basic) rstat[t] = kBasic;
      else if (r->kind == PK_AGG_INEQUALITY) rstat[t] = pre_is_inf(r->upper) ? PST_ROW_LO : PST_ROW_HI;
      else rstat[t] = pi[t] < 0 ? PST_ROW_HI : PST_ROW_LO;  // an equality: the dual's sign names the side
      x[j] = v / p;
      if (R.d2) R.d2[j] = 0;  // the bound part stays
      else dj[j] = 0;
      cstat[j] = kBasic;
      work += 3u * static_cast<uint64_t>(L);
      break;
    }
    case PK_AGG_BOUND_LOWER:
    case PK_AGG_BOUND_UPPER:
    case PK_AGG_BOUND_BOTH: {
      // Doubleton a_k x_k + a_j x_j = b with j's bounds moved onto k: when k
      // sits at a bound that came from j, j takes that bound and k becomes
      // basic; the row's dual absorbs k's reduced cost.
      const int i = r->index, k = r->ints[0], j = r->ints[1];
      const double ak = r->doubles[0], aj = r->doubles[1], b = r->doubles[2];
      x[j] = (b - x[k] * ak) / aj;
      const bool lo_moved = r->kind != PK_AGG_BOUND_UPPER, hi_moved = r->kind != PK_AGG_BOUND_LOWER;
      const int sk = cstat[k];
      if (R.d2) {
        replay_doubleton_with_cones(R, r);
      } else if ((sk == kLower && lo_moved) || (sk == kUpper && hi_moved)) {
        const double h = dj[k] / ak;
        pi[i] += h;
        dj[j] = -h * aj;
        dj[k] = 0;
        cstat[k] = kBasic;
        const bool same = ak * aj > 0;
        cstat[j] = sk == kLower ? (same ? kUpper : kLower) : (same ? kLower : kUpper);
      }
      break;
    }
    case PK_DEFINING_ROW: {
      // Column c added in place of a side of row t: t read a x + x_c = v,
      // so x_c at its lower bound puts a x at its upper side and x_c at its
      // upper bound at its lower side; a basic x_c leaves the row basic.
      // A row already basic (its logical basic at zero) stays so: c is
      // then nonbasic, and the row keeps the basic variable the count needs.
      const int c = r->index, t = r->ints[0];
      if (t < 0 || rstat[t] == kBasic) break;
      const int sc = cstat[c];
      if (sc == kBasic) {
        rstat[t] = kBasic;
      } else if (sc == kLower || sc == kUpper) {
        rstat[t] = sc == kLower ? PST_ROW_HI : PST_ROW_LO;
      } else {
        // Superbasic: the side nearest its value.
        const double lo = r->lower, hi = r->upper;
        rstat[t] = std::fabs(x[c] - lo) <= std::fabs(x[c] - hi) ? PST_ROW_HI : PST_ROW_LO;
      }
      break;
    }
  }
}

// Quadratic parts: the Q part of the next fixed column's reduced cost, a
// column fixed at its own term's minimiser, a product column.
static void replay_quadratic_parts(PostsolveReplay &R, PostsolveRecord *r) {
  PresolveRecord *rec = R.rec;
  double *x = R.x, *dj = R.dj;
  int *cstat = R.cstat;
  int &quad_col = R.quad_col;
  double &quad_part = R.quad_part;
  switch (r->kind) {
    case PK_QUAD_COLUMN: {
      // (Qx)_j over the partners still in the problem when j was fixed.
      double s = 0;
      for (int e = 0; e < r->count; ++e) s += r->doubles[e] * x[r->ints[e]];
      quad_col = r->index;
      quad_part = s;
      break;
    }
    case PK_QUAD_INTERIOR: {
      // Fixed at the minimiser of its own term: stationary there.
      const int j = r->index;
      x[j] = r->lower;
      dj[j] = r->value;
      cstat[j] = dj[j] > 0 ? kLower : dj[j] < 0 ? kUpper : kBasic;
      mark_duals_inexact(rec);
      break;
    }
    case PK_PRODUCT_COLUMN: {
      // An added column standing for the product of its factors.
      x[r->index] = x[r->ints[0]] * x[r->ints[1]];
      mark_duals_inexact(rec);
      break;
    }
  }
}

int post_replay_reductions(Environment *env, PresolveRecord *rec, double *x, double *dj, double *pi, int *cstat,
                           int *rstat, ConeDualReplay *cone) {
  uint64_t work = 0;
  // Columns fixed at a bound they had at setup carry no record: map code -1
  // names the lower bound, -2 the upper.  Their values are set first (they
  // are constants for every record undone after them); their reduced costs
  // follow from the row duals once every row is back.  A stack record of the
  // column, where one was pushed, sets all three itself.
  const int *own_map = rec->chain ? rec->chain_col_map : rec->maps.col_map;
  const int n0 = rec->orig_lb && rec->orig_ub ? rec->orig_struct_cols : 0;
  char *from_code = nullptr;
  int coded = 0;
  for (int j = 0; j < n0; ++j) {
    const int c = own_map[j];
    if (c != -1 && c != -2) continue;
    if (!from_code) {
      from_code = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(n0), 1));
      if (!from_code) return VRNERR_NO_MEMORY;
    }
    from_code[j] = 1;
    ++coded;
    x[j] = c == -1 ? rec->orig_lb[j] : rec->orig_ub[j];
    dj[j] = 0;
    if (cone) cone->d2[j] = 0;
    cstat[j] = c == -1 ? kLower : kUpper;
  }
  work += static_cast<uint64_t>(n0);
  // The mixed-integer presolve's compact records interleave with the stack
  // by the stack depth each noted when it was pushed: before the stack record
  // at depth k is undone, every compact record made after it is.
  const ColumnDefinition *defs = rec->definitions;
  int64_t depth = rec->stack_len;
  // The quadratic part of the reduced cost of the column whose fixing record
  // comes next (its kind-24 record is replayed just before it), or -1.
  int quad_col = -1;
  double quad_part = 0;
  PostsolveReplay R{env,      rec,   x,         dj,   pi,    cstat, rstat, from_code, n0,
                    work,     quad_col, quad_part, cone, cone ? cone->d2 : nullptr, nullptr};
  if (cone) {
    cone->x = x;
    cone->d1 = dj;
    cone->y = pi;
  }
  int st = 0;
  for (PostsolveRecord *r = rec->stack; r && !st; R.prev = r, r = r->next, --depth) {
    if (defs) post_uncrush_definitions_down_to(&defs, depth, x, &work);
    work += 4u + 3u * static_cast<uint64_t>(std::max(r->count, 0));
    if (post_is_cone_record_kind(r->kind)) {
      if (cone) {
        st = post_replay_cone_record(cone, r, 1);
      } else if (r->kind == PK_CONE_SHIFT) {
        // Without the cone duals only the primal step of a shift acts.
        const int i = r->index;
        if (i >= 0) x[i] += r->value;
        else x[-i - 1] = r->value - x[-i - 1];
        mark_duals_inexact(rec);
      } else {
        mark_duals_inexact(rec);
      }
      continue;
    }
    switch (r->kind) {
      case PK_TWO_VALUE:
      case PK_FIX_BY_DJ:
      case PK_FIX_LOWER:
      case PK_FIX_UPPER:
      case PK_FIX_ZERO:
        replay_fixings(R, r);
        break;
      case PK_SROW_LOWER:
      case PK_SROW_UPPER:
      case PK_SROW_BOTH:
      case PK_FORCING_MIN:
      case PK_FORCING_MAX:
      case PK_PARALLEL_ROW:
      case PK_ROW_COMBINATION:
        replay_row_records(R, r);
        break;
      case PK_FREE_SINGLETON:
      case PK_SLACK_COLUMN:
      case PK_DUP_COLUMN:
      case PK_DUAL_BOUND_COLUMN:
        replay_substituted_columns(R, r);
        break;
      case PK_AGG_EQUALITY:
      case PK_AGG_INEQUALITY:
      case PK_AGG_BOUND_LOWER:
      case PK_AGG_BOUND_UPPER:
      case PK_AGG_BOUND_BOTH:
      case PK_DEFINING_ROW:
        replay_aggregations(R, r);
        break;
      case PK_QUAD_COLUMN:
      case PK_QUAD_INTERIOR:
      case PK_PRODUCT_COLUMN:
        replay_quadratic_parts(R, r);
        break;
      default:
        mark_duals_inexact(rec);
        break;
    }
  }
  if (defs) post_uncrush_definitions_down_to(&defs, 0, x, &work);
  for (int j = 0; coded > 0 && j < n0; ++j) {
    if (!from_code[j]) continue;
    double d = rec->obj[j];
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) d -= rec->col_val[k] * pi[rec->col_ind[k]];
    work += 1u + 2u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]);
    dj[j] = cone ? d - cone->d2[j] : d;
  }
  mem_free(env->allocator, &from_code);
  clk_charge(env_counter(env), work);
  return st;
}

namespace {

// The reduced problem's result gathered into the original space and replayed:
// x, dj [cols], pi [rows] in minimisation form, statuses in the problem's
// convention (rows: 0 at the right-hand side, 2 a ranged row at its upper
// side, 1 basic).  need_basis: 1262 / 1115 when the reduced problem has no
// basis to map.
// The status an interior (barrier) solution gives a reduced column: the bound
// its reduced cost prices (lower when positive, upper when negative in the
// minimisation form), superbasic when that bound is infinite or the reduced
// cost is 0.  The replay then hands a bound's dual to the row or column that
// gave the bound, as it does for a basis.
int interior_column_status(const ProblemData *d, int c, double dj) {
  if (dj > 0 && d->lb[c] > -kInf) return kLower;
  if (dj < 0 && d->ub[c] < kInf) return kUpper;
  return kFree;
}

int build_original(Environment *env, vrnlp *lp, bool need_basis, double *x, double *dj, double *pi, int *cstat,
                   int *rstat, bool *superbasic) {
  PresolveRecord *rec = lp->presolve;
  ProblemData *d = lp->data;
  const int m = rec->orig_rows, n = rec->orig_cols;
  vrnlp *red = rec->reduced;
  if (red && need_basis && !lp_has_basis(red)) return 1262;
  int rn = red ? red->data->ncols : 0, rm = red ? red->data->nrows : 0;
  int *rc = mem_alloc_n<int>(env, std::max(rn, 1)), *rr = mem_alloc_n<int>(env, std::max(rm, 1));
  double *rx = mem_alloc_n<double>(env, std::max(rn, 1)), *rdj = mem_alloc_n<double>(env, std::max(rn, 1));
  double *rpi = mem_alloc_n<double>(env, std::max(rm, 1));
  int st = 0;
  if (!rc || !rr || !rx || !rdj || !rpi) {
    if (env->channel_ptr[0])
      msg_printf(env, env->channel_ptr[0], "%s", "Not enough memory to build basis for original LP\n");
    st = 1001;
  }
  if (!st) {
    for (int j = 0; j < n; ++j) { x[j] = 0; dj[j] = 0; cstat[j] = -1; }
    for (int i = 0; i < m; ++i) { pi[i] = 0; rstat[i] = kBasic; }
    if (red) {
      bool have_basis = lp_has_basis(red) && !lp_get_basis(env, red, rc, rr);
      if (need_basis && !have_basis) st = 1115;
      if (!st && rec->dual_formed == 1) {
        // The presolved problem is the dual of the reduced LP.
        st = post_gather_dual_formed(env, rec, rc, rr, have_basis, x, dj, pi, cstat, rstat);
      } else if (!st && lp_get_solution(env, red, nullptr, nullptr, rx, rpi, nullptr, rdj)) {
        for (int k = 0; k < rn; ++k) rx[k] = rdj[k] = 0;
        for (int k = 0; k < rm; ++k) rpi[k] = 0;
        // A solution of values alone (a Benders solve's, without duals) still
        // gives the values; its duals read as zero.
        if (!need_basis && lp_get_solution(env, red, nullptr, nullptr, rx, nullptr, nullptr, nullptr))
          for (int k = 0; k < rn; ++k) rx[k] = 0;
      }
      if (!st && rec->dual_formed != 1) {
        for (int j = 0; j < n; ++j) {
          int c = rec->maps.col_map[j];
          if (c < 0) continue;
          x[j] = rx[c];
          dj[j] = rdj[c];
          cstat[j] = have_basis ? rc[c] : interior_column_status(red->data, c, rdj[c]);
        }
        const char *rs = red->data->sense;
        const double *rg = red->data->rngval;
        for (int i = 0; i < m; ++i) {
          int r = rec->maps.row_map[i];
          if (r < 0) continue;
          pi[i] = rpi[r];
          // An interior solution prices a row's side by the sign of its dual.
          int s = have_basis ? rr[r] : rpi[r] != 0 ? (rpi[r] > 0 ? kLower : kUpper) : kBasic;
          if (s == kBasic) rstat[i] = kBasic;
          else if (rs[r] == 'E') rstat[i] = rpi[r] < 0 ? PST_ROW_HI : PST_ROW_LO;
          else if (rs[r] == 'L') rstat[i] = PST_ROW_HI;
          else if (rs[r] == 'R' && (s == kUpper) == (!rg || rg[r] >= 0)) rstat[i] = PST_ROW_HI;
          else rstat[i] = PST_ROW_LO;
        }
      }
    }
  }
  if (!st) {
    rec->interior_replay = red && !need_basis && !lp_has_basis(red) ? 1 : 0;
    st = post_replay_reductions(env, rec, x, dj, pi, cstat, rstat);
    rec->interior_replay = 0;
  }
  if (!st && rec->strengthened_cols) {
    // A column nonbasic at a bound that presolve strengthened is not at a
    // bound of the problem: it starts superbasic at its value.
    for (int j = 0; j < n; ++j) {
      char t = rec->strengthened_cols[j];
      if ((cstat[j] == kLower && (t & 2)) || (cstat[j] == kUpper && (t & 1))) cstat[j] = kFree;
    }
  }
  if (!st) {
    *superbasic = false;
    // Only the loaded columns go back to the problem.
    for (int j = 0; j < rec->orig_struct_cols; ++j) {
      if (cstat[j] < 0) cstat[j] = kLower;
      if (cstat[j] == kFree) *superbasic = true;
    }
    // Rows presolve added (beyond the loaded ones) stay inside the record.
    for (int i = 0; i < rec->orig_struct_rows; ++i) {
      if (rstat[i] == kBasic) continue;
      // The range column r of a ranged row (a x - r = rhs) at its upper bound
      // puts the row at its upper side, whatever the sign of the range.
      if (d->sense[i] == 'R') rstat[i] = rstat[i] == PST_ROW_HI ? kUpper : kLower;
      else rstat[i] = kLower;
    }
  }
  mem_free(env->allocator, &rc); mem_free(env->allocator, &rr); mem_free(env->allocator, &rx);
  mem_free(env->allocator, &rdj); mem_free(env->allocator, &rpi);
  return st;
}

}  // namespace

int post_build_original_solution(Environment *env, vrnlp *lp, double *x, double *pi, double *slack, double *dj,
                                 int *cstat, int *rstat) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec) return VRNERR_NO_PROBLEM;
  ProblemData *d = lp->data;
  // The replay works on every column of the working model (presolve may have
  // added some); the caller's arrays hold the loaded ones.
  const int m = rec->orig_rows, n = rec->orig_cols, n0 = rec->orig_struct_cols;
  int *cs = mem_alloc_n<int>(env, std::max(n, 1));
  // The replay's row arrays cover the rows presolve added as well.
  int *rs = mem_alloc_n<int>(env, std::max(m, 1));
  double *px = mem_alloc_n<double>(env, std::max(n, 1)), *pd = mem_alloc_n<double>(env, std::max(n, 1));
  double *pp = mem_alloc_n<double>(env, std::max(m, 1));
  int st = (!cs || !rs || !px || !pd || !pp) ? 1001 : 0;
  bool sb = false;
  if (!st) st = build_original(env, lp, false, px, pd, pp, cs, rs, &sb);
  if (!st) {
    const double sg = rec->obj_sense;
    for (int j = 0; j < n0; ++j) {
      if (x) x[j] = px[j];
      if (dj) dj[j] = sg * pd[j];
      if (cstat) cstat[j] = cs[j];
    }
    for (int i = 0; i < rec->orig_struct_rows; ++i) {
      if (rstat) rstat[i] = rs[i];
      if (pi) pi[i] = sg * pp[i];
      if (slack) {
        double a = 0;
        // The rows as loaded (the aggregator rewrites the working copy).
        const int64_t *rb = rec->loaded_row_beg ? rec->loaded_row_beg : rec->row_beg;
        const int *ri = rec->loaded_row_beg ? rec->loaded_row_ind : rec->row_ind;
        const double *rv = rec->loaded_row_beg ? rec->loaded_row_val : rec->row_val;
        for (int64_t k = rb[i]; k < rb[i + 1]; ++k) a += rv[k] * px[ri[k]];
        slack[i] = d->rhs[i] - a;
      }
    }
  }
  mem_free(env->allocator, &cs);
  mem_free(env->allocator, &rs);
  mem_free(env->allocator, &px); mem_free(env->allocator, &pd); mem_free(env->allocator, &pp);
  return st;
}

namespace {

// Mode 1: the presolved problem's barrier solution (or, when presolve removed
// everything, the solution the reductions determine) mapped back into lp's
// barrier SolutionInfo, in its stored form: duals of the minimisation form, a
// 'G' row's slack negated, a range column holding its row's slack.
int unpresolve_barrier_solution(Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  if (!si || si->method != 4 || !si->x || !si->slack || !si->pi || !si->dj) return VRNERR_NO_SOLN;
  const PresolveRecord *rec = lp->presolve;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols, next = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
  int st = post_build_original_solution(env, lp, si->x, si->pi, si->slack, si->dj, nullptr, nullptr);
  if (st) return st;
  const double sg = d->objsen < 0 ? -1.0 : 1.0;
  double z = d->objoffset;
  for (int j = 0; j < n; ++j) {
    z += d->obj[j] * si->x[j];
    si->dj[j] *= sg;
  }
  for (int k = n; k < next; ++k) {
    const int i = d->matind[d->matbeg[k]];
    si->x[k] = si->slack[i];
    si->dj[k] = 0.0;
  }
  for (int i = 0; i < m; ++i) {
    si->pi[i] *= sg;
    if (d->sense[i] == 'G') si->slack[i] = -si->slack[i];
  }
  si->objval = z;
  const vrnlp *red = rec->reduced;
  if (red && red->solinfo) {
    si->pfeas = red->solinfo->pfeas;
    si->dfeas = red->solinfo->dfeas;
  } else {
    si->pfeas = si->dfeas = 1;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(next) + 2 * static_cast<uint64_t>(m));
  return 0;
}

// Mode 4: the values of the presolved problem's solution that has no basis
// and no duals (a Benders solve's) mapped back into lp's SolutionInfo: x,
// the row slacks in their stored form ('G' negated), the objective value
// and the feasibility flags (the presolved problem's; both 1 when presolve
// removed everything).  Duals and reduced costs are not stored.
int unpresolve_values(Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  if (!si || !si->x || !si->slack) return VRNERR_NO_SOLN;
  const PresolveRecord *rec = lp->presolve;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  int st = post_build_original_solution(env, lp, si->x, nullptr, si->slack, nullptr, nullptr, nullptr);
  if (st) return st;
  double z = d->objoffset;
  for (int j = 0; j < n; ++j) z += d->obj[j] * si->x[j];
  for (int i = 0; i < m; ++i)
    if (d->sense[i] == 'G') si->slack[i] = -si->slack[i];
  si->objval = z;
  const vrnlp *red = rec->reduced;
  if (!red) si->pfeas = si->dfeas = 1;
  else if (red->solinfo) si->pfeas = red->solinfo->pfeas, si->dfeas = red->solinfo->dfeas;
  else si->pfeas = si->dfeas = 0;
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m));
  return 0;
}

}  // namespace

int post_map_cone_solution(Environment *env, vrnlp *lp, int duals, double *x, double *pi, double *dj,
                           double *dj_plain, PackedVector *grad, int ngrad) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec) return VRNERR_NO_PROBLEM;
  const int m = rec->orig_rows, n = rec->orig_cols;
  vrnlp *red = rec->reduced;
  const int rn = red ? red->data->ncols : 0, rm = red ? red->data->nrows : 0;
  const ConeRecord *cr = rec->cones;
  int scratch = 1;
  if (cr) scratch = std::max({scratch, cr->slot_count, cr->num_qconstrs_at_setup});
  scratch = std::max(scratch, ngrad);
  const QconstrSet *rqc = red ? red->qconstrs : nullptr;
  const int rnq = rqc ? rqc->count : 0;
  scratch = std::max(scratch, rnq);
  Allocator *al = env->allocator;
  double *rx = mem_alloc_n<double>(env, std::max(rn, 1)), *rdj = mem_alloc_n<double>(env, std::max(rn, 1));
  double *rpi = mem_alloc_n<double>(env, std::max(rm, 1));
  double *other = mem_alloc_n<double>(env, std::max(n, 1));
  // The presolved constraints' scalar duals, fitted below from the barrier's
  // reduced costs of their members (zero without presolved solution).
  double *qdual = static_cast<double *>(mem_calloc(al, static_cast<size_t>(scratch), sizeof(double)));
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1)), *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  double *pi_work = pi ? pi : mem_alloc_n<double>(env, std::max(m, 1));
  double *dj_work = dj ? dj : mem_alloc_n<double>(env, std::max(n, 1));
  auto release = [&] {
    mem_free(al, &rx); mem_free(al, &rdj); mem_free(al, &rpi); mem_free(al, &other); mem_free(al, &qdual);
    mem_free(al, &cstat); mem_free(al, &rstat);
    if (pi_work != pi) mem_free(al, &pi_work);
    if (dj_work != dj) mem_free(al, &dj_work);
  };
  if (!rx || !rdj || !rpi || !other || !qdual || !cstat || !rstat || !pi_work || !dj_work) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int k = 0; k < rn; ++k) rx[k] = rdj[k] = 0;
  for (int k = 0; k < rm; ++k) rpi[k] = 0;
  if (red) {
    // Values the presolved problem lacks (no duals) read as zero.
    if (lp_get_solution(env, red, nullptr, nullptr, rx, nullptr, nullptr, nullptr)) for (int k = 0; k < rn; ++k) rx[k] = 0;
    if (duals && lp_get_solution(env, red, nullptr, nullptr, nullptr, rpi, nullptr, rdj)) {
      for (int k = 0; k < rn; ++k) rdj[k] = 0;
      for (int k = 0; k < rm; ++k) rpi[k] = 0;
    }
  }
  // Each presolved constraint -t² + Σ x² <= 0 with multiplier μ gives its
  // members the reduced costs μ∇q(x) (their cone duals): μ is fitted over
  // its members, in the form of the reduced costs (that of the replay's
  // parts).
  if (duals) {
    uint64_t fit_work = 0;
    for (int c = 0; c < rnq; ++c) {
      const Qconstr *q = rqc->items[c];
      if (!q) continue;
      double sg = 0, gg = 0;
      for (int64_t t = 0; t < q->qnz; ++t) {
        const int j = q->qrow[t];
        if (j != q->qcol[t] || j < 0 || j >= rn) continue;
        const double g = 2.0 * q->qval[t] * rx[j];
        sg += rdj[j] * g;
        gg += g * g;
      }
      qdual[c] = gg > 0 ? sg / gg : 0.0;
      fit_work += 2u + 4u * static_cast<uint64_t>(q->qnz);
    }
    clk_charge(env_counter(env), fit_work);
  }
  // The presolved reduced costs are the cones' share when the presolved
  // problem keeps its quadratic constraints (or there is none), else the
  // bounds' share.
  const bool cone_part_first = !red || lp_is_qcp(red);
  double *d1 = cone_part_first ? other : dj_work, *d2 = cone_part_first ? dj_work : other;
  for (int j = 0; j < n; ++j) {
    x[j] = 0;
    d1[j] = d2[j] = 0;
    cstat[j] = kLower;
    const int c = rec->maps.col_map[j];
    if (c < 0 || c >= rn) continue;
    x[j] = rx[c];
    dj_work[j] = rdj[c];
    cstat[j] = interior_column_status(red->data, c, rdj[c]);
  }
  for (int i = 0; i < m; ++i) {
    pi_work[i] = 0;
    rstat[i] = kBasic;
    const int r = rec->maps.row_map[i];
    if (r < 0 || r >= rm) continue;
    pi_work[i] = rpi[r];
    if (rpi[r] == 0) continue;
    const char sr = red->data->sense[r];
    rstat[i] = sr == 'L' ? PST_ROW_HI : sr == 'E' ? (rpi[r] < 0 ? PST_ROW_HI : PST_ROW_LO) : PST_ROW_LO;
  }
  // The upper side of a ranged row ran as a row of its own: its dual joins
  // the ranged row's.
  if (cr && cr->range_source) {
    const int first = cr->form_row0 + cr->form_rows - cr->range_count;
    for (int k = 0; k < cr->range_count; ++k) {
      const int u = first + k, i = cr->range_source[k];
      if (u < 0 || u >= m || i < 0 || i >= m || pi_work[u] == 0) continue;
      pi_work[i] += pi_work[u];
      pi_work[u] = 0;
      rstat[u] = kBasic;
      rstat[i] = pi_work[i] < 0 ? PST_ROW_HI : pi_work[i] > 0 ? PST_ROW_LO : kBasic;
    }
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(m));
  int st = 0;
  rec->interior_replay = 1;
  if (!duals) {
    st = post_replay_reductions(env, rec, x, d1, pi_work, cstat, rstat);
  } else {
    ConeDualReplay C;
    post_init_cone_dual_replay(&C, env, n, scratch);
    C.d2 = d2;
    C.qc_dual = qdual;
    C.nqc_dual = rnq;
    if (cr && rec->cone_map && rnq > 0) {
      C.slot_cone = rec->cone_map;
      C.nslots = cr->slot_count;
    }
    MemBlock<char> heads(env, n);
    if (!heads.p) st = VRNERR_NO_MEMORY;
    if (!st && pre_mark_cone_heads(rec, heads.p, n)) {
      C.member_beg = cr->member_beg;
      C.member_code = cr->member_code;
      C.nmember_slots = cr->slot_count;
      C.cone_head = heads.p;
    }
    C.row_dual = rpi;
    C.grad = grad;
    C.ngrad = grad ? ngrad : 0;
    if (!st) st = post_replay_reductions(env, rec, x, d1, pi_work, cstat, rstat, &C);
    if (!st) post_merge_cone_duals(&C, dj_plain, dj_work, ngrad > 0);
    post_free_cone_dual_replay(&C);
  }
  rec->interior_replay = 0;
  release();
  return st;
}

int post_unpresolve(Environment *env, vrnlp *lp, int mode) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec) return VRNERR_NO_PROBLEM;
  if (mode == 3)
    return pre_qc_services.uncrush_solution ? pre_qc_services.uncrush_solution(env, lp)
                                            : VRNERR_UNSUPPORTED_OPERATION;
  if (lp_is_qp(lp) && rec->method == 4) return qp_uncrush_solution(env, lp);
  if (mode == 1) return unpresolve_barrier_solution(env, lp);
  if (mode == 4) return unpresolve_values(env, lp);
  if (mode != 0) return 1003;
  const int m = rec->orig_rows, n = rec->orig_cols;
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1)), *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  double *x = mem_alloc_n<double>(env, std::max(n, 1)), *dj = mem_alloc_n<double>(env, std::max(n, 1));
  double *pi = mem_alloc_n<double>(env, std::max(m, 1));
  int st = 0;
  if (!cstat || !rstat || !x || !dj || !pi) {
    if (env->channel_ptr[0])
      msg_printf(env, env->channel_ptr[0], "%s", "Not enough memory to build basis for original LP\n");
    st = 1001;
  }
  bool superbasic = false;
  if (!st) st = build_original(env, lp, true, x, dj, pi, cstat, rstat, &superbasic);
  if (!st) {
    // Statuses, and the values when a column is superbasic.
    st = lp_store_start(env, lp, cstat, rstat, superbasic ? x : nullptr, nullptr, nullptr, nullptr, 1);
    if (st && env->channel_ptr[0])
      msg_printf(env, env->channel_ptr[0], "%s", "Could not load unpresolved basis for original LP\n");
  }
  mem_free(env->allocator, &cstat); mem_free(env->allocator, &rstat); mem_free(env->allocator, &x);
  mem_free(env->allocator, &dj); mem_free(env->allocator, &pi);
  return st;
}


int qp_uncrush_solution(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec) return VRNERR_NO_PROBLEM;
  ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols, next = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
  double *x = mem_alloc_n<double>(env, std::max(next, 1)), *dj = mem_alloc_n<double>(env, std::max(next, 1));
  double *pi = mem_alloc_n<double>(env, std::max(m, 1)), *slack = mem_alloc_n<double>(env, std::max(m, 1));
  double *qdj = mem_alloc_n<double>(env, std::max(n, 1));
  auto release = [&] {
    mem_free(env->allocator, &x);
    mem_free(env->allocator, &dj);
    mem_free(env->allocator, &pi);
    mem_free(env->allocator, &slack);
    mem_free(env->allocator, &qdj);
  };
  if (!x || !dj || !pi || !slack || !qdj) {
    if (env->channel_ptr[0]) msg_printf(env, env->channel_ptr[0], "%s", err_format_message(env, 1111));
    release();
    return VRNERR_NO_MEMORY;
  }
  // x, π, d in the QP's own sense and the slacks b - a x.
  int st = post_build_original_solution(env, lp, x, pi, slack, dj, nullptr, nullptr);
  // The reduced costs of the quadratic columns carry (Qx)_j.
  if (!st) st = pre_compute_qp_dj_from_pi(env, lp, pi, x, qdj);
  if (st) {
    release();
    return st;
  }
  const QMatrix *q = qp_matrix_of(lp);
  for (int32_t t = 0; q && t < q->nquad; ++t)
    if (q->list[t] < n) dj[q->list[t]] = qdj[q->list[t]];
  const double z = pre_compute_objective_value(lp, x, env_counter(env));
  if (SolutionInfo *si = lp->solinfo; si && si->x && si->slack && si->pi && si->dj) {
    const double sg = d->objsen < 0 ? -1.0 : 1.0;
    for (int j = 0; j < n; ++j) {
      si->x[j] = x[j];
      si->dj[j] = sg * dj[j];
    }
    // A range column holds its row's slack (the row itself then reads 0).
    for (int k = n; k < next; ++k) {
      const int i = d->matind[d->matbeg[k]];
      si->x[k] = slack[i];
      si->dj[k] = 0.0;
    }
    for (int i = 0; i < m; ++i) {
      si->pi[i] = sg * pi[i];
      si->slack[i] = d->sense[i] == 'G' ? -slack[i] : slack[i];
    }
    si->objval = z;
    const vrnlp *red = rec->reduced;
    if (!red) si->pfeas = si->dfeas = 1;
    else if (red->solinfo) si->pfeas = red->solinfo->pfeas, si->dfeas = red->solinfo->dfeas;
    else si->pfeas = si->dfeas = 0;
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(next) + 2u * static_cast<uint64_t>(m));
  release();
  return 0;
}
