// dual_fixing: dual fixing of singleton columns.  In an inequality row, taken
// as sum(R_j x_j) <= b, a column that appears nowhere else can be moved to its
// upper bound by an exchange argument:
// - first kind, R > 0 and cost c < 0 (it uses capacity and pays): in order of
//   best gain per unit of capacity, while the row holds at every point even
//   with the column at its upper bound;
// - second kind, R < 0 and c > 0 (it frees capacity and costs): in order of
//   least cost per unit of capacity freed, while the row cannot hold with the
//   column short of its upper bound.
// Continuous candidates come first; integer ones only when the row has no
// continuous candidate of that kind and all share one coefficient.  Every
// activity is computed with bounds widened to the side that makes the tests
// harder to pass.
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
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr double kUp = 1.0000000000000002, kDown = 0.9999999999999997;
double widen_up(double v) { return v > 0 ? v * kUp : v * kDown; }
double widen_down(double v) { return v > 0 ? v * kDown : v * kUp; }

// A candidate list: entry positions and ratios c / R.
struct Candidates {
  int64_t *pos;
  double *ratio;
  int n;
  double first_coef;  // the first integer candidate's coefficient
  bool common;        // every integer candidate's coefficient equals the first
  void add(int64_t k, double r) {
    pos[n] = k;
    ratio[n] = r;
    ++n;
  }
  void add_integer(int64_t k, double r, double R) {
    if (n == 0) {
      first_coef = R;
      common = true;
    } else if (std::fabs(R - first_coef) > 1e-13) {
      common = false;
    }
    add(k, r);
  }
};

bool is_candidate(const PresolveRecord *rec, int j) {
  return rec->col_active[j] == 1 && !pre_column_user_protected(rec, j) && !(rec->col_flags && rec->col_flags[j]) &&
         rec->ub[j] - rec->lb[j] > 1e-10;
}

// Fixes column j of row i at its upper bound.
int fix_at_upper(Environment *env, PresolveRecord *rec, int i, int j) {
  const double u = rec->ub[j];
  int st = pre_tighten_column_bounds(env, rec, j, i, 0, nullptr, u, u);
  if (!st && rec->col_active[j] >= 0) st = pre_fix_column(env, rec, j, u);
  if (!st) st = pre_fix_column_at_bound(env, rec, j, 1);
  return st;
}

}  // namespace

