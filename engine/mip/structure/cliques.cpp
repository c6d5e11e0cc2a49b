// cliques: the clique table, its extension kernel, growth, domination and
// merging, and the fixings and equivalences the cliques imply.
//
// Storage: every array of a table comes from the table's own memory pool with
// power-of-two size classes, so that a literal list or a member array grown by
// one slot moves only when it crosses a power of two (amortised growth) and
// freeing the table releases everything at once.  A block's byte size is
// always known from the matching count (list length, clique size, capacity);
// when a count shrinks, the block stays where it is and keeps its larger class
// (a block is given back to the pool with a size no larger than it has).
#include "mip/structure/cliques.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/structure/clique_detect.h"
#include "presolve/presolve.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "mt/mt.h"
#include "runtime/runtime.h"

namespace {

constexpr int kInitialCapacity = 100;
constexpr size_t kFirstPoolChunk = 102400;

WorkCounter *counter_of(Environment *env, WorkCounter *counter) { return counter ? counter : env_counter(env); }

const CliqueTable *storage_of(const CliqueTable *t) {
  while (t && t->base) t = t->base;
  return t;
}

// A pool block of `count` entries of T (null for none).
template <class T> int pool_take(CliqueTable *t, T **out, int64_t count) {
  *out = nullptr;
  if (count <= 0) return 0;
  void *p = nullptr;
  if (mem_alloc_from_pool(t->allocator, t->pool, &p, static_cast<size_t>(count) * sizeof(T))) return VRNERR_NO_MEMORY;
  *out = static_cast<T *>(p);
  return 0;
}

// Grows *block from old_count to new_count entries of T (moving only across a
// size class); *block unchanged on failure.
template <class T> int pool_grow(CliqueTable *t, T **block, int64_t old_count, int64_t new_count) {
  void *out = nullptr;
  if (mem_realloc_in_pool(t->allocator, t->pool, *block, static_cast<size_t>(old_count) * sizeof(T), &out,
                          static_cast<size_t>(new_count) * sizeof(T))) {
    return VRNERR_NO_MEMORY;
  }
  *block = static_cast<T *>(out);
  return 0;
}

template <class T> void pool_give(CliqueTable *t, T **block, int64_t count) {
  if (*block) mem_free_to_pool(t->pool, block, static_cast<size_t>(std::max<int64_t>(count, 1)) * sizeof(T));
  *block = nullptr;
}

// Appends clique q to the list of literal l (count + 1).
int list_push(CliqueTable *t, int32_t l, int32_t q) {
  const int j = clique_literal_column(l), p = clique_literal_polarity(l);
  int32_t &c = t->literal_counts[p][j];
  if (t->literal_lists[p]) {
    int32_t *list = t->literal_lists[p][j];
    if (pool_grow(t, &list, c, static_cast<int64_t>(c) + 1)) return VRNERR_NO_MEMORY;
    list[c] = q;
    t->literal_lists[p][j] = list;
  }
  ++c;
  return 0;
}

// Takes back the last entry of the list of literal l (the undo of list_push).
void list_pop(CliqueTable *t, int32_t l) {
  const int j = clique_literal_column(l), p = clique_literal_polarity(l);
  int32_t &c = t->literal_counts[p][j];
  if (c <= 0) return;
  --c;
  if (t->literal_lists[p] && c == 0) pool_give(t, &t->literal_lists[p][j], 1);
}

// Deletes clique q in place: array back to the pool, size 0, member total
// reduced.  Its list entries stay until the next rebuild.
void delete_clique(CliqueTable *t, int q) {
  t->members -= t->sizes[q];
  pool_give(t, &t->member_arrays[q], t->sizes[q]);
  t->sizes[q] = 0;
}

// Appends literal l to clique q (kind becomes extended) and q to l's list.
int append_literal(CliqueTable *t, int q, int32_t l) {
  int32_t *m = t->member_arrays[q];
  const int s = t->sizes[q];
  if (pool_grow(t, &m, s, s + 1)) return VRNERR_NO_MEMORY;
  t->member_arrays[q] = m;
  if (list_push(t, l, q)) return VRNERR_NO_MEMORY;
  m[s] = l;
  t->sizes[q] = s + 1;
  t->kinds[q] = CLIQUE_KIND_EXTENDED;
  ++t->members;
  return 0;
}

// Fixes literal l to 0 in the bound arrays.
void fix_literal_false(int32_t l, double *lower, double *upper) {
  const int j = clique_literal_column(l);
  if (l > 0) {
    if (upper) upper[j] = 0.0;
  } else if (lower) {
    lower[j] = 1.0;
  }
}


int switch_lists_on(CliqueTable *t) {
  for (int p = 0; p < 2; ++p) {
    if (t->literal_lists[p]) continue;
    if (pool_take(t, &t->literal_lists[p], std::max(t->columns, 1))) return VRNERR_NO_MEMORY;
    std::fill(t->literal_lists[p], t->literal_lists[p] + std::max(t->columns, 1), nullptr);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table

int mip_clique_table_new(Environment *env, CliqueTable **slot, int n, int storage, WorkCounter *counter) {
  mip_clique_table_free(slot, counter);
  auto *t = static_cast<CliqueTable *>(mem_calloc(env->allocator, 1, sizeof(CliqueTable)));
  if (!t) return VRNERR_NO_MEMORY;
  t->allocator = env->allocator;
  t->columns = std::max(n, 0);
  *slot = t;
  clk_charge(counter_of(env, counter), 2);
  if (!storage) return 0;
  if (mem_create_pool(env->allocator, &t->pool, kFirstPoolChunk, 1)) return VRNERR_NO_MEMORY;
  if (pool_take(t, &t->sizes, kInitialCapacity) || pool_take(t, &t->kinds, kInitialCapacity) ||
      pool_take(t, &t->member_arrays, kInitialCapacity)) {
    return VRNERR_NO_MEMORY;
  }
  std::fill(t->member_arrays, t->member_arrays + kInitialCapacity, nullptr);
  t->capacity = kInitialCapacity;
  const int cols = std::max(t->columns, 1);
  for (int p = 0; p < 2; ++p) {
    if (pool_take(t, &t->literal_counts[p], cols)) return VRNERR_NO_MEMORY;
    std::fill(t->literal_counts[p], t->literal_counts[p] + cols, 0);
  }
  return 0;
}

int mip_clique_table_create(Environment *env, CliqueTable **slot, int n, int lists, WorkCounter *counter) {
  int st = mip_clique_table_new(env, slot, n, 1, counter);
  if (st == 0 && lists) st = switch_lists_on(*slot);
  return st;
}

int mip_clique_table_copy(Environment *env, CliqueTable **slot, const CliqueTable *source, int deep,
                          WorkCounter *counter) {
  if (!deep) {
    int st = mip_clique_table_new(env, slot, source->columns, 0, counter);
    if (st == 0) (*slot)->base = const_cast<CliqueTable *>(source);
    return st;
  }
  const CliqueTable *s = storage_of(source);
  int st = mip_clique_table_create(env, slot, s->columns, s->literal_lists[0] != nullptr, counter);
  if (st) return st;
  for (int q = 0; q < s->count; ++q) {
    if ((st = mip_clique_table_add(env, *slot, s->sizes[q], s->member_arrays[q], s->kinds[q], nullptr, counter)))
      return st;
  }
  clk_charge(counter_of(env, counter), 3 * static_cast<uint64_t>(s->count));
  return 0;
}

void mip_clique_table_free(CliqueTable **slot, WorkCounter *) {
  if (!slot || !*slot) return;
  CliqueTable *t = *slot;
  Allocator *a = t->allocator;
  if (t->pool) mem_destroy_pool(a, &t->pool);
  mem_free(a, &t);
  *slot = nullptr;
}

int mip_clique_table_add(Environment *env, CliqueTable *t, int k, const int32_t *literals, int kind,
                         int32_t *index, WorkCounter *counter) {
  if (!t || t->base || !t->pool) return VRNERR_NO_MEMORY;
  k = std::max(k, 0);
  if (t->count >= t->capacity) {
    const int64_t grown = static_cast<int64_t>(t->capacity) + t->capacity / 2;
    if (grown > INT32_MAX) return VRNERR_NO_MEMORY;
    if (pool_grow(t, &t->sizes, t->capacity, grown) || pool_grow(t, &t->kinds, t->capacity, grown) ||
        pool_grow(t, &t->member_arrays, t->capacity, grown)) {
      return VRNERR_NO_MEMORY;
    }
    std::fill(t->member_arrays + t->capacity, t->member_arrays + grown, nullptr);
    t->capacity = static_cast<int32_t>(grown);
  }
  const int32_t q = t->count;
  int32_t *m = nullptr;
  if (pool_take(t, &m, k)) return VRNERR_NO_MEMORY;
  if (k > 0) std::memcpy(m, literals, static_cast<size_t>(k) * sizeof(int32_t));
  int inserted = 0;
  for (; inserted < k; ++inserted) {
    const int32_t l = m[inserted];
    if (l == 0 || clique_literal_column(l) >= t->columns) break;
    if (list_push(t, l, q)) break;
  }
  if (inserted < k) {
    // Roll back: the failed clique's number leaves every list it entered, so
    // the next addition (which reuses the number) finds the lists exact.
    while (inserted > 0) list_pop(t, m[--inserted]);
    pool_give(t, &m, k);
    return VRNERR_NO_MEMORY;
  }
  t->sizes[q] = k;
  t->kinds[q] = kind;
  t->member_arrays[q] = m;
  if (kind >= 0 && kind < CLIQUE_KINDS) ++t->kind_counts[kind];
  if (index) *index = q;
  t->count = q + 1;
  t->members += k;
  clk_charge(counter_of(env, counter), static_cast<uint64_t>(k) * (t->literal_lists[0] ? 2 : 1));
  return 0;
}

int mip_clique_table_rebuild(Environment *env, CliqueTable *t, const double *lower, const double *upper) {
  if (!t || t->base || !t->pool) return 0;
  WorkCounter *wc = env_counter(env);
  int st = switch_lists_on(t);
  if (st) return st;
  uint64_t kept = 0, dropped = 0;
  const int before = t->count;
  int live = 0;
  for (int q = 0; q < before; ++q) {
    int32_t *m = t->member_arrays[q];
    const int s = t->sizes[q];
    int w = 0;
    for (int i = 0; i < s; ++i) {
      const int32_t l = m[i];
      bool keep = l != 0 && clique_literal_column(l) < t->columns;
      if (keep && l < 0 && lower && !(lower[-l - 1] < 0.1)) keep = false;
      if (keep && l > 0 && upper && !(upper[l - 1] > 0.9)) keep = false;
      if (keep) m[w++] = l;
    }
    kept += static_cast<uint64_t>(w);
    dropped += static_cast<uint64_t>(s - w);
    if (w == 0) {
      pool_give(t, &t->member_arrays[q], s);
      t->sizes[q] = 0;
      continue;
    }
    // A shrunk array keeps its block: its class is at least that of the size.
    std::sort(m, m + w);
    t->sizes[live] = w;
    t->kinds[live] = t->kinds[q];
    t->member_arrays[live] = m;
    if (live != q) t->member_arrays[q] = nullptr;
    ++live;
  }
  t->count = live;
  for (int q = live; q < before; ++q) t->member_arrays[q] = nullptr;
  // Exact lists: free, count, allocate at the exact length, fill in index order.
  for (int p = 0; p < 2; ++p) {
    for (int j = 0; j < t->columns; ++j) {
      pool_give(t, &t->literal_lists[p][j], t->literal_counts[p][j]);
      t->literal_counts[p][j] = 0;
    }
  }
  t->members = 0;
  std::fill(t->kind_counts, t->kind_counts + CLIQUE_KINDS, 0);
  for (int q = 0; q < live; ++q) {
    t->members += t->sizes[q];
    if (t->kinds[q] >= 0 && t->kinds[q] < CLIQUE_KINDS) ++t->kind_counts[t->kinds[q]];
    for (int i = 0; i < t->sizes[q]; ++i) {
      const int32_t l = t->member_arrays[q][i];
      ++t->literal_counts[clique_literal_polarity(l)][clique_literal_column(l)];
    }
  }
  for (int p = 0; p < 2 && st == 0; ++p)
    for (int j = 0; j < t->columns && st == 0; ++j) st = pool_take(t, &t->literal_lists[p][j], t->literal_counts[p][j]);
  if (st) {
    // Lists that could not be made: every list is dropped and the counts zeroed
    // so that the invariant (list length = count) still holds.
    for (int p = 0; p < 2; ++p)
      for (int j = 0; j < t->columns; ++j) {
        pool_give(t, &t->literal_lists[p][j], t->literal_counts[p][j]);
        t->literal_counts[p][j] = 0;
      }
    return st;
  }
  // The counts serve as fill positions and end equal to the lengths again.
  for (int p = 0; p < 2; ++p) std::fill(t->literal_counts[p], t->literal_counts[p] + t->columns, 0);
  for (int q = 0; q < live; ++q) {
    for (int i = 0; i < t->sizes[q]; ++i) {
      const int32_t l = t->member_arrays[q][i];
      const int p = clique_literal_polarity(l), j = clique_literal_column(l);
      t->literal_lists[p][j][t->literal_counts[p][j]++] = q;
    }
  }
  clk_charge(wc, 5 * static_cast<uint64_t>(before) + 9 * static_cast<uint64_t>(live) +
                     12 * static_cast<uint64_t>(t->columns) + 7 * kept + dropped + 2);
  return 0;
}

int mip_clique_table_clear(Environment *env, CliqueTable **slot) {
  CliqueTable *t = *slot;
  if (!t || t->base || t->count == 0) return 0;
  const int n = t->columns;
  const int lists = t->literal_lists[0] != nullptr;
  return mip_clique_table_create(env, slot, n, lists, nullptr);
}

int mip_clique_table_transfer(Environment *env, CliqueTable *target, CliqueTable **scratch_slot, int64_t limit) {
  CliqueTable *s = *scratch_slot;
  if (!s) return 0;
  int st = 0;
  int added = 0;
  for (int q = 0; q < s->count && target->members < limit; ++q) {
    if (s->sizes[q] == 0) continue;
    if ((st = mip_clique_table_add(env, target, s->sizes[q], s->member_arrays[q], s->kinds[q], nullptr, nullptr)))
      return st;
    ++added;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(added));
  if (s->count > 0) st = mip_clique_table_clear(env, scratch_slot);
  return st;
}

void mip_clique_drop_columns(Environment *env, CliqueTable *t, const int32_t *marks) {
  if (!t || t->base || !t->pool) return;
  uint64_t work = 0;
  for (int q = 0; q < t->count; ++q) {
    const int s = t->sizes[q];
    int32_t *m = t->member_arrays[q];
    int w = 0;
    for (int i = 0; i < s; ++i)
      if (marks[clique_literal_column(m[i])] != 1) m[w++] = m[i];
    work += static_cast<uint64_t>(s);
    if (w <= 1) {
      pool_give(t, &t->member_arrays[q], s);
      t->sizes[q] = 0;
    } else {
      t->sizes[q] = w;
    }
  }
  for (int j = 0; j < t->columns; ++j) {
    if (marks[j] != 1) continue;
    for (int p = 0; p < 2; ++p) {
      if (t->literal_lists[p]) pool_give(t, &t->literal_lists[p][j], t->literal_counts[p][j]);
      t->literal_counts[p][j] = 0;
    }
  }
  clk_charge(env_counter(env), work + static_cast<uint64_t>(t->columns));
}

int64_t mip_clique_member_budget(Environment *env, const MipObject *mip) {
  const double m = static_cast<double>(std::max<int64_t>(1, mip->transformed_nonzeros));
  const double n = static_cast<double>(std::max(0, mip->transformed_columns));
  const double b = std::floor(m * env->mip_params->clique_work_factor) + 100.0 + 2.0 * n;
  if (!(b < 9.2233720368e18)) return INT64_C(9223372036800000000);
  return static_cast<int64_t>(b);
}

double mip_clique_violation(int k, const int32_t *literals, const double *x, WorkCounter *counter) {
  double sum = 0.0;
  for (int i = 0; i < k; ++i) {
    const int32_t l = literals[i];
    sum += l > 0 ? x[l - 1] : 1.0 - x[-l - 1];
  }
  if (counter) clk_charge(counter, 2 * static_cast<uint64_t>(std::max(k, 0)));
  return sum - 1.0;
}

// --- queries ---------------------------------------------------------------------

int32_t mip_clique_count(const CliqueTable *t) { return storage_of(t)->count; }
int64_t mip_clique_total_members(const CliqueTable *t) { return storage_of(t)->members; }
int32_t mip_clique_num_columns(const CliqueTable *t) { return storage_of(t)->columns; }
int32_t mip_clique_kind_count(const CliqueTable *t, int kind) {
  return kind >= 0 && kind < CLIQUE_KINDS ? storage_of(t)->kind_counts[kind] : 0;
}
int32_t mip_clique_size(const CliqueTable *t, int q) { return storage_of(t)->sizes[q]; }
int32_t mip_clique_kind(const CliqueTable *t, int q) { return storage_of(t)->kinds[q]; }
const int32_t *mip_clique_members(const CliqueTable *t, int q) { return storage_of(t)->member_arrays[q]; }
int32_t mip_clique_literal_count(const CliqueTable *t, int column, CliquePolarity polarity) {
  const CliqueTable *s = storage_of(t);
  if (!s || !s->literal_counts[0] || column < 0 || column >= s->columns) return 0;
  return s->literal_counts[polarity == CLIQUE_POSITIVE ? 1 : 0][column];
}
const int32_t *mip_clique_literal_list(const CliqueTable *t, int column, CliquePolarity polarity) {
  const CliqueTable *s = storage_of(t);
  if (!s || !s->literal_lists[0] || column < 0 || column >= s->columns) return nullptr;
  return s->literal_lists[polarity == CLIQUE_POSITIVE ? 1 : 0][column];
}
const CliqueTable *mip_clique_storage(const CliqueTable *t) { return storage_of(t); }

// ---------------------------------------------------------------------------
// Extension kernel

namespace {

// Slot of literal l in the in-set flags: j for +(j+1), n + j for -(j+1).
inline int flag_slot(int32_t l, int n) { return l > 0 ? l - 1 : n + (-l - 1); }

inline int32_t count_of(const CliqueTable *t, int32_t l) {
  return t->literal_counts[clique_literal_polarity(l)][clique_literal_column(l)];
}
inline const int32_t *list_of(const CliqueTable *t, int32_t l) {
  return t->literal_lists[0] ? t->literal_lists[clique_literal_polarity(l)][clique_literal_column(l)] : nullptr;
}

// Sorts lits[0 .. count) by ascending keys (keys reordered along).
void sort_by_keys(int count, double *keys, int32_t *lits, WorkCounter *counter) {
  if (count > 1) util_sort_double_int(count, keys, lits, counter);
}

}  // namespace

void mip_clique_free_degree_cache(Environment *env, LiteralDegreeCache *cache) {
  if (!cache) return;
  for (int p = 0; p < 2; ++p) {
    mem_free(env->allocator, &cache->degree[p]);
    mem_free(env->allocator, &cache->largest[p]);
  }
}

int mip_clique_literal_scores(Environment *env, LiteralDegreeCache *cache, const CliqueTable *table,
                              const int32_t *literals, int count, int kind, double sign, double *keys,
                              WorkCounter *counter) {
  const CliqueTable *t = storage_of(table);
  if (!cache || !t->literal_lists[0]) return 0;
  const int n = t->columns;
  if (kind == 0 && !cache->degree[0]) {
    for (int p = 0; p < 2; ++p) {
      cache->degree[p] = mem_alloc_n<int64_t>(env, std::max(n, 1));
      if (!cache->degree[p]) {
        mip_clique_free_degree_cache(env, cache);
        return 0;
      }
      std::fill(cache->degree[p], cache->degree[p] + std::max(n, 1), -1);
    }
    cache->columns = n;
  }
  if (kind == 1 && !cache->largest[0]) {
    for (int p = 0; p < 2; ++p) {
      cache->largest[p] = mem_alloc_n<int32_t>(env, std::max(n, 1));
      if (!cache->largest[p]) {
        mip_clique_free_degree_cache(env, cache);
        return 0;
      }
      std::fill(cache->largest[p], cache->largest[p] + std::max(n, 1), -1);
    }
    cache->columns = n;
  }
  uint64_t work = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t l = literals[i];
    const int p = clique_literal_polarity(l), j = clique_literal_column(l);
    const int32_t *list = t->literal_lists[p][j];
    const int c = t->literal_counts[p][j];
    if (kind == 0) {
      if (cache->degree[p][j] < 0) {
        int64_t d = 0;
        for (int e = 0; e < c; ++e) d += std::max(t->sizes[list[e]] - 1, 0);
        cache->degree[p][j] = d;
        work += 2 * static_cast<uint64_t>(c);
      }
      keys[i] = sign * static_cast<double>(cache->degree[p][j]);
    } else {
      if (cache->largest[p][j] < 0) {
        int32_t d = 0;
        for (int e = 0; e < c; ++e) d = std::max(d, t->sizes[list[e]] - 1);
        cache->largest[p][j] = d;
        work += 2 * static_cast<uint64_t>(c);
      }
      keys[i] = sign * static_cast<double>(cache->largest[p][j]);
    }
  }
  clk_charge(counter, work + 2 * static_cast<uint64_t>(std::max(count, 0)));
  return 1;
}

void mip_clique_filter_candidates(const CliqueTable *table, int p, int *end, int32_t *work, int32_t *in_set,
                                  double *measure, WorkCounter *counter) {
  const CliqueTable *t = storage_of(table);
  const int n = t->columns;
  const int e = *end;
  for (int i = p + 1; i < e; ++i) in_set[flag_slot(work[i], n)] = 0;
  const int32_t l = work[p];
  const int32_t *list = list_of(t, l);
  const int c = list ? count_of(t, l) : 0;
  uint64_t scanned = 0;
  for (int x = 0; x < c; ++x) {
    const int q = list[x];
    const int s = t->sizes[q];
    const int32_t *m = t->member_arrays[q];
    *measure += s;
    scanned += static_cast<uint64_t>(s);
    for (int i = 0; i < s; ++i) {
      int32_t &f = in_set[flag_slot(m[i], n)];
      if (f == 0) f = 1;
    }
  }
  int w = p + 1;
  for (int i = p + 1; i < e; ++i) {
    int32_t &f = in_set[flag_slot(work[i], n)];
    if (f == 1) work[w++] = work[i];
    f = -1;
  }
  *end = w;
  clk_charge(counter, 3 * static_cast<uint64_t>(c) + 2 * scanned + 2 * static_cast<uint64_t>(e - p));
}

void mip_clique_extend_greedy(Environment *env, const CliqueTable *table, const double *lower, const double *upper,
                              int32_t *work, int *k_io, double threshold, int additions, const double *x,
                              uint64_t *random_state, const double *scores, int flags, double *score_work,
                              int32_t *in_set, LiteralDegreeCache *cache, double *measure, WorkCounter *counter) {
  const CliqueTable *t = storage_of(table);
  const int n = t->columns;
  const int k = *k_io;
  if (k < 1 || !t->literal_lists[0]) return;
  uint64_t charge = 0;
  // Order the set's own literals when asked.
  const int set_order = flags & 0x700;
  if (set_order && score_work) {
    bool ok = true;
    if (set_order == 0x100 || set_order == 0x200) {
      const double sign = set_order == 0x100 ? -1.0 : 1.0;
      for (int i = 0; i < k; ++i) score_work[i] = sign * count_of(t, -work[i]);
    } else if (set_order == 0x300 || set_order == 0x400) {
      ok = mip_clique_literal_scores(env, cache, t, work, k, 0, set_order == 0x300 ? -1.0 : 1.0, score_work, counter);
    } else {
      ok = false;
    }
    if (ok) sort_by_keys(k, score_work, work, counter);
    *measure += k;
  }
  for (int i = 0; i < k; ++i) in_set[flag_slot(work[i], n)] = 0;
  // Candidates: the literals of the first literal's cliques.
  const int32_t first = work[0];
  const int32_t *list = list_of(t, first);
  const int lc = count_of(t, first);
  int end = k;
  auto take_clique = [&](int q) {
    const int s = t->sizes[q];
    const int32_t *m = t->member_arrays[q];
    *measure += s;
    charge += 3 + 2 * static_cast<uint64_t>(s);
    for (int i = 0; i < s; ++i) {
      const int32_t l = m[i];
      int32_t &f = in_set[flag_slot(l, n)];
      if (f != -1) continue;
      if (x) {
        const double v = l > 0 ? x[l - 1] : 1.0 - x[-l - 1];
        if (!(v > threshold)) continue;
      }
      f = 0;
      work[end++] = l;
    }
  };
  if ((flags & 0x800) && score_work && lc > 0) {
    // Cliques by increasing number of literals not yet taken (list order on
    // ties; none: skipped).  Key and list position share one double:
    // fresh * 2^31 + position, exact below 2^53.
    int ranked = 0;
    for (int e = 0; e < lc; ++e) {
      const int q = list[e];
      int fresh = 0;
      for (int i = 0; i < t->sizes[q]; ++i) fresh += in_set[flag_slot(t->member_arrays[q][i], n)] == -1;
      charge += 2 * static_cast<uint64_t>(t->sizes[q]);
      if (fresh > 0) score_work[ranked++] = static_cast<double>(fresh) * 2147483648.0 + e;
    }
    util_sort_double(ranked, score_work, counter);
    for (int r = 0; r < ranked; ++r) take_clique(list[static_cast<int64_t>(std::fmod(score_work[r], 2147483648.0))]);
  } else {
    for (int e = 0; e < lc; ++e) take_clique(list[e]);
  }
  for (int i = 0; i < end; ++i) in_set[flag_slot(work[i], n)] = -1;
  charge += 4 * static_cast<uint64_t>(k);
  int cand = end - k;
  // Order the candidates.
  if (x) {
    double sum = 0.0;
    for (int i = 0; i < end; ++i) sum += work[i] > 0 ? x[work[i] - 1] : 1.0 - x[-work[i] - 1];
    if (sum < 1.1 || end < 3) {
      clk_charge(counter, charge);
      return;
    }
    for (int i = end - 1; i > k; --i) {
      const uint64_t r = random_state ? static_cast<uint64_t>(util_rand31(random_state)) : 0;
      const int pos = k + static_cast<int>(r % static_cast<uint64_t>(i - k + 1));
      std::swap(work[i], work[pos]);
    }
  } else if (scores && score_work) {
    for (int i = 0; i < cand; ++i) score_work[i] = std::fabs(scores[clique_literal_column(work[k + i])]);
    sort_by_keys(cand, score_work, work + k, counter);
  } else if (score_work) {
    const int key = flags & 0xF;
    bool ok = key >= 1 && key <= 14;
    const double sign = (key & 1) ? -1.0 : 1.0;
    for (int i = 0; i < cand && ok && key <= 10; ++i) {
      const int32_t l = work[k + i];
      const int j = clique_literal_column(l);
      const double c0 = t->literal_counts[0][j], c1 = t->literal_counts[1][j];
      double v = 0.0;
      switch ((key + 1) / 2) {
        case 1: v = c0 + c1; break;
        case 2: v = count_of(t, -l); break;
        case 3: v = count_of(t, l); break;
        case 4: v = std::floor(std::min(2.1e9, (c0 + 1.0) * (c1 + 1.0))); break;
        default: v = std::min(c0 * c1, 2100000000.0); break;
      }
      score_work[i] = sign * v;
    }
    if (ok && key >= 11)
      ok = mip_clique_literal_scores(env, cache, t, work + k, cand, key <= 12 ? 0 : 1, sign, score_work, counter);
    if (ok) sort_by_keys(cand, score_work, work + k, counter);
    *measure += cand;
  }
  // Fixed columns never enter.
  int w = k;
  for (int i = k; i < end; ++i) {
    const int j = clique_literal_column(work[i]);
    if (lower && upper && lower[j] == upper[j]) continue;
    work[w++] = work[i];
  }
  end = w;
  charge += 3 * static_cast<uint64_t>(end - k);
  // Greedy filtering.
  const int64_t stop = static_cast<int64_t>(additions) + k;
  int p = 1;
  while (p < end && p < stop) {
    mip_clique_filter_candidates(t, p, &end, work, in_set, measure, counter);
    ++p;
  }
  const int size = std::max(k, std::min(p, end));
  const int added = size - k;
  *k_io = size;
  if (added > 0 && cache) {
    for (int pol = 0; pol < 2; ++pol) {
      for (int i = 0; i < size; ++i) {
        const int32_t l = work[i];
        if (clique_literal_polarity(l) != pol) continue;
        const int j = clique_literal_column(l);
        if (cache->degree[pol] && cache->degree[pol][j] >= 0)
          cache->degree[pol][j] += i < k ? added : size - 1;
        if (cache->largest[pol] && cache->largest[pol][j] >= 0)
          cache->largest[pol][j] = std::max(cache->largest[pol][j], size - 1);
      }
    }
  }
  clk_charge(counter, charge);
}

void mip_clique_fix_outside_equality(const CliqueTable *table, double *lower, double *upper, int e, int c,
                                     int32_t *in_set, WorkCounter *counter) {
  const CliqueTable *t = storage_of(table);
  const int se = t->sizes[e], sc = t->sizes[c];
  if (se == sc) return;
  const int n = t->columns;
  const int32_t *me = t->member_arrays[e], *mc = t->member_arrays[c];
  for (int i = 0; i < se; ++i) in_set[flag_slot(me[i], n)] = 0;
  for (int i = 0; i < sc; ++i)
    if (in_set[flag_slot(mc[i], n)] != 0) fix_literal_false(mc[i], lower, upper);
  for (int i = 0; i < se; ++i) in_set[flag_slot(me[i], n)] = -1;
  clk_charge(counter, 2 * static_cast<uint64_t>(se) + 3 * static_cast<uint64_t>(sc));
}

int mip_clique_extend_one(Environment *env, CliqueTable *t, double *lower, double *upper, double *score_work,
                          int flags, int q, int32_t *work, int32_t *in_set, LiteralDegreeCache *cache,
                          int32_t *counters, int32_t *touched, int *extended, int *removed, double *measure,
                          WorkCounter *counter) {
  const int s = t->sizes[q];
  if (s < 2 || s >= 100) return 0;
  const int n = t->columns;
  std::memcpy(work, t->member_arrays[q], static_cast<size_t>(s) * sizeof(int32_t));
  int k = s;
  mip_clique_extend_greedy(env, t, lower, upper, work, &k, 0.0, 2100000000, nullptr, nullptr, nullptr, flags,
                           score_work, in_set, cache, measure, counter);
  clk_charge(counter, static_cast<uint64_t>(s));
  if (k == s) return 0;
  ++*extended;
  if (t->kinds[q] == CLIQUE_KIND_EQUALITY) {
    // Exactly one member of q is 1, and every added literal conflicts with all
    // of them: the added literals are 0.
    for (int i = s; i < k; ++i) fix_literal_false(work[i], lower, upper);
    clk_charge(counter, 3 * static_cast<uint64_t>(k - s));
    return 0;
  }
  for (int i = s; i < k; ++i)
    if (append_literal(t, q, work[i])) return VRNERR_NO_MEMORY;
  clk_charge(counter, static_cast<uint64_t>(k - s));
  // Containment sweep: counter(b) counts the distinct members of q that b
  // holds (with b's multiplicity); it reaches size(b) exactly when b is a
  // subset of q.  Repeated members of q are walked once.
  const int size = t->sizes[q];
  const int32_t *m = t->member_arrays[q];
  int ntouched = 0;
  uint64_t charge = 0;
  int status = 0;
  bool q_gone = false;
  for (int i = 0; i < size && !q_gone; ++i) {
    int32_t &seen = in_set[flag_slot(m[i], n)];
    if (seen == 0) continue;
    seen = 0;
    const int32_t *list = list_of(t, m[i]);
    const int lc = count_of(t, m[i]);
    charge += 3;
    for (int e = 0; e < lc; ++e) {
      const int b = list[e];
      charge += 4;
      const int sb = t->sizes[b];
      if (b == q || sb == 0 || sb > size) continue;
      if (counters[b]++ == 0) touched[ntouched++] = b;
      if (counters[b] != sb) continue;
      if (cache) {
        // The degrees of the members of the clique that goes drop.
        const int gone = t->kinds[b] == CLIQUE_KIND_EQUALITY ? q : b;
        const int sg = t->sizes[gone];
        for (int r = 0; r < sg; ++r) {
          const int32_t l = t->member_arrays[gone][r];
          const int pol = clique_literal_polarity(l), j = clique_literal_column(l);
          if (cache->degree[pol] && cache->degree[pol][j] >= 0) cache->degree[pol][j] -= sg - 1;
        }
        charge += 2 * static_cast<uint64_t>(sg);
      }
      if (t->kinds[b] == CLIQUE_KIND_EQUALITY) {
        // Restore the walk's marks before the flags are used for the fixing.
        for (int r = 0; r <= i; ++r) in_set[flag_slot(m[r], n)] = -1;
        mip_clique_fix_outside_equality(t, lower, upper, b, q, in_set, counter);
        delete_clique(t, q);
        ++*removed;
        q_gone = true;
        break;
      }
      delete_clique(t, b);
      ++*removed;
    }
  }
  if (!q_gone)
    for (int i = 0; i < size; ++i) in_set[flag_slot(m[i], n)] = -1;
  for (int r = 0; r < ntouched; ++r) counters[touched[r]] = 0;
  charge += 2 * static_cast<uint64_t>(ntouched);
  clk_charge(counter, charge);
  return status;
}

// ---------------------------------------------------------------------------
// Pass limits shared by growth, domination and merging

namespace {

// The probing time limits on the probing stopwatch, and termination.
struct PassLimits {
  Environment *env;
  Stopwatch *watch;
  double seconds;           // VRN_PARAM_PROBETIME
  double ticks;             // VRN_PARAM_PROBEDETTIME
  uint64_t last_count;      // work count at the last seconds poll
  bool resumed;             // the pass resumed the stopwatch (and stops it at the end)

  PassLimits(Environment *e, Stopwatch *w)
      : env(e), watch(w), seconds(e->mip_params->probetime), ticks(e->mip_params->probedettime),
        last_count(env_counter(e)->count), resumed(false) {
    if (watch && clk_is_stopwatch_valid(watch) && !clk_is_stopwatch_running(watch)) {
      clk_resume_stopwatch(env, watch);
      resumed = true;
    }
  }
  ~PassLimits() {
    if (resumed) clk_stop_stopwatch(env, watch);
  }
  bool timed() const { return seconds < 1e75 || ticks < 1e75; }
  // True when a probing time limit is reached.
  bool reached() {
    if (!watch || !clk_is_stopwatch_valid(watch)) return false;
    if (seconds < 1e75) {
      const uint64_t now = env_counter(env)->count;
      if (now - last_count > 10000000) {
        last_count = now;
        if (clk_stopwatch_seconds(env, watch) > seconds) return true;
      }
    }
    return ticks < 1e75 && clk_stopwatch_ticks(env, watch) > ticks;
  }
  // 0, or the MIP status of a termination request.
  int stop_status() const {
    const int st = env_check_termination(env);
    return st ? env_map_stop_status_to_mip(st) : 0;
  }
};

vrnchannel *results_channel(Environment *env) { return env->channel_ptr[2]; }

// The work arrays of a growth pass over table t.
struct GrowthArrays {
  Environment *env = nullptr;
  int32_t *in_set = nullptr;     // [2n] -1
  int32_t *work = nullptr;       // [2n + 128]
  int32_t *counters = nullptr;   // [count] 0
  int32_t *touched = nullptr;    // [count]
  double *score_work = nullptr;  // [max(2n, largest literal count) + 1]
  int32_t *order = nullptr;      // [count] clique order
  LiteralDegreeCache cache{};

  int make(Environment *e, const CliqueTable *t, WorkCounter *counter = nullptr) {
    env = e;
    const int n = t->columns;
    int largest = 0;
    for (int p = 0; p < 2; ++p)
      for (int j = 0; j < n; ++j) largest = std::max(largest, t->literal_counts[p][j]);
    in_set = mem_alloc_n<int32_t>(e, 2 * static_cast<int64_t>(n) + 1);
    work = mem_alloc_n<int32_t>(e, 2 * static_cast<int64_t>(n) + 128);
    counters = static_cast<int32_t *>(mem_calloc(e->allocator, std::max(t->count, 1), sizeof(int32_t)));
    touched = mem_alloc_n<int32_t>(e, std::max(t->count, 1));
    score_work = mem_alloc_n<double>(e, std::max<int64_t>(2 * static_cast<int64_t>(n), largest) + 128);
    order = mem_alloc_n<int32_t>(e, std::max(t->count, 1));
    if (!in_set || !work || !counters || !touched || !score_work || !order) return VRNERR_NO_MEMORY;
    std::fill(in_set, in_set + 2 * n + 1, -1);
    clk_charge(counter ? counter : env_counter(e), static_cast<uint64_t>(n));
    return 0;
  }
  ~GrowthArrays() {
    if (!env) return;
    mip_clique_free_degree_cache(env, &cache);
    mem_free(env->allocator, &in_set);
    mem_free(env->allocator, &work);
    mem_free(env->allocator, &counters);
    mem_free(env->allocator, &touched);
    mem_free(env->allocator, &score_work);
    mem_free(env->allocator, &order);
  }
};

// Clique order by size: 1 increasing, -1 decreasing, 0 index order.
void order_by_size(const CliqueTable *t, int direction, int32_t *order, double *keys, WorkCounter *counter) {
  for (int q = 0; q < t->count; ++q) order[q] = q;
  if (direction == 0 || t->count < 2) return;
  for (int q = 0; q < t->count; ++q) keys[q] = direction * static_cast<double>(t->sizes[q]);
  util_sort_double_int(t->count, keys, order, counter);
  clk_charge(counter, 2 * static_cast<uint64_t>(t->count));
}

// One growth sweep over the table in the given order; t multiplier rule
// (10E + removal_weight * R) / c + 1.
int grow_sweep(Environment *env, CliqueTable *t, double *lower, double *upper, int flags, GrowthArrays &g,
               double budget, double removal_weight, PassLimits *limits, int *extended_out, double *measure_out,
               bool root_progress, WorkCounter *counter = nullptr) {
  WorkCounter *wc = counter ? counter : env_counter(env);
  int extended = 0, removed = 0, handled = 0;
  double mult = 1.0, measure = 0.0;
  Stopwatch local;
  clk_init_stopwatch(&local);
  clk_start_stopwatch(env, &local);
  double last_line = 0.0;
  int status = 0;
  const int count = t->count;
  for (int i = 0; i < count; ++i) {
    const int q = g.order[i];
    clk_charge(wc, 1);
    if (t->kinds[q] == CLIQUE_KIND_CONFLICT || t->kinds[q] == CLIQUE_KIND_EXTENDED || t->sizes[q] == 0) continue;
    if (measure > mult * budget) break;
    if (limits && (status = limits->stop_status())) break;
    if (root_progress && i % 1000 == 0 && env->mip_params->mipdisplay >= 1) {
      const double ticks = clk_stopwatch_ticks(env, &local);
      if (ticks - last_line >= 10000) {
        last_line = ticks;
        msg_printf(env, results_channel(env), "Elapsed time = %.2f sec. (%.2f ticks) for %.0f%% of clique growth\n",
                   clk_stopwatch_seconds(env, &local), ticks, 100.0 * i / count);
      }
    }
    if ((status = mip_clique_extend_one(env, t, lower, upper, g.score_work, flags, q, g.work, g.in_set, &g.cache,
                                        g.counters, g.touched, &extended, &removed, &measure, wc)))
      break;
    ++handled;
    mult = std::min(100.0, (10.0 * extended + removal_weight * removed) / handled + 1.0);
  }
  *extended_out = extended;
  *measure_out = measure;
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Growth

int mip_clique_grow_root(Environment *env, vrnlp *, MipObject *mip, Stopwatch *probing, double budget) {
  CliqueTable *t = mip->cliques;
  if (!t || t->base || t->count == 0) return 0;
  PassLimits limits(env, probing);
  int st = 0;
  if (!t->literal_lists[0] && (st = mip_clique_table_rebuild(env, t, mip->lower_bounds, mip->upper_bounds))) return st;
  GrowthArrays g;
  if ((st = g.make(env, t))) return st;
  const int flags = std::max(env->mip_params->ordering_flags, 0);
  const int by = flags & 0xF000;
  order_by_size(t, by == 0x1000 ? 1 : (by == 0x2000 ? -1 : 0), g.order, g.score_work, env_counter(env));
  int extended = 0;
  double measure = 0.0;
  st = grow_sweep(env, t, mip->lower_bounds, mip->upper_bounds, flags, g, budget, 1.0, &limits, &extended, &measure,
                  true);
  if (st) return st;
  if (extended > 0) {
    if ((st = mip_clique_table_rebuild(env, t, mip->lower_bounds, mip->upper_bounds))) return st;
    st = mip_clique_remove_dominated(env, mip, probing, budget - measure);
  }
  return st;
}

namespace {

// One presolve growth worker: the clique order of bits 4-7 of the ordering
// word, then a sweep of the kernel over the table and bounds.  limits (null
// for a worker off the calling thread) polls termination.
int grow_worker(Environment *env, CliqueTable *t, double *lower, double *upper, int flags, double budget,
                PassLimits *limits, WorkCounter *wc, int *changed) {
  *changed = 0;
  GrowthArrays g;
  int st = g.make(env, t, wc);
  if (st) return st;
  const int by = flags & 0xF0;
  if (by == 16 || by == 32) {
    order_by_size(t, by == 16 ? 1 : -1, g.order, g.score_work, wc);
  } else if (by == 48 || by == 64) {
    // Largest member degree: max over members of the sum of (size - 1) over
    // the member's cliques.
    for (int q = 0; q < t->count; ++q) {
      g.order[q] = q;
      double best = 0.0;
      for (int i = 0; i < t->sizes[q]; ++i) {
        const int32_t l = t->member_arrays[q][i];
        const int32_t *list = list_of(t, l);
        double d = 0.0;
        for (int e = 0; e < count_of(t, l); ++e) d += t->sizes[list[e]] - 1;
        best = std::max(best, d);
      }
      g.score_work[q] = by == 48 ? best : -best;
    }
    if (t->count > 1) util_sort_double_int(t->count, g.score_work, g.order, wc);
  } else {
    order_by_size(t, 0, g.order, g.score_work, wc);
  }
  int extended = 0;
  double measure = 0.0;
  st = grow_sweep(env, t, lower, upper, flags, g, budget, 100.0, limits, &extended, &measure, false, wc);
  if (extended > 0) *changed = 1;
  return st;
}

// The ordering words of the racing workers: plain; members by decreasing
// complement count with candidates by increasing clique count of their
// column; candidate cliques by increasing number of new literals.
constexpr int kGrowthOrderings[3] = {0, 258, 2048};

struct GrowthTask {
  Environment *env;
  int ordering;
  int status;
  int index;
  double budget;
  CliqueTable *table;      // private copy of the source
  double *lower, *upper;   // private bounds
  int changed;
  WorkCounter counter;     // work of this worker, from 0
  pthread_t thread;
  bool started;
};

void *run_growth_task(void *arg) {
  auto *task = static_cast<GrowthTask *>(arg);
  task->status = grow_worker(task->env, task->table, task->lower, task->upper, task->ordering, task->budget, nullptr,
                             &task->counter, &task->changed);
  return nullptr;
}

// The race of w workers on private copies; the worker whose table ends with
// the fewest member entries wins (the lower index on a tie) and its table and
// bounds become the caller's.  *ran = false when no worker could run, and
// the caller's table and bounds are then untouched.
int grow_race(Environment *env, CliqueTable *t, double *lower, double *upper, int *changed, int w, double budget,
              bool *ran) {
  *ran = false;
  const int n = t->columns;
  GrowthTask tasks[3] = {};
  int st = 0;
  for (int i = 0; i < w && !st; ++i) {
    GrowthTask &k = tasks[i];
    k.env = env;
    k.ordering = kGrowthOrderings[i];
    k.index = i;
    k.budget = budget;
    k.counter = WorkCounter{0, 0};
    k.lower = mem_alloc_n<double>(env, std::max(n, 1));
    k.upper = mem_alloc_n<double>(env, std::max(n, 1));
    if (!k.lower || !k.upper) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    std::memcpy(k.lower, lower, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(k.upper, upper, sizeof(double) * static_cast<size_t>(n));
    st = mip_clique_table_copy(env, &k.table, t, 1, &k.counter);
    clk_charge(&k.counter, 3 * static_cast<uint64_t>(t->count) + 2 * static_cast<uint64_t>(n));
  }
  if (!st) {
    // Workers 1 .. w-1 on threads of their own, worker 0 on the caller's.
    for (int i = 1; i < w; ++i)
      tasks[i].started = thr_create_thread(&tasks[i].thread, run_growth_task, &tasks[i]) == 0;
    run_growth_task(&tasks[0]);
    for (int i = 1; i < w; ++i)
      if (tasks[i].started) thr_join_thread(tasks[i].thread);
      else tasks[i].status = VRNERR_THREAD_FAILED;
    int winner = -1;
    uint64_t advance = 0;
    for (int i = 0; i < w; ++i) {
      advance = std::max(advance, tasks[i].counter.count);
      if (tasks[i].status) continue;
      if (winner < 0 || mip_clique_total_members(tasks[i].table) < mip_clique_total_members(tasks[winner].table))
        winner = i;
    }
    clk_charge(env_counter(env), advance);
    if (winner >= 0) {
      // The winner's record takes the place of the caller's; the caller's
      // storage leaves with the winner's task.
      std::swap(*t, *tasks[winner].table);
      std::memcpy(lower, tasks[winner].lower, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(upper, tasks[winner].upper, sizeof(double) * static_cast<size_t>(n));
      if (changed) *changed = tasks[winner].changed;
      *ran = true;
    }
  }
  for (int i = w - 1; i >= 0; --i) {
    mip_clique_table_free(&tasks[i].table, nullptr);
    mem_free(env->allocator, &tasks[i].lower);
    mem_free(env->allocator, &tasks[i].upper);
  }
  return st == VRNERR_NO_MEMORY ? 0 : st;
}

}  // namespace

int mip_clique_grow_parallel(Environment *env, CliqueTable *t, double *lower, double *upper, int *changed,
                             int threads, double effort, double budget) {
  if (changed) *changed = 0;
  if (!t || t->base || t->count == 0) return 0;
  int st = 0;
  if (!t->literal_lists[0] && (st = mip_clique_table_rebuild(env, t, lower, upper))) return st;
  const int param = env->mip_params->ordering_flags;
  // The race of orderings: only for large tables, with at least eight threads.
  const int g = threads / 4;
  if (!env->lp_params->memoryemphasis && g > 1 && param == 0 && t->members > 100000 && effort > 0.2) {
    const int w = std::min(g, effort < 1.0 ? 2 : 3);
    bool ran = false;
    if ((st = grow_race(env, t, lower, upper, changed, w, budget, &ran)) || ran) return st;
  }
  int flags = 0;
  if (param > 0) flags = param;
  else if (param == 0 && effort >= 1.0 && t->members > 100000) flags = 2048;
  PassLimits limits(env, nullptr);
  int grown = 0;
  st = grow_worker(env, t, lower, upper, flags, budget, &limits, env_counter(env), &grown);
  if (changed) *changed = grown;
  return st;
}

// ---------------------------------------------------------------------------
// Domination and merging

int mip_clique_remove_dominated(Environment *env, MipObject *mip, Stopwatch *probing, double budget) {
  CliqueTable *t = mip->cliques;
  if (!t || t->base || t->count == 0) return 0;
  PassLimits limits(env, probing);
  if (limits.timed()) budget = 1e75;
  int st = 0;
  if (!t->literal_lists[0] && (st = mip_clique_table_rebuild(env, t, mip->lower_bounds, mip->upper_bounds))) return st;
  GrowthArrays g;
  if ((st = g.make(env, t))) return st;
  const int n = t->columns;
  // Each clique walks its members from the shortest literal list to the
  // longest: the first list alone names every clique that can contain it, and
  // the walk stops as soon as no other clique is left.  Walking in member
  // order instead scans a long shared list for every clique on it.
  int largest = 1;
  for (int j = 0; j < t->count; ++j) largest = std::max(largest, t->sizes[j]);
  double *walk_keys = mem_alloc_n<double>(env, largest);
  int32_t *walk = mem_alloc_n<int32_t>(env, largest);
  // The cliques still holding every member walked so far (j among them; one
  // place more than the clique count), the positions they were found at in
  // the current list, and per literal whether its list ascends (-1 not yet
  // looked at).
  int32_t *alive = mem_alloc_n<int32_t>(env, static_cast<int64_t>(t->count) + 1);
  int32_t *found_at = mem_alloc_n<int32_t>(env, std::max(t->count, 1));
  int8_t *ascends = mem_alloc_n<int8_t>(env, 2 * static_cast<int64_t>(n) + 1);
  auto release = [&]() {
    mem_free(env->allocator, &walk_keys);
    mem_free(env->allocator, &walk);
    mem_free(env->allocator, &alive);
    mem_free(env->allocator, &found_at);
    mem_free(env->allocator, &ascends);
  };
  if (!walk_keys || !walk || !alive || !found_at || !ascends) {
    release();
    return VRNERR_NO_MEMORY;
  }
  std::fill(ascends, ascends + 2 * n + 1, static_cast<int8_t>(-1));
  double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  WorkCounter *wc = env_counter(env);
  double visited = 0.0;
  int deleted = 0;
  uint64_t charge = static_cast<uint64_t>(t->columns);
  for (int j = 0; j < t->count && budget > visited; ++j) {
    // The work so far goes on the counter before the limits are read: a pass
    // over long clique lists is stopped by a deterministic limit on time.
    clk_charge(wc, charge);
    charge = 0;
    if (limits.reached()) break;
    if ((st = limits.stop_status())) break;
    charge += 1;
    const int G = t->sizes[j];
    if (G == 0) continue;
    for (int l = 0; l < G; ++l) {
      walk[l] = t->member_arrays[j][l];
      walk_keys[l] = static_cast<double>(count_of(t, walk[l]));
    }
    if (G > 1) util_sort_double_int(G, walk_keys, walk, wc);
    const bool equality = t->kinds[j] == CLIQUE_KIND_EQUALITY;
    int ntouched = 0, nalive = 0;
    bool j_gone = false;
    for (int l = 0; l < G && !j_gone; ++l) {
      const int32_t lit = walk[l];
      const int32_t *list = list_of(t, lit);
      const int lc = count_of(t, lit);
      // Whether a clique other than j still holds j's members walked so far:
      // j itself always does, and says nothing.
      bool matched = false;
      charge += 3;
      // Past the first member only the cliques that hold all earlier members
      // can match.  When they are few against the list and the list ascends,
      // each is looked up by bisection; visits, matches and the stop position
      // are those of the walk along the whole list (the work charged too).
      bool bisect = false;
      if (l > 0 && !equality && lc > 0) {
        int8_t &a = ascends[flag_slot(lit, n)];
        if (a < 0) a = std::is_sorted(list, list + lc) ? 1 : 0;
        const int64_t steps = static_cast<int64_t>(std::bit_width(static_cast<uint32_t>(lc))) + 1;
        bisect = a == 1 && static_cast<int64_t>(nalive) * steps < lc;
      }
      if (bisect) {
        int kept = 0, stop = lc;  // stop: first position of a clique other than j that now holds all of j
        for (int r = 0; r < nalive; ++r) {
          const int32_t K = alive[r];
          const int32_t *at = std::lower_bound(list, list + lc, K);
          if (at == list + lc || *at != K) continue;
          ++g.counters[K];
          alive[kept] = K;
          found_at[kept++] = static_cast<int32_t>(at - list);
          if (K == j) continue;
          matched = true;
          if (g.counters[K] == G) stop = std::min(stop, static_cast<int>(at - list));
        }
        nalive = kept;
        if (stop < lc) {
          int matches = 0;
          for (int r = 0; r < kept; ++r) matches += found_at[r] <= stop;
          visited += stop + 1;
          charge += 2 * static_cast<uint64_t>(stop + 1) + static_cast<uint64_t>(matches);
          delete_clique(t, j);
          j_gone = true;
          ++deleted;
          break;
        }
        visited += lc;
        charge += 2 * static_cast<uint64_t>(lc) + static_cast<uint64_t>(kept);
        if (!matched) break;
        continue;
      }
      if (!equality && G > 1) {
        // The walk along the whole list, without branching on the entries.  A
        // clique matched every earlier member exactly when its counter is l:
        // counters start at 0 for every j and cliques stay as they are until
        // j goes, so past the first member the size test always holds.  Only
        // at the last member can a clique other than j hold all of j; the walk
        // stops at the first one.
        int32_t *counters = g.counters;
        int32_t matches = 0, others = 0;
        int stop = lc;
        if (l == 0) {
          // Every entry is written at the next free place of the list of
          // matched cliques (one place beyond the clique count) and kept
          // when it matched.
          for (int e = 0; e < lc; ++e) {
            const int32_t K = list[e];
            const int32_t hit = (t->sizes[K] >= G) & (counters[K] == 0);
            counters[K] += hit;
            alive[nalive] = K;
            nalive += hit;
            matches += hit;
            others += hit & (K != j);
          }
          std::copy(alive, alive + nalive, g.touched);
          ntouched = nalive;
        } else if (l < G - 1) {
          for (int e = 0; e < lc; ++e) {
            const int32_t K = list[e];
            const int32_t hit = counters[K] == l;
            counters[K] += hit;
            matches += hit;
            others += hit & (K != j);
          }
        } else {
          for (int e = 0; e < lc; ++e) {
            const int32_t K = list[e];
            const int32_t hit = counters[K] == l;
            counters[K] += hit;
            matches += hit;
            if (hit & (K != j)) {
              stop = e;
              others = 1;
              break;
            }
          }
        }
        const int walked = stop < lc ? stop + 1 : lc;
        visited += walked;
        charge += 2 * static_cast<uint64_t>(walked) + static_cast<uint64_t>(matches);
        if (stop < lc) {
          delete_clique(t, j);
          j_gone = true;
          ++deleted;
          break;
        }
        if (others == 0) break;
        if (l > 0) {
          int kept = 0;
          for (int r = 0; r < nalive; ++r)
            if (counters[alive[r]] == l + 1) alive[kept++] = alive[r];
          nalive = kept;
        }
        continue;
      }
      for (int e = 0; e < lc; ++e) {
        const int K = list[e];
        visited += 1;
        charge += 2;
        if (t->sizes[K] < G || g.counters[K] != l) continue;
        if (g.counters[K]++ == 0) g.touched[ntouched++] = K;
        charge += 1;
        if (K == j) continue;
        matched = true;
        if (g.counters[K] != G) continue;
        if (!equality) {
          delete_clique(t, j);
          j_gone = true;
          ++deleted;
          break;
        }
        // An equality clique inside K: K's other literals are 0, and K goes.
        mip_clique_fix_outside_equality(t, lower, upper, j, K, g.in_set, wc);
        delete_clique(t, K);
        ++deleted;
      }
      if (!matched) break;
    }
    for (int r = 0; r < ntouched; ++r) g.counters[g.touched[r]] = 0;
    charge += 3 * static_cast<uint64_t>(ntouched);
  }
  clk_charge(wc, charge);
  release();
  // A pass stopped by a limit still leaves a sound table: the cliques it
  // deleted leave the lists.
  if (deleted > 0) {
    const int rebuilt = mip_clique_table_rebuild(env, t, lower, upper);
    if (!st) st = rebuilt;
  }
  return st;
}

int mip_clique_fix_complementary(Environment *env, MipObject *mip, CliqueTable *t) {
  if (!t || t->base || t->count == 0) return 0;
  const int n = t->columns;
  double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  int32_t *stamp = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(n) + 1);
  if (!stamp) return VRNERR_NO_MEMORY;
  std::fill(stamp, stamp + 2 * n + 1, -1);
  uint64_t charge = static_cast<uint64_t>(n);
  bool changed = false;
  for (int i = 0; i < t->count; ++i) {
    const int s = t->sizes[i];
    const int32_t *m = t->member_arrays[i];
    charge += 3;
    for (int r = 0; r < s; ++r) {
      const int32_t l = m[r];
      charge += 3;
      if (stamp[flag_slot(l, n)] == i) {
        // The literal occurs twice: two of the clique's entries would be 1.
        fix_literal_false(l, lower, upper);
        changed = true;
        charge += 2;
        continue;
      }
      if (stamp[flag_slot(-l, n)] == i) {
        // Both literals of a column: one of them is 1, so every member of
        // another column is 0, and the clique says nothing more.
        const int c = clique_literal_column(l);
        for (int x = 0; x < s; ++x) {
          if (clique_literal_column(m[x]) == c) continue;
          fix_literal_false(m[x], lower, upper);
          charge += 2;
        }
        delete_clique(t, i);
        changed = true;
        break;
      }
      stamp[flag_slot(l, n)] = i;
    }
  }
  mem_free(env->allocator, &stamp);
  clk_charge(env_counter(env), charge);
  return changed ? mip_clique_table_rebuild(env, t, lower, upper) : 0;
}

namespace {


struct MergeState {
  int8_t *mark;          // [n] -1, or the polarity of the column's literal forced true (bytes: the
                         // walk reads it for every member scanned)
  int32_t *marked;       // [n] columns marked
  int marked_count;
  int32_t *stack;        // [n + 1] literals reached whose cliques are still to scan
  int32_t *first_begin;  // [2n + 1] per literal (flag slot) its cliques whose first member it is
  int32_t *first;        // [cliques]
};

// Marks b true; false when its complement already is (contradiction).  Sets
// *fresh when b was not reached before.
bool reach(MergeState &s, int32_t b, bool *fresh) {
  const int j = clique_literal_column(b), p = clique_literal_polarity(b);
  *fresh = false;
  if (s.mark[j] == p) return true;
  if (s.mark[j] == 1 - p) return false;
  s.mark[j] = static_cast<int8_t>(p);
  s.marked[s.marked_count++] = j;
  *fresh = true;
  return true;
}

// True when every member of clique C is forced false (its complement reached).
bool all_forced_false(const CliqueTable *t, const MergeState &s, int C) {
  const int32_t *m = t->member_arrays[C];
  for (int i = 0; i < t->sizes[C]; ++i)
    if (s.mark[clique_literal_column(m[i])] != 1 - clique_literal_polarity(m[i])) return false;
  return true;
}

}  // namespace

// The literals that a forces true, followed through the cliques with an
// explicit stack; then every clique all of whose members are forced
// false receives a, and an equality clique among them proves a false.  A
// clique is full only when its first member is false, so only the cliques
// whose first member is the complement of a reached literal are tested, once
// each, after the whole set is known: appending a to a full clique forces
// nothing new, so testing after the walk finds what testing during it would.
// The work charged and the measure are those of the walk that counts, for
// every reached literal, the cliques of its complement.
static int implication_search(Environment *env, CliqueTable *t, int32_t a, int *contradiction, MergeState &s,
                              double *measure) {
  *contradiction = 0;
  uint64_t charge = 0;
  bool fresh = false;
  if (!reach(s, a, &fresh)) {
    *contradiction = 1;
    return 0;
  }
  if (!fresh) return 0;
  // Each literal is pushed once, when first reached.
  int top = 0;
  s.stack[0] = a;
  while (top >= 0) {
    const int32_t b = s.stack[top--];
    const int32_t count = count_of(t, b);
    const int32_t *list = list_of(t, b);
    for (int32_t e = 0; e < count && !*contradiction; ++e) {
      const int X = list[e];
      const int32_t size = t->sizes[X];
      const int32_t *members = t->member_arrays[X];
      for (int32_t i = 0; i < size; ++i) {
        const int32_t m = members[i];
        if (m == b) continue;
        // m is forced false: its complement is true.
        const int c = clique_literal_column(m), p = 1 - clique_literal_polarity(m);
        if (s.mark[c] == p) continue;
        if (s.mark[c] == 1 - p) {
          *contradiction = 1;
          break;
        }
        s.mark[c] = static_cast<int8_t>(p);
        s.marked[s.marked_count++] = c;
        s.stack[++top] = -m;
      }
      charge += 2 * static_cast<uint64_t>(size) + 3;
      *measure += size;
    }
    if (*contradiction) break;
    // Every clique holding -b gains a member forced false.
    charge += 4 * static_cast<uint64_t>(count_of(t, -b));
  }
  int status = 0;
  const int n = t->columns;
  for (int r = 0; r < s.marked_count && !*contradiction && !status; ++r) {
    const int j = s.marked[r];
    const int32_t false_literal = -clique_literal(j, s.mark[j]);
    const int slot = flag_slot(false_literal, n);
    for (int32_t e = s.first_begin[slot]; e < s.first_begin[slot + 1]; ++e) {
      const int C = s.first[e];
      if (t->sizes[C] == 0 || !all_forced_false(t, s, C)) continue;
      if (t->kinds[C] == CLIQUE_KIND_EQUALITY) {
        // a would make every member of an equality clique 0.
        *contradiction = 1;
        break;
      }
      // a is true only when every member of C is 0: C plus a is a clique; the
      // walk from a would scan it too.
      if ((status = append_literal(t, C, a))) break;
      *measure += t->sizes[C];
      charge += 2 * static_cast<uint64_t>(t->sizes[C]) + 3;
    }
  }
  clk_charge(env_counter(env), charge);
  return status;
}

int mip_clique_merge(Environment *env, vrnlp *, MipObject *mip, CliqueTable *t, Stopwatch *probing) {
  if (!t || t->base || t->count == 0) return 0;
  PassLimits limits(env, probing);
  const int n = t->columns;
  double budget = limits.timed() ? 1e75 : static_cast<double>(n) * 1000000.0;
  int st = 0;
  if (!t->literal_lists[0] && (st = mip_clique_table_rebuild(env, t, mip->lower_bounds, mip->upper_bounds))) return st;
  int64_t literals = 0;
  for (int p = 0; p < 2; ++p)
    for (int j = 0; j < n; ++j) literals += t->literal_counts[p][j] > 0;
  if (literals == 0) return 0;
  const bool display = env->mip_params->mipdisplay >= 2;
  Stopwatch shown;
  clk_init_stopwatch(&shown);
  if (display) clk_start_stopwatch(env, &shown);
  MergeState s{};
  s.mark = mem_alloc_n<int8_t>(env, std::max(n, 1));
  s.marked = mem_alloc_n<int32_t>(env, std::max(n, 1));
  s.stack = mem_alloc_n<int32_t>(env, static_cast<int64_t>(n) + 1);
  s.first_begin = static_cast<int32_t *>(mem_calloc(env->allocator, 2 * static_cast<size_t>(n) + 2, sizeof(int32_t)));
  s.first = mem_alloc_n<int32_t>(env, std::max(t->count, 1));
  auto release = [&]() {
    mem_free(env->allocator, &s.mark);
    mem_free(env->allocator, &s.marked);
    mem_free(env->allocator, &s.stack);
    mem_free(env->allocator, &s.first_begin);
    mem_free(env->allocator, &s.first);
  };
  if (!s.mark || !s.marked || !s.stack || !s.first_begin || !s.first) {
    release();
    return VRNERR_NO_MEMORY;
  }
  std::fill(s.mark, s.mark + n, -1);
  // The cliques by their first member (appending keeps it first).
  for (int q = 0; q < t->count; ++q)
    if (t->sizes[q] > 0) ++s.first_begin[flag_slot(t->member_arrays[q][0], n) + 1];
  for (int k = 0; k < 2 * n; ++k) s.first_begin[k + 1] += s.first_begin[k];
  for (int q = 0; q < t->count; ++q)
    if (t->sizes[q] > 0) s.first[s.first_begin[flag_slot(t->member_arrays[q][0], n)]++] = q;
  for (int k = 2 * n; k > 0; --k) s.first_begin[k] = s.first_begin[k - 1];
  s.first_begin[0] = 0;
  WorkCounter *wc = env_counter(env);
  clk_charge(wc, 4 * static_cast<uint64_t>(n) + static_cast<uint64_t>(t->count) / 2);
  double measure = 0.0, last_line = 0.0;
  int64_t searches = 0;
  bool printed = false;
  double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  for (int j = 0; j < n && budget > measure; ++j) {
    clk_charge(wc, 1);
    if (limits.reached()) break;
    if (display) {
      const double ticks = clk_stopwatch_ticks(env, &shown);
      if (ticks - last_line >= 10000) {
        last_line = ticks;
        printed = true;
        msg_printf(env, results_channel(env), "Elapsed time = %.2f sec. (%.2f ticks) for %.0f%% of clique merging\n",
                   clk_stopwatch_seconds(env, &shown), ticks, 100.0 * static_cast<double>(searches) / literals);
      }
    }
    if ((st = limits.stop_status())) break;
    for (int pol = 0; pol < 2 && st == 0; ++pol) {
      if (t->literal_counts[pol][j] == 0) continue;
      const int32_t a = clique_literal(j, pol);
      int contradiction = 0;
      st = implication_search(env, t, a, &contradiction, s, &measure);
      ++searches;
      if (st == 0 && contradiction) fix_literal_false(a, lower, upper);
      // The walk that counts resets one counter per clique it touched: at most
      // the cliques of the complements of the reached literals.
      uint64_t touched = 0;
      for (int r = 0; r < s.marked_count; ++r) {
        const int c = s.marked[r];
        touched += static_cast<uint64_t>(t->literal_counts[1 - s.mark[c]][c]);
        s.mark[c] = -1;
      }
      clk_charge(wc, 2 * (static_cast<uint64_t>(s.marked_count) + std::min<uint64_t>(touched, t->count)));
      s.marked_count = 0;
    }
    if (st) break;
  }
  release();
  if (st) return st;
  if ((st = mip_clique_table_rebuild(env, t, lower, upper))) return st;
  if (mip->cliques == t) st = mip_clique_remove_dominated(env, mip, probing, budget - measure);
  if (display && (printed || clk_stopwatch_ticks(env, &shown) >= 10000))
    clk_print_elapsed(env, results_channel(env), "Clique merging time = ", &shown, -1, nullptr);
  return st;
}

// ---------------------------------------------------------------------------
// Implied fixings and equivalences

namespace {

// Marks, for literal l of column j, the polarity of every literal in conflict
// with it (0 positive, 1 negative) in pol[], listing the columns in list.  The
// literals of column j itself say nothing about l (a clique holding both x_j
// and its complement only says that its other members are 0) and are passed
// over.  Returns false when l conflicts with both literals of some column
// (l is then 0).
bool mark_neighbours(const CliqueTable *t, int32_t l, int32_t *pol, int32_t *list, int *len, double *measure,
                     uint64_t *charge) {
  const int j = clique_literal_column(l);
  const int32_t *cl = list_of(t, l);
  const int lc = count_of(t, l);
  for (int e = 0; e < lc; ++e) {
    const int X = cl[e];
    const int s = t->sizes[X];
    const int32_t *m = t->member_arrays[X];
    *measure += s;
    *charge += 2 + 2 * static_cast<uint64_t>(s);
    for (int i = 0; i < s; ++i) {
      const int c = clique_literal_column(m[i]);
      if (c == j) continue;
      const int p = m[i] > 0 ? 0 : 1;
      if (pol[c] == -1) {
        pol[c] = p;
        list[(*len)++] = c;
      } else if (pol[c] != p) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int mip_clique_probe_literals(Environment *env, const CliqueTable *table, AffineLinkForest *forest,
                              const char *types, double *lower, double *upper, double budget, int *changed) {
  if (changed) *changed = 0;
  const CliqueTable *t = storage_of(table);
  if (!t || t->count == 0 || !t->literal_lists[0]) return 0;
  const int n = t->columns;
  int32_t *pol = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(n) + 2);
  int32_t *list = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(n) + 2);
  if (!pol || !list) {
    mem_free(env->allocator, &pol);
    mem_free(env->allocator, &list);
    return VRNERR_NO_MEMORY;
  }
  int32_t *pos_pol = pol, *neg_pol = pol + n + 1;
  int32_t *pos_list = list, *neg_list = list + n + 1;
  std::fill(pol, pol + 2 * n + 2, -1);
  uint64_t charge = 2 * static_cast<uint64_t>(n);
  double measure = 0.0;
  for (int j = 0; j < n && budget >= measure; ++j) {
    charge += 2;
    if (!(upper[j] > lower[j])) continue;
    if (t->literal_counts[0][j] == 0 || t->literal_counts[1][j] == 0) continue;
    int pos_len = 0, neg_len = 0;
    bool fixed = false;
    if (!mark_neighbours(t, clique_literal(j, CLIQUE_POSITIVE), pos_pol, pos_list, &pos_len, &measure, &charge)) {
      upper[j] = 0.0;
      fixed = true;
    } else if (!mark_neighbours(t, clique_literal(j, CLIQUE_NEGATIVE), neg_pol, neg_list, &neg_len, &measure,
                                &charge)) {
      lower[j] = 1.0;
      fixed = true;
    }
    if (fixed) {
      if (changed) *changed = 1;
    } else {
      for (int r = 0; r < pos_len; ++r) {
        const int c = pos_list[r];
        const int p0 = pos_pol[c], p1 = neg_pol[c];
        charge += 5;
        if (p1 == -1 || !(upper[c] > lower[c])) continue;
        if (p0 == p1) {
          // That literal of c conflicts with x_j and with its complement.
          if (p0 == 1) lower[c] = 1.0;
          else upper[c] = 0.0;
          if (changed) *changed = 1;
        } else if (forest && c < forest->count && j < forest->count) {
          // x_j = 1 forces one literal of c, x_j = 0 the other.
          if (p0 == 1) mip_link_forest_link(env, forest, types, j, c, lower, 1.0, 0.0, upper, nullptr, nullptr, nullptr);
          else mip_link_forest_link(env, forest, types, j, c, lower, -1.0, 1.0, upper, nullptr, nullptr, nullptr);
        }
      }
    }
    for (int r = 0; r < pos_len; ++r) pos_pol[pos_list[r]] = -1;
    for (int r = 0; r < neg_len; ++r) neg_pol[neg_list[r]] = -1;
    charge += 2 * static_cast<uint64_t>(pos_len + neg_len);
  }
  mem_free(env->allocator, &pol);
  mem_free(env->allocator, &list);
  clk_charge(env_counter(env), charge);
  return 0;
}

namespace {

// Cliques longer than this do not give edges to the equivalence search: a
// clique of size s gives s(s-1) edges, and leaving edges out only makes the
// components smaller (every component found is still strongly connected).
constexpr int kSccCliqueLimit = 100;

// Tarjan frame: node, position in its literal's clique list, position in that clique.
struct SccFrame {
  int32_t node;
  int32_t list_pos;
  int32_t member_pos;
};

inline int32_t node_literal(int v, int n) { return v < n ? -(v + 1) : (v - n) + 1; }
inline int node_of(int32_t l, int n) { return l < 0 ? -l - 1 : n + l - 1; }

}  // namespace

int mip_clique_find_equivalences(Environment *env, const CliqueTable *table, AffineLinkForest *forest,
                                 const char *types, double *lower, double *upper) {
  const CliqueTable *t = storage_of(table);
  if (!t || t->count == 0 || !t->literal_lists[0]) return 0;
  const int n = t->columns, N = 2 * n;
  int32_t *number = mem_alloc_n<int32_t>(env, N);
  int32_t *low = mem_alloc_n<int32_t>(env, N);
  int32_t *comp = mem_alloc_n<int32_t>(env, N);     // component root per node, -1 while open
  int32_t *stack = mem_alloc_n<int32_t>(env, N);    // component stack
  SccFrame *frames = mem_alloc_n<SccFrame>(env, N);
  auto release = [&]() {
    mem_free(env->allocator, &number);
    mem_free(env->allocator, &low);
    mem_free(env->allocator, &comp);
    mem_free(env->allocator, &stack);
    mem_free(env->allocator, &frames);
  };
  if (!number || !low || !comp || !stack || !frames) {
    release();
    return 0;  // the pass is skipped
  }
  std::fill(number, number + N, -1);
  std::fill(comp, comp + N, -1);
  uint64_t charge = static_cast<uint64_t>(N) + 4 * static_cast<uint64_t>(t->count);
  int visit = 0, height = 0;
  auto push = [&](int v, int &top) {
    number[v] = low[v] = visit++;
    stack[height++] = v;
    frames[++top] = {v, 0, 0};
  };
  for (int j = 0; j < n; ++j) {
    charge += 2;
    if (types && types[j] != 'B') continue;
    for (int side = 0; side < 2; ++side) {
      const int start = side == 0 ? j : n + j;
      if (number[start] != -1) continue;
      int top = -1;
      push(start, top);
      while (top >= 0) {
        SccFrame &f = frames[top];
        const int v = f.node;
        const int32_t l = node_literal(v, n);
        const int vc = clique_literal_column(l);
        bool descended = false;
        while (f.list_pos < count_of(t, l)) {
          const int X = list_of(t, l)[f.list_pos];
          const int s = t->sizes[X];
          if (s > kSccCliqueLimit) {
            ++f.list_pos;
            f.member_pos = 0;
            continue;
          }
          while (f.member_pos < s) {
            const int32_t m = t->member_arrays[X][f.member_pos++];
            charge += 1;
            if (clique_literal_column(m) == vc) continue;
            const int w = node_of(-m, n);
            if (number[w] == -1) {
              push(w, top);
              descended = true;
              break;
            }
            if (comp[w] == -1) low[v] = std::min(low[v], number[w]);
          }
          if (descended) break;
          ++f.list_pos;
          f.member_pos = 0;
          charge += 3;
        }
        if (descended) continue;
        charge += 4;
        if (low[v] == number[v]) {
          // v is the root of a component: pop it.
          int u;
          do {
            u = stack[--height];
            comp[u] = v;
            charge += 2;
          } while (u != v);
        }
        --top;
        if (top >= 0) low[frames[top].node] = std::min(low[frames[top].node], low[v]);
      }
    }
  }
  // Links: every node joins its component's root; of two mirrored components
  // (the complements of each other) only the first one found links.
  for (int v = 0; v < N && forest; ++v) {
    charge += 1;
    const int r = comp[v];
    if (r < 0 || r == v) continue;
    const int mirror_root = comp[v < n ? v + n : v - n];
    if (mirror_root >= 0 && number[mirror_root] < number[r]) continue;
    const int cv = v < n ? v : v - n, cr = r < n ? r : r - n;
    if (cv >= forest->count || cr >= forest->count) continue;
    const bool same = (v < n) == (r < n);
    // x_cv = x_cr for equal polarities, x_cv = 1 - x_cr otherwise.
    mip_link_forest_link(env, forest, types, cv, cr, lower, same ? 1.0 : -1.0, same ? 0.0 : 1.0, upper, nullptr,
                         nullptr, nullptr);
  }
  release();
  clk_charge(env_counter(env), charge);
  return 0;
}

// ---------------------------------------------------------------------------
// The root entry

int mip_clique_root_passes(Environment *env, vrnlp *lp, MipObject *mip, Stopwatch *probing,
                           MipCliqueRootCounts *counts, int *infeasible) {
  MipCliqueRootCounts local{};
  MipCliqueRootCounts &c = counts ? *counts : local;
  c = MipCliqueRootCounts{};
  if (infeasible) *infeasible = 0;
  MipRowView v;
  if (!mip_row_view_get(mip, &v) || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const int n = v.columns;
  double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types) types = lp->data->ctype;
  int st = 0;
  if (!mip->cliques) {
    if ((st = mip_clique_table_create(env, &mip->cliques, n, 0, nullptr))) return st;
    if ((st = cut_build_clique_table(env, lp, mip))) return st;
  }
  CliqueTable *t = mip->cliques;
  if (t->base) return 0;
  // Bounds before the passes, to count the fixings they make.
  double *before = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  if (!before) return VRNERR_NO_MEMORY;
  std::copy(lower, lower + n, before);
  std::copy(upper, upper + n, before + n);
  const int links_before = mip_link_forest_link_count(mip->link_forest);
  Stopwatch merging;
  clk_init_stopwatch(&merging);
  do {
    if ((st = mip_clique_table_rebuild(env, t, lower, upper))) break;
    if ((st = mip_clique_fix_complementary(env, mip, t))) break;
    const int level = mip->probe_level;
    const double per = level <= 0 ? 1000.0 : level == 1 ? 10000.0 : level == 2 ? 100000.0 : 1000000.0;
    const double growth = level > 4 ? 1e75 : static_cast<double>(n) * per;
    if ((st = mip_clique_grow_root(env, lp, mip, probing, growth))) break;
    if ((st = mip_clique_remove_dominated(env, mip, probing, (static_cast<double>(n) + 100.0) * 100.0))) break;
    clk_start_stopwatch(env, &merging);
    st = mip_clique_merge(env, lp, mip, t, probing);
    clk_stop_stopwatch(env, &merging);
    if (st) break;
    if ((st = mip_clique_probe_literals(env, t, mip->link_forest, types, lower, upper, static_cast<double>(n) * 1000.0,
                                        nullptr)))
      break;
    if ((st = mip_clique_find_equivalences(env, t, mip->link_forest, types, lower, upper))) break;
    st = mip_clique_table_rebuild(env, t, lower, upper);
  } while (false);
  for (int j = 0; j < n; ++j) {
    if (lower[j] > before[j] || upper[j] < before[n + j]) ++c.fixings;
    if (infeasible && lower[j] > upper[j] + 1e-9) *infeasible = 1;
  }
  mem_free(env->allocator, &before);
  c.links = mip_link_forest_link_count(mip->link_forest) - links_before;
  c.cliques = 0;
  for (int k = 0; k < CLIQUE_KINDS; ++k) {
    c.kind_counts[k] = t->kind_counts[k];
    c.cliques += t->kind_counts[k];
  }
  c.members = t->members;
  c.merge_seconds = clk_stopwatch_seconds(env, &merging);
  c.merge_ticks = clk_stopwatch_ticks(env, &merging);
  return st;
}
