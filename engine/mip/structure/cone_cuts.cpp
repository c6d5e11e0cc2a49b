// cone_cuts: tangent cuts of the cones of a quadratically constrained MIP (see
// cone_cuts.h).
#include "mip/structure/cone_cuts.h"

#include <algorithm>
#include <cmath>

#include "mip/records/cone_list.h"
#include "mip/records/cone_scratch.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/structure/implications.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

namespace {

constexpr double kNone = 1e75;

bool has_disaggregation(const vrnlp *problem) {
  return problem && problem->qconstrs && problem->qconstrs->disagg;
}

// The head's weight sqrt|c_h|, 0 for a cone without a head (all its members
// are body: sum c x^2 <= 0).
double head_weight(const MipConeList *l, int k, bool *has_head) {
  const double c = l->cone_coefs[l->cone_beg[k]];
  *has_head = c < 0;
  return c < 0 ? std::sqrt(-c) : 0.0;
}

}  // namespace

int qc_oa_separate(Environment *env, MipObject *mip, vrnlp *problem, CutSet *set, const double *x, int *out_cuts,
                   double ratio_limit, int64_t *out_nnz, int *out_uncut, double *violation, int mode, int per_piece) {
  if (has_disaggregation(problem))
    return qc_oa_separate_disagg(env, mip, problem, set, x, ratio_limit, out_cuts, out_nnz, out_uncut, violation,
                                 mode, per_piece);
  return qc_oa_separate_cones(env, mip, problem, set, x, out_cuts, ratio_limit, out_nnz, out_uncut, violation, mode);
}

namespace {

// Running totals of one separator call.
struct SepCounts {
  int cuts = 0, uncut = 0;
  int64_t nnz = 0;
  uint64_t work = 0;
  // Writes the totals to the caller's out pointers (each may be null).
  int report(int st, int *out_cuts, int64_t *out_nnz, int *out_uncut) const {
    if (out_cuts) *out_cuts = cuts;
    if (out_nnz) *out_nnz = nnz;
    if (out_uncut) *out_uncut = uncut;
    return st;
  }
};

// The work arrays of one separator call: the MIP object's scratch, kept from
// call to call, or, without a MIP object, arrays of the call's own.
class SepArrays {
 public:
  SepArrays(Environment *env, MipObject *mip) : env_(env) {
    int st = 0;
    s_ = mip ? mip_cone_cut_scratch(env, mip, &st) : &own_;
    owned_ = mip == nullptr;
  }
  ~SepArrays() {
    if (owned_) mip_clear_cone_cut_scratch(env_, &own_);
  }
  SepArrays(const SepArrays &) = delete;
  SepArrays &operator=(const SepArrays &) = delete;
  // Cut arrays of n + 1 entries (one per column and one more); false when
  // memory failed.
  bool fit_cut(int n) { return s_ && mip_cone_scratch_fit_cut(env_, s_, static_cast<int64_t>(n) + 1); }
  // Flags of n entries, all 0; null when memory failed.
  char *zeroed_flags(int64_t n) {
    if (!s_ || !mip_cone_scratch_fit_flags(env_, s_, n)) return nullptr;
    for (int64_t j = 0; j < n; ++j) s_->flags[j] = 0;
    return s_->flags;
  }
  ConeCutScratch *scratch() const { return s_; }

