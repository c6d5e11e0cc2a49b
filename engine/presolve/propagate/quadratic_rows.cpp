// quadratic_rows: the quadratic-constraint kind of the bound-propagation
// engine.  A constraint, normalized to f(x) = lin'x + x'Qx <= B, gets a lower
// estimate S of f over the current bounds; for each variable v the rest of
// the estimate leaves room R = B - (S - own terms), and v must satisfy
// q v^2 + (a + beta) v <= R with q its diagonal coefficient, a its linear
// one and beta in the interval of its bilinear coefficient, which the
// quadratic formula turns into bounds.  Concave terms (a negative normalized
// coefficient) make the constraint a no-op.
//
// Safety: every product that enters S or a term minimum is moved down by the
// factor 1 -+ 3e-14, the bilinear interval ends outward by the same factors,
// the room R is widened by 3e-14 times the magnitudes it was formed from, and
// each candidate bound is moved outward by a relative 1e-14 before it is
// offered; the rounding mode is not switched here (only directed_rounding.cpp
// computes under switched modes).
#include <cmath>
#include <cstddef>

#include "presolve/propagate/propagate_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;

// Column-form watch entry of a quadratic constraint.
struct ColWatch {
  WatchEntry link;  // list link and owning propagator
  int32_t col;      // the variable
};

struct QcPropagator {
  Propagator head;     // kind and state (4 / -4)
  int32_t count;       // distinct variables
  int32_t index;       // position in the problem's constraint list
  ColWatch *entries;   // [count] linear variables first, then the others of the quadratic part
};

inline double down(double v) { return v * (v > 0 ? 1 - 3e-14 : 1 + 3e-14); }
inline double up(double v) { return v * (v > 0 ? 1 + 3e-14 : 1 - 3e-14); }
inline double widen_up(double c) { return c + std::fabs(c) * 1e-14 + 1e-300; }
inline double widen_down(double c) { return c - std::fabs(c) * 1e-14 - 1e-300; }

int qc_attach(Propagator *p, BoundPropagator *e, WorkCounter *wc) {
  auto *q = reinterpret_cast<QcPropagator *>(p);
  for (int k = 0; k < q->count; ++k) pre_prop_link_watch(e, q->entries[k].col, &q->entries[k].link);
  clk_charge(wc, static_cast<uint64_t>(q->count));
  return 0;
}
int qc_noop_scan(Propagator *, BoundPropagator *, WorkCounter *) { return 0; }
int qc_noop_changed(Propagator *, BoundPropagator *, WatchEntry *, int, double, double) { return 0; }
int qc_propagate(Propagator *p, BoundPropagator *e, int64_t, WorkCounter *wc) {
  auto *q = reinterpret_cast<QcPropagator *>(p);
  const Qconstr *c = e->problem->qconstrs->items[q->index];
  return pre_qc_propagate_bounds(e, q->count, &q->entries[0].col, static_cast<int>(sizeof(ColWatch)), c->sense,
                                 c->linnz, c->linind, c->rhs, c->linval, c->qnz, c->qrow,
                                 c->qcol, c->qval, e->lower, e->upper, wc);
}

const PropagatorKind kQc = {qc_attach, qc_noop_scan, qc_noop_changed, qc_noop_changed, qc_propagate};

// The end of a bilinear interval moved by c times a partner bound.
inline void add_end(double &end, double c, double bound, bool lower_end) {
  if (lower_end) {
    if (end <= -kInf) return;
    if (bound <= -kInf || bound >= kInf) end = -kInf;
    else end += down(c * bound);
  } else {
    if (end >= kInf) return;
    if (bound <= -kInf || bound >= kInf) end = kInf;
    else end += up(c * bound);
  }
}

}  // namespace

int pre_prop_scratch_arrays(Environment *env, BoundPropagator *e, double **arrays) {
  if (!e->scratch) {
    void *block = nullptr;
    const int64_t n = e->var_capacity;
    int st = pre_prop_alloc_block(env, e, 6 * n * static_cast<int64_t>(sizeof(double)), &block);
    if (st) return st;
    e->scratch = static_cast<double *>(block);  // zeroed by the block allocation
  }
  if (arrays) *arrays = e->scratch;
  return 0;
}

