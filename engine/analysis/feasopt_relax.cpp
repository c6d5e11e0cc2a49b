// feasopt_relax: the relaxed model of a FeasOpt run (see feasopt.h).
//
// Every relaxation column s >= 0 enters one side of one item:
//   row i, sign +1 or -1:        a_i x + sign s  (sense of row i)  b_i
//   lower bound of x_j:          x_j + s >= lb_j, lb_j opened to -inf
//   upper bound of x_j:          x_j - s <= ub_j, ub_j opened to +inf
//   indicator k, sign:           its linear part gains sign s
//   quadratic constraint q:      its linear part gains +s ('G') or -s ('L')
// so that s is exactly the amount by which the item is violated at the
// relaxed solution.  A group of several members gets one more column, the
// sum of its members' columns, which carries the group's weight.  The record
// (FeasoptRelaxation) tells for every added column and row which item (or
// group) it was made for, so that the objective and the mapping back read it.
#include <cstring>

#include "analysis/feasopt.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kOpenBound = 1e20;

// A start entry for column c (sparse: appended; dense: by column).
void start_put(FeasoptStart *start, int c, double v) {
  if (!start) return;
  if (start->dense) {
    start->value[c] = v;
  } else {
    start->index[start->count] = c;
    start->value[start->count] = v;
    ++start->count;
  }
}

// Records column c as relaxing item `ref` with kind k (a group's member
// columns record the group).
void record_col(FeasoptRelaxation *rel, int c, int ref, char kind, int group) {
  rel->col_ref[c] = group >= 0 ? group : ref;
  rel->col_kind[c] = group >= 0 ? 'G' : kind;
}

void record_row(FeasoptRelaxation *rel, int r, int ref, char kind, int group) {
  if (!rel->row_ref) return;
  rel->row_ref[r] = group >= 0 ? group : ref;
  rel->row_kind[r] = group >= 0 ? 'G' : kind;
}

}  // namespace

FeasoptStatusTable feas_status_table(int probtype) {
  bool mip = probtype == 1 || probtype == 7 || probtype == 11;
  if (mip) return {{120, 121, 122, 123, 124, 125, 126, 103}};
  return {{14, 15, 16, 17, 18, 19, 126, 3}};
}

FeasoptRelaxation *feas_create_relaxation(Environment *env, vrnlp *lp, int col_capacity, int row_capacity,
                                          const double *rhs_pref, const double *rng_pref, const double *lb_pref,
                                          const double *ub_pref, const double *qc_pref, int group_count,
                                          int64_t member_count, const double *group_pref,
                                          const int64_t *group_begin, const int *member_index,
                                          const char *member_kind, int *status) {
  *status = 0;
  auto up16 = [](size_t v) { return (v + 15) & ~static_cast<size_t>(15); };
  size_t ncol = static_cast<size_t>(col_capacity > 0 ? col_capacity : 1);
  size_t nrow = static_cast<size_t>(row_capacity > 0 ? row_capacity : 0);
  size_t ngrp = static_cast<size_t>(group_count > 0 ? group_count : 0);
  size_t bytes = up16(sizeof(FeasoptRelaxation)) + up16(ncol * 4) + up16(ncol) + up16(nrow * 4) + up16(nrow) +
                 up16(ngrp * 4);
  char *block = static_cast<char *>(mem_alloc(env->allocator, bytes));
  if (!block) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *rel = reinterpret_cast<FeasoptRelaxation *>(block);
  std::memset(rel, 0, sizeof(*rel));
  char *p = block + up16(sizeof(FeasoptRelaxation));
  rel->col_ref = reinterpret_cast<int32_t *>(p);
  p += up16(ncol * 4);
  rel->col_kind = p;
  p += up16(ncol);
  if (nrow > 0) {
    rel->row_ref = reinterpret_cast<int32_t *>(p);
    p += up16(nrow * 4);
    rel->row_kind = p;
    p += up16(nrow);
  }
  rel->group_column = ngrp ? reinterpret_cast<int32_t *>(p) : nullptr;
  rel->col_capacity = col_capacity;
  rel->row_capacity = row_capacity;
  rel->cols = lp_get_numcols(env, lp);
  rel->rows = lp_get_numrows(env, lp);
  for (int j = 0; j < rel->cols; ++j) {
    rel->col_ref[j] = j;
    rel->col_kind[j] = 'O';
  }
  for (int i = 0; rel->row_ref && i < rel->rows; ++i) {
    rel->row_ref[i] = i;
    rel->row_kind[i] = 'O';
  }
  for (size_t g = 0; g < ngrp; ++g) rel->group_column[g] = -1;
  rel->rhs_pref = rhs_pref;
  rel->rng_pref = rng_pref;
  rel->lb_pref = lb_pref;
  rel->ub_pref = ub_pref;
  rel->qc_pref = qc_pref;
  rel->group_count = group_count;
  rel->member_count = member_count;
  rel->group_pref = group_pref;
  rel->group_begin = group_begin;
  rel->member_index = member_index;
  rel->member_kind = member_kind;
  clk_charge(env_counter(env), static_cast<uint64_t>(rel->cols + rel->rows) + ngrp);
  return rel;
}

