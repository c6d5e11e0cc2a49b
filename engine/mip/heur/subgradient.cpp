// subgradient: the subgradient optimizer and the linked index list (see
// subgradient.h).
#include "mip/heur/subgradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/runtime.h"

namespace {

// n doubles rounded up to whole 16-byte units.
size_t padded(int n) { return (static_cast<size_t>(std::max(n, 1)) + 1) & ~static_cast<size_t>(1); }

}  // namespace

int heur_subgradient_maximize(Environment *env, LagrangianOracle oracle, void *data, int n, double *u,
                              const char *sense, double target, double *best, double *step, int64_t iteration_limit) {
  WorkCounter *wc = env_counter(env);
  if (!wc) wc = clk_get_default_counter();
  *best = -1e75;
  double mu = step ? *step : 0.1;
  const size_t block = padded(n);
  // One allocation holds four blocks of equal size: the current multipliers, the subgradient at
  // the best point, the current subgradient and the previous direction. padded(5) is 6, which
  // keeps each block a whole number of 16-byte units.
  auto *storage = static_cast<double *>(mem_alloc(env->allocator, 4 * block * sizeof(double)));
  if (!storage) return VRNERR_NO_MEMORY;
  double *cur = storage, *best_g = storage + block, *g = storage + 2 * block, *d = storage + 3 * block;
  uint64_t work = 2 * static_cast<uint64_t>(std::max(n, 0));
  if (n > 0) std::memcpy(cur, u, sizeof(double) * static_cast<size_t>(n));
  const double tol = env->lp_params->epopt;
  double win_max = -1e75, win_min = 1e75;
  bool has_previous = false;
  int st = 0;
  const uint64_t un = static_cast<uint64_t>(std::max(n, 0));
  for (int64_t k = 0; k < iteration_limit; ++k) {
    // 1. A stop request.
    if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) break;
    // 2. The oracle.
    double v = 0;
    if ((st = oracle(data, n, cur, sense, g, &v, wc))) break;
    // 3. The best point so far goes to the caller.
    if (v > *best) {
      *best = v;
      if (un) {
        std::memcpy(u, cur, sizeof(double) * un);
        std::memcpy(best_g, g, sizeof(double) * un);
      }
      work += 4 * un;
    }
    // 4, 5. The spread of the last 20 values adapts the step factor.
    win_max = std::max(win_max, v);
    win_min = std::min(win_min, v);
    if (k > 0 && k % 20 == 0) {
      // Example: values between 80 and 100 give r = 0.2, which halves mu and goes back to the best
      // point; values between 99.95 and 100 give r = 0.0005, which lets mu grow by half, up to
      // 0.1.
      const double r = std::fabs(win_max - win_min) / std::max(1.0, std::fabs(win_max));
      if (r > 0.1) {
        mu /= 2;
        if (un) {
          std::memcpy(cur, u, sizeof(double) * un);
          std::memcpy(g, best_g, sizeof(double) * un);
        }
        // cur, g and v have to describe the same point, since the step below combines target - v
        // with g; the old direction belongs to the abandoned path and is forgotten.
        v = *best;
        has_previous = false;
        work += 4 * un;
      } else if (r < 0.001) {
        mu = std::min(1.5 * mu, 0.1);
      }
      win_max = -1e75;
      win_min = 1e75;
    }
    // 6. Projection of the components at a sign bound.
    bool zeroed = false;
    for (int i = 0; i < n; ++i) {
      if (std::fabs(cur[i]) > tol) continue;
      work += 2;
      // A component at its sign bound that points outward would be clamped anyway; zeroed, it no
      // longer enlarges gg and so no longer shortens the step of the other components.
      if ((sense[i] == 'P' && g[i] < tol) || (sense[i] == 'N' && g[i] > tol)) {
        zeroed = true;
        g[i] = 0;
      }
    }
    work += un;
    // 7. Deflection of a direction that turns back.
    if (!zeroed && has_previous) {
      double s = 0, dd = 0;
      for (int i = 0; i < n; ++i) {
        s += g[i] * d[i];
        dd += d[i] * d[i];
      }
      work += 2 * un;
      if (s < -tol && dd > 0) {
        // With s = -2 and dd = 4, f is -0.75, so g gains 0.75 d and its product with d turns from
        // -2 to 1. The factor 1.5 leaves that product at -0.5 s, which is positive.
        const double f = 1.5 * s / dd;
        for (int i = 0; i < n; ++i) g[i] -= f * d[i];
        work += 3 * un;
      }
    }
    // 8.
    if (un) std::memcpy(d, g, sizeof(double) * un);
    has_previous = true;
    work += 2 * un;
    // 9. The Polyak step.
    double gg = 0;
    for (int i = 0; i < n; ++i) gg += g[i] * g[i];
    work += un;
    // With target 100, v 90, mu 0.1 and gg 4 the step is min(10, 0.25) = 0.25. It is at most 0
    // once v reaches target, and 0 for a nearly zero subgradient; both end the loop.
    const double t = gg >= tol ? std::min(0.1 * std::max(1.0, std::fabs(target)), (target - v) * mu / gg) : 0.0;
    if (t <= tol) break;
    // 10. The step, clamped to the signs.
    for (int i = 0; i < n; ++i) {
      double x = cur[i] + t * g[i];
      if (sense[i] == 'P') x = std::max(0.0, x);
      else if (sense[i] == 'N') x = std::min(0.0, x);
      cur[i] = x;
    }
    work += 3 * un;
  }
  if (step) *step = mu;
  clk_charge(wc, work);
  mem_free(env->allocator, &storage);
  return st;
}

