// query: model queries, name getters and status texts.  While
// scale factors are applied every scaled quantity is converted back on the way
// out.
#include "problem/model/query.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdio>
#include <cstring>

#include "problem/model/change_cache.h"
#include "runtime/runtime.h"
#include "problem/model/predicates.h"
#include "problem/model/problem_record.h"
#include "problem/model/services.h"

namespace {

// A null cache counts as nothing pending, so a problem without one is not dirty. The pointer test
// has to stay in front of the read of clean.
bool cache_dirty(const vrnlp *lp) { return lp->data->change_cache && !lp->data->change_cache->clean; }

// env_check and fixed-type redirection (*lp becomes the problem answered
// for), then the preparation: always, or only when changes wait in the cache.
int resolve_and_prepare(Environment *env, vrnlp **lp, bool always_prepare) {
  int st = env_check(env, *lp);
  if (st) return st;
  vrnlp *r = *lp;
  // Both tests are needed: the resolution may report failure, or succeed and still leave r null.
  // cache_dirty reads r->data just below, so r must be settled first.
  if (!lp_resolve_fixed_b(*lp, &r) || !r) return VRNERR_NO_PROBLEM;
  *lp = r;
  // The cache examined belongs to the resolved problem r, which can differ from the one the caller
  // passed in.
  if (always_prepare || cache_dirty(r)) return lp_prepare_query(env, r);
  return 0;
}

// resolve_and_prepare, then the range and output checks.
int frame(Environment *env, vrnlp **lp, const char *name, int begin, int end, bool row, bool always_prepare,
          const void *out) {
  int st = resolve_and_prepare(env, lp, always_prepare);
  if (st) return st;
  vrnlp *r = *lp;
  // The dimension is read after the preparation and from the resolved problem, so begin and end
  // are measured against the same arrays the getter goes on to copy from.
  int limit = row ? r->data->nrows : r->data->ncols;
  if (!util_check_begin_end(env, name, begin, end, 0, limit)) return VRNERR_INDEX_RANGE;
  if (!out) return VRNERR_NULL_POINTER;
  return 0;
}

// One status code with its long and its short wording; stat_text picks one of the two.
struct StatText {
  int code;
  const char *text;
  const char *brief;
};

// The search is linear and takes the first match, so the order of the rows is free but a repeated
// code would hide the later row. The row with code 0 ends the table: a new row must go before it,
// or the search stops without reaching it.
const StatText kStatTexts[] = {
    {1, "optimal", "optimal"},
    {2, "unbounded", "unbounded"},
    {3, "infeasible", "infeasible"},
    {12, "objective limit exceeded", "obj limit exceeded"},
    {15, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
    {14, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
    {17, "optimal relaxed number of infeasibilities", "opt num of infeas"},
    {16, "feasible relaxed number of infeasibilities", "feas num of infeas"},
    {19, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
    {18, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
    {126, "feasopt aborted", "feasopt aborted"},
    {21, "primal objective limit exceeded", "prim olim exceeded"},
    {22, "dual objective limit exceeded", "dual olim exceeded"},
    {24, "satisfies first-order optimality conditions", "first order"},
    {4, "unbounded or infeasible", "unbd or infeasible"},
    {5, "optimal with unscaled infeasibilities", "opt/unscaled inf."},
    {20, "optimal face unbounded", "opt face unbounded"},
    {6, "non-optimal", "non-optimal"},
    {10, "iteration limit exceeded", "iter lim exceeded"},
    {11, "time limit exceeded", "time lim exceeded"},
    {25, "deterministic time limit exceeded", "dettilim exceeded"},
    {13, "user aborted", "user aborted"},
    {30, "conflict feasible", "conflict feasible"},
    {31, "minimal conflict", "minimal conflict"},
    {32, "non-minimal conflict", "non-min conflict"},
    {33, "conflict time limit exceeded", "conf timelim exc."},
    {39, "conflict deterministic time limit exceeded", "conf dettilim exc."},
    {34, "conflict iteration limit exceeded", "conf iterlim exc."},
    {35, "conflict node limit exceeded", "conf nodelim exc."},
    {36, "conflict objective limit exceeded", "conf objlim exc."},
    {37, "conflict memory limit exceeded", "conf memlim exc."},
    {38, "conflict user abort", "conf user abort"},
    {23, "feasible solution", "feasible solution"},
    {101, "integer optimal solution", "int optimal sol."},
    {102, "integer optimal, tolerance", "int optimal (tol)"},
    {103, "integer infeasible", "integer infeasible"},
    {104, "solution limit exceeded", "sol limit exceeded"},
    {105, "node limit exceeded", "node lim exc, feas"},
    {106, "node limit exceeded, no integer solution", "node lim, no sol"},
    {107, "time limit exceeded", "time lim exc, feas"},
    {108, "time limit exceeded, no integer solution", "time lim, no sol"},
    {131, "deterministic time limit exceeded", "dettilim exc, feas"},
    {132, "deterministic time limit exceeded, no integer solution", "dettilim, no sol"},
    {109, "error termination", "error, feasible"},
    {110, "error termination, no integer solution", "error, no solution"},
    {111, "memory limit exceeded", "memory lim, feas"},
    {112, "memory limit exceeded, no integer solution", "memory lim, no sol"},
    {113, "aborted", "aborted, feasible"},
    {114, "aborted, no integer solution", "aborted, no sol"},
    {115, "integer optimal with unscaled infeasibilities", "opt, unscaled inf"},
    {116, "error termination", "error, feas, tree"},
    {117, "error termination, no integer solution, no tree", "error, no sol,tree"},
    {118, "integer unbounded", "integer unbounded"},
    {119, "integer infeasible or unbounded", "int inf or unbound"},
    {121, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
    {120, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
    {123, "optimal relaxed number of infeasibilities", "opt num of infeas"},
    {122, "feasible relaxed number of infeasibilities", "feas num of infeas"},
    {125, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
    {124, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
    {127, "integer feasible solution", "integer feasible"},
    {128, "populate solution limit exceeded", "populate sol limit exceeded"},
    {129, "all reachable solutions enumerated, integer optimal", "enum completed"},
    {130, "all reachable solutions enumerated, pool tolerance", "enum (tol) compltd"},
    {203, "iteration limit exceeded", "iter lim exc, feas"},
    {204, "iteration limit exceeded, no integer solution", "iter limit, no sol"},
    {133, "constructed relaxation is unbounded", "relaxation unbounded"},
    {40, "master problem in Benders is unbounded", "master problem unbounded"},
    {134, "master problem in Benders is unbounded", "master problem unbounded"},
    {41, "master did not converge", "no convergence"},
    {0, "end of statind table", "end of statind tbl"},
};

// Copies the text for code into buf and returns buf. An unlisted code still fills buf, with the
// "Unknown" text, but returns null, so callers can tell the two cases apart. No size is passed:
// with the present table buf needs 55 bytes for the long texts and 28 for the brief ones,
// terminator included. A longer text in the table raises that demand on callers.
char *stat_text(int code, char *buf, bool brief) {
  // The loop ends on code 0 before comparing it, so asking for code 0 gives the unknown text and
  // not the wording of the end row.
  for (const StatText *t = kStatTexts; t->code != 0; ++t)
    if (t->code == code) {
      const char *s = brief ? t->brief : t->text;
      // The extra byte is the terminating zero.
      std::memcpy(buf, s, std::strlen(s) + 1);
      return buf;
    }
  const char *u = brief ? "Unknown stat value" : "Unknown status value";
  std::memcpy(buf, u, std::strlen(u) + 1);
  return nullptr;
}

}  // namespace

char *lp_get_stat_string(Environment *, int code, char *buf) { return stat_text(code, buf, false); }
char *lp_get_stat_string_short(int code, char *buf) { return stat_text(code, buf, true); }

// Adds the columns waiting in the cache to the stored ones, so the count is current without a
// preparation: 10 stored and 3 waiting give 13. The result can therefore be larger than
// data->ncols, the bound for direct reads of the stored arrays.
int lp_get_numcols(Environment *, const vrnlp *lp) {
  const ChangeCache *c = lp->data->change_cache;
  return lp->data->ncols + (c ? c->ncols : 0);
}

// Row counterpart of lp_get_numcols, with the same sum of stored and waiting rows.
int lp_get_numrows(Environment *, const vrnlp *lp) {
  const ChangeCache *c = lp->data->change_cache;
  return lp->data->nrows + (c ? c->nrows : 0);
}

// Stored entries plus the count the cache keeps for the waiting ones. On a failed preparation the
// result is 0 and the reason is in *status; a caller that passes a null status cannot tell this
// from an empty matrix.
int64_t lp_get_numnz(Environment *env, vrnlp *lp, int *status) {
  int st = 0;
  const ChangeCache *c = lp->data->change_cache;
  // In mode 3 the problem is prepared before counting; in the other modes the cached nnz is simply
  // added at the end.
  if (c && c->nz_mode == 3) st = lp_prepare_query(env, lp);
  if (status) *status = st;
  if (st) return 0;
  const ProblemData *d = lp->data;
  int64_t n = 0;
  // Column lengths come from matcnt and not from the difference of neighbouring matbeg values, so
  // the sum also holds when columns have unused room between them.
  for (int j = 0; j < d->ncols; ++j) n += d->matcnt[j];
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
  // The cache pointer is fetched again because the preparation above may have run since the first
  // read, and the old pointer must not be relied on after it.
  c = d->change_cache;
  return n + (c ? c->nnz : 0);
}

// Counts the entries lying in rows whose flag is nonzero. rowflags is indexed by row number and
// needs an element for each row that occurs in the matrix. There is no status argument, so a
// failed preparation is reported as -1.
int64_t lp_get_numrownz(Environment *env, vrnlp *lp, const int *rowflags) {
  if (lp_prepare_query(env, lp)) return -1;
  const ProblemData *d = lp->data;
  int64_t n = 0, seen = 0;
  for (int j = 0; j < d->ncols; ++j) {
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
      if (rowflags[d->matind[q]]) ++n;
    seen += d->matcnt[j];
  }
  // Two units for each entry visited and two for each column, whether or not the entries were in
  // flagged rows.
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(seen) + 2u * static_cast<uint64_t>(d->ncols));
  return n;
}

// This getter and the next two read their field as it stands: no preparation, no resolution of
// fixed types, and lp must not be null.
int lp_get_objsen(const vrnlp *lp) { return lp->data->objsen; }
int lp_get_probtype(const vrnlp *lp) { return lp->probtype; }
int lp_get_stat(const vrnlp *lp) { return lp->solnstat; }

namespace {
// out[k - begin] = v[k] times s[k] (v[k] itself when s is null) for k in
// [begin, end]: the model values back in the caller's scale; charges 3 an
// entry scaled back, 2 one copied.
void copy_unscaled(Environment *env, double *out, const double *v, const double *s, int begin, int end) {
  for (int k = begin; k <= end; ++k) out[k - begin] = s ? v[k] * s[k] : v[k];
  // The guard matters for an empty range: a negative end - begin + 1 would turn into a huge
  // unsigned charge.
  if (end >= begin) clk_charge(env_counter(env), (s ? 3u : 2u) * static_cast<uint64_t>(end - begin + 1));
}
}  // namespace

// Objective coefficients scale with the column, so the column factors undo it: a stored 1.5 with
// factor 4 is returned as 6.
int lp_get_obj(Environment *env, vrnlp *lp, double *obj, int begin, int end) {
  int st = frame(env, &lp, "VRNgetobj", begin, end, false, true, obj);
  if (st) return st;
  copy_unscaled(env, obj, lp->data->obj, lp->data->colscale_applied, begin, end);
  return 0;
}

// Uses the row factors, and prepares only when changes wait in the cache, unlike lp_get_obj.
int lp_get_rhs(Environment *env, vrnlp *lp, double *rhs, int begin, int end) {
  int st = frame(env, &lp, "VRNgetrhs", begin, end, true, false, rhs);
  if (st) return st;
  copy_unscaled(env, rhs, lp->data->rhs, lp->data->rowscale_applied, begin, end);
  return 0;
}

// Senses are copied as stored, with no factor involved.
int lp_get_sense(Environment *env, vrnlp *lp, char *sense, int begin, int end) {
  int st = frame(env, &lp, "VRNgetsense", begin, end, true, false, sense);
  if (st) return st;
  for (int i = begin; i <= end; ++i) sense[i - begin] = lp->data->sense[i];
  if (end >= begin) clk_charge(env_counter(env), 2u * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

namespace {
// Shared by lp_get_lb and lp_get_ub. Bounds go the opposite way from objective coefficients: they
// are divided by the column factor where the coefficient is multiplied, so coefficient times
// variable value stays the same in both scales.
int get_bound(Environment *env, vrnlp *lp, double *out, int begin, int end, bool upper) {
  int st = frame(env, &lp, upper ? "VRNgetub" : "VRNgetlb", begin, end, false, true, out);
  if (st) return st;
  const ProblemData *d = lp->data;
  const double *c = d->colscale_applied;
  const double *b = upper ? d->ub : d->lb;
  if (!c) {
    for (int j = begin; j <= end; ++j) out[j - begin] = b[j];
  } else {
    // A finite bound is divided by its column factor, an infinite one kept.
    // Two columns at a time the quotients are formed for both and the finite
    // bounds take theirs (the same quotients as one division each).
    int j = begin;
#if defined(__SSE2__)
    // The infinity of the side being read: +kInf for upper bounds, -kInf for lower ones. Only
    // values strictly inside it count as finite.
    const __m128d inf = _mm_set1_pd(upper ? kInf : -kInf);
    // j + 1 <= end keeps both lanes within the range; with an odd count the last column is left to
    // the scalar loop.
    for (; j + 1 <= end; j += 2) {
      // The unaligned load and store forms are required, since begin can be odd and out is
      // whatever address the caller supplied.
      const __m128d v = _mm_loadu_pd(b + j);
      const __m128d q = _mm_div_pd(v, _mm_loadu_pd(c + j));
      const __m128d finite = upper ? _mm_cmplt_pd(v, inf) : _mm_cmpgt_pd(v, inf);
      // Selects per lane: the quotient where the mask is set, the stored value elsewhere. With
      // upper bounds {8, kInf} and factors {2, 4} the mask is {set, clear} and the result {4,
      // kInf}; the quotient kInf / 4 is formed but dropped.
      _mm_storeu_pd(out + (j - begin), _mm_or_pd(_mm_and_pd(finite, q), _mm_andnot_pd(finite, v)));
    }
#endif
    // Takes the column left over from the pairs, or the whole range when SSE2 is not available.
    // Its finite test must agree with the mask above, or results would depend on a column's
    // position in the range.
    for (; j <= end; ++j) {
      double v = b[j];
      if (upper ? v < kInf : v > -kInf) v /= c[j];
      out[j - begin] = v;
    }
  }
  if (end >= begin) clk_charge(env_counter(env), 2u * static_cast<uint64_t>(end - begin + 1));
  return 0;
}
}  // namespace

int lp_get_lb(Environment *env, vrnlp *lp, double *lb, int begin, int end) {
  return get_bound(env, lp, lb, begin, end, false);
}
int lp_get_ub(Environment *env, vrnlp *lp, double *ub, int begin, int end) {
  return get_bound(env, lp, ub, begin, end, true);
}

// The caller must pass a valid range and buffer, as neither is checked here. A problem without a
// range array yields 0.0 for each row.
int lp_get_rngval(Environment *env, vrnlp *lp, double *rngval, int begin, int end) {
  if (cache_dirty(lp)) {
    int st = lp_prepare_query(env, lp);
    if (st) return st;
  }
  const double *r = lp->data->rngval;
  for (int i = begin; i <= end; ++i) rngval[i - begin] = r ? r[i] : 0.0;
  return 0;
}

// Writes the columns begin..end one after another into ind and val, with beg[k] the start of
// column begin + k. Return 0 means everything fitted, with *nzcnt entries written and *surplus the
// room left over.
int lp_get_cols(Environment *env, vrnlp *lp, int64_t *nzcnt, int64_t *beg, int *ind, double *val, int64_t space,
                int64_t *surplus, int begin, int end) {
  // Cleared before the first possible error, so a failed call leaves zero counts and not stale
  // ones.
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  // Further down, c alone decides whether an entry is scaled back and r is then read without a
  // test of its own, so the two factor arrays have to be present or absent together.
  const double *r = d->rowscale_applied, *c = d->colscale_applied;
  WorkCounter *wc = env_counter(env);
  int ncol = end >= begin ? end - begin + 1 : 0;
  // Size query: with space 0 the other arrays may be null. Columns holding 7 entries give *surplus
  // = -7 and VRNERR_NEGATIVE_SURPLUS, from which the caller learns the space to allocate; a range
  // without entries gives 0 and success.
  if (space == 0 && surplus) {
    int64_t need = 0;
    for (int j = begin; j <= end; ++j) need += d->matcnt[j];
    if (beg)
      for (int k = 0; k < ncol; ++k) beg[k] = 0;
    clk_charge(wc, 2u * static_cast<uint64_t>(ncol));
    *surplus = -need;
    return need > 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
  }
  if (!nzcnt || !beg || !ind || !val || !surplus) return VRNERR_NULL_POINTER;
  int64_t p = 0;
  for (int k = 0; k < ncol; ++k) {
    int j = begin + k;
    beg[k] = p;
    // p advances even when the output is full, so it ends as the full demand. With space 5 and 8
    // entries, the first 5 are stored, beg is still filled for each column, *surplus is -3 and
    // *nzcnt is 5. Starts beyond space then point outside the stored part.
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q, ++p)
      if (p < space) {
        int i = d->matind[q];
        ind[p] = i;
        val[p] = c ? (c[j] * d->matval[q]) * r[i] : d->matval[q];
      }
    clk_charge(wc, 3u * static_cast<uint64_t>(d->matcnt[j]) + 3);
  }
  *surplus = space - p;
  if (*surplus < 0) {
    *nzcnt = space;
    return VRNERR_NEGATIVE_SURPLUS;
  }
  *nzcnt = p;
  return 0;
}

// The matrix is stored by columns, so rows are gathered by scanning all columns: a single row by
// search, several rows by counting and then placing. Within a row the entries come out in
// ascending column order.
int lp_get_rows(Environment *env, vrnlp *lp, int64_t *nzcnt, int64_t *beg, int *ind, double *val, int64_t space,
                int64_t *surplus, int begin, int end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const double *r = d->rowscale_applied, *c = d->colscale_applied;
  WorkCounter *wc = env_counter(env);
  int nrow = end >= begin ? end - begin + 1 : 0;
  bool single = begin == end;
  uint64_t work = 0;
  // Single row: each column counted once (its first entry in the row).
  auto count_single = [&]() {
    int64_t n = 0;
    for (int j = 0; j < d->ncols; ++j)
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
        if (d->matind[q] == begin) {
          ++n;
          break;
        }
    return n;
  };
  // Unlike count_single this counts each matching entry, also a repeated one in the same column,
  // just as the filling pass for several rows does.
  auto count_all = [&]() {
    int64_t n = 0;
    for (int j = 0; j < d->ncols; ++j)
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
        if (d->matind[q] >= begin && d->matind[q] <= end) ++n;
    return n;
  };
  int64_t total = 0;
  for (int j = 0; j < d->ncols; ++j) total += d->matcnt[j];
  work += 2u * static_cast<uint64_t>(total);
  if (space == 0 && surplus) {
    int64_t need = nrow == 0 ? 0 : single ? count_single() : count_all();
    if (beg)
      for (int k = 0; k < nrow; ++k) beg[k] = 0;
    clk_charge(wc, work);
    *surplus = -need;
    return need > 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
  }
  if (!nzcnt || !beg || !ind) return VRNERR_NULL_POINTER;
  if (!val || !surplus) return VRNERR_NULL_POINTER;
  int64_t N = 0;
  if (nrow == 0) {
    N = 0;
  } else if (single) {
    N = count_single();
    // Entries are written only when all of them fit, so val and ind need no test per entry as in
    // lp_get_cols.
    if (N <= space) {
      int64_t p = 0;
      // The break after the first match must stay in step with count_single: without it a repeated
      // entry would push p beyond the N that was checked against space.
      for (int j = 0; j < d->ncols; ++j)
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
          if (d->matind[q] == begin) {
            ind[p] = j;
            // The factors are multiplied together first, as in lp_get_coef, while lp_get_cols and
            // the branch for several rows apply the column factor to the value first. The two
            // orders can round differently in the last bit.
            val[p++] = c ? (r[begin] * c[j]) * d->matval[q] : d->matval[q];
            break;
          }
      beg[0] = 0;
      work += 3u * static_cast<uint64_t>(p);
    }
  } else {
    // beg first serves as the counter of each row, then as its start, then as its write position,
    // so no extra storage is needed.
    for (int k = 0; k < nrow; ++k) beg[k] = 0;
    for (int j = 0; j < d->ncols; ++j)
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
        int i = d->matind[q];
        if (i >= begin && i <= end) ++beg[i - begin];
      }
    // Turns counts into starts by a running sum: counts {2, 3, 1} become {0, 2, 5} with N = 6.
    for (int k = 0; k < nrow; ++k) {
      int64_t n = beg[k];
      beg[k] = N;
      N += n;
    }
    if (N <= space) {
      for (int j = 0; j < d->ncols; ++j)
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
          int i = d->matind[q];
          if (i < begin || i > end) continue;
          // The post-increment makes beg[i - begin] the next free slot of the row. After the fill
          // each element has moved to the end of its row, {2, 5, 6} in the example.
          int64_t p = beg[i - begin]++;
          ind[p] = j;
          val[p] = c ? (c[j] * d->matval[q]) * r[i] : d->matval[q];
        }
      // The end of a row is the start of the next, so shifting by one place restores the starts:
      // {2, 5, 6} becomes {0, 2, 5}. The loop runs downwards so that each value is read before it
      // is overwritten.
      for (int k = nrow - 1; k > 0; --k) beg[k] = beg[k - 1];
      beg[0] = 0;
      work += 3u * static_cast<uint64_t>(N);
    }
  }
  clk_charge(wc, work);
  *surplus = space - N;
  if (*surplus < 0) {
    *nzcnt = space;
    return VRNERR_NEGATIVE_SURPLUS;
  }
  *nzcnt = N;
  return 0;
}

// Linear search of column j for row i; the entries need not be sorted and the first match wins. On
// a miss *found is 0 and *pos is one past the column's last entry, so it must not be used to read
// a value. The charge is the number of entries looked at: 3 for a hit on the third. A null counter
// skips the charge.
void lp_find_coef(const ProblemData *d, int i, int j, int *found, int64_t *pos, WorkCounter *counter) {
  int64_t e = d->matbeg[j] + d->matcnt[j];
  for (int64_t q = d->matbeg[j]; q < e; ++q)
    if (d->matind[q] == i) {
      *found = 1;
      *pos = q;
      if (counter) clk_charge(counter, static_cast<uint64_t>(q - d->matbeg[j] + 1));
      return;
    }
  *found = 0;
  *pos = e;
  if (counter) clk_charge(counter, static_cast<uint64_t>(e - d->matbeg[j]));
}

// Negative indices select the parts outside the matrix: row -1 is the objective, column -1 the
// right-hand side, column -2 the range values, and (-1, -1) the objective offset. Other indices
// are not checked against the dimensions and must be valid on entry.
int lp_get_coef(Environment *env, vrnlp *lp, int i, int j, double *value) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const double *r = d->rowscale_applied, *c = d->colscale_applied;
  // The objective row is handled first because i = -1 must not reach the reads of rhs[i] or
  // rngval[i] below.
  if (i == -1) {
    if (j == -1) *value = d->objoffset;
    else if (j == -2) return VRNERR_INDEX_RANGE;
    else *value = c ? d->obj[j] * c[j] : d->obj[j];
    return 0;
  }
  if (j == -1) {
    *value = r ? d->rhs[i] * r[i] : d->rhs[i];
    return 0;
  }
  if (j == -2) {
    *value = d->rngval ? d->rngval[i] : 0.0;
    return 0;
  }
  int found = 0;
  int64_t pos = 0;
  // A position without a stored entry is not an error: the value is then 0.0 and the return 0.
  lp_find_coef(d, i, j, &found, &pos, env_counter(env));
  *value = found ? (c ? (r[i] * c[j]) * d->matval[pos] : d->matval[pos]) : 0.0;
  return 0;
}

// ---------------------------------------------------------------------------
// Names

namespace {

// Packs the names back to back in store, each with its terminating zero, and points names[k -
// begin] at its own piece. The pointers lead into the caller's store, so they live as long as that
// buffer does.
int get_names(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus, int begin,
              int end, bool rows) {
  if (surplus) *surplus = 0;
  int st = resolve_and_prepare(env, &lp, true);
  if (st) return st;
  const ProblemData *d = lp->data;
  const char *api = rows ? "VRNgetrowname" : "VRNgetcolname";
  if (!util_check_begin_end(env, api, begin, end, 0, rows ? d->nrows : d->ncols)) return VRNERR_INDEX_RANGE;
  if (rows ? !lp_has_row_names(lp) : !lp_has_col_names(lp)) return VRNERR_NO_NAMES;
  char **src = rows ? d->rowname : d->colname;
  WorkCounter *wc = env_counter(env);
  // Size query: the names x1 and x2 take 3 bytes each, so *surplus becomes -6. The names array,
  // when given, is set to nulls and store is not touched.
  if (space == 0 && surplus) {
    int64_t need = 0;
    for (int k = begin; k <= end; ++k) need += static_cast<int64_t>(std::strlen(src[k])) + 1;
    if (names)
      for (int k = begin; k <= end; ++k) names[k - begin] = nullptr;
    *surplus = -need;
    return need > 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
  }
  if (!names || !store || !surplus) return VRNERR_NULL_POINTER;
  int64_t p = 0;
  uint64_t work = 0;
  for (int k = begin; k <= end; ++k) {
    const char *s = src[k];
    int64_t len = static_cast<int64_t>(std::strlen(s));
    // With x1 and x2 and space 4, the second pointer is store + 3 and one byte of that name is
    // stored, without a terminator; *surplus is -2. Pointers of names starting beyond space are
    // not set, so the output is to be used as a whole only after a 0 return.
    if (p < space) names[k - begin] = store + p;
    for (int64_t b = 0; b <= len; ++b)
      if (p + b < space) store[p + b] = s[b];
    p += len + 1;
    work += static_cast<uint64_t>(len) + 1;
  }
  clk_charge(wc, work);
  *surplus = space - p;
  return *surplus < 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
}

// Objective name or problem name, with the same space and surplus convention as get_names but a
// single buffer. A name that was not set gives VRNERR_NO_NAMES, which a size query also returns.
int get_one_name(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus, bool objective) {
  if (surplus) *surplus = 0;
  if (buf) buf[0] = '\0';
  int st = resolve_and_prepare(env, &lp, true);
  if (st) return st;
  const char *s = objective ? lp->data->objname : lp->data->name;
  if (!s) return VRNERR_NO_NAMES;
  int64_t len = static_cast<int64_t>(std::strlen(s));
  if (space == 0 && surplus) {
    *surplus = -(len + 1);
    return VRNERR_NEGATIVE_SURPLUS;
  }
  if (!buf || !surplus) return VRNERR_NULL_POINTER;
  for (int64_t b = 0; b <= len && b < space; ++b) buf[b] = s[b];
  if (objective) clk_charge(env_counter(env), static_cast<uint64_t>(len));
  *surplus = space - (len + 1);
  return *surplus < 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
}

// Compares the names from index 0 upwards with strcmp, so case matters and of duplicates the
// lowest index is returned. When nothing matches, *index keeps its old value. The cost grows with
// the number of names, as no lookup table is used.
int find_name(Environment *env, vrnlp *lp, const char *name, int *index, bool rows) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  char **src = rows ? d->rowname : d->colname;
  int n = rows ? d->nrows : d->ncols;
  if (!src) return VRNERR_NO_NAMES;
  for (int k = 0; k < n; ++k)
    if (std::strcmp(src[k], name) == 0) {
      *index = k;
      return 0;
    }
  return VRNERR_NAME_NOT_FOUND;
}

}  // namespace

int lp_get_colname(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                   int begin, int end) {
  return get_names(env, lp, names, store, space, surplus, begin, end, false);
}
int lp_get_rowname(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                   int begin, int end) {
  return get_names(env, lp, names, store, space, surplus, begin, end, true);
}
int lp_get_objname(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus) {
  return get_one_name(env, lp, buf, space, surplus, true);
}
int lp_get_probname(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus) {
  return get_one_name(env, lp, buf, space, surplus, false);
}
// Bytes needed for names, terminators included, read straight from the stored data without a
// preparation. 'p' is the problem name, 'o' the objective name, 'r' the rows, and any other letter
// the columns. An absent problem name counts 1, an absent objective name 0, and an empty or
// invalid range 0.
int64_t lp_name_bytes(const vrnlp *lp, char which, int begin, int end) {
  if (!lp || !lp->data) return 0;
  const ProblemData *d = lp->data;
  if (which == 'p') return d->name ? static_cast<int64_t>(std::strlen(d->name)) + 1 : 1;
  if (which == 'o') return d->objname ? static_cast<int64_t>(std::strlen(d->objname)) + 1 : 0;
  bool rows = which == 'r';
  char *const *src = rows ? d->rowname : d->colname;
  int n = rows ? d->nrows : d->ncols;
  if (!src || begin < 0 || end >= n || end < begin) return 0;
  int64_t bytes = 0;
  for (int k = begin; k <= end; ++k) bytes += static_cast<int64_t>(std::strlen(src[k])) + 1;
  return bytes;
}

int lp_get_colindex(Environment *env, vrnlp *lp, const char *name, int *index) {
  return find_name(env, lp, name, index, false);
}
int lp_get_rowindex(Environment *env, vrnlp *lp, const char *name, int *index) {
  return find_name(env, lp, name, index, true);
}

// ---------------------------------------------------------------------------
// Bookkeeping of the last optimization

namespace {

// The common steps of the iteration counters; the SolutionInfo or null.
const SolutionInfo *counter_source(Environment *env, vrnlp **lp, int *status, bool barrier_ok) {
  int st = 0;
  vrnlp *r = *lp;
  if (!lp_resolve_fixed_b(*lp, &r) || !r) st = 1009;
  if (!st) st = lp_prepare_query(env, r);
  // The tests on !st keep r from being used after a failed resolution, when it may be null.
  if (!st && !(lp_has_lp_simplex_solution(r) || lp_has_qp_simplex_solution(r) || (barrier_ok && lp_has_barrier_solution(r))))
    st = 1217;
  if (status) *status = st;
  *lp = r;
  return st ? nullptr : r->solinfo;
}

}  // namespace

int64_t lp_get_itcnt(Environment *env, vrnlp *lp, int *status) {
  const SolutionInfo *s = counter_source(env, &lp, status, true);
  return s ? s->itcnt : 0;
}

// Passes false for barrier_ok: a problem with just a barrier solution gets 1217 here, while
// lp_get_itcnt and lp_get_baritcnt accept it.
int64_t lp_get_phase1cnt(Environment *env, vrnlp *lp, int *status) {
  const SolutionInfo *s = counter_source(env, &lp, status, false);
  return s ? s->phase1_cnt : 0;
}

int64_t lp_get_baritcnt(Environment *env, vrnlp *lp, int *status) {
  const SolutionInfo *s = counter_source(env, &lp, status, true);
  return s ? s->barrier_itcnt : 0;
}

// The crossover counters need an LP simplex or a barrier solution; the
// sifting counters only the solution information (no preparation).
namespace {
// Same steps as counter_source, but a QP simplex solution alone is not enough.
const SolutionInfo *crossover_source(Environment *env, vrnlp **lp, int *status) {
  int st = 0;
  vrnlp *r = *lp;
  if (!lp_resolve_fixed_b(*lp, &r) || !r) st = 1009;
  if (!st) st = lp_prepare_query(env, r);
  if (!st && !(lp_has_lp_simplex_solution(r) || lp_has_barrier_solution(r))) st = 1217;
  if (status) *status = st;
  return st ? nullptr : r->solinfo;
}
// Works on the stored state, so waiting changes are neither looked at nor applied; this is why the
// sifting getters leave their environment argument unused.
const SolutionInfo *sifting_source(vrnlp *lp, int *status) {
  int st = 0;
  vrnlp *r = lp;
  if (!lp_resolve_fixed_b(lp, &r) || !r) st = 1009;
  if (!st && !lp_has_solution_info(r)) st = 1217;
  if (status) *status = st;
  return st ? nullptr : r->solinfo;
}
}  // namespace

int64_t lp_get_crossppushcnt(Environment *env, vrnlp *lp, int *status) {
  const SolutionInfo *s = crossover_source(env, &lp, status);
  return s ? s->cross_ppush : 0;
}
int64_t lp_get_crosspexchcnt(Environment *env, vrnlp *lp, int *status) {
  const SolutionInfo *s = crossover_source(env, &lp, status);
  return s ? s->cross_pexch : 0;
}
int64_t lp_get_crossdpushcnt(Environment *env, vrnlp *lp, int *status) {
  const SolutionInfo *s = crossover_source(env, &lp, status);
  return s ? s->cross_dpush : 0;
}
int64_t lp_get_crossdexchcnt(Environment *env, vrnlp *lp, int *status) {
  const SolutionInfo *s = crossover_source(env, &lp, status);
  return s ? s->cross_dexch : 0;
}
int64_t lp_get_siftitcnt(Environment *, vrnlp *lp, int *status) {
  const SolutionInfo *s = sifting_source(lp, status);
  return s ? s->sift_itcnt : 0;
}
int64_t lp_get_siftphase1cnt(Environment *, vrnlp *lp, int *status) {
  const SolutionInfo *s = sifting_source(lp, status);
  return s ? s->sift_phase1_cnt : 0;
}

// A count of zero, or no solution information, is reported as error 1255, so a 0 return always
// comes with a nonzero status.
static int superbasic_count(Environment *env, vrnlp *lp, int *status, bool primal) {
  int st = lp_prepare_query(env, lp);
  int n = 0;
  if (!st) {
    const SolutionInfo *s = lp->solinfo;
    n = s ? (primal ? s->primal_superbasics.count : s->dual_superbasics.count) : 0;
    if (n == 0) st = 1255;
  }
  if (status) *status = st;
  return st ? 0 : n;
}

int lp_get_psbcnt(Environment *env, vrnlp *lp, int *status) { return superbasic_count(env, lp, status, true); }
int lp_get_dsbcnt(Environment *env, vrnlp *lp, int *status) { return superbasic_count(env, lp, status, false); }

// Names the row or column behind the diverging index. On success one of the two outputs is set and
// the other stays -1.
int lp_get_ijdiv(Environment *env, vrnlp *lp, int *row, int *column) {
  if (row) *row = -1;
  if (column) *column = -1;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_has_lp_simplex_status(lp)) return 1217;
  const SolutionInfo *s = lp->solinfo;
  // The diverging index is accepted only with the matching outcome: method 1 needs status 2
  // (unbounded), method 2 needs status 3 (infeasible). Other methods pass both tests and depend on
  // the index test below.
  if (s->method == 1 && lp->solnstat != 2) return 1254;
  if (s->method == 2 && lp->solnstat != 3) return 1265;
  if (!row || !column) return 1004;
  int dv = s->diverging_index;
  if (dv < 0) return 1217;
  const ProblemData *d = lp->data;
  // The index runs over columns, then the extra columns up to ncols_ext, then slacks. With ncols
  // 10 and ncols_ext 12, index 4 is column 4, index 11 gives the row of the first entry of extra
  // column 11, and index 13 gives slackrow[1]. The tests must stay in ascending order, as each
  // relies on the one before for its lower limit.
  if (dv < d->ncols)
    *column = dv;
  else if (dv < d->ncols_ext)
    *row = d->matind[d->matbeg[dv]];
  else
    *row = d->slackrow[dv - d->ncols_ext];
  return 0;
}
