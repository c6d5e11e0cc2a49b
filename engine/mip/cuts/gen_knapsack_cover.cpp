// gen_knapsack_cover: the knapsack-cover generators of the cut kernel.
//
// A knapsack  sum_i w_i y_i <= c  over binary items (y_i = x_j or 1 - x_j) is
// separated at the LP point in three classes: items at zero, items at one
// (fixed at 1, their weight taken from the capacity: c' = c - their weights)
// and fractional items.  An inequality valid for the knapsack restricted to the
// fractional items is found first (a packing with its items lifted, an
// extended cover, or the facet from the packing LP), then the fixed items are
// lifted down (released one by one, the capacity growing back) and the items at
// zero lifted up.  Every lifting is exact sequential lifting over a table of
// the least weight that reaches each exact left-hand value, or, for the items
// at zero of the lifted cover, the bound of the fractional knapsack, which
// never overstates a coefficient.  A tolerance tau widens the capacity in every
// lifting test, so that rounding can only weaken a coefficient.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/kernel.h"
#include "mip/cuts/covers.h"
#include "lpopt/lpopt.h"
#include "mip/structure/knapsack_rows.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kInfWeight = 1e37;
constexpr int64_t kTableLimit = 100000000;

WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }

inline void charge(WorkCounter *c, int64_t units) {
  if (c && units > 0) clk_charge(c, static_cast<uint64_t>(units));
}

// The working state of one knapsack: per item its value y at the point, the
// class lists, and the inequality in item terms  sum alpha_t y_term(t) <= rhs.
struct Knap {
  int n = 0;
  const int32_t *col = nullptr;
  const double *w = nullptr;
  const int32_t *comp = nullptr;
  double *y = nullptr;       // [n] value of each item at the point
  int32_t *zo = nullptr;     // [n] at-zero items from the front, at-one items from the back
  int32_t *frac = nullptr;   // [n] fractional items
  int32_t *term = nullptr;   // [n] items of the inequality
  double *alpha = nullptr;   // [n] their coefficients (integers)
  double *key = nullptr;     // [n + 1] scratch
  int32_t *order = nullptr;  // [n] scratch order
  int n_zero = 0, n_one = 0, n_frac = 0, n_term = 0;
  double rhs = 0.0;
};

// The lifting table of the context with room for `need` entries (grown to the
// larger of twice its size and the need, to the limit once the need passes half
// of it).  False when the need is beyond the limit or memory runs out.
bool lift_table(Environment *env, SeparationContext *ctx, int64_t need) {
  if (need <= ctx->ws_lift_cap && ctx->ws_lift) return true;
  if (need > kTableLimit) return false;
  int64_t want = std::max<int64_t>(2 * ctx->ws_lift_cap, need);
  if (need > kTableLimit / 2) want = kTableLimit;
  want = std::min(want, kTableLimit);
  double *t = ctx->ws_lift;
  if (!mem_resize_n(env->allocator, &t, want)) return false;
  ctx->ws_lift = t;
  ctx->ws_lift_cap = want;
  return true;
}

// Binds the knapsack's scratch to the context's knapsack arrays (ws_int[2..5],
// ws_dbl[1..3] and ws_zero's neighbours are left to the generators' own use:
// items and outputs live in ws_int[0], ws_int[1], ws_dbl[0], ws_int[5], ws_dbl[4]).
int bind(Environment *env, SeparationContext *ctx, Knap &K, int n, const int32_t *col, const double *w,
         const int32_t *comp) {
  if (!ctx) return 1004;
  if (int st = cut_ensure_work_arrays(env, ctx, 0, 0, CUT_WS_KNAPSACK)) return st;
  if (n > ctx->ws_dim) return 1004;
  if (!ctx->ws_int[6] && !(ctx->ws_int[6] = mem_alloc_n<int32_t>(env, std::max(ctx->ws_dim, 1)))) return 1001;
  if (!ctx->ws_dbl[5] && !(ctx->ws_dbl[5] = mem_alloc_n<double>(env, std::max(ctx->ws_dim, 1) + 1))) return 1001;
  K.n = n;
  K.col = col;
  K.w = w;
  K.comp = comp;
  K.zo = ctx->ws_int[2];
  K.frac = ctx->ws_int[3];
  K.term = ctx->ws_int[4];
  K.order = ctx->ws_int[6];
  K.y = ctx->ws_dbl[1];
  K.alpha = ctx->ws_dbl[2];
  K.key = ctx->ws_dbl[5];
  K.n_term = 0;
  K.rhs = 0.0;
  return 0;
}

void add_term(Knap &K, int item, double a) {
  K.term[K.n_term] = item;
  K.alpha[K.n_term++] = a;
}

// Orders items[0..count) by weight, largest first (ties by item).
void sort_by_weight_desc(Knap &K, int32_t *items, int count, WorkCounter *wc) {
  const double *w = K.w;
  std::sort(items, items + count, [w](int32_t a, int32_t b) { return w[a] != w[b] ? w[a] > w[b] : a < b; });
  charge(wc, 3 * static_cast<int64_t>(count));
}

// Orders items[0..count) by value y, largest first, then by weight, largest first.
void sort_by_value_desc(Knap &K, int32_t *items, int count, WorkCounter *wc) {
  const double *w = K.w, *y = K.y;
  std::sort(items, items + count, [w, y](int32_t a, int32_t b) {
    if (y[a] != y[b]) return y[a] > y[b];
    if (w[a] != w[b]) return w[a] > w[b];
    return a < b;
  });
  charge(wc, 3 * static_cast<int64_t>(count));
}

