// switched_inequalities: two row reductions of the mixed-integer presolve.
//
// Rows of singleton integer columns (a dual reduction): when every active
// column of a row is an integer column found in no other row, starting at 0,
// all with the same coefficient a, the cheapest way to meet the row is to
// fill the columns in order of increasing cost; the columns are fixed at
// those values and the row is left empty.
//
// Rows switched by a binary (a strengthening): when one binary x of an
// inequality row makes the row redundant at one value and forces every other
// column y to its activity-minimising bound at the other, each y gets a
// two-entry row tying its bound to x (a variable upper or lower bound).
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <cmath>

#include "runtime/runtime.h"
#include "problem/problem.h"

namespace {

}  // namespace

namespace {

// One accepted switched row: the row, its binary, the forcing side (1: x = 1
// forces, 0: x = 0 forces), the row's orientation and whether it goes.
struct SwitchedRow {
  int row, x, side;
  double sigma;
  bool remove;
};

// True for a binary column: integer with bounds exactly 0 and 1.
bool binary_column(const PresolveRecord *rec, int j) {
  return pre_col_is_integer(rec, j) && rec->lb[j] == 0.0 && rec->ub[j] == 1.0;
}

}  // namespace

int pre_disaggregate_switched_rows(Environment *env, PresolveRecord *rec, int row_length_limit, int objective_test,
                                   int strict) {
  if (!rec || !rec->col_type || !rec->row_int_count) return 0;
  const int m = rec->orig_rows;
  const double ef = rec->eprhs, tau = std::min(ef, 1e-10), kappa = std::max(10 * ef, 1e-6);
  // The rows to look at: the change queue of the current tracking mode when
  // it is shorter than the row count, else every row (copied: the queues grow
  // while rows are rewritten).
  const int *queue = nullptr;
  int qlen = 0;
  if (rec->change_mode == 1) {
    queue = rec->row_queue;
    qlen = rec->row_queue_len;
  } else if (rec->change_mode == 2 && rec->row_queue2) {
    queue = rec->row_queue2;
    qlen = rec->row_queue2_len;
  }
  const bool use_queue = queue && qlen < m;
  const int nvisit = use_queue ? qlen : m;
  int *visit = pre_alloc<int>(env, nvisit);
  SwitchedRow *acc = pre_alloc<SwitchedRow>(env, nvisit);
  if (!visit || !acc) {
    mem_free(env->allocator, &visit);
    mem_free(env->allocator, &acc);
    return VRNERR_NO_MEMORY;
  }
  for (int t = 0; t < nvisit; ++t) visit[t] = use_queue ? queue[t] : t;
  uint64_t work = 6u * static_cast<uint64_t>(nvisit);
  int naccepted = 0;
  int64_t new_rows = 0;
  for (int t = 0; t < nvisit; ++t) {
    const int i = visit[t];
    if (i < 0 || i >= m) continue;
    const int cnt = rec->row_active[i];
    if (cnt < 3 || cnt > row_length_limit || rec->row_int_count[i] < 1) continue;
    if (rec->row_min_inf[i] != 0 || rec->row_max_inf[i] != 0) continue;
    double rhs = 0;
    const char sense = pre_row_sense_rhs(rec, i, &rhs, nullptr);
    if (sense != 'L' && sense != 'G') continue;
    work += 3;
    // 1. The row as a <= row; the first binary that switches it.
    const double sigma = sense == 'L' ? 1.0 : -1.0, r = sigma * rhs;
    const double M = sense == 'L' ? rec->row_max_act[i] : -rec->row_min_act[i];
    const double mm = sense == 'L' ? rec->row_min_act[i] : -rec->row_max_act[i];
    int x = -1, side = 0;
    double a = 0;
    for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
      const int j = rec->row_ind[e];
      work += 4;
      if (rec->col_active[j] < 1 || !binary_column(rec, j) || std::fabs(rec->row_val[e]) <= kappa) continue;
      work += 2;
      const double aj = sigma * rec->row_val[e];
      bool ok;
      if (aj >= 0) {
        const double M0 = M - aj - r, m1 = mm + aj - r;
        ok = std::fabs(m1) <= ef && (!strict || M0 <= ef);
      } else {
        const double M1 = M + aj - r, m0 = mm - aj - r;
        ok = std::fabs(m0) <= ef && (!strict || M1 <= ef);
      }
      if (ok) {
        x = j;
        a = aj;
        side = aj >= 0 ? 1 : 0;
        break;
      }
    }
    if (x < 0) continue;
    // 2. The exact test over the other columns.
    double smin = -r, smax = -r;
    bool ok = true;
    int others = 0;
    for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1] && ok; ++e) {
      const int y = rec->row_ind[e];
      if (y == x || rec->col_active[y] < 0 || rec->row_val[e] == 0.0) continue;
      work += 5;
      const double ay = sigma * rec->row_val[e], l = rec->lb[y], u = rec->ub[y];
      ok = std::fabs(ay) > kappa && (u - l) * std::fabs(ay) > kappa && !pre_is_inf(l) && !pre_is_inf(u);
      smin += ay > 0 ? ay * l : ay * u;
      smax += ay > 0 ? ay * u : ay * l;
      ++others;
    }
    if (!ok || others < 1) continue;
    const bool tight = side == 1 ? std::fabs(smin + a) <= tau : std::fabs(smin) <= tau;
    const bool redundant = side == 1 ? smax <= tau : smax + a <= tau;
    if (!tight || (strict && !redundant)) continue;
    // 3. The objective test: the objective must pull x to the forcing value
    // strongly enough against what the other columns could gain.
    if (objective_test) {
      const double cx = rec->obj[x], w = side == 1 ? -cx : cx;
      bool pass = w > 1e-10;
      for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1] && pass; ++e) {
        const int y = rec->row_ind[e];
        if (y == x || rec->col_active[y] < 0 || rec->row_val[e] == 0.0) continue;
        work += 6;
        const double ay = sigma * rec->row_val[e], d = rec->ub[y] - rec->lb[y];
        const double rho = d * std::fabs(ay) / std::fabs(a);
        const double z = ay >= 0 ? std::max(0.0, rec->obj[y] * d) : std::max(0.0, -rec->obj[y] * d);
        pass = (1 - rho) * w >= 0.1 * (rho * w + z) + 1e-10;
      }
      if (!pass) continue;
    }
    acc[naccepted++] = SwitchedRow{i, x, side, sigma, strict || redundant};
    new_rows += others;
    work += 3;
  }
  mem_free(env->allocator, &visit);
  int st = 0;
  if (naccepted == 0 || new_rows > 2147483647 - m) {
    mem_free(env->allocator, &acc);
    clk_charge(rec->counter, work);
    return 0;
  }
  // 4. The new rows: one 'L' row of two entries per other column.
  st = pre_add_rows(env, rec, static_cast<int>(new_rows), 'L', 0.0);
  int64_t *rb = nullptr;
  int *ri = nullptr;
  double *rv = nullptr;
  const int m2 = rec->orig_rows;
  if (!st) {
    const int64_t nz = rec->row_beg[m] + 2 * new_rows;
    rb = pre_alloc<int64_t>(env, static_cast<int64_t>(m2) + 1);
    ri = pre_alloc<int>(env, nz);
    rv = pre_alloc<double>(env, nz);
    if (!rb || !ri || !rv) st = VRNERR_NO_MEMORY;
  }
  if (st) {
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    mem_free(env->allocator, &acc);
    clk_charge(rec->counter, work);
    return st;
  }
  // The rows as they are (active entries of the active rows), then the new ones.
  int64_t w = pre_copy_active_rows(rec, m, rb, ri, rv, &work);
  int nr = m;
  for (int s = 0; s < naccepted; ++s) {
    const SwitchedRow &A = acc[s];
    const int i = A.row, x = A.x;
    work += 8;
    for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
      const int y = rec->row_ind[e];
      if (y == x || rec->col_active[y] < 0 || rec->row_val[e] == 0.0) continue;
      const double l = rec->lb[y], u = rec->ub[y], D = u - l;
      const double t = A.sigma * rec->row_val[e] > 0 ? 1.0 : -1.0;
      const double cx = A.side == 1 ? D : -D;
      // side 1: t y + D x <= (t > 0 ? u : -l); side 0: t y - D x <= (t > 0 ? l : -u).
      const double side_rhs = A.side == 1 ? (t > 0 ? u : -l) : (t > 0 ? l : -u);
      rec->row_hi[nr] = side_rhs;
      rec->row_lo[nr] = -kInf;
      rec->row_mag[nr] = std::fabs(side_rhs);
      rb[nr] = w;
      if (y < x) {
        ri[w] = y, rv[w] = t, ++w;
        ri[w] = x, rv[w] = cx, ++w;
      } else {
        ri[w] = x, rv[w] = cx, ++w;
        ri[w] = y, rv[w] = t, ++w;
      }
      rec->row_active[nr] = 2;
      ++nr;
      work += 11;
    }
    if (A.remove) pre_remove_row(rec, i);
    else work += 1;
  }
  rb[m2] = w;
  // 5. Both copies from the rows; counts and activity bounds of the new rows.
  st = pre_install_rows(env, rec, rb, ri, rv);
  if (!st) {
    for (int i = m; i < m2; ++i) {
      pre_recompute_row_activity(rec, i, rec->counter);
      pre_queue_neighbours(rec, i, 0, 0);
    }
    for (int s = 0; s < naccepted; ++s) {
      pre_queue_neighbours(rec, acc[s].x, 1, 0);
      work += 1;
    }
    rec->major_counts[1] += static_cast<int>(new_rows);
  }
  mem_free(env->allocator, &acc);
  clk_charge(rec->counter, work);
  return st;
}
