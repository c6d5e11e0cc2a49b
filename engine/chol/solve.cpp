// solve: the forward solve L y = x and the backward solve Lᵀ x = y with the
// unit lower factor, in place and in factor positions (the caller divides by the
// pivots in between), for one vector or two at once.
//
// Serially the forward solve pushes every panel's contributions into the rows
// below it, in column order, and the backward solve runs from the last panel
// down.  In parallel both run on the shared task runner over the solve tasks
// (the factor's subtree tasks, then its single panels with chains of them
// joined): a subtree task of the forward solve pushes only into rows of its
// own subtree (row bound = task end) and every panel of a chain task pulls
// from every panel it depends on; the backward solve hands the tasks out in
// decreasing order, the top panel of a subtree task and every panel of a
// chain waiting, group by group, for the panels that own its rows.  A chain
// runs exactly the steps its panels would run as tasks of their own.
//
// The backward solve's rows of a panel at least 8 columns wide run in 256-bit
// registers where the processor has them (chol_lanes::wide_lanes): the same
// subtractions from each entry in the same order, so the same result.
#include <cstring>

#include "chol/cholint.h"
#include "chol/dot_lanes.h"
#include "runtime/runtime.h"

namespace {

inline int64_t tri(int64_t i) { return i * (i + 1) / 2; }

struct Vecs {
  double *x;
  double *y;   // null for a single vector
};

inline uint64_t row_units(int32_t w, int32_t r) {
  return static_cast<uint64_t>(w + 1) * (5 * static_cast<uint64_t>(r / 4) + 2 * static_cast<uint64_t>(r % 4));
}

// x[f+i] -= Σ_{j<i} L(i, j)·x[f+j] over the panel's unit triangle.
template <bool Pair> void forward_triangle(const double *b, int32_t f, int32_t w, Vecs v) {
  for (int32_t i = 1; i < w; ++i) {
    const double *li = b + tri(i);
    double s = 0, t = 0;
    for (int32_t j = 0; j < i; ++j) {
      s += li[j] * v.x[f + j];
      if constexpr (Pair) t += li[j] * v.y[f + j];
    }
    v.x[f + i] -= s;
    if constexpr (Pair) v.y[f + i] -= t;
  }
}

// Rows [from, to) of a panel block (below its triangle): x[R[i]] -= Σ_j B(i, j)·x[f+j].
// Four rows at a time (eight in a panel at least 48 wide, where the longer
// rows keep more of them streaming at once) share the loads of x[f..f+w);
// each row's sum is still one accumulator over j in ascending order, so the
// grouping leaves the result alone.  The rows below the panel are never
// among its own columns, so no row written is read by the group.
template <bool Pair>
void forward_rows(const double *b, const int32_t *rows, int32_t f, int32_t w, int32_t from, int32_t to, Vecs v) {
  const double *base = b + tri(w);
  const double *xf = v.x + f;
  const double *yf = Pair ? v.y + f : nullptr;
  int32_t i = from;
  if (!Pair && w >= 48) {
    for (; i + 8 <= to; i += 8) {
      const double *l0 = base + int64_t{i - w} * w;
      double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      for (int32_t j = 0; j < w; ++j) {
        const double xj = xf[j];
        for (int32_t r = 0; r < 8; ++r) s[r] += l0[int64_t{r} * w + j] * xj;
      }
      for (int32_t r = 0; r < 8; ++r) v.x[rows[i + r]] -= s[r];
    }
  }
  for (; i + 4 <= to; i += 4) {
    const double *l0 = base + int64_t{i - w} * w, *l1 = l0 + w, *l2 = l1 + w, *l3 = l2 + w;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    for (int32_t j = 0; j < w; ++j) {
      const double xj = xf[j];
      s0 += l0[j] * xj;
      s1 += l1[j] * xj;
      s2 += l2[j] * xj;
      s3 += l3[j] * xj;
      if constexpr (Pair) {
        const double yj = yf[j];
        t0 += l0[j] * yj;
        t1 += l1[j] * yj;
        t2 += l2[j] * yj;
        t3 += l3[j] * yj;
      }
    }
    v.x[rows[i]] -= s0;
    v.x[rows[i + 1]] -= s1;
    v.x[rows[i + 2]] -= s2;
    v.x[rows[i + 3]] -= s3;
    if constexpr (Pair) {
      v.y[rows[i]] -= t0;
      v.y[rows[i + 1]] -= t1;
      v.y[rows[i + 2]] -= t2;
      v.y[rows[i + 3]] -= t3;
    }
  }
  for (; i < to; ++i) {
    const double *li = base + int64_t{i - w} * w;
    double s = 0, t = 0;
    for (int32_t j = 0; j < w; ++j) {
      s += li[j] * xf[j];
      if constexpr (Pair) t += li[j] * yf[j];
    }
    v.x[rows[i]] -= s;
    if constexpr (Pair) v.y[rows[i]] -= t;
  }
}

// b: the panel's block (null: in the factor's values).
template <bool Pair>
void forward_push(const SupernodalFactor *fac, int32_t f, int32_t bound, Vecs v, WorkCounter *ctr,
                  const double *b = nullptr) {
  const int32_t w = fac->panel_map[f] - f + 1, c = fac->col_count[f];
  const int32_t *rows = fac->col_rows[f];
  if (!b) b = fac->values + fac->col_start[f];
  int32_t end = c;
  bool cut = false;
  if (c > w && rows[c - 1] >= bound) {
    end = w;
    while (end < c && rows[end] < bound) ++end;
    cut = true;
  }
  forward_triangle<Pair>(b, f, w, v);
  forward_rows<Pair>(b, rows, f, w, w, end, v);
  const int32_t r = end - w;
  const uint64_t units = w <= 2 ? 3 * static_cast<uint64_t>(r) : row_units(w, r) + static_cast<uint64_t>(w) * (w + 2);
  clk_charge(ctr, (Pair ? 2 * units : units) + (cut ? static_cast<uint64_t>(r) : 0));
}

template <bool Pair>
void forward_pull(FactorWorkerState *ws, const SupernodalFactor *fac, int32_t f, const int32_t *flags, Vecs v,
                  WorkCounter *ctr) {
  const int32_t *pmap = fac->panel_map;
  const int32_t l = pmap[f];
  uint64_t units = 0;
  for (int64_t e = fac->update_start[f]; e < fac->update_start[f + 1]; ++e) {
    const int32_t s = fac->update_src[e], p = fac->update_pos[e];
    const int32_t cs = fac->col_count[s], wsd = pmap[s] - s + 1;
    const int32_t *rs = fac->col_rows[s];
    int32_t q = p + 1;
    while (q < cs && rs[q] <= l) ++q;
    if (flags) chol_wait_done(ws->sync, &flags[s]);
    forward_rows<Pair>(fac->values + fac->col_start[s], rs, s, wsd, p, q, v);
    units += row_units(wsd, q - p) + static_cast<uint64_t>(q - p) + 5;
  }
  const int32_t w = l - f + 1;
  forward_triangle<Pair>(fac->values + fac->col_start[f], f, w, v);
  units += static_cast<uint64_t>(w) * (w + 2);
  clk_charge(ctr, Pair ? 2 * units : units);
}

// Rows [from, to) into the panel's own entries: x[f+j] -= B(i, j)·x[R[i]],
// the rows from the last one up.  Every solve takes a panel's rows in that
// one order (a waiting solve takes them in groups by the panel that owns
// them, from the bottom group up), so each x[f+j] receives the same
// subtractions in the same order serially and on any number of threads.
// Four rows at a time: each x[f+j] is loaded and stored once per group and
// still receives the rows' subtractions one by one.
template <bool Pair>
inline void backward_rows_body(const double *b, const int32_t *rows, int32_t f, int32_t w, int32_t from, int32_t to,
                               Vecs v) {
  const double *base = b + tri(w);
  double *xf = v.x + f;
  double *yf = Pair ? v.y + f : nullptr;
  int32_t i = to;
  for (; i - 4 >= from; i -= 4) {
    const double *l0 = base + int64_t{i - 1 - w} * w, *l1 = l0 - w, *l2 = l1 - w, *l3 = l2 - w;
    const double x0 = v.x[rows[i - 1]], x1 = v.x[rows[i - 2]], x2 = v.x[rows[i - 3]], x3 = v.x[rows[i - 4]];
    if constexpr (Pair) {
      const double y0 = v.y[rows[i - 1]], y1 = v.y[rows[i - 2]], y2 = v.y[rows[i - 3]], y3 = v.y[rows[i - 4]];
      for (int32_t j = 0; j < w; ++j) {
        double a = xf[j], c = yf[j];
        a -= l0[j] * x0;
        c -= l0[j] * y0;
        a -= l1[j] * x1;
        c -= l1[j] * y1;
        a -= l2[j] * x2;
        c -= l2[j] * y2;
        a -= l3[j] * x3;
        c -= l3[j] * y3;
        xf[j] = a;
        yf[j] = c;
      }
    } else {
      for (int32_t j = 0; j < w; ++j) {
        double a = xf[j];
        a -= l0[j] * x0;
        a -= l1[j] * x1;
        a -= l2[j] * x2;
        a -= l3[j] * x3;
        xf[j] = a;
      }
    }
  }
  for (; i > from; --i) {
    const double *li = base + int64_t{i - 1 - w} * w;
    const double xi = v.x[rows[i - 1]];
    const double yi = Pair ? v.y[rows[i - 1]] : 0.0;
    for (int32_t j = 0; j < w; ++j) {
      xf[j] -= li[j] * xi;
      if constexpr (Pair) yf[j] -= li[j] * yi;
    }
  }
}

#if defined(CHOL_WIDE_LANES)
template <bool Pair>
CHOL_WIDE_FLAT void backward_rows_wide(const double *b, const int32_t *rows, int32_t f, int32_t w, int32_t from,
                                       int32_t to, Vecs v) {
  backward_rows_body<Pair>(b, rows, f, w, from, to, v);
}
#endif

template <bool Pair>
void backward_rows(const double *b, const int32_t *rows, int32_t f, int32_t w, int32_t from, int32_t to, Vecs v) {
#if defined(CHOL_WIDE_LANES)
  if (w >= 8 && chol_lanes::wide_lanes()) return backward_rows_wide<Pair>(b, rows, f, w, from, to, v);
#endif
  backward_rows_body<Pair>(b, rows, f, w, from, to, v);
}

template <bool Pair> void backward_triangle(const double *b, int32_t f, int32_t w, Vecs v) {
  for (int32_t m = w - 1; m >= 1; --m) {
    const double *lm = b + tri(m);
    const double xm = v.x[f + m];
    const double ym = Pair ? v.y[f + m] : 0.0;
    for (int32_t j = 0; j < m; ++j) {
      v.x[f + j] -= lm[j] * xm;
      if constexpr (Pair) v.y[f + j] -= lm[j] * ym;
    }
  }
}

template <bool Pair>
void backward_plain(const SupernodalFactor *fac, int32_t f, Vecs v, WorkCounter *ctr, const double *b = nullptr) {
  const int32_t w = fac->panel_map[f] - f + 1, c = fac->col_count[f];
  if (!b) b = fac->values + fac->col_start[f];
  backward_rows<Pair>(b, fac->col_rows[f], f, w, w, c, v);
  backward_triangle<Pair>(b, f, w, v);
  const int32_t r = c - w;
  const uint64_t units = w <= 2 ? 3 * static_cast<uint64_t>(r) : row_units(w, r) + static_cast<uint64_t>(w) * w;
  clk_charge(ctr, Pair ? 2 * units : units);
}

template <bool Pair>
void backward_wait(FactorWorkerState *ws, const SupernodalFactor *fac, int32_t f, const int32_t *flags, Vecs v,
                   WorkCounter *ctr) {
  const int32_t *pmap = fac->panel_map;
  const int32_t w = pmap[f] - f + 1, c = fac->col_count[f];
  const int32_t *rows = fac->col_rows[f];
  const double *b = fac->values + fac->col_start[f];
  uint64_t units = 0;
  int32_t k = c;
  while (k > w) {
    const int32_t o = chol_first_of(pmap, rows[k - 1]);
    int32_t u = k - 1;
    while (u > w && rows[u - 1] >= o) --u;
    if (flags) chol_wait_done(ws->sync, &flags[o]);
    backward_rows<Pair>(b, rows, f, w, u, k, v);
    units += row_units(w, k - u) + static_cast<uint64_t>(k - u) + 1;
    k = u;
  }
  backward_triangle<Pair>(b, f, w, v);
  units += static_cast<uint64_t>(w) * w;
  clk_charge(ctr, Pair ? 2 * units : units);
}

template <bool Pair> void forward_task(FactorWorkerState *w, int32_t task, WorkCounter *ctr) {
  SupernodalFactor *fac = w->factor;
  const FactorWorkerState *w0 = fac->workers;
  const int32_t s = w0->solve_start[task], e = w0->solve_end[task];
  Vecs v{w->rhs1, w->rhs2};
  if (task >= w0->solve_subtrees) {
    // A chain of panels, each the parent of the one before: every panel pulls.
    for (int32_t f = s; f < e; f = fac->panel_map[f] + 1) {
      forward_pull<Pair>(w, fac, f, fac->done, v, ctr);
      chol_set_done(w->sync, &fac->done[f], 1);
      clk_charge(ctr, 1);
    }
    return;
  }
  for (int32_t f = s; f < e; f = fac->panel_map[f] + 1) {
    forward_push<Pair>(fac, f, e, v, ctr);
    chol_set_done(w->sync, &fac->done[f], 1);
    clk_charge(ctr, 1);
  }
}

template <bool Pair> void backward_task(FactorWorkerState *w, int32_t task, WorkCounter *ctr) {
  SupernodalFactor *fac = w->factor;
  const FactorWorkerState *w0 = fac->workers;
  const int32_t *pmap = fac->panel_map;
  const int32_t s = w0->solve_start[task], e = w0->solve_end[task];
  if (s >= e) return;
  Vecs v{w->rhs1, w->rhs2};
  // A chain waits at every panel (its rows reach outside the chain); a
  // subtree task only at its top panel.
  const bool chain = task >= w0->solve_subtrees;
  const int32_t top = chol_first_of(pmap, e - 1);
  backward_wait<Pair>(w, fac, top, fac->done, v, ctr);
  chol_set_done(w->sync, &fac->done[top], 1);
  int32_t q = top > 0 ? chol_first_of(pmap, top - 1) : -1;
  const int32_t second = q;
  while (q >= s) {
    if (chain)
      backward_wait<Pair>(w, fac, q, fac->done, v, ctr);
    else
      backward_plain<Pair>(fac, q, v, ctr);
    chol_set_done(w->sync, &fac->done[q], 1);
    q = q > 0 ? chol_first_of(pmap, q - 1) : -1;
  }
  if (second >= s) clk_charge(ctr, static_cast<uint64_t>(second - q));
}

// The parallel run of a solve on the factor's workers.
int run_parallel(Environment *env, SupernodalFactor *fac, Vecs v, bool forward, CholTaskFn fn, WorkCounter *shared) {
  FactorWorkerState *w0 = fac->workers;
  const int32_t T = w0->threads, tasks = w0->solve_tasks;
  CholTaskRun run{};
  run.workers = w0;
  run.threads = T;
  run.num_tasks = tasks;
  run.step = forward ? 1 : -1;
  run.use_spin = (w0->lock_choice & (forward ? 4 : 2)) != 0;
  run.state = w0->run_state;
  run.work = w0->run_work;
  std::memset(run.state, 0, sizeof(int32_t) * static_cast<size_t>(tasks));
  std::memset(run.work, 0, sizeof(int64_t) * static_cast<size_t>(tasks));
  run.shared = shared;
  run.fn = fn;
  for (int32_t t = 0; t < T; ++t) {
    w0[t].factor = fac;
    w0[t].rhs1 = v.x;
    w0[t].rhs2 = v.y;
    w0[t].run = &run;
  }
  const int st = chol_run_tasks(&run);
  for (int32_t t = 0; t < T; ++t) w0[t].run = nullptr;
  clk_charge(shared, static_cast<uint64_t>(T) + static_cast<uint64_t>(tasks) + static_cast<uint64_t>(tasks / 2));
  return st;
}

// Out of core: the panels in order (forward) or in reverse (backward), each
// block fetched in windows of consecutive blocks read in one transfer.
template <bool Pair> int forward_ooc(FactorWorkerState *w0, SupernodalFactor *fac, Vecs v, WorkCounter *shared) {
  const int32_t n = fac->dim;
  uint64_t panels = 0;
  for (int32_t f = 0; f < n; f = fac->panel_map[f] + 1) {
    int st = 0;
    const double *b = chol_ooc_fetch_block(w0, f, 0, 1, &st, shared);
    if (!b) return st;
    forward_push<Pair>(fac, f, n, v, shared, b);
    ++panels;
  }
  clk_charge(shared, panels);
  return 0;
}

template <bool Pair> int backward_ooc(FactorWorkerState *w0, SupernodalFactor *fac, Vecs v, WorkCounter *shared) {
  const int32_t n = fac->dim;
  uint64_t panels = 0;
  for (int32_t p = chol_first_of(fac->panel_map, n - 1); p >= 0;
       p = p > 0 ? chol_first_of(fac->panel_map, p - 1) : -1) {
    int st = 0;
    const double *b = chol_ooc_fetch_block(w0, p, 0, 2, &st, shared);
    if (!b) return st;
    backward_plain<Pair>(fac, p, v, shared, b);
    ++panels;
  }
  clk_charge(shared, panels);
  return 0;
}

template <bool Pair> int forward(Environment *env, SupernodalFactor *fac, Vecs v) {
  const int32_t n = fac->dim;
  if (n <= 0) return 0;
  FactorWorkerState *w0 = fac->workers;
  if (!w0) return VRNERR_NO_MEMORY;
  WorkCounter *shared = env_counter(env);
  if (w0->ooc) return forward_ooc<Pair>(w0, fac, v, shared);
  if (fac->done) {
    std::memset(fac->done, 0, sizeof(int32_t) * static_cast<size_t>(n));
    chol_full_fence();
  }
  if (w0->threads > 1 && fac->done) return run_parallel(env, fac, v, true, forward_task<Pair>, shared);
  uint64_t panels = 0;
  if (fac->panel_map[0] + 1 >= n) {
    forward_pull<Pair>(w0, fac, 0, nullptr, v, shared);
    panels = 1;
  } else {
    for (int32_t f = 0; f < n; f = fac->panel_map[f] + 1) {
      forward_push<Pair>(fac, f, n, v, shared);
      ++panels;
    }
  }
  clk_charge(shared, panels);
  return 0;
}

template <bool Pair> int backward(Environment *env, SupernodalFactor *fac, Vecs v) {
  const int32_t n = fac->dim;
  if (n <= 0) return 0;
  FactorWorkerState *w0 = fac->workers;
  if (!w0) return VRNERR_NO_MEMORY;
  WorkCounter *shared = env_counter(env);
  if (w0->ooc) return backward_ooc<Pair>(w0, fac, v, shared);
  if (fac->done) {
    std::memset(fac->done, 0, sizeof(int32_t) * static_cast<size_t>(n));
    chol_full_fence();
  }
  if (w0->threads > 1 && fac->done) return run_parallel(env, fac, v, false, backward_task<Pair>, shared);
  const int32_t last = chol_first_of(fac->panel_map, n - 1);
  backward_wait<Pair>(w0, fac, last, nullptr, v, shared);
  const int32_t second = last > 0 ? chol_first_of(fac->panel_map, last - 1) : -1;
  for (int32_t p = second; p >= 0; p = p > 0 ? chol_first_of(fac->panel_map, p - 1) : -1)
    backward_plain<Pair>(fac, p, v, shared);
  clk_charge(shared, second >= 0 ? static_cast<uint64_t>(second) + 1 : 0);
  return 0;
}

}  // namespace

int chol_forward_solve(Environment *env, SupernodalFactor *factor, double *x) {
  return forward<false>(env, factor, Vecs{x, nullptr});
}
int chol_forward_solve_pair(Environment *env, SupernodalFactor *factor, double *x, double *y) {
  return forward<true>(env, factor, Vecs{x, y});
}
int chol_backward_solve(Environment *env, SupernodalFactor *factor, double *x) {
  return backward<false>(env, factor, Vecs{x, nullptr});
}
int chol_backward_solve_pair(Environment *env, SupernodalFactor *factor, double *x, double *y) {
  return backward<true>(env, factor, Vecs{x, y});
}
