// superbasics: the superbasic lists (see superbasics.h).
#include "problem/model/superbasics.h"

#include "problem/model/problem_record.h"

#include <cmath>

#include "runtime/runtime.h"

void spx_superbasic_init(SuperbasicList *list, int position_size) {
  list->capacity = list->count = list->change_count = 0;
  list->position_size = position_size;
  list->columns = nullptr;
  list->values = nullptr;
  list->positions = nullptr;
}

int spx_superbasic_find(const SuperbasicList *list, int column) {
  if (column < 0 || !list->positions || column >= list->position_size) return -1;
  int p = list->positions[column];
  if (p < 0 || p >= list->count || list->columns[p] != column) return -1;
  return p;
}

// The three arrays of a list's first use: 32 entries and every position -1.
static int first_use(Environment *env, SuperbasicList *list) {
  mem_free(env->allocator, reinterpret_cast<void **>(&list->columns));
  mem_free(env->allocator, reinterpret_cast<void **>(&list->values));
  mem_free(env->allocator, reinterpret_cast<void **>(&list->positions));
  list->values = static_cast<double *>(mem_alloc(env->allocator, 32 * sizeof(double)));
  list->columns = static_cast<int32_t *>(mem_alloc(env->allocator, 32 * sizeof(int32_t)));
  size_t ps = list->position_size > 0 ? static_cast<size_t>(list->position_size) : 1;
  list->positions = static_cast<int32_t *>(mem_alloc(env->allocator, ps * sizeof(int32_t)));
  if (!list->values || !list->columns || !list->positions) {
    spx_superbasic_free(env, list);
    return 1001;
  }
  for (int i = 0; i < list->position_size; ++i) list->positions[i] = -1;
  list->capacity = 32;
  return 0;
}

int spx_superbasic_set(Environment *env, SuperbasicList *list, int column, double value) {
  int at = spx_superbasic_find(list, column);
  if (at >= 0) {
    list->values[at] = value;
    return 0;
  }
  if (column < 0 || column >= list->position_size) return 1003;
  if (list->count >= list->capacity) {
    if (list->capacity == 0) {
      int st = first_use(env, list);
      if (st) return st;
    } else {
      if (list->capacity == 2147483647) return 1001;
      int64_t cap = list->capacity < 1073741824 ? 2 * static_cast<int64_t>(list->capacity) : 2147483647;
      void *v = mem_realloc(env->allocator, list->values, sizeof(double) * static_cast<size_t>(cap));
      if (v) list->values = static_cast<double *>(v);
      void *c = mem_realloc(env->allocator, list->columns, sizeof(int32_t) * static_cast<size_t>(cap));
      if (c) list->columns = static_cast<int32_t *>(c);
      if (!v || !c) return 1001;
      list->capacity = static_cast<int32_t>(cap);
    }
  }
  list->columns[list->count] = column;
  list->values[list->count] = value;
  list->positions[column] = list->count;
  list->count += 1;
  return 0;
}

void spx_superbasic_remove_at(SuperbasicList *list, int position) {
  if (position < 0 || position >= list->count) return;
  int gone = list->columns[position];
  int last = list->count - 1;
  if (position != last) {
    list->columns[position] = list->columns[last];
    list->values[position] = list->values[last];
    if (list->positions) list->positions[list->columns[position]] = position;
  }
  if (list->positions && gone >= 0 && gone < list->position_size) list->positions[gone] = -1;
  list->count = last;
  list->change_count += 1;
}

void spx_superbasic_remove_column(SuperbasicList *list, int column) {
  int at = spx_superbasic_find(list, column);
  if (at >= 0) spx_superbasic_remove_at(list, at);
}

void spx_superbasic_place(SuperbasicList *list, int position, int column) {
  if (position < 0 || position >= list->count) return;
  int old = list->columns[position];
  if (list->positions && old >= 0 && old < list->position_size && list->positions[old] == position)
    list->positions[old] = -1;
  list->columns[position] = column;
  if (list->positions && column >= 0 && column < list->position_size) list->positions[column] = position;
}

int spx_superbasic_clear(SuperbasicList *list, WorkCounter *counter) {
  int old = list->count;
  if (list->positions)
    for (int e = 0; e < old; ++e) {
      int c = list->columns[e];
      if (c >= 0 && c < list->position_size) list->positions[c] = -1;
    }
  list->change_count += old;
  list->count = 0;
  if (old > 0) clk_charge(counter, 2 * static_cast<uint64_t>(old));
  return old;
}

void spx_superbasic_drop_nonfree(SuperbasicList *list, const int32_t *status, WorkCounter *counter) {
  int visited = list->count;
  for (int e = list->count - 1; e >= 0; --e)
    if (status[list->columns[e]] != 3) spx_superbasic_remove_at(list, e);
  if (visited > 0) clk_charge(counter, 2 * static_cast<uint64_t>(visited));
}

void spx_superbasic_free(Environment *env, SuperbasicList *list) {
  mem_free(env->allocator, reinterpret_cast<void **>(&list->columns));
  mem_free(env->allocator, reinterpret_cast<void **>(&list->values));
  mem_free(env->allocator, reinterpret_cast<void **>(&list->positions));
  list->capacity = list->count = list->change_count = 0;
}

