// Pairs of opposite columns in the standard form: a free variable split into
// two columns j, k with a_k = −a_j and c_k = −c_j, each bounded below only.
//
// Only the difference of such a pair is determined.  Dual feasibility asks
// for z_j + z_k = 0, so both duals go to zero, and as soon as the dual
// residual falls faster than the complementarity, products x·z held near the
// mean push both columns up together without bound: their weights in the
// normal matrix grow past 1e20 and the directions stop reducing the primal
// residual.  (The self-dual form lowers its residuals with the
// complementarity and does not meet this.)  After each step both columns of a
// pair therefore move down by the same amount, which leaves [A | S] x and cᵀx,
// and with them the residuals and both objectives, as they were.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

constexpr double kBarInf = 1e20;
constexpr uint64_t kSign = 0x8000000000000000ull;

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

inline uint64_t mix(uint64_t v) {
  v += 0x9E3779B97F4A7C15ull;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  return v ^ (v >> 31);
}

inline uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A column that may be one half of a split free variable: a finite lower
// bound, no upper bound and a nonzero entry.
inline bool candidate(const BarrierProblemData *d, int32_t j) {
  return d->lb[j] > -kBarInf && !(d->ub[j] < kBarInf) && d->matend[j] > d->matbeg[j];
}

}  // namespace

int bar_find_split_pairs(Environment *env, BarrierWorkspace *ws) {
  BarrierSolverState *st = ws->state;
  const BarrierProblemData *d = ws->data;
  WorkCounter *ctr = env_counter(env);
  st->num_split_pairs = 0;
  mem_free(env->allocator, &st->split_pairs);
  if (st->self_dual || d->qdiag || d->num_cones > 0) return 0;
  const int32_t n = d->num_struct_cols < d->num_cols ? d->num_struct_cols : d->num_cols, m = d->num_rows;
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j)
    if (candidate(d, j)) ++count;
  clk_charge(ctr, 2 * u64(n));
  if (count < 2) return 0;

  // Two hashes per candidate, of (a_j, c_j) and of (−a_j, −c_j), each a sum
  // over the nonzero entries so that their order does not matter.  The two
  // columns of a pair share the smaller of their hashes and hold it on
  // opposite sides.
  MemBlock<int32_t> order(env, count);
  MemBlock<int64_t> key(env, n);
  MemBlock<int8_t> side(env, n);
  MemBlock<int32_t> mark(env, m);
  MemBlock<double> value(env, m);
  MemBlock<int32_t> pairs(env, count);
  if (!order.p || !key.p || !side.p || !mark.p || !value.p || !pairs.p) return VRNERR_NO_MEMORY;
  constexpr uint64_t kCostSeed = 0x51ED270B27ull, kRowMul = 0xD6E8FEB86659FD93ull;
  uint64_t units = 0;
  int32_t c = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!candidate(d, j)) continue;
    const uint64_t cost = bits(d->obj[j] + 0.0);   // +0.0 for either zero
    uint64_t hp = mix(kCostSeed ^ cost), hn = mix(kCostSeed ^ (d->obj[j] == 0.0 ? cost : cost ^ kSign));
    int64_t nz = 0;
    for (int64_t e = d->matbeg[j]; e < d->matend[j]; ++e) {
      const double v = d->matval[e];
      if (v == 0.0) continue;
      const uint64_t r = static_cast<uint64_t>(d->matind[e]) * kRowMul;
      hp += mix(r ^ bits(v));
      hn += mix(r ^ bits(v) ^ kSign);
      ++nz;
    }
    units += 3 * u64(d->matend[j] - d->matbeg[j]) + 2;
    if (nz == 0 || hp == hn) continue;
    key.p[j] = static_cast<int64_t>(hp < hn ? hp : hn);
    side.p[j] = hp < hn ? 0 : 1;
    order.p[c++] = j;
  }
  clk_charge(ctr, units + u64(m));
  units = 0;
  util_sort_index_by_long(c, key.p, order.p, ctr);
  for (int32_t i = 0; i < m; ++i) mark.p[i] = 0;

  // Within each run of equal hashes, each column of side 0 takes the first
  // column of side 1 not yet taken whose cost and nonzero entries are exactly
  // its own negated.
  int32_t found = 0;
  for (int32_t a = 0; a < c;) {
    int32_t b = a + 1;
    while (b < c && key.p[order.p[b]] == key.p[order.p[a]]) ++b;
    for (int32_t s = a; s < b && b - a > 1; ++s) {
      const int32_t j = order.p[s];
      if (side.p[j] != 0) continue;
      int64_t nz = 0;
      for (int64_t e = d->matbeg[j]; e < d->matend[j]; ++e) {
        if (d->matval[e] == 0.0) continue;
        mark.p[d->matind[e]] = j + 1;
        value.p[d->matind[e]] = d->matval[e];
        ++nz;
      }
      units += 3 * u64(d->matend[j] - d->matbeg[j]);
      for (int32_t t = a; t < b; ++t) {
        const int32_t k = order.p[t];
        if (side.p[k] != 1 || !(d->obj[k] == -d->obj[j])) continue;
        int64_t nk = 0;
        bool same = true;
        for (int64_t e = d->matbeg[k]; e < d->matend[k] && same; ++e) {
          const double v = d->matval[e];
          if (v == 0.0) continue;
          same = mark.p[d->matind[e]] == j + 1 && value.p[d->matind[e]] == -v;
          ++nk;
        }
        units += 3 * u64(d->matend[k] - d->matbeg[k]) + 2;
        if (!same || nk != nz) continue;
        side.p[k] = 2;   // taken
        pairs.p[2 * found] = j;
        pairs.p[2 * found + 1] = k;
        ++found;
        break;
      }
    }
    a = b;
  }
  clk_charge(ctr, units + 2 * u64(c));
  if (found == 0) return 0;
  st->split_pairs = mem_alloc_n<int32_t>(env, 2 * int64_t{found});
  if (!st->split_pairs) return VRNERR_NO_MEMORY;
  std::memcpy(st->split_pairs, pairs.p, sizeof(int32_t) * 2 * static_cast<size_t>(found));
  st->num_split_pairs = found;
  clk_charge(ctr, 2 * u64(found));
  return 0;
}

