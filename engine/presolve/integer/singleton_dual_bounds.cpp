// singleton_dual_bounds: dual bound tightening from singleton columns.  A continuous
// column that appears in a single row sits, at an optimum, at the bound its
// reduced cost selects; the row's dual value y is then confined to an
// interval and, as the other columns use up the row's capacity F, moves
// through the singletons' prices c/a.  Each usable row gets this
// piecewise-constant dual function as a list of nodes (remaining right-hand
// side, dual value).  For every other column x the best possible reduced cost
// c - sum_r a_r y_r(x) is then followed along x: where it turns positive, an
// increase cannot improve the objective any more and the upper bound moves
// there (the column negated: the lower bound).  On the way, continuous
// singletons of rows whose other terms are integral (integral coefficients,
// integer columns, unit singletons) become integer columns.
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
#include "virnolib.h"

namespace {

constexpr double kBig = 1e75;

bool is_integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }
bool infinite_low(double l) { return l <= -kInf; }
bool infinite_up(double u) { return u >= kInf; }

struct Scratch {
  int *cls;          // [m] -1 unusable, 1 min side finite, 2 max side finite, 3 both
  int64_t *node_beg; // [m + 1] nodes of each usable row
  double *node_F;    // remaining right-hand side of each node
  double *node_y;    // dual value of each node
  int *kind;         // [longest row] entry kinds of the row under work
  double *bp_val, *bp_w;  // [longest row] breakpoints of the row
  int64_t *bp_pos;
  int *cur;          // [longest column] current node per usable row of the column
  int *slot_row;     // [longest column] those rows
  double *slot_a;    // [longest column] the column's coefficient there (signed for the direction)
  double *ev_x;      // events of the column
  int64_t *ev_slot;
};

// The locals of one call that its stages share.
struct SingletonRun {
  PresolveRecord *rec;
  WorkCounter *counter;
  int n, m;
  Scratch &S;
};

}  // namespace