// The lifting order of fixed items: with reduced costs, those of reduced cost
// exactly 0 first by weight (largest first), then the rest by reduced cost
// (smallest first); without, all by weight.
void sort_for_lifting(Knap &K, int32_t *items, int count, const double *redcost, WorkCounter *wc) {
  const double *w = K.w;
  const int32_t *col = K.col;
  if (!redcost) {
    sort_by_weight_desc(K, items, count, wc);
    return;
  }
  std::sort(items, items + count, [w, col, redcost](int32_t a, int32_t b) {
    const double ra = redcost[col[a]], rb = redcost[col[b]];
    const bool za = ra == 0.0, zb = rb == 0.0;
    if (za != zb) return za;
    if (za) return w[a] != w[b] ? w[a] > w[b] : a < b;
    return ra != rb ? ra < rb : a < b;
  });
  charge(wc, 3 * static_cast<int64_t>(count) + 4);
}

// The partition of the items at the point with threshold t (see the
// header), with the value of each item kept for the steps that follow.
double partition(Knap &K, double capacity, const double *x, double t, double *cap_reduced, double *tau,
                 WorkCounter *wc) {
  for (int i = 0; i < K.n; ++i) {
    const double v = x[K.col[i]];
    K.y[i] = K.comp[i] ? 1.0 - v : v;
  }
  return cut_knapsack_partition_items(K.n, K.col, K.w, K.comp, capacity, x, t, K.zo, &K.n_zero, &K.n_one, K.frac,
                                      &K.n_frac, cap_reduced, tau, wc);
}

// The at-one items in their stored order (the back of zo, last found first).
inline int32_t one_item(const Knap &K, int k) { return K.zo[K.n - K.n_one + k]; }

// Lifts the fixed items down: each is released in lifting order, the capacity
// grows by its weight, and its coefficient is the rise of the largest left-hand
// value that still fits.  h: least weight per exact left-hand value over the
// terms (table entries 0 .. *len - 1).  False when the table would exceed its
// limit or cannot grow (give up: no cut).
bool cut_knapsack_down_lift(Environment *env, SeparationContext *ctx, Knap &K, double *cap, double tau,
                            const double *redcost, int64_t *len, WorkCounter *wc) {
  double sigma = 0.0;
  for (int t = 0; t < K.n_term; ++t) sigma += K.alpha[t];
  charge(wc, K.n_term);
  if (sigma > 99999998.0) return false;
  int64_t L = static_cast<int64_t>(sigma) + 2;
  if (!lift_table(env, ctx, L)) return false;
  double *h = ctx->ws_lift;
  h[0] = 0.0;
  for (int64_t i = 1; i < L; ++i) h[i] = kInfWeight;
  charge(wc, L);
  for (int t = 0; t < K.n_term; ++t) {
    const int64_t a = static_cast<int64_t>(K.alpha[t]);
    const double w = K.w[K.term[t]];
    for (int64_t i = L - 1; i >= a; --i) h[i] = std::min(h[i], h[i - a] + w);
    charge(wc, 2 * (L - a));
  }
  int32_t *ones = K.zo + (K.n - K.n_one);
  sort_for_lifting(K, ones, K.n_one, redcost, wc);
  for (int k = 0; k < K.n_one; ++k) {
    const int item = ones[k];
    const double w = K.w[item];
    const double limit = *cap + w + tau;
    int64_t D = 0;
    for (int64_t v = L - 1; v >= 0; --v)
      if (h[v] < limit) {
        D = v;
        break;
      }
    charge(wc, L);
    *cap += w;
    const double a = static_cast<double>(D) - K.rhs;
    if (a > 0.5) {
      const int64_t ai = static_cast<int64_t>(a);
      add_term(K, item, static_cast<double>(ai));
      K.rhs = static_cast<double>(D);
      if (!lift_table(env, ctx, L + ai)) return false;
      h = ctx->ws_lift;
      for (int64_t i = L; i < L + ai; ++i) h[i] = kInfWeight;
      L += ai;
      // The whole table is kept exact: later liftings read every entry.
      for (int64_t i = L - 1; i >= ai; --i) h[i] = std::min(h[i], h[i - ai] + w);
      charge(wc, 2 * L + 3);
    }
  }
  *len = L;
  return true;
}

// Lifts the at-zero items up with the bound of the fractional knapsack: the
// largest left-hand value that fits beside the item is at most the greedy
// bound by coefficient-to-weight ratio, rounded down.
void cut_knapsack_up_lift(Knap &K, double cap, double tau, const double *redcost, WorkCounter *wc) {
  int32_t *zeros = K.zo;
  const int nz = K.n_zero;
  sort_for_lifting(K, zeros, nz, redcost, wc);
  // The ratio order of the terms (positions in the term list), largest first.
  double *ratio = K.key;
  int32_t *ord = K.order;
  double sigma = 0.0, omega = 0.0;
  for (int t = 0; t < K.n_term; ++t) {
    const double w = K.w[K.term[t]];
    ratio[t] = K.alpha[t] / (w == 0.0 ? 1e-13 : w);
    ord[t] = t;
    sigma += K.alpha[t];
    omega += w;
  }
  std::sort(ord, ord + K.n_term, [ratio](int32_t a, int32_t b) { return ratio[a] != ratio[b] ? ratio[a] > ratio[b] : a < b; });
  charge(wc, 3 * static_cast<int64_t>(K.n_term));
  for (int k = 0; k < nz; ++k) {
    const int item = zeros[k];
    const double w = K.w[item];
    double D;
    if (omega < tau + cap - w) {
      D = K.rhs - sigma;
    } else {
      double used = 0.0, sum = 0.0;
      for (int p = 0; p < K.n_term; ++p) {
        const int t = ord[p];
        const double wt = K.w[K.term[t]];
        charge(wc, 2);
        if (tau + cap - w > used + wt) {
          used += wt;
          sum += K.alpha[t];
          continue;
        }
        // The first term that does not fit enters by its fraction of the room left.
        const double room = cap - w - used;
        if (room > 0.0) sum += ratio[t] * room;
        break;
      }
      const double fl = std::floor(sum + tau);
      D = K.rhs - fl < 2.1e9 ? K.rhs - fl : 0.0;
    }
    charge(wc, 3);
    if (D > 0.5) {
      const double a = std::floor(D + 1e-9);
      const int pos = K.n_term;
      add_term(K, item, a);
      ratio[pos] = a / (w == 0.0 ? 1e-13 : w);
      int p = pos;
      while (p > 0 && ratio[ord[p - 1]] < ratio[pos]) {
        ord[p] = ord[p - 1];
        --p;
        charge(wc, 2);
      }
      ord[p] = pos;
      sigma += a;
      omega += w;
      charge(wc, 5);
    }
  }
}

