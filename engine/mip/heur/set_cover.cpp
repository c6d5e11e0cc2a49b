// set_cover: the set-cover heuristics (see set_cover.h).
#include "mip/heur/set_cover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/common.h"
#include "mip/heur/subgradient.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/structure/row_classes.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Steps a 64-bit linear congruential generator kept in *state and returns a number in [0, 1). Bits
// 32 to 62 of the new state give an integer of at most 2^31 - 1, so the scaled result never
// reaches 1. The low bits of such a generator have short periods and are left out.
double draw(uint64_t *state) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<double>((*state >> 32) & 0x7fffffffu) * (1.0 / 2147483648.0);
}

// Points *rows into the shared column index array without copying and returns the entry count. The
// pointer is good only as long as the problem's matrix arrays stay in place.
int column_rows(const SetCoverModel *s, int j, const int32_t **rows) {
  *rows = s->cind + s->cbeg[j];
  return s->ccnt[j];
}

}  // namespace

// Allocates the model and its own scratch arrays; *out stays null unless everything succeeded. The
// zero fill matters twice: a partly built model can go straight to heur_setcover_free, and xbar
// starts as the all-zero point that heur_setcover_load assumes when it sets the surpluses.
int heur_setcover_create(Environment *env, SetCoverModel **out, int m, int n) {
  *out = nullptr;
  auto *s = static_cast<SetCoverModel *>(mem_calloc(env->allocator, 1, sizeof(SetCoverModel)));
  if (!s) return VRNERR_NO_MEMORY;
  s->m = m;
  s->n = n;
  s->env = env;
  Allocator *a = env->allocator;
  // At least one element is requested per array, so a problem without rows or columns does not
  // turn into a zero-size request that might look like a failed allocation.
  const size_t mm = static_cast<size_t>(std::max(m, 1)), nn = static_cast<size_t>(std::max(n, 1));
  s->b = static_cast<int32_t *>(mem_calloc(a, mm, sizeof(int32_t)));
  s->surplus = static_cast<int32_t *>(mem_calloc(a, mm, sizeof(int32_t)));
  s->cand = static_cast<int32_t *>(mem_calloc(a, nn, sizeof(int32_t)));
  s->score = static_cast<double *>(mem_calloc(a, nn, sizeof(double)));
  s->rc = static_cast<double *>(mem_calloc(a, nn, sizeof(double)));
  s->xbar = static_cast<double *>(mem_calloc(a, nn, sizeof(double)));
  s->coverage = static_cast<int32_t *>(mem_calloc(a, mm, sizeof(int32_t)));
  s->open = static_cast<int32_t *>(mem_calloc(a, nn, sizeof(int32_t)));
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  if (!s->b || !s->surplus || !s->cand || !s->score || !s->rc || !s->xbar || !s->coverage || !s->open) {
    heur_setcover_free(env, &s);
    return VRNERR_NO_MEMORY;
  }
  *out = s;
  return 0;
}

// Frees only the arrays that heur_setcover_create allocated. The costs, matrix and bounds are
// borrowed from the problem and the MIP object, so they must not be released here.
void heur_setcover_free(Environment *env, SetCoverModel **model_p) {
  if (!model_p || !*model_p) return;
  SetCoverModel *s = *model_p;
  Allocator *a = env->allocator;
  mem_free(a, &s->b);
  mem_free(a, &s->surplus);
  mem_free(a, &s->cand);
  mem_free(a, &s->score);
  mem_free(a, &s->rc);
  mem_free(a, &s->xbar);
  mem_free(a, &s->coverage);
  mem_free(a, &s->open);
  mem_free(a, model_p);
}

