// change_cache: the change cache of a problem (see change_cache.h): collecting the pending
// additions with capacities that grow geometrically, applying them in one
// pass (lp_flush_change_cache) and the preparation before queries.
#include "problem/model/change_cache.h"

#include "problem/model/services.h"
#include "runtime/runtime.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/invalidation.h"
#include "problem/model/addition.h"

#include <cstring>

namespace {
// Releases the arrays and name sets but not the cache record itself, so a reset and a final free
// can share it. regrow tells a first allocation from a reallocation by a null pointer, so the
// pointers have to be null once this is done; that is why mem_free is handed their addresses.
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

// Drops a cache already held in the slot before making the new one. The zeroed allocation supplies
// null arrays and zero capacities, which grow_cap reads as "nothing allocated yet"; only the
// fields whose empty state is not zero are set by hand, such as block_first, where -1 stands for
// no block.
int lp_create_change_cache(Environment *env, ChangeCache **cache_p, int ncols, int nrows) {
  lp_free_change_cache(env, cache_p);
  ChangeCache *c = static_cast<ChangeCache *>(mem_calloc(env->allocator, 1, sizeof(ChangeCache)));
  if (!c) return VRNERR_NO_MEMORY;
  c->base_ncols = ncols;
  c->base_nrows = nrows;
  c->clean = 1;
  c->block_first = -1;
  *cache_p = c;
  return 0;
}

void lp_free_change_cache(Environment *env, ChangeCache **cache_p) {
  if (!cache_p || !*cache_p) return;
  free_arrays(env, *cache_p);
  mem_free(env->allocator, cache_p);
}

// Empties the cache for reuse. Capacities have to drop to zero together with the arrays, otherwise
// grow_cap would report room in storage that has been released. The base counts are left alone:
// the flush sets two of them right afterwards, and start_dirty takes them afresh on the next
// addition.
void lp_cache_reset(Environment *env, ChangeCache *c) {
  if (!c) return;
  free_arrays(env, c);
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
  if (env_check(env, lp) || !lp_is_single_problem(lp)) return nullptr;
  return lp->data->change_cache;
}

// Says whether a pending group has outgrown the problem it is waiting for. Each threshold is the
// base size but at least 10: with 4 base columns, 10 pending columns still wait and 11 ask for a
// flush; with 200 base columns it takes 201. Linear and quadratic entries are each measured
// against the base nonzero space.
int lp_cache_needs_flush(const ChangeCache *c) {
  if (!c) return 0;
  auto mx = [](int64_t a, int64_t b) { return a > b ? a : b; };
  return c->ncols > mx(c->base_ncols, 10) || c->nrows > mx(c->base_nrows, 10) || c->nnz > mx(c->base_nzspace, 10) ||
         c->nq > mx(c->base_nzspace, 10);
}

// Brings the problem up to date before it is read. The flush comes first because it can add rows
// and columns, which the later steps must already see. Each step runs only if the ones before it
// succeeded, and the first failing status is returned.
int lp_prepare_query(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  ProblemData *d = lp->data;
  int st = 0;
  if (d->change_cache && !d->change_cache->clean) st = lp_flush_change_cache(env, lp, 1);
  if (!st && d->pending_range_cols > 0) st = lp_build_range_columns(env, lp);
  if (!st && !d->slacks_built) st = lp_build_slack_index(env, lp);
  return st;
}

// ---------------------------------------------------------------------------
// Caching

namespace {

// New capacity of a group holding `count` items of capacity `cap` for `r` more;
// `cap` itself when it suffices.
int64_t grow_cap(int64_t cap, int64_t count, int64_t r, int64_t step, int64_t minimum, int64_t limit) {
  // Spare room is enough, so the unchanged capacity goes back; callers compare it with the old one
  // to decide whether to reallocate.
  if (cap - count >= r) return cap;
  int64_t n;
  if (cap == 0) {
    // First allocation: the largest of twice the request, request plus step, and the minimum. With
    // r = 30, step = 100 and minimum = 100 that is max(60, 130, 100) = 130. Requests from
    // 1050000000 on are not doubled, which keeps the doubled value within the 32-bit range, and
    // the test against limit - step does the same for the sum.
    n = r >= 1050000000 ? r : 2 * r;
    if (r <= limit - step && r + step > n) n = r + step;
    if (n < minimum) n = minimum;
  } else {
    // Later growth doubles capacity plus request: 130 slots holding 120 items, with 20 more
    // wanted, become 2 * 150 = 300. Once the doubling would pass the limit, the limit itself is
    // used, so the product cannot overflow.
    n = (r + cap > limit / 2) ? limit : 2 * (r + cap);
  }
  return n;
}

// Resizes one array of a group. The pointer is replaced only on success, and callers raise the
// shared capacity only after the whole group has grown. If a later array fails, the earlier ones
// are merely larger than the recorded capacity, and the next attempt resizes them again.
template <class T>
int regrow(Environment *env, T **p, int64_t n) {
  void *q = *p ? mem_realloc(env->allocator, *p, static_cast<size_t>(n) * sizeof(T))
               : mem_alloc(env->allocator, static_cast<size_t>(n) * sizeof(T));
  if (!q) return VRNERR_NO_MEMORY;
  *p = static_cast<T *>(q);
  return 0;
}

// Records the problem's sizes at the first addition after a clean state. Pending item k has the
// index base + k, so the base must stay fixed while items are pending; later additions therefore
// return at once.
void start_dirty(vrnlp *lp, ChangeCache *c) {
  if (!c->clean) return;
  ProblemData *d = lp->data;
  c->base_ncols = d->ncols;
  c->base_nrows = d->nrows;
  c->base_nzspace = d->nzspace;
  c->clean = 0;
}

// A negative growth parameter selects the default; zero is a valid step and is kept.
int64_t step_of(int64_t p, int64_t dflt) { return p < 0 ? dflt : p; }

// Makes the name set of the pending columns (rows): existing names decide the
// default-name number; defaults for the items already pending.
int make_nameset(Environment *env, vrnlp *lp, ChangeCache *c, bool cols) {
  ProblemData *d = lp->data;
  int cap = cols ? c->colspace : c->rowspace;
  int st = 0;
  NameSet *s = util_create_name_set(env->allocator, cap, 17 * static_cast<int64_t>(cap), cols ? 'x' : 'c', 0, &st);
  if (!s) return st ? st : VRNERR_NO_MEMORY;
  util_set_name_growth_mode(s, 0);
  int number = cols ? d->next_default_colname : d->next_default_rowname;
  // -1 means that the next default number is not known yet, so it is derived from the names the
  // problem already has. The result goes into the name set only; the problem's own counter is
  // updated by the flush.
  if (number == -1) {
    int n = cols ? d->ncols : d->nrows;
    char **names = cols ? d->colname : d->rowname;
    int64_t width = 0;
    number = -1;
    st = lp_default_name_start(n, n, cols ? 'x' : 'c', names, &number, &width);
    if (st) {
      util_free_name_set(env->allocator, &s);
      return st;
    }
  }
  util_set_default_name_number(s, number);
  int pending = cols ? c->ncols : c->nrows;
  // Items cached before the first name appeared need entries too, because a name's position in the
  // set must equal the item's position in the cache. The set is stored in the cache only after
  // this succeeds, so a failure leaves the cache without one.
  if (pending > 0 && (st = util_add_names(env->allocator, s, pending, nullptr))) {
    util_free_name_set(env->allocator, &s);
    return st;
  }
  (cols ? c->colnames : c->rownames) = s;
  return 0;
}

bool any_name(int n, const char *const *names) {
  if (!names) return false;
  for (int k = 0; k < n; ++k)
    if (names[k]) return true;
  return false;
}

// Keeps names lazily: as long as neither the problem nor a new item has a name, no set is made.
// Once a set exists, every further batch has to pass through it, even one without names, to keep
// positions aligned. Callers run this before raising their item count, since make_nameset fills in
// defaults for exactly the items counted so far.
int add_names(Environment *env, vrnlp *lp, ChangeCache *c, bool cols, int count, const char *const *names) {
  NameSet *&s = cols ? c->colnames : c->rownames;
  if (!s) {
    bool has = cols ? lp_has_col_names(lp) : lp_has_row_names(lp);
    if (!has && !any_name(count, names)) return 0;
    int st = make_nameset(env, lp, c, cols);
    if (st) return st;
  }
  return util_add_names(env->allocator, s, count, names);
}

// Turns a row or column block into triplets.
int block_to_triplets(Environment *env, ChangeCache *c) {
  // Mode 1 is a block by rows, mode 2 a block by columns and mode 3 triplets; 0 means no entries.
  // Modes 0 and 3 have nothing to convert.
  if (c->nz_mode != 1 && c->nz_mode != 2) return 0;
  int32_t *r = nullptr, *k = nullptr;
  // The index arrays get the full nonzero capacity, not just the used count, because val keeps its
  // size and all three share nzspace from here on.
  int64_t n = c->nzspace > 0 ? c->nzspace : 1;
  r = static_cast<int32_t *>(mem_alloc(env->allocator, static_cast<size_t>(n) * sizeof(int32_t)));
  k = static_cast<int32_t *>(mem_alloc(env->allocator, static_cast<size_t>(n) * sizeof(int32_t)));
  if (!r || !k) {
    mem_free(env->allocator, &r);
    mem_free(env->allocator, &k);
    return VRNERR_NO_MEMORY;
  }
  for (int b = 0; b < c->nbeg; ++b) {
    // A block item ends where the next begins, and the last one ends at nnz. In mode 2 with
    // block_first = 5, beg = {0, 2} and nnz = 3, the columns become 5, 5, 6. Entry order does not
    // change, so val can stay as it is.
    int64_t e = b + 1 < c->nbeg ? c->beg[b + 1] : c->nnz;
    for (int64_t p = c->beg[b]; p < e; ++p) {
      int item = c->block_first + b;
      if (c->nz_mode == 1) { r[p] = item; k[p] = c->ind[p]; }
      else { r[p] = c->ind[p]; k[p] = item; }
    }
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(c->nnz) + 2u * static_cast<uint64_t>(c->nbeg));
  mem_free(env->allocator, &c->beg);
  mem_free(env->allocator, &c->ind);
  c->trip_row = r;
  c->trip_col = k;
  c->nz_mode = 3;
  c->block_first = -1;
  c->block_count = c->nbeg = c->begspace = 0;
  return 0;
}

// Makes room for r more triplets. The cache must not be in block mode here, since only the triplet
// index arrays and val are resized; callers run block_to_triplets first.
int grow_triplets(Environment *env, ChangeCache *c, int64_t r) {
  int64_t n = grow_cap(c->nzspace, c->nnz, r, step_of(env->lp_params->nz_growth_reserve, 500), 500, INT64_MAX);
  if (n == c->nzspace) return 0;
  if (regrow(env, &c->trip_row, n) || regrow(env, &c->trip_col, n) || regrow(env, &c->val, n))
    return VRNERR_NO_MEMORY;
  c->nzspace = n;
  return 0;
}

// Shared body for row (mode 1) and column (mode 2) entries. nnz is the end position in ind and
// val, not the number of entries: the batch covers beg[0] up to nnz. Entries stay in compact block
// form where possible and otherwise go into triplets, which can hold rows and columns mixed.
int add_entries(Environment *env, vrnlp *lp, int mode, int first, int count, int64_t nnz, const int64_t *beg,
                const int *ind, const double *val) {
  if (count <= 0 || !beg || !ind || !val) return 0;
  ChangeCache *c = lp->data->change_cache;
  start_dirty(lp, c);
  WorkCounter *wc = env_counter(env);
  int st;
  if ((c->nz_mode != 0 && c->nz_mode != mode) || (c->nz_mode == mode && c->nbeg > 0 && c->block_count != first)) {
    // Existing block entries are converted before growing, because grow_triplets works on the
    // triplet arrays. Once in mode 3 the cache stays there until it is reset.
    if ((st = block_to_triplets(env, c))) return st;
    if ((st = grow_triplets(env, c, nnz))) return st;
    for (int k = 0; k < count; ++k) {
      int64_t e = k + 1 < count ? beg[k + 1] : nnz;
      for (int64_t p = beg[k]; p < e; ++p) {
        int item = first + k;
        c->trip_row[c->nnz] = mode == 1 ? item : ind[p];
        c->trip_col[c->nnz] = mode == 1 ? ind[p] : item;
        c->val[c->nnz++] = val[p];
      }
    }
    clk_charge(wc, 5u * static_cast<uint64_t>(nnz) + 2u * static_cast<uint64_t>(count));
    return 0;
  }
  // Start positions and entries have separate capacities, so each group is grown on its own. The
  // limit INT32_MAX for the starts is what lets the new capacity fit the 32-bit begspace.
  int64_t bstep = mode == 1 ? env->lp_params->row_growth_reserve : env->lp_params->col_growth_reserve;
  int64_t nb = grow_cap(c->begspace, c->nbeg, count, bstep, 100, INT32_MAX);
  int64_t nz = grow_cap(c->nzspace, c->nnz, nnz, step_of(env->lp_params->nz_growth_reserve, 500), 500, INT64_MAX);
  if (nb != c->begspace) {
    if (regrow(env, &c->beg, nb)) return VRNERR_NO_MEMORY;
    c->begspace = static_cast<int32_t>(nb);
  }
  if (nz != c->nzspace) {
    if (regrow(env, &c->ind, nz) || regrow(env, &c->val, nz)) return VRNERR_NO_MEMORY;
    c->nzspace = nz;
  }
  // Rebases the caller's starts onto the end of the cached entries. With 10 entries cached, beg =
  // {4, 6} and nnz = 7, the new starts are 10 and 12 and three entries are copied. This must
  // happen before c->nnz is raised.
  for (int k = 0; k < count; ++k) c->beg[c->nbeg + k] = c->nnz + beg[k] - beg[0];
  if (nnz > beg[0]) {
    std::memcpy(c->ind + c->nnz, ind + beg[0], static_cast<size_t>(nnz - beg[0]) * sizeof(int));
    std::memcpy(c->val + c->nnz, val + beg[0], static_cast<size_t>(nnz - beg[0]) * sizeof(double));
  }
  c->nnz += nnz - beg[0];
  c->nbeg += count;
  // Only the first batch fixes the block's start; later ones extend the counts.
  if (c->block_first == -1) c->block_first = first;
  c->block_count += count;
  c->nz_mode = mode;
  clk_charge(wc, 4u * static_cast<uint64_t>(nnz) + (mode == 2 ? 3u : 2u) * static_cast<uint64_t>(count));
  return 0;
}

// Creates the type array when a type is first needed. Columns already pending count as continuous:
// with three cached columns and a new batch of types "IB", the first three get 'C' and the caller
// writes the other two. The array is sized by colspace, so in lp_cache_add_cols the capacity has
// to be raised first.
int ensure_ctype(Environment *env, ChangeCache *c) {
  if (c->ctype) return 0;
  c->ctype = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(c->colspace > 0 ? c->colspace : 1)));
  if (!c->ctype) return VRNERR_NO_MEMORY;
  std::memset(c->ctype, 'C', static_cast<size_t>(c->ncols));
  clk_charge(env_counter(env), static_cast<uint64_t>(c->ncols));
  return 0;
}