// Lifts the at-zero items up exactly over the table h of least weights per
// exact left-hand value (entries 0 .. len - 1, kept exact).
bool up_lift_exact(Environment *env, SeparationContext *ctx, Knap &K, double cap, double eps, const double *redcost,
                   int64_t len, WorkCounter *wc) {
  int32_t *zeros = K.zo;
  sort_for_lifting(K, zeros, K.n_zero, redcost, wc);
  const int64_t sigma = static_cast<int64_t>(K.rhs);
  if (sigma + 1 > len) {
    if (!lift_table(env, ctx, sigma + 1)) return false;
    for (int64_t i = len; i <= sigma; ++i) ctx->ws_lift[i] = kInfWeight;
  }
  double *g = ctx->ws_lift;
  for (int k = 0; k < K.n_zero; ++k) {
    const int item = zeros[k];
    const double w = K.w[item];
    int64_t a = sigma + 1;
    for (int64_t j = 0; j <= sigma; ++j) {
      charge(wc, 1);
      if (g[sigma - j] < cap + eps - w) {
        a = j;
        break;
      }
    }
    if (a > 0) {
      add_term(K, item, static_cast<double>(a));
      for (int64_t v = sigma; v >= a; --v) g[v] = std::min(g[v], g[v - a] + w);
      charge(wc, sigma - a + 4);
    }
  }
  return true;
}

// The inequality over the columns: a complemented item's coefficient a
// becomes -a and the right-hand side drops by a.
void write_back(const Knap &K, int *out_count, double *out_rhs, int32_t *out_col, double *out_coef, WorkCounter *wc) {
  double rhs = K.rhs;
  int c = 0;
  for (int t = 0; t < K.n_term; ++t) {
    const int item = K.term[t];
    const double a = K.alpha[t];
    if (a == 0.0) continue;
    out_col[c] = K.col[item];
    if (K.comp[item]) {
      rhs -= a;
      out_coef[c++] = -a;
    } else {
      out_coef[c++] = a;
    }
  }
  charge(wc, 3 * static_cast<int64_t>(c));
  *out_count = c;
  *out_rhs = rhs;
}

// The packing step of the lifted cover on the fractional list: the order
// (by weight, then by value, largest first), the heavy-item measure, the
// extended-cover measure, and a packing P taken greedily (its items become
// terms of coefficient 1 and leave the list).
void cut_knapsack_pick_packing(Knap &K, double theta, double *m_heavy, double *m_cover, WorkCounter *wc) {
  int32_t *F = K.frac;
  const int nf = K.n_frac;
  sort_by_value_desc(K, F, nf, wc);
  double heavy = 0.0;
  for (int k = 0; k < nf; ++k)
    if (K.w[F[k]] >= theta) heavy += K.y[F[k]];
  charge(wc, 2 * static_cast<int64_t>(nf));
  *m_heavy = heavy > 0.1 ? heavy : 0.0;
  *m_cover = 0.0;
  // Greedy cover, made minimal from its end, then extended.
  double S = 0.0, G = 0.0;
  int idx = 0;
  while (idx < nf && S < theta) {
    S += K.w[F[idx]];
    G += K.y[F[idx]];
    ++idx;
  }
  charge(wc, 3 * static_cast<int64_t>(idx));
  if (S >= theta) {
    int t = idx;
    double wmax = 0.0;
    for (int k = idx - 1; k >= 0; --k) {
      const double w = K.w[F[k]];
      if (S - w >= theta) {
        S -= w;
        G -= K.y[F[k]];
        --t;
      } else {
        wmax = std::max(wmax, w);
      }
    }
    for (int k = idx; k < nf; ++k) {
      const double w = K.w[F[k]];
      if (S - wmax + w >= theta) {
        G += K.y[F[k]];
        S -= std::max(wmax - w, 0.0);
      }
    }
    charge(wc, 2 * static_cast<int64_t>(nf));
    if (G > t - 1 + 0.1) *m_cover = 1.0 - t + G;
  }
  // The packing.
  double sum = 0.0;
  int left = 0;
  for (int k = 0; k < nf; ++k) {
    const int item = F[k];
    const double w = K.w[item];
    if (sum + w < theta) {
      sum += w;
      add_term(K, item, 1.0);
      charge(wc, 4);
    } else {
      F[left++] = item;
    }
  }
  K.n_frac = left;
  K.rhs = K.n_term;
  charge(wc, 3 * static_cast<int64_t>(nf));
}

}  // namespace

