// clique_presolve: the clique presolve of the presolve record.
//
// Rows that are set-packing or set-partitioning constraints over binary
// literals (x or 1 - x, all coefficients +-1 after the row is read with the
// sign of its side) are loaded into a clique table; the table's growth and
// its implied fixings extend the cliques and fix binaries on copies of the
// bounds.  The fixings are applied to the record, every clique row is
// rewritten from its (possibly larger) clique, the rows whose clique the
// table found contained in another one are removed, and both matrix copies
// are rebuilt.
//
// The table renumbers its cliques when it drops contained ones (the order is
// kept), so the rows are matched to the cliques afterwards: a row keeps the
// next clique in order that holds every literal of its own clique (literals
// fixed false aside) and is of the same kind; a row of an inequality clique
// without a match is removed only when a matched clique holds its literals
// (its row then implies it); any other unmatched row stays as it was.
#include "mip/presolve/road.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/structure/cliques.h"
#include "mip/records/search_record.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

struct CliqueRow {
  int row;       // the row
  int kind;      // CLIQUE_KIND_ROW or CLIQUE_KIND_EQUALITY
  int64_t beg;   // its literals in the literal store
  int len;
  int match;     // clique of the table after its passes, or -1
};

struct CliquePresolve {
  Environment *env;
  PresolveRecord *rec;
  CliqueTable *table = nullptr;
  double *lower = nullptr, *upper = nullptr;  // [cols] bound copies the table works on
  int32_t *lits = nullptr;                    // [cols] literal buffer
  int32_t *store = nullptr;                   // every clique row's literals
  int64_t store_len = 0, store_cap = 0;
  CliqueRow *rows = nullptr;                  // the clique rows in row order
  int nrows = 0;
  int *row_clique = nullptr;                  // [rows] index into rows, or -1
  char *mark = nullptr;                       // [2 cols] literal marks

  ~CliquePresolve() {
    mip_clique_table_free(&table, env_counter(env));
    mem_free(env->allocator, &lower);
    mem_free(env->allocator, &upper);
    mem_free(env->allocator, &lits);
    mem_free(env->allocator, &store);
    mem_free(env->allocator, &rows);
    mem_free(env->allocator, &row_clique);
    mem_free(env->allocator, &mark);
  }
};

int literal_slot(int32_t l, int n) { return l > 0 ? l - 1 : n + (-l - 1); }

// Whether literal l is false under the bound copies (the table drops those).
bool fixed_false(const CliquePresolve &C, int32_t l) {
  const int j = clique_literal_column(l);
  return l > 0 ? !(C.upper[j] > 0.9) : !(C.lower[j] < 0.1);
}

// The clique of row i, or 0 literals; *kind set.
int row_clique_literals(CliquePresolve &C, int i, int *kind) {
  const PresolveRecord *rec = C.rec;
  int count = 0, ints = 0, npos = 0, nneg = 0;
  double rhs = 0;
  const char sense = pre_row_sense_rhs(rec, i, &rhs, nullptr);
  if (sense != 'L' && sense != 'G' && sense != 'E') return 0;
  const double y = sense == 'G' ? -1.0 : 1.0;
  int k = 0;
  for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
    const int j = rec->row_ind[e];
    const double a = rec->row_val[e];
    if (rec->col_active[j] < 0 || a == 0) continue;
    ++count;
    if (!pre_col_is_integer(rec, j)) return 0;
    ++ints;
    if (std::fabs(rec->lb[j]) > 1e-10 || std::fabs(rec->ub[j] - 1) > 1e-10) return 0;
    if (std::fabs(a * y - 1) < 1e-10) ++npos;
    else if (std::fabs(a * y + 1) < 1e-10) ++nneg;
    else return 0;
    C.lits[k++] = a * y > 0 ? clique_literal(j, CLIQUE_POSITIVE) : clique_literal(j, CLIQUE_NEGATIVE);
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 1u);
  if (count == 0 || ints != count || npos + nneg < 2) return 0;
  if (sense == 'E') {
    if (std::fabs(rhs - 1 + nneg) < 1e-10) {
      *kind = CLIQUE_KIND_EQUALITY;
      return k;
    }
    if (std::fabs(rhs + 1 - npos) < 1e-10) {
      // Read with the sign -1: every literal flips.
      for (int t = 0; t < k; ++t) C.lits[t] = -C.lits[t];
      *kind = CLIQUE_KIND_EQUALITY;
      return k;
    }
    return 0;
  }
  if (std::fabs(rhs * y - 1 + nneg) < 1e-10) {
    *kind = CLIQUE_KIND_ROW;
    return k;
  }
  return 0;
}

