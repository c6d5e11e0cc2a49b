// order_control: the graph of the matrix to be factored, the ordering attempts
// and the choice among them, and the renumbering of the rows into factor
// positions.
//
// An explicit method runs once.  Automatic mode runs approximate minimum degree
// (seed 0) first; when its predicted work is large against the matrix's
// lower-triangle count it tries nested dissection with seeds 1, 2, 3, ... and
// stops once the attempts no longer improve by more than 10 %.  On up to two
// threads the seeds run a wave at a time (each candidate on its own copy of the
// graph, in a child environment of its own, into a result of its own), and the
// results are taken in seed order with the stop rule of one thread, so the
// choice is the same at every thread count and for every schedule (the seeds
// of a wave past the stop are dropped).  The best candidate has the smallest
// predicted work, ties going to the smaller seed.  A wave that the thread team
// refuses, or runs only in part, is finished on the calling thread with the
// same result.  Each candidate charges its own counter, started from the
// caller's count; after a wave the caller continues from the largest count a
// candidate reached.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "chol/ordering.h"
#include "mt/mt.h"
#include "runtime/runtime.h"
#include "virnolib.h"

// ---------------------------------------------------------------------------
// Graphs

void chol_free_ordering_graph(Environment *env, OrderingGraph *g) {
  if (!g) return;
  Allocator *a = env->allocator;
  if (g->adjacency)
    for (int i = 0; i < g->n; ++i) mem_free_ptr(a, &g->adjacency[i]);
  mem_free_ptr(a, &g->adjacency);
  mem_free_ptr(a, &g->degree);
  if (g->owns & 1) mem_free_ptr(a, &g->weight);
  *g = OrderingGraph{};
}

// Allocates the per-vertex arrays of an n-vertex graph (adjacency pointers null).
static int new_graph(Environment *env, int n, OrderingGraph *g) {
  *g = OrderingGraph{};
  g->n = n;
  g->degree = mem_alloc_n<int>(env, static_cast<int64_t>(n) + 1);
  g->adjacency = static_cast<int **>(mem_calloc(env->allocator, static_cast<size_t>(n > 0 ? n : 1), sizeof(int *)));
  g->weight = mem_alloc_n<int>(env, n);
  g->owns = 1;
  if (!g->degree || !g->adjacency || !g->weight) {
    chol_free_ordering_graph(env, g);
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < n; ++i) {
    g->degree[i] = 0;
    g->weight[i] = 1;
  }
  g->degree[n] = 0;
  return 0;
}

// Stores a list of cnt vertices as vertex i's exactly sized array.
static bool store_list(Environment *env, OrderingGraph *g, int i, const int *list, int cnt) {
  g->degree[i] = cnt;
  g->total_adjacency += cnt;
  if (cnt == 0) return true;
  g->adjacency[i] = mem_alloc_n<int>(env, cnt);
  if (!g->adjacency[i]) return false;
  std::memcpy(g->adjacency[i], list, sizeof(int) * static_cast<size_t>(cnt));
  return true;
}

