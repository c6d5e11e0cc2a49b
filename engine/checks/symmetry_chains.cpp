// symmetry_chains: the model check of chains of symmetry-breaking
// inequalities x1 >= x2 >= x3 >= ... among binary columns.
//
// Every two-entry row over binaries with coefficients +1 and -1, right-hand
// side 0 and sense 'G' (or 'L', read negated) is an arc tail -> head meaning
// tail >= head.  After one pruning pass over chains of a single link, a
// breadth-first search from the columns without incoming arcs gives every
// column its depth; the deepest column, when its depth is at least 4, is
// reported with the path that reached it (code 1039), once per call.
#include <algorithm>
#include <cmath>

#include "checks/checks_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kMinLength = 4;

// The working record: per column degrees, arc starts, depth and parent; per
// row its entry count and first two entries; per arc its tail and head.
struct ChainGraph {
  Environment *env;
  int *row_count = nullptr, *row_col = nullptr;   // [m], [2m] columns of a two-entry row
  double *row_val = nullptr;                      // [2m] their coefficients
  int *out_deg = nullptr, *in_deg = nullptr, *start = nullptr, *depth = nullptr, *parent = nullptr, *queue = nullptr;
  int *tail = nullptr, *head = nullptr, *sorted_head = nullptr;
  ~ChainGraph() {
    for (int **p : {&row_count, &row_col, &out_deg, &in_deg, &start, &depth, &parent, &queue, &tail, &head,
                    &sorted_head})
      mem_free(env->allocator, p);
    mem_free(env->allocator, &row_val);
  }
};

}  // namespace

int chk_check_symmetry_chains(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  if (!d->ctype) return 0;
  const int m = d->nrows, n = d->ncols;
  if (m <= 0 || n <= 0) return 0;
  const ChkUnscaled u = chk_unscaled(lp);
  ChainGraph g{env};
  g.row_count = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m), sizeof(int)));
  g.row_col = mem_alloc_n<int>(env, 2 * int64_t{m});
  g.row_val = mem_alloc_n<double>(env, 2 * int64_t{m});
  if (!g.row_count || !g.row_col || !g.row_val) return VRNERR_NO_MEMORY;
  // Entry counts of the rows, and the two entries of each row that has two
  // (columns in index order, so the first is the lower index).
  for (int j = 0; j < n; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      const int i = d->matind[q];
      const int k = g.row_count[i]++;
      if (k < 2) {
        g.row_col[2 * i + k] = j;
        g.row_val[2 * i + k] = u.coef(d->matval[q], i, j);
      }
    }
  // Arcs, in row order.
  int arcs = 0;
  for (int i = 0; i < m; ++i) arcs += g.row_count[i] == 2;
  g.tail = mem_alloc_n<int>(env, arcs);
  g.head = mem_alloc_n<int>(env, arcs);
  g.sorted_head = mem_alloc_n<int>(env, arcs);
  g.out_deg = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(int)));
  g.in_deg = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(int)));
  g.start = mem_alloc_n<int>(env, int64_t{n} + 1);
  g.depth = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(int)));
  g.parent = mem_alloc_n<int>(env, n);
  g.queue = mem_alloc_n<int>(env, n);
  if (!g.tail || !g.head || !g.sorted_head || !g.out_deg || !g.in_deg || !g.start || !g.depth || !g.parent ||
      !g.queue)
    return VRNERR_NO_MEMORY;
  arcs = 0;
  for (int i = 0; i < m; ++i) {
    if (g.row_count[i] != 2) continue;
    const char sense = d->sense[i];
    if (sense == 'E' || sense == 'R' || std::fabs(u.rhs(d->rhs[i], i)) > 1e-10) continue;
    const int j0 = g.row_col[2 * i], j1 = g.row_col[2 * i + 1];
    if (d->ctype[j0] != 'B' || d->ctype[j1] != 'B') continue;
    double c0 = g.row_val[2 * i], c1 = g.row_val[2 * i + 1];
    if (c0 * c1 >= 0 || std::fabs(std::fabs(c0) - 1) > 1e-10 || std::fabs(std::fabs(c1) - 1) > 1e-10) continue;
    if (sense == 'L') {
      c0 = -c0;
      c1 = -c1;
    }
    const int t = c0 > 0 ? j0 : j1, h = c0 > 0 ? j1 : j0;
    g.tail[arcs] = t;
    g.head[arcs] = h;
    g.out_deg[t] += 1;
    g.in_deg[h] += 1;
    ++arcs;
  }
  // One pruning pass over chains of a single link: the last arc moves into the
  // place of a removed one and is examined next.
  for (int a = 0; a < arcs;) {
    const int t = g.tail[a], h = g.head[a];
    if (g.in_deg[t] == 0 && g.out_deg[h] == 0) {
      g.out_deg[t] -= 1;
      g.in_deg[h] -= 1;
      --arcs;
      g.tail[a] = g.tail[arcs];
      g.head[a] = g.head[arcs];
    } else {
      ++a;
    }
  }
  // Arcs ordered by tail, their order within a tail kept (a counting sort).
  for (int j = 0; j <= n; ++j) g.start[j] = 0;
  for (int a = 0; a < arcs; ++a) g.start[g.tail[a] + 1] += 1;
  for (int j = 0; j < n; ++j) g.start[j + 1] += g.start[j];
  for (int j = 0; j < n; ++j) g.parent[j] = g.start[j];   // fill positions
  for (int a = 0; a < arcs; ++a) g.sorted_head[g.parent[g.tail[a]]++] = g.head[a];
  // Breadth-first search from every column without incoming arcs.
  for (int j = 0; j < n; ++j) g.parent[j] = -1;
  int qhead = 0, qtail = 0;
  for (int j = 0; j < n; ++j)
    if (g.in_deg[j] == 0) {
      g.queue[qtail++] = j;
      g.parent[j] = j;   // reached, as a root
    }
  while (qhead < qtail) {
    const int t = g.queue[qhead++];
    for (int a = g.start[t]; a < g.start[t + 1]; ++a) {
      const int h = g.sorted_head[a];
      if (g.parent[h] != -1) continue;
      g.depth[h] = g.depth[t] + 1;
      g.parent[h] = t;
      g.queue[qtail++] = h;
    }
  }
  int deepest = -1, length = 0;
  for (int j = 0; j < n; ++j)
    if (g.depth[j] > length) {
      length = g.depth[j];
      deepest = j;
    }
  if (length < kMinLength) return 0;
  // The path back to depth 0: path[length] is the deepest column.
  int second = deepest, first = deepest;
  for (int j = deepest; g.depth[j] > 0; j = g.parent[j]) {
    second = j;
    first = g.parent[j];
  }
  ChainIssueData data{length, first, second, deepest};
  chk_report(env, VRNMI_SYMMETRY_BREAKING_INEQ, &data);
  return 0;
}