int heur_setcover_load(Environment *env, SetCoverModel *s, vrnlp *problem, MipObject *mip, int *not_applicable) {
  *not_applicable = 1;
  const ProblemData *d = problem->data;
  WorkCounter *wc = env_counter(env);
  s->constant = d->objoffset;
  s->c = d->obj;
  s->cbeg = d->matbeg;
  s->ccnt = d->matcnt;
  s->cind = d->matind;
  s->lb = mip->lower_bounds;
  s->ub = mip->upper_bounds;
  s->rbeg = static_cast<const int64_t *>(mip->row_begin.current);
  s->rend = static_cast<const int64_t *>(mip->row_end.current);
  s->rind = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rval = static_cast<const double *>(mip->row_value.current);
  // 1. Ranged rows.
  if (d->ncols != std::max(d->ncols_ext, d->ncols) || !s->lb || !s->rbeg || !s->rend || !s->rind || !rval ||
      !d->ctype || mip->row_count < d->nrows)
    return 0;
  // 2. Row classes.
  if (!mip->row_classes.current) {
    const int st = mip_classify_rows(env, problem, mip);
    // Running out of memory is the one classification failure passed on as an error. Others merely
    // make the heuristic not applicable.
    if (st == VRNERR_NO_MEMORY) return st;
    if (st || !mip->row_classes.current) return 0;
  }
  const auto *classes = static_cast<const int32_t *>(mip->row_classes.current);
  // 3. Only binary columns carry entries.
  for (int j = 0; j < d->ncols; ++j) {
    if (d->matcnt[j] > 0 && d->ctype[j] != 'B') {
      clk_charge(wc, static_cast<uint64_t>(j + 1));
      return 0;
    }
  }
  clk_charge(wc, static_cast<uint64_t>(d->ncols));
  // 4. The rows in their covering form.
  uint64_t work = 0;
  for (int i = 0; i < d->nrows; ++i) {
    work += 4;
    const char sense = d->sense[i];
    if (sense == 'E') return 0;
    const int cls = classes[i];
    const int64_t b0 = s->rbeg[i], e0 = s->rend[i];
    const double rhs = d->rhs[i];
    if (cls == 0) {
      s->b[i] = 1;
    } else if (cls == 5 || cls == 6) {
      work += static_cast<uint64_t>(e0 - b0) + 2;
      for (int64_t p = b0; p < e0; ++p)
        if (rval[p] > 0) return 0;
      // A less-or-equal row with nonpositive coefficients is turned round, and its right-hand side
      // is rounded to the nearest integer. For -x1 - x2 - x3 <= -2 this gives floor(0.5 + 2) = 2,
      // meaning two of the three columns are needed.
      s->b[i] = static_cast<int32_t>(std::floor(0.5 - rhs));
    } else if (cls == 9) {
      work += static_cast<uint64_t>(e0 - b0) + 2;
      if (sense == 'L') return 0;
      for (int64_t p = b0; p < e0; ++p)
        if (rval[p] < 0) return 0;
      s->b[i] = static_cast<int32_t>(std::floor(rhs + 0.5));
    } else if (e0 == b0) {
      // A row without entries demands nothing, so it never counts as open in the greedy.
      s->b[i] = 0;
    } else {
      return 0;
    }
    // The surplus is the number of chosen columns in the row minus b. It starts at -b because xbar
    // is still all zero; from here on the two must change together.
    s->surplus[i] = -s->b[i];
  }
  clk_charge(wc, work);
  *not_applicable = 0;
  return 0;
}

// Builds starting multipliers in two sweeps. Each column spreads its cost over its rows, weighted
// by 1/b, and each row takes the smallest share among its columns. If every b is 1, a column with
// k rows gives each at most c/k, so its reduced cost does not start below zero.
void heur_setcover_init_multipliers(SetCoverModel *s, double *u, WorkCounter *counter) {
  uint64_t work = 3 * static_cast<uint64_t>(s->m) + 4 * static_cast<uint64_t>(s->n);
  for (int j = 0; j < s->n; ++j) {
    const int32_t *rows = nullptr;
    const int k = column_rows(s, j, &rows);
    double sum = 0;
    for (int t = 0; t < k; ++t)
      if (s->b[rows[t]] > 0) sum += 1.0 / s->b[rows[t]];
    // A column of cost 6 in rows with b = 1, 1 and 2 has sum 2.5 and score 2.4. A column with no
    // demanding row gets 1e75, so it cannot set the minimum of a row.
    s->score[j] = sum > 0 ? s->c[j] / sum : 1e75;
    work += 2 * static_cast<uint64_t>(k);
  }
  for (int i = 0; i < s->m; ++i) {
    double w = 1e75;
    for (int64_t p = s->rbeg[i]; p < s->rend[i]; ++p) w = std::min(w, s->score[s->rind[p]]);
    u[i] = w >= 1e75 || s->rend[i] == s->rbeg[i] ? 0 : w;
    work += 2 * static_cast<uint64_t>(s->rend[i] - s->rbeg[i]);
  }
  clk_charge(counter, work);
}

