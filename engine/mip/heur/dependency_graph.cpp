// dependency_graph: the dependency-graph heuristic (see dependency_graph.h).
#include "mip/heur/dependency_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/common.h"
#include "mip/structure/propagation.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The gap test reads the current bounds, so a column fixed by a pick or by propagation stops being
// free at once, with no flag to maintain.
bool is_free(const double *lb, const double *ub, int j) { return ub[j] - lb[j] > 1e-10; }

// Buckets: elements 0..n-1, sentinels n..2n (list k at n + k).
void bucket_unlink(int32_t *next, int32_t *prev, int j) {
  // An element that points to itself is in no list, which makes a second unlink a no-op. The last
  // line restores that state, and bucket_push_back relies on it.
  if (next[j] == j) return;
  next[prev[j]] = next[j];
  prev[next[j]] = prev[j];
  next[j] = prev[j] = j;
}
void bucket_push_back(int32_t *next, int32_t *prev, int n, int k, int j) {
  // An element still in a list stays where it is, so moving one takes an unlink first. With n = 5,
  // list 2 has sentinel 7; if the list is empty, prev[7] is 7 itself and the same four writes
  // still close the ring.
  if (next[j] != j) return;
  const int s = n + k, last = prev[s];
  next[last] = j;
  prev[j] = last;
  next[j] = s;
  prev[s] = j;
}

}  // namespace

// Works in place, without a second pair of arrays: link first gives way to owners, then entries
// are swapped into their runs, then the heads are rebuilt. Each degree must equal its list's
// length, because the run borders come from the degrees alone.
void heur_depgraph_compact(Environment *env, ColumnGraph *g) {
  const int n = g->columns;
  uint64_t work = 3 * static_cast<uint64_t>(g->used) + 4 * static_cast<uint64_t>(n);
  for (int j = 0; j < n; ++j)
    for (int64_t e = g->head[j]; e >= 0;) {
      // The successor is read before the owner overwrites it; otherwise the rest of the list would
      // be lost.
      const int64_t next = g->link[e];
      g->link[e] = j;
      e = next;
    }
  // Insertion points: the start of each column's run.
  int64_t start = 0;
  for (int j = 0; j < n; ++j) {
    g->head[j] = static_cast<int32_t>(start);
    start += g->degree[j];
  }
  int32_t *insert = g->head;   // advanced while the entries move into place
  // Going down from the top, slot e is final once its owner's insertion point is no longer below
  // e, since later swaps touch only lower slots. Owners 0,1,0,2 with run starts 0,2,3: at e = 2
  // the entry of column 0 swaps with slot 0, then with slot 1, which brings in column 1's entry
  // and leaves 0,0,1,2.
  for (int64_t e = g->used - 1; e >= 0; --e) {
    while (insert[g->link[e]] < e) {
      const int64_t to = insert[g->link[e]];
      std::swap(g->target[e], g->target[to]);
      std::swap(g->link[e], g->link[to]);
      ++insert[g->link[to]];
      work += 5;
    }
  }
  // The heads back at the run starts.
  start = 0;
  // The swaps advanced heads through the insert alias, so the starts are summed again from the
  // degrees.
  for (int j = 0; j < n; ++j) {
    g->head[j] = static_cast<int32_t>(start);
    start += g->degree[j];
  }
  g->list_form = 0;
  clk_charge(env_counter(env), work);
}

void heur_depgraph_discount_fixed(Environment *env, const ColumnGraph *g, int32_t *counts, const int32_t *changed,
                                  int changed_count, const double *lb, const double *ub, int32_t *bucket_next,
                                  int32_t *bucket_prev) {
  const int n = g->columns;
  uint64_t work = 2 * static_cast<uint64_t>(changed_count);
  for (int t = 0; t < changed_count; ++t) {
    const int j = changed[t];
    if (j < 0 || j >= n) continue;
    for (int64_t e = g->head[j]; e < g->head[j] + g->degree[j]; ++e) {
      const int k = static_cast<int>(g->target[e]);
      work += bucket_next ? 13 : 5;
      // Fixed neighbours keep a stale count, which does no harm because the pick skips them. A
      // free neighbour loses one per changed column: with two changed neighbours, a count of 3
      // becomes 1.
      if (!is_free(lb, ub, k)) continue;
      if (counts[k] > 0) --counts[k];
      if (bucket_next) {
        bucket_unlink(bucket_next, bucket_prev, k);
        bucket_push_back(bucket_next, bucket_prev, n, counts[k], k);
      }
    }
  }
  clk_charge(env_counter(env), work);
}