// A. Row functions: the dual's piecewise-linear function of the remaining
// right-hand side for each usable row, counted in usable.  Returns true when
// a row leaves no dual value (the routine then stops).
static bool row_functions(SingletonRun &R, int &usable) {
  PresolveRecord *rec = R.rec;
  WorkCounter *counter = R.counter;
  const int m = R.m;
  Scratch &S = R.S;
  int64_t nodes = 0;
  for (int i = 0; i < m; ++i) {
    S.cls[i] = -1;
    S.node_beg[i] = nodes;
    S.node_beg[i + 1] = nodes;
    if (rec->row_active[i] <= 0) continue;
    double r = 0;
    const char sense = pre_row_sense_rhs(rec, i, &r, nullptr);
    if (sense != 'L' && sense != 'G' && sense != 'E') continue;
    bool integral = is_integral(r), bad = false, has2 = false, has1 = false;
    const int64_t rb = rec->row_beg[i], re = rec->row_beg[i + 1];
    clk_charge(counter, 8 * static_cast<uint64_t>(re - rb));
    for (int64_t k = rb; k < re && !bad; ++k) {
      const int j = rec->row_ind[k];
      S.kind[k - rb] = -1;
      if (rec->col_active[j] <= 0 || rec->row_val[k] == 0) continue;
      const double a = rec->row_val[k], l = rec->lb[j], u = rec->ub[j];
      if ((infinite_low(l) && infinite_up(u)) || (!infinite_low(l) && l * a < -1e9) ||
          (!infinite_up(u) && u * a > 1e9)) {
        bad = true;
        break;
      }
      const bool integer = pre_col_is_integer(rec, j);
      if (rec->col_active[j] == 1 && !integer && !pre_column_user_protected(rec, j)) {
        S.kind[k - rb] = 2;
        has2 = true;
        if (!(std::fabs(std::fabs(a) - 1) <= 1e-10) || (!infinite_low(l) && !is_integral(l)) ||
            (!infinite_up(u) && !is_integral(u)))
          integral = false;
      } else if (rec->col_active[j] == 1 && !pre_column_user_protected(rec, j)) {
        if (integral && std::fabs(std::fabs(a) - 1) < 1e-10) {
          S.kind[k - rb] = 1;
          has1 = true;
        } else {
          S.kind[k - rb] = 0;
          if (!is_integral(a)) integral = false;
        }
      } else {
        S.kind[k - rb] = 0;
        if (!integer || !is_integral(a)) integral = false;
      }
    }
    if (bad) continue;
    if (!has2 && !(integral && has1)) continue;
    if (integral) {
      // The continuous singletons of an integral row take integer values at
      // some optimum.
      clk_charge(counter, 2 * static_cast<uint64_t>(re - rb));
      for (int64_t k = rb; k < re; ++k) {
        const int j = rec->row_ind[k];
        if (S.kind[k - rb] == 2 && rec->col_type) {
          const double l = rec->lb[j], u = rec->ub[j];
          char t = 0;
          if (std::fabs(l) <= 1e-10 && std::fabs(u - 1) <= 1e-10)
            t = 'B';
          else if (l > -2.1e9 && u < 2.1e9)
            t = 'I';
          if (t) {
            rec->col_type[j] = t;
            pre_vargcd_set_from_type(rec->vargcd, j, t);
          }
        }
        if (S.kind[k - rb] == 1) S.kind[k - rb] = 2;
      }
    }
    // The activity of the row without its priced singletons.
    double amin = 0, amax = 0;
    int imin = 0, imax = 0;
    for (int64_t k = rb; k < re; ++k) {
      if (S.kind[k - rb] != 0) continue;
      const int j = rec->row_ind[k];
      const double a = rec->row_val[k], l = rec->lb[j], u = rec->ub[j];
      const double lo_term = a > 0 ? l : u, hi_term = a > 0 ? u : l;
      if (a > 0 ? infinite_low(lo_term) : infinite_up(lo_term))
        ++imin;
      else
        amin += a * lo_term;
      if (a > 0 ? infinite_up(hi_term) : infinite_low(hi_term))
        ++imax;
      else
        amax += a * hi_term;
    }
    ++usable;
    if (imin && imax) continue;
    rec->row_min_act[i] = amin;
    rec->row_max_act[i] = amax;
    rec->row_min_inf[i] = imin;
    rec->row_max_inf[i] = imax;
    // The dual interval and the breakpoints.
    double lo = sense == 'G' ? 0.0 : -kBig, hi = sense == 'L' ? 0.0 : kBig;
    double F = r;
    int nb = 0;
    for (int64_t k = rb; k < re; ++k) {
      if (S.kind[k - rb] != 2) continue;
      const int j = rec->row_ind[k];
      const double a = rec->row_val[k], l = rec->lb[j], u = rec->ub[j];
      const double p = rec->obj[j] / a;
      if (infinite_low(l)) {
        F -= a * u;
        if (a < 0)
          hi = std::min(hi, p);
        else
          lo = std::max(lo, p);
      } else if (infinite_up(u)) {
        F -= a * l;
        if (a < 0)
          lo = std::max(lo, p);
        else
          hi = std::min(hi, p);
      } else {
        S.bp_val[nb] = p;
        S.bp_w[nb] = std::fabs(a) * (u - l);
        ++nb;
        F -= a > 0 ? a * l : a * u;
      }
    }
    if (hi - lo < -1e-10) {
      // No dual value fits: the routine stops here.
      return true;
    }
    int kept = 0;
    for (int t = 0; t < nb; ++t) {
      if (!(S.bp_w[t] > 1e-10) || !(S.bp_val[t] < hi)) continue;
      if (S.bp_val[t] <= lo) {
        F -= S.bp_w[t];
        continue;
      }
      S.bp_val[kept] = S.bp_val[t];
      S.bp_pos[kept] = t;
      S.bp_w[kept] = S.bp_w[t];
      ++kept;
    }
    // Widths follow their breakpoints through the sort.
    for (int t = 0; t < kept; ++t) S.bp_pos[t] = t;
    double *w = S.bp_w;
    util_sort_double_long(kept, S.bp_val, S.bp_pos, counter);
    S.cls[i] = imin == 0 && imax == 0 ? 3 : imin == 0 ? 1 : 2;
    S.node_F[nodes] = F;
    S.node_y[nodes] = lo;
    ++nodes;
    for (int t = 0; t < kept; ++t) {
      F -= w[S.bp_pos[t]];
      S.node_F[nodes] = F;
      S.node_y[nodes] = S.bp_val[t];
      ++nodes;
    }
    S.node_F[nodes] = F;
    S.node_y[nodes] = hi;
    ++nodes;
    S.node_beg[i + 1] = nodes;
    clk_charge(counter, 2 * static_cast<uint64_t>(nb) + 4 * static_cast<uint64_t>(kept + 2) + 6);
  }
  return false;
}

