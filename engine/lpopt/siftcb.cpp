// siftcb: the functions of a sifting callback (see siftcb.h).
#include "lpopt/siftcb.h"

#include "lpopt/vrnsift.h"
#include "problem/load.h"
#include "problem/solution.h"
#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "runtime/util.h"

namespace {

constexpr int kBadArgument = 1003;
constexpr int kNullPointer = 1004;
constexpr int kNoEnvironment = 1002;
constexpr int kIndexRange = 1200;

Environment *resolve(const vrnenv *h) {
  if (!h || h->magic != ENV_MAGIC || h->locality != ENV_LOCAL) return nullptr;
  return h->served;
}

// The environment of a handle and the state it is handed: the state must be
// the one whose callback runs in that environment, before anything of it is
// read; then the environment is checked with the state's problem.
int check(const vrnenv *h, SiftState *s, Environment **env) {
  *env = resolve(h);
  if (!*env) return kNoEnvironment;
  if (!s) return kNullPointer;
  if ((*env)->running_sift != s) return kBadArgument;
  return env_check(*env, s->problem);
}

int report(Environment *env, int st) {
  if (st && env) err_report(env, &st);
  return st;
}

// The working reduced costs or values of all working columns.
int working_values(Environment *env, SiftState *s, double *out, bool reduced_costs) {
  if (s->work_count <= 0) return 0;
  return reduced_costs ? lp_get_dj(env, s->work, out, 0, s->work_count - 1)
                       : lp_get_x(env, s->work, out, 0, s->work_count - 1);
}

// A column list from a callback: every entry a column of the problem, each once.
int check_column_list(SiftState *s, const int *list, int count) {
  if (!list) return kNullPointer;
  int st = 0;
  int e = 0;
  for (; e < count; ++e) {
    int j = list[e];
    if (j < 0 || j >= s->n || s->mark[j]) {
      st = kIndexRange;
      break;
    }
    s->mark[j] = 1;
  }
  for (int k = 0; k < e; ++k) s->mark[list[k]] = 0;
  return st;
}

}  // namespace

int opt_sift_set_user_callback(Environment *env, SiftCallback fn, void *handle) {
  if (!env || !env->lp_params) return kNoEnvironment;
  env->lp_params->callbacks.sift.func = reinterpret_cast<CallbackFn>(fn);
  env->lp_params->callbacks.sift.handle = fn ? handle : nullptr;
  return 0;
}

// ---- Internal forms

int opt_sift_get_dj(Environment *env, SiftState *s, double *dj, int begin, int end) {
  if (begin > end) return 0;
  if (!dj) return kNullPointer;
  if (!util_check_begin_end(env, "VRNsiftgetdj", begin, end, 0, s->n)) return kIndexRange;
  const int m = s->m, k = s->work_count;
  double *pi = mem_alloc_n<double>(env, static_cast<int64_t>(m) + k + 1);
  if (!pi) return 1001;
  double *wdj = pi + m;
  int st = m > 0 && s->work ? lp_get_pi(env, s->work, pi, 0, m - 1) : 0;
  if (!st) st = working_values(env, s, wdj, true);
  if (!st) {
    uint64_t units = 0;
    for (int j = begin; j <= end; ++j) {
      const int p = s->position[j];
      if (p >= 0) {
        dj[j - begin] = wdj[p];
        continue;
      }
      double d = s->phase == 1 ? 0.0 : s->obj[j];
      for (int64_t q = s->cbeg[j]; q < s->cbeg[j + 1]; ++q) d -= pi[s->cind[q]] * s->cval[q];
      dj[j - begin] = d;
      units += 3u * static_cast<uint64_t>(s->cbeg[j + 1] - s->cbeg[j]);
    }
    clk_charge(env_counter(env), units + 3u * static_cast<uint64_t>(end - begin + 1));
  }
  mem_free(env->allocator, &pi);
  return st;
}

int opt_sift_get_x(Environment *env, SiftState *s, double *x, int begin, int end) {
  if (begin > end) return 0;
  if (!x) return kNullPointer;
  if (!util_check_begin_end(env, "VRNsiftgetx", begin, end, 0, s->n)) return kIndexRange;
  double *wx = mem_alloc_n<double>(env, static_cast<int64_t>(s->work_count) + 1);
  if (!wx) return 1001;
  int st = working_values(env, s, wx, false);
  if (!st) {
    for (int j = begin; j <= end; ++j) {
      double v = 0.0;
      switch (s->outside_status[j]) {
        case 1: v = s->position[j] >= 0 ? wx[s->position[j]] : 0.0; break;
        case 0: v = s->lb[j]; break;
        case 2: v = s->ub[j]; break;
        default: v = 0.0; break;
      }
      x[j - begin] = v;
    }
    clk_charge(env_counter(env), 3u * static_cast<uint64_t>(end - begin + 1));
  }
  mem_free(env->allocator, &wx);
  return st;
}