int heur_depgraph_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                      MipCallbackData *callback, int *found, double *objective) {
  *found = 0;
  *objective = 1e75;
  const ProblemData *d = problem->data;
  // Columns from ncols up to n have no bounds in the problem; they get 0 and 0 below and so count
  // as fixed.
  const int n = std::max(d->ncols_ext, d->ncols);
  WorkCounter *wc = env_counter(env);
  // Gates.
  if (env->sub_mip_depth != 0 || !mip || !d->ctype) return 0;
  // Every column with entries must be binary and lie below ncols. Empty columns of another type
  // pass, as they join no edge.
  for (int j = 0; j < n; ++j) {
    if (d->matcnt[j] > 0 && (j >= d->ncols || d->ctype[j] != 'B')) {
      clk_charge(wc, 2 * static_cast<uint64_t>(j + 1));
      return 0;
    }
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(n));
  const auto *rbeg = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *rend = static_cast<const int64_t *>(mip->row_end.current);
  const auto *rind = static_cast<const int32_t *>(mip->row_index.current);
  if (!rbeg || !rend || !rind || !mip->lower_bounds) return 0;
  int nz_status = 0;
  const int64_t nnz = lp_get_numnz(env, problem, &nz_status);
  const int m = std::min(d->nrows, mip->row_count);
  {
    // A row of length len adds at most len * (len - 1) entries, two per pair. If all rows have 9
    // entries, that is 72 against 8 * 9 = 72 and the run goes on; with 10 it is 90 against 80 and
    // it stops.
    int64_t density = 0;
    for (int i = 0; i < m; ++i) {
      const int64_t len = rend[i] - rbeg[i];
      density += len * (len - 1);
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(m));
    if (density > 8 * nnz) return 0;
  }
  Allocator *a = env->allocator;
  ColumnGraph g{};
  g.columns = n;
  g.capacity = std::max<int64_t>(4 * nnz, 1);
  g.target = mem_alloc_n<int64_t>(env, g.capacity);
  g.link = mem_alloc_n<int64_t>(env, g.capacity);
  g.head = mem_alloc_n<int32_t>(env, std::max(n, 1));
  g.degree = static_cast<int32_t *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), sizeof(int32_t)));
  g.list_form = 1;
  int32_t *counts = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int32_t *counts0 = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *lb = mem_alloc_n<double>(env, std::max(n, 1)), *ub = mem_alloc_n<double>(env, std::max(n, 1));
  double *lb0 = mem_alloc_n<double>(env, std::max(n, 1)), *ub0 = mem_alloc_n<double>(env, std::max(n, 1));
  int32_t *changed = mem_alloc_n<int32_t>(env, 2 * std::max(n, 1));
  // n elements plus n + 1 sentinels, because a count can be anything from 0 to n.
  int32_t *next = mem_alloc_n<int32_t>(env, 2 * n + 1);
  int32_t *prev = mem_alloc_n<int32_t>(env, 2 * n + 1);
  // Every exit after the allocations goes through here, so the arrays are released in one place.
  auto finish = [&](int st) {
    mem_free(a, &g.target);
    mem_free(a, &g.link);
    mem_free(a, &g.head);
    mem_free(a, &g.degree);
    mem_free(a, &counts);
    mem_free(a, &counts0);
    mem_free(a, &lb);
    mem_free(a, &ub);
    mem_free(a, &lb0);
    mem_free(a, &ub0);
    mem_free(a, &changed);
    mem_free(a, &next);
    mem_free(a, &prev);
    return st;
  };
  if (!g.target || !g.link || !g.head || !g.degree || !counts || !counts0 || !lb || !ub || !lb0 || !ub0 ||
      !changed || !next || !prev)
    return finish(VRNERR_NO_MEMORY);
  clk_charge(wc, 4 * static_cast<uint64_t>(nnz) + static_cast<uint64_t>(n));
  for (int j = 0; j < n; ++j) g.head[j] = -1;
  // The graph.
  uint64_t work = 0;
  for (int i = 0; i < m; ++i) {
    for (int64_t p = rbeg[i]; p < rend[i]; ++p) {
      const int ca = rind[p];
      for (int64_t q = p + 1; q < rend[i]; ++q) {
        const int cb = rind[q];
        if (ca == cb) continue;
        // An edge takes two entries, so two slots must be left. With capacity 8 and 6 used, slots
        // 6 and 7 are filled; the next new edge ends the heuristic.
        if (g.used >= g.capacity - 1) {
          clk_charge(wc, work);
          return finish(0);
        }
        bool known = false;
        // Searching one list is enough, since each edge is stored on both sides. Without the test,
        // two columns sharing two rows would count each other twice.
        for (int64_t e = g.head[ca]; e >= 0 && !known; e = g.link[e]) {
          known = g.target[e] == cb;
          work += 2;
        }
        if (known) continue;
        g.target[g.used] = cb;
        g.link[g.used] = g.head[ca];
        g.head[ca] = static_cast<int32_t>(g.used++);
        g.target[g.used] = ca;
        g.link[g.used] = g.head[cb];
        g.head[cb] = static_cast<int32_t>(g.used++);
        ++g.degree[ca];
        ++g.degree[cb];
        work += 8;
      }
    }
  }
  work += 2 * static_cast<uint64_t>(g.used + m);
  clk_charge(wc, work);
  heur_depgraph_compact(env, &g);
  // The search: the first propagation.
  for (int j = 0; j < n; ++j) {
    counts[j] = g.degree[j];
    lb[j] = j < d->ncols ? d->lb[j] : 0.0;
    ub[j] = j < d->ncols ? d->ub[j] : 0.0;
  }
  clk_charge(wc, 5 * static_cast<uint64_t>(n));
  MipSearchRecord *search = holder ? holder->search : nullptr;
  PropagationView view{};
  mip_fill_propagation_view(&view, problem, mip, search, nullptr, nullptr, d->sense, nullptr);
  // Propagation works on these local arrays, which the code then compares and restores.
  view.lower = lb;
  view.upper = ub;
  int64_t tightened = 0;
  int nchanged = 0;
  auto changed_columns = [&](const double *l0, const double *u0) {
    nchanged = 0;
    for (int j = 0; j < n; ++j)
      if (lb[j] != l0[j] || ub[j] != u0[j]) changed[nchanged++] = j;
  };
  std::memcpy(lb0, lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub0, ub, sizeof(double) * static_cast<size_t>(n));
  if (mip_propagate_bounds(env, env, mip, search, &view, 3, 0, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                           &tightened, nullptr, nullptr, nullptr, nullptr))
    return finish(0);
  changed_columns(lb0, ub0);
  heur_depgraph_discount_fixed(env, &g, counts, changed, nchanged, lb, ub, nullptr, nullptr);
  // The snapshot.
  std::memcpy(counts0, counts, sizeof(int32_t) * static_cast<size_t>(n));
  // lb0 and ub0 change roles: until here they held the bounds before propagation, now they hold
  // the state each later attempt restarts from.
  std::memcpy(lb0, lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub0, ub, sizeof(double) * static_cast<size_t>(n));
  clk_charge(wc, 5 * static_cast<uint64_t>(n));
  // The generator state is local and runs on across attempts, so a retry draws other numbers while
  // the same seed repeats the whole run.
  uint64_t state = env->random_seed;
  auto draw = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>((state >> 32) & 0x7fffffffu) * (1.0 / 2147483648.0);
  };
  const char up = 'U';
  int st = 0;
  bool done = false;
  for (int attempt = 0; attempt < 5 && !done; ++attempt) {
    if (attempt > 0) {
      std::memcpy(counts, counts0, sizeof(int32_t) * static_cast<size_t>(n));
      std::memcpy(lb, lb0, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(ub, ub0, sizeof(double) * static_cast<size_t>(n));
      clk_charge(wc, 10 * static_cast<uint64_t>(n));
    }
    // Self links empty every list and detach every element, clearing what the previous attempt
    // left.
    for (int k = 0; k < 2 * n + 1; ++k) next[k] = prev[k] = k;
    for (int j = 0; j < n; ++j) bucket_push_back(next, prev, n, counts[j], j);
    clk_charge(wc, 4 * static_cast<uint64_t>(n));
    for (;;) {
      // The pick: uniform among the free members of the first list that has one.
      int pick = -1;
      uint64_t pw = 0;
      for (int k = 0; k <= n && pick < 0; ++k) {
        pw += 2;
        int seen = 0;
        for (int j = next[n + k]; j != n + k; j = next[j]) {
          if (!is_free(lb, ub, j)) continue;
          pw += 3;
          ++seen;
          // One pass gives a uniform choice: the first free member is always taken, the second
          // replaces it with chance 1/2, the third with 1/3, so each of three ends up with 1/3.
          if (1.0 / seen > draw()) pick = j;
        }
      }
      clk_charge(wc, pw);
      if (pick < 0) {
        // Every column fixed: the lower bounds are the point.
        clk_charge(wc, 2 * static_cast<uint64_t>(n));
        int ok = 0;
        double z = 1e75;
        st = heur_solve_with_fixings(env, mip, problem, node_lp, holder, callback, lb, 0, 0, nullptr, 0, nullptr,
                                     nullptr, nullptr, &ok, nullptr, &z, 0);
        *found = ok;
        *objective = z;
        done = true;
        break;
      }
      // Raising the lower bound to the upper one fixes the pick; propagation then starts from this
      // change.
      lb[pick] = ub[pick];
      // The columns propagation fixes (the pick among them) come back listed.
      nchanged = 0;
      // A failure leaves only the inner loop. The next attempt restores the snapshot, and after
      // the fifth the outputs keep 0 and 1e75.
      if (mip_propagate_bounds(env, env, mip, search, &view, 2, 0, 0, 0, 0, &pick, &up, 1, nullptr, nullptr,
                               &tightened, nullptr, nullptr, changed, &nchanged))
        break;
      heur_depgraph_discount_fixed(env, &g, counts, changed, nchanged, lb, ub, next, prev);
    }
  }
  return finish(st);
}