void bar_shrink_split_pairs(Environment *env, BarrierWorkspace *ws) {
  const BarrierSolverState *st = ws->state;
  if (st->num_split_pairs == 0) return;
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  WorkCounter *ctr = env_counter(env);
  // A tenth of the mean complementarity product: the lower edge of the band
  // the central corrections keep the products in.
  const double P = static_cast<double>(d->num_compl_pairs);
  const double band = P > 0.0 ? 0.1 * bar_trial_complementarity(ws, ctr, 0.0, 0.0) / P : 0.0;
  double *x = it->x;
  const double *z = it->z;
  int32_t moved = 0;
  for (int32_t p = 0; p < st->num_split_pairs; ++p) {
    const int32_t j = st->split_pairs[2 * p], k = st->split_pairs[2 * p + 1];
    const double dj = x[j] - d->lb[j], dk = x[k] - d->lb[k];
    // The larger of two moves, each of which keeps both columns strictly
    // above their bounds: as far as both products stay in the band, and back
    // to the largest magnitude of the starting point for the nearer column.
    double delta = std::fmin(dj, dk) - st->start_scale;
    if (z[j] > 0.0 && z[k] > 0.0) delta = std::fmax(delta, std::fmin(dj - band / z[j], dk - band / z[k]));
    if (delta > 0.0) {
      x[j] -= delta;
      x[k] -= delta;
      ++moved;
    }
  }
  clk_charge(ctr, 8 * u64(st->num_split_pairs) + 2 * u64(moved));
  if (moved > 0) bar_iterate_norms(env, d, it);
}