// Computes rc = c minus the multipliers of each column's rows, and in *value the constant plus the
// sum of u * b. That is the Lagrangian value without the columns' own contribution, which
// heur_setcover_lagrangian adds. Going by rows lets a zero multiplier skip its whole row.
void heur_setcover_reduced_costs(SetCoverModel *s, const double *u, double *value, WorkCounter *counter) {
  uint64_t work = static_cast<uint64_t>(s->m) + 2 * static_cast<uint64_t>(s->n);
  std::memcpy(s->rc, s->c, sizeof(double) * static_cast<size_t>(s->n));
  double L0 = s->constant;
  for (int i = 0; i < s->m; ++i) {
    if (!(std::fabs(u[i]) > 1e-9)) continue;
    for (int64_t p = s->rbeg[i]; p < s->rend[i]; ++p) s->rc[s->rind[p]] -= u[i];
    L0 += u[i] * s->b[i];
    work += 3 + 2 * static_cast<uint64_t>(s->rend[i] - s->rbeg[i]);
  }
  if (value) *value = L0;
  clk_charge(counter, work);
}

// Tries to take columns out of the cover, dearest first. surplus must hold coverage minus b for
// the given x, and both are updated together. The sort overwrites s->cand and s->score, so scores
// held there are lost. Columns fixed at one or costing nothing are left in.
void heur_setcover_drop_redundant(SetCoverModel *s, double *x, double *objective, int32_t *surplus,
                                  const double *costs, WorkCounter *counter) {
  uint64_t work = 3 * static_cast<uint64_t>(s->n);
  int k = 0;
  for (int j = 0; j < s->n; ++j) {
    if (x[j] > 0.5 && s->lb[j] < 0.5 && costs[j] > 1e-9) {
      s->cand[k] = j;
      s->score[k++] = costs[j];
    }
  }
  util_sort_double_int_desc(k, s->score, s->cand, counter);
  for (int t = 0; t < k; ++t) {
    const int j = s->cand[t];
    const int32_t *rows = nullptr;
    const int len = column_rows(s, j, &rows);
    work += 5;
    bool redundant = true;
    for (int q = 0; q < len && redundant; ++q) {
      // A column may go only if each of its rows keeps at least b columns without it. Say columns
      // of cost 5 and 3 share a row with b = 1 and surplus 1: the first goes, the surplus falls to
      // 0, and the second has to stay.
      redundant = surplus[rows[q]] >= 1;
      work += 2;
    }
    if (!redundant) continue;
    x[j] = 0;
    if (objective) *objective -= costs[j];
    for (int q = 0; q < len; ++q) --surplus[rows[q]];
    work += 2 * static_cast<uint64_t>(len);
  }
  clk_charge(counter, work);
}

