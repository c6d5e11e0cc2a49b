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
  // The semi-continuous and semi-integer columns.
  MemBlock<int> list(env, d->ncols);
  if (!list.p) return VRNERR_NO_MEMORY;
  int k = 0;
  for (int j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') list.p[k++] = j;
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
  if (k == 0) return 0;
  int st = 0;
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  if ((st = gc_ensure_store(env, lp))) return st;
  const bool named = d->colname && d->rowname;
  const double hidden = env->mip_params->indicator_linearize_limit;
  const double limit = hidden >= 0 ? hidden : env->lp_params->numericalemphasis ? 10.0 : 10000.0;
  const int n = d->ncols;
  for (int q = 0; q < k && !st; ++q) {
    d = lp->data;
    const int j = list.p[q];
    const int t = n + static_cast<int>(q);
    double scale = 1;
    if (d->colscale_applied) scale = d->colscale_applied[j];
    // The lower bound stays in the linking row as it is, negative ones too:
    // raising it to 0 would cut off the values between l and 0.
    double l = d->lb[j];
    if (l > -1e20) l /= scale;
    double u = d->ub[j];
    if (u < 1e20) u /= scale;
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
  MemBlock<char> letters(env, k), types(env, k);
  MemBlock<double> bounds(env, k);
  if (!letters.p || !types.p || !bounds.p) return VRNERR_NO_MEMORY;
  for (int q = 0; q < k; ++q) {
    letters.p[q] = 'L';
    bounds.p[q] = std::min(lp->data->lb[list.p[q]], 0.0);
    types.p[q] = lp->data->ctype[list.p[q]] == 'S' ? 'C' : 'I';
  }
  // A priority order in use gets one entry per switch, in creation order,
  // with the priority and direction of the column the switch controls.
  const PriorityOrder *order = lp->mip ? lp->mip->order : nullptr;
  if (order && order->count > 0 && env->mip_params->mipordind) {
    const int m = order->count;
    MemBlock<int> ind(env, static_cast<int64_t>(m) + k), pri(env, static_cast<int64_t>(m) + k),
        dir(env, static_cast<int64_t>(m) + k);
    MemBlock<int> at(env, n);   // entry of each column in the order
    if (!ind.p || !pri.p || !dir.p || !at.p) return VRNERR_NO_MEMORY;
    for (int p = 0; p < m + k; ++p) {
      ind.p[p] = p < m ? order->indices[p] : n + (p - m);
      pri.p[p] = p < m && order->priorities ? order->priorities[p] : 0;
      dir.p[p] = p < m && order->directions ? order->directions[p] : 0;
    }
    std::fill(at.p, at.p + n, -1);
    for (int p = 0; p < m; ++p)
      if (order->indices[p] >= 0 && order->indices[p] < n) at.p[order->indices[p]] = p;
    for (int q = 0; q < k; ++q) {
      const int p = at.p[list.p[q]];
      if (p >= 0) {
        pri.p[m + q] = pri.p[p];
        dir.p[m + q] = dir.p[p];
      }
    }
    if ((st = mip_copy_order(env, lp, m + k, ind.p, pri.p, dir.p))) return st;
  }
  // The type change comes first: it resets the lower bound of a column that
  // stops being semi-continuous.
  st = mip_change_ctypes(env, lp, k, list.p, types.p);
  if (!st) st = lp_chg_bounds(env, lp, k, list.p, letters.p, bounds.p);
  return st;
}
