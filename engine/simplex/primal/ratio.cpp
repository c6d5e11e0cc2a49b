// ratio: the primal ratio tests.
//
// The entering column q moves in direction 'I' (up) or 'D' (down) along its
// FTRAN alpha = B^-1 a_q; basic position i blocks where its value reaches the
// bound it moves toward, at the breakpoint r_i = (x_i - l_i) / alpha_i or
// (x_i - u_i) / alpha_i.  The Harris bound F = min(r_i + tol / |alpha_i|) over
// the candidates whose |alpha_i| exceeds (max |alpha| + 1) 1e-13 (once more
// over those above (0.001 max |alpha| + 1) 1e-13 when none does) widens the
// step by the feasibility tolerance; among the candidates with r_i <= F the
// largest |alpha_i| times the length weight of the basic variable's column
// leaves (long leaving columns preferred).  A step limit b below F (the
// entering variable's other bound) moves q to that bound instead.  With bound
// shifting on, a leaving variable whose step or objective change would go the
// wrong way has its bound shifted and the choice is made again.
//
// Phase 1 passes breakpoints where basic variables become feasible while the
// slope (the phase-1 reduced cost, moved by each passed |alpha_i|) stays
// negative, and takes the largest pivot of the last block of breakpoints
// inside the band.  The candidate kernels for the crossover's pushes are the
// same pass over given bounds.  The tests work on the ratio-test record the
// dual tests (dual/ratio.cpp) use too (shared/ratio_record.cpp).
#include "simplex/primal/ratio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/runtime.h"
#include "simplex/primal/state.h"
#include "problem/problem.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/ratio_int.h"

