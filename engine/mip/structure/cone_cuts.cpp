// cone_cuts: tangent cuts of the cones of a quadratically constrained MIP (see
// cone_cuts.h).
#include "mip/structure/cone_cuts.h"

#include <cmath>

#include "mip/records/cone_list.h"
#include "mip/records/cut_pool.h"
#include "mip/records/object.h"
#include "problem/problem.h"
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

int qc_oa_separate_cones(Environment *env, MipObject *mip, vrnlp *problem, CutSet *set, const double *x,
                         int *out_cuts, double ratio_limit, int64_t *out_nnz, int *out_uncut, double *violation,
                         int mode) {
  int cuts = 0, uncut = 0;
  int64_t nnz = 0;
  auto finish = [&](int st) {
    if (out_cuts) *out_cuts = cuts;
    if (out_nnz) *out_nnz = nnz;
    if (out_uncut) *out_uncut = uncut;
    return st;
  };
  const auto *l = mip ? static_cast<const MipConeList *>(mip->cone_data.current) : nullptr;
  if (!l || l->ncones == 0) return finish(0);
  const int n = problem && problem->data ? problem->data->ncols : l->ncols;
  int32_t *ind = mem_alloc_n<int32_t>(env, static_cast<int64_t>(n) + 1);
  double *val = mem_alloc_n<double>(env, static_cast<int64_t>(n) + 1);
  if (!ind || !val) {
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    return finish(VRNERR_NO_MEMORY);
  }
  const double tau = env->lp_params->eprhs + 1e-13;
  uint64_t work = 0;
  int st = 0;
  for (int k = 0; k < l->ncones && !st; ++k) {
    bool has_head = false;
    const double wh = head_weight(l, k, &has_head);
    const int64_t beg = l->cone_beg[k] + (has_head ? 1 : 0), end = l->cone_beg[k + 1];
    const int h = has_head ? l->cone_cols[l->cone_beg[k]] : -1;
    // One pass over the body: the weighted norm and the largest scaled value.
    double s = 0, m = 0;
    for (int64_t p = beg; p < end; ++p) {
      const double c = l->cone_coefs[p], v = x[l->cone_cols[p]];
      s += c * v * v;
      const double a = std::sqrt(c) * std::fabs(v);
      if (a > m) m = a;
    }
    work += 2 * static_cast<uint64_t>(end - beg) + 8;
    const double prev = violation ? violation[k] : kNone;
    if (s <= 0) {
      if (violation) violation[k] = 0;
      continue;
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
    if (cut) {
      // Coefficients c_j x^_j on the entering body columns, -sqrt|c_h| w on
      // the head, w the weighted norm of the entering values.
      const double floor = (nu > 1 ? nu : 1.0) * 1e-10;
      int cnt = 0;
      double w2 = 0, smallest = kNone, largest = 0;
      for (int64_t p = beg; p < end; ++p) {
        const double c = l->cone_coefs[p], xv = x[l->cone_cols[p]];
        if (std::sqrt(c) * std::fabs(xv) <= floor) continue;
        ind[cnt] = l->cone_cols[p];
        val[cnt] = c * xv;
        w2 += c * xv * xv;
        const double a = std::fabs(val[cnt]);
        if (a < smallest) smallest = a;
        if (a > largest) largest = a;
        ++cnt;
      }
      work += 4 * static_cast<uint64_t>(end - beg);
      const double hc = wh * std::sqrt(w2);
      if (h >= 0) {
        if (hc < smallest) smallest = hc;
        if (hc > largest) largest = hc;
      }
      if (cnt > 0 && (h < 0 || hc > 0) && largest / smallest <= ratio_limit) {
        if (h >= 0) ind[cnt] = h, val[cnt] = -hc, ++cnt;
        int duplicate = 0, position = -1, rejected = 0;
        st = cut_add_to_cutset(env, set, kConeCutType, 0, cnt, 'L', 0.0, 1e75, ind, val, &duplicate, &position,
                               &rejected);
        if (!st && !duplicate && !rejected) {
          added = true;
          ++cuts;
          nnz += cnt;
        }
      }
    }
    if (!st && !added && v > l->tol) ++uncut;
  }
  clk_charge(env_counter(env), work);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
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
