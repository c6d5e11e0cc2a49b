// separator: vertex separators of one part of a graph by multilevel bisection.
//
// The part is coarsened by random matching (each unmatched vertex pairs with an
// unmatched neighbour found from a random position of its list) until it has
// fewer than 50 vertices or stops shrinking.  The coarsest graph starts with
// every vertex in the separator; on the way back to the part, a vertex
// Fiduccia–Mattheyses pass moves separator vertices into the sides (a move into
// side t pulls the vertex's neighbours on the other side into the separator),
// keeping the best prefix of moves.  A partition with side weights a, b and
// separator weight s costs s/(a·b), plus r·1e10 when the imbalance
// r = max(a/b, b/a) exceeds 5, and 1e74 when a side is empty.  A few V-cycles
// restart from a middle level while the separator is still expensive.  The
// result depends only on the part's vertex order, the graph, the weights and
// the random state.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "chol/ordering.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr int kMaxLevels = 50;
constexpr int kLocked = -1000000000;
constexpr double kEmptySide = 1e74;
constexpr double kNoMove = 1e75;

struct SeparatorLevel {
  int count;              // vertices
  int64_t total;          // stored adjacency entries
  int **adjacency;        // [count] each vertex's list (into storage, or the caller's)
  int *lengths;           // [count] entries of each list
  int *storage;           // all lists of the level (null: the caller's graph)
  int *weights;           // [count] vertex weights
  int *member_start;      // [count+1] level k >= 1: members (vertices of level k-1) of each coarse vertex
  int *members;           // [count of level k-1] the members grouped by coarse vertex
  int *coarse;            // [count] the vertex of the next level each vertex belongs to
  int *labels;            // [count] the labels of this level
  bool own;               // whether the level's graph arrays are its own
};

// The work arrays of one search.
struct RefineArrays {
  int *heads;             // [4W] bucket heads: side t, key k at t·2W + k + W; all -1 between passes
  int *key[2];            // [n] key of each side, kLocked when a move there is barred
  int *next[2];           // [n] bucket links of each side
  int *prev[2];
  int *moves;             // [n] move log
  int *pulled;            // [n] pull log: vertices pulled into the separator
  int *pulled_side;       // [n] their previous side
  int W;                  // total vertex weight of the part
};

double partition_cost(double a, double b, double s) {
  if (a == 0 || b == 0) return kEmptySide;
  double c = s / (a * b);
  const double r = std::max(a / b, b / a);
  if (r > 5) c += r * 1e10;
  return c;
}

void free_level(Allocator *al, SeparatorLevel *l) {
  if (l->own) {
    mem_free_ptr(al, &l->adjacency);
    mem_free_ptr(al, &l->lengths);
    mem_free_ptr(al, &l->storage);
    mem_free_ptr(al, &l->weights);
  }
  mem_free_ptr(al, &l->member_start);
  mem_free_ptr(al, &l->members);
  mem_free_ptr(al, &l->coarse);
  mem_free_ptr(al, &l->labels);
}

struct Buckets {
  RefineArrays *r;
  int *head(int t, int k) { return &r->heads[static_cast<int64_t>(t) * 2 * r->W + k + r->W]; }
  void insert(int t, int v, int *low) {
    int *h = head(t, r->key[t][v]);
    r->prev[t][v] = -1;
    r->next[t][v] = *h;
    if (*h >= 0) r->prev[t][*h] = v;
    *h = v;
    if (r->key[t][v] < *low) *low = r->key[t][v];
  }
  void remove(int t, int v) {
    if (r->prev[t][v] >= 0) r->next[t][r->prev[t][v]] = r->next[t][v];
    else *head(t, r->key[t][v]) = r->next[t][v];
    if (r->next[t][v] >= 0) r->prev[t][r->next[t][v]] = r->prev[t][v];
  }
};

}  // namespace

