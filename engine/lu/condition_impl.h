// condition_impl: the condition estimate of the basis (template).
//
// kappa = ||B|| x ||B^-1|| in the infinity norm: ||B|| is the largest absolute
// row sum of the basic columns; ||B^-1|| is estimated as ||w|| / ||y|| from one
// transpose solve B^T y = e, whose right-hand side of plus and minus ones is
// chosen step by step in the U-transpose (whichever sign makes the partial
// solution grow more), followed by the forward solve w = B^-1 y.  A component
// whose magnitude passes the caller's cap makes the basis numerically singular
// (estimate 1e75, status 0).  The row sums, the signed right-hand side and
// the solves' work arrays hold the variant's values; the solution vector W is
// kept in double in every variant (each value stored into it is rounded).
#pragma once

#include "problem/problem.h"
#include "lu/eta_impl.h"

namespace luk {

template <class Tr>
int estimate_condition(Environment *env, vrnlp *lp, LuFactor *factor, double *estimate, double cap) {
  using V = typename Tr::Value;
  *estimate = -1;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_has_factor(lp) && !lp_has_factor_copy(lp)) return kNoFactor;
  FactorOf<Tr> *f = body<Tr>(factor);
  WorkCounter *wc = counter_of(env);
  Work w;
  ProblemData *d = lp->data;
  const int m = f->dim;
  const int nL = f->col_singletons;
  const int nU = f->u_empty_steps;
  const V vcap = static_cast<V>(cap);
  const V drop = static_cast<V>(Tr::drop);
  V *S = calloc_array<V>(env, m);
  double *W = calloc_array<double>(env, m);
  if (!S || !W) {
    free_array(env, &S);
    free_array(env, &W);
    return kNoMemory;
  }
  const int *head = lp->solinfo->head;
  const int a_end = d->ncols_ext;
  // 1. Row sums.
  int64_t entries = 0;
  for (int k = 0; k < m; ++k) {
    int v = head[k];
    if (v < a_end) {
      int64_t b = d->matbeg[v], e = b + d->matcnt[v];
      for (int64_t q = b; q < e; ++q) S[d->matind[q]] += vabs(static_cast<V>(d->matval[q]));
      entries += e - b;
    } else {
      S[d->slackrow[v - a_end]] += 1;
    }
  }
  V N = 0;
  for (int i = 0; i < m; ++i)
    if (S[i] > N) N = S[i];
  const int64_t clear = Tr::clear_units * static_cast<int64_t>(m);  // one unit per 8 bytes cleared
  w.add(clear + 3 * entries + 2 * static_cast<int64_t>(m) + m);
  bool singular = false;
  // 2. Sign-choosing U-transpose into S by L step.
  V *A = f->work_a;
  for (int i = 0; i < m; ++i) S[i] = 0;
  for (int s = 0; s < m && !singular; ++s) {
    int j = f->u_step_col[s];
    int r = f->u_step_row[s];
    V g = A[j];
    V zp = 1 - g, zm = -1 - g;
    V sp = vabs(zp), sm = vabs(zm);
    for (auto q = f->u_row_start[r]; q < f->u_row_end[r]; ++q) {
      V a = f->row_value[q];
      V ai = A[f->row_index[q]];
      sp += vabs(ai + a * zp);
      sm += vabs(ai + a * zm);
    }
    V z = sp >= sm ? zp : zm;
    // The cap is a bound on the magnitude: a large negative component is caught too.
    if (!(vabs(z) <= vcap)) {
      singular = true;
      break;
    }
    for (auto q = f->u_row_start[r]; q < f->u_row_end[r]; ++q) A[f->row_index[q]] += f->row_value[q] * z;
    S[r] = z;
  }
  for (int i = 0; i < m; ++i) A[i] = 0;
  if (singular) {
    w.add(clear);
  } else {
    w.add(clear + static_cast<int64_t>(6.0 * unz_of<Tr>(f)) + 8 * static_cast<int64_t>(m));
  }
  int64_t trailing = 0, loop = 0;
  if (!singular) {
    // 3. The etas in reverse.
    w.charge(wc);
    eta_btran_dense_impl<Tr, false>(&f->etas, S, wc);
    // 4. Dense L-transpose into W by row.
    int t = m - 1;
    while (t >= 0 && S[t] == 0) {
      W[f->l_step_row[t]] = 0;
      --t;
      ++trailing;
    }
    w.add(3 * trailing);
    loop = t >= nL ? t - nL + 1 : 0;
    if (f->l_columns_only) {
      for (int k = t; k >= nL; --k) {
        V v = f->pivot_inverse[k] * S[k];
        for (auto q = f->l_start[k]; q < f->l_end[k]; ++q) v += f->l_value[q] * W[f->l_index[q]];
        W[f->l_step_row[k]] = static_cast<double>(v);
        if (!(vabs(v) <= vcap)) {
          singular = true;
          break;
        }
      }
    } else {
      for (int k = t; k >= nL; --k) S[k] = S[k] * f->pivot_inverse[k];
      w.add(2 * loop);
      for (int k = t; k >= nL; --k) {
        V v = S[k];
        W[f->l_step_row[k]] = static_cast<double>(v);
        if (static_cast<double>(v) != 0) {
          if (!(vabs(v) <= vcap)) {
            singular = true;
            break;
          }
          for (auto q = f->lrow_start[k]; q < f->lrow_end[k]; ++q) S[f->lrow_index[q]] += f->lrow_value[q] * v;
        }
      }
    }
    if (!singular) {
      for (int k = 0; k < nL && k < m; ++k) W[f->l_step_row[k]] = static_cast<double>(f->pivot_inverse[k] * S[k]);
      w.add((f->l_columns_only ? 6 : 4) * loop + share_f(3.0, static_cast<double>(f->l_nnz), loop, m) + 1 +
            4 * static_cast<int64_t>(nL));
    }
  }
  V L = Tr::cond_floor, M = 0;
  if (!singular) {
    for (int i = 0; i < m; ++i)
      if (vabs(W[i]) > L) L = vabs(W[i]);
    w.add(m);
    // 5. Forward solve of W in place (by row to by basis position).
    V *ws = f->work_step;
    l_stage_dense(f, W, ws, nL, m, drop);
    w.add(4 * static_cast<int64_t>(m) + share_d(3.0, static_cast<double>(f->l_nnz), m - nL, m) + 1);
    w.charge(wc);
    eta_ftran_dense<Tr>(&f->etas, ws, wc);
    u_stage_dense(f, ws, W, nU, m, drop);
    w.add(4 * static_cast<int64_t>(m - nU) + share_d(3.0, unz_of<Tr>(f), m - nU, m) + 3 * static_cast<int64_t>(nU) + 1);
    for (int i = 0; i < m; ++i)
      if (vabs(W[i]) > M) M = vabs(W[i]);
    w.add(m);
  }
  w.charge(wc);
  free_array(env, &S);
  free_array(env, &W);
  if (singular)
    *estimate = 1e75;
  else
    *estimate = m == 0 ? 0.0 : static_cast<double>(N * (M / L));
  return 0;
}

}  // namespace luk