static int build_normal_graph(Environment *env, const OrderingSource *src, OrderingGraph *g) {
  const int m = src->m;
  const int S = src->split_count > 0 ? src->split_count : 0;
  const int n = m + S;
  int status = new_graph(env, n, g);
  if (status) return status;
  g->has_split_vertices = src->dense_extension ? 1 : 0;
  Allocator *a = env->allocator;
  int *mark = mem_alloc_n<int>(env, n);
  int *buf = mem_alloc_n<int>(env, n);
  int *split_start = S ? mem_alloc_n<int>(env, static_cast<int64_t>(m) + 1) : nullptr;
  int *split_of_row = nullptr;
  int64_t work = 5LL * (m + src->ncols);
  bool ok = mark && buf && (!S || split_start);
  if (ok && S) {
    // The split columns row by row: the split vertices adjacent to each row.
    for (int i = 0; i <= m; ++i) split_start[i] = 0;
    int64_t total = 0;
    for (int t = 0; t < S; ++t)
      for (int64_t k = src->split_start[t]; k < src->split_start[t] + src->split_len[t]; ++k) {
        split_start[src->split_row[k] + 1]++;
        total++;
      }
    for (int i = 0; i < m; ++i) split_start[i + 1] += split_start[i];
    split_of_row = mem_alloc_n<int>(env, total);
    ok = split_of_row != nullptr;
    if (ok) {
      for (int t = 0; t < S; ++t)
        for (int64_t k = src->split_start[t]; k < src->split_start[t] + src->split_len[t]; ++k)
          split_of_row[split_start[src->split_row[k]]++] = t;
      for (int i = m; i > 0; --i) split_start[i] = split_start[i - 1];
      split_start[0] = 0;
    }
    work += 3 * total + m;
  }
  if (ok) {
    for (int i = 0; i < n; ++i) mark[i] = -1;
    for (int i = 0; i < m && ok; ++i) {
      int cnt = 0;
      mark[i] = i;
      const int64_t rs = src->row_start[i];
      for (int q = 0; q < src->row_count[i]; ++q) {
        if (cnt >= m - 1) break;
        const int j = src->row_col[rs + q];
        work += 2;
        if (src->col_dense && src->col_dense[j]) continue;
        const int64_t cs = src->col_start[j];
        for (int k = 0; k < src->col_count[j]; ++k) {
          const int r = src->col_row[cs + k];
          if (mark[r] != i) {
            mark[r] = i;
            buf[cnt++] = r;
          }
        }
        work += 2LL * src->col_count[j];
      }
      if (S)
        for (int k = split_start[i]; k < split_start[i + 1]; ++k) buf[cnt++] = m + split_of_row[k];
      work += 4LL * cnt;
      ok = store_list(env, g, i, buf, cnt);
    }
    for (int t = 0; t < S && ok; ++t) {
      const int64_t cs = src->split_start[t];
      ok = store_list(env, g, m + t, src->split_row + cs, src->split_len[t]);
      work += 4LL * src->split_len[t];
    }
  }
  mem_free_ptr(a, &mark);
  mem_free_ptr(a, &buf);
  mem_free_ptr(a, &split_start);
  mem_free_ptr(a, &split_of_row);
  clk_charge(env_counter(env), static_cast<uint64_t>(work));
  if (!ok) {
    chol_free_ordering_graph(env, g);
    return VRNERR_NO_MEMORY;
  }
  return 0;
}

static int build_q_graph(Environment *env, const OrderingSource *src, OrderingGraph *g) {
  const int n = src->m;
  int status = new_graph(env, n, g);
  if (status) return status;
  Allocator *a = env->allocator;
  int *mark = mem_alloc_n<int>(env, n);
  int *buf = mem_alloc_n<int>(env, n);
  bool ok = mark && buf;
  int64_t work = 5LL * n;
  if (ok) {
    for (int i = 0; i < n; ++i) mark[i] = -1;
    for (int i = 0; i < n && ok; ++i) {
      int cnt = 0;
      mark[i] = i;
      for (int64_t k = src->q_start[i]; k < src->q_start[i] + src->q_len[i]; ++k) {
        const int r = src->q_map ? src->q_map[src->q_index[k]] : src->q_index[k];
        if (r < 0 || r >= n || mark[r] == i) continue;
        mark[r] = i;
        buf[cnt++] = r;
      }
      work += 2LL * src->q_len[i] + 4LL * cnt;
      ok = store_list(env, g, i, buf, cnt);
    }
  }
  mem_free_ptr(a, &mark);
  mem_free_ptr(a, &buf);
  clk_charge(env_counter(env), static_cast<uint64_t>(work));
  if (!ok) {
    chol_free_ordering_graph(env, g);
    return VRNERR_NO_MEMORY;
  }
  return 0;
}

int chol_build_ordering_graph(Environment *env, const OrderingSource *src, char kind, OrderingGraph *out) {
  *out = OrderingGraph{};
  if (kind == CHOL_KIND_NORMAL) return build_normal_graph(env, src, out);
  if (kind == CHOL_KIND_Q) return build_q_graph(env, src, out);
  if (!src->build_graph) return VRNERR_BAD_ARGUMENT;
  return src->build_graph(env, src->build_context, out);
}

int chol_copy_ordering_graph(Environment *env, OrderingGraph *copy, const OrderingGraph *src) {
  int status = new_graph(env, src->n, copy);
  if (status) return status;
  copy->total_adjacency = src->total_adjacency;
  copy->has_split_vertices = src->has_split_vertices;
  int64_t work = src->n;
  for (int i = 0; i < src->n; ++i) {
    copy->weight[i] = src->weight ? src->weight[i] : 1;
    const int d = src->degree[i];
    copy->degree[i] = d;
    work += d;
    if (d == 0) continue;
    copy->adjacency[i] = mem_alloc_n<int>(env, d);
    if (!copy->adjacency[i]) {
      chol_free_ordering_graph(env, copy);
      return VRNERR_NO_MEMORY;
    }
    std::memcpy(copy->adjacency[i], src->adjacency[i], sizeof(int) * static_cast<size_t>(d));
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(work));
  return 0;
}