namespace {

constexpr double kNone = 1e75;

// Threshold scale of the primal tests: feas_tol / EPRHS when above 1.
inline double threshold_scale(Environment *env, const vrnlp *lp) {
  double K = lp->primal_state ? lp->primal_state->feas_tol : 0;
  double L = env ? env->lp_params->eprhs : 1e-6;
  return K > L ? K / L : 1.0;
}

// The breakpoint of a basic value x with bounds lo, up for the step direction
// dir ('I' or 'D') and its FTRAN entry a beyond the pivot tolerance e: the
// ratio at which x reaches the bound it moves toward; false when a is within
// the tolerance or that bound is infinite.
inline bool primal_breakpoint(int dir, double a, double e, double x, double lo, double up, double *ratio) {
  if (a > e) {
    if (dir == 'I' && lo > -kInf) {
      *ratio = (x - lo) / a;
      return true;
    }
    if (dir == 'D' && up < kInf) {
      *ratio = (up - x) / a;
      return true;
    }
  } else if (a < -e) {
    if (dir == 'I' && up < kInf) {
      *ratio = (x - up) / a;
      return true;
    }
    if (dir == 'D' && lo > -kInf) {
      *ratio = (lo - x) / a;
      return true;
    }
  }
  return false;
}

// The candidate pass: blocking positions of alpha for the direction.
struct Pass {
  int count = 0;
  double max_cand = 0;   // largest candidate magnitude
  double max_all = 0;    // largest magnitude of the column
};

Pass candidates(RatioTestState *s, const vrnlp *lp, int dir, const WorkVector *alpha, WorkCounter *wc) {
  const SolutionInfo *si = lp->solinfo;
  const double *x = si->xbasic, *lo = si->work_b, *up = si->work_c;
  Pass r;
  int listed = alpha->listed;
  for (int t = 0; t < listed; ++t) {
    int i = alpha->positions[t];
    double a = alpha->values[i];
    double m = std::fabs(a);
    if (m > r.max_all) r.max_all = m;
    double ratio;
    if (!primal_breakpoint(dir, a, 1e-13, x[i], lo[i], up[i], &ratio)) continue;
    s->candidates[r.count] = i;
    s->ratios[r.count] = ratio;
    s->magnitudes[r.count] = m;
    s->candidate_states[r.count] = 0;
    ++r.count;
    if (m > r.max_cand) r.max_cand = m;
  }
  clk_charge(wc, 6 * static_cast<uint64_t>(listed > 0 ? listed : 0));
  return r;
}

// The Harris bound over candidates with magnitude above p (and state below
// max_state when states are consulted): 1e75 when none.
double harris(const RatioTestState *s, int count, double p, double tol, bool states) {
  double B = kNone;
  bool first = true;
  for (int c = 0; c < count; ++c) {
    if (states && s->candidate_states[c] >= 2) continue;
    double a = s->magnitudes[c];
    if (!(a > p)) continue;
    double r = s->ratios[c];
    if (first || (B - r) * a > tol) {
      B = r + tol / a;
      first = false;
    }
  }
  return B;
}

// A binary min-heap of candidate indices keyed by their breakpoints (ties by
// the smaller index), on borrowed storage of at least the candidate count.
struct BreakpointHeap {
  int *items;
  int size;
  const double *key;
  bool before(int a, int b) const { return key[a] < key[b] || (key[a] == key[b] && a < b); }
  void down(int at) {
    for (;;) {
      int l = 2 * at + 1, best = at;
      if (l < size && before(items[l], items[best])) best = l;
      if (l + 1 < size && before(items[l + 1], items[best])) best = l + 1;
      if (best == at) return;
      std::swap(items[at], items[best]);
      at = best;
    }
  }
  void build() {
    for (int at = size / 2 - 1; at >= 0; --at) down(at);
  }
  int top() const { return items[0]; }
  int pop() {
    const int c = items[0];
    items[0] = items[--size];
    down(0);
    return c;
  }
  void push(int c) {
    int at = size++;
    items[at] = c;
    while (at > 0) {
      const int up = (at - 1) / 2;
      if (!before(items[at], items[up])) return;
      std::swap(items[at], items[up]);
      at = up;
    }
  }
};

// The basic variable's column at candidate c.
inline int basic_column(const vrnlp *lp, const RatioTestState *s, int c) { return lp->solinfo->head[s->candidates[c]]; }

// A candidate's breakpoint again, after its bounds moved.
double recompute_ratio(const vrnlp *lp, int dir, const WorkVector *alpha, int i) {
  const SolutionInfo *si = lp->solinfo;
  double a = alpha->values[i], x = si->xbasic[i], lo = si->work_b[i], up = si->work_c[i];
  if ((a > 0) == (dir == 'I')) return lo > -kInf ? (x - lo) / std::fabs(a) : kNone;
  return up < kInf ? (up - x) / std::fabs(a) : kNone;
}

// The start both primal tests share: results reset, the weighting and the
// thresholds of this test, the candidate pass.
struct TestStart {
  int weighted;
  double tol, scale;
  Pass pass;
};

TestStart begin_test(Environment *env, RatioTestState *s, const vrnlp *lp, int dir, const WorkVector *alpha,
                     WorkCounter *wc) {
  spx_ratio_reset_results(s);
  TestStart t;
  t.weighted = spx_ratio_weighting(s, lp);
  t.tol = s->harris_tolerance;
  t.scale = threshold_scale(env, lp);
  t.pass = candidates(s, lp, dir, alpha, wc);
  s->candidate_count = t.pass.count;
  s->result_max_magnitude = t.pass.max_all;
  return t;
}

// The magnitude below which no candidate blocks the entering column q.  On a
// scaled problem the entries are near 1 and the floor is 1e-9 (times the
// threshold scale).  An unscaled problem keeps the user's magnitudes: a
// column whose entries are all tiny gives a direction of tiny entries that
// still block, so the floor shrinks with the column's largest entry (never
// grows): the unlimited step of such a column is not taken for a ray.
double candidate_floor(const vrnlp *lp, int q, double scale) {
  const double floor = 1e-9 * scale;
  const ProblemData *d = lp->data;
  if (lp_is_scaled(lp) || q < 0 || q >= d->ncols_ext) return floor;
  double big = 0;
  for (int64_t t = d->matbeg[q]; t < d->matbeg[q] + d->matcnt[q]; ++t) big = std::max(big, std::fabs(d->matval[t]));
  return big > 0 && big < 1 ? floor * big : floor;
}

// No blocking position: unbounded (2) for an unlimited step, else the
// entering variable moves to its other bound (step b).
int to_limit(RatioTestState *s, double a, double b, int bound_status) {
  if (b >= kNone) return 2;
  s->result_step = b;
  s->result_objective_change = a * b;
  s->result_bound_status = bound_status;
  return 0;
}

}  // namespace