// One refinement pass over a level of n vertices; sizes (a, b, s) and the cost
// of the best point, to which the labels are rolled back.
static void chol_refine_separator_fm(Environment *env, int n, int W, int *const *adjacency, const int *lengths,
                                     const int *weights, int *labels, RefineArrays *ra, int64_t sizes[3],
                                     uint64_t *random_state, double *cost_out) {
  Buckets bk{ra};
  int64_t work = n;
  const int r = n > 0 ? util_rand15(random_state) % (n + 1) : 0;
  int64_t sz[3] = {0, 0, 0};
  int low[2] = {W, W};
  for (int i = 0; i < n; ++i) {
    const int v = (r + i) % n;
    sz[labels[v]] += weights[v];
    if (labels[v] == 2) {
      int64_t w0 = 0, w1 = 0;
      const int *adj = adjacency[v];
      for (int j = 0; j < lengths[v]; ++j) {
        const int u = adj[j];
        if (labels[u] == 0) w0 += weights[u];
        else if (labels[u] == 1) w1 += weights[u];
      }
      work += lengths[v];
      ra->key[0][v] = static_cast<int>(-weights[v] + w1);
      ra->key[1][v] = static_cast<int>(-weights[v] + w0);
      bk.insert(0, v, &low[0]);
      bk.insert(1, v, &low[1]);
    } else {
      ra->key[0][v] = ra->key[1][v] = 0;
    }
  }
  double best = partition_cost(static_cast<double>(sz[0]), static_cast<double>(sz[1]), static_cast<double>(sz[2]));
  sizes[0] = sz[0];
  sizes[1] = sz[1];
  sizes[2] = sz[2];
  int nmoves = 0, npulled = 0, best_moves = 0, best_pulled = 0;
  for (;;) {
    for (int t = 0; t < 2; ++t)
      while (low[t] < W && *bk.head(t, low[t]) < 0) low[t]++;
    if (low[0] >= W && low[1] >= W) break;
    double c[2] = {kNoMove, kNoMove};
    int cand[2] = {-1, -1};
    for (int t = 0; t < 2; ++t) {
      if (low[t] >= W) continue;
      const int v = *bk.head(t, low[t]);
      const int64_t k = low[t];
      int64_t side[2];
      side[t] = sz[t] + weights[v];
      side[1 - t] = sz[1 - t] - (k + weights[v]);
      cand[t] = v;
      c[t] = partition_cost(static_cast<double>(side[0]), static_cast<double>(side[1]),
                            static_cast<double>(sz[2] + k));
    }
    const int t = c[0] < c[1] ? 0 : 1;
    const int d = 1 - t;
    const int v = cand[t];
    const int k = ra->key[t][v];
    ra->moves[nmoves++] = v;
    bk.remove(t, v);
    if (ra->key[d][v] != kLocked) bk.remove(d, v);
    sz[2] += k;
    sz[t] += weights[v];
    sz[d] -= k + weights[v];
    ra->key[0][v] = ra->key[1][v] = kLocked;
    labels[v] = t;
    const int *adj = adjacency[v];
    const int len = lengths[v];
    for (int j = 0; j < len; ++j) {
      const int u = adj[j];
      if (labels[u] != d) continue;
      ra->pulled[npulled] = u;
      ra->pulled_side[npulled++] = d;
      labels[u] = -1;
    }
    for (int j = 0; j < len; ++j) {
      const int u = adj[j];
      if (labels[u] == 2) {
        if (ra->key[d][u] != kLocked) {
          bk.remove(d, u);
          ra->key[d][u] = kLocked;
        }
      } else if (labels[u] == -1) {
        ra->key[d][u] = kLocked;
        int64_t kt = -weights[u];
        bool locked = false;
        const int *au = adjacency[u];
        for (int q = 0; q < lengths[u]; ++q) {
          const int x = au[q];
          if (labels[x] == d) {
            if (ra->key[t][x] == kLocked) locked = true;
            else kt += weights[x];
          } else if (labels[x] == 2 && ra->key[t][x] != kLocked) {
            bk.remove(t, x);
            ra->key[t][x] -= weights[u];
            bk.insert(t, x, &low[t]);
          }
        }
        work += lengths[u];
        if (locked) {
          ra->key[t][u] = kLocked;
        } else {
          ra->key[t][u] = static_cast<int>(kt);
          bk.insert(t, u, &low[t]);
        }
      }
    }
    for (int j = 0; j < len; ++j)
      if (labels[adj[j]] == -1) labels[adj[j]] = 2;
    work += 3LL * len + 1;
    const double now =
        partition_cost(static_cast<double>(sz[0]), static_cast<double>(sz[1]), static_cast<double>(sz[2]));
    if (now < best) {
      best = now;
      best_moves = nmoves;
      best_pulled = npulled;
      sizes[0] = sz[0];
      sizes[1] = sz[1];
      sizes[2] = sz[2];
    }
    if (nmoves - best_moves > 200 && best < 1) break;
  }
  // Empty every bucket, then roll back to the best point.
  for (int v = 0; v < n; ++v) {
    if (labels[v] != 2) continue;
    for (int t = 0; t < 2; ++t)
      if (ra->key[t][v] != kLocked) bk.remove(t, v);
  }
  for (int j = best_moves; j < nmoves; ++j) labels[ra->moves[j]] = 2;
  for (int j = best_pulled; j < npulled; ++j)
    if (labels[ra->pulled[j]] == 2) labels[ra->pulled[j]] = ra->pulled_side[j];
  work += n + nmoves + npulled;
  clk_charge(env_counter(env), static_cast<uint64_t>(work));
  *cost_out = best;
}