// The callback for heur_subgradient_maximize: evaluates the Lagrangian at u and fills the
// direction g. The model keeps xbar and its surpluses between calls, so only columns whose value
// flips cost row updates. Changing one of the two elsewhere would corrupt later directions.
int heur_setcover_lagrangian(void *data, int m, const double *u, const char *, double *g, double *value,
                             WorkCounter *counter) {
  auto *s = static_cast<SetCoverModel *>(data);
  double L = 0;
  heur_setcover_reduced_costs(s, u, &L, counter);
  uint64_t work = 3 * static_cast<uint64_t>(s->n);
  for (int j = 0; j < s->n; ++j) {
    // Each column is minimized on its own over its bounds: the lower bound for a positive reduced
    // cost, otherwise the upper. Columns fixed by the run's bounds therefore keep their value
    // whatever the sign.
    const double v = s->rc[j] > 1e-9 ? s->lb[j] : s->ub[j];
    L += v * s->rc[j];
    const double old = s->xbar[j];
    if (std::fabs(v - old) > 0.5) {
      const int32_t *rows = nullptr;
      const int len = column_rows(s, j, &rows);
      const int change = v > old ? 1 : -1;
      for (int q = 0; q < len; ++q) s->surplus[rows[q]] += change;
      work += 2 * static_cast<uint64_t>(len + 1);
    }
    s->xbar[j] = v;
  }
  // The point is thinned by original cost after L has been summed, so this changes the direction g
  // but not the reported value.
  heur_setcover_drop_redundant(s, s->xbar, nullptr, s->surplus, s->c, counter);
  // g is b minus the coverage: positive for a row that lacks columns, negative for one covered too
  // often. With b = 2 and one chosen column, g is 1.
  for (int i = 0; i < m; ++i) g[i] = -s->surplus[i];
  work += 2 * static_cast<uint64_t>(m);
  clk_charge(counter, work);
  *value = L;
  return 0;
}

// Adds random noise to the multipliers so that repeated greedy runs can produce different covers.
// Coverage is recounted from the columns whose lower bound is one, which makes s->coverage scratch
// here, just as in the greedy.
void heur_setcover_perturb(SetCoverModel *s, double *u, uint64_t *state, WorkCounter *counter, double delta) {
  uint64_t work = 4 * static_cast<uint64_t>(s->m) + static_cast<uint64_t>(s->n);
  int32_t *cov = s->coverage;
  for (int i = 0; i < s->m; ++i) cov[i] = -s->b[i];
  for (int j = 0; j < s->n; ++j) {
    if (!(s->lb[j] > 0.5)) continue;
    const int32_t *rows = nullptr;
    const int len = column_rows(s, j, &rows);
    for (int q = 0; q < len; ++q) ++cov[rows[q]];
    work += 2 * static_cast<uint64_t>(len + 1);
  }
  for (int i = 0; i < s->m; ++i) {
    // A row already satisfied by fixed columns should not attract more of them, so its multiplier
    // becomes zero. Others are scaled by a factor in [1 - delta, 1 + delta), for example 0.99 to
    // 1.01 for delta 0.01. Only these rows use up a random number.
    if (cov[i] >= 0) u[i] = 0;
    else u[i] *= 1 - delta + 2 * delta * draw(state);
  }
  clk_charge(counter, work);
}

