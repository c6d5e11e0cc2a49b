// mt: POSIX primitives, processor information and CPU binding, the thread pool
// and the life cycle of thread teams.
//
// A top-level team of n threads adopts its creator as thread 0 and makes n - 1
// member records; the worker thread of a member is created only when the member
// is first handed a job, so a team runs no more threads than its jobs ask for.
// Each worker binds itself to the processor of its thread number and reports its
// start-up on its done event before it enters the work loop.  The team lives for
// one parallel call; destroying it stops every started worker with an empty job
// and joins it.
#include "mt.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/mem.h"
#include "runtime/intstatus.h"
#include "runtime/waitword.h"
#include "mtint.h"

namespace {

constexpr int kErrNoMemory = 1001;
constexpr int kErrThreadFailed = 1234;
constexpr int kErrSyncPrim = 1809;
constexpr int kErrCpuBinding = 3700;

// Size in bytes of a processor set of THR_MAX_CPUS processors.
constexpr size_t kCpuSetBytes = CPU_ALLOC_SIZE(THR_MAX_CPUS);

ProcessorInfo g_cpu_info = {0, -1, 0};
pthread_once_t g_cpu_once = PTHREAD_ONCE_INIT;
std::atomic<int> g_team_tag{0};

void read_cpu_config_once() { thr_read_cpu_config(&g_cpu_info); }

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Primitives

int thr_init_mutex_cond(ThrMutexCond *mc) {
  if (pthread_mutex_init(&mc->mutex, nullptr) != 0) return kErrSyncPrim;
  if (pthread_cond_init(&mc->cond, nullptr) != 0) {
    pthread_mutex_destroy(&mc->mutex);
    return kErrSyncPrim;
  }
  return 0;
}

void thr_destroy_mutex_cond(ThrMutexCond *mc) {
  pthread_cond_destroy(&mc->cond);
  pthread_mutex_destroy(&mc->mutex);
}

int thr_init_event(ThrEvent *e) {
  e->flags = 0;
  if (pthread_mutex_init(&e->mutex, nullptr) != 0) return kErrSyncPrim;
  e->flags |= THR_EVENT_MUTEX;
  if (pthread_cond_init(&e->cond, nullptr) != 0) {
    pthread_mutex_destroy(&e->mutex);
    e->flags = 0;
    return kErrSyncPrim;
  }
  e->flags |= THR_EVENT_COND;
  return 0;
}

void thr_destroy_event(ThrEvent *e) {
  if (e->flags & THR_EVENT_COND) pthread_cond_destroy(&e->cond);
  if (e->flags & THR_EVENT_MUTEX) pthread_mutex_destroy(&e->mutex);
  e->flags = 0;
}

void thr_signal_event(ThrEvent *e) {
  pthread_mutex_lock(&e->mutex);
  e->flags |= THR_EVENT_SIGNALLED;
  pthread_cond_signal(&e->cond);
  pthread_mutex_unlock(&e->mutex);
}

void thr_wait_event(ThrEvent *e) {
  pthread_mutex_lock(&e->mutex);
  while (!(e->flags & THR_EVENT_SIGNALLED)) pthread_cond_wait(&e->cond, &e->mutex);
  e->flags &= ~THR_EVENT_SIGNALLED;
  pthread_mutex_unlock(&e->mutex);
}

bool thr_test_clear_event(ThrEvent *e) {
  pthread_mutex_lock(&e->mutex);
  bool was = (e->flags & THR_EVENT_SIGNALLED) != 0;
  e->flags &= ~THR_EVENT_SIGNALLED;
  pthread_mutex_unlock(&e->mutex);
  return was;
}

void thr_clear_event(ThrEvent *e) { (void)thr_test_clear_event(e); }

int thr_init_rwlock_plain(pthread_rwlock_t *lock) {
  pthread_rwlockattr_t attr;
  if (pthread_rwlockattr_init(&attr) != 0) return kErrSyncPrim;
  int rc = pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NP);
  if (rc == 0) rc = pthread_rwlock_init(lock, &attr);
  pthread_rwlockattr_destroy(&attr);
  return rc == 0 ? 0 : kErrSyncPrim;
}