// Refines the labels from the coarsest level c down to the finest f (up to 5
// passes a level, until a pass repeats the cost of the one before), carrying
// them down level by level.  The cost of the last pass on level f.
static double chol_refine_separator_levels(Environment *env, SeparatorLevel *levels, int W, int f, int c,
                                           int64_t sizes[3], RefineArrays *ra, uint64_t *random_state,
                                           double *cost_out) {
  double cost = -1;
  for (int i = c; i >= f; --i) {
    SeparatorLevel *l = &levels[i];
    double before = -1;
    for (int pass = 0; pass < 5; ++pass) {
      chol_refine_separator_fm(env, l->count, W, l->adjacency, l->lengths, l->weights, l->labels, ra, sizes,
                               random_state, &cost);
      if (cost == before) break;
      before = cost;
    }
    if (i > f) {
      SeparatorLevel *fine = &levels[i - 1];
      for (int j = 0; j < l->count; ++j)
        for (int q = l->member_start[j]; q < l->member_start[j + 1]; ++q) fine->labels[l->members[q]] = l->labels[j];
      clk_charge(env_counter(env), static_cast<uint64_t>(fine->count + l->count));
    }
  }
  *cost_out = cost;
  return cost;
}

// Builds level k from level k-1 by random matching.  false when out of memory.
static bool coarsen(Environment *env, SeparatorLevel *fine, SeparatorLevel *l, int *mark, uint64_t *random_state) {
  const int nf = fine->count;
  fine->coarse = mem_alloc_n<int>(env, nf);
  l->members = mem_alloc_n<int>(env, nf);
  l->member_start = mem_alloc_n<int>(env, nf + 1);
  if (!fine->coarse || !l->members || !l->member_start) return false;
  int64_t work = nf;
  for (int v = 0; v < nf; ++v) fine->coarse[v] = -1;
  int nc = 0, pos = 0;
  for (int v = 0; v < nf; ++v) {
    if (fine->coarse[v] >= 0) continue;
    const int j = nc++;
    fine->coarse[v] = j;
    l->member_start[j] = pos;
    l->members[pos++] = v;
    const int len = fine->lengths[v];
    const int r = util_rand15(random_state) % (len + 1);
    const int *adj = fine->adjacency[v];
    int found = -1;
    for (int q = r; q < len && found < 0; ++q)
      if (fine->coarse[adj[q]] < 0) found = adj[q];
    for (int q = 0; q < r && found < 0; ++q)
      if (fine->coarse[adj[q]] < 0) found = adj[q];
    work += len + 1;
    if (found >= 0) {
      fine->coarse[found] = j;
      l->members[pos++] = found;
    }
  }
  l->member_start[nc] = pos;
  l->count = nc;
  l->own = true;
  l->weights = mem_alloc_n<int>(env, nc);
  l->lengths = mem_alloc_n<int>(env, nc);
  l->adjacency = mem_alloc_n<int *>(env, nc);
  l->labels = mem_alloc_n<int>(env, nc);
  l->storage = mem_alloc_n<int>(env, std::max<int64_t>(fine->total, 1));
  if (!l->weights || !l->lengths || !l->adjacency || !l->labels || !l->storage) return false;
  for (int j = 0; j < nc; ++j) mark[j] = -1;
  int64_t at = 0;
  for (int j = 0; j < nc; ++j) {
    const int64_t start = at;
    int64_t w = 0;
    for (int q = l->member_start[j]; q < l->member_start[j + 1]; ++q) {
      const int u = l->members[q];
      w += fine->weights[u];
      const int *adj = fine->adjacency[u];
      for (int e = 0; e < fine->lengths[u]; ++e) {
        const int cu = fine->coarse[adj[e]];
        if (cu == j || mark[cu] == j) continue;
        mark[cu] = j;
        l->storage[at++] = cu;
      }
      work += fine->lengths[u] + 1;
    }
    l->weights[j] = static_cast<int>(w);
    l->lengths[j] = static_cast<int>(at - start);
  }
  l->total = at;
  mem_resize_n(env->allocator, &l->storage, at);  // shrinking keeps the block when refused
  at = 0;
  for (int j = 0; j < nc; ++j) {
    l->adjacency[j] = l->storage + at;
    at += l->lengths[j];
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(work + 2LL * nc));
  return true;
}