// Builds a cover from the lower bounds by repeatedly taking the column with the lowest score. It
// overwrites rc, score, cand, open and coverage but leaves xbar and surplus alone, so it may run
// between subgradient calls. picks, when given, needs room for n entries and receives the columns
// in the order chosen.
int heur_setcover_greedy(Environment *env, SetCoverModel *s, const double *u, double *x, double *cost,
                         int *infeasible, int32_t *picks, int *pick_count) {
  *infeasible = 0;
  *cost = 1e75;
  if (pick_count) *pick_count = 0;
  WorkCounter *wc = env_counter(env);
  LinkedIndexList *list = nullptr;
  int st = heur_list_create(env, s->n, &list);
  if (st) return st;
  heur_setcover_reduced_costs(s, u, nullptr, wc);
  uint64_t work = 4 * static_cast<uint64_t>(s->n) + 2 * static_cast<uint64_t>(s->m);
  std::memcpy(x, s->lb, sizeof(double) * static_cast<size_t>(s->n));
  int32_t *cov = s->coverage;
  int open_rows = 0;
  for (int j = 0; j < s->n; ++j) s->open[j] = s->ccnt[j];
  for (int i = 0; i < s->m; ++i) {
    cov[i] = -s->b[i];
    open_rows += s->b[i] > 0;
  }
  // Lower is better. A positive reduced cost is shared among the open rows (6 over 3 rows gives
  // 2), while a negative one is multiplied by them (-2 with 3 rows gives -6), so wide columns win
  // in both cases. Callers check for a zero open count first, since it would divide by zero.
  auto score_of = [&](int j) {
    const double r = s->rc[j];
    if (std::fabs(r) <= 1e-9) return 0.0;
    return r < 0 ? r * s->open[j] : r / s->open[j];
  };
  // Row i now covered: its columns' reduced costs and open counts move.
  auto covered = [&](int i, bool rescore) {
    for (int64_t p = s->rbeg[i]; p < s->rend[i]; ++p) {
      const int j = s->rind[p];
      if (rescore && s->ub[j] < 0.5) continue;
      // A covered row no longer rewards its columns, so the multiplier subtracted by
      // heur_setcover_reduced_costs is given back. Without rescore the list is still being filled,
      // and the scores follow in one later sweep.
      s->rc[j] += u[i];
      --s->open[j];
      if (rescore && heur_list_contains(list, j)) {
        if (s->open[j] < 1) heur_list_remove(list, j);
        else s->score[j] = score_of(j);
      }
    }
    work += (rescore ? 5 : 4) * static_cast<uint64_t>(s->rend[i] - s->rbeg[i]) + (rescore ? 2 : 0);
    --open_rows;
  };
  // 2. The columns fixed at one cover their rows first.
  for (int k = 0; k < s->n; ++k) {
    if (x[k] > 0.5) {
      const int32_t *rows = nullptr;
      const int len = column_rows(s, k, &rows);
      for (int q = 0; q < len; ++q)
        if (++cov[rows[q]] == 0 && s->b[rows[q]] > 0) covered(rows[q], false);
      work += 2 * static_cast<uint64_t>(len + 1);
    } else if (s->ub[k] > 0.5) {
      // Columns with upper bound zero never enter the list, so they cannot be picked.
      heur_list_push_back(list, k);
    }
  }
  // 3. The scores.
  const int sentinel = list->capacity;
  for (int j = list->next[sentinel]; j != sentinel;) {
    // The successor is read before the column may be unlinked, because removal can change its
    // links.
    const int following = list->next[j];
    work += 3;
    if (s->open[j] == 0) heur_list_remove(list, j);
    else s->score[j] = score_of(j);
    j = following;
  }
  // 4. The picks.
  int taken = 0;
  while (open_rows > 0) {
    int best = -1;
    double best_score = 1e75;
    for (int j = list->next[sentinel]; j != sentinel; j = list->next[j]) {
      ++work;
      // The strict comparison gives ties to the column that comes first in the list.
      if (s->score[j] < best_score) {
        best_score = s->score[j];
        best = j;
      }
    }
    // Rows are still open but no column is left that could help. The cost stays at 1e75, while x
    // and picks keep the partial selection.
    if (best < 0) {
      *infeasible = 1;
      break;
    }
    x[best] = 1;
    // Removed before its rows are processed, so it is neither rescored nor picked again. Each pass
    // shortens the list, which guarantees that the loop ends.
    heur_list_remove(list, best);
    if (picks) picks[taken] = best;
    ++taken;
    const int32_t *rows = nullptr;
    const int len = column_rows(s, best, &rows);
    work += 2 * static_cast<uint64_t>(len) + 3;
    for (int q = 0; q < len; ++q) {
      const int i = rows[q];
      if (cov[i] < 0 && ++cov[i] == 0) covered(i, true);
    }
  }
  if (pick_count) *pick_count = taken;
  if (!*infeasible) {
    // The value uses the original costs and the objective constant, not reduced costs, so that it
    // can be compared with incumbent values.
    double z = s->constant;
    for (int j = 0; j < s->n; ++j)
      if (x[j] > 0.5) z += s->c[j] * x[j];
    work += 2 * static_cast<uint64_t>(s->n);
    heur_setcover_drop_redundant(s, x, &z, cov, s->c, wc);
    *cost = z;
  }
  clk_charge(wc, work);
  heur_list_free(env, &list);
  return 0;
}

namespace {

// The model of a covering problem in *out (null, status 0, when the problem
// is none); 0 or 1001.
int covering_model(Environment *env, vrnlp *problem, MipObject *mip, SetCoverModel **out) {
  const ProblemData *d = problem->data;
  // The extended column count sizes the model, but heur_setcover_load rejects problems where it
  // exceeds ncols. For an accepted model both counts are equal.
  int st = heur_setcover_create(env, out, d->nrows, std::max(d->ncols_ext, d->ncols));
  if (st) return st;
  int not_applicable = 1;
  st = heur_setcover_load(env, *out, problem, mip, &not_applicable);
  if (st || not_applicable) heur_setcover_free(env, out);
  return st;
}

}  // namespace

