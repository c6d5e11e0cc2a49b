// indef_record: the IndefFactor record, its supernode records, the per-thread
// pools from which the dense supernode blocks are carved, and the queries of a
// finished factor (inertia, accessors, the change between the system and the
// internal numbering).
//
// A pool is a list of chunks with the newest at its head; blocks are carved
// from the head chunk by a pointer bump and given back in reverse order, so
// that a factorization calls the allocator only when a pool runs dry.
#include <algorithm>
#include <cstring>

#include "chol/indef.h"
#include "runtime/runtime.h"

namespace {

// Rounds a byte count up to a multiple of 16 (false when it overflows).
bool round16(int64_t bytes, int64_t *out) {
  if (bytes < 0 || bytes > INT64_MAX - 15) return false;
  *out = (bytes + 15) / 16 * 16;
  return true;
}

// Lays arrays out in one allocation, each on a 16-byte boundary.
struct Carver {
  int64_t total = 0;
  bool ok = true;
  int64_t add(int64_t count, int64_t size) {
    if (count < 0 || (size > 0 && count > INT64_MAX / size)) {
      ok = false;
      return 0;
    }
    int64_t bytes = 0;
    if (!round16(count * size, &bytes) || total > INT64_MAX - bytes) {
      ok = false;
      return 0;
    }
    const int64_t at = total;
    total += bytes;
    return at;
  }
};

template <class T> T *at(void *base, int64_t offset) {
  return reinterpret_cast<T *>(static_cast<char *>(base) + offset);
}

void free_pool(Environment *env, PoolChunk **head) {
  while (*head) {
    PoolChunk *next = (*head)->next;
    mem_free(env->allocator, &(*head)->data);
    mem_free(env->allocator, head);
    *head = next;
  }
}

// Frees the per-thread pools, sets and counters.
void free_thread_parts(Environment *env, IndefFactor *f) {
  for (int32_t t = 0; t < f->nthreads; ++t) {
    if (f->pools) free_pool(env, &f->pools[t]);
    if (f->thread_sets) chol_set_free(env, &f->thread_sets[t]);
    if (f->thread_sets2) chol_set_free(env, &f->thread_sets2[t]);
    if (f->threads && f->threads[t].own) clk_free_counter(env, &f->threads[t].own);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Supernode records

int chol_create_indef_supernode(Environment *env, IndefSupernode **out, int32_t cols, int32_t rows,
                                int32_t index, int32_t threads) {
  (void)index;
  *out = nullptr;
  if (cols < 0 || rows < cols || threads < 1) return VRNERR_NO_MEMORY;
  auto *s = static_cast<IndefSupernode *>(mem_calloc(env->allocator, 1, sizeof(IndefSupernode)));
  if (!s) return VRNERR_NO_MEMORY;
  s->ncols = cols;
  s->nrows = rows;
  s->num_lists = threads;
  s->parent = -1;
  s->col_room = cols;
  s->delayed = static_cast<DelayedBlock **>(mem_calloc(env->allocator, static_cast<size_t>(threads),
                                                       sizeof(DelayedBlock *)));
  s->col_ind = mem_alloc_n<int32_t>(env, cols);
  s->rows = mem_alloc_n<int32_t>(env, rows);
  int st = (s->delayed && s->col_ind && s->rows) ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    s->row_ind = s->rows + cols;
    st = chol_list_create(env, &s->deps);
  }
  if (!st && threads >= 2) st = chol_list_create(env, &s->deps2);
  if (st) {
    chol_free_indef_supernode(env, &s);
    return VRNERR_NO_MEMORY;
  }
  *out = s;
  return 0;
}

void chol_free_delayed_block(Environment *env, DelayedBlock **block) {
  if (!block || !*block) return;
  mem_free(env->allocator, &(*block)->rows_below);
  mem_free(env->allocator, block);
}

void chol_free_indef_supernode(Environment *env, IndefSupernode **node) {
  if (!node || !*node) return;
  IndefSupernode *s = *node;
  Allocator *a = env->allocator;
  uint64_t units = 0;
  mem_free(a, &s->col_ind);
  mem_free(a, &s->pivot_kind);
  mem_free(a, &s->rows);
  mem_free(a, &s->d);
  mem_free(a, &s->d_inv);
  chol_list_free(env, &s->deps);
  chol_list_free(env, &s->deps2);
  if (s->delayed) {
    for (int32_t t = 0; t < s->num_lists; ++t) {
      ++units;
      while (s->delayed[t]) {
        DelayedBlock *next = s->delayed[t]->next;
        chol_free_delayed_block(env, &s->delayed[t]);
        s->delayed[t] = next;
        ++units;
      }
    }
    mem_free(a, &s->delayed);
  }
  mem_free(a, node);
  clk_charge(env_counter(env), units);
}

void chol_count_common_rows(const int32_t *a, int32_t la, const int32_t *b, int32_t lb, int32_t *count,
                            WorkCounter *counter) {
  int32_t i = 0, j = 0, k = 0;
  while (i < la && j < lb) {
    if (a[i] < b[j]) {
      ++i;
    } else if (a[i] > b[j]) {
      ++j;
    } else {
      ++k;
      ++i;
      ++j;
    }
  }
  *count = k;
  clk_charge(counter, static_cast<uint64_t>(i) + static_cast<uint64_t>(j));
}

int chol_test_supernode_merge(const IndefSupernode *a, const IndefSupernode *b, int *merge, int32_t *rows,
                              WorkCounter *counter) {
  const int32_t la = a->nrows - a->ncols, lb = b->nrows - b->ncols;
  int32_t k = 0;
  chol_count_common_rows(a->row_ind, la, b->row_ind, lb, &k, counter);
  *merge = 0;
  if (k > 0 && k > std::min(la, lb) / 2) {
    const int32_t last = b->ncols > 0 ? b->col_ind[b->ncols - 1] : -1;
    int32_t j = 0;
    while (j < la && a->row_ind[j] <= last) ++j;
    *rows = la + lb - k - j;
    *merge = 1;
    clk_charge(counter, static_cast<uint64_t>(j));
  }
  return 0;
}

int chol_merge_indef_supernodes(Environment *env, IndefSupernode **out, IndefSupernode **a, IndefSupernode **b,
                                int32_t rows) {
  IndefSupernode *sa = *a, *sb = *b, *s = nullptr;
  const int32_t cols = sa->ncols + sb->ncols;
  if (chol_create_indef_supernode(env, &s, cols, cols + rows, 0, sa->num_lists)) return VRNERR_NO_MEMORY;
  s->first_col = sa->first_col;
  s->flags = static_cast<uint8_t>(sa->flags | sb->flags);
  for (int32_t j = 0; j < sa->ncols; ++j) s->col_ind[j] = sa->col_ind[j];
  for (int32_t j = 0; j < sb->ncols; ++j) s->col_ind[sa->ncols + j] = sb->col_ind[j];
  // The ascending union of a's rows above b's last column and b's rows.
  const int32_t la = sa->nrows - sa->ncols, lb = sb->nrows - sb->ncols;
  const int32_t last = sb->ncols > 0 ? sb->col_ind[sb->ncols - 1] : -1;
  int32_t i = 0, j = 0, k = 0;
  while (i < la && sa->row_ind[i] <= last) ++i;
  const int32_t skipped = i;
  while ((i < la || j < lb) && k < rows) {
    int32_t v;
    if (j >= lb || (i < la && sa->row_ind[i] < sb->row_ind[j])) {
      v = sa->row_ind[i++];
    } else if (i >= la || sb->row_ind[j] < sa->row_ind[i]) {
      v = sb->row_ind[j++];
    } else {
      v = sa->row_ind[i++];
      ++j;
    }
    s->row_ind[k++] = v;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(cols) + static_cast<uint64_t>(la + lb) +
                                   static_cast<uint64_t>(k) + static_cast<uint64_t>(skipped));
  chol_free_indef_supernode(env, a);
  chol_free_indef_supernode(env, b);
  *out = s;
  return 0;
}

namespace {

// Entries of L in a supernode block of c columns and r rows (its columns
// included): the lower triangle of the pivot block and the rows below.
double block_entries(double c, double r) { return c * r - c * (c - 1) / 2; }

}  // namespace

int chol_amalgamate_indef_supernodes(Environment *env, int32_t nsuper, IndefSupernode **nodes,
                                     const int32_t *parent, int32_t *remaining) {
  WorkCounter *counter = env_counter(env);
  *remaining = nsuper;
  if (nsuper <= 0) return 0;
  // Per place, the entries of L the supernodes merged there hold without the
  // amalgamation (the rest of its block are zeros the merges brought in).
  double *exact = mem_alloc_n<double>(env, nsuper);
  if (!exact) return VRNERR_NO_MEMORY;
  for (int32_t s = 0; s < nsuper; ++s) exact[s] = nodes[s] ? block_entries(nodes[s]->ncols, nodes[s]->nrows) : 0;
  int32_t left = nsuper;
  // A child comes before its parent, so that when s is offered to its parent
  // it already holds every descendant merged into it; the amalgamated record
  // takes the parent's place and is offered to the parent's own parent later.
  for (int32_t s = 0; s < nsuper; ++s) {
    const int32_t p = parent[s];
    if (p <= s || p >= nsuper || !nodes[s] || !nodes[p]) continue;
    int merge = 0;
    int32_t below = 0;
    chol_test_supernode_merge(nodes[s], nodes[p], &merge, &below, counter);
    if (!merge) continue;
    // The explicit zeros of the amalgamated block stay a small share of it:
    // a leaf whose few rows the parent shares would otherwise bring in a
    // column as long as the parent's, and a parent with many such children a
    // dense front many times the factor's own entries.
    const double cols = static_cast<double>(nodes[s]->ncols) + nodes[p]->ncols;
    const double entries = block_entries(cols, cols + below);
    if (entries - exact[s] - exact[p] > kAmalgamationZeroShare * entries) continue;
    if (chol_merge_indef_supernodes(env, &nodes[p], &nodes[s], &nodes[p], below)) {
      mem_free(env->allocator, &exact);
      return VRNERR_NO_MEMORY;
    }
    exact[p] += exact[s];
    --left;
  }
  mem_free(env->allocator, &exact);
  clk_charge(counter, 3 * static_cast<uint64_t>(nsuper));
  *remaining = left;
  return 0;
}

// ---------------------------------------------------------------------------
// Pools

int chol_pool_chunk_create(Environment *env, PoolChunk **chunk, int64_t capacity) {
  *chunk = nullptr;
  if (capacity < 0 || capacity > INT64_MAX / static_cast<int64_t>(sizeof(double))) return VRNERR_NO_MEMORY;
  auto *c = static_cast<PoolChunk *>(mem_calloc(env->allocator, 1, sizeof(PoolChunk)));
  if (!c) return VRNERR_NO_MEMORY;
  c->data = mem_alloc_n<double>(env, capacity);  // a zero capacity still gets one element
  if (!c->data) {
    mem_free(env->allocator, &c);
    return VRNERR_NO_MEMORY;
  }
  c->capacity = capacity;
  *chunk = c;
  return 0;
}

int chol_pool_consolidate(Environment *env, PoolChunk **head) {
  if (!*head || !(*head)->next) return 0;
  int64_t total = 0;
  for (PoolChunk *c = *head; c; c = c->next) {
    if (total > INT64_MAX - c->capacity) return VRNERR_NO_MEMORY;
    total += c->capacity;
  }
  free_pool(env, head);
  return chol_pool_chunk_create(env, head, total);
}

namespace {

// The capacity of a new chunk after one of `current` doubles ran dry for a
// request of `count` (even): the growth, but at least count + 2, so that the
// same request after its release fits in the chunk again.  A chunk that the
// request filled exactly would start another at each repeat (a request is
// served only below the capacity), and the pool, and the one chunk its
// consolidation makes of their sum, would grow without bound: the updates of
// a large root repeat requests of its size hundreds of times.
int64_t next_capacity(int64_t count, int64_t current, int32_t threads) {
  int64_t grown = 0;
  if (threads <= 1) {
    if (current <= INT64_MAX - current / 10) grown = current + current / 10;
  } else if (current <= INT64_MAX - current / 5) {
    grown = (current + current / 5) / threads;
  }
  const int64_t least = count <= INT64_MAX - 2 ? count + 2 : count;
  return grown > least ? grown : least;
}

}  // namespace

int chol_pool_alloc(Environment *env, IndefFactor *factor, double **out, int64_t count, int32_t thread) {
  *out = nullptr;
  if (count < 0) return VRNERR_NO_MEMORY;
  if (count % 2) {
    if (count == INT64_MAX) return VRNERR_NO_MEMORY;
    ++count;
  }
  PoolChunk **head = &factor->pools[thread];
  PoolChunk *c = *head;
  if (c && c->used <= INT64_MAX - count && c->used + count < c->capacity) {
    *out = c->data + c->used;
    c->used += count;
    return 0;
  }
  // An empty head chunk holds no live block: it makes way for the new one.
  if (c && c->used == 0) {
    *head = c->next;
    mem_free(env->allocator, &c->data);
    mem_free(env->allocator, &c);
    c = *head;
  }
  PoolChunk *fresh = nullptr;
  const int64_t want = next_capacity(count, c ? c->capacity : 0, factor->nthreads);
  if (chol_pool_chunk_create(env, &fresh, want) && (want == count || chol_pool_chunk_create(env, &fresh, count)))
    return VRNERR_NO_MEMORY;
  fresh->next = c;
  fresh->used = count;
  *head = fresh;
  *out = fresh->data;
  return 0;
}

void chol_pool_release(IndefFactor *factor, int64_t count, int32_t thread) {
  if (count % 2) ++count;
  PoolChunk *c = factor->pools[thread];
  if (c) c->used -= count;
}

// ---------------------------------------------------------------------------
// The factor record

int chol_init_indef_factor(Environment *env, IndefFactor **factor, int32_t n, int32_t nsuper) {
  *factor = nullptr;
  if (n < 0 || nsuper < 0) return VRNERR_NO_MEMORY;
  Allocator *a = env->allocator;
  auto *f = static_cast<IndefFactor *>(mem_calloc(a, 1, sizeof(IndefFactor)));
  if (!f) return VRNERR_NO_MEMORY;
  f->env = env;
  f->n = n;
  f->nsuper = nsuper;
  f->pivot_tol = 1e-6;
  f->tiny_scale = 1.0;
  auto fail = [&](int st) {
    chol_release_indef_factor(env, &f);
    return st;
  };
  f->lock = static_cast<pthread_mutex_t *>(mem_alloc(a, sizeof(pthread_mutex_t)));
  if (!f->lock) return fail(VRNERR_NO_MEMORY);
  if (pthread_mutex_init(f->lock, nullptr)) {
    mem_free(a, &f->lock);
    return fail(VRNERR_THREAD_FAILED);
  }
  const int32_t t = thr_get_barrier_thread_count(env) < 1 ? 1 : thr_get_barrier_thread_count(env);
  // The n- and T-sized arrays.
  Carver cn;
  const int64_t o_offsum = cn.add(n, sizeof(double)), o_colsup = cn.add(n, sizeof(int32_t)),
                o_tosys = cn.add(n, sizeof(int32_t)), o_poscol = cn.add(n, sizeof(int32_t)),
                o_colpos = cn.add(n, sizeof(int32_t)), o_dconst = cn.add(n, sizeof(double)),
                o_diag = cn.add(n, sizeof(double)), o_pos = cn.add(n, sizeof(double)),
                o_neg = cn.add(n, sizeof(double)), o_ptype = cn.add(n, 1), o_dinv = cn.add(n, sizeof(double)),
                o_sets = cn.add(t, sizeof(SupernodeSet *)), o_pools = cn.add(t, sizeof(PoolChunk *)),
                o_jobs = cn.add(t, sizeof(ThreadJob)), o_thr = cn.add(t, sizeof(IndefThreadRecord));
  Carver cs;
  const int64_t o_snrows = cs.add(nsuper, sizeof(int32_t)), o_sncols = cs.add(nsuper, sizeof(int32_t)),
                o_snblock = cs.add(nsuper, sizeof(double *)), o_snfirst = cs.add(nsuper, sizeof(int32_t)),
                o_sntype = cs.add(nsuper, sizeof(int32_t)), o_snrow = cs.add(nsuper, sizeof(int64_t));
  Carver ct;
  const int64_t o_tfirst = ct.add(nsuper, sizeof(int32_t)), o_tend = ct.add(nsuper, sizeof(int32_t)),
                o_state = ct.add(nsuper, 1);
  if (!cn.ok || !cs.ok || !ct.ok) return fail(VRNERR_NO_MEMORY);
  f->block_n = mem_calloc(a, static_cast<size_t>(cn.total > 0 ? cn.total : 16), 1);
  f->block_s = mem_calloc(a, static_cast<size_t>(cs.total > 0 ? cs.total : 16), 1);
  f->block_t = mem_calloc(a, static_cast<size_t>(ct.total > 0 ? ct.total : 16), 1);
  f->supers = static_cast<IndefSupernode **>(
      mem_calloc(a, static_cast<size_t>(nsuper > 0 ? nsuper : 1), sizeof(IndefSupernode *)));
  f->source = static_cast<AugmentedSource *>(mem_calloc(a, 1, sizeof(AugmentedSource)));
  if (!f->block_n || !f->block_s || !f->block_t || !f->supers || !f->source) return fail(VRNERR_NO_MEMORY);
  f->nthreads = t;
  void *b = f->block_n;
  f->offdiag_sum = at<double>(b, o_offsum);
  f->col_super = at<int32_t>(b, o_colsup);
  f->to_system = at<int32_t>(b, o_tosys);
  f->pos_col = at<int32_t>(b, o_poscol);
  f->col_pos = at<int32_t>(b, o_colpos);
  f->diag_const = at<double>(b, o_dconst);
  f->diag = at<double>(b, o_diag);
  f->pos_part = at<double>(b, o_pos);
  f->neg_part = at<double>(b, o_neg);
  f->pivot_type = at<uint8_t>(b, o_ptype);
  f->dinv = at<double>(b, o_dinv);
  f->thread_sets = at<SupernodeSet *>(b, o_sets);
  f->pools = at<PoolChunk *>(b, o_pools);
  f->jobs = at<ThreadJob>(b, o_jobs);
  f->threads = at<IndefThreadRecord>(b, o_thr);
  if (t >= 2) {
    f->thread_sets2 = static_cast<SupernodeSet **>(mem_calloc(a, static_cast<size_t>(t), sizeof(SupernodeSet *)));
    if (!f->thread_sets2) return fail(VRNERR_NO_MEMORY);
  }
  b = f->block_s;
  f->sn_rows = at<int32_t>(b, o_snrows);
  f->sn_cols = at<int32_t>(b, o_sncols);
  f->sn_block = at<double *>(b, o_snblock);
  f->sn_first = at<int32_t>(b, o_snfirst);
  f->sn_type_off = at<int32_t>(b, o_sntype);
  f->sn_row_off = at<int64_t>(b, o_snrow);
  b = f->block_t;
  f->task_first = at<int32_t>(b, o_tfirst);
  f->task_end = at<int32_t>(b, o_tend);
  f->sn_state = at<uint8_t>(b, o_state);
  f->source->diag = mem_alloc_n<double>(env, n);
  if (!f->source->diag) return fail(VRNERR_NO_MEMORY);
  f->source->perm = f->to_system;
  for (int32_t i = 0; i < t; ++i) {
    f->threads[i].owner = f;
    f->threads[i].index = i;
    f->jobs[i].argument = &f->threads[i];
  }
  f->ntasks = nsuper;
  for (int32_t s = 0; s < nsuper; ++s) {
    f->task_first[s] = s;
    f->task_end[s] = s + 1;
  }
  for (int32_t i = 0; i < n; ++i) f->to_system[i] = f->pos_col[i] = f->col_pos[i] = i;
  clk_charge(env_counter(env), static_cast<uint64_t>(n) + static_cast<uint64_t>(nsuper) + static_cast<uint64_t>(t));
  *factor = f;
  return 0;
}

int chol_create_indef_factor(Environment *env, IndefFactor **factor, int32_t n, int32_t nsuper,
                             const int32_t *cols, const int32_t *rows, int with_q) {
  if (!*factor) {
    const int st = chol_init_indef_factor(env, factor, n, nsuper);
    if (st) return st;
  } else {
    free_thread_parts(env, *factor);
    mem_free(env->allocator, &(*factor)->off_rows);
    mem_free(env->allocator, &(*factor)->dinv_offdiag);
  }
  IndefFactor *f = *factor;
  auto fail = [&]() {
    chol_release_indef_factor(env, factor);
    return VRNERR_NO_MEMORY;
  };
  const int32_t t = f->nthreads;
  for (int32_t i = 0; i < t; ++i) {
    f->pools[i] = nullptr;
    f->thread_sets[i] = nullptr;
    if (f->thread_sets2) f->thread_sets2[i] = nullptr;
    f->threads[i].own = nullptr;
  }
  f->with_q = with_q;
  f->norm_state = 0;
  f->diag_loaded = 0;
  int32_t c = 0;
  int64_t g = 0;
  uint64_t units = 0;
  for (int32_t s = 0; s < nsuper; ++s) {
    if (cols[s] < 0 || rows[s] < cols[s] || (cols[s] > 0 && rows[s] > INT64_MAX / cols[s])) return fail();
    const int64_t size = int64_t{rows[s]} * cols[s];
    if (g > INT64_MAX - size || c > n - cols[s]) return fail();
    g += size;
    for (int32_t j = 0; j < cols[s]; ++j, ++c) {
      f->pos_col[c] = c;
      f->col_pos[c] = c;
      f->col_super[c] = s;
    }
    chol_free_indef_supernode(env, &f->supers[s]);
    if (chol_create_indef_supernode(env, &f->supers[s], cols[s], rows[s], s, t)) return fail();
    IndefSupernode *node = f->supers[s];
    node->first_col = c - cols[s];
    for (int32_t j = 0; j < cols[s]; ++j) node->col_ind[j] = node->first_col + j;
    node->flags = 0;
    units += static_cast<uint64_t>(cols[s]) + 2;
  }
  f->pool_total = g;
  // Pools with headroom: 10 % for one thread, 20 % shared among T threads.
  for (int32_t i = 0; i < t; ++i) {
    int64_t cap = 0, plain = 0;
    if (t == 1) {
      plain = g;
      cap = g <= INT64_MAX - g / 10 ? g + g / 10 : g;
    } else {
      plain = g / t;
      cap = g <= INT64_MAX - g / 5 ? (g + g / 5) / t : g / t;
    }
    if (chol_pool_chunk_create(env, &f->pools[i], cap) && chol_pool_chunk_create(env, &f->pools[i], plain))
      return fail();
  }
  WorkCounter *current = env_counter(env);
  for (int32_t i = 0; i < t; ++i) {
    f->threads[i].own = clk_new_counter(env, current);
    f->threads[i].shared = current;
    if (!f->threads[i].own) return fail();
    if (chol_set_create(env, &f->thread_sets[i], nsuper)) return fail();
    if (t >= 2 && chol_set_create(env, &f->thread_sets2[i], nsuper)) return fail();
  }
  f->perturbed_pivots = 0;
  f->retry_steps = 0;
  f->pivot_tol = 1e-6;
  f->tiny_scale = 1.0;
  clk_charge(current, units);
  return 0;
}

void chol_release_indef_factor(Environment *env, IndefFactor **factor) {
  if (!factor || !*factor) return;
  IndefFactor *f = *factor;
  Allocator *a = env->allocator;
  if (f->supers)
    for (int32_t s = 0; s < f->nsuper; ++s) chol_free_indef_supernode(env, &f->supers[s]);
  if (f->block_n) free_thread_parts(env, f);
  mem_free(a, &f->thread_sets2);
  mem_free(a, &f->solve_work);
  mem_free(a, &f->solve_work_ld);
  mem_free(a, &f->block_n);
  mem_free(a, &f->supers);
  mem_free(a, &f->off_rows);
  mem_free(a, &f->dinv_offdiag);
  mem_free(a, &f->block_s);
  mem_free(a, &f->block_t);
  if (f->lock) {
    pthread_mutex_destroy(f->lock);
    mem_free(a, &f->lock);
  }
  if (f->source) {
    chol_free_value_copy(env, &f->source->value_copy);
    mem_free(a, &f->source->diag);
    mem_free(a, &f->source->row_start);
    mem_free(a, &f->source->row_col);
    mem_free(a, &f->source->row_val);
    mem_free(a, &f->source);
  }
  mem_free(a, factor);
}

// ---------------------------------------------------------------------------
// Queries

void chol_indef_inertia(Environment *env, const IndefFactor *factor, int32_t *positive, int32_t *negative,
                        int32_t *zero) {
  *positive = *negative = *zero = 0;
  for (int32_t s = 0; s < factor->nsuper; ++s) {
    const IndefSupernode *node = factor->supers[s];
    if (!node || !node->pivot_kind) continue;
    for (int32_t j = 0; j < node->ncols; ++j) {
      const uint8_t k = node->pivot_kind[j];
      if (k == 3) {
        ++*zero;
      } else if (k == 1 || k == 2) {
        ++*positive;
        ++*negative;
        ++j;
      } else if (node->d->diag[j] > 0) {
        ++*positive;
      } else {
        ++*negative;
      }
    }
  }
  clk_charge(env_counter(env), 2 * (static_cast<uint64_t>(factor->nsuper) + static_cast<uint64_t>(factor->n)));
}

void chol_indef_get_norm_state(const IndefFactor *factor, int32_t *value) { *value = factor->norm_state; }
void chol_indef_set_norm_state(IndefFactor *factor, int32_t value) { factor->norm_state = value; }
void chol_indef_clear_diag_loaded(IndefFactor *factor) { factor->diag_loaded = 0; }
void chol_indef_set_pivot_tol(IndefFactor *factor, double value) { factor->pivot_tol = value; }
void chol_indef_set_tiny_scale(IndefFactor *factor, double value) { factor->tiny_scale = value; }

void chol_gather_to_internal(const IndefFactor *factor, const double *system, double *internal,
                             WorkCounter *counter) {
  for (int32_t i = 0; i < factor->n; ++i) internal[i] = system[factor->to_system[i]];
  clk_charge(counter, 3 * static_cast<uint64_t>(factor->n));
}

void chol_scatter_to_system(const IndefFactor *factor, const double *internal, double *system,
                            WorkCounter *counter) {
  for (int32_t i = 0; i < factor->n; ++i) system[factor->to_system[i]] = internal[i];
  clk_charge(counter, 3 * static_cast<uint64_t>(factor->n));
}
