// dual_bounds: the dual reductions of the LP presolve that bound the duals of
// rows from the column singletons and the costs, and the columns settled by
// those bounds.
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

#include "problem/problem.h"
#include "runtime/runtime.h"

// Dual bounds: the sign of every row's dual follows from its sides, and a
// column singleton with an infinite bound bounds its row's dual by its cost.
// From these bounds each column's reduced cost d = c - sum a y lies in a range
// [L, M]: L > tol puts the column at its lower bound at every optimum, M < -tol
// at its upper bound (an infinite such bound: infeasible or unbounded, 1101).
// A column with several entries and an infinite bound tightens the dual
// bounds of its rows in turn (its reduced cost must keep its sign), and a row
// whose dual bounds come to exclude zero is tight at every optimum and becomes
// an equality at that side.  The columns of a row whose bounds moved are
// examined again, in passes, to a fixed point: another pass follows a pass
// that fixed a column or made an equality, and at most five times one that
// only tightened dual bounds.
//
// With column types (the mixed-integer presolve) the argument must hold for
// every integer solution too: with the integer columns held at their values in
// an optimum, the continuous columns form a linear problem whose duals obey
// the bounds.  So a row's dual is bounded only through continuous columns that
// no set, indicator or protection ties (their values move freely to absorb a
// change of the rows), and, for the problem's own record, at the start not
// through a singleton whose cost improves towards its infinite bound (the
// relaxation may be unbounded there while the integer problem is not).  A
// column with such ties is left alone, and only a continuous column may prove
// unboundedness or tighten dual bounds: an integer one whose reduced cost
// points to an infinite bound is kept as it is.
namespace {

// One call of pre_dual_bounds: the rows' dual bounds with the sizes of the
// terms they were formed from, the columns still to examine, and the work
// counted; its steps are the member functions below.
struct DualBoundsRun {
  static constexpr int kUndecided = -1;
  static constexpr char kListed = 4, kAgain = 8;
  Environment *env;
  PresolveRecord *rec;
  int m, n;
  double tol;
  bool mip;
  // The sign rule on the costs of singleton columns: for the integer
  // problem's own record (a copy derived twice over is left to its deriver),
  // and for a barrier solve without crossover, whose point must not rest on a
  // dual bound that an unbounded direction supplied.
  bool signed_costs;
  double *ylo, *yhi;
  // The size of the terms each finite dual bound was formed from (the costs'
  // sizes divided by the entries they were divided by, the sums' terms): at
  // least the bound's magnitude, and its rounding error is a small multiple
  // of it.  A contradiction among dual bounds proves the problem infeasible
  // or unbounded only when it exceeds the tolerance and that rounding share
  // of the sizes involved; one within it is a cancellation's rounding (a cost
  // that the substitutions reduced to noise divided by a small entry), and
  // the reduction stops there without a conclusion.
  double *ylo_size, *yhi_size;
  char *row_init, *mark;
  int *list;
  uint64_t work = 0;
  int len = 0;
  int st = 0;
  bool changed = false;

  bool continuous(int j) { return !mip || rec->col_type[j] == 'C' || rec->col_type[j] == 'c'; }

  // A column whose value the fixings may set: every column of a linear
  // problem, the continuous and the plain integer ones of a mixed one.
  bool settable(int j) { return continuous(j) || rec->col_type[j] == 'B' || rec->col_type[j] == 'I'; }

  // The integer columns the mixed-integer presolve marks for the continuous
  // reductions stay open here: the conditions above hold for them.
  bool tied(int j) {
    return mip ? pre_column_user_protected(rec, j) || (rec->col_flags && rec->col_flags[j]) : pre_column_protected(rec, j);
  }

  // A cost that improves towards an infinite bound of its column.
  bool cost_points_out(int j) {
    const double c = rec->obj[j];
    return signed_costs && ((c > 0 && pre_is_inf(rec->lb[j])) || (c < 0 && pre_is_inf(rec->ub[j])));
  }