int feas_relax_row(Environment *env, vrnlp *lp, int row, int sign, int *out, FeasoptRelaxation *rel, int group,
                   FeasoptStart *start) {
  *out = -1;
  const int c = rel->cols;
  const int64_t beg = 0;
  const double coef = sign;
  int st = lp_add_cols(env, lp, 1, 1, nullptr, &beg, &row, &coef, nullptr, nullptr, nullptr);
  if (st) return st;
  rel->cols = c + 1;
  record_col(rel, c, row, sign > 0 ? 'L' : 'R', group);
  if (start) {
    double v = start->slack ? sign * start->slack[row] : 0.0;
    start_put(start, c, v > 0 ? v : 0.0);
  }
  *out = c;
  return 0;
}

int feas_relax_bound(Environment *env, vrnlp *lp, int col, bool lower, int *out, FeasoptRelaxation *rel, int group,
                     FeasoptStart *start) {
  *out = -1;
  double bd = 0;
  int st = lower ? lp_get_lb(env, lp, &bd, col, col) : lp_get_ub(env, lp, &bd, col, col);
  if (st) return st;
  if (lower ? bd <= -kOpenBound : bd >= kOpenBound) return 0;
  char ctype = 'C';
  if (lower && lp->data->ctype) ctype = lp->data->ctype[col];
  const bool semi = lower && (ctype == 'S' || ctype == 'N') && bd > 0;
  // The bound row with its relaxation column s.
  const int s = rel->cols, r = rel->rows;
  const int64_t beg = 0;
  const int ind[2] = {col, s};
  const double val[2] = {1.0, lower ? 1.0 : -1.0};
  const char sense = lower ? 'G' : 'L';
  if ((st = lp_add_rows(env, lp, 1, 1, 2, &bd, &sense, &beg, ind, val, nullptr, nullptr))) return st;
  rel->cols = s + 1;
  rel->rows = r + 1;
  const char kind = lower ? 'l' : 'u';
  int weighted = s;
  double xs = 0.0;
  if (start) {
    double xj = start->x[col];
    xs = lower ? bd - xj : xj - bd;
    if (xs < 0) xs = 0.0;
  }
  if (semi) {
    // s - lb y - t = 0 with y = 1 => x_j = 0: below its lower bound the
    // column may also be 0 (its semi-continuous domain), at no price; t is
    // the priced part of the relaxation.
    const int y = rel->cols, t = y + 1;
    const int ind2[3] = {s, y, t};
    const double val2[3] = {1.0, -bd, -1.0};
    const double zero = 0.0;
    const char eq = 'E';
    if ((st = lp_add_rows(env, lp, 2, 1, 3, &zero, &eq, &beg, ind2, val2, nullptr, nullptr))) return st;
    rel->cols = t + 1;
    rel->rows = r + 2;
    const double one = 1.0;
    if ((st = gc_add_indicator(env, lp, y, 0, 1, 'E', 0.0, &col, &one, 1, nullptr))) return st;
    const int32_t idx = col;
    const char lu = 'L';
    const double z = 0.0;
    if ((st = lp_chg_bounds(env, lp, 1, &idx, &lu, &z))) return st;
    rel->col_ref[s] = col;
    rel->col_kind[s] = 'G';
    rel->col_ref[y] = col;
    rel->col_kind[y] = 'G';
    record_col(rel, t, col, kind, group);
    record_row(rel, r, col, group >= 0 ? 'G' : kind, group);
    record_row(rel, r + 1, col, 'G', -1);
    start_put(start, s, xs);
    start_put(start, y, 0.0);
    start_put(start, t, xs);
    weighted = t;
  } else {
    const int32_t idx = col;
    const char lu = lower ? 'L' : 'U';
    const double open = lower ? -kOpenBound : kOpenBound;
    if ((st = lp_chg_bounds(env, lp, 1, &idx, &lu, &open))) return st;
    record_col(rel, s, col, kind, group);
    record_row(rel, r, col, kind, group);
    start_put(start, s, xs);
  }
  *out = weighted;
  return 0;
}

