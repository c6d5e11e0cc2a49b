// siftcb: the functions of a sifting callback and the default column
// selection (see siftcb.h).
//
// The default selection is the callback of every sifting run without one of
// the user's.  An outside column is attractive when its reduced cost in the
// minimisation sense, v = sigma d_j, points into its box: v below -tol at its
// lower bound or free, above tol at its upper bound or free (tol the
// optimality tolerance; in phase 1 far smaller thresholds).  When more
// columns are attractive than one sifting iteration may add, each gets the
// score -|d_j / w_j| / (len_j + 1) and those with the smallest scores enter,
// after a bonus for the best-scored column of every row that the working
// solution violates (phase 1) or whose dual is nonzero (phase 2).  After a
// phase change the unprotected working columns that sit at a bound their
// reduced cost keeps them at are deletion candidates, and nine tenths of them
// leave, the best scores first.  The weights w_j start at |c_j| and move after
// every addition: with V the smallest w_j / (|d_j| + w_j) over the entering
// columns, w_j becomes (1 - V) w_j plus or minus V d_j (never below 1e-10).
#include "lpopt/siftcb.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lpopt/sifting.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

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

// A column list from a callback: every entry a column of the problem, each
// once (2 units per entry checked).
int check_column_list(Environment *env, SiftState *s, const int *list, int count) {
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
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(e));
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

namespace {

// The working set without, or with, the columns of a list of distinct problem
// columns, counted in the state.
int delete_listed(Environment *env, SiftState *s, const int *list, int count) {
  const int st = opt_sift_delete_columns(env, s, list, count);
  if (!st) {
    s->changed = 1;
    s->deleted += count;
  }
  return st;
}

int add_listed(Environment *env, SiftState *s, const int *list, int count) {
  const int st = opt_sift_add_columns(env, s, list, count);
  if (!st) {
    s->changed = 1;
    s->added += count;
  }
  return st;
}

}  // namespace

int opt_sift_del_cols(Environment *env, SiftState *s, const int *list, int count) {
  if (count < 1) return 0;
  const int st = check_column_list(env, s, list, count);
  return st ? st : delete_listed(env, s, list, count);
}