int heur_setcover_greedy_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                             MipCallbackData *callback) {
  const ProblemData *d = problem->data;
  const int m = d->nrows, n = std::max(d->ncols_ext, d->ncols);
  SetCoverModel *s = nullptr;
  int st = covering_model(env, problem, mip, &s);
  // A null model with status 0 means the problem is no covering problem; the heuristic then ends
  // quietly without an error.
  if (st || !s) return st;
  double *u = mem_alloc_n<double>(env, std::max(m, 1));
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  if (!u || !x) {
    st = VRNERR_NO_MEMORY;
  } else {
    heur_setcover_init_multipliers(s, u, env_counter(env));
    double cost = 1e75;
    int infeasible = 0;
    st = heur_setcover_greedy(env, s, u, x, &cost, &infeasible, nullptr, nullptr);
    // The cover is passed on only if it beats the current cutoff, which saves the solve for covers
    // that could not improve anything.
    if (!st && !infeasible && mip_get_cutoff(env, mip->incumbent) > cost) {
      int ok = 0;
      double z = 1e75;
      st = heur_solve_with_fixings(env, mip, problem, node_lp, holder, callback, x, 0, 0, nullptr, 0, nullptr, nullptr,
                                   nullptr, &ok, nullptr, &z, 0);
    }
  }
  mem_free(env->allocator, &u);
  mem_free(env->allocator, &x);
  heur_setcover_free(env, &s);
  return st;
}