int thr_create_thread(pthread_t *thread, ThrStartFn start, void *arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return kErrThreadFailed;
  int rc = pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  if (rc == 0) rc = pthread_create(thread, &attr, start, arg);
  pthread_attr_destroy(&attr);
  return rc == 0 ? 0 : kErrThreadFailed;
}

void thr_join_thread(pthread_t thread) { pthread_join(thread, nullptr); }

pthread_t thr_self() { return pthread_self(); }

uint64_t thr_self_id() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------
// Processors

void thr_read_cpu_config(ProcessorInfo *info) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  info->online = n < 1 ? 1 : (n > 2147483647L ? 2147483647 : static_cast<int32_t>(n));
  info->reserved = -1;
  info->usable = thr_usable_processors();
}

const ProcessorInfo *thr_cpu_config() {
  pthread_once(&g_cpu_once, read_cpu_config_once);
  return &g_cpu_info;
}

int thr_cpu_list_from_mask(Allocator *a, const char *mask, int n, int online, int32_t **list_out) {
  *list_out = nullptr;
  if (n < 1) n = 1;
  if (online < 1) online = 1;
  auto *list = static_cast<int32_t *>(mem_alloc(a, sizeof(int32_t) * static_cast<size_t>(n)));
  if (!list) return kErrNoMemory;
  if (!mask || (mask[0] == 'a' && mask[1] == 'u') || mask[0] == 'o') {
    for (int i = 0; i < n; ++i) list[i] = -1;
    *list_out = list;
    return 0;
  }
  // Digit d from the right stands for processors 4d..4d+3; collect in increasing
  // processor order the first m = min(n, online) usable ones.
  int m = n < online ? n : online;
  int collected = 0;
  size_t len = std::strlen(mask);
  for (size_t d = 0; d < len && collected < m; ++d) {
    int v = hex_value(mask[len - 1 - d]);
    if (v <= 0) continue;
    for (int j = 0; j < 4 && collected < m; ++j) {
      if (!(v & (1 << j))) continue;
      size_t cpu = 4 * d + static_cast<size_t>(j);
      if (cpu >= static_cast<size_t>(online) || cpu >= static_cast<size_t>(THR_MAX_CPUS)) continue;
      list[collected++] = static_cast<int32_t>(cpu);
    }
  }
  if (collected == 0) {
    mem_free(a, &list);
    return kErrCpuBinding;
  }
  // Threads beyond the collected processors wrap around.
  for (int i = collected; i < n; ++i) list[i] = list[i % collected];
  *list_out = list;
  return 0;
}

int thr_bind_to_cpu(int cpu) {
  if (cpu < 0 || cpu >= THR_MAX_CPUS) return kErrCpuBinding;
  alignas(alignof(cpu_set_t)) unsigned char buf[kCpuSetBytes];
  auto *set = reinterpret_cast<cpu_set_t *>(buf);
  CPU_ZERO_S(kCpuSetBytes, set);
  CPU_SET_S(static_cast<size_t>(cpu), kCpuSetBytes, set);
  return pthread_setaffinity_np(pthread_self(), kCpuSetBytes, set) == 0 ? 0 : kErrCpuBinding;
}

// Remembers the calling thread's affinity in *b (nothing remembered on failure).
static int save_affinity(Allocator *a, ThrBinding *b) {
  b->saved = mem_alloc(a, kCpuSetBytes);
  b->alloc = a;
  if (!b->saved) return kErrNoMemory;
  auto *set = static_cast<cpu_set_t *>(b->saved);
  CPU_ZERO_S(kCpuSetBytes, set);
  if (pthread_getaffinity_np(pthread_self(), kCpuSetBytes, set) != 0) {
    mem_free(a, &b->saved);
    return kErrCpuBinding;
  }
  return 0;
}

int thr_bind_current_thread(Allocator *a, const char *mask, const ProcessorInfo *info, ThrBinding *binding) {
  binding->saved = nullptr;
  binding->alloc = a;
  const ProcessorInfo *pi = info ? info : thr_cpu_config();
  int32_t *list = nullptr;
  int rc = thr_cpu_list_from_mask(a, mask, 1, pi->online, &list);
  if (rc) return rc;
  int cpu = list[0];
  mem_free(a, &list);
  if (cpu < 0 || cpu >= THR_MAX_CPUS) return 0;
  rc = save_affinity(a, binding);
  if (rc) return rc;
  rc = thr_bind_to_cpu(cpu);
  if (rc) mem_free(a, &binding->saved);
  return rc;
}

