// The cone lists of the barrier's problem data: one cone per quadratic
// constraint (second-order-cone form after the cone presolve), its members
// with the head column first; the merged row patterns of each cone's columns
// for the ordering, the symbolic analysis and the dense-column detection; the
// complementarity count ν and the complementarity sum of an iterate; and the
// clean-up of the cone barrier's per-cone structures.
#include <cstring>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

}  // namespace

// Sizes are summed first so both arrays can be allocated once, then a second pass fills them. With
// no quadratic constraints it returns 0 before the free below, so lists already in d stay as they
// are.
int qc_build_barrier_cones(Environment *env, vrnlp *lp, BarrierProblemData *d) {
  const QconstrSet *set = lp ? lp->qconstrs : nullptr;
  if (!set || set->count <= 0) return 0;
  qc_free_barrier_cones(env, d);
  const int32_t K = set->count;
  int64_t total = 0;
  for (int32_t i = 0; i < K; ++i) total += set->items[i]->qnz;
  d->num_cones = K;
  // Cone i occupies positions cone_beg[i] up to but not including cone_beg[i + 1], hence the extra
  // closing entry: sizes 3 and 2 give 0, 3, 5.
  d->cone_beg = mem_alloc_n<int64_t>(env, int64_t{K} + 1);
  d->cone_ind = mem_alloc_n<int32_t>(env, total > 0 ? total : 1);
  if (!d->cone_beg || !d->cone_ind) return VRNERR_NO_MEMORY;
  uint64_t units = 0;
  int64_t p = 0;
  for (int32_t i = 0; i < K; ++i) {
    const Qconstr *q = set->items[i];
    d->cone_beg[i] = p;
    for (int64_t t = 0; t < q->qnz; ++t) d->cone_ind[p + t] = q->qrow[t];
    // The head is the first term whose coefficient times the sense's sign is
    // exactly -1; without one the first term's column stays the head.
    const double sigma = q->sense == 'L' ? 1.0 : -1.0;
    // The wanted coefficient is -1 for sense 'L' and +1 for any other sense. The comparison has no
    // tolerance.
    int64_t t = 0;
    while (t < q->qnz && q->qval[t] * sigma != -1.0) ++t;
    units += u64(t < q->qnz ? t + 1 : t);
    // Swapping changes the order of the other members: columns 4, 7, 9 with coefficients 1, 1, -1
    // and sense 'L' stop at t = 2 and become 9, 7, 4.
    if (t < q->qnz && t > 0) {
      const int32_t h = d->cone_ind[p + t];
      d->cone_ind[p + t] = d->cone_ind[p];
      d->cone_ind[p] = h;
    }
    units += u64(q->qnz) + 3;
    p += q->qnz;
  }
  d->cone_beg[K] = p;
  clk_charge(env_counter(env), units);
  return 0;
}

void qc_free_barrier_cones(Environment *env, BarrierProblemData *d) {
  if (!d) return;
  mem_free(env->allocator, &d->cone_beg);
  mem_free(env->allocator, &d->cone_ind);
  d->num_cones = 0;
}