int opt_sift_add_cols(Environment *env, SiftState *s, const int *list, int count) {
  if (count < 1) return 0;
  const int st = check_column_list(env, s, list, count);
  return st ? st : add_listed(env, s, list, count);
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

// ---- Callback installation and the default selection

namespace {

// The default selection's record: five arrays of one capacity and the phase
// of the previous call.
struct DefaultRecord {
  int64_t capacity;  // length of each array
  double *work;      // working values of the working positions
  double *dj;        // reduced costs of all problem columns
  double *score;     // scores of the candidate columns (0 for the others)
  double *weight;    // pricing weight per problem column, kept across calls
  int *cand;         // attractive columns from the front, deletion candidates from the back
  int prev_phase;    // phase at the previous call
};

void free_arrays(Environment *env, DefaultRecord *r) {
  mem_free_ptr(env->allocator, &r->work);
  mem_free_ptr(env->allocator, &r->dj);
  mem_free_ptr(env->allocator, &r->score);
  mem_free_ptr(env->allocator, &r->weight);
  mem_free_ptr(env->allocator, &r->cand);
  r->capacity = 0;
}

// Grows the record to hold at least cap entries per array (1001 with the
// record unchanged when an allocation fails).
int grow(Environment *env, DefaultRecord *r, int64_t cap) {
  if (r->capacity >= cap) return 0;
  double *w = mem_alloc_n<double>(env, cap), *d = mem_alloc_n<double>(env, cap),
         *sc = mem_alloc_n<double>(env, cap), *wt = mem_alloc_n<double>(env, cap);
  int *c = mem_alloc_n<int>(env, cap);
  if (!w || !d || !sc || !wt || !c) {
    mem_free_ptr(env->allocator, &w);
    mem_free_ptr(env->allocator, &d);
    mem_free_ptr(env->allocator, &sc);
    mem_free_ptr(env->allocator, &wt);
    mem_free_ptr(env->allocator, &c);
    return 1001;
  }
  free_arrays(env, r);
  r->work = w;
  r->dj = d;
  r->score = sc;
  r->weight = wt;
  r->cand = c;
  r->capacity = cap;
  return 0;
}

// The record sized for the state's columns and rows, each column's weight
// the magnitude of its cost (at least 1e-10).
int start_record(Environment *env, DefaultRecord *r, const SiftState *s, WorkCounter *counter) {
  const int n = s->n;
  int st = grow(env, r, static_cast<int64_t>(n) + s->m);
  if (st) return st;
  for (int j = 0; j < n; ++j) r->weight[j] = std::max(1e-10, std::fabs(s->obj[j]));
  clk_charge(counter, 2u * static_cast<uint64_t>(n));
  return 0;
}

bool installed_default(const SiftState *s) { return s->pricing == &opt_sift_default_callback; }

// Columns added per sifting iteration, by the number of problem columns.
int addition_limit(int n) {
  if (n < 10000) return 500;
  if (n < 100000) return 1000;
  if (n < 1000000) return 5000;
  if (n < 10000000) return 10000;
  return 20000;
}

// Hoare partition of list[lo..hi] around the score at position k, narrowed
// until k is in place.
void select_range(int *list, const double *score, int lo, int hi, int k, uint64_t *units) {
  while (lo < hi) {
    const double pivot = score[list[k]];
    int i = lo, j = hi;
    while (i <= j) {
      while ((*units += 2, score[list[i]] < pivot)) ++i;
      while ((*units += 2, score[list[j]] > pivot)) --j;
      if (i <= j) {
        std::swap(list[i], list[j]);
        ++i;
        --j;
      }
    }
    if (k <= j) hi = j;
    else if (k >= i) lo = i;
    else return;
  }
}

}  // namespace

void opt_sift_select_smallest(int *list, const double *score, int count, int k, WorkCounter *counter) {
  if (k < 0 || k >= count) return;
  uint64_t units = 0;
  select_range(list, score, 0, count - 1, k, &units);
  clk_charge(counter, units);
}

void *opt_sift_new_default_record(Environment *env) {
  return mem_calloc(env->allocator, 1, sizeof(DefaultRecord));
}

void opt_sift_free_default_record(Environment *env, void **record) {
  if (!record || !*record) return;
  free_arrays(env, static_cast<DefaultRecord *>(*record));
  mem_free(env->allocator, record);
}

int opt_sift_set_callback(Environment *env, SiftState *s, SiftCallback fn, void *handle) {
  if (installed_default(s) && fn != &opt_sift_default_callback) {
    opt_sift_free_default_record(env, &s->pricing_data);
    s->pricing = nullptr;
  }
  if (fn && fn != &opt_sift_default_callback) {
    s->pricing = fn;
    s->pricing_data = handle;
    return 0;
  }
  if (installed_default(s)) return 0;  // the default keeps its record
  void *record = opt_sift_new_default_record(env);
  if (!record) return 1001;
  s->pricing = &opt_sift_default_callback;
  s->pricing_data = record;
  return 0;
}

void opt_sift_get_callback(const SiftState *s, SiftCallback *fn, void **handle) {
  if (fn) *fn = s->pricing;
  if (handle) *handle = s->pricing_data;
}

int opt_sift_default_callback(Environment *env, SiftState *s, int, void *handle) {
  if (!env || env->magic != ENV_MAGIC || env->locality != ENV_LOCAL || !env->served) return kNoEnvironment;
  env = env->served;
  auto *r = static_cast<DefaultRecord *>(handle);
  if (!r || !s) return kNullPointer;
  WorkCounter *counter = env_counter(env);
  const int n = s->n, m = s->m;
  const double eps_p = env->lp_params->eprhs, eps_d = env->lp_params->epopt;
  const double sigma = s->phase == 1 ? 1.0 : static_cast<double>(s->objsen);
  // Thresholds of attractiveness.
  double low = -eps_d, high = eps_d;
  if (s->phase == 1) {
    if (s->phase1_iterations < s->iterations) low = high = 1e-16 * eps_d;
    else {
      low = -0.001 * eps_d;
      high = 0.001 * eps_d;
    }
  }
  // The first call prepares the record; a record that missed it starts
  // its weights now.
  if (s->phase == 0) {
    r->prev_phase = 0;
    return start_record(env, r, s, counter);
  }
  if (r->capacity < static_cast<int64_t>(n) + m) {
    int st = start_record(env, r, s, counter);
    if (st) return st;
  }
  // Reduced costs of all columns, the working values, the phase change.
  int st = n > 0 ? opt_sift_get_dj(env, s, r->dj, 0, n - 1) : 0;
  if (st) return st;
  int *wstat = nullptr, *rstat = nullptr;
  bool have_basis = false;
  if (s->work_count > 0) {
    if ((st = working_values(env, s, r->work, false))) return st;
    wstat = mem_alloc_n<int>(env, s->work_count);
    rstat = mem_alloc_n<int>(env, static_cast<int64_t>(m) + 1);
    if (!wstat || !rstat) st = 1001;
    else have_basis = lp_get_basis(env, s->work, wstat, rstat) == 0;
  }
  const bool phase_changed = s->phase != r->prev_phase;
  r->prev_phase = s->phase;
  // The scan: attractive outside columns from the front, deletion
  // candidates from the back.
  const int limit = addition_limit(n);
  int front = 0, back = n;
  if (!st) {
    for (int j = 0; j < n; ++j) {
      const double v = sigma * r->dj[j];
      const int p = s->position[j];
      r->score[j] = 0.0;
      if (p < 0) {
        const int cs = s->outside_status[j];
        if ((v < low && (cs == 0 || cs == 3)) || (v > high && (cs == 2 || cs == 3))) r->cand[front++] = j;
      } else if (p >= s->protected_count && phase_changed) {
        bool drop = false;
        if (have_basis) {
          drop = (wstat[p] == 0 && v > high) || (wstat[p] == 2 && v < low);
        } else {
          const double x = r->work[p];
          drop = (x - s->lb[j] <= eps_p && v > high) || (s->ub[j] - x <= eps_p && v < low);
        }
        if (drop) r->cand[--back] = j;
      }
    }
    clk_charge(counter, 3u * static_cast<uint64_t>(n));
  }
  int method_at_end = s->method;
  int add_count = front;
  const int del_total = n - back;
  int del_count = 0;
  bool done = st != 0;
  // Under the barrier a working problem that nearly prices out is handed
  // to the crossover method instead of growing.
  if (!done && (s->method == 0 || s->method == 4 || s->method == 5)) {
    if (s->saved_crossover != -1 && front < m / 128 + 2) {
      r->prev_phase = 0;
      st = opt_sift_set_method(env, s, s->saved_crossover == 0 ? 1 : s->saved_crossover);
      done = true;
    } else {
      method_at_end = 4;
    }
  }
  auto score_of = [&](int j) {
    return -std::fabs(r->dj[j] / r->weight[j]) / (static_cast<double>(s->cbeg[j + 1] - s->cbeg[j]) + 1.0);
  };
  // Too many attractive columns: the best scores enter.
  if (!done && front > limit) {
    double u = 0.0;
    for (int e = 0; e < front; ++e) {
      const int j = r->cand[e];
      r->score[j] = score_of(j);
      u = std::min(u, r->score[j]);
    }
    clk_charge(counter, 2u * static_cast<uint64_t>(front));
    u -= eps_p;
    st = opt_sift_build_row_copy(env, s);
    double *row_values = nullptr;
    if (!st) {
      row_values = mem_alloc_n<double>(env, static_cast<int64_t>(m) + 1);
      if (!row_values) st = 1001;
    }
    if (!st && m > 0)
      st = s->phase == 1 ? lp_get_slack(env, s->work, row_values, 0, m - 1) : lp_get_pi(env, s->work, row_values, 0, m - 1);
    if (!st) {
      uint64_t units = 0;
      for (int i = 0; i < m; ++i) {
        bool selected;
        const double v = row_values[i], b = s->rhs[i];
        if (s->phase == 1) {
          switch (s->sense[i]) {
            case 'L': selected = v >= b + eps_p; break;
            case 'G': selected = -v <= b - eps_p; break;
            default: selected = std::fabs(v) >= b + eps_p; break;
          }
        } else {
          selected = std::fabs(v) >= 1e-10;
        }
        units += 4;
        if (!selected) continue;
        int best = -1;
        bool bonused = false;
        for (int64_t q = s->row_begin[i]; q < s->row_begin[i + 1]; ++q) {
          const int j = s->row_columns[q];
          units += 2;
          const double sc = r->score[j];
          if (sc == 0.0) continue;
          if (sc < u) {
            bonused = true;
            break;
          }
          if (best < 0 || sc < r->score[best]) best = j;
        }
        if (!bonused && best >= 0) r->score[best] += u;
      }
      clk_charge(counter, units);
      opt_sift_select_smallest(r->cand, r->score, front, limit, counter);
      add_count = limit;
    }
    mem_free_ptr(env->allocator, &row_values);
    if (st) done = true;
  }
  // Deletion candidates: the best nine tenths by score leave.
  if (!done && del_total > 0) {
    int *dl = r->cand + back;
    for (int e = 0; e < del_total; ++e) r->score[dl[e]] = score_of(dl[e]);
    clk_charge(counter, 2u * static_cast<uint64_t>(del_total));
    del_count = static_cast<int>(0.9 * del_total);
    if (del_count > 0 && del_count < del_total) opt_sift_select_smallest(dl, r->score, del_total, del_count, counter);
  }
  // Weight update over the columns that enter.
  if (!done && add_count > 0) {
    double V = 1.0;
    for (int e = 0; e < add_count; ++e) {
      const int j = r->cand[e];
      const double ct = s->phase == 1 ? s->obj[j] : 0.0;
      V = std::min(V, r->weight[j] / (std::fabs(r->dj[j] + ct) + r->weight[j]));
    }
    for (int j = 0; j < n; ++j) {
      double w = r->weight[j] * (1.0 - V);
      if (s->position[j] < 0) {
        const double ct = s->phase == 1 ? s->obj[j] : 0.0, y = r->dj[j] + ct;
        const int cs = s->outside_status[j];
        if ((y >= 0 && (cs == 2 || cs == 3)) || (y < 0 && cs != 0 && cs != 3)) w -= y * V;
        else w += y * V;
      } else {
        w += std::fabs(r->dj[j]) * V;
      }
      r->weight[j] = std::max(1e-10, w);
    }
    clk_charge(counter, (s->phase == 1 ? 4u : 3u) * static_cast<uint64_t>(add_count) + 5u * static_cast<uint64_t>(n));
  }
  // Delete, add, set the method.
  if (!done) {
    // The scan listed each problem column at most once: the lists need no
    // check of their own before the working set checks its changes.
    if (del_count > 0) st = delete_listed(env, s, r->cand + back, del_count);
    if (!st && add_count > 0) st = add_listed(env, s, r->cand, add_count);
    if (!st) st = opt_sift_set_method(env, s, method_at_end);
  }
  mem_free_ptr(env->allocator, &wstat);
  mem_free_ptr(env->allocator, &rstat);
  return st;
}
