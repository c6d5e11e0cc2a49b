// async_progress: the registry of running searches and the reader of their
// progress.
#include "mip/driver/async_progress.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

// The caller's record is the public one.
static_assert(sizeof(AsyncMipProgress) == sizeof(VRNASYNCMIPPROGRESS));
static_assert(offsetof(AsyncMipProgress, node_count) == offsetof(VRNASYNCMIPPROGRESS, nodecnt));
static_assert(offsetof(AsyncMipProgress, pointer) == offsetof(VRNASYNCMIPPROGRESS, pointer));
static_assert(offsetof(AsyncMipProgress, nodes_left) == offsetof(VRNASYNCMIPPROGRESS, nodesleft));
static_assert(offsetof(AsyncMipProgress, best_bound) == offsetof(VRNASYNCMIPPROGRESS, bestbound));
static_assert(offsetof(AsyncMipProgress, value_count) == offsetof(VRNASYNCMIPPROGRESS, numvalues));
static_assert(offsetof(AsyncMipProgress, values) == offsetof(VRNASYNCMIPPROGRESS, values));

namespace {

// Registrations are few (one per running pass) and short-lived: one list
// under one lock for the process.  A reader holds the lock while it reads an
// object, and a pass takes its entry out under it, so no object goes while
// it is read.
pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;
MipAsyncEntry *registry_head = nullptr;

void zero_record(AsyncMipProgress *p) {
  double *values = p->values;
  *p = AsyncMipProgress{};
  p->incumbent = 1e75;
  p->best_bound = -1e75;
  p->values = values;
}

}  // namespace

void mip_async_register(MipAsyncEntry *entry, const vrnlp *user, vrnlp *searched, MipObject *mip) {
  entry->user = user;
  entry->searched = searched;
  entry->mip = mip;
  pthread_mutex_lock(&registry_lock);
  entry->next = registry_head;
  registry_head = entry;
  pthread_mutex_unlock(&registry_lock);
}

void mip_async_unregister(MipAsyncEntry *entry) {
  pthread_mutex_lock(&registry_lock);
  for (MipAsyncEntry **p = &registry_head; *p; p = &(*p)->next) {
    if (*p == entry) {
      *p = entry->next;
      break;
    }
  }
  pthread_mutex_unlock(&registry_lock);
  entry->next = nullptr;
}

int mip_get_async_progress(Environment *, vrnlp **lp_p, int numvalues, AsyncMipProgress *progress,
                           double previncumbent) {
  if (!lp_p || !progress) return VRNERR_NULL_POINTER;
  const vrnlp *lp = *lp_p;
  pthread_mutex_lock(&registry_lock);
  // The search on the problem's presolved problem registers under the
  // problem, as one on the problem itself does: the first entry of the
  // problem is its running search (a nested search runs on a problem of its own).
  MipAsyncEntry *e = registry_head;
  while (e && (!lp || e->user != lp)) e = e->next;
  if (!e) {
    pthread_mutex_unlock(&registry_lock);
    zero_record(progress);
    return 0;
  }
  MipObject *mip = e->mip;
  vrnlp *user = const_cast<vrnlp *>(e->user);
  // The waits are not added to the caller's lock-wait total: the caller's
  // environment may be the one the search runs in.
  thr_rwlock_read(nullptr, &mip->lock);
  AsyncMipProgress out{};
  out.values = progress->values;
  double bound = -1e75;
  mip_read_published_progress(mip, &out.node_count, &out.nodes_left, &bound);
  const double sense = user->data->objsen < 0 ? -1.0 : 1.0;
  int st = 0;
  IncumbentHolder *h = mip->incumbent;
  double objective = 1e75;
  if (h) {
    mip_incumbent_read_lock(nullptr, h);
    IncumbentRecord *rec = nullptr;
    const bool has = mip_incumbent_exists(h, &rec) != 0;
    objective = has ? mip_incumbent_objective(h) : 1e75;
    const int64_t updates = mip_incumbent_update_count(h);
    out.word_a = updates > 0 ? static_cast<int32_t>(std::min<int64_t>(updates, INT32_MAX)) : -1;
    if (has) bound = std::min(bound, objective);
    const bool better = has && (previncumbent >= 1e75 || sense * previncumbent > objective);
    if (better && progress->values) {
      const int n = user->data->ncols;
      if (numvalues < n) {
        st = VRNERR_NEGATIVE_SURPLUS;
      } else if (!rec || !rec->has_values || rec->values_missing || !rec->x) {
        st = VRNERR_NO_SOLN;
      } else if (e->searched == user) {
        std::copy(rec->x, rec->x + n, progress->values);
        out.value_count = n;
      } else {
        // The presolved problem's values, mapped back to the user's columns.
        // The mapping runs in an environment of its own: the caller's may be
        // the one the search runs in, whose work count and memory this
        // thread must not touch.
        const int m = mip_incumbent_column_count(h);
        int ost = 0;
        Environment *own = env_open(&ost);
        double *tmp = own ? mem_alloc_n<double>(own, std::max(m, 1)) : nullptr;
        if (!tmp) {
          st = VRNERR_NO_MEMORY;
        } else {
          std::copy(rec->x, rec->x + m, tmp);
          st = post_uncrush_x(own, user, progress->values, tmp, n);
          if (!st) out.value_count = n;
          mem_free(own->allocator, &tmp);
        }
        if (own) env_close(&own);
      }
    }
    mip_incumbent_unlock(h);
  }
  thr_rwlock_unlock(&mip->lock);
  pthread_mutex_unlock(&registry_lock);
  out.incumbent = objective < 1e75 ? sense * objective : 1e75;
  out.best_bound = bound > -1e75 ? sense * bound : -1e75;
  *progress = out;
  return st;
}
