// row_clauses: the row-clause pool, the activity columns and the row spans.
//
// A row over binaries whose kind says "at least one of these literals holds"
// (covering and partitioning rows, and their forms with complemented columns)
// costs activity propagation work in proportion to its length on every bound
// change; as a clause with two watched literals it is touched only when a watch
// becomes false.  Rows of those kinds with 10 or more nonzeros become clauses of
// one shared, read-only pool; the other rows keep activity propagation, through
// a column-wise copy of the matrix restricted to them.
#include "mip/structure/row_clauses.h"

#include <algorithm>
#include <cmath>

#include "mip/structure/conflicts.h"
#include "mip/structure/gub_links.h"
#include "mip/records/object.h"
#include "mip/structure/row_classes.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kInf = 1e20;

inline bool is_clause_kind(int kind) { return kind >= 0 && kind < 64 && ((CLAUSE_KIND_MASK >> kind) & 1u); }

// The literal sense of a row entry of a clause kind with coefficient a.
inline char clause_sense(int kind, double a) {
  if (kind == 0 || kind == 1) return '1';
  if (kind == 3 || kind == 4) return a > 0 ? '1' : '0';
  return a > 0 ? '0' : '1';   // kinds 6 and 7
}

struct RowCopy {
  const int64_t *begin;
  const int64_t *end;
  const int32_t *index;
  const double *value;
};

bool row_copy(const MipObject *mip, RowCopy *rc) {
  rc->begin = static_cast<const int64_t *>(mip->row_begin.current);
  rc->end = static_cast<const int64_t *>(mip->row_end.current);
  rc->index = static_cast<const int32_t *>(mip->row_index.current);
  rc->value = static_cast<const double *>(mip->row_value.current);
  return rc->begin && rc->end && rc->index && rc->value;
}

// Span of a list of (column, coefficient) pairs under the bounds: the largest
// |(u - l) a|, 1e20 as soon as a column has an infinite bound.
double span_of(int64_t count, const int32_t *cols, const double *vals, const double *l, const double *u,
               uint64_t *work) {
  double s = 0.0;
  for (int64_t q = 0; q < count; ++q) {
    *work += 4;
    const int j = cols[q];
    if (l[j] <= -kInf || u[j] >= kInf) return kInf;
    s = std::max(s, std::fabs((u[j] - l[j]) * vals[q]));
  }
  return std::min(s, kInf);
}

// Builds the row-clause pool and its row numbers; 0 or 1001 (nothing stored).
int build_clause_pool(Environment *env, MipObject *mip, const RowCopy &rc, const int32_t *kinds, int m, int ncols) {
  uint64_t work = 0;
  int count = 0;
  int64_t total = 0, longest = 0;
  for (int i = 0; i < m; ++i) {
    work += 3;
    const int64_t len = rc.end[i] - rc.begin[i];
    if (!mip_row_kind_is_long_clause(kinds[i], len)) continue;
    ++count;
    total += len;
    longest = std::max(longest, len);
  }
  clk_charge(env_counter(env), work);
  if (longest < CLAUSE_ROW_MIN_LENGTH) return 0;
  ConflictPool *pool = nullptr;
  if (int st = mip_conflict_pool_create(env, &pool, ncols)) return st;
  int32_t *rows = mem_alloc_n<int32_t>(env, count);
  int *cols = mem_alloc_n<int>(env, longest);
  double *vals = mem_alloc_n<double>(env, longest);
  char *senses = mem_alloc_n<char>(env, longest);
  int st = (!rows || !cols || !vals || !senses) ? VRNERR_NO_MEMORY : 0;
  if (!st) st = mip_conflict_pool_reserve_clauses(env, pool, count);
  if (!st) st = mip_conflict_pool_reserve_literals(env, pool, total);
  int k = 0;
  work = 0;
  for (int i = 0; i < m && !st; ++i) {
    work += 3;
    const int64_t len = rc.end[i] - rc.begin[i];
    if (!mip_row_kind_is_long_clause(kinds[i], len)) continue;
    int n = 0;
    for (int64_t q = rc.begin[i]; q < rc.end[i]; ++q) {
      const double a = rc.value[q];
      if (std::fabs(a) <= 1e-13) continue;
      cols[n] = rc.index[q];
      senses[n] = clause_sense(kinds[i], a);
      vals[n] = senses[n] == '1' ? 1.0 : 0.0;
      ++n;
      work += 4;
    }
    rows[k++] = i;
    st = mip_conflict_pool_add(env, pool, n, cols, vals, senses, nullptr);
  }
  clk_charge(env_counter(env), work);
  if (!st) st = mip_conflict_pool_index_columns(env, pool);
  mem_free_ptr(env->allocator, &cols);
  mem_free_ptr(env->allocator, &vals);
  mem_free_ptr(env->allocator, &senses);
  if (st) {
    mem_free_ptr(env->allocator, &rows);
    mip_conflict_pool_free(env, &pool);
    return st;
  }
  mip_conflict_pool_set_shared(pool);
  mip_set_conflict_store(env, mip, pool);
  mip_set_conflict_index(env, mip, rows);
  return 0;
}

