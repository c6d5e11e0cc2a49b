// kkt_scaling: the block scaling of a KKT problem (its layout: KktLayout in
// problem/quadratic/q_data.h), m QP rows, k = n + m pairs.
//
// The factors keep the blocks in step.  With C_j the factor of pair column j
// (x, then the row slacks), R_i that of primal row i and g the objective
// scale:
//   stationarity row m + j:   R = g C_j
//   row dual y_i:             C = R_i / g
//   reduced cost of pair j:   C = 1 / (g C_j)
// so that the scaled stationarity rows read -sigma Q' x' + A'^T y' + d' =
// sigma c' / g with Q', A' scaled as the problem scales every matrix: the
// KKT conditions of the QP scaled by C (columns) and R (rows), with its
// objective divided by g.  A pair column with a diagonal entry q_jj of Q
// gets C_j = sqrt(|q_jj| / g), which brings that entry to g (then 1 after
// the row factor); the others are equilibrated over the primal rows.  Every
// factor is a power of two (as every scaling of the problem object), so the
// relations above hold exactly and scaling and unscaling are exact.
#include <cmath>
#include <cstring>

#include "problem/model/problem_record.h"
#include "problem/quadratic/q_data.h"
#include "runtime/runtime.h"

namespace {

// The caps the problem object puts on every column factor against the
// column's bounds, applied here to the pair columns before the other blocks
// are derived from them.
double cap_column_factor(double c, double l, double u) {
  if (c >= 1e20) c = 1e19;
  if (std::fabs(l) < 1e20 && std::fabs(l) * c >= 1e20) c = 1e19 / std::fabs(l);
  if (std::fabs(u) < 1e20 && c * std::fabs(u) >= 1e20) c = 1e19 / std::fabs(u);
  const double w = u - l;
  if (w >= 1e-10 && c * w < 2e-10) c = 2.1e-10 / w;
  return c;
}

}  // namespace

int qp_scale_kkt_problem(Environment *env, vrnlp *kkt) {
  lp_drop_scaling(env, kkt);
  ProblemData *d = kkt->data;
  auto *layout = static_cast<KktLayout *>(kkt->qp_aux);
  WorkCounter *wc = env_counter(env);
  const int m = layout->m, k = layout->pairs;
  double *R = mem_alloc_n<double>(env, d->rowspace);
  double *C = mem_alloc_n<double>(env, d->colspace);
  char *flag = mem_alloc_n<char>(env, k);
  if (!R || !C || !flag) {
    mem_free_env(env, &R);
    mem_free_env(env, &C);
    mem_free_env(env, &flag);
    lp_drop_scaling(env, kkt);
    return VRNERR_NO_MEMORY;
  }
  std::memset(flag, 0, static_cast<size_t>(k));
  for (int i = 0; i < d->rowspace; ++i) R[i] = 0.0;
  uint64_t work = static_cast<uint64_t>(d->rowspace) + static_cast<uint64_t>(k);

  // Diagonal entries of Q: the entry of pair column j in its own
  // stationarity row.
  double f = 1e75;
  bool any_flag = false;
  for (int j = 0; j < k; ++j) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      work += 3;
      const double v = std::fabs(d->matval[p]);
      if (d->matind[p] == m + j && v > 1e-13) {
        flag[j] = 1;
        any_flag = true;
        C[j] = v;
        if (v < f) f = v;
        break;
      }
    }
  }

  // Objective scale: between the spread of the costs (the stationarity
  // right-hand sides) and the smallest diagonal entry.
  double g = 1.0;
  if (any_flag && f > 0.01) {
    double a = 1e75, b = 1.0;
    for (int r = m; r < d->nrows; ++r) {
      const double v = std::fabs(d->rhs[r]);
      if (v == 0.0) continue;
      if (v < a) a = v;
      if (v > b) b = v;
    }
    work += static_cast<uint64_t>(d->nrows - m);
    g = std::fmin(std::fmax(1.0, a) * 1e6, b);
    if (g > f * 1e4) g = f * 100;
    else g /= 100;
    if (g < 2) g = 1.0;
    g = lp_round_scale_factor(g);
  }
  layout->objective_scale = g;

  for (int j = 0; j < k; ++j)
    if (flag[j]) C[j] = lp_round_scale_factor(std::sqrt(C[j] / g));

  // Primal rows: the largest entry over the factors of the pair columns with
  // at least two entries.
  for (int j = 0; j < k; ++j) {
    if (d->matcnt[j] < 2) continue;
    const double l = flag[j] ? C[j] : 1.0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      work += 3;
      const int i = d->matind[p];
      const double v = std::fabs(d->matval[p]);
      if (i < m && v > l * R[i]) R[i] = v / l;
    }
  }
  for (int i = 0; i < m; ++i) R[i] = R[i] == 0.0 ? 1.0 : lp_round_scale_factor(R[i]);
  work += static_cast<uint64_t>(m);

  // Pair columns without a diagonal: their largest entry over the row factors.
  for (int j = 0; j < k; ++j) {
    if (flag[j]) continue;
    double o = 0.0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      work += 3;
      const int i = d->matind[p];
      const double v = std::fabs(d->matval[p]);
      if (i < m && v > o * R[i]) o = v / R[i];
    }
    C[j] = o == 0.0 ? 1.0 : o;
  }
  for (int j = 0; j < k; ++j) C[j] = lp_round_scale_factor(cap_column_factor(C[j], d->lb[j], d->ub[j]));
  work += 2u * static_cast<uint64_t>(k);

  // The derived blocks.
  for (int j = 0; j < k; ++j) R[m + j] = g * C[j];
  for (int i = 0; i < m; ++i) C[k + i] = R[i] / g;
  for (int j = 0; j < k; ++j) C[k + m + j] = 1.0 / R[m + j];
  for (int r = m + k; r < d->rowspace; ++r) R[r] = 1.0;
  for (int c = k + m + k; c < d->colspace; ++c) C[c] = 1.0;
  work += 3u * static_cast<uint64_t>(k) + static_cast<uint64_t>(m);
  clk_charge(wc, work);

  d->rowscale = R;
  d->colscale = C;
  d->scalemode = 0;
  mem_free_env(env, &flag);
  return 0;
}