// B. Column bounds from the row functions; adds the bounds set to *count and
// returns the status.
static int column_bounds(SingletonRun &R, int *count) {
  PresolveRecord *rec = R.rec;
  WorkCounter *counter = R.counter;
  const int n = R.n;
  Scratch &S = R.S;
  int st = 0;
  for (int j = 0; j < n && !st; ++j) {
    if (rec->col_active[j] < 2) continue;
    if (infinite_low(rec->lb[j]) && infinite_up(rec->ub[j])) continue;
    clk_charge(counter, 8);
    // 1. Directions allowed: bit 1 moves the upper bound down, bit 2 the
    // lower bound up.
    int dirs = (infinite_low(rec->lb[j]) ? 0 : 1) | (infinite_up(rec->ub[j]) ? 0 : 2);
    int nslots = 0;
    const int64_t cb = rec->col_beg[j], ce = rec->col_beg[j + 1];
    clk_charge(counter, 4 * static_cast<uint64_t>(ce - cb));
    for (int64_t k = cb; k < ce && dirs; ++k) {
      const int r = rec->col_ind[k];
      if (rec->row_active[r] < 0 || rec->col_val[k] == 0) continue;
      const double a = rec->col_val[k];
      const int c = S.cls[r];
      if (c < 0) {
        double rr = 0;
        const char sense = pre_row_sense_rhs(rec, r, &rr, nullptr);
        if (sense != 'L' && sense != 'G')
          dirs = 0;
        else if ((sense == 'L') == (a > 0))
          dirs &= 1;
        else
          dirs &= 2;
      } else {
        const int allow = a > 0 ? c : ((c & 1) ? 2 : 0) | ((c & 2) ? 1 : 0);
        dirs &= allow;
        S.slot_row[nslots] = r;
        S.slot_a[nslots] = a;
        ++nslots;
      }
    }
    if (!dirs || nslots == 0) continue;
    for (int dir = 1; dir <= 2 && !st; ++dir) {
      if (!(dirs & dir)) continue;
      const double sg = dir == 1 ? 1.0 : -1.0;
      const double L = dir == 1 ? rec->lb[j] : -rec->ub[j];
      const double Q = dir == 1 ? rec->ub[j] : -rec->lb[j];
      // 3. Events.
      int64_t ne = 0;
      for (int t = 0; t < nslots; ++t) {
        const int r = S.slot_row[t];
        const double a = sg * S.slot_a[t];
        const int64_t nb = S.node_beg[r], nn = S.node_beg[r + 1] - nb;
        const double A = a > 0 ? rec->row_min_act[r] : rec->row_max_act[r];
        int c = a > 0 ? static_cast<int>(nn - 1) : 0;
        clk_charge(counter, 6);
        for (int64_t q = 0; q + 1 < nn; ++q) {
          // Transitions in walking order.
          const int64_t lower = a > 0 ? nn - 2 - q : q;
          const double x = (S.node_F[nb + lower] - A) / a + L;
          if (x <= L) {
            c += a > 0 ? -1 : 1;
            continue;
          }
          S.ev_x[ne] = x;
          S.ev_slot[ne] = t;
          ++ne;
        }
        S.cur[t] = c;
      }
      util_sort_double_long(ne, S.ev_x, S.ev_slot, counter);
      clk_charge(counter, 3 * static_cast<uint64_t>(ne));
      // 4. The slope of the best reduced cost.
      double P = sg * rec->obj[j];
      int inf_terms = 0;
      bool abandon = false;
      auto dual_term = [&](int t, double y, int sign) {
        const double a = sg * S.slot_a[t];
        if (y > 5e74) {
          if (a > 0)
            inf_terms += sign;
          else if (sign > 0)
            abandon = true;
        } else if (y < -5e74) {
          if (a < 0)
            inf_terms += sign;
          else if (sign > 0)
            abandon = true;
        } else {
          P -= sign * a * y;
        }
      };
      for (int t = 0; t < nslots; ++t) dual_term(t, S.node_y[S.node_beg[S.slot_row[t]] + S.cur[t]], 1);
      clk_charge(counter, 4 * static_cast<uint64_t>(nslots));
      if (abandon) continue;
      // 5. Walk the events while the slope is negative.
      double Sv = L;
      bool consumed_any = false;
      for (int64_t e = 0; e < ne && (inf_terms > 0 || P < 0); ++e) {
        if (S.ev_x[e] >= Q) break;
        clk_charge(counter, 6);
        const int t = static_cast<int>(S.ev_slot[e]);
        const double a = sg * S.slot_a[t];
        const int64_t nb = S.node_beg[S.slot_row[t]];
        dual_term(t, S.node_y[nb + S.cur[t]], -1);
        S.cur[t] += a > 0 ? -1 : 1;
        dual_term(t, S.node_y[nb + S.cur[t]], 1);
        Sv = S.ev_x[e];
        consumed_any = true;
        if (abandon) break;
      }
      if (abandon) continue;
      // 6. The new bound.
      // No bound while infinite terms remain or the slope never turned
      // positive before Q (the walk stopped at an event at or beyond Q, or
      // ran out of events).
      if (inf_terms > 0 || Sv >= Q - 1e-13 || !(P > 0)) continue;
      double K = Sv;
      if (consumed_any && pre_col_is_integer(rec, j)) {
        const double up = std::ceil(Sv), dn = std::floor(Sv);
        K = up - Sv < 1e-13 ? up : Sv - dn < 1e-13 ? dn : up;
      }
      // 7. Apply.
      if (!(K < Q - 1e-10 && K > L - 1e-10)) continue;
      ++*count;
      pre_set_column_bound(rec, j, dir == 1 ? 'U' : 'L', counter, dir == 1 ? K : -K);
    }
  }
  return st;
}