// For each cone, the union of its columns' row indices is collected through a marker array, sorted
// and stored under the head column. Entries of len and rows for columns outside the cones are not
// touched.
int qc_merge_cone_patterns(Environment *env, const BarrierProblemData *d, const int8_t *exclude, int32_t *len,
                           int32_t **rows) {
  const int32_t K = d->num_cones, m = d->num_rows;
  if (K <= 0) return 0;
  // Done before the first allocation that can fail, so a cleanup after an error finds null at a
  // head, not a leftover pointer.
  for (int32_t k = 0; k < K; ++k) rows[d->cone_ind[d->cone_beg[k]]] = nullptr;
  int32_t *list = mem_alloc_n<int32_t>(env, m > 0 ? m : 1);
  int32_t *flag = static_cast<int32_t *>(mem_calloc(env->allocator, m > 0 ? m : 1, sizeof(int32_t)));
  if (!list || !flag) {
    mem_free(env->allocator, &list);
    mem_free(env->allocator, &flag);
    return VRNERR_NO_MEMORY;
  }
  WorkCounter *ctr = env_counter(env);
  int status = 0;
  uint64_t units = 0;
  for (int32_t k = 0; k < K; ++k) {
    const int64_t b = d->cone_beg[k], e = d->cone_beg[k + 1];
    int32_t cnt = 0;
    for (int64_t q = b; q < e; ++q) {
      const int32_t j = d->cone_ind[q];
      for (int64_t t = d->matbeg[j]; t < d->matend[j]; ++t) {
        const int32_t r = d->matind[t];
        // A row shared by several members is listed once, so cnt never exceeds m: rows {5, 2} and
        // {2, 8} give 5, 2, 8, then 2, 5, 8 after sorting.
        if (!flag[r]) {
          flag[r] = 1;
          list[cnt++] = r;
        }
      }
      units += 2 * u64(d->matend[j] - d->matbeg[j]) + 1;
    }
    // Only the marks just set are cleared, which avoids a sweep over m per cone. A mark left
    // behind would drop that row from later cones.
    for (int32_t t = 0; t < cnt; ++t) flag[list[t]] = 0;
    util_sort_int(cnt, list, ctr);
    const int32_t h = d->cone_ind[b];
    len[h] = cnt;
    rows[h] = mem_alloc_n<int32_t>(env, cnt > 0 ? cnt : 1);
    if (!rows[h]) {
      status = VRNERR_NO_MEMORY;
      // The remaining cones are still processed and the error is returned at the end.
      continue;
    }
    std::memcpy(rows[h], list, sizeof(int32_t) * static_cast<size_t>(cnt));
    units += 2 * u64(cnt);
    // An excluded head keeps the merged pattern to itself; the entries of its other members are
    // left as the caller had them.
    if (exclude && exclude[h]) continue;
    for (int64_t q = b + 1; q < e; ++q) {
      len[d->cone_ind[q]] = cnt;
      // Members alias the head's array, which must be freed only once, through the head.
      rows[d->cone_ind[q]] = rows[h];
    }
  }
  mem_free(env->allocator, &list);
  mem_free(env->allocator, &flag);
  clk_charge(ctr, units);
  return status;
}

// Needs the cone lists to find the heads, so it has to run before qc_free_barrier_cones.
void qc_free_cone_patterns(Environment *env, const BarrierProblemData *d, int32_t **rows) {
  if (!rows || d->num_cones <= 0) return;
  for (int32_t k = 0; k < d->num_cones; ++k) {
    const int64_t b = d->cone_beg[k], e = d->cone_beg[k + 1];
    int32_t *shared = rows[d->cone_ind[b]];
    // Aliases are cleared while the head's pointer is still there to compare with; a member
    // holding a different pointer keeps it.
    for (int64_t q = b + 1; q < e; ++q)
      if (rows[d->cone_ind[q]] == shared) rows[d->cone_ind[q]] = nullptr;
    mem_free(env->allocator, &rows[d->cone_ind[b]]);
  }
}

int64_t qc_complementarity_count(const BarrierProblemData *d, WorkCounter *counter) {
  int64_t rows = 0;
  for (int32_t i = 0; i < d->num_rows; ++i) rows += d->sense[i] != 'E';
  clk_charge(counter, u64(d->num_rows));
  // The final 1 matches the tau-kappa pair in qc_complementarity_sum: 4 columns and 3 rows, one of
  // them 'E', give 4 + 2 + 1 = 7.
  return int64_t{d->num_cols} + rows + 1;
}

double qc_complementarity_sum(const BarrierProblemData *d, const BarrierIterate *it, WorkCounter *counter) {
  const int32_t n = d->num_cols, m = d->num_rows;
  const double *x = it->x, *s = it->z;
  double sum = it->tau * it->kappa;
  for (int32_t j = 0; j < n; ++j) {
    const double l = d->lb[j];
    // A finite lower bound is scaled by tau before it is subtracted: x = 5, tau = 2, l = 1, s = 3
    // adds 9. An infinite bound is skipped, as it would swamp the sum.
    sum += (l > -kInf ? x[j] - it->tau * l : x[j]) * s[j];
  }
  for (int32_t i = 0; i < m; ++i)
    if (d->sense[i] != 'E') sum += x[n + i] * s[n + i];
  clk_charge(counter, 3 * u64(n) + 2 * u64(m));
  return sum;
}

// Releases the arrays held by the cone state, but not the state object itself.
void qc_free_barrier_directions(Environment *env, BarrierWorkspace *ws) {
  if (!ws || !ws->state || !ws->state->cone) return;
  BarrierConeState *c = ws->state->cone;
  Allocator *a = env->allocator;
  mem_free(a, &c->cone_row_beg);
  mem_free(a, &c->cone_rows);
  mem_free(a, &c->cone_vec);
  mem_free(a, &c->row_cone_beg);
  mem_free(a, &c->row_cones);
  mem_free(a, &c->member_of);
  mem_free(a, &c->cone_scratch);
}