int thr_restore_binding(ThrBinding *binding) {
  if (!binding || !binding->saved) return 0;
  int rc = pthread_setaffinity_np(pthread_self(), kCpuSetBytes, static_cast<cpu_set_t *>(binding->saved)) == 0
               ? 0
               : kErrCpuBinding;
  mem_free(binding->alloc, &binding->saved);
  return rc;
}

void thr_print_config(FILE *f) {
  if (!f) return;
  std::fprintf(f, "+-------------------------------------------+\n");
  std::fprintf(f, "| Configuration of multi-threading package: |\n");
  std::fprintf(f, "|    cachesize:         %-8d            |\n", THR_CACHE_SIZE);
  std::fprintf(f, "|    assert caller:     %-8s            |\n", "disabled");
  std::fprintf(f, "|    debug messages:    %-8s            |\n", "disabled");
  std::fprintf(f, "|    spinning mode:     %-8s            |\n", "pause");
  std::fprintf(f, "+-------------------------------------------+\n");
}

void thr_noop() {}
int thr_noop_status() { return 0; }

// ---------------------------------------------------------------------------
// Counts shared between threads

uint64_t thr_count_load(const WorkCounter *c) {
  return std::atomic_ref<uint64_t>(const_cast<uint64_t &>(c->count)).load(std::memory_order_seq_cst);
}

void thr_count_store(WorkCounter *c, uint64_t v) {
  std::atomic_ref<uint64_t>(c->count).store(v, std::memory_order_seq_cst);
  thr_note_count_progress(c);
}

int thr_next_team_tag() { return g_team_tag.fetch_add(1, std::memory_order_relaxed) + 1; }

// ---------------------------------------------------------------------------
// Member records

ThreadContext *thr_alloc_member(Allocator *a) {
  void *block = mem_alloc_aligned(a, THR_CACHE_SIZE, sizeof(ThreadContext));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(ThreadContext));
  auto *m = new (block) ThreadContext();
  m->own_counter.count = THR_COUNT_IDLE;
  m->private_counter.count = THR_COUNT_IDLE;
  return m;
}

void thr_free_member(Allocator *a, ThreadContext **m) {
  if (!*m) return;
  (*m)->~ThreadContext();
  mem_free(a, m);
}

// ---------------------------------------------------------------------------
// Thread pool

static void destroy_pool_record(Allocator *a, PoolThread **p_ptr) {
  PoolThread *p = *p_ptr;
  if (!p) return;
  if (p->events_made & 1) thr_destroy_event(&p->wake);
  if (p->events_made & 2) thr_destroy_event(&p->done);
  if (p->events_made & 4) thr_destroy_event(&p->wait);
  mem_free(a, p_ptr);
}

static PoolThread *new_pool_record(Allocator *a, int *status) {
  auto *p = static_cast<PoolThread *>(mem_calloc(a, 1, sizeof(PoolThread)));
  if (!p) {
    *status = kErrNoMemory;
    return nullptr;
  }
  p->allocator = a;
  p->cpu = -1;
  if (thr_init_event(&p->wake) == 0) p->events_made |= 1;
  if (thr_init_event(&p->done) == 0) p->events_made |= 2;
  if (thr_init_event(&p->wait) == 0) p->events_made |= 4;
  if (p->events_made != 7) {
    destroy_pool_record(a, &p);
    *status = kErrSyncPrim;
    return nullptr;
  }
  return p;
}

static void pool_push_free(ThreadPool *pool, PoolThread *p) {
  if (p->on_free_list) return;
  p->prev = nullptr;
  p->next = pool->free_head;
  if (pool->free_head) pool->free_head->prev = p;
  pool->free_head = p;
  p->on_free_list = 1;
  pool->free_count++;
}

static void pool_unlink_free(ThreadPool *pool, PoolThread *p) {
  if (p->prev) p->prev->next = p->next;
  else pool->free_head = p->next;
  if (p->next) p->next->prev = p->prev;
  p->prev = p->next = nullptr;
  p->on_free_list = 0;
  pool->free_count--;
}

void thr_worker_loop(PoolThread *p);