 private:
  Environment *env_;
  ConeCutScratch own_;
  ConeCutScratch *s_ = nullptr;
  bool owned_ = false;
};

// Adds the cut  sum val x <= rhs  of cnt entries to set; *fresh is set when it
// was new, and then counted.  The cut set's status.
int add_cone_cut(Environment *env, CutSet *set, int cnt, int32_t *ind, double *val, SepCounts *c,
                 bool *fresh, double rhs = 0.0) {
  int duplicate = 0, position = -1, rejected = 0;
  const int st =
      cut_add_to_cutset(env, set, kConeCutType, 0, cnt, 'L', rhs, 1e75, ind, val, &duplicate, &position, &rejected);
  if (!st && !duplicate && !rejected) {
    *fresh = true;
    ++c->cuts;
    c->nnz += cnt;
  }
  return st;
}

// Separates cone k of the list at x (see qc_oa_separate_cones); ind and val
// hold one entry per column of the problem.
int separate_list_cone(Environment *env, const MipConeList *l, int k, CutSet *set, const double *x, double ratio_limit,
                       double *violation, int mode, int32_t *ind, double *val, SepCounts *c) {
  const double tau = env->lp_params->eprhs + 1e-13;
  bool has_head = false;
  const double wh = head_weight(l, k, &has_head);
  const int64_t beg = l->cone_beg[k] + (has_head ? 1 : 0), end = l->cone_beg[k + 1];
  const int h = has_head ? l->cone_cols[l->cone_beg[k]] : -1;
  // One pass over the body: the weighted norm and the largest scaled value.
  double s = 0, m = 0;
  for (int64_t p = beg; p < end; ++p) {
    const double cf = l->cone_coefs[p], v = x[l->cone_cols[p]];
    s += cf * v * v;
    const double a = std::sqrt(cf) * std::fabs(v);
    if (a > m) m = a;
  }
  c->work += 2 * static_cast<uint64_t>(end - beg) + 8;
  const double prev = violation ? violation[k] : kNone;
  if (s <= 0) {
    if (violation) violation[k] = 0;
    return 0;
  }
  const double nu = std::sqrt(s);
  const double v = nu - (h >= 0 ? wh * x[h] : 0.0);
  if (violation) violation[k] = v;
  bool cut = false;
  if (m > l->coef_tol) {
    const double r = v / nu;
    if (mode == 0)
      cut = r > tau && (prev >= kNone || v > 1e4 || v < 0.5 * prev);
    else if (mode == 1)
      cut = r > tau;
    else if (mode == 2)
      cut = v > -1e8 || r > tau;
    else
      cut = true;
  }
  bool added = false;
  int st = 0;
  if (cut) {
    // Coefficients c_j x^_j on the entering body columns, -sqrt|c_h| w on
    // the head, w the weighted norm of the entering values.
    const double floor = (nu > 1 ? nu : 1.0) * 1e-10;
    int cnt = 0;
    double w2 = 0, smallest = kNone, largest = 0;
    for (int64_t p = beg; p < end; ++p) {
      const double cf = l->cone_coefs[p], xv = x[l->cone_cols[p]];
      if (std::sqrt(cf) * std::fabs(xv) <= floor) continue;
      ind[cnt] = l->cone_cols[p];
      val[cnt] = cf * xv;
      w2 += cf * xv * xv;
      const double a = std::fabs(val[cnt]);
      if (a < smallest) smallest = a;
      if (a > largest) largest = a;
      ++cnt;
    }
    c->work += 4 * static_cast<uint64_t>(end - beg);
    const double hc = wh * std::sqrt(w2);
    if (h >= 0) {
      if (hc < smallest) smallest = hc;
      if (hc > largest) largest = hc;
    }
    if (cnt > 0 && (h < 0 || hc > 0) && largest / smallest <= ratio_limit) {
      if (h >= 0) ind[cnt] = h, val[cnt] = -hc, ++cnt;
      st = add_cone_cut(env, set, cnt, ind, val, c, &added);
    }
  }
  if (!st && !added && v > l->tol) ++c->uncut;
  return st;
}

}  // namespace