double cut_knapsack_partition_items(int n, const int32_t *item_col, const double *weight,
                                    const int32_t *complemented, double capacity, const double *x, double t,
                                    int32_t *zero_one, int *n_zero, int *n_one, int32_t *frac, int *n_frac,
                                    double *cap_reduced, double *tau, WorkCounter *counter) {
  int nz = 0, no = 0, nf = 0;
  double cap = capacity, fw = 0.0;
  for (int i = 0; i < n; ++i) {
    const double v = x[item_col[i]];
    const double y = complemented[i] ? 1.0 - v : v;
    if (y < t) {
      zero_one[nz++] = i;
    } else if (y > 1.0 - t && cap > weight[i] + 1e-6) {
      cap -= weight[i];
      zero_one[n - 1 - no++] = i;
    } else {
      frac[nf++] = i;
      fw += weight[i];
    }
  }
  charge(counter, 5 * static_cast<int64_t>(n));
  const double ta = cap > 1.0 ? 1e-6 * std::fabs(cap) : 1e-6;
  if (fw < cap + ta) nf = 0;
  *n_zero = nz;
  *n_one = no;
  *n_frac = nf;
  *cap_reduced = cap;
  *tau = ta;
  return cap + ta;
}

int cut_knapsack_lifted_cover(Environment *env, SeparationContext *ctx, int n, const int32_t *item_col,
                              const double *weight, const int32_t *complemented, double capacity, const double *x,
                              const double *redcost, int *out_count, double *out_rhs, int32_t *out_col,
                              double *out_coef) {
  *out_count = 0;
  if (out_rhs) *out_rhs = 0.0;
  if (!ctx) return 1004;
  if (n > 50000 || capacity < 0 || n < 1) return 0;
  WorkCounter *wc = counter_of(env);
  Knap K;
  if (int st = bind(env, ctx, K, n, item_col, weight, complemented)) return st;
  double cap = 0.0, tau = 0.0;
  const double theta = partition(K, capacity, x, 1e-5, &cap, &tau, wc);
  if (K.n_frac == 0) return 0;
  double m_heavy = 0.0, m_cover = 0.0;
  cut_knapsack_pick_packing(K, theta, &m_heavy, &m_cover, wc);
  const int r = K.n_term;
  // The packing P by weight, largest first; W[k] the k largest weights.
  sort_by_weight_desc(K, K.term, r, wc);
  double *W = K.key;
  W[0] = 0.0;
  for (int k = 0; k < r; ++k) W[k + 1] = W[k] + K.w[K.term[k]];
  if (!lift_table(env, ctx, static_cast<int64_t>(r) + 1)) return 1001;
  double *g = ctx->ws_lift;
  for (int v = 0; v <= r; ++v) g[v] = W[r] - W[r - v];   // the v smallest weights of P
  charge(wc, 2 * static_cast<int64_t>(r) + 2);
  double activity = 0.0;
  for (int k = 0; k < r; ++k) activity += K.y[K.term[k]];
  // Exact sequential lifting of the fractional items left, in their order.
  for (int k = 0; k < K.n_frac; ++k) {
    const int item = K.frac[k];
    const double y = K.w[item];
    const double room = theta - y;
    int best = -1;
    for (int v = r; v >= 0; --v)
      if (g[v] <= room) {
        best = v;
        break;
      }
    charge(wc, 2 * static_cast<int64_t>(r - std::max(best, 0)) + 2);
    const int a = best < 0 ? r + 1 : r - best;
    if (a > 0) {
      add_term(K, item, a);
      activity += a * K.y[item];
      for (int v = r; v >= a; --v) g[v] = std::min(g[v], g[v - a] + y);
      charge(wc, 5 + 2 * static_cast<int64_t>(r));
    }
  }
  if (!(activity - r > 0.1 && K.n_term > 0)) {
    if (!(m_heavy > 0.0) && !(m_cover > 0.0)) return 0;
    // Fall back on the heavy items or the extended cover of the fractional items.
    K.n_term = 0;
    double c2 = 0.0, t2 = 0.0;
    const double th = partition(K, capacity, x, 1e-5, &c2, &t2, wc);
    int32_t *F = K.frac;
    const int nf = K.n_frac;
    if (m_heavy > 0.1) {
      for (int k = 0; k < nf; ++k)
        if (K.w[F[k]] >= th) add_term(K, F[k], 1.0);
      K.rhs = 0.0;
      charge(wc, 5 * static_cast<int64_t>(K.n_term) + 2 * static_cast<int64_t>(nf));
    } else {
      sort_by_value_desc(K, F, nf, wc);
      double S = 0.0;
      int idx = 0;
      while (idx < nf && S < th) S += K.w[F[idx++]];
      if (S < th) return 0;
      double wmax = 0.0;
      int kept = 0;
      for (int k = idx - 1; k >= 0; --k) {
        const double w = K.w[F[k]];
        if (S - w >= th) {
          S -= w;
        } else {
          add_term(K, F[k], 1.0);
          ++kept;
          wmax = std::max(wmax, w);
        }
      }
      for (int k = idx; k < nf; ++k) {
        const double w = K.w[F[k]];
        if (S - wmax + w >= th) {
          add_term(K, F[k], 1.0);
          S -= std::max(wmax - w, 0.0);
        }
      }
      charge(wc, 3 * static_cast<int64_t>(nf) + K.n_term);
      K.rhs = kept - 1;
    }
    cap = c2;
    tau = t2;
  }
  int64_t len = 0;
  if (!cut_knapsack_down_lift(env, ctx, K, &cap, tau, redcost, &len, wc)) return 0;
  cut_knapsack_up_lift(K, cap, tau, redcost, wc);
  write_back(K, out_count, out_rhs, out_col, out_coef, wc);
  return 0;
}