  const char *column_name(int j) {
    return rec->col_names && j < rec->orig_struct_cols && rec->col_names[j] ? rec->col_names[j] : "";
  }

  bool messages(int index, int count) { return rec->derived_level == 0 && index < count; }

  int unbounded_column(int j) {
    if (messages(j, rec->orig_struct_cols))
      pre_message(env, rec, "Primal unbounded due to dual bounds, variable '%.255s'.\n", column_name(j));
    return 1101;
  }

  void start_row(int i) {
    const bool lo_f = !pre_is_inf(rec->row_lo[i]), hi_f = !pre_is_inf(rec->row_hi[i]);
    ylo[i] = hi_f ? -kInf : 0.0;
    yhi[i] = lo_f ? kInf : 0.0;
    ylo_size[i] = yhi_size[i] = 0.0;
    row_init[i] = 1;
  }

  // Whether the crossed dual bounds of row i are crossed beyond their rounding.
  bool crossed_beyond_rounding(int i) {
    return ylo[i] > yhi[i] + tol + kPreRounding * (ylo_size[i] + yhi_size[i]);
  }

  // The bound a singleton column j with entry a in row i puts on the row's
  // dual: d_j = c_j - a y_i must be >= 0 without an upper bound, <= 0
  // without a lower one.  1101 when the row's dual has no value left,
  // kUndecided when the bounds cross by no more than their rounding.
  int singleton_bound(int j, int i, double a) {
    const double l = rec->lb[j], u = rec->ub[j];
    const bool l_inf = pre_is_inf(l), u_inf = pre_is_inf(u);
    if (!l_inf && !u_inf) return 0;
    const double w = rec->obj[j] / a, w_size = rec->obj_mag[j] / std::fabs(a);
    auto lower_to = [&]() {
      if (w > ylo[i]) {
        ylo[i] = w;
        ylo_size[i] = w_size;
      }
    };
    auto upper_to = [&]() {
      if (w < yhi[i]) {
        yhi[i] = w;
        yhi_size[i] = w_size;
      }
    };
    if (u_inf) {
      if (a > 0) upper_to();
      else lower_to();
    }
    if (l_inf) {
      if (a > 0) lower_to();
      else upper_to();
    }
    if (!(ylo[i] > yhi[i] + tol)) return 0;
    return crossed_beyond_rounding(i) ? unbounded_column(j) : kUndecided;
  }

  bool eligible_singleton(int j) { return rec->col_active[j] == 1 && continuous(j) && !tied(j); }

  // A row met for the first time: its sign bounds, then those of its
  // eligible singleton columns.
  int init_row(int i) {
    start_row(i);
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (!eligible_singleton(j)) continue;
      if (int st = singleton_bound(j, i, rec->row_val[k])) return st;
    }
    work += 6u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
    return 0;
  }