void spx_superbasic_swap(SuperbasicList *list, int i, int j) {
  if (i == j || i < 0 || j < 0 || i >= list->count || j >= list->count) return;
  const int ci = list->columns[i], cj = list->columns[j];
  const double vi = list->values[i];
  list->columns[i] = cj;
  list->values[i] = list->values[j];
  list->columns[j] = ci;
  list->values[j] = vi;
  if (list->positions) {
    if (cj >= 0 && cj < list->position_size) list->positions[cj] = i;
    if (ci >= 0 && ci < list->position_size) list->positions[ci] = j;
  }
}

void spx_superbasic_negate(const SuperbasicList *list, double *array, WorkCounter *counter) {
  for (int e = 0; e < list->count; ++e) array[list->columns[e]] = -array[list->columns[e]];
  if (list->count > 0) clk_charge(counter, 2 * static_cast<uint64_t>(list->count));
}

void spx_superbasic_scatter(const SuperbasicList *list, double *array, const int32_t *map, WorkCounter *counter) {
  for (int e = 0; e < list->count; ++e) array[map[list->columns[e]]] = list->values[e];
  if (list->count > 0) clk_charge(counter, 4 * static_cast<uint64_t>(list->count));
}

double spx_superbasic_status_bound_dot(const SuperbasicList *list, const int32_t *head, int k, const int32_t *status,
                                       const double *lower, const double *upper, WorkCounter *counter) {
  double s = 0;
  for (int e = 0; e < list->count; ++e) {
    const int j = head[list->columns[e]];
    if (j >= k) continue;
    if (status[j] == 0)
      s += list->values[e] * lower[j];
    else if (status[j] == 2)
      s += list->values[e] * upper[j];
  }
  if (list->count > 0) clk_charge(counter, 3 * static_cast<uint64_t>(list->count));
  return s;
}

double spx_superbasic_dual_infeasibility(const SuperbasicList *list, const int32_t *head, int k,
                                         const int32_t *status, WorkCounter *counter) {
  double s = 0;
  for (int e = 0; e < list->count; ++e) {
    const int j = head[list->columns[e]];
    if (j >= k) continue;
    const double v = list->values[e];
    if (status[j] == 3)
      s += std::fabs(v);
    else if (status[j] == 0 && v < 0)
      s -= v;
    else if (status[j] == 2 && v > 0)
      s += v;
  }
  if (list->count > 0) clk_charge(counter, 3 * static_cast<uint64_t>(list->count));
  return s;
}

void spx_superbasic_scatter_solution(const SuperbasicList *list, const vrnlp *lp, double *x, double *slack,
                                     WorkCounter *counter) {
  const ProblemData *d = lp->data;
  for (int e = 0; e < list->count; ++e) {
    const int j = list->columns[e];
    if (j < d->ncols)
      x[j] = list->values[e];
    else if (j < d->ncols_ext)
      slack[d->matind[d->matbeg[j]]] = list->values[e];
    else if (j < d->ncols_total)
      slack[d->slackrow[j - d->ncols_ext]] = list->values[e];
  }
  if (list->count > 0) clk_charge(counter, 3 * static_cast<uint64_t>(list->count));
}

void spx_superbasic_subtract_from(const SuperbasicList *list, double *array, WorkCounter *counter) {
  for (int e = 0; e < list->count; ++e) array[list->columns[e]] -= list->values[e];
  if (list->count > 0) clk_charge(counter, 3 * static_cast<uint64_t>(list->count));
}

double spx_superbasic_dot(const SuperbasicList *list, const double *array, int bound, WorkCounter *counter) {
  double s = 0;
  for (int e = 0; e < list->count; ++e)
    if (list->columns[e] < bound) s += list->values[e] * array[list->columns[e]];
  if (list->count > 0) clk_charge(counter, 2 * static_cast<uint64_t>(list->count));
  return s;
}

double spx_superbasic_bound_dot(const SuperbasicList *list, const int32_t *head, int k, const double *lower,
                                const double *upper, WorkCounter *counter) {
  double s = 0;
  for (int e = 0; e < list->count; ++e) {
    int j = head[list->columns[e]];
    if (j >= k) continue;
    double v = list->values[e];
    s += v > 0 ? v * lower[j] : v * upper[j];
  }
  if (list->count > 0) clk_charge(counter, 3 * static_cast<uint64_t>(list->count));
  return s;
}

int spx_superbasic_max_unmarked(const SuperbasicList *list, const double *a, const int32_t *marks, double threshold,
                                WorkCounter *counter) {
  int best = -1;
  double top = threshold;
  for (int e = 0; e < list->count; ++e) {
    const int c = list->columns[e];
    if (marks && marks[c] != 0) continue;
    const double v = std::fabs(a[c]);
    if (v > top) {
      top = v;
      best = e;
    }
  }
  if (list->count > 0) clk_charge(counter, 3 * static_cast<uint64_t>(list->count));
  return best;
}

int spx_superbasic_max_bound_gap(const SuperbasicList *list, const double *x, const double *lower, const double *upper,
                                 const int32_t *marks, double threshold, WorkCounter *counter) {
  int best = -1;
  double top = threshold;
  for (int e = 0; e < list->count; ++e) {
    const int c = list->columns[e];
    if (marks && marks[c] != 0) continue;
    const double gap = list->values[e] < 0 ? std::fabs(x[c] - upper[c]) : std::fabs(lower[c] - x[c]);
    if (gap > top) {
      top = gap;
      best = e;
    }
  }
  if (list->count > 0) clk_charge(counter, 4 * static_cast<uint64_t>(list->count));
  return best;
}