int feas_relax_indicator(Environment *env, vrnlp *lp, int which, int sign, int *out, FeasoptRelaxation *rel,
                         int group, FeasoptStart *start) {
  *out = -1;
  double residual = 0.0;
  if (start) residual = gc_indicator_slack(env, lp, which, start->x);
  const int c = rel->cols;
  int st = lp_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (st) return st;
  rel->cols = c + 1;
  const double coef = sign;
  if ((st = gc_indicator_append_terms(env, lp, which, 1, &c, &coef))) return st;
  record_col(rel, c, which, sign > 0 ? 'L' : 'R', group);
  double v = sign * residual;
  start_put(start, c, v > 0 ? v : 0.0);
  *out = c;
  return 0;
}

int feas_relax_qconstr(Environment *env, vrnlp *lp, int which, int *out, FeasoptRelaxation *rel, int group,
                       FeasoptStart *start) {
  *out = -1;
  const QconstrSet *set = lp->qconstrs;
  if (!set || which < 0 || which >= set->count) return VRNERR_INDEX_RANGE;
  const int c = rel->cols;
  int st = lp_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (st) return st;
  rel->cols = c + 1;
  // The column opens the constraint's side: +1 lifts a 'G' side, -1 lowers
  // an 'L' side.
  const double coef = set->items[which]->sense == 'G' ? 1.0 : -1.0;
  if ((st = qc_append_linear_terms(env, lp, which, 1, &c, &coef))) return st;
  record_col(rel, c, which, 'Q', group);
  start_put(start, c, 0.0);
  *out = c;
  return 0;
}

int feas_add_group_sum(Environment *env, vrnlp *lp, int first, int last, int *out, FeasoptRelaxation *rel,
                       int group, FeasoptStart *start) {
  *out = -1;
  if (first == last) {
    *out = first;
    return 0;
  }
  const int n = last - first + 1;
  int *ind = mem_alloc_n<int>(env, n + 1);
  double *val = mem_alloc_n<double>(env, n + 1);
  if (!ind || !val) {
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    return VRNERR_NO_MEMORY;
  }
  const int s = rel->cols, r = rel->rows;
  for (int k = 0; k < n; ++k) {
    ind[k] = first + k;
    val[k] = 1.0;
  }
  ind[n] = s;
  val[n] = -1.0;
  const int64_t beg = 0;
  const double zero = 0.0;
  const char eq = 'E';
  int st = lp_add_rows(env, lp, 1, 1, n + 1, &zero, &eq, &beg, ind, val, nullptr, nullptr);
  mem_free_env(env, &ind);
  mem_free_env(env, &val);
  if (st) return st;
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  rel->cols = s + 1;
  rel->rows = r + 1;
  rel->col_ref[s] = group;
  rel->col_kind[s] = 'G';
  record_row(rel, r, group, 'G', group);
  start_put(start, s, 0.0);
  *out = s;
  return 0;
}