  // After the dual bounds of row i moved: a row whose dual cannot be zero
  // becomes an equality at the side it is tight at, and the row's columns are
  // examined again.
  void row_changed(int i) {
    if (rec->row_lo[i] != rec->row_hi[i]) {
      bool made = false;
      if (ylo[i] > tol && !pre_is_inf(rec->row_lo[i])) {
        rec->row_hi[i] = rec->row_lo[i];
        made = true;
      } else if (yhi[i] < -tol && !pre_is_inf(rec->row_hi[i])) {
        rec->row_lo[i] = rec->row_hi[i];
        made = true;
      }
      if (made) {
        changed = true;
        pre_queue_neighbours(rec, i, 0, 0);
        if (rec->queue_mode && rec->row_mark2 && rec->row_mark2[i] < 2) {
          rec->row_mark2[i] = 2;
          rec->row_queue2[rec->row_queue2_len++] = i;
        }
      }
    }
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 1) continue;
      if (!(mark[j] & (kListed | kAgain))) list[len++] = j;
      mark[j] |= kAgain;
    }
    work += 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
  }

  // Tightens the upper (or lower) dual bound of row i to v, formed from terms
  // of size v_size, under the margin rule: true when it moved, with the
  // change of a finite bound in *moved; 1101 in *status when the row's dual
  // has no value left, kUndecided when the bounds cross within their rounding.
  bool tighten(int i, bool upper, double v, double v_size, double *moved, int *status) {
    double *b = upper ? &yhi[i] : &ylo[i];
    const double margin = 0.001 * (std::fabs(*b) + 1.0);
    if (upper ? !(v < *b - margin) : !(v > *b + margin)) return false;
    *moved = pre_is_inf(*b) ? 0.0 : v - *b;
    *b = v;
    (upper ? yhi_size : ylo_size)[i] = v_size;
    if (ylo[i] > yhi[i] + tol) {
      if (!crossed_beyond_rounding(i)) {
        *status = kUndecided;
        return false;
      }
      if (messages(i, rec->orig_struct_rows))
        pre_message(env, rec, "Dual infeasible due to dual bounds, row '%.255s'.\n",
                    rec->row_names && rec->row_names[i] ? rec->row_names[i] : "");
      *status = 1101;
      return false;
    }
    row_changed(i);
    return true;
  }

  // The columns to examine first: those changed since the last pass (queue
  // mode), else every column, with the rows' sign bounds and those of the
  // eligible singletons.
  void list_columns() {
    if (rec->queue_mode && rec->col_queue2 && rec->col_queue2_len < n) {
      // Only the columns changed since the last pass, and their rows when met.
      std::memset(row_init, 0, static_cast<size_t>(m));
      std::memset(mark, 0, static_cast<size_t>(n));
      for (int q = 0; q < rec->col_queue2_len; ++q) {
        const int j = rec->col_queue2[q];
        if (j < 0 || j >= n || mark[j]) continue;
        mark[j] = kListed;
        list[len++] = j;
      }
      work += 2u * static_cast<uint64_t>(len);
    } else {
      for (int i = 0; i < m; ++i) start_row(i);
      for (int j = 0; j < n; ++j) {
        mark[j] = kListed;
        list[len++] = j;
      }
      for (int j = 0; j < n && !st; ++j) {
        if (!eligible_singleton(j) || cost_points_out(j)) continue;
        double a;
        const int i = pre_first_active_row(rec, j, &a);
        if (i >= 0) st = singleton_bound(j, i, a);
      }
      work += 2u * static_cast<uint64_t>(m) + 4u * static_cast<uint64_t>(n);
    }
  }

  // The passes over the listed columns, to a fixed point.
  void run_passes() {
    int tighten_passes = 0;
    while (!st && len > 0) {
      changed = false;
      bool tightened = false;
      for (int p = 0; p < len && !st; ++p) {
        const int j = list[p];
        if (rec->col_active[j] < 1 || tied(j)) continue;
        // Range [H, G] of sum a y, products rounded outward, and the sizes of
        // the terms each was formed from.
        double H = 0, G = 0, H_size = 0, G_size = 0;
        bool h_inf = false, g_inf = false;
        for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1] && !st; ++k) {
          const int i = rec->col_ind[k];
          if (rec->row_active[i] < 0) continue;
          if (!row_init[i] && (st = init_row(i))) break;
          const double a = rec->col_val[k];
          const double ymin = a > 0 ? ylo[i] : yhi[i], ymax = a > 0 ? yhi[i] : ylo[i];
          if (pre_is_inf(ymin)) h_inf = true;
          else if (!h_inf) {
            H += a * ymin * (a * ymin >= 0 ? 0.9999999999999997 : 1.0000000000000002);
            H_size += std::fabs(a) * (a > 0 ? ylo_size[i] : yhi_size[i]);
          }
          if (pre_is_inf(ymax)) g_inf = true;
          else if (!g_inf) {
            G += a * ymax * (a * ymax >= 0 ? 1.0000000000000002 : 0.9999999999999997);
            G_size += std::fabs(a) * (a > 0 ? yhi_size[i] : ylo_size[i]);
          }
        }
        if (st) break;
        work += 4u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]) + 2u;
        const double c = rec->obj[j];
        double L = g_inf ? -kInf : c - G, M = h_inf ? kInf : c - H;
        double L_size = rec->obj_mag[j] + G_size, M_size = rec->obj_mag[j] + H_size;
        // Only a continuous column whose cost does not itself point to its
        // infinite bound proves unboundedness or moves dual bounds; it proves
        // it when its reduced cost is beyond the tolerance and the rounding of
        // the terms it was formed from (one within them is left undecided).
        const bool may_prove = continuous(j) && !cost_points_out(j);
        const bool l_inf = pre_is_inf(rec->lb[j]), u_inf = pre_is_inf(rec->ub[j]);
        if (may_prove && ((L > tol + kPreRounding * L_size && l_inf) || (M < -tol - kPreRounding * M_size && u_inf))) {
          st = unbounded_column(j);
          break;
        }
        // An integer column is fixed only at an integral bound.
        auto fixable = [&](double v) { return settable(j) && (continuous(j) || v == std::floor(v)); };
        if (L > tol) {
          if (l_inf || !fixable(rec->lb[j])) continue;
          st = pre_record_column_fix(env, rec, j, PK_FIX_LOWER, rec->lb[j], 0);
          if (!st) st = pre_fix_column_at_bound(env, rec, j, 0);
          changed = true;
          continue;
        }
        if (M < -tol) {
          if (u_inf || !fixable(rec->ub[j])) continue;
          st = pre_record_column_fix(env, rec, j, PK_FIX_UPPER, rec->ub[j], 1);
          if (!st) st = pre_fix_column_at_bound(env, rec, j, 1);
          changed = true;
          continue;
        }
        if (!may_prove || rec->col_active[j] < 2) continue;
        // The reduced cost must stay >= 0 (no upper bound) or <= 0 (no lower
        // bound), so no row's dual may move past what the others leave.
        if (u_inf && M >= 0 && M < kInf) {
          for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1] && !st; ++k) {
            const int i = rec->col_ind[k];
            if (rec->row_active[i] < 0) continue;
            const double a = rec->col_val[k];
            double moved = 0;
            bool made = false;
            const double size = M_size / std::fabs(a) + (a > 0 ? ylo_size[i] : yhi_size[i]);
            if (a > 1e-10) made = tighten(i, true, M / a + ylo[i], size, &moved, &st);
            else if (a < -1e-10) made = tighten(i, false, M / a + yhi[i], size, &moved, &st);
            if (made) {
              tightened = true;
              if (L > -kInf) {
                L -= a * moved;
                L_size += std::fabs(a) * size;
              }
            }
          }
        }
        if (!st && l_inf && L > -kInf && L <= 0) {
          for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1] && !st; ++k) {
            const int i = rec->col_ind[k];
            if (rec->row_active[i] < 0) continue;
            const double a = rec->col_val[k];
            double moved = 0;
            bool made = false;
            const double size = L_size / std::fabs(a) + (a > 0 ? yhi_size[i] : ylo_size[i]);
            if (a > 1e-10) made = tighten(i, false, L / a + yhi[i], size, &moved, &st);
            else if (a < -1e-10) made = tighten(i, true, L / a + ylo[i], size, &moved, &st);
            if (made) {
              tightened = true;
              if (M < kInf) M -= a * moved;
            }
          }
        }
      }
      if (st) break;
      // The next pass examines the columns marked again.
      int next = 0;
      for (int p = 0; p < len; ++p) {
        const int j = list[p];
        if (mark[j] & kAgain) {
          mark[j] = kListed;
          list[next++] = j;
        } else {
          mark[j] = 0;
        }
      }
      work += 7u * static_cast<uint64_t>(len) + 3u * static_cast<uint64_t>(next);
      len = next;
      if (changed) continue;
      if (tightened && tighten_passes < 5) {
        ++tighten_passes;
        continue;
      }
      break;
    }
  }
};

}  // namespace