// True when clique q of the table holds every literal of clique row r that
// is not fixed false.
bool holds(CliquePresolve &C, const CliqueRow &r, int q) {
  const int n = C.rec->orig_cols;
  const int size = mip_clique_size(C.table, q);
  const int32_t *mem = mip_clique_members(C.table, q);
  for (int t = 0; t < size; ++t) C.mark[literal_slot(mem[t], n)] = 1;
  bool all = true;
  for (int t = 0; t < r.len && all; ++t) {
    const int32_t l = C.store[r.beg + t];
    if (!C.mark[literal_slot(l, n)] && !fixed_false(C, l)) all = false;
  }
  for (int t = 0; t < size; ++t) C.mark[literal_slot(mem[t], n)] = 0;
  clk_charge(C.rec->counter, 2u * static_cast<uint64_t>(size + r.len) + 1u);
  return all;
}

// A matched clique that holds the literals of row r: through the cliques of
// r's first literal that is not fixed false.
bool implied_by_matched(CliquePresolve &C, const CliqueRow &r, const char *matched) {
  for (int t = 0; t < r.len; ++t) {
    const int32_t l = C.store[r.beg + t];
    if (fixed_false(C, l)) continue;
    const int j = clique_literal_column(l);
    const CliquePolarity p = static_cast<CliquePolarity>(clique_literal_polarity(l));
    const int cnt = mip_clique_literal_count(C.table, j, p);
    const int32_t *list = mip_clique_literal_list(C.table, j, p);
    if (!list) return false;
    for (int u = 0; u < cnt; ++u)
      if (matched[list[u]] && holds(C, r, list[u])) return true;
    return false;
  }
  return false;
}

}  // namespace

int pre_clique_rewrite(Environment *env, vrnlp *lp, CliquePresolve &C, double share);