// The start routine of every created thread.
static void *thr_worker_main(void *arg) {
  auto *p = static_cast<PoolThread *>(arg);
  int err = 0;
  if (p->cpu >= 0 && p->cpu < THR_MAX_CPUS && thr_bind_to_cpu(p->cpu) != 0) err = kErrCpuBinding;
  p->error = err;
  // Start-up report.  On an error the creator joins the thread and frees the
  // record: nothing of it may be touched after the signal.
  thr_signal_event(&p->done);
  if (err) return nullptr;
  thr_worker_loop(p);
  // A BLAS with per-thread buffers would release them here; the engine's numeric
  // code keeps none.
  return nullptr;
}

void thr_reset_context(ThreadPool *, PoolThread *p) {
  thr_clear_event(&p->wake);
  thr_clear_event(&p->done);
}

int thr_get_pool_thread(Allocator *a, ThreadPool *pool, const pthread_t *caller, PoolThread **out, int cpu,
                        int index) {
  *out = nullptr;
  pthread_mutex_lock(&pool->mutex);
  PoolThread *p = pool->free_head;
  while (p && (caller ? p->running : !p->running)) p = p->next;
  if (p) {
    pool_unlink_free(pool, p);
    pthread_mutex_unlock(&pool->mutex);
    if (caller) p->thread = *caller;
    p->index = index;
    *out = p;
    return 0;
  }
  if (!caller && pool->created >= pool->max) {
    pthread_mutex_unlock(&pool->mutex);
    return ISTAT_NO_THREADS;
  }
  if (!caller) pool->created++;
  pthread_mutex_unlock(&pool->mutex);

  int status = 0;
  p = new_pool_record(a, &status);
  if (p && caller) {
    p->thread = *caller;
    p->adopted = 1;
  } else if (p) {
    p->cpu = cpu;
    status = thr_create_thread(&p->thread, thr_worker_main, p);
    if (status == 0) {
      thr_wait_event(&p->done);   // start-up report
      if (p->error) {
        status = p->error;
        thr_join_thread(p->thread);
      } else {
        p->running = 1;
      }
    }
    if (status) destroy_pool_record(a, &p);
  }
  if (status) {
    if (!caller) {
      pthread_mutex_lock(&pool->mutex);
      pool->created--;
      pthread_mutex_unlock(&pool->mutex);
    }
    return status;
  }
  p->index = index;
  *out = p;
  return 0;
}

// Stops every pooled worker and frees the pool and its records.
static void destroy_pool(ThreadPool **pool_p) {
  ThreadPool *pool = *pool_p;
  if (!pool) return;
  Allocator *a = pool->allocator;
  // Every worker is told to stop before the first is waited for: they wind
  // down together instead of one after another (each waking only once the
  // one before it has been joined).
  for (PoolThread *p = pool->free_head; p; p = p->next) {
    if (!p->running) continue;
    p->job_fn = nullptr;
    p->job_data = nullptr;
    p->job_section = nullptr;
    p->job_ctx = nullptr;
    p->job_report = 1;
    thr_signal_event(&p->wake);
  }
  while (pool->free_head) {
    PoolThread *p = pool->free_head;
    pool_unlink_free(pool, p);
    if (p->running) {
      thr_wait_event(&p->done);
      thr_join_thread(p->thread);
      p->running = 0;
    }
    destroy_pool_record(a, &p);
  }
  pthread_mutex_destroy(&pool->mutex);
  pool->~ThreadPool();
  mem_free(a, pool_p);
}

// ---------------------------------------------------------------------------
// Teams

int thr_init_team_sync(ThreadTeam *team) {
  if (pthread_mutex_init(&team->mutex, nullptr) != 0) return kErrThreadFailed;
  team->made |= 1;
  if (pthread_mutex_init(&team->wait_mutex, nullptr) != 0) return kErrThreadFailed;
  team->made |= 2;
  if (thr_init_event(&team->done) != 0) return kErrSyncPrim;
  team->made |= 4;
  if (thr_init_event(&team->barrier) != 0) return kErrSyncPrim;
  team->made |= 8;
  return 0;
}

