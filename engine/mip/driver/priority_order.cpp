// priority_order: generated branching priority orders.
#include "mip/driver/priority_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Returns the factor that takes a column back to unscaled terms: costs are multiplied by it and
// bounds divided by it. It is 1.0 when no column scaling is in force.
double scale_of(const vrnlp *lp, int j) {
  return lp_is_scaled(lp) && lp->data->colscale_applied ? lp->data->colscale_applied[j] : 1.0;
}

// Levels by ascending score over the non-continuous columns (types 1 and 3).
void cost_levels(Environment *env, vrnlp *lp, int type, const char *t, double *score, int *index, int *priority) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  int k = 0;
  for (int j = 0; j < n; ++j) {
    score[j] = 0;
    // A skipped column keeps score 0 but is still sorted. If it is not continuous it still gets a
    // level below, so a zero cost does not leave it out of the order.
    if (t[j] == 'C' || !(std::fabs(d->obj[j]) > 1e-10)) continue;
    double s = std::fabs(d->obj[j]) * scale_of(lp, j);
    if (type == 3) s = d->matcnt[j] > 0 ? s / d->matcnt[j] : 0.0;
    score[j] = s;
    ++k;
  }
  int g = 1;
  if (k > 0) {
    for (int j = 0; j < n; ++j) index[j] = j;
    util_sort_index_by_double(n, score, index, env_counter(env));
    const double hi = score[index[n - 1]], lo = score[index[0]];
    // The tolerance is a quarter of the average score spread per costed column. Scores 1, 1.1 and
    // 4 give k = 3 and tau = 0.25, hence levels 1, 1 and 2.
    const double tau = (hi - lo) * 0.25 / k;
    int prev = -1;
    int level = 1;
    for (int q = 0; q < n; ++q) {
      const int j = index[q];
      if (t[j] == 'C') continue;
      // The comparison is with the preceding non-continuous column, not with the first of the
      // level, so a chain of small steps stays in one level however far it drifts.
      if (prev >= 0 && score[j] > score[prev] + tau) ++level;
      priority[j] = level;
      prev = j;
    }
    g = level;
  } else {
    for (int j = 0; j < n; ++j)
      if (t[j] != 'C') priority[j] = 1;
  }
  if (env->mip_params->mipdisplay) {
    msg_printf(env, env->channel_ptr[2], "Generated priority order by ");
    msg_printf(env, env->channel_ptr[2], type == 1 ? "decreasing cost.\n" : "increasing cost per coefficient count.\n");
  }
  // Type 3 reverses the levels so that the cheapest columns get the highest number. Zeros are
  // skipped because they mark columns outside the order and would otherwise become g + 1.
  if (type == 3)
    for (int j = 0; j < n; ++j)
      if (priority[j]) priority[j] = g - priority[j] + 1;
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
}

// Works in two passes because each priority depends on h, the largest range among integer columns
// with finite bounds.
void bound_levels(Environment *env, vrnlp *lp, const char *t, double *range, int *priority) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  double h = 0;
  for (int j = 0; j < n; ++j) {
    range[j] = 0;
    if (t[j] == 'B' || t[j] == 'S') {
      range[j] = 1;
    } else if (t[j] == 'I' || t[j] == 'N') {
      if (d->lb[j] > -1e20 && d->ub[j] < 1e20) {
        double l = d->lb[j] / scale_of(lp, j), u = d->ub[j] / scale_of(lp, j);
        if (u > 2.1e9) u = 1.05e9;
        if (l < -2.1e9) l = -1.05e9;
        range[j] = std::floor(u - l);
        h = std::max(h, range[j]);
      } else {
        // An unbounded column is kept out of h, which would otherwise swamp every other priority.
        range[j] = 1e20;
      }
    }
  }
  for (int j = 0; j < n; ++j) {
    // With finite ranges 3 and 10, h is 10: binaries get 12, the integer columns 9 and 2, and an
    // unbounded one 1.
    if (t[j] == 'B' || t[j] == 'S') priority[j] = static_cast<int>(h + 2);
    else if (t[j] == 'I' || t[j] == 'N') priority[j] = range[j] < 1e17 ? static_cast<int>(h + 2 - range[j]) : 1;
    else priority[j] = 0;
  }
  if (env->mip_params->mipdisplay)
    msg_printf(env, env->channel_ptr[2], "Generated priority order by increasing bound range.\n");
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
}

}  // namespace