// ---------------------------------------------------------------------------
// Attempts

// Whether a candidate of predicted work ops and seed seed beats the best.
static bool beats(const BestOrdering *best, int64_t ops, int seed) {
  return ops < best->ops || (ops == best->ops && seed < best->seed);
}

int chol_try_ordering(Environment *env, Environment *msg_env, const OrderingSource *src, int kind, char letter,
                     int print, int seed, Stopwatch *stopwatch, int64_t *lower, BestOrdering *best,
                     OrderingGraph *graph, void *mutex) {
  OrderingGraph own{};
  OrderingGraph *g = graph;
  if (!g) {
    int st = chol_build_ordering_graph(env, src, letter, &own);
    if (st) return st;
    g = &own;
  }
  const int n = g->n;
  Allocator *a = env->allocator;
  int *levels = static_cast<int *>(mem_calloc(a, static_cast<size_t>(n > 0 ? n : 1), sizeof(int)));
  int *result = mem_alloc_n<int>(env, n);
  int status = 0;
  if (!levels || !result) {
    status = VRNERR_NO_MEMORY;
  } else {
    if (lower) *lower = static_cast<int64_t>(g->total_adjacency / 2) + n;
    if (print && msg_env && msg_env->bar_params->bardisplay > 0) {
      vrnchannel *ch = msg_env->channel_ptr[2];
      msg_printf(msg_env, ch, "Number of nonzeros in lower triangle of %s = %.0f\n",
                 letter == CHOL_KIND_NORMAL ? "A*A'" : "Q", g->total_adjacency / 2);
      msg_flush_channel(msg_env, ch);
    }
    int64_t nonzeros = 0, ops = 0;
    status = chol_compute_ordering(env, n, g->degree, g->adjacency, g->weight, kind, levels,
                                   static_cast<uint32_t>(seed), result, &nonzeros, &ops, stopwatch,
                                   g->has_split_vertices);
    if (status == 0) {
      auto *mu = static_cast<pthread_mutex_t *>(mutex);
      if (mu) pthread_mutex_lock(mu);
      if (beats(best, ops, seed)) {
        if (n) std::memcpy(best->perm, result, sizeof(int) * static_cast<size_t>(n));
        best->ops = ops;
        best->nonzeros = nonzeros;
        best->seed = seed;
        best->kind = kind;
      }
      if (mu) pthread_mutex_unlock(mu);
    }
  }
  mem_free_ptr(a, &levels);
  mem_free_ptr(a, &result);
  chol_free_ordering_graph(env, g);
  clk_charge(env_counter(env), static_cast<uint64_t>(n / 2));
  return status;
}