int spx_primal_ratio_test(Environment *env, RatioTestState *s, vrnlp *lp, int dir, const WorkVector *alpha, int q,
                          double a, double b) {
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  PrimalState *ps = lp->primal_state;
  const TestStart ts = begin_test(env, s, lp, dir, alpha, wc);
  const int weighted = ts.weighted;
  const double tol = ts.tol, scale = ts.scale;
  const Pass &pass = ts.pass;
  auto entering_status = [&]() {
    if (q < d->ncols && d->lb[q] <= -kInf && d->ub[q] >= kInf) return 3;
    return dir == 'I' ? 2 : 0;
  };
  if (pass.max_cand < candidate_floor(lp, q, scale)) return to_limit(s, a, b, entering_status());
  int chosen = -1;
  double H = 0, F = kNone;
  for (int repeat = 0;; ++repeat) {
    double P = (pass.max_all + 1) * 1e-13;
    F = harris(s, pass.count, P, tol, false);
    if (F >= kNone) F = harris(s, pass.count, (0.001 * pass.max_all + 1) * 1e-13, tol, false);
    if (F < 0) F = 0;
    if (b < F) {
      s->result_step = b;
      s->result_bound = F;
      s->result_objective_change = a * b;
      s->result_bound_status = entering_status();
      return 0;
    }
    double best = -1;
    chosen = -1;
    for (int c = 0; c < pass.count; ++c) {
      if (s->ratios[c] > F) continue;
      double score = s->magnitudes[c] * spx_ratio_column_weight(s, basic_column(lp, s, c), weighted);
      if (score > best) {
        best = score;
        chosen = c;
      }
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(pass.count));
    if (chosen < 0) return to_limit(s, a, b, entering_status());
    H = s->ratios[chosen];
    double o = a * H;
    int pos = s->candidates[chosen];
    int col = si->head[pos];
    bool fixed = col < d->nlogical_end && lp->basis_header->colmark[col] == 2;
    ShiftRecord *sr = ps ? &ps->shift : nullptr;
    if (sr && sr->enabled && sr->shift_count < sr->shift_limit && !fixed &&
        (H < -10 * tol || o > 10 * tol || o > 1e-6)) {
      if (spx_shift_primal_position(sr, lp, pos)) {
        s->ratios[chosen] = recompute_ratio(lp, dir, alpha, pos);
        clk_charge(wc, 4);
        if (repeat < 1000) continue;
      }
    }
    break;
  }
  double o = a * H;
  double mag = s->magnitudes[chosen];
  s->result_index = s->candidates[chosen];
  s->result_step = H;
  s->result_bound = F;
  s->result_objective_change = o;
  // Leaving bound status from the new basic value.
  {
    int i = s->result_index;
    double x = si->xbasic[i], al = alpha->values[i];
    double v = dir == 'I' ? x - H * al : x + H * al;
    double lo = si->work_b[i], up = si->work_c[i];
    s->result_bound_status = std::fabs(v - lo) <= std::fabs(v - up) ? 0 : 2;
  }
  if ((o > 100 || mag < 0.1 || pass.max_cand < 0.1) && pass.max_cand / pass.max_all < 1e-13 * scale) return 2;
  if (mag < 1e-8 || mag < 1e-8 * pass.max_all) return ISTAT_PIVOT_REJECTED;
  if (!s->skip_step_checks && (o > 1e-6 || o > 10 * tol || H < -10 * tol)) return ISTAT_PIVOT_REJECTED;
  return 0;
}