int count_type(Environment *env, const ChangeCache *c, char t) {
  if (!c || !c->ctype) return 0;
  int n = 0;
  for (int k = 0; k < c->ncols; ++k) n += c->ctype[k] == t;
  clk_charge(env_counter(env), static_cast<uint64_t>(c->ncols));
  return n;
}

// Translates problem indices into positions in the pending set: with 50 base items, index 52
// becomes position 2. The indices must therefore belong to pending items, not to ones already in
// the problem. The caller's array stays untouched because a temporary copy is shifted.
int chg_names(Environment *env, vrnlp *lp, ChangeCache *c, bool cols, int count, const int *indices,
              const char *const *names) {
  if (!c) return 0;
  int base = cols ? c->base_ncols : c->base_nrows;
  int *pos = static_cast<int *>(mem_alloc(env->allocator, static_cast<size_t>(count > 0 ? count : 1) * sizeof(int)));
  if (!pos) return VRNERR_NO_MEMORY;
  for (int k = 0; k < count; ++k) pos[k] = indices[k] - base;
  int st = 0;
  if (!(cols ? c->colnames : c->rownames)) st = make_nameset(env, lp, c, cols);
  if (!st) st = util_change_names(env->allocator, cols ? c->colnames : c->rownames, count, pos, names);
  mem_free(env->allocator, &pos);
  return st;
}

}  // namespace