int cut_knapsack_exact_cover(Environment *env, SeparationContext *ctx, int n, const int32_t *item_col,
                             const double *weight, const int32_t *complemented, double capacity, double tol,
                             const double *x, const double *redcost, int *out_count, double *out_rhs,
                             int32_t *out_col, double *out_coef, int k_small, int *out_stop) {
  *out_count = 0;
  if (out_stop) *out_stop = 0;
  if (out_rhs) *out_rhs = 0.0;
  if (!ctx) return 1004;
  if (n < 1 || n > 50000) return 0;
  WorkCounter *wc = counter_of(env);
  Knap K;
  if (int st = bind(env, ctx, K, n, item_col, weight, complemented)) return st;
  double W = 0.0, wmax = 0.0;
  for (int i = 0; i < n; ++i) {
    W += weight[i];
    wmax = std::max(wmax, weight[i]);
  }
  double eps = env->lp_params->eprhs;
  if (capacity > 1.0) eps *= capacity;
  if (capacity <= wmax - eps || capacity > W + eps) return 0;
  double cap = 0.0, tau = 0.0;
  partition(K, capacity, x, env->mip_params->epint, &cap, &tau, wc);
  if (K.n_frac == 0) return 0;
  int32_t *F = K.frac;
  sort_by_weight_desc(K, F, K.n_frac, wc);
  double theta = cap + eps;
  // The cover C (terms of coefficient 1) and G, its value at the point.
  double G = 0.0;
  const int h = F[0];
  if (K.w[h] < theta) {
    sort_by_value_desc(K, F, K.n_frac, wc);
    double S = 0.0;
    int idx = 0;
    while (idx < K.n_frac && S < theta) {
      S += K.w[F[idx]];
      G += K.y[F[idx]];
      ++idx;
    }
    if (S < theta) return 0;
    int dropped = 0;
    for (int k = idx - 1; k >= 0; --k) {
      const int item = F[k];
      const double w = K.w[item];
      if (S - w < theta) {
        add_term(K, item, 1.0);
      } else {
        S -= w;
        G -= K.y[item];
        K.order[dropped++] = item;   // dropped: stays fractional
      }
    }
    // The fractional list keeps its order: the dropped items, then the untaken ones.
    int left = 0;
    for (int k = dropped - 1; k >= 0; --k) F[left++] = K.order[k];
    for (int k = idx; k < K.n_frac; ++k) F[left++] = F[k];
    K.n_frac = left;
    K.rhs = K.n_term - 1;
    charge(wc, 3 * static_cast<int64_t>(idx) + K.n_term);
  } else {
    add_term(K, h, 1.0);
    G = K.y[h];
    for (int k = 1; k < K.n_frac; ++k) F[k - 1] = F[k];
    --K.n_frac;
    // Restore fixed items until one completes a two-item cover with h.
    int found = -1;
    int k = 0;
    for (; k < K.n_one; ++k) {
      const int item = one_item(K, k);
      cap += K.w[item];
      charge(wc, 5);
      if (K.w[h] < eps + cap) {
        found = item;
        break;
      }
    }
    if (found < 0) return 0;
    // Items restored before it become fractional at value 1.
    for (int q = 0; q < k; ++q) {
      const int item = one_item(K, q);
      K.y[item] = 1.0;
      F[K.n_frac++] = item;
    }
    add_term(K, found, 1.0);
    G += 1.0;
    K.rhs = 1.0;
    // The restored items leave the fixed list, whose rest stays at the back of zo.
    K.n_one -= k + 1;
    theta = cap + eps;
  }
  const int cover_size = K.n_term;
  const int t = K.n_term + K.n_frac;
  const int m = env->mip_params->cover_lifting_method;
  bool lp_route = true;
  if (m == 2 || (m == 4 && (t <= 2 || t > k_small))) {
    lp_route = false;
    // Sequential lifting of the fractional items over the cover's table.
    const int csize = K.n_term;
    const int64_t R = static_cast<int64_t>(K.rhs);
    sort_by_weight_desc(K, K.term, csize, wc);
    if (!lift_table(env, ctx, R + 1)) return 1001;
    double *g = ctx->ws_lift;
    g[0] = 0.0;
    for (int64_t v = 1; v <= R; ++v) g[v] = g[v - 1] + K.w[K.term[csize - v]];
    charge(wc, 2 * (R + 1));
    for (int q = 0; q < K.n_frac; ++q) {
      const int item = F[q];
      const double w = K.w[item];
      int64_t a = csize;
      for (int64_t i = 0; i <= std::min<int64_t>(csize - 1, R); ++i) {
        charge(wc, 1);
        if (g[R - i] < cap + eps - w) {
          a = i;
          break;
        }
      }
      if (a > 0) {
        add_term(K, item, static_cast<double>(a));
        for (int64_t v = R; v >= a; --v) g[v] = std::min(g[v], g[v - a] + w);
        G += static_cast<double>(a) * K.y[item];
        charge(wc, 6 + (R - a));
      }
    }
    if (!(G - K.rhs > tol)) {
      // The LP route remains when the knapsack is small enough.
      if (2 < t && t <= k_small) {
        lp_route = true;
      } else {
        return 0;
      }
    }
  } else if (!(2 < t && t <= k_small)) {
    return 0;
  }
  if (lp_route) {
    // The knapsack of the fractional items left and the cover's members.
    int32_t items[32];
    double wts[32], ys[32], a[32];
    if (t > 32) return 0;
    int c = 0;
    for (int q = 0; q < K.n_frac; ++q) items[c++] = F[q];
    for (int q = 0; q < cover_size; ++q) items[c++] = K.term[q];
    for (int q = 0; q < c; ++q) {
      wts[q] = K.w[items[q]];
      ys[q] = K.y[items[q]];
    }
    charge(wc, 8 * static_cast<int64_t>(c));
    int found = 0;
    double rhs = 0.0;
    const int st = cut_knapsack_packing_lp(env, c, wts, ys, cap + eps, tol, &found, a, &rhs);
    if (st < 0) return 0;
    if (st) return st;
    if (!found) return 0;
    K.n_term = 0;
    for (int q = 0; q < c; ++q)
      if (a[q] > 0) add_term(K, items[q], a[q]);
    K.rhs = rhs;
    charge(wc, c + 5 * static_cast<int64_t>(K.n_term));
    if (out_stop) *out_stop = 1;
  }
  int64_t len = 0;
  if (!cut_knapsack_down_lift(env, ctx, K, &cap, tau, redcost, &len, wc)) {
    if (out_stop) *out_stop = 0;
    return 0;
  }
  if (!up_lift_exact(env, ctx, K, cap, eps, redcost, len, wc)) {
    if (out_stop) *out_stop = 0;
    return 0;
  }
  write_back(K, out_count, out_rhs, out_col, out_coef, wc);
  return 0;
}

