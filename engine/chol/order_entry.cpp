// order_entry: the fill-reducing ordering entry.
//
// Minimum degree and minimum fill go straight to the elimination stage.  Nested
// dissection first splits the graph into its connected components and, while a
// part on the stack has at least max(100, n/32) vertices, finds a vertex
// separator of it: the separator's vertices go to elimination level 1 and leave
// the part, which is split into its components again.  The minimum-fill stage
// then eliminates level 0 (the parts) before level 1 (the multisector).  The
// arrangement of perm during the dissection matters only to the separator search,
// which numbers a part's vertices by their position in it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "chol/ordering.h"
#include "runtime/runtime.h"
#include "virnolib.h"

int chol_split_components(Environment *env, int *start, int *size, int *count, const int *lengths,
                          int *const *adjacency, int *perm, int *flags, int *order) {
  const int s = *start, m = *size;
  int64_t work = 1;
  if (m <= 0) {
    *count = 0;
    return 0;
  }
  int *part = perm + s;
  for (int k = 0; k < m; ++k) flags[part[k]] = 1;
  // Breadth-first search from every vertex not yet reached, in list order; the
  // components take the top entry and the free entries above it (the stack has
  // room for one entry per vertex).
  int placed = 0, comps = 0;
  for (int k = 0; k < m && placed < m; ++k) {
    const int root = part[k];
    if (flags[root] != 1) continue;
    const int first = placed;
    flags[root] = 2;
    order[placed++] = root;
    for (int q = first; q < placed; ++q) {
      const int v = order[q];
      const int *adj = adjacency[v];
      const int len = lengths[v];
      for (int e = 0; e < len; ++e) {
        const int u = adj[e];
        if (flags[u] == 1) {
          flags[u] = 2;
          order[placed++] = u;
        }
      }
      work += len + 1;
    }
    size[comps] = placed - first;
    start[comps] = s + first;
    comps++;
  }
  for (int k = 0; k < m; ++k) flags[part[k]] = 0;
  work += 2LL * m;
  if (comps > 1) {
    std::memcpy(part, order, sizeof(int) * static_cast<size_t>(m));
    work += m;
  }
  *count = comps;
  clk_charge(env_counter(env), static_cast<uint64_t>(work));
  return comps;
}

int chol_compute_ordering(Environment *env, int n, int *lengths, int **adjacency, const int *weights, int method,
                          int *levels, uint32_t seed, int *perm, int64_t *factor_nonzeros, int64_t *factor_work,
                          Stopwatch *stopwatch, int keep_dense) {
  *factor_work = 0;
  *factor_nonzeros = 0;
  if (n < 0) return VRNERR_NO_MEMORY;
  if (n == 0) return 0;
  Allocator *a = env->allocator;
  for (int i = 0; i < n; ++i) perm[i] = i;
  const bool dissect = method != CHOL_ORDER_AMD && method != CHOL_ORDER_AMF;
  const int variant = method == CHOL_ORDER_AMD ? 0 : 1;
  int *flags = mem_alloc_n<int>(env, n + 1);
  int *scratch = mem_alloc_n<int>(env, n + 1);
  int *stack_start = mem_alloc_n<int>(env, n);
  int *stack_size = mem_alloc_n<int>(env, n);
  int *labels = mem_alloc_n<int>(env, n);
  int *ones = weights ? nullptr : mem_alloc_n<int>(env, n);
  int status = 0;
  if (!flags || !scratch || !stack_start || !stack_size || !labels || (!weights && !ones)) {
    status = VRNERR_NO_MEMORY;
  } else {
    std::memset(flags, 0, sizeof(int) * static_cast<size_t>(n + 1));
    std::memset(scratch, 0, sizeof(int) * static_cast<size_t>(n + 1));
    if (ones)
      for (int i = 0; i < n; ++i) ones[i] = 1;
    const int *w = weights ? weights : ones;
    clk_charge(env_counter(env), static_cast<uint64_t>(3LL * n));
    if (dissect) {
      const int leaf = std::max(100, n / 32);
      uint64_t state = seed;
      for (int i = 0; i < n; ++i) levels[i] = 0;
      int top = 0;   // entries on the stack
      stack_start[0] = 0;
      stack_size[0] = n;
      int c = 0;
      chol_split_components(env, &stack_start[0], &stack_size[0], &c, lengths, adjacency, perm, flags, labels);
      top = c;
      const bool show = env->bar_params && env->bar_params->bardisplay > 0 && stopwatch;
      while (top > 0) {
        const int s = stack_start[top - 1], m = stack_size[top - 1];
        if (m < leaf) {
          top--;
          continue;
        }
        status = chol_find_separator(env, m, n, lengths, adjacency, w, perm + s, labels, scratch, &state);
        if (status) break;
        // Stable rewrite: the sides first, then the separator, which leaves the part.
        int j = 0, ns = 0;
        for (int k = 0; k < m; ++k) {
          const int v = perm[s + k];
          if (labels[k] != 2) perm[s + j++] = v;
          else flags[ns++] = v;
        }
        for (int k = 0; k < ns; ++k) {
          perm[s + j + k] = flags[k];
          levels[flags[k]] = 1;
          flags[k] = 0;
        }
        clk_charge(env_counter(env), static_cast<uint64_t>(2LL * m));
        stack_size[top - 1] = j;
        status = env_check_termination(env);
        if (status) break;
        if (show && clk_ticks_interval_passed(env, stopwatch, -1))
          clk_print_elapsed(env, env->channel_ptr[2], "Elapsed ordering time = ", stopwatch, -1, nullptr);
        chol_split_components(env, &stack_start[top - 1], &stack_size[top - 1], &c, lengths, adjacency, perm, flags,
                              labels);
        top += c - 1;
      }
    }
    if (status == 0)
      status = chol_order_amd(env, variant, n, lengths, adjacency, levels, perm, labels, factor_nonzeros,
                              factor_work, stopwatch, keep_dense);
  }
  mem_free_ptr(a, &flags);
  mem_free_ptr(a, &scratch);
  mem_free_ptr(a, &stack_start);
  mem_free_ptr(a, &stack_size);
  mem_free_ptr(a, &labels);
  mem_free_ptr(a, &ones);
  return status;
}