// Appends columns, filling absent arrays with defaults: objective 0, lower bound 0 and upper bound
// 1e20, or 1 for type 'B'. Everything that can fail comes before the values are written and ncols
// is raised, so a failed call does not add to the column count.
int lp_cache_add_cols(Environment *env, vrnlp *lp, int count, const double *obj, const double *lb,
                      const double *ub, const char *ctype, const char *const *names) {
  if (count <= 0) return 0;
  ChangeCache *c = lp->data->change_cache;
  start_dirty(lp, c);
  int64_t n = grow_cap(c->colspace, c->ncols, count, step_of(env->lp_params->col_growth_reserve, 100), 100, INT32_MAX);
  if (n != c->colspace) {
    // The type array takes part in the growth only if it exists; otherwise ensure_ctype later
    // allocates it at the new capacity.
    if (regrow(env, &c->obj, n) || regrow(env, &c->lb, n) || regrow(env, &c->ub, n) ||
        (c->ctype && regrow(env, &c->ctype, n)))
      return VRNERR_NO_MEMORY;
    c->colspace = static_cast<int32_t>(n);
  }
  int st;
  if (ctype && (st = ensure_ctype(env, c))) return st;
  if ((st = add_names(env, lp, c, true, count, names))) return st;
  uint64_t work = 0;
  int p = c->ncols;
  for (int k = 0; k < count; ++k) {
    c->obj[p + k] = obj ? obj[k] : 0.0;
    c->lb[p + k] = lb ? lb[k] : 0.0;
    if (ub) c->ub[p + k] = ub[k];
    else if (ctype) c->ub[p + k] = ctype[k] == 'B' ? 1.0 : 1e20;
    else c->ub[p + k] = 1e20;
    work += (obj ? 2 : 1) + (lb ? 2 : 1) + (ub || ctype ? 2 : 1);
    // Once a type array exists, a batch without types still has to fill its slots, here with 'C'.
    if (ctype) { c->ctype[p + k] = ctype[k]; work += 2; }
    else if (c->ctype) { c->ctype[p + k] = 'C'; work += 1; }
  }
  clk_charge(env_counter(env), work);
  c->ncols += count;
  return 0;
}

