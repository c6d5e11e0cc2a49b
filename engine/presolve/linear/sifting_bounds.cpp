// sifting_bounds: implied column bounds for sifting.  Phase 1 replaces infinite
// bounds by the bounds that a row implies when the column is the row's only
// infinite contribution (or none is left), propagating the new finite
// contributions into the activities of the column's rows and revisiting
// those rows; every bound changes at most once, so the passes end.  Phase 2
// tightens each column from its rows (T, O) and from the points beyond which
// moving it only makes its rows redundant (M, H), taken when its cost does
// not oppose the move.
#include "presolve/linear/sifting_bounds.h"

#include <algorithm>
#include <cmath>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {
// Shared threshold: coefficients no larger than this are not divided by to get a bound, narrower
// columns are left alone, smaller bound gains are dropped and smaller costs count as zero.
constexpr double kTiny = 1e-10;

// The larger of the two counts, so the loops also reach columns stored past ncols.
inline int total_columns(const ProblemData *d) { return d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols; }
}  // namespace

void pre_compute_activity_bounds_of_problem(const vrnlp *lp, const double *lower, const double *upper,
                                            double *max_act, double *min_act, int *max_inf, int *min_inf,
                                            WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = total_columns(d);
  for (int i = 0; i < m; ++i) {
    max_act[i] = min_act[i] = 0;
    max_inf[i] = min_inf[i] = 0;
  }
  uint64_t entries = 0;
  for (int j = 0; j < n; ++j) {
    double u = upper[j], l = lower[j];
    // Written as negated comparisons so that a NaN bound counts as infinite instead of entering
    // the sums.
    const bool uinf = !(u < kInf), linf = !(l > -kInf);
    // The factor depends on the sign because widening must raise an upper bound: 5 is scaled up,
    // -5 is scaled toward zero, and 0 stays 0. The lower bound mirrors this.
    if (!uinf) u *= u > 0 ? 1.0000000000000002 : 0.9999999999999997;
    if (!linf) l *= l > 0 ? 0.9999999999999997 : 1.0000000000000002;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int i = d->matind[p];
      const double a = d->matval[p];
      // A positive entry takes its maximum from the upper bound, any other entry from the lower. A
      // stored zero lands in the else branch, and pre_set_bound_and_propagate sorts it the same
      // way, so the infinite counts stay matched.
      if (a > 0) {
        if (uinf) ++max_inf[i]; else max_act[i] += a * u;
        if (linf) ++min_inf[i]; else min_act[i] += a * l;
      } else {
        if (linf) ++max_inf[i]; else max_act[i] += a * l;
        if (uinf) ++min_inf[i]; else min_act[i] += a * u;
      }
    }
    entries += static_cast<uint64_t>(d->matcnt[j]);
  }
  clk_charge(counter, 4u * static_cast<uint64_t>(m) + 5u * entries + 4u * static_cast<uint64_t>(n));
}

// The bound being set must still be infinite in the activities: its infinite count is taken down
// and no old finite term is subtracted, so a second call for the same bound would corrupt both the
// count and the sum.
void pre_set_bound_and_propagate(double *max_act, double *min_act, int *max_inf, int *min_inf, const int64_t *beg,
                                 const int64_t *end, double x, const int32_t *rows, const double *vals,
                                 int *queue_len, int *queue, signed char *marks, int col, double *bounds, int upper,
                                 WorkCounter *counter) {
  // The negated test also rejects NaN. On rejection nothing changes, neither bound, activities nor
  // marks, so the row loop cannot keep itself alive on such a value.
  if (!(std::fabs(x) < 1e10)) return;
  bounds[col] = x;
  for (int64_t p = beg[col]; p < end[col]; ++p) {
    const int i = rows[p];
    const double a = vals[p];
    // The side the bound feeds loses its infinite contribution.
    const bool to_max = (a > 0) == (upper != 0);
    if (to_max) {
      --max_inf[i];
      max_act[i] += a * x;
    } else {
      --min_inf[i];
      min_act[i] += a * x;
    }
    // Mark 0 means not queued, 1 queued, 2 touched since the last compaction. Appending at 0 alone
    // keeps each row in the queue at most once, which is why a queue of one slot per row suffices.
    if (marks[i] == 0) queue[(*queue_len)++] = i;
    marks[i] = 2;
  }
  clk_charge(counter, 6u * static_cast<uint64_t>(end[col] - beg[col]));
}

