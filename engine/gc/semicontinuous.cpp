// semicontinuous: the semi-continuous reformulation of a working problem (see gc.h).
// A semi-continuous column x with bounds [l, u] (x = 0 or l <= x <= u) gets a
// binary switch z and the rows x - l z >= 0 and x - u z <= 0; when u is too
// large for a big-M, the complemented indicator z = 0 -> x <= 0 replaces the
// second row.  Semi-integer columns become integer with the same rows.
#include "gc/gc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The handler data of one reformulated column.
struct SemiHandlerData {
  int32_t column;
  int32_t sw;
  double lower;
};

void semi_handler_release(Environment *env, void **data_p) { semi_release_handler(env, data_p); }

const AuxColumnHandler kSemiHandler = {semi_fill_switch, nullptr, semi_handler_release};

}  // namespace

int semi_fill_switch(Environment *, void *data, double *x, int *state) {
  const auto *h = static_cast<const SemiHandlerData *>(data);
  if (!state || state[h->column] != 0) x[h->sw] = x[h->column] < h->lower / 2 ? 0.0 : 1.0;
  if (state) {
    if (state[h->sw] != -1) state[h->sw] = 1;
    if (state[h->column] != 2) state[h->column] = -1;
  }
  return 0;
}

void semi_release_handler(Environment *env, void **data_p) {
  if (data_p && *data_p) mem_free(env->allocator, data_p);
}

int semi_reformulate(Environment *env, vrnlp *lp) {
  ProblemData *d = lp->data;
  if (!d->ctype) return 0;
  std::vector<int> list;
  for (int j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') list.push_back(j);
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
  if (list.empty()) return 0;
  int st = 0;
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  if ((st = gc_ensure_store(env, lp))) return st;
  const bool named = d->colname && d->rowname;
  const double hidden = env->mip_params->indicator_linearize_limit;
  const double limit = hidden >= 0 ? hidden : env->lp_params->numericalemphasis ? 10.0 : 10000.0;
  const int n = d->ncols;
  std::vector<double> lower(list.size());
  for (size_t q = 0; q < list.size() && !st; ++q) {
    d = lp->data;
    const int j = list[q];
    const int t = n + static_cast<int>(q);
    double scale = 1;
    if (d->colscale_applied) scale = d->colscale_applied[j];
    // The lower bound stays in the linking row as it is, negative ones too:
    // raising it to 0 would cut off the values between l and 0.
    double l = d->lb[j];
    if (l > -1e20) l /= scale;
    double u = d->ub[j];
    if (u < 1e20) u /= scale;
    lower[q] = l;
    std::string cname = named ? std::string(d->colname[j] ? d->colname[j] : "") : std::string();
    const std::string bv = "SCBV_" + cname, lb_row = "SCLB_" + cname, ub_row = "SCUB_" + cname;
    const char *bvp = bv.c_str(), *lbp = lb_row.c_str(), *ubp = ub_row.c_str();
    const double zero = 0, one = 1;
    const char b = 'B';
    if ((st = gc_add_columns(env, lp, 1, &zero, &zero, &one, &b, named ? &bvp : nullptr))) break;
    if ((st = lp_flush_change_cache(env, lp, 0))) break;
    const int64_t beg = 0;
    const int cols[2] = {j, t};
    if (l > -1e20) {
      const double vals[2] = {1, -l};
      const double r = 0;
      const char g = 'G';
      if ((st = gc_add_rows(env, lp, 1, 2, &r, &g, &beg, cols, vals, named ? &lbp : nullptr))) break;
    }
    if (limit > u) {
      const double vals[2] = {1, -u};
      const double r = 0;
      const char s = 'L';
      st = gc_add_rows(env, lp, 1, 2, &r, &s, &beg, cols, vals, named ? &ubp : nullptr);
    } else {
      const double c = 1;
      st = gc_add_indicator_internal(env, lp, t, 1, 1, 'L', 0, &j, &c, 1, named ? ubp : nullptr);
    }
    if (!st) {
      auto *h = mem_alloc_n<SemiHandlerData>(env, 1);
      if (!h) st = VRNERR_NO_MEMORY;
      else {
        *h = SemiHandlerData{j, t, l};
        st = gc_register_aux_handler(env, lp, &kSemiHandler, h);
        if (st) mem_free(env->allocator, &h);
      }
    }
  }
  if (!st) st = lp_flush_change_cache(env, lp, 0);
  if (st) return st;
  // The column keeps its lower bound when it is negative (the rows hold it
  // at 0 when its switch is off); a positive one moves into the row.
  std::vector<int> cols(list);
  std::vector<char> letters(list.size(), 'L');
  std::vector<double> bounds(list.size());
  std::vector<char> types(list.size());
  for (size_t q = 0; q < list.size(); ++q) {
    bounds[q] = std::min(lp->data->lb[list[q]], 0.0);
    types[q] = lp->data->ctype[list[q]] == 'S' ? 'C' : 'I';
  }
  const int k = static_cast<int>(list.size());
  // A priority order in use gets one entry per switch, in creation order,
  // with the priority and direction of the column the switch controls.
  const PriorityOrder *order = lp->mip ? lp->mip->order : nullptr;
  if (order && order->count > 0 && env->mip_params->mipordind) {
    const int m = order->count, k = static_cast<int>(list.size());
    std::vector<int> ind(order->indices, order->indices + m), pri(m + k, 0), dir(m + k, 0);
    for (int p = 0; p < m; ++p) {
      if (order->priorities) pri[p] = order->priorities[p];
      if (order->directions) dir[p] = order->directions[p];
    }
    std::vector<int> at(static_cast<size_t>(n), -1);  // entry of each column in the order
    for (int p = 0; p < m; ++p)
      if (order->indices[p] >= 0 && order->indices[p] < n) at[order->indices[p]] = p;
    for (int q = 0; q < k; ++q) {
      ind.push_back(n + q);
      const int p = at[list[q]];
      if (p >= 0) {
        pri[m + q] = pri[p];
        dir[m + q] = dir[p];
      }
    }
    if ((st = mip_copy_order(env, lp, m + k, ind.data(), pri.data(), dir.data()))) return st;
  }
  // The type change comes first: it resets the lower bound of a column that
  // stops being semi-continuous.
  st = mip_change_ctypes(env, lp, k, cols.data(), types.data());
  if (!st) st = lp_chg_bounds(env, lp, k, cols.data(), letters.data(), bounds.data());
  return st;
}