int pre_dual_bounds(Environment *env, PresolveRecord *rec) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  const double tol = env->lp_params->epopt;
  const bool mip = rec->col_type != nullptr;
  const bool signed_costs = (mip && rec->derived_level < 2) ||
                            (rec->method == VRN_ALG_BARRIER && env->bar_params && env->bar_params->barcrossalg == -1);
  MemBlock<double> ylo_b(env, m), yhi_b(env, m), ylo_size_b(env, m), yhi_size_b(env, m);
  MemBlock<char> init_b(env, m), mark_b(env, n);
  MemBlock<int> list_b(env, n);
  if (!ylo_b.p || !yhi_b.p || !ylo_size_b.p || !yhi_size_b.p || !init_b.p || !mark_b.p || !list_b.p) return 0;
  DualBoundsRun r{env,       rec,          m,         n,        tol,      mip,          signed_costs, ylo_b.p,
                  yhi_b.p,   ylo_size_b.p, yhi_size_b.p, init_b.p, mark_b.p, list_b.p};
  r.list_columns();
  r.run_passes();
  clk_charge(rec->counter, r.work + 2u * static_cast<uint64_t>(r.len));
  return r.st == DualBoundsRun::kUndecided ? 0 : r.st;
}

// Row dual bounds of the end phase: every row's dual gets the sign its sense
// allows, and a half-bounded column singleton with a cost bounds the dual of
// its row.  Such a column is removed at its zero bound only when the dual is
// formed (dual_mode 1), where the bound on the row's dual takes its place:
// the reduced primal needs it otherwise, since its row still constrains the
// other columns.
int pre_row_dual_bounds(Environment *env, PresolveRecord *rec) {
  const int m = rec->orig_rows;
  if (!rec->row_dual_lb) rec->row_dual_lb = mem_alloc_n<double>(env, std::max(m, 1));
  if (!rec->row_dual_ub) rec->row_dual_ub = mem_alloc_n<double>(env, std::max(m, 1));
  if (!rec->row_dual_lb || !rec->row_dual_ub) return 1001;
  for (int i = 0; i < m; ++i) {
    // The record works in minimisation form: a row at its lower side has a
    // nonnegative dual, at its upper side a nonpositive one.
    bool lo_f = !pre_is_inf(rec->row_lo[i]), hi_f = !pre_is_inf(rec->row_hi[i]);
    rec->row_dual_lb[i] = hi_f ? -kInf : 0.0;
    rec->row_dual_ub[i] = lo_f ? kInf : 0.0;
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(m));
  if (rec->reduce < 2) return 0;
  for (int j = 0; j < rec->orig_cols; ++j) {
    if (rec->col_active[j] != 1 || rec->obj[j] == 0) continue;
    double l = rec->lb[j], u = rec->ub[j];
    bool low0 = l == 0 && u >= kInf, up0 = u == 0 && l <= -kInf;
    if (!low0 && !up0) continue;
    double a;
    const int i = pre_first_active_row(rec, j, &a);
    clk_charge(rec->counter, 7u + 2u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]));
    if (i < 0 || rec->row_active[i] < 2) continue;
    // Dual feasibility of x_j: c - a y >= 0 at lower 0, <= 0 at upper 0.
    double ratio = rec->obj[j] / a;
    bool tightened = false;
    if (low0 == (a > 0)) {
      if (ratio < rec->row_dual_ub[i]) { rec->row_dual_ub[i] = ratio; tightened = true; }
    } else if (ratio > rec->row_dual_lb[i]) {
      rec->row_dual_lb[i] = ratio;
      tightened = true;
    }
    if (rec->dual_mode != 1) continue;
    int st = pre_remove_dual_bound_column(env, rec, j, tightened);
    if (st) return st;
  }
  return 0;
}