int qc_oa_separate_cones(Environment *env, MipObject *mip, vrnlp *problem, CutSet *set, const double *x,
                         int *out_cuts, double ratio_limit, int64_t *out_nnz, int *out_uncut, double *violation,
                         int mode) {
  SepCounts c;
  auto finish = [&](int st) { return c.report(st, out_cuts, out_nnz, out_uncut); };
  const auto *l = mip ? static_cast<const MipConeList *>(mip->cone_data.current) : nullptr;
  if (!l || l->ncones == 0) return finish(0);
  const int n = problem && problem->data ? problem->data->ncols : l->ncols;
  SepArrays arrays(env, mip);
  if (!arrays.fit_cut(n)) return finish(VRNERR_NO_MEMORY);
  int32_t *ind = arrays.scratch()->cut_ind;
  double *val = arrays.scratch()->cut_val;
  int st = 0;
  for (int k = 0; k < l->ncones && !st; ++k)
    st = separate_list_cone(env, l, k, set, x, ratio_limit, violation, mode, ind, val, &c);
  clk_charge(env_counter(env), c.work);
  return finish(st);
}

int qc_oa_add_bound_cuts(Environment *env, const MipConeList *l, CutSet *set, int *out_new) {
  int fresh = 0, st = 0;
  uint64_t work = 0;
  for (int k = 0; l && k < l->ncones && !st; ++k) {
    bool has_head = false;
    const double wh = head_weight(l, k, &has_head);
    const int64_t beg = l->cone_beg[k] + (has_head ? 1 : 0), end = l->cone_beg[k + 1];
    const int h = has_head ? l->cone_cols[l->cone_beg[k]] : -1;
    work += 4 + static_cast<uint64_t>(end - beg);
    for (int64_t p = beg; p < end && !st; ++p) {
      const double wj = std::sqrt(l->cone_coefs[p]);
      for (double sign : {1.0, -1.0}) {
        int32_t ind[2] = {l->cone_cols[p], h};
        double val[2] = {sign * wj, -wh};
        const int cnt = h >= 0 ? 2 : 1;
        int duplicate = 0, position = -1, rejected = 0;
        st = cut_add_to_cutset(env, set, kConeCutType, 0, cnt, 'L', 0.0, 1e75, ind, val, &duplicate, &position,
                               &rejected);
        if (st) break;
        if (!duplicate && !rejected) ++fresh;
      }
    }
  }
  clk_charge(env_counter(env), work);
  if (out_new) *out_new = fresh;
  return st;
}

double qc_oa_finish_cut(const double *x, int *nnz, int32_t *ind, double *val, int drop, double *out_ratio, double rhs,
                        double rel_threshold, double floor, uint64_t *work) {
  int cnt = *nnz;
  double M = std::max(floor, std::fabs(rhs));
  for (int p = 0; p < cnt; ++p) M = std::max(M, std::fabs(val[p]));
  if (drop) {
    int w = 0;
    for (int p = 0; p < cnt; ++p) {
      if (std::fabs(val[p]) <= rel_threshold * M && std::fabs(val[p]) <= 0.001) continue;
      ind[w] = ind[p], val[w] = val[p], ++w;
    }
    cnt = w;
  }
  double A = 0, smallest = kNone, largest = 0;
  for (int p = 0; p < cnt; ++p) {
    A += val[p] * x[ind[p]];
    smallest = std::min(smallest, std::fabs(val[p]));
    largest = std::max(largest, std::fabs(val[p]));
  }
  if (work) *work += 5u * static_cast<uint64_t>(*nnz);
  if (cnt == 0 || smallest <= 1e-13) {
    *nnz = 0;
    *out_ratio = 1;
    return 0;
  }
  *nnz = cnt;
  *out_ratio = largest / smallest;
  return (A - rhs) / M;
}