int mip_generate_order(Environment *env, vrnlp *lp, int type, int *count, int **indices, int **priorities,
                       int **directions) {
  *count = 0;
  *indices = *priorities = *directions = nullptr;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (type < 1 || type > 3) return VRNERR_BAD_ARGUMENT;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  // At least one cell is requested, so a null pointer means failure even for a problem without
  // columns.
  const int64_t cells = std::max(n, 1);
  auto *score = static_cast<double *>(mem_alloc_array(env, cells, sizeof(double)));
  auto *index = static_cast<int *>(mem_alloc_array(env, cells, sizeof(int)));
  // Must start zeroed: cost_levels writes only non-continuous columns, and 0 means "not in the
  // order" when the entries are counted and copied.
  auto *priority = static_cast<int *>(mem_calloc(env->allocator, cells, sizeof(int)));
  char *types = static_cast<char *>(mem_alloc_array(env, cells, 1));
  int *oi = nullptr, *op = nullptr, *od = nullptr;
  if (!score || !index || !priority || !types) st = VRNERR_NO_MEMORY;
  if (!st) {
    // Works on a copy of the column types, since the flagging below writes into it. A problem
    // without types counts as all continuous.
    for (int j = 0; j < n; ++j) types[j] = d->ctype ? d->ctype[j] : 'C';
    if (type != 2) {
      if (d->sos) mip_flag_sos_members(types, d->sos, env_counter(env));
      if (d->gconstrs) gc_flag_constraint_columns(env, lp, types);
      cost_levels(env, lp, type, types, score, index, priority);
    } else {
      bound_levels(env, lp, types, score, priority);
    }
    int k = 0;
    for (int j = 0; j < n; ++j) k += priority[j] != 0;
    clk_charge(env_counter(env), static_cast<uint64_t>(n));
    // With k = 0 the arrays are still allocated and returned with status 0, so the caller frees
    // them even when the count is 0.
    oi = static_cast<int *>(mem_alloc_array(env, std::max(k, 1), sizeof(int)));
    op = static_cast<int *>(mem_alloc_array(env, std::max(k, 1), sizeof(int)));
    od = static_cast<int *>(mem_calloc(env->allocator, std::max(k, 1), sizeof(int)));
    if (!oi || !op || !od) {
      st = VRNERR_NO_MEMORY;
    } else {
      int q = 0;
      // Packs the dense priorities into parallel arrays, in ascending column order.
      for (int j = 0; j < n; ++j) {
        if (!priority[j]) continue;
        oi[q] = j;
        op[q] = priority[j];
        ++q;
      }
      *count = k;
    }
  }
  // The work arrays go on success and failure alike; the result arrays are freed only on failure.
  mem_free(env->allocator, &score);
  mem_free(env->allocator, &index);
  mem_free(env->allocator, &priority);
  mem_free(env->allocator, &types);
  if (st) {
    mem_free(env->allocator, &oi);
    mem_free(env->allocator, &op);
    mem_free(env->allocator, &od);
    *count = 0;
    return st;
  }
  *indices = oi;
  *priorities = op;
  *directions = od;
  return 0;
}

// The problem's MIP data reaches this entry through its table of MIP services
// (problem/model/services.h), filled once when the library is loaded.
namespace {
// Initializing this constant runs the lambda, whose assignment is the real purpose; the returned
// value merely gives the constant something to hold.
[[maybe_unused]] const bool kMipDataServiceInstalled = [] {
  mip_data_services.generate_order = mip_generate_order;
  return true;
}();
}  // namespace