// Row counterpart of lp_cache_add_cols, with the same order of growth, names, values and count.
// Absent arrays give right-hand side 0, sense 'E' and range 0.
int lp_cache_add_rows(Environment *env, vrnlp *lp, int count, const double *rhs, const char *sense,
                      const double *rngval, const char *const *names) {
  if (count <= 0) return 0;
  ChangeCache *c = lp->data->change_cache;
  start_dirty(lp, c);
  int64_t n = grow_cap(c->rowspace, c->nrows, count, step_of(env->lp_params->row_growth_reserve, 100), 100, INT32_MAX);
  if (n != c->rowspace) {
    if (regrow(env, &c->rhs, n) || regrow(env, &c->sense, n) || regrow(env, &c->rngval, n)) return VRNERR_NO_MEMORY;
    c->rowspace = static_cast<int32_t>(n);
  }
  int st = add_names(env, lp, c, false, count, names);
  if (st) return st;
  int p = c->nrows;
  for (int k = 0; k < count; ++k) {
    c->rhs[p + k] = rhs ? rhs[k] : 0.0;
    c->sense[p + k] = sense ? sense[k] : 'E';
    c->rngval[p + k] = rngval ? rngval[k] : 0.0;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(count) * ((rhs ? 2 : 1) + (sense ? 2 : 1) + (rngval ? 2 : 1)));
  c->nrows += count;
  return 0;
}