int opt_sift_get_pi(Environment *env, SiftState *s, double *pi, int begin, int end) {
  if (begin > end) return 0;
  if (!pi) return kNullPointer;
  if (!util_check_begin_end(env, "VRNsiftgetpi", begin, end, 0, s->m)) return kIndexRange;
  return s->work ? lp_get_pi(env, s->work, pi, begin, end) : 1217;
}

int opt_sift_get_slack(Environment *env, SiftState *s, double *slack, int begin, int end) {
  if (begin > end) return 0;
  if (!slack) return kNullPointer;
  if (!util_check_begin_end(env, "VRNsiftgetslack", begin, end, 0, s->m)) return kIndexRange;
  return s->work ? lp_get_slack(env, s->work, slack, begin, end) : 1217;
}

int opt_sift_get_objval(Environment *env, SiftState *s, double *objval) {
  if (!objval) return kNullPointer;
  int st = 0;
  double z = opt_sift_objective(env, s, &st);
  if (!st) *objval = z;
  return st;
}

int opt_sift_del_cols(Environment *env, SiftState *s, const int *list, int count) {
  if (count < 1) return 0;
  int st = check_column_list(s, list, count);
  if (!st) st = opt_sift_delete_columns(env, s, list, count);
  if (!st) {
    s->changed = 1;
    s->deleted += count;
  }
  return st;
}

int opt_sift_add_cols(Environment *env, SiftState *s, const int *list, int count) {
  if (count < 1) return 0;
  int st = check_column_list(s, list, count);
  if (!st) st = opt_sift_add_columns(env, s, list, count);
  if (!st) {
    s->changed = 1;
    s->added += count;
  }
  return st;
}

int opt_sift_set_method(Environment *, SiftState *s, int method) {
  if (method < 0 || method > 6) return kBadArgument;
  if (method != s->method) {
    s->method = method;
    s->changed = 1;
  }
  return 0;
}

// ---- Exported forms

int opt_sift_api_get_phase(const vrnenv *h, SiftState *s) {
  Environment *env = nullptr;
  return check(h, s, &env) ? -1 : s->phase;
}

int opt_sift_api_get_num_rows(const vrnenv *h, SiftState *s) {
  Environment *env = nullptr;
  return check(h, s, &env) ? -1 : s->m;
}

int opt_sift_api_get_num_cols(const vrnenv *h, SiftState *s) {
  Environment *env = nullptr;
  return check(h, s, &env) ? -1 : s->n;
}

int opt_sift_api_get_objval(const vrnenv *h, SiftState *s, double *objval) {
  Environment *env = nullptr;
  int st = check(h, s, &env);
  if (st == kNoEnvironment) return st;
  if (!st) st = opt_sift_get_objval(env, s, objval);
  return report(env, st);
}

int opt_sift_api_get_dj(const vrnenv *h, SiftState *s, double *dj, int begin, int end) {
  Environment *env = nullptr;
  int st = check(h, s, &env);
  if (!st) st = opt_sift_get_dj(env, s, dj, begin, end);
  return report(env, st);
}

int opt_sift_api_get_x(const vrnenv *h, SiftState *s, double *x, int begin, int end) {
  Environment *env = nullptr;
  int st = check(h, s, &env);
  if (!st) st = opt_sift_get_x(env, s, x, begin, end);
  return report(env, st);
}

int opt_sift_api_get_pi(const vrnenv *h, SiftState *s, double *pi, int begin, int end) {
  Environment *env = nullptr;
  int st = check(h, s, &env);
  if (!st) st = opt_sift_get_pi(env, s, pi, begin, end);
  return report(env, st);
}

int opt_sift_api_get_slack(const vrnenv *h, SiftState *s, double *slack, int begin, int end) {
  Environment *env = nullptr;
  int st = check(h, s, &env);
  if (!st) st = opt_sift_get_slack(env, s, slack, begin, end);
  return report(env, st);
}

int opt_sift_api_del_cols(const vrnenv *h, SiftState *s, const int *list, int count) {
  Environment *env = nullptr;
  int st = check(h, s, &env);
  if (!st) st = opt_sift_del_cols(env, s, list, count);
  return report(env, st);
}

int opt_sift_api_add_cols(const vrnenv *h, SiftState *s, const int *list, int count) {
  Environment *env = nullptr;
  int st = check(h, s, &env);
  if (!st) st = opt_sift_add_cols(env, s, list, count);
  return report(env, st);
}

int opt_sift_api_set_method(const vrnenv *h, SiftState *s, int method) {
  Environment *env = nullptr;
  int st = check(h, s, &env);
  if (!st) st = opt_sift_set_method(env, s, method);
  return report(env, st);
}