int pre_clique_presolve(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec || !rec->col_type) return 0;
  const int m = rec->orig_rows, n = rec->orig_cols;
  if (m == 0 || n == 0) return 0;
  CliquePresolve C;
  C.env = env;
  C.rec = rec;
  const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m);
  C.lower = mem_alloc_n<double>(env, N);
  C.upper = mem_alloc_n<double>(env, N);
  C.lits = mem_alloc_n<int32_t>(env, N);
  C.rows = mem_alloc_n<CliqueRow>(env, M);
  C.row_clique = mem_alloc_n<int>(env, M);
  C.mark = static_cast<char *>(mem_calloc(env->allocator, 2 * N, 1));
  if (!C.lower || !C.upper || !C.lits || !C.rows || !C.row_clique || !C.mark) return VRNERR_NO_MEMORY;
  if (mip_clique_table_create(env, &C.table, n, 1, rec->counter)) return VRNERR_NO_MEMORY;
  std::memcpy(C.lower, rec->lb, sizeof(double) * N);
  std::memcpy(C.upper, rec->ub, sizeof(double) * N);
  int integer_rows = 0;
  for (int i = 0; i < m; ++i) {
    C.row_clique[i] = -1;
    if (rec->row_active[i] <= 0) continue;
    if (rec->row_int_count && rec->row_int_count[i] != rec->row_active[i]) continue;
    ++integer_rows;
    int kind = 0;
    const int k = row_clique_literals(C, i, &kind);
    if (k < 2) continue;
    if (C.store_len + k > C.store_cap) {
      const int64_t cap = std::max<int64_t>(2 * C.store_cap, C.store_len + k + 64);
      int32_t *grown = mem_alloc_n<int32_t>(env, cap);
      if (!grown) return VRNERR_NO_MEMORY;
      if (C.store_len) std::memcpy(grown, C.store, sizeof(int32_t) * static_cast<size_t>(C.store_len));
      mem_free(env->allocator, &C.store);
      C.store = grown;
      C.store_cap = cap;
    }
    std::memcpy(C.store + C.store_len, C.lits, sizeof(int32_t) * static_cast<size_t>(k));
    int32_t index = -1;
    if (mip_clique_table_add(env, C.table, k, C.lits, kind, &index, rec->counter)) return VRNERR_NO_MEMORY;
    C.rows[C.nrows] = {i, kind, C.store_len, k, -1};
    C.row_clique[i] = C.nrows++;
    C.store_len += k;
  }
  if (C.nrows == 0) return 0;
  int st = mip_clique_table_rebuild(env, C.table, C.lower, C.upper);
  if (st) return st;
  const double share = integer_rows > 0 ? static_cast<double>(C.nrows) / integer_rows : 0.0;
  return pre_clique_rewrite(env, lp, C, share);
}

