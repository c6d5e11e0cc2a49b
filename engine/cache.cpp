// cache: the change cache of a problem and the preparation before queries.
#include "cache.h"

#include "env.h"
#include "error.h"
#include "load.h"
#include "mem.h"
#include "nameset.h"
#include "ouris.h"
#include "util.h"

namespace {
// Frees what the record points to but not the record itself, so a reset can keep using it. Each
// pointer is passed by address, and the name sets go through their own routine because they are
// structures, not plain arrays.
void free_arrays(Environment *env, ChangeCache *c) {
  Allocator *a = env->allocator;
  mem_free(a, &c->obj); mem_free(a, &c->lb); mem_free(a, &c->ub); mem_free(a, &c->ctype);
  mem_free(a, &c->rhs); mem_free(a, &c->sense); mem_free(a, &c->rngval);
  mem_free(a, &c->trip_row); mem_free(a, &c->trip_col); mem_free(a, &c->beg); mem_free(a, &c->ind);
  mem_free(a, &c->val); mem_free(a, &c->q_row); mem_free(a, &c->q_col); mem_free(a, &c->q_val);
  if (c->colnames) util_free_name_set(a, &c->colnames);
  if (c->rownames) util_free_name_set(a, &c->rownames);
}
}  // namespace

int lp_create_change_cache(Environment *env, ChangeCache **cache_p, int ncols, int nrows) {
  lp_free_change_cache(env, cache_p);
  // Zeroed memory leaves every array pointer null and every count and capacity 0, so only the
  // nonzero fields are set below.
  ChangeCache *c = static_cast<ChangeCache *>(mem_calloc(env->allocator, 1, sizeof(ChangeCache)));
  if (!c) return VRNERR_NO_MEMORY;
  c->base_ncols = ncols;
  c->base_nrows = nrows;
  c->clean = 1;
  // Index 0 is a valid row or column, so -1 has to mean "no block".
  c->block_first = -1;
  *cache_p = c;
  return 0;
}

void lp_free_change_cache(Environment *env, ChangeCache **cache_p) {
  if (!cache_p || !*cache_p) return;
  free_arrays(env, *cache_p);
  mem_free(env->allocator, cache_p);
}

void lp_cache_reset(Environment *env, ChangeCache *c) {
  if (!c) return;
  free_arrays(env, c);
  // Capacities drop to 0 together with the counts, since the arrays behind them are gone.
  c->ncols = c->colspace = c->nrows = c->rowspace = 0;
  c->nz_mode = 0;
  c->block_first = -1;
  c->block_count = 0;
  c->nnz = c->nzspace = 0;
  c->nbeg = c->begspace = 0;
  c->nq = c->qspace = 0;
  c->clean = 1;
}

ChangeCache *lp_get_change_cache(Environment *env, vrnlp *lp) {
  // lp->data is read only after both checks pass.
  if (env_check(env, lp) || !lp_is_single_problem(lp)) return nullptr;
  return lp->data->change_cache;
}

int lp_cache_needs_flush(const ChangeCache *c) {
  if (!c) return 0;
  auto mx = [](int64_t a, int64_t b) { return a > b ? a : b; };
  // The floor of 10 keeps small models from flushing at every addition: with base_ncols 4, 10
  // pending columns stay and the 11th gives 1; with base_ncols 200 it takes 201.
  return c->ncols > mx(c->base_ncols, 10) || c->nrows > mx(c->base_nrows, 10) || c->nnz > mx(c->base_nzspace, 10) ||
         c->nq > mx(c->base_nzspace, 10);
}

int lp_flush_change_cache(Environment *env, vrnlp *lp, int) {
  ChangeCache *c = lp->data->change_cache;
  if (!c || c->clean) return 0;
  // Pending items enter the cache only through the additions of rows and
  // columns; this build makes none, so a dirty cache holds nothing to apply.
  lp_cache_reset(env, c);
  return 0;
}

// Each step runs only while the status is 0, so the first failure is returned and later steps are
// skipped. With nothing outstanding, it costs only the tests.
int lp_prepare_query(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  ProblemData *d = lp->data;
  int st = 0;
  if (d->change_cache && !d->change_cache->clean) st = lp_flush_change_cache(env, lp, 1);
  if (!st && d->pending_range_cols > 0) st = lp_build_range_columns(env, lp);
  // The flag is read after the range columns are built, so a change made by that step is seen
  // here.
  if (!st && !d->slacks_built) st = lp_build_slack_index(env, lp);
  return st;
}
