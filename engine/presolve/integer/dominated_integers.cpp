// dominated_integers: fixing of dominated integer columns.  Integer column X can be
// fixed at a bound when another integer column Y dominates it: whenever X is
// off that bound, moving X one unit towards it and Y one unit in a suitable
// direction keeps every row satisfiable and does not worsen the objective.
// Lock signatures (per class weak up, weak down, strong up, strong down: a
// count and a mask of row indices mod 32) reject most pairs cheaply; the
// exact test walks Y's column against X's marked rows.
//
// A column's up-lock in a row side: moving it up moves the row towards
// violation (a > 0 on a <= side, a <= 0 on a >= side); a down-lock the other
// way.  A lock is weak when the side stays satisfied after giving up the
// column's whole coefficient magnitude.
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
#include <cstring>

#include "runtime/runtime.h"

namespace {

constexpr int kWeakUp = 0, kWeakDown = 1, kStrongUp = 2, kStrongDown = 3;

// Side flags of a row: 1 a <= side (row_hi), 2 a >= side (row_lo).
int side_flags(const PresolveRecord *rec, int i) {
  if (rec->row_active[i] < 1) return 0;
  return (pre_is_inf(rec->row_hi[i]) ? 0 : 1) | (pre_is_inf(rec->row_lo[i]) ? 0 : 2);
}

}  // namespace

bool pre_weak_le_lock(int max_inf, double max_act, double rhs, double abs_a) {
  return max_inf == 0 && max_act - abs_a <= rhs + 1e-10;
}
bool pre_weak_ge_lock(int min_inf, double min_act, double rhs, double abs_a) {
  return min_inf == 0 && min_act + abs_a >= rhs - 1e-10;
}