// The column-wise copy restricted to the rows propagated by activity; 0 or 1001.
int build_activity_columns(Environment *env, vrnlp *lp, MipObject *mip, const RowCopy &rc, const int32_t *kinds,
                           int m) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  bool some_logic = false;
  int64_t skipped = 0, kept = 0;
  uint64_t work = 0;
  for (int i = 0; i < m; ++i) {
    work += 3;
    const int64_t len = rc.end[i] - rc.begin[i];
    if (kinds[i] >= 0 && kinds[i] <= 8) some_logic = true;
    if (mip_row_kind_uses_activity(kinds[i], len))
      kept += len;
    else
      skipped += len;
  }
  clk_charge(env_counter(env), work);
  if (!some_logic || skipped == 0) return 0;
  // Rows of the problem beyond the MIP object's row count (none in practice)
  // keep activity propagation.
  auto uses_activity = [&](int i) {
    return i >= m || mip_row_kind_uses_activity(kinds[i], rc.end[i] - rc.begin[i]);
  };
  int64_t entries = 0;
  for (int j = 0; j < n; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) entries += uses_activity(d->matind[q]);
  (void)kept;
  auto *begin = mem_alloc_n<int64_t>(env, n + 1);
  auto *rows = mem_alloc_n<int32_t>(env, entries);
  auto *vals = mem_alloc_n<double>(env, entries);
  if (!begin || !rows || !vals) {
    mem_free_ptr(env->allocator, &begin);
    mem_free_ptr(env->allocator, &rows);
    mem_free_ptr(env->allocator, &vals);
    return VRNERR_NO_MEMORY;
  }
  int64_t at = 0;
  work = 0;
  for (int j = 0; j < n; ++j) {
    begin[j] = at;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      work += 4;
      const int i = d->matind[q];
      if (!uses_activity(i)) continue;
      rows[at] = i;
      vals[at] = d->matval[q];
      ++at;
    }
  }
  begin[n] = at;
  clk_charge(env_counter(env), work);
  mip_set_conflict_graph_arrays(env, mip, begin, rows, vals);
  return 0;
}

// Row spans into their slot (and the GUB-adjusted copy), and the objective span.
int build_spans(Environment *env, vrnlp *lp, MipObject *mip, const RowCopy &rc, int m) {
  auto *spans = mem_alloc_n<double>(env, m);
  if (!spans) return VRNERR_NO_MEMORY;
  const double *l = mip->lower_bounds, *u = mip->upper_bounds;
  // The GUB-adjusted copy covers every row only when links were found.
  const GubLinks *links = mip_gub_links(mip);
  auto *gub = links && links->link_count > 0 && links->row_count >= m
                  ? static_cast<double *>(mip->gub_row_values.current)
                  : nullptr;
  uint64_t work = 0;
  for (int i = 0; i < m; ++i) {
    work += 3;
    spans[i] = span_of(rc.end[i] - rc.begin[i], rc.index + rc.begin[i], rc.value + rc.begin[i], l, u, &work);
    if (gub && gub[i] != 1e76) gub[i] = spans[i];
  }
  const ProblemData *d = lp->data;
  // The objective in the model's units (a scaled problem's is unscaled, as
  // the bounds are).
  const double *cs = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
  double os = 0.0;
  for (int j = 0; j < d->ncols; ++j) {
    work += 4;
    if (d->obj[j] == 0.0) continue;
    if (l[j] <= -kInf || u[j] >= kInf) {
      os = kInf;
      break;
    }
    os = std::max(os, std::fabs((u[j] - l[j]) * d->obj[j] * (cs ? cs[j] : 1.0)));
  }
  mip->objective_span = std::min(os, kInf);
  clk_charge(env_counter(env), work);
  mip_set_conflict_row_values(env, mip, spans);
  return 0;
}

}  // namespace