int pre_dual_bounds_from_singletons(Environment *env, PresolveRecord *rec, int *count) {
  *count = 0;
  if (!rec) return 0;
  WorkCounter *counter = rec->counter;
  const int n = rec->orig_cols, m = rec->orig_rows;
  int singles = 0;
  for (int j = 0; j < n; ++j) singles += rec->col_active[j] == 1 ? 1 : 0;
  if (singles <= 4) {
    *count = -1;
    return 0;
  }
  int64_t longest_row = 1, longest_col = 1, nz = 0;
  for (int i = 0; i < m; ++i) longest_row = std::max(longest_row, rec->row_beg[i + 1] - rec->row_beg[i]);
  for (int j = 0; j < n; ++j) longest_col = std::max(longest_col, rec->col_beg[j + 1] - rec->col_beg[j]);
  nz = rec->row_beg[m];
  const int64_t node_cap = nz + 2 * static_cast<int64_t>(m) + 1;
  Scratch S{};
  S.cls = pre_alloc<int>(env, m);
  S.node_beg = pre_alloc<int64_t>(env, m + 1);
  S.node_F = pre_alloc<double>(env, node_cap);
  S.node_y = pre_alloc<double>(env, node_cap);
  S.kind = pre_alloc<int>(env, longest_row);
  S.bp_val = pre_alloc<double>(env, longest_row);
  S.bp_w = pre_alloc<double>(env, longest_row);
  S.bp_pos = pre_alloc<int64_t>(env, longest_row);
  S.cur = pre_alloc<int>(env, longest_col);
  S.slot_row = pre_alloc<int>(env, longest_col);
  S.slot_a = pre_alloc<double>(env, longest_col);
  S.ev_x = pre_alloc<double>(env, node_cap);
  S.ev_slot = pre_alloc<int64_t>(env, node_cap);
  auto release = [&]() {
    mem_free(env->allocator, &S.cls);
    mem_free(env->allocator, &S.node_beg);
    mem_free(env->allocator, &S.node_F);
    mem_free(env->allocator, &S.node_y);
    mem_free(env->allocator, &S.kind);
    mem_free(env->allocator, &S.bp_val);
    mem_free(env->allocator, &S.bp_w);
    mem_free(env->allocator, &S.bp_pos);
    mem_free(env->allocator, &S.cur);
    mem_free(env->allocator, &S.slot_row);
    mem_free(env->allocator, &S.slot_a);
    mem_free(env->allocator, &S.ev_x);
    mem_free(env->allocator, &S.ev_slot);
  };
  if (!S.cls || !S.node_beg || !S.node_F || !S.node_y || !S.kind || !S.bp_val || !S.bp_w || !S.bp_pos || !S.cur ||
      !S.slot_row || !S.slot_a || !S.ev_x || !S.ev_slot) {
    release();
    return VRNERR_NO_MEMORY;
  }
  SingletonRun R{rec, counter, n, m, S};
  // A. Row functions.
  int usable = 0;
  if (row_functions(R, usable)) {
    release();
    *count = 0;
    return 0;
  }
  // B. Column bounds.
  if (usable < 5 && m > 10 * usable) {
    release();
    return 0;
  }
  int st = column_bounds(R, count);
  release();
  return st;
}