namespace {

// The tangent of the piece  f^2 <= u t  (u, t >= 0), the rotated cone
// ||(2f, t - u)|| <= t + u, at the point (f, u, t):  with h = (t - u) / 2 and
// b = sqrt(f^2 + h^2),  2f x_s + (h - b) t - (h + b) u <= 0.  It is the
// gradient cut of the convex, positively homogeneous ||(2f, t - u)|| - t - u,
// so it holds on the whole piece, and it cuts off (f, u, t) when that point
// lies outside.  0 entries when the point is the origin of the piece.
int piece_tangent(int s, int u, int t, double f, double uv, double tv, int32_t *ind, double *val) {
  const double h = 0.5 * (tv - uv), b = std::sqrt(f * f + h * h);
  if (!(b > 0)) return 0;
  int cnt = 0;
  if (f != 0) ind[cnt] = s, val[cnt++] = 2 * f;
  if (h - b != 0) ind[cnt] = t, val[cnt++] = h - b;
  if (h + b != 0) ind[cnt] = u, val[cnt++] = -(h + b);
  return cnt;
}

}  // namespace

int qc_oa_separate_disagg(Environment *env, MipObject *mip, vrnlp *problem, CutSet *set, const double *x,
                          double ratio_limit, int *out_cuts, int64_t *out_nnz, int *out_uncut, double *violation,
                          int mode, int per_piece) {
  SepCounts c;
  auto finish = [&](int st) { return c.report(st, out_cuts, out_nnz, out_uncut); };
  const ConeDisaggregation *d = has_disaggregation(problem) ? problem->qconstrs->disagg : nullptr;
  const QconstrSet *qs = problem ? problem->qconstrs : nullptr;
  // The record's cones are the set's first ones (the standard form may add
  // cones of its own after them).
  if (!d || !qs || d->cone_count > qs->count) return finish(0);
  const auto *l = mip ? static_cast<const MipConeList *>(mip->cone_data.current) : nullptr;
  const double eps = l ? l->tol : env->lp_params->eprhs;
  const int n = problem->data->ncols;
  SepArrays arrays(env, mip);
  if (!arrays.fit_cut(n)) return finish(VRNERR_NO_MEMORY);
  int32_t *ind = arrays.scratch()->cut_ind;
  double *val = arrays.scratch()->cut_val;
  int st = qc_disagg_fill_cone_rows(env, problem, &arrays.scratch()->rows);
  const DisaggConeRows &rows = arrays.scratch()->rows.rows;
  if (st || !rows.beg) return finish(st);
  // A rotated cone's column v may serve several cones: one piece cut per call.
  int rotated_cones = 0;
  for (int q = 0; q < d->cone_count; ++q) rotated_cones += d->kind[q] == 3;
  char *const done = rotated_cones > 0 ? arrays.zeroed_flags(d->added_cols) : nullptr;
  if (rotated_cones > 0 && !done) st = VRNERR_NO_MEMORY;
  const int n0 = d->cols_before;
  // The binary that switches a column off (x_s <= u_s z), from the MIP
  // object's implications, and the global lower bounds: a piece of a column
  // held at 0 with its binary at 0 gets the perspective cut.
  const auto *store = mip ? static_cast<const ImplicationStore *>(mip->implications.current) : nullptr;
  const int32_t *partner = mip_implications_partner_array(store);
  const int partners = partner ? store->column_count : 0;
  const double *global_lb = mip ? mip->lower_bounds : nullptr;
  auto source_of = [&](int col) {
    const int j = col - n0;
    return j >= 0 && j < d->added_cols ? d->source_map[j] : -1;
  };
  for (int q = 0; q < d->cone_count && !st; ++q) {
    if (d->kind[q] == 2) {
      // Kept whole: the cone list's tangent (the list holds the same cones).
      if (l && q < l->ncones) st = separate_list_cone(env, l, q, set, x, ratio_limit, violation, mode, ind, val, &c);
      continue;
    }
    const int64_t rb = rows.beg[q], re = rows.beg[q + 1];
    const int t = d->cone_head[q];
    const bool rotated = d->kind[q] == 3;
    if (t < 0 || re <= rb) continue;
    // Violation, one pass over the row: the weighted squares of the source
    // columns S, and the row's linear part L (kind 3: head and partner; kind
    // 1: the head's coefficient -kappa, the cone being sqrt(S) <= sqrt(kappa) t,
    // where the constant's column u0, the piece 1 <= u0 t, adds its weight w
    // to S as a square of 1).
    const int u0 = rotated ? -1 : d->special_col[q];
    double S = 0, L = 0, kappa = 1, w0 = 0;
    for (int64_t e = rb; e < re; ++e) {
      const int s = source_of(rows.col[e]);
      if (s >= 0) S += rows.val[e] * x[s] * x[s];
      else if (rotated) L += rows.val[e] * x[rows.col[e]];
      else if (rows.col[e] == t) kappa = -rows.val[e];
      else if (u0 >= 0 && rows.col[e] == u0) w0 += rows.val[e];
    }
    S += w0;
    c.work += 3u * static_cast<uint64_t>(re - rb) + 8u;
    if (!rotated && !(kappa > 0)) continue;
    const double b = rotated ? problem->data->rhs[d->cone_row[q]] : 0.0;
    const double v = rotated ? S + L - b : std::sqrt(std::max(S, 0.0)) - std::sqrt(kappa) * x[t];
    const double prev = violation ? violation[q] : kNone;
    if (violation) violation[q] = v;
    if (mode <= 1 || (mode == 2 && v <= -1e8)) {
      if (v <= eps) continue;
      if (mode == 0 && prev < kNone && v <= 1e4 && v >= 0.5 * prev) {
        ++c.uncut;
        continue;
      }
    }
    // Kind 1: the head at the body's norm and every added column at x_s^2 /
    // that norm put the point on the cone: the tangents there when the piece
    // holds at x (modes above 1 only).
    const double tbar = rotated ? 0.0 : std::sqrt(std::max(S, 0.0) / kappa);
    bool fresh = false;
    // Piece cuts only once the caller asks for them; otherwise, and for a
    // short row of a cone with a constant, the one tangent of the whole cone.
    int special_entries = 0;
    if (!rotated && d->special_col[q] >= 0) special_entries = static_cast<int>(re - rb);
    const bool pieces = per_piece != 0 && !(special_entries > 0 && special_entries < 4);
    for (int64_t e = rb; e < re && !st && pieces; ++e) {
      const int u = rows.col[e], s = source_of(u);
      if (s < 0) continue;
      const double f = x[s];
      if (f * f < 1e-6) continue;
      int cnt = 0;
      double rhs = 0;
      if (rotated) {
        // The piece  x_s^2 <= v:  2f x_s - v <= f^2.
        if (done[u - n0]) continue;
        double viol = f * f - x[u];
        if (std::fabs(f) < 1) viol /= std::max(0.01, std::fabs(f));
        if (mode <= 1 && viol <= eps) continue;
        done[u - n0] = 1;
        ind[0] = s, val[0] = 2 * f, ind[1] = u, val[1] = -1.0, cnt = 2, rhs = f * f;
        // With z the binary of x_s (z = 0 holds x_s at 0, where v >= 0), the
        // perspective x_s^2 <= v z of the piece:  2f x_s - v - f^2 z <= 0,
        // the tangent above at z = 1 and v >= 0 at z = 0.
        const int z = s < partners ? partner[s] : -1;
        if (z >= 0 && z < n && z != s && z != u && global_lb && std::fabs(global_lb[s]) <= 1e-10 &&
            f * f > std::max(2 * f, 1.0) * 1e-9) {
          ind[2] = z, val[2] = -f * f, cnt = 3, rhs = 0;
        }
      } else {
        double viol = f * f - x[u] * x[t];
        if (std::fabs(f) < 1) viol /= std::max(0.01, std::fabs(f));
        if (viol > eps)
          cnt = piece_tangent(s, u, t, f, x[u], x[t], ind, val);
        else if (mode > 1 && tbar > 1e-10)
          cnt = piece_tangent(s, u, t, f, f * f / tbar, tbar, ind, val);
      }
      c.work += 5;
      if (cnt == 0) continue;
      double ratio = 1;
      const double sv = qc_oa_finish_cut(x, &cnt, ind, val, 0, &ratio, rhs, 1e-10, 0.1, &c.work);
      if (cnt <= 0 || ratio > ratio_limit || (mode <= 1 && sv <= 1e-5)) continue;
      st = add_cone_cut(env, set, cnt, ind, val, &c, &fresh, rhs);
    }
    // The constant's piece 1 <= u0 t, the rotated cone ||(2, t - u0)|| <=
    // t + u0: with h = (t - u0) / 2 and b = sqrt(1 + h^2) at a point (u0, t),
    // (h - b) t - (h + b) u0 <= -2, the gradient cut of the convex
    // sqrt(1 + ((t - u0) / 2)^2) - (t + u0) / 2 there; at the point when it
    // leaves the piece, else (modes above 1) at the point's projection
    // (1 / tbar, tbar).
    if (!st && pieces && u0 >= 0 && w0 > 0) {
      double uv = x[u0], tv = x[t];
      const bool off = 1.0 - uv * tv > eps;
      if (!off && mode > 1 && tbar > 1e-10) uv = 1.0 / tbar, tv = tbar;
      if (off || (mode > 1 && tbar > 1e-10)) {
        const double h = 0.5 * (tv - uv), b = std::sqrt(1.0 + h * h);
        int cnt = 0;
        if (h - b != 0) ind[cnt] = t, val[cnt++] = h - b;
        ind[cnt] = u0, val[cnt++] = -(h + b);
        double ratio = 1;
        const double sv = qc_oa_finish_cut(x, &cnt, ind, val, 0, &ratio, -2.0, 1e-10, 0.1, &c.work);
        if (cnt > 0 && ratio <= ratio_limit && (mode > 1 || sv > 1e-5))
          st = add_cone_cut(env, set, cnt, ind, val, &c, &fresh, -2.0);
      }
      c.work += 5;
    }
    // A violated cone whose pieces gave no new cut gets the tangent of the
    // whole cone: kind 1 in x and t,  sum a_j x^_j x_j - sqrt(kappa S) t <= -w
    // (w the constant's weight, 0 without one); kind 3 the row with each
    // square replaced by its tangent,
    //   sum 2 a_j x^_j x_j + L(x) <= b + sum a_j x^_j^2.
    if (!st && !fresh && (v > eps || (!pieces && mode > 1)) && (rotated || tbar > 1e-10)) {
      int cnt = 0;
      double rhs = rotated ? b : -w0;
      const double floor = std::max(1.0, rotated ? 1.0 : tbar) * 1e-10;
      for (int64_t e = rb; e < re; ++e) {
        const int s = source_of(rows.col[e]);
        if (s < 0) {
          if (rotated && rows.val[e] != 0) ind[cnt] = rows.col[e], val[cnt++] = rows.val[e];
          continue;
        }
        const double a = (rotated ? 2.0 : 1.0) * rows.val[e] * x[s];
        if (rotated) rhs += rows.val[e] * x[s] * x[s];
        if (std::fabs(a) > floor) ind[cnt] = s, val[cnt++] = a;
      }
      if (!rotated) ind[cnt] = t, val[cnt++] = -std::sqrt(kappa * std::max(S, 0.0));
      double ratio = 1;
      qc_oa_finish_cut(x, &cnt, ind, val, 0, &ratio, rhs, 1e-10, 0.1, &c.work);
      if (cnt > (rotated ? 0 : 1) && ratio <= ratio_limit) st = add_cone_cut(env, set, cnt, ind, val, &c, &fresh, rhs);
    }
    if (!st && !fresh && v > eps) ++c.uncut;
  }
  clk_charge(env_counter(env), c.work + 2u * static_cast<uint64_t>(n));
  return finish(st);
}