int heur_setcover_lagrangian_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                                 MipHolder *holder, MipCallbackData *callback) {
  const ProblemData *d = problem->data;
  const int m = d->nrows, n = std::max(d->ncols_ext, d->ncols);
  WorkCounter *wc = env_counter(env);
  Allocator *a = env->allocator;
  SetCoverModel *s = nullptr;
  int st = covering_model(env, problem, mip, &s);
  if (st || !s) return st;
  double *best = mem_alloc_n<double>(env, std::max(n, 1));
  double *ustar = mem_alloc_n<double>(env, std::max(m, 1));
  char *senses = mem_alloc_n<char>(env, std::max(m, 1));
  double *u = mem_alloc_n<double>(env, std::max(m, 1));
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  double *lb = mem_alloc_n<double>(env, std::max(n, 1));
  double *ub = mem_alloc_n<double>(env, std::max(n, 1));
  int32_t *picks = mem_alloc_n<int32_t>(env, std::max(n, 1));
  const double *global_lb = s->lb, *global_ub = s->ub;
  // The shared exit for every path once the arrays are requested. It points the model back at the
  // global bounds before lb and ub are freed, so the model never refers to released memory.
  auto finish = [&](int status) {
    s->lb = global_lb;
    s->ub = global_ub;
    mem_free(a, &best);
    mem_free(a, &ustar);
    mem_free(a, &senses);
    mem_free(a, &u);
    mem_free(a, &x);
    mem_free(a, &lb);
    mem_free(a, &ub);
    mem_free(a, &picks);
    heur_setcover_free(env, &s);
    return status;
  };
  if (!best || !ustar || !senses || !u || !x || !lb || !ub || !picks) return finish(VRNERR_NO_MEMORY);
  std::memset(senses, 'P', static_cast<size_t>(std::max(m, 1)));
  // The generator runs on a local copy of the seed, which is not written back to the environment.
  uint64_t state = env->random_seed;
  // 3. The incumbent's value as the first target.
  double UB = 1e75;
  {
    IncumbentHolder *h = mip->incumbent;
    mip_incumbent_read_lock(env, h);
    const IncumbentRecord *r = h->current;
    // Falls back to the first history entry when the current record has no values. With neither,
    // UB stays at 1e75 and any feasible cover counts as an improvement.
    const double *src = r->has_values && r->x ? r->x : r->history_count > 0 ? r->history[0].x : nullptr;
    if (src) std::memcpy(best, src, sizeof(double) * static_cast<size_t>(std::min(n, h->column_count)));
    mip_incumbent_unlock(h);
    if (src) UB = mip_incumbent_pruning_objective(h);
  }
  const double UB0 = UB;
  // 4. The first bound.
  heur_setcover_init_multipliers(s, ustar, wc);
  double LB = -1e75;
  {
    double *g = u;   // scratch for the start's subgradient
    heur_setcover_lagrangian(s, m, ustar, senses, g, &LB, wc);
  }
  // 5.
  if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) return finish(st);
  // 6. The cycles' own bounds.
  std::memcpy(u, ustar, sizeof(double) * static_cast<size_t>(m));
  // Fixings are made in private copies, because s->lb and s->ub otherwise point at the MIP
  // object's own bounds.
  std::memcpy(lb, global_lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub, global_ub, sizeof(double) * static_cast<size_t>(n));
  s->lb = lb;
  s->ub = ub;
  // Grows with the row count: 3000 rows give 15, while 600 rows would give 3 and are raised to 5.
  const int fix_limit = std::max(5, m / 200);
  bool fixed_any = false, improved = false;
  for (;;) {
    double mu = 0.1;
    if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) return finish(st);
    double K = -1e75;
    if ((st = heur_subgradient_maximize(env, heur_setcover_lagrangian, s, m, u, senses, UB, &K, &mu, 200)))
      return finish(st);
    // Once a column is fixed, K bounds only the restricted problem. LB and ustar are therefore
    // frozen at the values reached before the first fixing.
    if (!fixed_any && K > LB + 1e-9) {
      LB = K;
      std::memcpy(ustar, u, sizeof(double) * static_cast<size_t>(m));
    }
    // With the current fixings no cover can be cheaper than the best one known, so further cycles
    // are pointless.
    if (K >= UB - 1e-9) break;
    if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) return finish(st);
    int last_picks = 0;
    bool cycle_improved = false;
    for (int t = 0; t < 10; ++t) {
      // The noise builds up over the ten tries, since u is not reset between them.
      heur_setcover_perturb(s, u, &state, wc, 0.01);
      double cost = 1e75;
      int infeasible = 0, count = 0;
      if ((st = heur_setcover_greedy(env, s, u, x, &cost, &infeasible, picks, &count))) return finish(st);
      last_picks = count;
      if (!infeasible && cost < UB - 1e-9) {
        std::memcpy(best, x, sizeof(double) * static_cast<size_t>(n));
        UB = cost;
        cycle_improved = true;
      }
    }
    if (cycle_improved) {
      improved = true;
      break;
    }
    // Columns of the last cover fixed at one.
    int fixed_now = 0;
    // Uses the picks of the last try, in greedy order, and skips those no longer in x. A cycle
    // that goes on has fixed at least one more column, so the number of cycles is finite.
    for (int t = 0; t < last_picks && fixed_now <= fix_limit; ++t) {
      const int j = picks[t];
      if (x[j] > 0.5 && ub[j] - lb[j] > 0.5) {
        lb[j] = 1;
        ++fixed_now;
        fixed_any = true;
      }
    }
    if (fixed_now == 0) break;   // nothing left to fix: the cycles would repeat
    std::memcpy(u, ustar, sizeof(double) * static_cast<size_t>(m));
    // The restart from ustar uses stronger noise, factors from 0.9 to 1.1. Rows covered by the
    // newly fixed columns get multiplier zero here, as s->lb already points at the updated copy.
    heur_setcover_perturb(s, u, &state, wc, 0.1);
  }
  // 8, 9.
  s->lb = global_lb;
  s->ub = global_ub;
  if (!st && std::fabs(UB - LB) > 1e-9 && improved && UB < UB0 - 1e-9) {
    int ok = 0;
    double z = 1e75;
    st = heur_solve_with_fixings(env, mip, problem, node_lp, holder, callback, best, 0, 0, nullptr, 0, nullptr,
                                 nullptr, nullptr, &ok, nullptr, &z, 0);
  }
  return finish(st);
}
