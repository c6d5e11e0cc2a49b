// cut_reference: the reference check of separated cuts and bounds (see
// cut_reference.h).
//
// The point and the counters are process-wide, like the reference check of
// presolve: a diagnostic for a checked solve, read by the tests.  The point is
// set and cleared by the solve that owns it; the checks only read it.
#include "mip/pools/cut_reference.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "mip/pools/cut_pool.h"
#include "runtime/runtime.h"

namespace {

struct ReferencePoint {
  std::mutex lock;            // guards setting and clearing
  Allocator *allocator = nullptr;
  double *x = nullptr;        // [n] the point
  int n = 0;
};

ReferencePoint g_reference;
std::atomic<const double *> g_point{nullptr};
std::atomic<int> g_point_n{0};
std::atomic<long long> g_violations[CUT_TYPE_COUNT];
std::atomic<long long> g_checked{0};

constexpr double kTolerance = 1e-6;

void count_violation(Environment *env, int type, const char *what, double amount) {
  const int t = (type >= 0 && type < CUT_TYPE_COUNT) ? type : CUT_TYPE_COUNT - 1;
  g_violations[t].fetch_add(1);
  const char *name = cut_type_name(t);
  if (env && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1],
               "Warning: reference check: a %s of cut family \"%s\" violates the reference point by %g.\n", what, name && *name ? name : "?", amount);
}

}  // namespace

int cut_reference_set(Environment *env, const double *x, int n) {
  std::lock_guard<std::mutex> guard(g_reference.lock);
  g_point.store(nullptr);
  g_point_n.store(0);
  if (g_reference.x) mem_free(g_reference.allocator, &g_reference.x);
  g_reference.n = 0;
  if (!x || n <= 0) return 0;
  double *copy = mem_alloc_n<double>(env, n);
  if (!copy) return 1001;
  std::copy(x, x + n, copy);
  g_reference.allocator = env->allocator;
  g_reference.x = copy;
  g_reference.n = n;
  g_point_n.store(n);
  g_point.store(copy);
  return 0;
}

void cut_reference_clear() {
  std::lock_guard<std::mutex> guard(g_reference.lock);
  g_point.store(nullptr);
  g_point_n.store(0);
  if (g_reference.x) mem_free(g_reference.allocator, &g_reference.x);
  g_reference.n = 0;
}

int cut_reference_active() { return g_point.load() != nullptr; }

int cut_reference_check_cut(Environment *env, int type, int nnz, const int32_t *ind, const double *val, char sense,
                            double rhs) {
  const double *x = g_point.load();
  if (!x) return 0;
  // A sub-MIP (a lifting or heuristic sub-problem) has columns of its own.
  if (env && env->sub_mip_depth > 0) return 0;
  // Node-local rows hold only in their subtree: they are not checked.
  if (type == CUT_LOCAL || type == CUT_LOCALIMPLBD || type == CUT_LOCALCOVER || type == CUT_NODE) return 0;
  const int n = g_point_n.load();
  double lhs = 0;
  for (int k = 0; k < nnz; ++k) {
    if (ind[k] < 0 || ind[k] >= n) return 0;   // a column the point does not cover
    lhs += val[k] * x[ind[k]];
  }
  g_checked.fetch_add(1);
  const double tol = kTolerance * std::max(1.0, std::fabs(rhs));
  double excess = 0;
  if (sense == 'G') {
    excess = rhs - lhs;
  } else {
    excess = lhs - rhs;
    if (sense == 'E') excess = std::max(excess, rhs - lhs);
  }
  if (!(excess <= tol)) {
    count_violation(env, type, "cut", excess);
    return 1;
  }
  return 0;
}

int cut_reference_check_bounds(Environment *env, int type, const double *lower, const double *upper, int n) {
  const double *x = g_point.load();
  if (!x || (env && env->sub_mip_depth > 0)) return 0;
  const int m = std::min(n, g_point_n.load());
  int bad = 0;
  for (int j = 0; j < m; ++j) {
    const double v = x[j];
    const double lo = lower ? lower[j] : -1e75, up = upper ? upper[j] : 1e75;
    const double excess = std::max(lo - v, v - up);
    if (excess > kTolerance * std::max(1.0, std::fabs(v))) {
      count_violation(env, type, "global bound", excess);
      ++bad;
    }
  }
  return bad;
}

int cut_reference_bound_violations(const double *lower, const double *upper, int n) {
  const double *x = g_point.load();
  if (!x) return 0;
  const int m = std::min(n, g_point_n.load());
  int bad = 0;
  for (int j = 0; j < m; ++j) {
    const double v = x[j];
    const double lo = lower ? lower[j] : -1e75, up = upper ? upper[j] : 1e75;
    bad += std::max(lo - v, v - up) > kTolerance * std::max(1.0, std::fabs(v));
  }
  return bad;
}

long long cut_reference_violation_count(int type) {
  if (type < 0 || type >= CUT_TYPE_COUNT) return 0;
  return g_violations[type].load();
}

long long cut_reference_violation_total() {
  long long total = 0;
  for (const auto &v : g_violations) total += v.load();
  return total;
}

long long cut_reference_checked_total() { return g_checked.load(); }