int lp_cache_add_col_entries(Environment *env, vrnlp *lp, int first, int count, int64_t nnz, const int64_t *beg,
                             const int *ind, const double *val) {
  return add_entries(env, lp, 2, first, count, nnz, beg, ind, val);
}

int lp_cache_add_row_entries(Environment *env, vrnlp *lp, int first, int count, int64_t nnz, const int64_t *beg,
                             const int *ind, const double *val) {
  return add_entries(env, lp, 1, first, count, nnz, beg, ind, val);
}

// Appends single coefficients, which need the triplet form, so a pending block is converted first.
// Entries are added at the end without a search for an earlier one at the same position; repeated
// positions stay in the list in order of arrival.
int lp_cache_add_coefs(Environment *env, vrnlp *lp, int64_t count, const int *rows, const int *cols,
                       const double *vals) {
  if (count <= 0) return 0;
  ChangeCache *c = lp->data->change_cache;
  start_dirty(lp, c);
  int st;
  if ((st = block_to_triplets(env, c))) return st;
  if ((st = grow_triplets(env, c, count))) return st;
  c->nz_mode = 3;
  std::memcpy(c->trip_row + c->nnz, rows, static_cast<size_t>(count) * sizeof(int));
  std::memcpy(c->trip_col + c->nnz, cols, static_cast<size_t>(count) * sizeof(int));
  std::memcpy(c->val + c->nnz, vals, static_cast<size_t>(count) * sizeof(double));
  c->nnz += count;
  clk_charge(env_counter(env), 6u * static_cast<uint64_t>(count));
  return 0;
}