namespace {

// One candidate of a wave.
struct alignas(128) OrderingJob {
  WorkCounter counter;            // the candidate's own work counter
  Environment *child;             // its environment (parameters copied from the caller's)
  const OrderingSource *src;      // the matrix
  const OrderingGraph *master;    // the graph to copy, or null (the candidate builds its own)
  BestOrdering own;               // the candidate's result (its ordering in own.perm)
  int own_size;                   // entries of own.perm
  Stopwatch *stopwatch;           // progress lines (first candidate only)
  char letter;                    // the matrix kind
  int kind;                       // the method of this wave
  int seed;                       // the seed of this wave
  int status;                     // the attempt's status
  int ran;                        // 1 once the attempt has run
};

// One candidate on its own graph (a copy of the master, or built here) into
// its own result.
void run_candidate(OrderingJob *j) {
  WorkCounter *saved = j->child->counters->current;
  j->child->counters->current = &j->counter;
  OrderingGraph g{};
  int st = j->master ? chol_copy_ordering_graph(j->child, &g, j->master)
                     : chol_build_ordering_graph(j->child, j->src, j->letter, &g);
  if (st == 0 && g.n > j->own_size) {
    mem_free_ptr(j->child->allocator, &j->own.perm);
    j->own_size = 0;
    j->own.perm = mem_alloc_n<int>(j->child, g.n);
    if (j->own.perm) j->own_size = g.n;
    else st = VRNERR_NO_MEMORY;
  }
  j->own = BestOrdering{INT64_MAX, 0, 2100000000, 0, j->own.perm};
  if (st == 0)
    st = chol_try_ordering(j->child, nullptr, j->src, j->kind, j->letter, 0, j->seed, j->stopwatch, nullptr, &j->own,
                          &g, nullptr);
  else
    chol_free_ordering_graph(j->child, &g);
  j->child->counters->current = saved;
  j->status = st;
  j->ran = 1;
}

struct Wave {
  OrderingJob *jobs;   // the candidates, one per thread
  int count;           // how many
};

void wave_job(ThreadContext *, void *data, int index) {
  Wave *w = static_cast<Wave *>(data);
  if (index >= 0 && index < w->count) run_candidate(&w->jobs[index]);
}

// The state of the automatic waves.
struct WaveLoop {
  OrderingJob *jobs;     // T candidates
  int T;                 // threads
  int64_t lower;         // lower-triangle count of the matrix
  BestOrdering *best;    // the best so far
  int entered;           // 1 once the loop has started
};

// Runs one wave on the current team (or on the calling thread), then raises
// the caller's counter to the largest count a candidate reached.
void run_wave(Environment *env, OrderingJob *jobs, int T) {
  WorkCounter *cur = env_counter(env);
  const uint64_t start = thr_count_load(cur);
  for (int t = 0; t < T; ++t) {
    jobs[t].counter.count = start;
    jobs[t].counter.shift = cur->shift;
    jobs[t].ran = 0;
    jobs[t].status = 0;
  }
  Wave w{jobs, T};
  if (T > 1 && env->thread_context) thr_run_on_threads_det(env, T, wave_job, &w);
  // A refused or partial fork-join: the rest runs here, with the same result.
  for (int t = 0; t < T; ++t)
    if (!jobs[t].ran) run_candidate(&jobs[t]);
  uint64_t top = start;
  for (int t = 0; t < T; ++t) top = std::max(top, jobs[t].counter.count);
  thr_count_store(cur, top);
}

// Whether the work g is more than 0.9 times f (no improvement of more than 10 %).
bool no_gain(int64_t g, int64_t f) { return static_cast<__int128>(g) * 10 > static_cast<__int128>(f) * 9; }

// The nested-dissection attempts of seeds 1, 2, 3, ... with the stop rule of
// the search on one thread, T seeds at a time on T threads: each wave runs
// the next T seeds at once, each into a result of its own, and the results
// are then taken in seed order as the one-thread search takes them, so the
// search stops after the same seed and keeps the same ordering at every
// thread count (the seeds of a wave past the stop are dropped).
void run_waves(Environment *env, WaveLoop *L) {
  L->entered = 1;
  const int T = L->T;
  int stale = 0;
  for (int r = 0;; ++r) {
    for (int t = 0; t < T; ++t) {
      L->jobs[t].kind = CHOL_ORDER_ND;
      L->jobs[t].seed = 1 + r * T + t;
    }
    run_wave(env, L->jobs, T);
    for (int t = 0; t < T; ++t) {
      const OrderingJob &j = L->jobs[t];
      const int64_t before = L->best->ops;
      if (j.seed > 1) clk_charge(env_counter(env), 1);
      if (j.status != 0) return;
      if (beats(L->best, j.own.ops, j.seed)) {
        if (j.own_size > 0) std::memcpy(L->best->perm, j.own.perm, sizeof(int) * static_cast<size_t>(j.own_size));
        *L->best = BestOrdering{j.own.ops, j.own.nonzeros, j.own.seed, j.own.kind, L->best->perm};
      }
      if (no_gain(L->best->ops, before)) stale++;
      const int64_t limit = std::min<int64_t>(5, (before / L->lower) / 1000);
      if (stale >= limit) return;
      if (j.seed == 1 && no_gain(L->best->ops, before)) return;
      if (j.seed >= INT_MAX - 1) return;
    }
  }
}

int wave_body(Environment *env, OptimizerJob *job) {
  run_waves(env, static_cast<WaveLoop *>(job->data));
  return 0;
}

// The candidate waves on T threads: child environments, a team when the
// caller has none.  0 or a set-up status.
int run_parallel_candidates(Environment *env, const OrderingSource *src, char letter, const OrderingGraph *master,
                            int T, int64_t lower, BestOrdering *best, Stopwatch *sw) {
  auto *jobs = static_cast<OrderingJob *>(mem_alloc_aligned(env->allocator, alignof(OrderingJob),
                                                            sizeof(OrderingJob) * static_cast<size_t>(T)));
  if (!jobs) return VRNERR_NO_MEMORY;
  int status = 0;
  for (int t = 0; t < T; ++t) jobs[t] = OrderingJob{};
  for (int t = 0; t < T && status == 0; ++t) {
    jobs[t].child = env_create_child_copy(env, t == 0 ? 1 : 0, 0, &status);
    jobs[t].src = src;
    jobs[t].master = master;
    jobs[t].stopwatch = t == 0 ? sw : nullptr;
    jobs[t].letter = letter;
    if (!jobs[t].child && status == 0) status = VRNERR_NO_MEMORY;
  }
  // The first candidate runs on the calling thread (member 0 of the fork-join,
  // or the calling thread when a wave runs here): its progress lines go to the
  // caller's results channel.
  if (status == 0) jobs[0].child->channel_ptr[2] = env->channel_ptr[2];
  if (status == 0) {
    WaveLoop L{jobs, T, lower, best, 0};
    if (env->thread_context) {
      run_waves(env, &L);
    } else {
      OptimizerJob job{nullptr, 0, &L};
      thr_run_on_new_team(env, &job, wave_body, T, 1);
      if (!L.entered) run_waves(env, &L);   // no team: every wave runs here
    }
  }
  for (int t = 0; t < T; ++t) {
    if (!jobs[t].child) continue;
    mem_free_ptr(jobs[t].child->allocator, &jobs[t].own.perm);
    jobs[t].child->channel_ptr[2] = nullptr;
    env_free_child(env, &jobs[t].child);
  }
  mem_release(env->allocator, jobs);
  return status;
}

const char *method_name(int method) {
  switch (method) {
    case CHOL_ORDER_AUTO: return "automatic";
    case CHOL_ORDER_AMD: return "approximate-min-degree";
    case CHOL_ORDER_AMF: return "approximate-min-fill";
    default: return "nested dissection";
  }
}

}  // namespace