int mip_row_kind_uses_activity(int kind, int64_t nonzeros) {
  if (kind >= 9 && kind <= 15) return 1;
  return is_clause_kind(kind) && nonzeros < CLAUSE_ROW_MIN_LENGTH ? 1 : 0;
}

int mip_row_kind_is_long_clause(int kind, int64_t nonzeros) {
  return is_clause_kind(kind) && nonzeros >= CLAUSE_ROW_MIN_LENGTH ? 1 : 0;
}

void mip_clear_conflict_graph_slots(Environment *env, MipObject *mip) {
  mip_set_conflict_row_values(env, mip, nullptr);
  mip_set_conflict_store(env, mip, nullptr);
  mip_set_conflict_index(env, mip, nullptr);
  mip_set_conflict_graph_arrays(env, mip, nullptr, nullptr, nullptr);
}

int mip_setup_conflict_graph(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search) {
  mip_clear_conflict_graph_slots(env, mip);
  // A watch graph over the pool just freed would read its clause numbers in
  // the new pool: the problem's own search record loses it too.
  if (search) mip_conflict_graph_free(env, &search->clique_graph);
  if (lp->mip && lp->mip->search && lp->mip->search != search && lp->mip->mip_object == mip)
    mip_conflict_graph_free(env, &lp->mip->search->clique_graph);
  if (int st = mip_classify_rows(env, lp, mip)) return st;
  RowCopy rc{};
  if (!row_copy(mip, &rc) || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const int m = mip->transformed_rows >= 0 ? std::min(lp->data->nrows, mip->transformed_rows) : lp->data->nrows;
  const auto *kinds = static_cast<const int32_t *>(mip->row_classes.current);
  const auto *counts = static_cast<const int32_t *>(mip->row_class_counts.current);
  if (!kinds || !counts) return 0;
  if (!env->lp_params->memoryemphasis) {
    bool clause_rows = false;
    for (int k = 0; k < MIP_ROW_CLASSES; ++k)
      if (is_clause_kind(k) && counts[k] > 0) clause_rows = true;
    if (clause_rows) {
      if (int st = build_clause_pool(env, mip, rc, kinds, m, lp->data->ncols)) return st;
    }
    if (int st = build_activity_columns(env, lp, mip, rc, kinds, m)) return st;
  }
  return build_spans(env, lp, mip, rc, m);
}

void mip_search_forget_cached_nodes(MipSearchRecord *search) {
  if (!search) return;
  search->cached_node[0] = search->cached_node[1] = -1;
}

ConflictPool *mip_row_clause_pool(const MipObject *mip) {
  return static_cast<ConflictPool *>(mip->conflict_store.current);
}

const int32_t *mip_row_clause_rows(const MipObject *mip) {
  return static_cast<const int32_t *>(mip->conflict_index.current);
}

const double *mip_row_spans(const MipObject *mip) { return static_cast<const double *>(mip->conflict_row_values.current); }

bool mip_activity_columns(const MipObject *mip, const int64_t **begin, const int32_t **rows, const double **values) {
  *begin = static_cast<const int64_t *>(mip->conflict_begin.current);
  *rows = static_cast<const int32_t *>(mip->conflict_target.current);
  *values = static_cast<const double *>(mip->conflict_value.current);
  return *begin != nullptr;
}