int pre_implied_bounds_for_sifting(Environment *env, vrnlp *lp, double *lower, double *upper) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = total_columns(d);
  WorkCounter *wc = env_counter(env);
  Allocator *al = env->allocator;
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  // At least one element is requested for each array, so a problem without rows or columns does
  // not ask for zero bytes.
  const size_t mm = static_cast<size_t>(m > 0 ? m : 1), nn = static_cast<size_t>(n > 0 ? n : 1);
  auto *rbeg = static_cast<int64_t *>(mem_alloc(al, sizeof(int64_t) * (mm + 1)));
  auto *rend = static_cast<int64_t *>(mem_alloc(al, sizeof(int64_t) * (mm + 1)));
  auto *rind = static_cast<int32_t *>(mem_alloc(al, sizeof(int32_t) * static_cast<size_t>(nz > 0 ? nz : 1)));
  auto *rval = static_cast<double *>(mem_alloc(al, sizeof(double) * static_cast<size_t>(nz > 0 ? nz : 1)));
  auto *maxa = static_cast<double *>(mem_alloc(al, sizeof(double) * mm));
  auto *mina = static_cast<double *>(mem_alloc(al, sizeof(double) * mm));
  auto *maxi = static_cast<int *>(mem_alloc(al, sizeof(int) * mm));
  auto *mini = static_cast<int *>(mem_alloc(al, sizeof(int) * mm));
  auto *queue = static_cast<int *>(mem_alloc(al, sizeof(int) * mm));
  auto *marks = static_cast<signed char *>(mem_alloc(al, mm));
  auto *cend = static_cast<int64_t *>(mem_alloc(al, sizeof(int64_t) * nn));
  int status = 0;
  if (!rbeg || !rend || !rind || !rval || !maxa || !mina || !maxi || !mini || !queue || !marks || !cend) {
    status = VRNERR_NO_MEMORY;
  } else {
    // Row-wise copy of every entry.
    for (int i = 0; i <= m; ++i) rbeg[i] = 0;
    // Counts go one slot further than their row, so the running sum below turns rbeg[i] into the
    // start of row i and rbeg[m] into the entry total.
    for (int j = 0; j < n; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++rbeg[d->matind[p] + 1];
    for (int i = 0; i < m; ++i) rbeg[i + 1] += rbeg[i];
    // rend serves as the fill cursor of each row and ends up one past its last entry, equal to
    // rbeg[i + 1].
    for (int i = 0; i < m; ++i) rend[i] = rbeg[i];
    for (int j = 0; j < n; ++j) {
      // The propagation takes column ends as an array, while the problem stores counts, so the
      // ends are kept here.
      cend[j] = d->matbeg[j] + d->matcnt[j];
      for (int64_t p = d->matbeg[j]; p < cend[j]; ++p) {
        const int i = d->matind[p];
        rind[rend[i]] = j;
        rval[rend[i]++] = d->matval[p];
      }
    }
    for (int j = 0; j < n; ++j) {
      lower[j] = d->lb[j];
      upper[j] = d->ub[j];
    }
    int qlen = m;
    for (int i = 0; i < m; ++i) {
      queue[i] = i;
      marks[i] = 1;
    }
    pre_compute_activity_bounds_of_problem(lp, lower, upper, maxa, mina, maxi, mini, wc);
    uint64_t work = 0;
    auto set = [&](int v, double x, bool up) {
      pre_set_bound_and_propagate(maxa, mina, maxi, mini, d->matbeg, cend, x, d->matind, d->matval, &qlen, queue,
                                  marks, v, up ? upper : lower, up ? 1 : 0, wc);
    };
    while (qlen > 0) {
      // Rows appended during the pass lie beyond pass_len and wait for the next pass.
      const int pass_len = qlen;
      for (int q = 0; q < pass_len; ++q) {
        const int t = queue[q];
        const char sn = d->sense[t];
        work += 4u * static_cast<uint64_t>(rend[t] - rbeg[t]);
        if (sn == 'L' || sn == 'E') {
          // diff can be read once for the whole loop: the bounds set from this side feed the row's
          // maximum activity, never the minimum. The 'G' side below works the other way round.
          const double diff = d->rhs[t] - mina[t];
          // A column free in both directions contributes infinity to the minimum whatever its
          // sign, so with a count of one it must be that contribution, and mina already holds just
          // the other columns.
          if (mini[t] == 1) {
            for (int64_t p = rbeg[t]; p < rend[t]; ++p) {
              const int v = rind[p];
              const double w = rval[p];
              if (!(lower[v] <= -kInf && upper[v] >= kInf)) continue;
              if (w > kTiny) set(v, diff / w, true);
              else if (w < -kTiny) set(v, diff / w, false);
            }
          } else if (mini[t] == 0) {
            // The minimum includes the column's own term, so its opposite bound is added back. For
            // x + y <= 10 with x >= 2 and y >= 3, mina is 5 and diff is 5, giving x <= 5 + 2 = 7.
            for (int64_t p = rbeg[t]; p < rend[t]; ++p) {
              const int v = rind[p];
              const double w = rval[p];
              if (w > kTiny && upper[v] >= kInf) set(v, diff / w + lower[v], true);
              else if (w < -kTiny && lower[v] <= -kInf) set(v, diff / w + upper[v], false);
            }
          }
        }
        // An equality reads maxa and maxi after the first half has updated them. For x + y = 4
        // with 0 <= x <= 1 and y free, the first half sets y <= 4, which makes maxi 0 and maxa 5;
        // this half then gets y >= -1 + 4 = 3.
        if (sn == 'G' || sn == 'E') {
          const double diff = d->rhs[t] - maxa[t];
          if (maxi[t] == 0) {
            for (int64_t p = rbeg[t]; p < rend[t]; ++p) {
              const int v = rind[p];
              const double w = rval[p];
              if (w < -kTiny && upper[v] >= kInf) set(v, diff / w + lower[v], true);
              else if (w > kTiny && lower[v] <= -kInf) set(v, diff / w + upper[v], false);
            }
          } else if (maxi[t] == 1) {
            for (int64_t p = rbeg[t]; p < rend[t]; ++p) {
              const int v = rind[p];
              const double w = rval[p];
              if (!(lower[v] <= -kInf && upper[v] >= kInf)) continue;
              if (w < -kTiny) set(v, diff / w, true);
              else if (w > kTiny) set(v, diff / w, false);
            }
          }
        }
      }
      // The rows touched in this pass stay for the next one.
      int kept = 0;
      // Compaction in place works because kept never passes q. Untouched rows drop to mark 0 so
      // that a later bound can append them again.
      for (int q = 0; q < qlen; ++q) {
        const int t = queue[q];
        if (marks[t] == 2) {
          marks[t] = 1;
          queue[kept++] = t;
        } else {
          marks[t] = 0;
        }
      }
      qlen = kept;
    }
    // Tightening from the rows and from the cost.
    for (int e = 0; e < n; ++e) {
      // The activities stay as the first phase left them and are not updated for the tightenings
      // below. Each column is read before it is written, so l and u are the bounds its own terms
      // in the activities came from.
      const double l = lower[e], u = upper[e];
      if (!(u - l > kTiny)) continue;
      double T = kInf, O = -kInf, M = l, H = u;
      for (int64_t p = d->matbeg[e]; p < cend[e]; ++p) {
        const int i = d->matind[p];
        const double a = d->matval[p];
        const char sn = d->sense[i];
        work += 19;
        if (std::fabs(a) > kTiny) {
          // One side of row i with c infinite contributions and residual F
          // bounds x_e from above (toward the upper bound T) or from below
          // (O). With no infinite contribution, x_e's own term is added
          // back; with exactly one, it must be x_e's own infinite bound.
          auto side = [&](int c, double F, bool upper_side) {
            if (upper_side) {
              if (c == 0) {
                // For 2x + y <= 10 with x >= 1 and y >= 2, F is 10 - 4 = 6; adding back 2 gives 8,
                // so T becomes 4.
                if (l > -kInf) F += a * l;
                T = std::min(T, F / a);
              } else if (l <= -kInf) {
                T = std::min(T, F / a);
              }
            } else {
              if (c == 0) {
                if (u < kInf) F += a * u;
                O = std::max(O, F / a);
              } else if (u >= kInf) {
                O = std::max(O, F / a);
              }
            }
          };
          if ((sn == 'L' || sn == 'E') && mini[i] <= 1)
            side(mini[i], d->rhs[i] - mina[i], a > 0);
          if ((sn == 'G' || sn == 'E') && maxi[i] <= 1)
            side(maxi[i], d->rhs[i] - maxa[i], a < 0);
        }
        // Entries too small to divide by above still count from here on, since M and H must hold
        // for every row the column really enters.
        if (a == 0) continue;
        if (sn == 'L' || sn == 'E') {
          // With an infinite maximum, no finite move of this column is shown to make the row
          // redundant. The infinite value then survives the later max and min steps, which
          // disables that direction for the column.
          if (maxi[i] > 0) {
            if (a < 0) M = kInf;
            else H = -kInf;
          } else {
            const double S = maxa[i] - d->rhs[i];
            // For -2x + y <= 4 with x >= 0 and 0 <= y <= 10, maxa is 10 and S is 6, so M is 3:
            // from x = 3 on, the row holds for every y. A negative S leaves M at l or above.
            if (a < 0) M = std::max(M, l + S / (-a));
            else H = std::min(H, u + S / (-a));
          }
        }
        if (sn == 'G' || sn == 'E') {
          if (mini[i] > 0) {
            if (a > 0) M = kInf;
            else H = -kInf;
          } else {
            const double S = d->rhs[i] - mina[i];
            if (a > 0) M = std::max(M, l + S / a);
            else H = std::min(H, u + S / a);
          }
        }
      }
      const double sc = d->obj[e] * d->objsen;
      // M replaces T when it is the tighter limit and the cost gives no reason to go higher. The
      // numeric floor also keeps an infinite lower bound, where M starts, from becoming the new
      // upper bound.
      const double D = (sc > -kTiny && T > M && M > -2100000000.0) ? M : T;
      // H is capped by the chosen upper bound so that a lower bound taken from the cost side
      // cannot cross it.
      const double hd = std::min(H, D);
      const double W = (sc < kTiny && hd > O && hd < 2100000000.0) ? hd : O;
      if (W > lower[e] + kTiny) lower[e] = W;
      if (D < upper[e] - kTiny) upper[e] = D;
    }
    // Charges the work of the row passes and the tightening; the activity setup and each bound set
    // have charged their own.
    clk_charge(wc, work + 4u * static_cast<uint64_t>(m) + 2u * static_cast<uint64_t>(n));
  }
  mem_free(al, &rbeg);
  mem_free(al, &rend);
  mem_free(al, &rind);
  mem_free(al, &rval);
  mem_free(al, &maxa);
  mem_free(al, &mina);
  mem_free(al, &maxi);
  mem_free(al, &mini);
  mem_free(al, &queue);
  mem_free(al, &marks);
  mem_free(al, &cend);
  return status;
}