int spx_primal_ratio_test_phase1(Environment *env, RatioTestState *s, vrnlp *lp, int dir, const WorkVector *alpha,
                                 double a, double b) {
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  PrimalState *ps = lp->primal_state;
  const TestStart ts = begin_test(env, s, lp, dir, alpha, wc);
  const int weighted = ts.weighted;
  const double tol = ts.tol, scale = ts.scale;
  const Pass &pass = ts.pass;
  const int N = d->nlogical_end;
  const int q = lp->basis_header ? lp->basis_header->entering : -1;
  if (pass.max_cand < candidate_floor(lp, q, scale)) return to_limit(s, a, b, dir == 'I' ? 2 : 0);
  const double mu = (0.001 * pass.max_all + 1) * 1e-13;
  int *list = s->flip_list;   // candidate indices: committed, then the block
  int committed = 0, block_end = 0;
  double o = 0, Q = 0, g = kNone;
  int chosen = -1;
  bool to_bound = false;
  int64_t work = 0;
  // The candidates still in play (state below 2) wait in a min-heap by
  // breakpoint, ties by index.  A round takes them in breakpoint order while
  // they can still lower the Harris bound (a breakpoint at or past the bound
  // never does), so it touches the block and the few beyond it instead of
  // every candidate; the block is then put back in index order.
  BreakpointHeap heap{s->flip_positions, 0, s->ratios};
  int *taken = s->flip_positions + s->capacity;  // candidates taken from the heap this round
  for (int c = 0; c < pass.count; ++c) heap.items[heap.size++] = c;
  heap.build();
  for (int round = 0;; ++round) {
    int ntaken = 0;
    g = kNone;
    bool first = true;
    while (heap.size > 0 && s->ratios[heap.top()] < g) {
      const int c = heap.pop();
      taken[ntaken++] = c;
      const double m = s->magnitudes[c], r = s->ratios[c];
      if (m > mu && (first || (g - r) * m > tol)) {
        g = r + tol / m;
        first = false;
      }
    }
    block_end = committed;
    if (g >= kNone) break;
    if (b < g) {
      to_bound = true;
      break;
    }
    while (heap.size > 0 && s->ratios[heap.top()] <= g) taken[ntaken++] = heap.pop();
    for (int t = 0; t < ntaken; ++t) {
      const int c = taken[t];
      if (s->ratios[c] <= g)
        list[block_end++] = c;
      else
        heap.push(c);
    }
    std::sort(list + committed, list + block_end);
    double h = a;
    for (int e = committed; e < block_end; ++e) {
      const double m = s->magnitudes[list[e]];
      h += basic_column(lp, s, list[e]) >= N ? 2 * m : m;
    }
    work += 4 * static_cast<int64_t>(pass.count);
    if (h < -1e-6 && s->bound_flipping && round < 1000) {
      int keep = committed;
      for (int e = committed; e < block_end; ++e) {
        int c = list[e];
        if (s->candidate_states[c] == 1) {
          s->candidate_states[c] = 2;
          continue;
        }
        list[keep++] = c;
        int i = s->candidates[c];
        int j = si->head[i];
        bool ends = j >= d->ncols_ext || si->work_a[i] == 0 || ps->lower[j] <= -kInf || ps->upper[j] >= kInf;
        if (ends) {
          s->candidate_states[c] = 2;
        } else {
          s->candidate_states[c] = 1;
          double m = s->magnitudes[c], x = si->xbasic[i];
          s->ratios[c] = si->work_b[i] <= -kInf ? (ps->upper[j] - x) / m : (x - ps->lower[j]) / m;
          heap.push(c);
        }
      }
      committed = keep;
      o += a * (g - Q);
      a = h;
      Q = g;
      continue;
    }
    // The final block: the choice.
    double best = -1;
    for (int e = committed; e < block_end; ++e) {
      int c = list[e];
      int j = basic_column(lp, s, c);
      double m = s->magnitudes[c];
      if (j < weighted) {
        double score = m * spx_ratio_column_weight(s, j, weighted);
        if (score > best) {
          best = score;
          chosen = c;
        }
      } else if (0.4999 * m > best || (j > N / 0.4999 && best - m < 1e-10)) {
        best = m;
        chosen = c;
      }
    }
    break;
  }
  // The passed list by basis position: the committed entries, then the state-0
  // members of the final block (or, going to the bound, the passed ones and
  // those within the bound).
  int np = 0;
  int *passed = s->flip_positions;
  for (int e = 0; e < committed; ++e) passed[np++] = s->candidates[list[e]];
  if (to_bound) {
    for (int c = 0; c < pass.count; ++c)
      if (s->candidate_states[c] == 0 && s->ratios[c] <= g) passed[np++] = s->candidates[c];
  } else {
    for (int e = committed; e < block_end; ++e)
      if (s->candidate_states[list[e]] == 0) passed[np++] = s->candidates[list[e]];
  }
  for (int c = 0; c < pass.count; ++c) s->candidate_states[c] = 0;
  std::memcpy(s->flip_list, passed, sizeof(int) * static_cast<size_t>(np));
  s->passed_count = np;
  s->flip_count = committed;
  s->flip_end = 0;
  if (work > 0) clk_charge(wc, static_cast<uint64_t>(work));
  if (chosen < 0) {
    o += (b - Q) * a;
    s->result_objective_change = o;
    s->result_bound = g;
    s->result_bound_status = dir == 'I' ? 2 : 0;
    if (b >= kNone) return 2;
    s->result_step = b;
    return 0;
  }
  int p = s->candidates[chosen];
  double U = s->ratios[chosen];
  ShiftRecord *sr = &ps->shift;
  if (sr->enabled && sr->shift_count < sr->shift_limit && U < -1e-10) {
    for (int rep = 0; rep < 1000; ++rep) {
      double x = si->xbasic[p];
      if (!(x > si->work_b[p] - tol && x < si->work_c[p] + tol && si->work_a[p] == 0)) break;
      if (!spx_shift_primal_position(sr, lp, p)) break;
      s->ratios[chosen] = recompute_ratio(lp, dir, alpha, p);
      g = harris(s, pass.count, mu, tol, true);
      if (b < g) {
        o += (b - Q) * a;
        s->result_step = b;
        s->result_objective_change = o;
        s->result_bound = g;
        s->result_bound_status = dir == 'I' ? 2 : 0;
        return 0;
      }
      double bm = -1;
      for (int c = 0; c < pass.count; ++c)
        if (s->ratios[c] <= g && s->magnitudes[c] > bm) {
          bm = s->magnitudes[c];
          chosen = c;
        }
      p = s->candidates[chosen];
      U = s->ratios[chosen];
      clk_charge(wc, 4 * static_cast<uint64_t>(pass.count) + 6);
      if (U >= -1e-10) break;
    }
  }
  o += a * (U - Q);
  double mag = s->magnitudes[chosen];
  s->result_index = p;
  s->result_step = U;
  s->result_bound = g;
  s->result_objective_change = o;
  int j = si->head[p];
  if (j >= d->ncols_ext || ps->upper[j] >= kInf) {
    s->result_bound_status = 0;
  } else if (ps->lower[j] <= -kInf) {
    s->result_bound_status = 2;
  } else {
    double x = si->xbasic[p], al = alpha->values[p];
    double v = dir == 'I' ? x - U * al : x + U * al;
    s->result_bound_status = std::fabs(v - ps->upper[j]) > std::fabs(v - ps->lower[j]) ? 0 : 2;
  }
  if (mag < 1e-8 || mag < 1e-8 * pass.max_all) return ISTAT_PIVOT_REJECTED;
  if (!s->skip_step_checks && (o > 1e-6 || o > 10 * tol || U < -10 * tol)) return ISTAT_PIVOT_REJECTED;
  return 0;
}