int heur_list_create(Environment *env, int n, LinkedIndexList **out) {
  *out = nullptr;
  const size_t count = static_cast<size_t>(std::max(n, 0)) + 1;
  // The header is rounded up to 16 bytes and the two arrays follow it in the same block, so one
  // mem_free releases the list.
  const size_t header = (sizeof(LinkedIndexList) + 15) & ~static_cast<size_t>(15);
  auto *block = static_cast<char *>(mem_alloc(env->allocator, header + 2 * count * sizeof(int32_t)));
  if (!block) return VRNERR_NO_MEMORY;
  auto *list = reinterpret_cast<LinkedIndexList *>(block);
  list->capacity = std::max(n, 0);
  list->next = reinterpret_cast<int32_t *>(block + header);
  list->prev = list->next + count;
  list->size = 0;
  // A link to itself marks a non-member; the sentinel linked to itself is the empty list.
  for (size_t i = 0; i < count; ++i) list->next[i] = list->prev[i] = static_cast<int32_t>(i);
  clk_charge(env_counter(env), 2 * count);
  *out = list;
  return 0;
}

void heur_list_free(Environment *env, LinkedIndexList **list_p) {
  if (!list_p || !*list_p) return;
  mem_free(env->allocator, list_p);
}

void heur_list_clear(LinkedIndexList *list, WorkCounter *counter) {
  const int s = list->capacity;
  uint64_t work = 0;
  for (int i = list->next[s]; i != s;) {
    // Read before the node is linked to itself, or the walk would stay at i.
    const int following = list->next[i];
    list->next[i] = list->prev[i] = i;
    i = following;
    work += 5;
  }
  list->next[s] = list->prev[s] = s;
  list->size = 0;
  if (work) clk_charge(counter, work);
}

void heur_list_push_front(LinkedIndexList *list, int i) {
  if (list->next[i] != i) return;
  const int s = list->capacity, first = list->next[s];
  list->next[s] = i;
  list->prev[i] = s;
  list->next[i] = first;
  list->prev[first] = i;
  ++list->size;
}

void heur_list_push_back(LinkedIndexList *list, int i) {
  if (list->next[i] != i) return;
  const int s = list->capacity, last = list->prev[s];
  list->prev[s] = i;
  list->next[i] = s;
  list->prev[i] = last;
  list->next[last] = i;
  ++list->size;
}

void heur_list_remove(LinkedIndexList *list, int i) {
  // i has to be below capacity: in a non-empty list the sentinel gets past this test, and
  // unlinking it would break the ring.
  if (list->next[i] == i) return;
  const int a = list->prev[i], b = list->next[i];
  list->next[a] = b;
  list->prev[b] = a;
  list->next[i] = list->prev[i] = i;
  --list->size;
}
