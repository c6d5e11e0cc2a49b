// row_tightening: coefficient tightening of inequality rows.  A row is taken in
// the normalized form a'x <= b' (a '>=' row negated) with the minimum slack
// smin = b' - (minimum activity) and the maximum slack smax = (maximum
// activity) - b'.  The steps rewrite coefficients and the right-hand side so
// that the integer points of the row stay the same while its relaxation gets
// tighter or cleaner: coefficients within the tolerance of a slack are
// snapped to it, integer rows raise coefficients to the minimum slack and
// scale them toward the maximum slack, terms too small to matter are moved
// into the right-hand side, large coefficients are pulled toward the
// minimum slack, and scaled copies of the row are rounded to integers where
// every integer point of the old row satisfies the new one and conversely.
// Each change goes through pre_chg_row_coef, which keeps both matrix copies,
// the activities and the queues in step.
#include <algorithm>
#include <cmath>
#include <cstdint>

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
#include "runtime/runtime.h"

namespace {

bool general_integer(char t) { return t == 'I' || t == 'i'; }

// The working view of one normalized row.
struct RowView {
  PresolveRecord *rec;
  WorkCounter *counter;
  int row;
  double s;        // +1 for a '<=' row, -1 for a '>=' row
  double b;        // b' (normalized right-hand side)
  bool changed;
  // Slacks from the record's activities; an infinite side gives 1e75 and its
  // finiteness in *finite.
  double smin(bool *finite = nullptr) const {
    const int inf = s > 0 ? rec->row_min_inf[row] : rec->row_max_inf[row];
    const double L = s > 0 ? rec->row_min_act[row] : -rec->row_max_act[row];
    if (finite) *finite = inf == 0;
    return inf ? 1e75 : b - L;
  }
  double smax(bool *finite = nullptr) const {
    const int inf = s > 0 ? rec->row_max_inf[row] : rec->row_min_inf[row];
    const double U = s > 0 ? rec->row_max_act[row] : -rec->row_min_act[row];
    if (finite) *finite = inf == 0;
    return inf ? 1e75 : U - b;
  }
  // Sets the normalized coefficient of column j from old to nw.
  void set(int j, double old, double nw) {
    if (old == nw) return;
    pre_chg_row_coef(rec, row, j, s * old, s * nw, counter);
    changed = true;
  }
};

// The row's entries are visited in place: an entry counts when its column is
// active and its value is not 0.  Changes to nonzero values keep the entries
// where they are; loops that may drop entries walk the row backwards, so a
// dropped entry never moves one still to be visited.
#define FOR_ENTRIES(v, k, j, a)                                                        \
  for (int64_t k = (v).rec->row_beg[(v).row]; k < (v).rec->row_beg[(v).row + 1]; ++k) \
    if (int j = (v).rec->row_ind[k]; (v).rec->col_active[j] >= 0 && (v).rec->row_val[k] != 0) \
      if (double a = (v).s * (v).rec->row_val[k]; true)
#define FOR_ENTRIES_BACK(v, k, j, a)                                                       \
  for (int64_t k = (v).rec->row_beg[(v).row + 1] - 1; k >= (v).rec->row_beg[(v).row]; --k) \
    if (int j = (v).rec->row_ind[k]; (v).rec->col_active[j] >= 0 && (v).rec->row_val[k] != 0) \
      if (double a = (v).s * (v).rec->row_val[k]; true)

uint64_t row_length(const RowView &v) {
  return static_cast<uint64_t>(v.rec->row_beg[v.row + 1] - v.rec->row_beg[v.row]);
}

// Coefficients within the tolerance of a slack are set to it.
void pre_coef_snap(RowView &v) {
  PresolveRecord *rec = v.rec;
  const double eps = rec->eprhs;
  if (!(v.smax() > 1e-10)) return;
  clk_charge(v.counter, 4 * row_length(v));
  FOR_ENTRIES(v, k, j, a) {
    if (!pre_col_is_integer(rec, j)) continue;
    const double aa = std::fabs(a);
    const double smin = v.smin(), smax = v.smax();
    const double margin = std::max(1e-13 * aa, 1e-10);
    if (smin + margin < aa && aa < smin + eps && aa > eps) {
      const double na = a > 0 ? smin : -smin;
      v.b += (na - a) * (a > 0 ? rec->lb[j] : rec->ub[j]);
      v.set(j, a, na);
    } else if (aa < smax - margin && aa > smax - eps && aa > eps) {
      const double na = a > 0 ? smax : -smax;
      v.b += (na - a) * (a > 0 ? rec->ub[j] : rec->lb[j]);
      v.set(j, a, na);
    }
  }
}

// Coefficients above smin - eps move d toward 0 where the small terms leave
// room d = smin - max(S, 0.1).
void pre_coef_reduce_big(RowView &v) {
  PresolveRecord *rec = v.rec;
  const double eps = rec->eprhs;
  const double smin = v.smin();
  if (!(smin > 1e-10)) return;
  clk_charge(v.counter, 4 * row_length(v));
  double S = 0;
  FOR_ENTRIES(v, k, j, a) {
    if (!pre_col_is_integer(rec, j) || std::fabs(a) <= smin - eps) S += (rec->ub[j] - rec->lb[j]) * std::fabs(a);
  }
  const double d = S == 0 ? 0.0 : smin - std::max(S, 0.1);
  if (!(d > 100 * eps)) return;
  FOR_ENTRIES(v, k, j, a) {
    if (!pre_col_is_integer(rec, j) || !(std::fabs(a) > smin - eps)) continue;
    const double na = a > 0 ? a - d : a + d;
    v.b += a > 0 ? -d * rec->lb[j] : d * rec->ub[j];
    v.set(j, a, na);
  }
  v.b -= d;
}

// Rounds the row scaled by lambda to integers when that keeps exactly its
// integer points: fractional parts f of binary terms are rounded up (adding
// 1 - f to R) or down, T the total change; with T - 1e-10 < R + f0 < 1 (f0 the
// right-hand side's fractional part) no integer point changes side.
void pre_coef_round_scaled(RowView &v, double lambda) {
  PresolveRecord *rec = v.rec;
  const double epint = std::max(rec->epint, 1e-10);
  clk_charge(v.counter, 5 * row_length(v));
  if (std::fabs(v.s * v.b) >= 2.1e9) return;
  const double b2 = lambda * v.b;
  const double f0 = b2 - std::floor(b2 + 1e-10);
  auto rounds_up = [&](double f) { return f0 + 1 - f <= 1 - 100 * epint; };
  double R = 0, T = 0;
  FOR_ENTRIES(v, k, j, a) {
    const double a2 = lambda * a;
    const double f = a2 - std::floor(a2 + 1e-10);
    if (std::fabs(a2) > 2.1e9) return;
    if (std::fabs(f) <= 1e-10) continue;
    if (general_integer(rec->col_type[j])) return;
    if (rounds_up(f)) {
      R += 1 - f;
      T += 1 - f;
    } else {
      T += f;
    }
  }
  if (!(T > 100 * epint && R + f0 < 1 - 100 * epint && T - 1e-10 < R + f0)) return;
  FOR_ENTRIES_BACK(v, k, j, a) {
    const double a2 = lambda * a;
    const double f = a2 - std::floor(a2 + 1e-10);
    double na = std::fabs(f) > 1e-10 ? (rounds_up(f) ? a2 + 1 - f : a2 - f) : a2 - f;
    if (std::fabs(na) < 1e-13) na = 0;
    if (std::fabs(na - a) <= 1e-10) continue;
    v.set(j, a, na);
  }
  v.b = std::floor(b2 + 1e-10);
  v.changed = true;
}

}  // namespace