int spx_primal_ratio_candidates(const WorkVector *alpha, const double *x, const double *lower, const double *upper,
                                int dir, int *count, double tol, double *harris_bound, int *positions, double *ratios,
                                double *magnitudes, WorkCounter *counter) {
  double big = 0;
  for (int t = 0; t < alpha->listed; ++t) big = std::max(big, std::fabs(alpha->values[alpha->positions[t]]));
  double thresholds[2] = {1e-13, (0.001 * big + 1) * 1e-13};
  int n = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !(thresholds[1] > thresholds[0])) break;
    n = 0;
    double e = thresholds[pass];
    for (int t = 0; t < alpha->listed; ++t) {
      int i = alpha->positions[t];
      double a = alpha->values[i];
      double r;
      if (!primal_breakpoint(dir, a, e, x[i], lower[i], upper[i], &r)) continue;
      positions[n] = i;
      ratios[n] = r;
      magnitudes[n] = std::fabs(a);
      ++n;
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(alpha->listed) + 2 * static_cast<uint64_t>(n));
  }
  double hb = kNone;
  for (int c = 0; c < n; ++c) hb = std::min(hb, ratios[c] + tol / magnitudes[c]);
  *count = n;
  *harris_bound = hb;
  return n;
}

int spx_ratio_copy_passed_list(const RatioTestState *s, int *out, WorkCounter *counter) {
  for (int e = 0; e < s->passed_count; ++e) out[e] = s->flip_list[e];
  clk_charge(counter, 2 * static_cast<uint64_t>(s->passed_count));
  return s->passed_count;
}

double spx_primal_ratio_candidates_marked(const WorkVector *alpha, const double *x, const double *lower,
                                          const double *upper, int dir, int *count, double tol,
                                          double *harris_bound, int *positions, double *ratios, double *magnitudes,
                                          double *bounds, int *marks, WorkCounter *counter) {
  int n = 0;
  double hb = kNone;
  const int listed = alpha->listed > 0 ? alpha->listed : 0;
  for (int t = 0; t < listed; ++t) {
    const int i = alpha->positions[t];
    const double a = alpha->values[i];
    double r = 0;
    if (!primal_breakpoint(dir, a, 1e-13, x[i], lower[i], upper[i], &r)) continue;
    const double m = std::fabs(a);
    positions[n] = i;
    ratios[n] = r;
    magnitudes[n] = m;
    bounds[n] = r + tol / m;
    marks[n] = 117;
    if (bounds[n] < hb) hb = bounds[n];
    ++n;
  }
  clk_charge(counter, 4 * static_cast<uint64_t>(listed) + 4 * static_cast<uint64_t>(n));
  *count = n;
  *harris_bound = hb;
  return hb;
}