int lp_cache_add_qcoefs(Environment *env, vrnlp *lp, int64_t count, const int *rows, const int *cols,
                        const double *vals) {
  if (count <= 0) return 0;
  ChangeCache *c = lp->data->change_cache;
  start_dirty(lp, c);
  // Reserves for the worst case, in which every entry is off the diagonal and is stored twice.
  int64_t need = 2 * count;
  int64_t n = grow_cap(c->qspace, c->nq, need, step_of(env->qp_params->qnz_growth_reserve, 200), 500, INT64_MAX);
  if (n != c->qspace) {
    if (regrow(env, &c->q_row, n) || regrow(env, &c->q_col, n) || regrow(env, &c->q_val, n)) return VRNERR_NO_MEMORY;
    c->qspace = n;
  }
  for (int64_t k = 0; k < count; ++k) {
    c->q_row[c->nq] = rows[k]; c->q_col[c->nq] = cols[k]; c->q_val[c->nq++] = vals[k];
    // An off-diagonal entry is stored with its mirror image, a diagonal one once. The entries
    // (2,5) and (3,3) thus become (2,5), (5,2) and (3,3): three stored of the four reserved.
    if (rows[k] != cols[k]) { c->q_row[c->nq] = cols[k]; c->q_col[c->nq] = rows[k]; c->q_val[c->nq++] = vals[k]; }
  }
  clk_charge(env_counter(env), 9u * static_cast<uint64_t>(count));
  return 0;
}

// This and the setters below overwrite a value of an item that is still pending. The index is the
// problem-wide one and must lie from the base count up to base plus pending count, as no range
// check is made. A null cache is ignored.
void lp_cache_set_col_obj(ChangeCache *c, int col, double v) {
  if (c) c->obj[col - c->base_ncols] = v;
}
void lp_cache_set_col_bound(ChangeCache *c, int col, char which, double v) {
  if (!c) return;
  int k = col - c->base_ncols;
  // 'B' sets both bounds, so it passes both tests.
  if (which == 'L' || which == 'B') c->lb[k] = v;
  if (which == 'U' || which == 'B') c->ub[k] = v;
}
void lp_cache_set_row_rhs(ChangeCache *c, int row, double v) {
  if (c) c->rhs[row - c->base_nrows] = v;
}
void lp_cache_set_row_sense(ChangeCache *c, int row, char s) {
  if (c) c->sense[row - c->base_nrows] = s;
}
void lp_cache_set_row_rngval(ChangeCache *c, int row, double v) {
  if (c) c->rngval[row - c->base_nrows] = v;
}

int lp_cache_set_col_type(Environment *env, ChangeCache *c, int col, char type) {
  if (!c) return 0;
  int st = ensure_ctype(env, c);
  if (st) return st;
  int k = col - c->base_ncols;
  char old = c->ctype[k];
  // A column that leaves type 'S' or 'N' for 'B', 'C' or 'I' gets its lower bound set to 0. The
  // upper bound is kept in every case. The old type must be read before it is overwritten.
  if ((old == 'S' || old == 'N') && (type == 'B' || type == 'C' || type == 'I')) c->lb[k] = 0.0;
  c->ctype[k] = type;
  return 0;
}

int lp_cache_chg_col_names(Environment *env, vrnlp *lp, ChangeCache *c, int, const char *const *, int count,
                           const int *indices, const char *const *names) {
  return chg_names(env, lp, c, true, count, indices, names);
}

int lp_cache_chg_row_names(Environment *env, vrnlp *lp, ChangeCache *c, int, const char *const *, int count,
                           const int *indices, const char *const *names) {
  return chg_names(env, lp, c, false, count, indices, names);
}