void pre_coef_tighten(PresolveRecord *rec, WorkCounter *counter) {
  if (!rec || !rec->col_type) return;
  const int m = rec->orig_rows;
  const double eps = rec->eprhs;
  int visits = m;
  const int *queued = pre_stage_rows(rec, &visits);
  for (int q = 0; q < visits; ++q) {
    const int i = queued ? queued[q] : q;
    clk_charge(counter, 4);
    if (rec->row_active[i] <= 1) continue;
    double rhs = 0;
    const char sense = pre_row_sense_rhs(rec, i, &rhs, nullptr);
    if (sense != 'L' && sense != 'G') continue;
    RowView v{rec, counter, i, sense == 'G' ? -1.0 : 1.0, 0, false};
    v.b = v.s * rhs;
    int n = 0, integers = 0;
    FOR_ENTRIES(v, k, j, a) {
      (void)a;
      ++n;
      integers += pre_col_is_integer(rec, j) ? 1 : 0;
    }
    if (n < 2 || integers == 0) continue;
    clk_charge(counter, 4 + 3 * row_length(v));
    const bool integer_row = integers == n;
    bool fin_min = false, fin_max = false;
    double smin = v.smin(&fin_min), smax = v.smax(&fin_max);
    const bool A = fin_min && smin < 1e10, B = fin_max && smax < 1e10;
    // 1. Snap coefficients within the tolerance of a slack.
    if (A || B) pre_coef_snap(v);
    // 2. Raise coefficients to the minimum slack.
    smin = v.smin();
    if (integer_row && A && smin > 1e-10) {
      const double ep = std::max(eps, 1e-6) * (smin + 1);
      double m1 = 1e75, m2 = 1e75;
      FOR_ENTRIES(v, k, j, a) {
        const double aa = std::fabs(a);
        if (aa < m1) {
          m2 = rec->ub[j] - rec->lb[j] <= 2 - std::max(eps, 1e-6) ? m1 : aa;
          m1 = aa;
        } else {
          m2 = std::min(m2, aa);
        }
      }
      const double d = smin * 0.9999999999999997;
      clk_charge(counter, 4 * row_length(v));
      FOR_ENTRIES(v, k, j, a) {
        const double aa = std::fabs(a);
        if (!(aa < smin - ep)) continue;
        if (!(smin + ep < aa + m1 || (std::fabs(aa - m1) < 1e-10 && smin + ep < aa + m2))) continue;
        const double na = a > 0 ? d : -d;
        v.b += (na - a) * (a > 0 ? rec->lb[j] : rec->ub[j]);
        v.set(j, a, na);
      }
    }
    // 3. Scale toward the maximum slack.
    smax = v.smax();
    if (integer_row && B && smax > 1e-10) {
      const double ep = std::max(eps, 1e-6) * (smax + 1);
      double m1 = 1e75;
      FOR_ENTRIES(v, k, j, a) {
        (void)j;
        m1 = std::min(m1, std::fabs(a));
      }
      const double h = std::max(smax / 2, smax - m1);
      clk_charge(counter, 4 * row_length(v));
      FOR_ENTRIES(v, k, j, a) {
        const double aa = std::fabs(a);
        if (!(aa < smax - ep && smax + ep < aa + m1)) continue;
        const double na = a > 0 ? h : -h;
        v.b += (na - a) * (a > 0 ? rec->ub[j] : rec->lb[j]);
        v.set(j, a, na);
      }
    }
    // 4. Terms too small to matter move into the right-hand side.
    smax = v.smax();
    if (B && smax > 1e-10) {
      double S = 0;
      FOR_ENTRIES(v, k, j, a) {
        if (!pre_col_is_integer(rec, j) || std::fabs(a) <= smax - eps) S += (rec->ub[j] - rec->lb[j]) * std::fabs(a);
      }
      clk_charge(counter, 3 * row_length(v));
      if (S > 0 && S < smax - 100 * eps) {
        FOR_ENTRIES_BACK(v, k, j, a) {
          if (pre_col_is_integer(rec, j) && std::fabs(a) > smax - eps) continue;
          v.b -= a > 0 ? a * rec->ub[j] : a * rec->lb[j];
          v.set(j, a, 0);
        }
      }
    }
    // 5. Large coefficients pulled toward the minimum slack.
    if (A) pre_coef_reduce_big(v);
    // 6. Scaled roundings.
    if (integer_row && A) {
      for (int t = 1; t <= 5; ++t) pre_coef_round_scaled(v, 1.0 / t);
      double mm = -1;
      bool have_general = false;
      FOR_ENTRIES(v, k, j, a) {
        if (!general_integer(rec->col_type[j])) continue;
        mm = have_general ? std::min(mm, std::fabs(a)) : std::fabs(a);
        have_general = true;
      }
      if (!have_general) {
        FOR_ENTRIES(v, k, j, a) {
          (void)j;
          mm = std::max(mm, std::fabs(a));
        }
      }
      if ((std::fabs(mm - std::floor(mm + 1e-10)) > 1e-10 || mm > 5.0000000001) && mm > 0.01 && mm < 100)
        pre_coef_round_scaled(v, 1.0 / mm);
    }
    if (v.changed) {
      if (sense == 'L')
        rec->row_hi[i] = v.s * v.b;
      else
        rec->row_lo[i] = v.s * v.b;
      pre_cover_row_sides(rec, i);
      pre_queue_neighbours(rec, i, 0, 0);
    }
  }
}