int chol_order_matrix(Environment *env, int *perm, int method, char kind, const OrderingSource *src,
                         OrderingOutcome *outcome) {
  if (outcome) *outcome = OrderingOutcome{};
  // Nothing to order: no rows (and no split columns), no message.
  if (kind != CHOL_KIND_CONE && src->m <= 0 && (kind != CHOL_KIND_NORMAL || src->split_count <= 0)) return 0;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  const int display = env->bar_params->bardisplay;
  vrnchannel *res = env->channel_ptr[2];
  BestOrdering best{INT64_MAX, 0, 2100000000, 0, perm};
  OrderingGraph master{}, first{};
  bool have_master = false, have_first = false, skip = false;
  int64_t lower = 0;
  int attempts = 0;
  int status = 0;
  if (kind == CHOL_KIND_NORMAL && env->lp_params->memoryemphasis == 0 && env->bar_params->master_graph != 0) {
    WorkCounter *c = env_counter(env);
    const uint64_t before = thr_count_load(c);
    status = chol_build_ordering_graph(env, src, kind, &first);
    if (status == 0) {
      have_first = true;
      const uint64_t grown = (thr_count_load(c) - before) >> (c->shift & 63);
      if (grown >= 1000000000ULL && method == CHOL_ORDER_AUTO) {
        master = first;
        have_master = true;
        first = OrderingGraph{};
        if (chol_copy_ordering_graph(env, &first, &master) != 0) {
          first = master;
          master = OrderingGraph{};
          have_master = false;
          skip = true;
        }
      }
    }
  }
  if (status == 0) {
    const int kind1 = method == CHOL_ORDER_AUTO ? CHOL_ORDER_AMD : method;
    status = chol_try_ordering(env, env, src, kind1, kind, 1, 0, &sw, &lower, &best, have_first ? &first : nullptr,
                              nullptr);
    have_first = false;
    attempts = 1;
  }
  if (status == 0 && method == CHOL_ORDER_AUTO && !skip) {
    const int64_t L = lower > 0 ? lower : 1;
    const int64_t r = best.ops / L;
    const int64_t x = env->bar_params->ordering_ratio;
    const int64_t ax = x < 0 ? -x : x;
    const OrderingGraph *mg = have_master ? &master : nullptr;
    // A candidate on its own copy of the master graph (or its own graph).
    auto attempt = [&](int k, int seed) {
      OrderingGraph copy{};
      if (mg && chol_copy_ordering_graph(env, &copy, mg) != 0) return false;
      attempts++;
      return chol_try_ordering(env, env, src, k, kind, 0, seed, &sw, nullptr, &best, mg ? &copy : nullptr,
                              nullptr) == 0;
    };
    if (r <= ax) {
      if (x < 0 && attempt(CHOL_ORDER_AMF, 0)) attempt(CHOL_ORDER_ND, 0);
    } else {
      int T = env->bar_params->ordering_threads;
      if (T > 0) T = std::min(T, thr_get_thread_limit(env));
      else T = std::min(2, thr_get_barrier_thread_count(env));
      if (T < 1) T = 1;
      if (T == 1) {
        int stale = 0;
        for (int seed = 1;; ++seed) {
          const int64_t before = best.ops;
          if (seed > 1) clk_charge(env_counter(env), 1);
          if (!attempt(CHOL_ORDER_ND, seed)) break;
          if (no_gain(best.ops, before)) stale++;
          const int64_t limit = std::min<int64_t>(5, (before / L) / 1000);
          if (stale >= limit) break;
          if (seed == 1 && no_gain(best.ops, before)) break;
          if (seed == INT_MAX - 1) break;
        }
      } else {
        status = run_parallel_candidates(env, src, kind, mg, T, L, &best, &sw);
        attempts += T;
      }
    }
    if (display > 0) {
      const char *name = best.kind == CHOL_ORDER_AMD   ? "Approximate Minimum Degree"
                         : best.kind == CHOL_ORDER_AMF ? "Approximate Minimum Fill"
                                                       : "Nested Dissection";
      msg_printf(env, res, "Using %s ordering\n", name);
    }
  }
  if (have_first) chol_free_ordering_graph(env, &first);
  if (have_master) chol_free_ordering_graph(env, &master);
  clk_stop_stopwatch(env, &sw);
  if (display > 0) {
    msg_printf(env, res, "Total time for %s", method_name(method));
    clk_print_elapsed(env, res, " ordering = ", &sw, -1, nullptr);
  }
  if (outcome) {
    outcome->ops = best.ops;
    outcome->nonzeros = best.nonzeros;
    outcome->lower_nonzeros = lower;
    outcome->kind = best.kind;
    outcome->seed = best.seed;
    outcome->attempts = attempts;
  }
  return status;
}