// The four counters cover pending columns only and return 0 when no type array exists.
int lp_cache_count_int(Environment *env, const ChangeCache *c) { return count_type(env, c, 'I'); }
int lp_cache_count_bin(Environment *env, const ChangeCache *c) { return count_type(env, c, 'B'); }
int lp_cache_count_semicont(Environment *env, const ChangeCache *c) { return count_type(env, c, 'S'); }
int lp_cache_count_semiint(Environment *env, const ChangeCache *c) { return count_type(env, c, 'N'); }

// ---------------------------------------------------------------------------
// Flush

int lp_flush_change_cache(Environment *env, vrnlp *lp, int report) {
  ProblemData *d = lp->data;
  ChangeCache *c = d->change_cache;
  if (!c || c->clean) return 0;
  WorkCounter *wc = env_counter(env);
  int st = 0;
  // The sizes before the flush are kept because the start updates at the end need to know where
  // the new columns and rows begin.
  int ncols0 = d->ncols, nrows0 = d->nrows;
  bool had_cols = c->ncols > 0, had_rows = c->nrows > 0, had_nz = c->nnz > 0;
  if (c->ncols > 0) {
    // Columns and rows are appended before the nonzeros, since cached entries may refer to them by
    // their final indices.
    st = lp_append_cols(env, lp, c->ncols, c->obj, c->lb, c->ub, c->ctype,
                        c->colnames ? util_get_name_array(c->colnames) : nullptr);
    // With report set, the invalidation follows the append whatever its status; the same holds for
    // the rows and entries below.
    if (report) lp_invalidate(env, lp, LPCHG_CACHE_COLS, wc);
    if (!st) {
      c->base_ncols = d->ncols;
      // The counter has to be taken over now, because the reset at the end frees the name set. It
      // lets default names continue from the number reached in the cache.
      if (c->colnames) d->next_default_colname = util_get_default_name_number(c->colnames);
    }
  }
  if (!st && c->nrows > 0) {
    st = lp_append_rows(env, lp, c->nrows, c->rhs, c->sense, c->rngval,
                        c->rownames ? util_get_name_array(c->rownames) : nullptr, 0);
    if (report) lp_invalidate(env, lp, LPCHG_ADD_ROWS, wc);
    if (!st) {
      c->base_nrows = d->nrows;
      if (c->rownames) d->next_default_rowname = util_get_default_name_number(c->rownames);
    }
  }
  if (!st && c->nnz > 0) {
    // The storage form picks the routine: triplets can touch any position, while the two block
    // forms hand over whole rows or columns starting at block_first.
    if (c->nz_mode == 3) {
      st = lp_apply_pending_nonzeros(env, lp, c->nnz, c->trip_row, c->trip_col, c->val);
      if (report) lp_invalidate(env, lp, LPCHG_COEF, wc);
    } else if (c->nz_mode == 1) {
      st = lp_apply_new_row_entries(env, lp, c->block_first, c->nbeg, c->nnz, c->beg, c->ind, c->val, 0);
      if (report) lp_invalidate(env, lp, LPCHG_COEF, wc);
    } else if (c->nz_mode == 2) {
      st = lp_apply_new_col_entries(env, lp, c->block_first, c->nbeg, c->nnz, c->beg, c->ind, c->val);
      if (report) lp_invalidate(env, lp, LPCHG_NONBASIC_COEF, wc);
    }
  }
  // The starts are extended only after the nonzeros are in place, and only if there were any.
  if (!st && had_nz) {
    if (had_cols) lp_update_dual_start_cols(env, lp, ncols0);
    if (had_rows) lp_update_primal_start_rows(env, lp, nrows0);
  }
  // Quadratic entries are merged into the quadratic objective.
  if (!st && c->nq > 0 && lp_quadratic_upkeep.flush_pending_changes)
    st = lp_quadratic_upkeep.flush_pending_changes(env, lp, c->nq, c->q_row, c->q_col, c->q_val);
  // A failing step ends the flush; its status goes back to the caller, and
  // the counts stay those of the arrays: the failed step changed nothing that
  // they describe, and what it had not applied leaves the pending counts.
  lp_cache_reset(env, c);
  // Set after the reset, which does not touch the base counts, and taken from the problem itself,
  // so they also match when a step failed partway.
  c->base_ncols = d->ncols;
  c->base_nrows = d->nrows;
  return st;
}