int pre_qc_propagate_bounds(BoundPropagator *e, int count, const int32_t *entry_vars, int stride, char sense,
                            int lin_count, const int32_t *lin_ind, double rhs, const double *lin_val, int quad_count,
                            const int32_t *quad_row, const int32_t *quad_col, const double *quad_val,
                            const double *lower, const double *upper, WorkCounter *wc) {
  const int64_t n = e->var_capacity;
  double *A0 = e->scratch, *A1 = A0 + n, *A2 = A1 + n, *A3 = A2 + n, *A4 = A3 + n, *A5 = A4 + n;
  auto var_at = [&](int k) {
    return *reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(entry_vars) +
                                              static_cast<ptrdiff_t>(k) * stride);
  };
  auto clear_all = [&] {
    for (int k = 0; k < count; ++k) {
      const int v = var_at(k);
      A0[v] = A1[v] = A2[v] = A3[v] = A4[v] = A5[v] = 0;
    }
  };
  const double s = sense == 'L' ? 1.0 : -1.0;
  const double B = s * rhs;
  double S = 0, mag = std::fabs(B);
  long K = 0;
  uint64_t work = 6u * static_cast<uint64_t>(lin_count) + 4u * static_cast<uint64_t>(count);
  for (int t = 0; t < lin_count; ++t) {
    const int j = lin_ind[t];
    const double c = s * lin_val[t];
    A0[j] = c;
    if (c == 0) continue;
    const double b = c > 0 ? lower[j] : upper[j];
    if (b > -kInf && b < kInf) {
      A2[j] = down(c * b);
      S += A2[j];
      mag += std::fabs(A2[j]);
    } else {
      A2[j] = kInf;
      ++K;
    }
  }
  for (int t = 0; t < quad_count && K < 2100000000; ++t) {
    work += 6;
    const double c = s * quad_val[t];
    const int i = quad_row[t], j = quad_col[t];
    if (c < 0) {
      clear_all();
      clk_charge(wc, work);
      return 0;
    }
    if (i == j) {
      A1[j] += c;
      double m = 0;
      if (lower[j] > 0) m = down(c * lower[j] * lower[j]);
      else if (upper[j] < 0) m = down(c * upper[j] * upper[j]);
      if (lower[j] >= kInf || upper[j] <= -kInf) m = 0;  // crossed beyond infinity: found by the engine
      A3[j] += m;
      S += m;
      mag += std::fabs(m);
      continue;
    }
    add_end(A4[j], c, c >= 0 ? lower[i] : upper[i], true);
    add_end(A5[j], c, c >= 0 ? upper[i] : lower[i], false);
    add_end(A4[i], c, c >= 0 ? lower[j] : upper[j], true);
    add_end(A5[i], c, c >= 0 ? upper[j] : lower[j], false);
    const bool lj_fin = lower[j] > -kInf, uj_fin = upper[j] < kInf;
    const bool bounded = (lj_fin || A5[j] <= 0) && (lower[j] >= 0 || A5[j] < kInf) && (uj_fin || A4[j] >= 0) &&
                         (upper[j] <= 0 || A4[j] > -kInf);
    if (bounded) {
      const double xi[2] = {lower[i], upper[i]}, xj[2] = {lower[j], upper[j]};
      double m = HUGE_VAL;
      for (double a : xi)
        for (double b : xj) {
          double p = c * a * b;
          if (std::isnan(p)) p = 0;  // 0 times an infinite end
          if (p < m) m = p;
        }
      if (m > 0 && ((lower[i] <= 0 && upper[i] >= 0) || (lower[j] <= 0 && upper[j] >= 0))) m = 0;
      if (m <= -kInf) {
        A3[i] = A3[j] = -kInf;
        K = 2100000000;
        break;
      }
      m = down(m);
      A3[i] += m;
      A3[j] += m;
      S += m;
      mag += std::fabs(m);
    } else {
      A3[i] = A3[j] = -kInf;
      K = 2100000000;
    }
  }
  bool infeasible = false;
  for (int k = 0; k < count; ++k) {
    const int v = var_at(k);
    if (!infeasible && (K == 0 || (K == 1 && A2[v] == kInf))) {
      const double own = (A2[v] == kInf ? 0.0 : A2[v]) + A3[v];
      double R = B - (S - own);
      R += 3e-14 * (mag + std::fabs(own)) + 1e-300;
      const double q = A1[v], a = A0[v];
      double hi = HUGE_VAL, lo = -HUGE_VAL;
      if (q == 0) {
        const double klo = a + A4[v], khi = a + A5[v];
        if (klo > kTiny) hi = R <= 0 ? R / khi : R / klo;
        else if (khi < -kTiny) lo = R <= 0 ? R / klo : R / khi;
      } else if (A4[v] == 0 && A5[v] == 0) {
        if (a == 0) {
          if (R >= 0) {
            hi = std::sqrt(R / q);
            lo = -hi;
          } else {
            infeasible = true;
          }
        } else {
          const double D = a * a + 4 * q * R;
          if (D >= 0) {
            const double r = std::sqrt(D);
            hi = (-a + r) / (2 * q);
            lo = (-a - r) / (2 * q);
          } else {
            infeasible = true;
          }
        }
      } else {
        double kappa = 0;
        bool one = false, both = false;
        if (lower[v] >= 0 && A4[v] > -kInf) {
          kappa = a + A4[v];
          one = true;
        } else if (upper[v] <= 0 && A5[v] < kInf) {
          kappa = a + A5[v];
          one = true;
        } else if (A4[v] > -kInf && A5[v] < kInf) {
          both = true;
        }
        if (one) {
          const double D = 4 * q * R + kappa * kappa;
          if (D >= 0) {
            const double r = std::sqrt(D);
            hi = (-kappa + r) / (2 * q);
            lo = (-kappa - r) / (2 * q);
          } else {
            infeasible = true;
          }
        } else if (both) {
          const double k1 = a + A4[v], k2 = a + A5[v];
          const double km = std::fmax(std::fabs(k1), std::fabs(k2));
          const double D = 4 * q * R + km * km;
          if (D >= 0) {
            const double r = std::sqrt(D);
            hi = (-k1 + r) / (2 * q);
            lo = (-k2 - r) / (2 * q);
          } else {
            infeasible = true;
          }
        }
      }
      if (!infeasible) {
        if (hi < HUGE_VAL) {
          hi = widen_up(hi);
          if (hi < e->upper[v]) pre_prop_tighten_upper(e, v, hi);
        }
        if (lo > -HUGE_VAL) {
          lo = widen_down(lo);
          if (lo > e->lower[v]) pre_prop_tighten_lower(e, v, lo);
        }
      }
    }
    A0[v] = A1[v] = A2[v] = A3[v] = A4[v] = A5[v] = 0;
  }
  if (infeasible && count > 0) {
    const int v = var_at(count - 1);
    if (e->lower[v] > -kInf) pre_prop_tighten_upper(e, v, e->lower[v] - 1);
    else if (e->upper[v] < kInf) pre_prop_tighten_lower(e, v, e->upper[v] + 1);
    else {
      pre_prop_tighten_upper(e, v, -1);
      pre_prop_tighten_lower(e, v, 1);
    }
  }
  clk_charge(wc, work);
  return 0;
}

