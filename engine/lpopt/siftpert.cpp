// siftpert: the bound perturbation of the sifting working problem.  When the
// working objective stops moving, the bounds of the working columns are
// widened by small random amounts; the first phase-2 optimum under the
// widened bounds removes them again.
#include <algorithm>
#include <cmath>

#include "lpopt/sifting.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Detects a stalled working objective and answers it with small random widenings of the working
// columns' bounds. Tracking counts successive objective values that barely differ, and starting
// acts once that count reaches the limit. While the perturbed arrays hang on the sifting state,
// tracking and starting do nothing and entering columns get widened bounds. Removal drops the
// arrays and has the working problem restored. Initialization must come first, since the other
// functions reach the state through the owner set here.
void opt_siftpert_init(Environment *, SiftPerturbation *p, SiftState *s) {
  p->owner = s;
  p->stall_limit = 2;
  p->magnitude = 1e-6;
  p->stall_count = 2;
  p->last_phase = -1;
  p->last_value = 1e75;
}

bool opt_siftpert_active(const SiftPerturbation *p) { return p->owner && p->owner->pert_lower; }

int opt_siftpert_track(Environment *env, SiftPerturbation *p) {
  SiftState *s = p->owner;
  if (opt_siftpert_active(p)) return 0;
  // A phase change only resets the history. The 1e75 makes the next objective count as movement,
  // so with a limit of 2 and a constant objective of 10, the following call records 10 and the two
  // after it raise the count to 2.
  if (s->phase != p->last_phase) {
    p->last_phase = s->phase;
    p->last_value = 1e75;
    p->stall_count = 0;
    return 0;
  }
  int st = 0;
  double v = opt_sift_objective(env, s, &st);
  if (st) return 0;  // no working solution: nothing to compare
  if (std::fabs(p->last_value - v) > p->magnitude) {
    p->stall_count = 0;
    p->last_value = v;
  } else if (p->stall_count < p->stall_limit) {
    ++p->stall_count;
    p->last_value = v;
  }
  return 0;
}

int opt_siftpert_start(Environment *env, SiftPerturbation *p) {
  SiftState *s = p->owner;
  if (opt_siftpert_active(p) || p->stall_count < p->stall_limit) return 0;
  const int n = s->n;
  double *block = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(n));
  if (!block) return 1001;
  s->pert_lower = block;
  s->pert_upper = block + n;
  // 2 units per column, 2 more per bound shifted.
  uint64_t units = 2u * static_cast<uint64_t>(n);
  for (int j = 0; j < n; ++j) {
    bool in = s->position[j] >= 0;
    if (in) units += 2u * ((s->lb[j] > -1e20) + (s->ub[j] < 1e20));
    // Columns outside the working set keep their exact bounds; that equality later tells
    // opt_siftpert_new_bounds they have not been shifted yet. Infinite bounds draw no random
    // number.
    s->pert_lower[j] = in && s->lb[j] > -1e20 ? s->lb[j] - util_random_double(env) * p->magnitude : s->lb[j];
    s->pert_upper[j] = in && s->ub[j] < 1e20 ? s->ub[j] + util_random_double(env) * p->magnitude : s->ub[j];
  }
  clk_charge(env_counter(env), units);
  // The first m working positions hold the artificial columns, so only positions from m on have an
  // origin usable as a column index.
  if (s->work && s->work_count > s->m) {
    const int cnt = s->work_count - s->m;
    int *idx = mem_alloc_n<int>(env, cnt);
    double *val = mem_alloc_n<double>(env, cnt);
    char *let = mem_alloc_n<char>(env, cnt);
    int st = (!idx || !val || !let) ? 1001 : 0;
    if (st == 0) {
      clk_charge(env_counter(env), 2u * static_cast<uint64_t>(cnt));  // the two bound lists
      for (int q = 0; q < cnt; ++q) {
        idx[q] = s->m + q;
        val[q] = s->pert_lower[s->origin[s->m + q]];
        let[q] = 'L';
      }
      st = lp_chg_bounds(env, s->work, cnt, idx, let, val);
      if (st == 0) {
        for (int q = 0; q < cnt; ++q) {
          val[q] = s->pert_upper[s->origin[s->m + q]];
          let[q] = 'U';
        }
        st = lp_chg_bounds(env, s->work, cnt, idx, let, val);
      }
    }
    mem_free_ptr(env->allocator, &idx);
    mem_free_ptr(env->allocator, &val);
    mem_free_ptr(env->allocator, &let);
    if (st) return st;
  }
  // Each start and each removal halves the magnitude and doubles the limit, so perturbations get
  // smaller and rarer: 1e-6 and 2 become 5e-7 and 4 here, then 2.5e-7 and 8 on removal.
  p->magnitude *= 0.5;
  p->stall_limit *= 2;
  p->last_phase = s->phase;
  p->last_value = 1e75;
  p->stall_count = 0;
  // A nonzero siftalg keeps the current method.
  if (s->method != 4 && env->lp_params->siftalg == 0) s->method = 4;
  if (env->lp_params->siftdisplay != 0) msg_printf(env, env->channel_ptr[2], "Sifting perturbation started\n");
  return 0;
}

void opt_siftpert_new_bounds(Environment *env, SiftPerturbation *p, int count, const int *entries, double *lower,
                             double *upper) {
  SiftState *s = p->owner;
  const bool on = opt_siftpert_active(p);
  if (count > 0) clk_charge(env_counter(env), (on ? 3u : 1u) * static_cast<uint64_t>(count));
  for (int e = 0; e < count; ++e) {
    int j = entries[e];
    // Negative entries are artificial columns, fixed at zero.
    if (j < 0) {
      lower[e] = upper[e] = 0.0;
      continue;
    }
    if (!on) {
      lower[e] = s->lb[j];
      upper[e] = s->ub[j];
      continue;
    }
    // A column that was shifted earlier and enters again keeps its shifted bound instead of
    // drifting further out.
    if (s->pert_lower[j] == s->lb[j] && s->lb[j] > -1e20)
      s->pert_lower[j] = s->lb[j] - util_random_double(env) * p->magnitude;
    if (s->pert_upper[j] == s->ub[j] && s->ub[j] < 1e20)
      s->pert_upper[j] = s->ub[j] + util_random_double(env) * p->magnitude;
    lower[e] = s->pert_lower[j];
    upper[e] = s->pert_upper[j];
  }
}

int opt_siftpert_remove(Environment *env, SiftPerturbation *p) {
  SiftState *s = p->owner;
  if (!opt_siftpert_active(p)) return 0;
  // Freed before the restore, so that the perturbation no longer counts as active while the work
  // is restored.
  opt_siftpert_free(env, p);
  p->magnitude *= 0.5;
  p->stall_limit *= 2;
  if (env->lp_params->siftdisplay != 0) msg_printf(env, env->channel_ptr[2], "Removing sifting perturbation\n");
  return opt_sift_restore_work(env, s);
}

void opt_siftpert_free(Environment *env, SiftPerturbation *p) {
  SiftState *s = p->owner;
  if (!s || !s->pert_lower) return;
  mem_free_ptr(env->allocator, &s->pert_lower);
  // Points into the block just freed, so it is cleared and not freed itself.
  s->pert_upper = nullptr;
}