int pre_fix_singleton_columns_by_dual(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec || !rec->col_type) return 0;
  if (lp_is_miqp(lp) || lp_is_miqcp(lp)) return 0;
  WorkCounter *counter = rec->counter;
  const int n = rec->orig_cols, m = rec->orig_rows;
  double binaries = 0, integers = 0, others = 0;
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] < 0) continue;
    const char t = rec->col_type[j];
    if (t == 'B' || t == 'b')
      binaries += 1;
    else if (pre_col_is_integer(rec, j))
      integers += 1;
    else
      others += 1;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  if (binaries / (integers + 1e-10 + others + binaries) > 0.99) return 0;
  char *flagged = pre_alloc<char>(env, m);
  int64_t longest = 1;
  for (int i = 0; i < m; ++i) longest = std::max(longest, rec->row_beg[i + 1] - rec->row_beg[i]);
  int64_t *pos = pre_alloc<int64_t>(env, 4 * longest);
  double *ratio = pre_alloc<double>(env, 4 * longest);
  auto release = [&]() {
    mem_free(env->allocator, &flagged);
    mem_free(env->allocator, &pos);
    mem_free(env->allocator, &ratio);
  };
  if (!flagged || !pos || !ratio) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < m; ++i) flagged[i] = 0;
  bool any = false;
  uint64_t scanned = 0;
  for (int j = 0; j < n; ++j) {
    if (!is_candidate(rec, j)) continue;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      ++scanned;
      if (rec->row_active[rec->col_ind[k]] >= 0) {
        flagged[rec->col_ind[k]] = 1;
        any = true;
        break;
      }
    }
  }
  clk_charge(counter, 2 * scanned);
  if (!any) {
    release();
    return 0;
  }
  int visits = m;
  const int *queued = pre_stage_rows(rec, &visits);
  const double h = 0.5 * rec->eprhs;
  int st = 0;
  for (int q = 0; q < visits && !st; ++q) {
    const int i = queued ? queued[q] : q;
    clk_charge(counter, 3);
    if (!flagged[i] || rec->row_active[i] <= 0 || rec->row_min_inf[i] || rec->row_max_inf[i]) continue;
    double rhs = 0;
    const char sense = pre_row_sense_rhs(rec, i, &rhs, nullptr);
    if (sense != 'L' && sense != 'G') continue;
    const double M = sense == 'G' ? -1.0 : 1.0;
    const double b = M * rhs;
    Candidates first_c{pos, ratio, 0, 0, true}, first_i{pos + longest, ratio + longest, 0, 0, true};
    Candidates second_c{pos + 2 * longest, ratio + 2 * longest, 0, 0, true};
    Candidates second_i{pos + 3 * longest, ratio + 3 * longest, 0, 0, true};
    double A = 0, B = 0, C = 0, D = 0;
    const int64_t rb = rec->row_beg[i], re = rec->row_beg[i + 1];
    clk_charge(counter, 9 * static_cast<uint64_t>(re - rb));
    for (int64_t k = rb; k < re; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 0) continue;
      const double R = M * rec->row_val[k];
      if (std::fabs(R) <= 1e-10) continue;
      const double l = rec->lb[j], u = rec->ub[j], c = rec->obj[j];
      const double lo_out = R * widen_down(l), up_out = R * widen_up(u), lo_in = R * widen_up(l);
      const bool cand = is_candidate(rec, j);
      const bool integer = pre_col_is_integer(rec, j);
      if (cand && R > 1e-10 && c < -1e-10) {
        if (!integer) {
          first_c.add(k, c / R);
          A += up_out;
          B += lo_in;
        } else {
          first_i.add_integer(k, c / R, R);
          A += lo_in;
          B += up_out;
        }
        C += lo_out;
        D += lo_out;
      } else if (cand && R < -1e-10 && c > 1e-10) {
        if (!integer) {
          second_c.add(k, c / R);
          D += lo_in;
          C += up_out;
        } else {
          second_i.add_integer(k, c / R, R);
          C += lo_in;
          D += up_out;
        }
        A += lo_out;
        B += lo_out;
      } else {
        // An ordinary entry: its largest term to the upper activities, its
        // smallest to the lower ones.
        const double big = R > 0 ? up_out : lo_out, small = R > 0 ? lo_out : up_out;
        A += big;
        B += big;
        C += small;
        D += small;
      }
    }
    // First kind: while the row holds with the column at its upper bound.
    Candidates *list = nullptr;
    double *act = nullptr;
    if (first_c.n > 0 && b >= B - h) {
      list = &first_c;
      act = &B;
    } else if (first_c.n == 0 && first_i.n > 0 && first_i.common && b >= A - h) {
      list = &first_i;
      act = &A;
    }
    if (list) {
      util_sort_double_long(list->n, list->ratio, list->pos, counter);
      for (int t = 0; t < list->n && !st; ++t) {
        clk_charge(counter, 5);
        const int64_t k = list->pos[t];
        const int j = rec->row_ind[k];
        const double V = (rec->ub[j] - rec->lb[j]) * kUp * M * rec->row_val[k];
        if (b < *act - h + V) break;
        st = fix_at_upper(env, rec, i, j);
        *act += V;
      }
    }
    if (st) break;
    // Second kind: while the row cannot hold without the column at its upper
    // bound.
    list = nullptr;
    if (second_c.n > 0 && b <= h + D) {
      list = &second_c;
      act = &D;
    } else if (second_c.n == 0 && second_i.n > 0 && second_i.common && b <= h + C) {
      list = &second_i;
      act = &C;
    }
    if (list) {
      util_sort_double_long_desc(list->n, list->ratio, list->pos, counter);
      for (int t = 0; t < list->n && !st; ++t) {
        clk_charge(counter, 5);
        const int64_t k = list->pos[t];
        const int j = rec->row_ind[k];
        if (rec->col_active[j] < 0) continue;
        const double U = (rec->ub[j] - rec->lb[j]) * kUp * M * rec->row_val[k];
        if (b > h + *act + U) break;
        st = fix_at_upper(env, rec, i, j);
        *act += U;
      }
    }
  }
  release();
  return st;
}