int pre_prop_add_qconstrs(Environment *env, BoundPropagator *e, vrnlp *lp) {
  const QconstrSet *set = lp->qconstrs;
  if (!set || set->count <= 0) return 0;
  int st = pre_prop_scratch_arrays(env, e, nullptr);
  if (st) return st;
  // Distinct variables per constraint, with the first scratch array as flags.
  double *flag = e->scratch;
  int64_t total = 0;
  MemBlock<int32_t> counts_b(env, set->count);
  if (!counts_b.p) return 1001;
  int32_t *counts = counts_b.p;
  for (int k = 0; k < set->count; ++k) {
    const Qconstr *c = set->items[k];
    int cnt = 0;
    for (int t = 0; t < c->linnz; ++t) {
      if (flag[c->linind[t]] == 0) ++cnt;
      flag[c->linind[t]] = 1;
    }
    for (int t = 0; t < c->qnz; ++t)
      for (int v : {c->qrow[t], c->qcol[t]})
        if (flag[v] == 0) {
          flag[v] = 1;
          ++cnt;
        }
    for (int t = 0; t < c->linnz; ++t) flag[c->linind[t]] = 0;
    for (int t = 0; t < c->qnz; ++t) flag[c->qrow[t]] = flag[c->qcol[t]] = 0;
    counts[k] = cnt;
    total += cnt;
  }
  void *block = nullptr;
  st = pre_prop_alloc_block(env, e,
                            static_cast<int64_t>(sizeof(QcPropagator)) * set->count +
                                static_cast<int64_t>(sizeof(ColWatch)) * total,
                            &block);
  if (st) return st;
  auto *recs = static_cast<QcPropagator *>(block);
  auto *entries = reinterpret_cast<ColWatch *>(recs + set->count);
  const int64_t base = e->num_props;
  for (int k = 0; k < set->count; ++k) {
    const Qconstr *c = set->items[k];
    QcPropagator *q = &recs[k];
    q->head.kind = &kQc;
    q->head.state = PROP_STATE_QC;
    q->index = k;
    q->count = 0;
    q->entries = entries;
    entries += counts[static_cast<size_t>(k)];
    auto add = [&](int v) {
      if (flag[v] != 0) return;
      flag[v] = 1;
      ColWatch *w = &q->entries[q->count++];
      w->link.prop = base + k;
      w->col = v;
      pre_prop_link_watch(e, v, &w->link);
    };
    for (int t = 0; t < c->linnz; ++t) add(c->linind[t]);
    for (int t = 0; t < c->qnz; ++t) {
      add(c->qrow[t]);
      add(c->qcol[t]);
    }
    for (int k2 = 0; k2 < q->count; ++k2) flag[q->entries[k2].col] = 0;
    pre_prop_append(e, &q->head);
  }
  return 0;
}