int pre_fix_dominated_columns(Environment *env, PresolveRecord *rec) {
  if (!rec->col_type) return 0;
  const int m = rec->orig_rows;
  const int np = std::min(rec->orig_struct_cols, rec->orig_cols);
  int *cand = pre_alloc<int>(env, np);
  unsigned char *flags = pre_alloc<unsigned char>(env, m);
  double *change = pre_alloc<double>(env, m);
  int *cnt = pre_alloc<int>(env, 4 * static_cast<int64_t>(np));
  uint64_t *mask = pre_alloc<uint64_t>(env, 4 * static_cast<int64_t>(np));
  auto release = [&]() {
    mem_free(env->allocator, &cand);
    mem_free(env->allocator, &flags);
    mem_free(env->allocator, &change);
    mem_free(env->allocator, &cnt);
    mem_free(env->allocator, &mask);
  };
  if (!cand || !flags || !change || !cnt || !mask) {
    release();
    return VRNERR_NO_MEMORY;
  }
  uint64_t work = 0;
  // 1. Candidates.
  int nc = 0;
  for (int j = 0; j < np; ++j) {
    if (rec->col_active[j] < 0 || !pre_col_is_integer(rec, j) || pre_column_user_protected(rec, j)) continue;
    if (rec->col_flags && rec->col_flags[j]) continue;
    if (!(rec->ub[j] - rec->lb[j] > 1e-10)) continue;
    cand[nc++] = j;
  }
  // 2. Side flags and signatures.
  for (int i = 0; i < m; ++i) flags[i] = static_cast<unsigned char>(side_flags(rec, i));
  std::memset(cnt, 0, sizeof(int) * 4 * static_cast<size_t>(np));
  std::memset(mask, 0, sizeof(uint64_t) * 4 * static_cast<size_t>(np));
  for (int q = 0; q < nc; ++q) {
    const int j = cand[q];
    for (int64_t e = rec->col_beg[j]; e < rec->col_beg[j + 1]; ++e) {
      const int r = rec->col_ind[e];
      if (rec->row_active[r] < 0 || !flags[r]) continue;
      work += 8;
      const double a = rec->col_val[e], aa = std::fabs(a);
      const uint64_t bit = 1ull << (r % 32);
      auto add = [&](int cls) {
        ++cnt[4 * j + cls];
        mask[4 * j + cls] |= bit;
      };
      if (flags[r] & 1) {
        const bool weak = pre_weak_le_lock(rec->row_max_inf[r], rec->row_max_act[r], rec->row_hi[r], aa);
        if (a > 0) add(weak ? kWeakUp : kStrongUp);
        else add(weak ? kWeakDown : kStrongDown);
      }
      if (flags[r] & 2) {
        const bool weak = pre_weak_ge_lock(rec->row_min_inf[r], rec->row_min_act[r], rec->row_lo[r], aa);
        if (a <= 0) add(weak ? kWeakUp : kStrongUp);
        else add(weak ? kWeakDown : kStrongDown);
      }
    }
  }
  // 3. Limits.
  const int bits = env->lp_params->presolve_aggressive_bits;
  const double B = (bits & 2) ? 1e75 : 1000.0 * np + 1e7;
  const int length_limit = (bits & 4) ? 2100000000 : 2001;
  int64_t examined = 0, fixings = 0;
  int st = 0;
  // 4. Every candidate X, towards its upper bound (d = 0), then its lower (d = 1).
  for (int q = 0; q < nc && !st; ++q) {
    if (examined > 0 &&
        static_cast<double>(work) > std::min(100.0, (20.0 * fixings + 1) / examined + 0.01) * B)
      break;
    const int X = cand[q];
    if (rec->col_active[X] < 0) continue;
    const double cx = rec->obj[X];
    for (int d = 0; d < 2 && !st; ++d) {
      if (d == 0 && !(rec->ub[X] < 1e20 && cx <= 0)) continue;
      if (d == 1 && !(rec->lb[X] > -1e20 && cx >= 0)) continue;
      ++examined;
      const double s = d == 0 ? -1.0 : 1.0;
      // X's lock classes in its move direction and against it.
      const int lw = d == 0 ? kWeakUp : kWeakDown, ls = d == 0 ? kStrongUp : kStrongDown;
      const int aws = d == 0 ? kStrongDown : kStrongUp;  // strong locks against X's move
      const int xlocks = cnt[4 * X + lw] + cnt[4 * X + ls];
      const uint64_t xmask = mask[4 * X + lw] | mask[4 * X + ls];
      // Blocking row: the shortest of X's rows where X is locked in its move.
      int block = -1, best = length_limit;
      for (int64_t e = rec->col_beg[X]; e < rec->col_beg[X + 1]; ++e) {
        const int r = rec->col_ind[e];
        if (rec->row_active[r] < 0 || !flags[r]) continue;
        work += 4;
        const double v = s * rec->col_val[e];
        const bool locked = ((flags[r] & 1) && v < 0) || ((flags[r] & 2) && v > 0);
        if (locked && rec->row_active[r] < best) {
          best = rec->row_active[r];
          block = r;
        }
      }
      if (block < 0) continue;
      bool marked = false, fixed = false;
      for (int64_t e = rec->row_beg[block]; e < rec->row_beg[block + 1] && !fixed && !st; ++e) {
        const int Y = rec->row_ind[e];
        if (Y == X || rec->col_active[Y] < 0 || !pre_col_is_integer(rec, Y) || !(rec->ub[Y] - rec->lb[Y] > 1e-10))
          continue;
        if (Y >= np) continue;
        for (int ed = 0; ed < 2 && !fixed && !st; ++ed) {
          const double t = ed == 0 ? -1.0 : 1.0;
          if (!(s * cx - t * rec->obj[Y] >= -1e-10)) continue;
          // Y's weak locks against its move cover X's locks in X's move.
          const int yw = ed == 0 ? kWeakUp : kWeakDown;
          if (cnt[4 * Y + yw] < xlocks || (mask[4 * Y + yw] & xmask) != xmask) continue;
          // Y's strong locks in its move lie within X's strong locks against X's move.
          const int ys = ed == 0 ? kStrongDown : kStrongUp;
          if (cnt[4 * Y + ys] > cnt[4 * X + aws] || (mask[4 * Y + ys] & ~mask[4 * X + aws]) != 0) continue;
          // The exact test: X's rows marked once per direction.
          if (!marked) {
            for (int64_t k = rec->col_beg[X]; k < rec->col_beg[X + 1]; ++k) {
              const int r = rec->col_ind[k];
              if (rec->row_active[r] < 0 || !flags[r]) continue;
              const double v = s * rec->col_val[k];
              change[r] = v;
              unsigned char f = flags[r];
              if (f & 1) {
                if (v < 0)
                  f |= (rec->row_max_inf[r] == 0 && rec->row_max_act[r] + v <= rec->row_hi[r] + 1e-10) ? 4 : 8;
                else f |= 16;
              }
              if (f & 2) {
                if (v > 0)
                  f |= (rec->row_min_inf[r] == 0 && rec->row_min_act[r] + v >= rec->row_lo[r] - 1e-10) ? 4 : 8;
                else f |= 16;
              }
              flags[r] = f;
            }
            marked = true;
          }
          bool fail = false;
          int count = 0;
          for (int64_t k = rec->col_beg[Y]; k < rec->col_beg[Y + 1] && !fail; ++k) {
            const int r = rec->col_ind[k];
            if (rec->row_active[r] < 0 || !(flags[r] & 3)) continue;
            work += 6;
            const double w = t * rec->col_val[k];
            const unsigned char f = flags[r];
            if (f & 12) {
              // X is locked here: Y's move alone must make the side redundant
              // (a row with both sides never passes).
              if ((f & 3) == 3) fail = true;
              else if (f & 1)
                fail = !(w < 0 && rec->row_max_inf[r] == 0 && rec->row_max_act[r] + w <= rec->row_hi[r] + 1e-10);
              else
                fail = !(w > 0 && rec->row_min_inf[r] == 0 && rec->row_min_act[r] + w >= rec->row_lo[r] - 1e-10);
              if (!fail) ++count;
            } else {
              // Where Y's move pushes towards violation, X's move must make up for it.
              if ((f & 1) && w > 0) fail = !((f & 16) && change[r] >= w - 1e-10);
              if (!fail && (f & 2) && w < 0) fail = !((f & 16) && change[r] <= w + 1e-10);
            }
          }
          if (fail || count != xlocks) continue;
          st = pre_fix_column(env, rec, X, d == 0 ? rec->ub[X] : rec->lb[X]);
          if (!st) st = pre_fix_column_at_bound(env, rec, X, d == 0 ? 1 : 0);
          ++fixings;
          fixed = true;
        }
      }
      if (marked)
        for (int64_t k = rec->col_beg[X]; k < rec->col_beg[X + 1]; ++k) {
          const int r = rec->col_ind[k];
          flags[r] = static_cast<unsigned char>(flags[r] & 3);
          change[r] = 0;
        }
      if (fixed) break;
    }
  }
  clk_charge(rec->counter, work);
  release();
  return st;
}