int chol_find_separator(Environment *env, int m, int graph_n, const int *lengths, int *const *adjacency,
                        const int *weights, const int *list, int *labels, int *scratch, uint64_t *random_state) {
  Allocator *al = env->allocator;
  if (m <= 0) return 0;
  SeparatorLevel levels[kMaxLevels];
  std::memset(levels, 0, sizeof levels);
  RefineArrays ra{};
  int *mark = nullptr, *best_labels = nullptr;
  int status = VRNERR_NO_MEMORY;
  int nlevels = 1;
  int64_t work = 0;
  // Level 0: the whole graph as it is, or the induced subgraph of the part.
  bool whole = m == graph_n;
  for (int k = 0; whole && k < m; ++k) whole = list[k] == k;
  SeparatorLevel *l0 = &levels[0];
  l0->count = m;
  int64_t W = 0;
  if (whole) {
    l0->adjacency = const_cast<int **>(adjacency);
    l0->lengths = const_cast<int *>(lengths);
    l0->weights = const_cast<int *>(weights);
    for (int v = 0; v < m; ++v) {
      l0->total += lengths[v];
      W += weights[v];
    }
    work += m;
  } else {
    l0->own = true;
    int64_t all = 0;
    for (int k = 0; k < m; ++k) all += lengths[list[k]];
    l0->adjacency = mem_alloc_n<int *>(env, m);
    l0->lengths = mem_alloc_n<int>(env, m);
    l0->weights = mem_alloc_n<int>(env, m);
    l0->storage = mem_alloc_n<int>(env, std::max<int64_t>(all, 1));
    if (!l0->adjacency || !l0->lengths || !l0->weights || !l0->storage) goto done;
    for (int k = 0; k < m; ++k) scratch[list[k]] = k + 1;
    int64_t at = 0;
    for (int k = 0; k < m; ++k) {
      const int v = list[k];
      const int64_t start = at;
      for (int e = 0; e < lengths[v]; ++e) {
        const int loc = scratch[adjacency[v][e]];
        if (loc) l0->storage[at++] = loc - 1;
      }
      l0->lengths[k] = static_cast<int>(at - start);
      l0->weights[k] = weights[v];
      W += weights[v];
    }
    for (int k = 0; k < m; ++k) scratch[list[k]] = 0;
    l0->total = at;
    mem_resize_n(al, &l0->storage, at);
    at = 0;
    for (int k = 0; k < m; ++k) {
      l0->adjacency[k] = l0->storage + at;
      at += l0->lengths[k];
    }
    work += 3LL * m + all;
  }
  // The work arrays are sized by the part and its weight in 32-bit terms.
  if (W >= (int64_t{1} << 30) || static_cast<int64_t>(m) * 9 > INT32_MAX) goto done;
  ra.W = static_cast<int>(W);
  l0->labels = mem_alloc_n<int>(env, m);
  mark = mem_alloc_n<int>(env, m);
  best_labels = mem_alloc_n<int>(env, m);
  ra.heads = mem_alloc_n<int>(env, 4 * W);
  {
    int **arrays[] = {&ra.key[0], &ra.key[1], &ra.next[0], &ra.next[1], &ra.prev[0],
                      &ra.prev[1], &ra.moves, &ra.pulled, &ra.pulled_side};
    bool ok = l0->labels && mark && best_labels && ra.heads;
    for (int **p : arrays) {
      *p = mem_alloc_n<int>(env, m);
      ok = ok && *p;
    }
    if (!ok) goto done;
  }
  for (int64_t k = 0; k < 4 * W; ++k) ra.heads[k] = -1;
  work += 4 * W;
  // Coarsening: level 1 always, at most 50 levels, until fewer than 50 vertices
  // or less than a tenth gained.
  for (int k = 1; k < kMaxLevels; ++k) {
    if (!coarsen(env, &levels[k - 1], &levels[k], mark, random_state)) {
      nlevels = k + 1;
      goto done;
    }
    nlevels = k + 1;
    if (levels[k].count < 50 || levels[k].count >= 0.9 * levels[k - 1].count) break;
  }
  {
    SeparatorLevel *top = &levels[nlevels - 1];
    for (int v = 0; v < top->count; ++v) top->labels[v] = 2;
    int64_t sizes[3];
    double best = 0, cost = 0;
    chol_refine_separator_levels(env, levels, ra.W, 0, nlevels - 1, sizes, &ra, random_state, &best);
    std::memcpy(best_labels, l0->labels, sizeof(int) * static_cast<size_t>(m));
    const int R = std::min(nlevels - 1, 5);
    const double E = static_cast<double>(l0->total);
    auto restarts = [&](const int64_t *sz) {
      if (E <= 0) return 0;
      const double a = static_cast<double>(sz[0]), b = static_cast<double>(sz[1]), s = static_cast<double>(sz[2]);
      const double x = 4 * a * b / (static_cast<double>(W) * static_cast<double>(W)) * s * s * s / E / 500;
      return static_cast<int>(std::min(10.0, std::trunc(x)));
    };
    if (R > 0) {
      int F = restarts(sizes);
      for (int done_count = 0; done_count < F; ++done_count) {
        for (int l = 0; l < R; ++l) {
          SeparatorLevel *up = &levels[l + 1];
          const int *fl = levels[l].labels;
          for (int j = 0; j < up->count; ++j) {
            int lab = -1, hi = -1;
            for (int q = up->member_start[j]; q < up->member_start[j + 1]; ++q) {
              const int u = up->members[q];
              if (fl[u] == 2) lab = 2;
              if (u > hi) hi = u;
            }
            up->labels[j] = lab == 2 ? 2 : fl[hi];
          }
          work += levels[l].count;
        }
        int64_t sz2[3];
        chol_refine_separator_levels(env, levels, ra.W, 0, R, sz2, &ra, random_state, &cost);
        if (cost < best) {
          best = cost;
          std::memcpy(best_labels, l0->labels, sizeof(int) * static_cast<size_t>(m));
          F = restarts(sz2);
        }
      }
    }
    std::memcpy(labels, best_labels, sizeof(int) * static_cast<size_t>(m));
    work += 2LL * m;
    status = 0;
  }
done:
  for (int k = 0; k < nlevels; ++k) free_level(al, &levels[k]);
  mem_free_ptr(al, &mark);
  mem_free_ptr(al, &best_labels);
  mem_free_ptr(al, &ra.heads);
  int **arrays[] = {&ra.key[0], &ra.key[1], &ra.next[0], &ra.next[1], &ra.prev[0],
                    &ra.prev[1], &ra.moves, &ra.pulled, &ra.pulled_side};
  for (int **p : arrays) mem_free_ptr(al, p);
  clk_charge(env_counter(env), static_cast<uint64_t>(work));
  return status;
}