// ============================================================================
// Maximal packings and the packing LP
// ============================================================================

namespace {

// Records a mask; 1 when the list is full.
inline int record_mask(int64_t *count, int64_t limit, uint64_t mask, uint64_t *masks) {
  if (*count >= limit) return 1;
  masks[(*count)++] = mask;
  return 0;
}

// Restores the environment parameters the packing LP changes, on every way out.
struct PackingLpParams {
  Environment *env;
  int32_t preind, pi_dense;
  double eprhs, epopt, epmrk;
  explicit PackingLpParams(Environment *e)
      : env(e), preind(e->lp_params->preind), pi_dense(e->lp_params->pi_dense_recompute),
        eprhs(e->lp_params->eprhs), epopt(e->lp_params->epopt), epmrk(e->lp_params->epmrk) {
    e->lp_params->preind = 0;
  }
  void tighten() {
    env->lp_params->eprhs = 1e-9;
    env->lp_params->epopt = 1e-9;
    env->lp_params->epmrk = 0.99;
    env->lp_params->pi_dense_recompute = 0;
  }
  void loosen() {
    env->lp_params->eprhs = eprhs;
    env->lp_params->epopt = epopt;
    env->lp_params->epmrk = epmrk;
    env->lp_params->pi_dense_recompute = pi_dense;
  }
  ~PackingLpParams() {
    loosen();
    env->lp_params->preind = preind;
  }
  PackingLpParams(const PackingLpParams &) = delete;
  PackingLpParams &operator=(const PackingLpParams &) = delete;
};

// The arrays of one packing LP, freed on every way out.
struct PackingLpArrays {
  Environment *env;
  uint64_t *masks = nullptr;
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr, *ind = nullptr;
  double *val = nullptr, *obj = nullptr, *lb = nullptr, *ub = nullptr;
  vrnlp *lp = nullptr;
  explicit PackingLpArrays(Environment *e) : env(e) {}
  ~PackingLpArrays() {
    if (lp) lp_free_problem(env, &lp);
    mem_free(env->allocator, &masks);
    mem_free(env->allocator, &beg);
    mem_free(env->allocator, &cnt);
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    mem_free(env->allocator, &obj);
    mem_free(env->allocator, &lb);
    mem_free(env->allocator, &ub);
  }
  PackingLpArrays(const PackingLpArrays &) = delete;
  PackingLpArrays &operator=(const PackingLpArrays &) = delete;
};

int64_t gcd64(int64_t a, int64_t b) {
  while (b) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

int cut_knapsack_enumerate_step(int64_t *count, int64_t limit, uint64_t mask, uint64_t *masks, int last, int d,
                                double g, double h, const double *weight, WorkCounter *counter) {
  charge(counter, 1);
  const double f = weight[d];
  if (d == last) {
    if (f <= g) {
      if (h == 0.0 || f + h > g) return record_mask(count, limit, mask | (uint64_t{1} << d), masks);
      return 0;
    }
    if (h == 0.0 || h > g) return record_mask(count, limit, mask, masks);
    return 0;
  }
  if (f > g) return cut_knapsack_enumerate_step(count, limit, mask, masks, last, d + 1, g, h, weight, counter);
  const double h2 = h == 0.0 ? f : std::min(f, h);
  if (cut_knapsack_enumerate_step(count, limit, mask, masks, last, d + 1, g, h2, weight, counter)) return 1;
  return cut_knapsack_enumerate_step(count, limit, mask | (uint64_t{1} << d), masks, last, d + 1, g - f, h, weight,
                                     counter);
}

int cut_knapsack_enumerate_packings(int last, const double *weight, int64_t limit, uint64_t *masks, int64_t *count,
                                    WorkCounter *counter, double capacity) {
  *count = 0;
  if (last <= 0) return 2;
  if (last > 63) return 1;
  double ws = 1e75;
  for (int i = 0; i <= last; ++i) ws = std::min(ws, weight[i]);
  charge(counter, last + 1);
  if (1e75 - ws <= 1e-10) return 3;
  const double c = capacity + 1e-14 * ws;
  int full = 0;
  if (weight[0] > c) {
    full = cut_knapsack_enumerate_step(count, limit, 0, masks, last, 1, c, 0.0, weight, counter);
  } else {
    full = cut_knapsack_enumerate_step(count, limit, 0, masks, last, 1, c, weight[0], weight, counter);
    if (!full) full = cut_knapsack_enumerate_step(count, limit, 1, masks, last, 1, c - weight[0], 0.0, weight, counter);
  }
  return full ? 1 : 0;
}

int cut_knapsack_packing_lp(Environment *env, int t, const double *weight, const double *y, double capacity,
                            double tol, int *found, double *a, double *rhs) {
  *found = 0;
  *rhs = 0.0;
  if (t < 1 || t > 32) return -1;
  WorkCounter *wc = counter_of(env);
  PackingLpParams params(env);
  PackingLpArrays A(env);
  const int64_t L = int64_t{1} << ((t + 1) / 2 + 4);
  double ws = 1e75;
  for (int i = 0; i < t; ++i) ws = std::min(ws, weight[i]);
  if (1e75 - ws <= 1e-10) return -2;
  if (!(A.masks = mem_alloc_n<uint64_t>(env, L))) return 1001;
  int64_t count = 0;
  if (cut_knapsack_enumerate_packings(t - 1, weight, L, A.masks, &count, wc, capacity) != 0) return -2;
  int64_t nz = 0;
  for (int64_t p = 0; p < count; ++p) nz += __builtin_popcountll(A.masks[p]);
  charge(wc, (3 + t) * count + nz + 2 * t);
  const int ncols = static_cast<int>(count);
  A.beg = mem_alloc_n<int64_t>(env, ncols + 1);
  A.cnt = mem_alloc_n<int32_t>(env, std::max(ncols, 1));
  A.ind = mem_alloc_n<int32_t>(env, std::max<int64_t>(nz, 1));
  A.val = mem_alloc_n<double>(env, std::max<int64_t>(nz, 1));
  A.obj = mem_alloc_n<double>(env, std::max(ncols, 1));
  A.lb = mem_alloc_n<double>(env, std::max(ncols, 1));
  A.ub = mem_alloc_n<double>(env, std::max(ncols, 1));
  if (!A.beg || !A.cnt || !A.ind || !A.val || !A.obj || !A.lb || !A.ub) return 1001;
  int64_t k = 0;
  for (int p = 0; p < ncols; ++p) {
    A.beg[p] = k;
    for (int i = 0; i < t; ++i)
      if (A.masks[p] >> i & 1) {
        A.ind[k] = i;
        A.val[k++] = 1.0;
      }
    A.cnt[p] = static_cast<int32_t>(k - A.beg[p]);
    A.obj[p] = 1.0;
    A.lb[p] = 0.0;
    A.ub[p] = 1e20;
  }
  A.beg[ncols] = k;
  char sense[32];
  double rhsv[32];
  for (int i = 0; i < t; ++i) {
    sense[i] = 'G';
    rhsv[i] = y[i];
  }
  int st = 0;
  A.lp = lp_create_problem(env, &st, "packing_lp");
  if (!A.lp) return st ? st : 1001;
  A.lp->probtype = LP_PROB_NODELP;
  if ((st = lp_copy_lp(env, A.lp, ncols, t, 1, A.obj, rhsv, sense, A.beg, A.cnt, A.ind, A.val, A.lb, A.ub, nullptr,
                       nullptr, nullptr)))
    return st;
  A.lp->probtype = LP_PROB_NODELP;
  params.tighten();
  st = opt_primal_internal(env, A.lp, nullptr);
  params.loosen();
  if (st) return st;
  double objval = 0.0;
  if (!lp_is_strictly_optimal(A.lp) || lp_get_objval(env, A.lp, &objval) || !(objval > 1.0 + tol / t)) return 0;
  double pi[32];
  if ((st = lp_get_pi(env, A.lp, pi, 0, t - 1))) return st;
  for (int i = 0; i < t; ++i)
    if (std::fabs(pi[i]) > 1.00000001) return -3;
  // |det| of the optimal basis: packing columns and row slacks that are basic.
  int32_t *cstat = A.cnt;   // reused: the counts are no longer needed
  int rstat[32];
  if ((st = lp_get_basis(env, A.lp, cstat, rstat))) return st;
  double B[32][32];
  int nb = 0;
  for (int p = 0; p < ncols && nb < t; ++p)
    if (cstat[p] == 1) {
      for (int i = 0; i < t; ++i) B[i][nb] = (A.masks[p] >> i & 1) ? 1.0 : 0.0;
      ++nb;
    }
  for (int i = 0; i < t && nb < t; ++i)
    if (rstat[i] == 1) {
      for (int r = 0; r < t; ++r) B[r][nb] = r == i ? 1.0 : 0.0;
      ++nb;
    }
  if (nb != t) return -4;
  double D = 1.0;
  for (int c = 0; c < t; ++c) {
    int piv = c;
    for (int r = c + 1; r < t; ++r)
      if (std::fabs(B[r][c]) > std::fabs(B[piv][c])) piv = r;
    if (B[piv][c] == 0.0) {
      D = 0.0;
      break;
    }
    if (piv != c)
      for (int q = 0; q < t; ++q) std::swap(B[c][q], B[piv][q]);
    D *= std::fabs(B[c][c]);
    for (int r = c + 1; r < t; ++r) {
      const double f = B[r][c] / B[c][c];
      if (f != 0.0)
        for (int q = c; q < t; ++q) B[r][q] -= f * B[c][q];
    }
  }
  charge(wc, static_cast<int64_t>(t) * t * t / 3 + t);
  if (D == 0.0 || D > 2.1e9) return -4;
  if (D > std::floor(D + 1e-5) + 1e-5) return -5;
  D = std::floor(D + 1e-5);
  int64_t ai[32];
  for (int i = 0; i < t; ++i) {
    const double s = pi[i] * D;
    const double f = std::floor(s + 1e-5);
    if (s > f + 1e-5) return -5;
    // A negative coefficient would only come from a dual of the wrong sign.
    if (f < 0.0) return -5;
    ai[i] = static_cast<int64_t>(f);
  }
  int64_t g = 0;
  for (int i = 0; i < t; ++i) g = gcd64(g, ai[i]);
  if (g <= 0) return -6;
  const double r = D / static_cast<double>(g);
  if (std::fabs(r - std::round(r)) > 1e-10) return -6;
  for (int i = 0; i < t; ++i) a[i] = static_cast<double>(ai[i] / g);
  *rhs = std::round(r);
  *found = 1;
  return 0;
}

// ============================================================================
// The generators of kinds 1 and 2
// ============================================================================

namespace {

int knapsack_cover_kind(Environment *env, MipObject *mip, SeparationContext *ctx, const SparseInequality *base,
                        const double *x, const double *dual, double min_viol, SparseInequality *cut,
                        double *out_violation, bool local) {
  WorkCounter *wc = counter_of(env);
  if (out_violation) *out_violation = 0.0;
  if (cut) cut_clear_inequality(cut, wc);
  if (!ctx || !base || !cut) return 1004;
  const MipParamValues *P = env->mip_params;
  const int m = local ? 1 : (P->cover_lifting_method == 0 ? 1 : P->cover_lifting_method);
  const int s = P->small_knapsack_items;
  const int k_small = s < 0 ? -s : 0;
  double tol = 0.1;
  if (s < 0 && env->lp_params->eprhs <= 1e-9 && P->epint <= 1e-9) tol = std::max(env->lp_params->eprhs, P->epint);
  if (int st = cut_ensure_work_arrays(env, ctx, 0, 0, CUT_WS_KNAPSACK)) return st;
  const double *lb = local ? ctx->node_lb : ctx->lb;
  const double *ub = local ? ctx->node_ub : ctx->ub;
  if (!lb || !ub) return 0;
  int row = -1;
  char sense = 'N';
  cut_inequality_origin(base, &row, &sense);
  if (sense != 'L' && sense != 'G') row = -1;
  int32_t *items = ctx->ws_int[0], *comp = ctx->ws_int[1], *out_col = ctx->ws_int[5];
  double *weights = ctx->ws_dbl[0], *out_coef = ctx->ws_dbl[4];
  int count = 0;
  double capacity = 0.0;
  const int model_row = row >= 0 && row < ctx->model_rows ? row : -1;
  if (mip) {
    mip_row_to_knapsack_stored(env, mip, ctx->vub_partner, ctx->ctype, lb, ub, base->rhs, ctx->ncols, model_row,
                               model_row < 0 ? 'N' : sense, base->nnz, base->ind, base->val, 0, 0, ctx->ws_zero,
                               &count, items, weights, comp, &capacity);
  } else {
    int state = 3;
    mip_row_to_knapsack(env, ctx->vub_partner, ctx->ctype, lb, ub, base->rhs, ctx->ncols, base->nnz, base->ind,
                        base->val, 0, 0, &state, ctx->ws_zero, &count, items, weights, comp, &capacity);
  }
  if (count < 2) return 0;
  int nterms = 0;
  double rhs = 0.0;
  int st = 0;
  if (local) {
    st = cut_knapsack_lifted_cover(env, ctx, count, items, weights, comp, capacity, x, dual, &nterms, &rhs, out_col,
                                   out_coef);
  } else if (m == 1) {
    st = cut_knapsack_lifted_cover(env, ctx, count, items, weights, comp, capacity, x, dual, &nterms, &rhs, out_col,
                                   out_coef);
    if (!st && nterms == 0 && k_small > 0) {
      int stop = 0;
      st = cut_knapsack_exact_cover(env, ctx, count, items, weights, comp, capacity, tol, x, dual, &nterms, &rhs,
                                    out_col, out_coef, k_small, &stop);
    }
  } else if (m == 2 || m == 4) {
    int stop = 0;
    st = cut_knapsack_exact_cover(env, ctx, count, items, weights, comp, capacity, tol, x, dual, &nterms, &rhs,
                                  out_col, out_coef, k_small, &stop);
  } else {
    int stop = 0;
    st = cut_knapsack_exact_cover(env, ctx, count, items, weights, comp, capacity, tol, x, dual, &nterms, &rhs,
                                  out_col, out_coef, k_small, &stop);
    if (!st && nterms == 0 && !stop)
      st = cut_knapsack_lifted_cover(env, ctx, count, items, weights, comp, capacity, x, dual, &nterms, &rhs,
                                     out_col, out_coef);
  }
  if (st || nterms == 0) return st;
  for (int k = 0; k < nterms; ++k) cut_add_coefficient(cut, out_col[k], wc, out_coef[k]);
  cut_add_rhs(cut, rhs);
  cut_raise_rank(cut, base->rank + 1);
  cut_substitute_slacks(cut, ctx, wc);
  charge(wc, 2 * static_cast<int64_t>(nterms));
  if (cut->nnz == 0) {
    if (cut->rhs < -1e-6) {
      cut_make_infeasibility_inequality(cut, ctx, wc);
    } else {
      cut_clear_inequality(cut, wc);
      return 0;
    }
  }
  if (!local) {
    int changed = 0;
    cut_drop_small_ranges(cut, ctx, &changed, wc, 1e-6);
  }
  const double v = cut_activity(cut, x, wc) - cut->rhs;
  if (v < min_viol - 1e-10 || v < -min_viol * cut->nnz - 1e-10) {
    cut_clear_inequality(cut, wc);
    return 0;
  }
  if (out_violation) *out_violation = v;
  return 0;
}

}  // namespace

int cut_gen_knapsack_cover(Environment *env, MipObject *mip, SeparationContext *ctx, const SparseInequality *base,
                           const double *x, const double *dual, double min_viol, SparseInequality *cut,
                           double *out_violation) {
  return knapsack_cover_kind(env, mip, ctx, base, x, dual, min_viol, cut, out_violation, false);
}

int cut_gen_local_knapsack_cover(Environment *env, MipObject *mip, SeparationContext *ctx,
                                 const SparseInequality *base, const double *x, const double *dual, double min_viol,
                                 SparseInequality *cut, double *out_violation) {
  return knapsack_cover_kind(env, mip, ctx, base, x, dual, min_viol, cut, out_violation, true);
}