// Frees a team record with its thread array and synchronisation objects (not
// its members or pool).
void thr_free_team_record(ThreadTeam **team_p) {
  ThreadTeam *t = *team_p;
  if (!t) return;
  Allocator *a = t->allocator;
  if (t->made & 1) pthread_mutex_destroy(&t->mutex);
  if (t->made & 2) pthread_mutex_destroy(&t->wait_mutex);
  if (t->made & 4) thr_destroy_event(&t->done);
  if (t->made & 8) thr_destroy_event(&t->barrier);
  if (t->threads) mem_free(a, &t->threads);
  if (t->cpus) mem_free(a, &t->cpus);
  t->~ThreadTeam();
  mem_free(a, team_p);
}

static ThreadTeam *new_team_record(Allocator *a, int n) {
  void *block = mem_calloc(a, 1, sizeof(ThreadTeam));
  if (!block) return nullptr;
  auto *t = new (block) ThreadTeam();
  t->allocator = a;
  t->threads = static_cast<ThreadContext **>(mem_calloc(a, static_cast<size_t>(n), sizeof(ThreadContext *)));
  if (!t->threads) {
    thr_free_team_record(&t);
    return nullptr;
  }
  t->requested = n;
  t->tag = thr_next_team_tag();
  return t;
}

// Undoes a top-level team: restores the caller's affinity, puts every pool record
// back, stops the workers, frees members, pool and record.
static int destroy_top_team(ThreadTeam **team_p) {
  ThreadTeam *t = *team_p;
  Allocator *a = t->allocator;
  int rc = thr_restore_binding(&t->caller_binding);
  ThreadPool *pool = t->pool;
  for (int i = 0; i < t->thread_count; ++i) {
    ThreadContext *m = t->threads[i];
    if (!m) continue;
    if (pool && m->thread) {
      thr_reset_context(pool, m->thread);
      pthread_mutex_lock(&pool->mutex);
      pool_push_free(pool, m->thread);
      pthread_mutex_unlock(&pool->mutex);
    }
  }
  if (pool) destroy_pool(&t->pool);
  for (int i = 0; i < t->thread_count; ++i) thr_free_member(a, &t->threads[i]);
  thr_free_team_record(team_p);
  return rc;
}

static int create_top_team(Allocator *a, ThreadTeam **team_out, const ProcessorInfo *info, const char *mask,
                           int n, int mode, int shift, const ThrSyncSettings *settings) {
  ThreadTeam *t = new_team_record(a, n);
  if (!t) return kErrNoMemory;
  t->flags = mode & ~0xff00;
  t->shift = shift < 0 ? 0 : (shift > 4 ? 4 : shift);
  if (settings) t->sync = *settings;
  t->owns_pool = 1;

  const ProcessorInfo *pi = info ? info : thr_cpu_config();
  int32_t *cpus = nullptr;
  int rc = thr_cpu_list_from_mask(a, mask, n, pi->online, &cpus);
  if (rc) {
    thr_free_team_record(&t);
    return rc;
  }

  void *pool_block = mem_calloc(a, 1, sizeof(ThreadPool));
  if (!pool_block) {
    mem_free(a, &cpus);
    thr_free_team_record(&t);
    return kErrNoMemory;
  }
  auto *pool = new (pool_block) ThreadPool();
  pool->allocator = a;
  pool->max = n - 1;
  if (pthread_mutex_init(&pool->mutex, nullptr) != 0) {
    pool->~ThreadPool();
    mem_free(a, &pool);
    mem_free(a, &cpus);
    thr_free_team_record(&t);
    return kErrThreadFailed;
  }
  t->pool = pool;
  // The list stays with the team: a worker started later binds to its entry.
  t->cpus = cpus;

  // Thread 0 is the caller, adopted at once; the other members get their
  // threads when their first job is handed to them (thr_start_member_thread).
  pthread_t self = pthread_self();
  for (int i = 0; i < n && rc == 0; ++i) {
    ThreadContext *m = thr_alloc_member(a);
    if (!m) {
      rc = kErrNoMemory;
      break;
    }
    if (i == 0) {
      PoolThread *p = nullptr;
      rc = thr_get_pool_thread(a, pool, &self, &p, cpus[0], 0);
      if (rc) {
        thr_free_member(a, &m);
        break;
      }
      m->thread = p;
    }
    m->own = &m->own_counter;
    thr_count_store(m->own, THR_COUNT_IDLE);
    m->own->shift = 0;
    m->cur = m->own;
    m->team = t;
    m->number = i;
    m->key = i;
    t->threads[i] = m;
    t->thread_count = i + 1;
    thr_idle_append(t, m);
  }
  if (rc == 0 && cpus[0] >= 0 && cpus[0] < THR_MAX_CPUS) {
    rc = save_affinity(a, &t->caller_binding);
    if (rc == 0) {
      rc = thr_bind_to_cpu(cpus[0]);
      if (rc) mem_free(a, &t->caller_binding.saved);
    }
  }
  if (rc == 0) rc = thr_init_team_sync(t);
  if (rc) {
    destroy_top_team(&t);
    return rc;
  }
  *team_out = t;
  return 0;
}