int pre_clique_rewrite(Environment *env, vrnlp *lp, CliquePresolve &C, double share) {
  PresolveRecord *rec = C.rec;
  const int m = rec->orig_rows, n = rec->orig_cols;
  // 1. Work limit.
  double S = 0;
  for (int i = 0; i < m; ++i) S += std::max(rec->row_active[i], 0);
  const double W = std::max(1000.0, 50.0 * (n > 0 ? n * std::log2(static_cast<double>(n)) : 0.0) + 50.0 * S);
  // 2. The table's passes on the bound copies.
  int grown = 0, fixed = 0;
  int st = mip_clique_grow_parallel(env, C.table, C.lower, C.upper, &grown,
                                    mip_work_thread_count(env, PAR_KIND_MIP, nullptr), share, W);
  if (!st) st = mip_clique_probe_literals(env, C.table, nullptr, rec->col_type, C.lower, C.upper, W, &fixed);
  if (st) return st;
  // 3. Fixings of binaries.
  if (grown || fixed) {
    const double g = std::max(rec->epint, 1e-5);
    for (int j = 0; j < n && !st; ++j) {
      if (rec->col_active[j] < 0 || (rec->col_type[j] != 'B' && rec->col_type[j] != 'b')) continue;
      const double N = C.lower[j], O = C.upper[j];
      if (O < N - g) {
        if (rec->display && rec->derived_level == 0 && j < rec->orig_struct_cols) {
          char buf[UTIL_DEFAULT_NAME_BYTES];
          pre_message(env, rec, "Bound infeasibility column '%.255s'.\n",
                      util_col_name_or_default(rec->col_names, rec->orig_struct_cols, j, buf));
        }
        return VRNERR_PRESLV_INF;
      }
      if (!(O < N + g)) continue;
      if (rec->col_protected && rec->col_protected[j] == 1) continue;  // the caller's column stays
      if (O < rec->ub[j]) {
        st = pre_fix_column(env, rec, j, N);
        if (!st) st = pre_fix_column_at_bound(env, rec, j, 0);
      } else if (N > rec->lb[j]) {
        st = pre_fix_column(env, rec, j, O);
        if (!st) st = pre_fix_column_at_bound(env, rec, j, 1);
      } else {
        continue;
      }
      rec->lb[j] = rec->ub[j] = N;
    }
    if (st) return st;
  }
  // Rows matched to the table's cliques (in order; see the head of the file).
  const int nc = mip_clique_count(C.table);
  char *matched = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(nc, 1)), 1));
  if (!matched) return VRNERR_NO_MEMORY;
  int q = 0;
  for (int r = 0; r < C.nrows; ++r) {
    CliqueRow &R = C.rows[r];
    if (rec->row_active[R.row] < 0) continue;
    while (q < nc && mip_clique_size(C.table, q) <= 0) ++q;
    if (q < nc && (R.kind == CLIQUE_KIND_EQUALITY) == (mip_clique_kind(C.table, q) == CLIQUE_KIND_EQUALITY) &&
        holds(C, R, q)) {
      R.match = q;
      matched[q] = 1;
      ++q;
    }
  }
  // 4. Rows of inequality cliques implied by a matched clique go.
  for (int r = 0; r < C.nrows; ++r) {
    CliqueRow &R = C.rows[r];
    if (R.match >= 0 || rec->row_active[R.row] < 0 || R.kind == CLIQUE_KIND_EQUALITY) continue;
    if (implied_by_matched(C, R, matched)) {
      pre_remove_row(rec, R.row);
      R.match = -2;
    }
  }
  // 5. The rows rebuilt: clique rows from their cliques, the others as they are.
  int64_t need = 0;
  for (int i = 0; i < m; ++i) {
    if (rec->row_active[i] < 0) continue;
    const int r = C.row_clique[i];
    if (r >= 0 && C.rows[r].match >= 0) need += mip_clique_size(C.table, C.rows[r].match);
    else need += rec->row_beg[i + 1] - rec->row_beg[i];
  }
  int64_t *rb = mem_alloc_n<int64_t>(env, static_cast<int64_t>(m) + 1);
  int *ri = mem_alloc_n<int>(env, std::max<int64_t>(need, 1));
  double *rv = mem_alloc_n<double>(env, std::max<int64_t>(need, 1));
  if (!rb || !ri || !rv) {
    mem_free(env->allocator, &matched);
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    return VRNERR_NO_MEMORY;
  }
  int64_t p = 0;
  for (int i = 0; i < m; ++i) {
    rb[i] = p;
    if (rec->row_active[i] < 0) continue;
    const int r = C.row_clique[i];
    if (r < 0 || C.rows[r].match < 0) {
      for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
        const int j = rec->row_ind[e];
        if (rec->col_active[j] < 0 || rec->row_val[e] == 0) continue;
        ri[p] = j;
        rv[p++] = rec->row_val[e];
      }
      continue;
    }
    const int q2 = C.rows[r].match;
    const int size = mip_clique_size(C.table, q2);
    const int32_t *mem = mip_clique_members(C.table, q2);
    if (size > C.rows[r].len) ++rec->coefs_changed;
    double rhs = 1;
    for (int t = 0; t < size; ++t) {
      const int32_t l = mem[t];
      const int j = clique_literal_column(l);
      if (rec->col_active[j] >= 0) {
        ri[p] = j;
        rv[p++] = l > 0 ? 1.0 : -1.0;
        if (l < 0) rhs -= 1;
      } else if ((l > 0 && rec->lb[j] == 1) || (l < 0 && rec->ub[j] == 0)) {
        rhs -= 1;
      }
    }
    if (C.rows[r].kind == CLIQUE_KIND_EQUALITY) rec->row_lo[i] = rec->row_hi[i] = rhs;
    else {
      rec->row_lo[i] = -kInf;
      rec->row_hi[i] = rhs;
    }
    pre_queue_neighbours(rec, i, 0, 0);
  }
  rb[m] = p;
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(p) + static_cast<uint64_t>(m) + 1u);
  mem_free(env->allocator, &matched);
  // 6. Both copies, the activities and the integer counts.
  st = pre_install_rows(env, rec, rb, ri, rv);
  if (st) return st;
  pre_compute_row_activity_bounds(rec);
  pre_count_integer_columns_per_row(rec, rec->counter);
  (void)lp;
  return 0;
}