int chol_order_q_columns(Environment *env, int n, const int64_t *q_start, const int *q_len, const int *q_index,
                           const int *q_map, int *perm) {
  if (n <= 0) return 0;
  OrderingSource src{};
  src.m = n;
  src.q_start = q_start;
  src.q_len = q_len;
  src.q_index = q_index;
  src.q_map = q_map;
  return chol_order_matrix(env, perm, env->bar_params->barorder, CHOL_KIND_Q, &src, nullptr);
}

// ---------------------------------------------------------------------------
// Row renumbering

// Permutes values (8 bytes per row) in place so that entry p holds the value
// of row ordering[p]; inv (row -> position) is turned into the identity.
static int64_t permute_cycles(int m, uint64_t *values, char *sense, int *inv) {
  int64_t exchanges = 0;
  for (int i = 0; i < m; ++i) {
    // Send the value of row i to its position, following the cycle.
    while (inv[i] != i) {
      const int p = inv[i];
      if (values) std::swap(values[i], values[p]);
      if (sense) std::swap(sense[i], sense[p]);
      std::swap(inv[i], inv[p]);
      exchanges++;
    }
  }
  return exchanges;
}

void chol_permute_problem_rows(Environment *env, RowPermuteView *view, const int *ordering, int *work) {
  const int m = view->m;
  int64_t units = 3LL * m + 3LL * view->ncols;
  for (int p = 0; p < m; ++p) work[ordering[p]] = p;
  WorkCounter *counter = env_counter(env);
  for (int j = 0; j < view->ncols; ++j) {
    const int64_t s = view->col_start[j];
    const int cnt = view->col_count[j];
    for (int k = 0; k < cnt; ++k) view->col_row[s + k] = work[view->col_row[s + k]];
    util_sort_int_double(cnt, view->col_row + s, view->col_val + s, counter);
    units += 3LL * cnt;
  }
  static_assert(sizeof(double) == sizeof(uint64_t), "a row value is 8 bytes");
  units += 8 * permute_cycles(m, reinterpret_cast<uint64_t *>(view->rhs), view->sense, work);
  clk_charge(counter, static_cast<uint64_t>(units));
}

void chol_permute_row_vector(int n, const int *ordering, void *values, int *work, WorkCounter *counter) {
  if (!values) return;
  for (int p = 0; p < n; ++p) work[ordering[p]] = p;
  const int64_t ex = permute_cycles(n, static_cast<uint64_t *>(values), nullptr, work);
  if (counter) clk_charge(counter, static_cast<uint64_t>(3LL * n + 5 * ex));
}