int thr_start_member_thread(ThreadContext *m) {
  if (m->thread) return 0;
  ThreadContext *top = m;
  while (top->outer) top = top->outer;
  ThreadTeam *t = top->team;
  if (!top->thread) {
    // The top-level record's pointer is read by a canceller of this team only
    // while the member runs a job, never meanwhile.
    const int cpu = t->cpus ? t->cpus[top->number] : -1;
    PoolThread *p = nullptr;
    const int rc = thr_get_pool_thread(t->allocator, t->pool, nullptr, &p, cpu, top->number);
    if (rc) return rc;
    top->thread = p;
  }
  // The thread is idle in m's team and taken in every enclosing one: the
  // records from m out to the top are all it has.  A canceller reads them under
  // the pool mutex.
  pthread_mutex_lock(&t->pool->mutex);
  for (ThreadContext *r = m; r != top; r = r->outer) r->thread = top->thread;
  pthread_mutex_unlock(&t->pool->mutex);
  return 0;
}

// A sub-team of the parent's idle threads; the caller holds the parent's lock.
static int create_sub_team(Allocator *a, ThreadTeam **team_out, ThreadTeam *parent, int take_part, int n,
                           int shift, ThreadContext *caller) {
  int need = take_part ? n - 1 : n;
  if (n < 1 || need < 0 || parent->idle_len.load() < need) return ISTAT_NO_THREADS;
  ThreadTeam *t = new_team_record(a, n);
  if (!t) return kErrNoMemory;
  t->pool = parent->pool;
  t->parent = parent;
  t->flags = parent->flags;
  t->sync = parent->sync;
  int s = parent->shift + (shift < 0 ? 0 : shift);
  t->shift = s > 4 ? 4 : s;
  int rc = thr_init_team_sync(t);
  for (int i = 0; i < n && rc == 0; ++i) {
    ThreadContext *m = thr_alloc_member(a);
    if (!m) rc = kErrNoMemory;
    t->threads[i] = m;
  }
  if (rc) {
    for (int i = 0; i < n; ++i) thr_free_member(a, &t->threads[i]);
    thr_free_team_record(&t);
    return rc;
  }
  // Everything that can fail is done: take the threads.
  for (int i = 0; i < n; ++i) {
    ThreadContext *outer = (take_part && i == 0) ? caller : thr_idle_pop(parent);
    ThreadContext *m = t->threads[i];
    m->thread = outer->thread;
    m->outer = outer;
    m->own = outer->own;
    m->cur = outer->own;
    m->team = t;
    m->number = i;
    m->key = outer->key;
    thr_idle_append(t, m);
  }
  t->thread_count = n;
  t->master = caller;
  *team_out = t;
  return 0;
}

int thr_create_team(Allocator *a, ThreadTeam **team_out, ThreadTeam *parent, const ProcessorInfo *info,
                    const char *mask, int take_part, int n, int mode, int shift,
                    const ThrSyncSettings *settings, ThreadContext *caller) {
  *team_out = nullptr;
  if (n < 1) return ISTAT_NO_THREADS;
  if (parent) return create_sub_team(a, team_out, parent, take_part, n, shift, caller);
  return create_top_team(a, team_out, info, mask, n, mode, shift, settings);
}

void thr_end_departure(ThreadTeam *t) {
  // The pool outlives the team (a top team's pool is freed only after its
  // workers have been joined), so it is read before the count falls.
  ThreadPool *pool = t->pool;
  t->departing.fetch_sub(1, std::memory_order_release);
  if (!pool) return;
  std::atomic_ref<uint32_t>(pool->departures).fetch_add(1, std::memory_order_release);
  rt_word_wake_all(&pool->departures);
}

void thr_destroy_team(Allocator *a, ThreadTeam **team_p) {
  if (!team_p || !*team_p) return;
  ThreadTeam *t = *team_p;
  // A member that has reported back may still be leaving (releasing the team
  // lock, leaving the ordering): its last steps take a few instructions, so
  // the destroyer reads the count a short while and then blocks on the pool's
  // departure word until a departure ends.
  while (t->pool) {
    const uint32_t seen = std::atomic_ref<uint32_t>(t->pool->departures).load(std::memory_order_acquire);
    if (t->departing.load(std::memory_order_acquire) <= 0) break;
    rt_word_wait_change(&t->pool->departures, seen, kRtWordSpins);
  }
  if (t->owns_pool) {
    destroy_top_team(team_p);
    return;
  }
  Allocator *ta = t->allocator ? t->allocator : a;
  for (int i = 0; i < t->thread_count; ++i) thr_free_member(ta, &t->threads[i]);
  thr_free_team_record(team_p);
}

int thr_run_job_on_new_team(Allocator *a, ThrJobFn job, void *data, int n, int mode,
                            const ProcessorInfo *info, const char *mask, const ThrSyncSettings *settings) {
  if (n < 1) return ISTAT_NO_THREADS;
  ThreadTeam *team = nullptr;
  int rc = thr_create_team(a, &team, nullptr, info, mask, 1, n, mode, 0, settings, nullptr);
  if (rc) return rc;
  ThreadContext *c0 = team->threads[0];
  // Thread 0 is the caller: it takes itself off the idle list and runs the job.
  pthread_mutex_lock(&team->mutex);
  thr_idle_remove(team, c0);
  team->active.store(1);
  pthread_mutex_unlock(&team->mutex);
  thr_handover(nullptr, c0, job, data, 0, 0, true);
  if (job) job(c0, data, 0);
  thr_report_back(c0);
  thr_wait_event(&team->done);
  return destroy_top_team(&team);
}

// ---------------------------------------------------------------------------
// Queries

ThreadTeam *thr_get_current_team(const ThreadContext *ctx) { return ctx ? ctx->team : nullptr; }

WorkCounter *thr_get_thread_counter(const ThreadContext *ctx) { return ctx ? ctx->cur : nullptr; }

int thr_thread_number(const ThreadContext *ctx) { return ctx ? ctx->number : 0; }

bool thr_team_is_deterministic(const ThreadTeam *team) {
  return team && (team->flags & THR_TEAM_DETERMINISTIC) != 0;
}

int thr_idle_count(const ThreadTeam *team) { return team ? team->idle_len.load() : 0; }

int thr_active_count(const ThreadTeam *team) { return team ? team->active.load() : 0; }

int thr_team_size(const ThreadTeam *team) { return team ? team->requested : 0; }

int thr_team_started_threads(const ThreadTeam *team) {
  if (!team || !team->pool) return 0;
  pthread_mutex_lock(&team->pool->mutex);
  const int n = team->pool->created;
  pthread_mutex_unlock(&team->pool->mutex);
  return n;
}

int thr_team_flags(const ThreadTeam *team) { return team ? (team->flags & ~0xff00) : 0; }

bool thr_team_cancelled(const ThreadTeam *team) { return team && team->cancelled.load() != 0; }

ThreadTeam *thr_parent_team(const ThreadTeam *team) { return team ? team->parent : nullptr; }

int thr_team_tag(const ThreadTeam *team) { return team ? team->tag : -1; }

uint64_t thr_team_pool_word(const ThreadTeam *team) {
  return team && team->pool ? team->pool->generation.load() : 0;
}

pthread_cond_t *thr_get_thread_condition(ThreadContext *ctx) {
  return ctx && ctx->thread ? &ctx->thread->wait.cond : nullptr;
}

bool thr_team_chain_cancelled(const ThreadContext *ctx) {
  if (!ctx) return false;
  for (const ThreadTeam *t = ctx->team; t; t = t->parent)
    if (t->cancelled.load()) return true;
  return false;
}

uint64_t thr_context_count(const ThreadContext *ctx) {
  return ctx && ctx->own ? thr_count_load(ctx->own) : THR_COUNT_IDLE;
}
