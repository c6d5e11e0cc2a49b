// aggregation: the aggregation model, the choice of pivots, the elimination and the
// substitution of columns (see aggregation.h), the drivers, the write-back and the
// body of VRNEaggregatevars.
//
// A row's linear list is kept in increasing column order and its quadratic
// list in increasing (first, second) order, so that adding a multiple of one
// row into another is one merge.  A column's status decides whether and how
// it may be eliminated; a substitution never raises the degree of a row: a
// column that occurs in quadratic terms is only solved from a row without
// quadratic terms.
#include "gc/gc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// A bound counts as infinite from this magnitude on: lb <= -1e20 or ub >= 1e20. The statuses set
// in gcagg_build_model and the choice of sense for a slack's row in gcagg_eliminate both test
// against it.
constexpr double kInfBound = 1e20;
// Smallest magnitude accepted for a pivot by the two choice functions. It is also the tolerance of
// the pairing-row test and the size above which an objective constant is written back.
constexpr double kTiny = 1e-10;
// Linear objective coefficients of at most this size get no term in node 0. In
// gcagg_substitute_row it also decides whether the pivot row's right-hand side is large enough to
// contribute.
constexpr double kObjTiny = 1e-13;
constexpr double kNoKey = 1e75;
// Start value of the search for the smallest fill estimate. The comparison is strict, so a
// candidate whose estimate reaches 2.1e9 is never taken on its estimate.
constexpr double kStartEstimate = 2.1e9;

// Rounds up to a multiple of 16 and leaves multiples alone: 20 becomes 32, 16 stays 16, 0 stays 0.
// Arrays laid one after another in a single block thus each start at a multiple of 16 bytes from
// its beginning.
inline size_t round16(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// ---------------------------------------------------------------------------
// Pools

void pool_init(AggTermPool *p, int64_t block_size) {
  // Zeroing leaves block_count at 0, which makes the first pool_take allocate a block. A pool that
  // still owns blocks must go through pool_free instead, because this would lose their addresses.
  std::memset(p, 0, sizeof(*p));
  // The size is a number of terms, not of bytes; pool_take multiplies it by the size of a term.
  p->block_size = block_size > 16 ? block_size : 16;
}

// A term of `bytes` bytes from pool p; null when memory runs out.
void *pool_take(Environment *env, AggTermPool *p, size_t bytes) {
  // Returned terms are reused first, the latest one before the others. A slot carries no size, so
  // one pool must be asked for the same `bytes` on each call.
  if (p->free_list) {
    void *t = p->free_list;
    p->free_list = *static_cast<void **>(t);
    return t;
  }
  // `used` counts the terms handed out from the last block alone; the blocks before it are full.
  // Slots that came back through the free list do not lower it.
  if (p->block_count == 0 || p->used >= p->block_size) {
    if (p->block_count == p->block_capacity) {
      // The table of block addresses grows 20, 40, 80 and so on. Blocks themselves never move, so
      // pointers to terms stay valid while the table is reallocated.
      const int32_t cap = p->block_capacity ? 2 * p->block_capacity : 20;
      void **grown = static_cast<void **>(p->blocks ? mem_realloc(env->allocator, p->blocks, sizeof(void *) * cap)
                                                    : mem_alloc(env->allocator, sizeof(void *) * cap));
      if (!grown) return nullptr;
      // The table and its capacity are stored before the block is requested, so a failure of that
      // request leaves a pool that can still be used and freed.
      p->blocks = grown;
      p->block_capacity = cap;
    }
    void *b = mem_alloc(env->allocator, bytes * static_cast<size_t>(p->block_size));
    if (!b) return nullptr;
    p->blocks[p->block_count++] = b;
    p->used = 0;
  }
  char *b = static_cast<char *>(p->blocks[p->block_count - 1]);
  return b + bytes * static_cast<size_t>(p->used++);
}

// Returns a term whose first word is its free-list link.
void pool_give(AggTermPool *p, void *t) {
  *static_cast<void **>(t) = p->free_list;
  // The link overwrites the start of the term, so a caller must have read whatever it still needs
  // from the term before giving it back.
  p->free_list = t;
}

// Releases the blocks and the table, then resets the pool with its old block size so that it could
// be filled again. Every term taken from the pool becomes invalid at once, whether or not it was
// given back.
void pool_free(Environment *env, AggTermPool *p) {
  for (int32_t k = 0; k < p->block_count; ++k) mem_release(env->allocator, p->blocks[k]);
  clk_charge(env_counter(env), static_cast<uint64_t>(p->block_count));
  mem_free(env->allocator, &p->blocks);
  const int64_t size = p->block_size;
  pool_init(p, size);
}

// ---------------------------------------------------------------------------
// Linking

// Links a new linear term at the head of its row and column lists.
void link_linear_head(AggModel *m, AggLinearTerm *t) {
  // Insertion at the head reverses the order of the calls, so builders pass columns in decreasing
  // order: 7, 4, 2 gives the row list 2, 4, 7 that the merges need. The order of the column list
  // does not matter.
  AggRow &r = m->rows[t->row];
  AggColumn &c = m->cols[t->col];
  t->next_row = r.lin;
  r.lin = t;
  ++r.lin_count;
  t->next_col = c.lin;
  c.lin = t;
  ++c.lin_count;
}

// Does the column side alone, since a merge places the term inside its row list itself. A square
// has first = second and so enters both lists of the same column.
void link_quad_columns(AggModel *m, AggQuadTerm *t) {
  AggColumn &f = m->cols[t->first];
  t->next_first = f.first;
  f.first = t;
  ++f.first_count;
  AggColumn &s = m->cols[t->second];
  t->next_second = s.second;
  s.second = t;
  ++s.second_count;
}

// As with linear terms, the caller must come in decreasing (first, second) order for the row list
// to end up increasing.
void link_quad_head(AggModel *m, AggQuadTerm *t) {
  AggRow &r = m->rows[t->row];
  t->next_row = r.quad;
  r.quad = t;
  ++r.quad_count;
  link_quad_columns(m, t);
}

// Takes a quadratic term out of its row's counts (the caller unlinks it from
// the row list); it stays in its column lists, marked dead.
void retire_quad(AggModel *m, AggQuadTerm *t) {
  // The counts must drop at once because quad_uses and fill_estimate read them. The term does not
  // return to the pool: gcagg_eliminate may be walking a column list through it, and row = -1
  // tells that walk to pass over it.
  --m->rows[t->row].quad_count;
  --m->cols[t->first].first_count;
  --m->cols[t->second].second_count;
  t->row = -1;
}

// Terms of eliminated columns can linger in row lists until a merge sweeps them out, so code that
// reads a row filters them with this test.
inline bool eliminated(const AggModel *m, int col) { return m->cols[col].status == AGG_ELIMINATED; }

// A null ctype means that no column is integer. Types other than 'B' and 'I' do not count here
// either.
inline bool integer_column(const AggModel *m, int col) {
  return m->ctype && (m->ctype[col] == 'B' || m->ctype[col] == 'I');
}

// A square x * x counts twice, once as first and once as second. Callers only compare the result
// with 0.
inline int64_t quad_uses(const AggModel *m, int col) {
  return m->cols[col].first_count + m->cols[col].second_count;
}

// Rough cost of eliminating c through r: the other terms of the row times the other linear
// occurrences of the column. With 3 linear and 1 quadratic terms and a column in 4 rows it is (2 +
// 0) * 3 = 6. The result can be negative, as for a row with one linear term: (0 - 1) * 3 = -3.
// Doubles keep the product from overflowing.
inline double fill_estimate(const AggRow &r, const AggColumn &c) {
  return (static_cast<double>(r.lin_count) - 1 + static_cast<double>(r.quad_count) - 1) *
         (static_cast<double>(c.lin_count) - 1);
}

// Collects the live terms of node into buf (kept when buf holds them already).
int collect_terms(Environment *env, const AggModel *m, int node, AggTermBuffer *buf) {
  // The buffer is recognised by node number alone, so whoever changes rows must set node to -1
  // first, as gcagg_eliminate and gcagg_write_back do. The gain is that all target rows of one
  // elimination share a single collection of the pivot row.
  if (buf->node == node) return 0;
  // Marked empty before any work, so that a return for lack of memory cannot leave a half-filled
  // buffer that a later call would accept.
  buf->node = -1;
  int n = 0;
  int64_t q = 0;
  // The first pass only counts live terms, so the arrays reach their size before the second pass
  // fills them.
  for (const AggLinearTerm *t = m->rows[node].lin; t; t = t->next_row) n += eliminated(m, t->col) ? 0 : 1;
  for (const AggQuadTerm *t = m->rows[node].quad; t; t = t->next_row)
    q += (eliminated(m, t->first) || eliminated(m, t->second)) ? 0 : 1;
  if (n > buf->lin_capacity) {
    // Takes the larger of the need and twice the old capacity: with capacity 10, a need of 12
    // gives 20 and a need of 50 gives 50.
    const int cap = std::max(n, 2 * buf->lin_capacity);
    // The old contents are not needed, so the arrays are freed before the new ones are requested.
    // The capacity stays 0 until both exist, which makes the next call try again after a failure.
    mem_free(env->allocator, &buf->lin_cols);
    mem_free(env->allocator, &buf->lin_coefs);
    buf->lin_capacity = 0;
    buf->lin_cols = mem_alloc_n<int32_t>(env, cap);
    buf->lin_coefs = mem_alloc_n<double>(env, cap);
    if (!buf->lin_cols || !buf->lin_coefs) return VRNERR_NO_MEMORY;
    buf->lin_capacity = cap;
  }
  if (q > buf->quad_capacity) {
    const int64_t cap = std::max(q, 2 * buf->quad_capacity);
    mem_free(env->allocator, &buf->quad_first);
    mem_free(env->allocator, &buf->quad_second);
    mem_free(env->allocator, &buf->quad_coefs);
    buf->quad_capacity = 0;
    buf->quad_first = mem_alloc_n<int32_t>(env, cap);
    buf->quad_second = mem_alloc_n<int32_t>(env, cap);
    buf->quad_coefs = mem_alloc_n<double>(env, cap);
    if (!buf->quad_first || !buf->quad_second || !buf->quad_coefs) return VRNERR_NO_MEMORY;
    buf->quad_capacity = cap;
  }
  int k = 0;
  // Copying in list order keeps the columns increasing, as gcagg_merge_linear_terms requires of
  // its input.
  for (const AggLinearTerm *t = m->rows[node].lin; t; t = t->next_row)
    if (!eliminated(m, t->col)) {
      buf->lin_cols[k] = t->col;
      buf->lin_coefs[k++] = t->coef;
    }
  int64_t kq = 0;
  for (const AggQuadTerm *t = m->rows[node].quad; t; t = t->next_row)
    if (!eliminated(m, t->first) && !eliminated(m, t->second)) {
      buf->quad_first[kq] = t->first;
      buf->quad_second[kq] = t->second;
      buf->quad_coefs[kq++] = t->coef;
    }
  buf->lin = k;
  buf->quad = kq;
  buf->node = node;
  clk_charge(env_counter(env), static_cast<uint64_t>(k + kq) + 1);
  return 0;
}

void free_terms(Environment *env, AggTermBuffer *buf) {
  mem_free(env->allocator, &buf->lin_cols);
  mem_free(env->allocator, &buf->lin_coefs);
  mem_free(env->allocator, &buf->quad_first);
  mem_free(env->allocator, &buf->quad_second);
  mem_free(env->allocator, &buf->quad_coefs);
  std::memset(buf, 0, sizeof(*buf));
  // Zero would name the objective node, so an empty buffer carries -1.
  buf->node = -1;
}

// ---------------------------------------------------------------------------
// Definitions

const AuxColumnHandler kDefinitionHandler = {gcagg_definition_fill, gcagg_definition_recompute,
                                             gcagg_definition_release};

// The definition of column col from node r: value = rhs * x - sum (coef * x)
// terms over the live terms of r (col itself excluded), registered on lp.
int register_definition(Environment *env, AggModel *m, vrnlp *lp, int node, int col, double x) {
  // Solves the row for col, with x the reciprocal of its coefficient: 2a + 4b = 6 gives x = 0.5
  // and the definition a = 3 - 2b. Terms of columns eliminated earlier are left out, while a
  // column eliminated later may well appear in the definition.
  const AggRow &r = m->rows[node];
  int n = 0;
  int64_t q = 0;
  for (const AggLinearTerm *t = r.lin; t; t = t->next_row) n += (t->col != col && !eliminated(m, t->col)) ? 1 : 0;
  for (const AggQuadTerm *t = r.quad; t; t = t->next_row)
    q += (t->first != col && t->second != col && !eliminated(m, t->first) && !eliminated(m, t->second)) ? 1 : 0;
  // The header and its five arrays share one allocation, each part rounded to 16 bytes. That is
  // why gcagg_definition_release needs a single call, and why the sizes here and the steps of p
  // below must stay in agreement.
  const size_t head = round16(sizeof(AggDefinition));
  const size_t bytes = head + round16(sizeof(int32_t) * n) + round16(sizeof(double) * n) +
                       2 * round16(sizeof(int32_t) * q) + round16(sizeof(double) * q);
  char *b = static_cast<char *>(mem_calloc(env->allocator, 1, bytes));
  if (!b) return VRNERR_NO_MEMORY;
  auto *d = reinterpret_cast<AggDefinition *>(b);
  char *p = b + head;
  d->lin_cols = reinterpret_cast<int32_t *>(p), p += round16(sizeof(int32_t) * n);
  d->lin_coefs = reinterpret_cast<double *>(p), p += round16(sizeof(double) * n);
  d->quad_first = reinterpret_cast<int32_t *>(p), p += round16(sizeof(int32_t) * q);
  d->quad_second = reinterpret_cast<int32_t *>(p), p += round16(sizeof(int32_t) * q);
  d->quad_coefs = reinterpret_cast<double *>(p);
  d->column = col;
  d->lin_count = n;
  d->quad_count = q;
  d->rhs = r.rhs * x;
  int k = 0;
  for (const AggLinearTerm *t = r.lin; t; t = t->next_row)
    if (t->col != col && !eliminated(m, t->col)) {
      d->lin_cols[k] = t->col;
      d->lin_coefs[k++] = t->coef * x;
    }
  int64_t kq = 0;
  for (const AggQuadTerm *t = r.quad; t; t = t->next_row)
    if (t->first != col && t->second != col && !eliminated(m, t->first) && !eliminated(m, t->second)) {
      d->quad_first[kq] = t->first;
      d->quad_second[kq] = t->second;
      d->quad_coefs[kq++] = t->coef * x;
    }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(r.lin_count + r.quad_count));
  int st = gc_register_aux_handler(env, lp, &kDefinitionHandler, d);
  // After a successful registration the block belongs to the handler and goes through
  // gcagg_definition_release. Only a failed registration leaves it to be freed here.
  if (st) mem_free(env->allocator, &d);
  return st;
}

// ---------------------------------------------------------------------------
// Model building helpers

struct QuadEntry {
  // Sort record for quadratic triplets. Constraint terms have first <= second; while the objective
  // is read, first holds the row index and second the column being walked.
  int32_t first, second;
  double coef;
};

// The quadratic objective as terms of node 0: Q[k][i] for k > i, Q[i][i] / 2.
int add_quadratic_objective(Environment *env, AggModel *m, vrnlp *lp) {
  // The objective is half of x'Qx with Q symmetric, so an off-diagonal pair occurs twice and keeps
  // its full coefficient while a diagonal entry is halved. Q = [4 1; 1 0] becomes 2 x0 * x0 + x0 *
  // x1. write_quadratic_objective does the reverse.
  int st = 0;
  const int64_t nz = qp_get_num_qpnz(env, lp, &st);
  if (st || nz <= 0) return st;
  const int n = m->ncols;
  int64_t *beg = mem_alloc_n<int64_t>(env, n + 1);
  int32_t *ind = mem_alloc_n<int32_t>(env, nz);
  double *val = mem_alloc_n<double>(env, nz);
  QuadEntry *col = mem_alloc_n<QuadEntry>(env, nz);
  if (!beg || !ind || !val || !col) st = VRNERR_NO_MEMORY;
  int64_t got = 0, surplus = 0;
  if (!st) st = qp_get_quad(env, lp, &got, beg, ind, val, nz, &surplus, 0, n - 1);
  beg[n] = got;
  // Both the columns and the entries within them are walked downwards, because insertion at the
  // head then leaves the list of node 0 in increasing (first, second) order.
  for (int i = n - 1; !st && i >= 0; --i) {
    int64_t cnt = 0;
    for (int64_t p = beg[i]; p < beg[i + 1]; ++p) col[cnt++] = QuadEntry{ind[p], i, val[p]};
    std::sort(col, col + cnt, [](const QuadEntry &a, const QuadEntry &b) { return a.first < b.first; });
    for (int64_t p = cnt - 1; !st && p >= 0; --p) {
      const int k = col[p].first;
      // The entries are sorted by row, so all remaining ones lie in the other triangle and repeat
      // pairs that are taken from their own column.
      if (k < i) break;
      AggQuadTerm *t = nullptr;
      st = gcagg_new_quad_term(env, m, 0, i, k, k == i ? col[p].coef / 2 : col[p].coef, &t);
      if (!st) link_quad_head(m, t);
    }
  }
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &col);
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(nz));
  return st;
}

// The quadratic constraints as nodes 1 + nrows ...: linear terms sorted by
// column, quadratic pairs ordered, sorted and merged.
int add_quadratic_constraints(Environment *env, AggModel *m, vrnlp *lp, int nqc) {
  int st = 0;
  for (int q = 0; !st && q < nqc; ++q) {
    const Qconstr *c = lp->qconstrs->items[q];
    const int node = 1 + m->nrows + q;
    const int nl = c->linnz, nq = c->qnz;
    int32_t *order = mem_alloc_n<int32_t>(env, nl > 0 ? nl : 1);
    QuadEntry *e = mem_alloc_n<QuadEntry>(env, nq > 0 ? nq : 1);
    if (!order || !e) st = VRNERR_NO_MEMORY;
    if (!st) {
      for (int k = 0; k < nl; ++k) order[k] = k;
      // A permutation is sorted instead of linind itself, since the arrays belong to the problem
      // and must keep their order.
      std::sort(order, order + nl, [c](int32_t a, int32_t b) { return c->linind[a] < c->linind[b]; });
      for (int k = nl - 1; !st && k >= 0; --k) {
        AggLinearTerm *t = nullptr;
        st = gcagg_new_linear_term(env, m, node, c->linind[order[k]], c->linval[order[k]], &t);
        if (!st) link_linear_head(m, t);
      }
      for (int k = 0; k < nq; ++k) {
        const int a = c->qrow[k], b = c->qcol[k];
        // The ordering of each pair lets mirrored entries meet: (3, 1) with 2 and (1, 3) with 5
        // both become (1, 3) and are merged below into one term with 7.
        e[k] = QuadEntry{std::min(a, b), std::max(a, b), c->qval[k]};
      }
      std::sort(e, e + nq, [](const QuadEntry &a, const QuadEntry &b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
      });
      int kept = 0;
      for (int k = 0; k < nq; ++k) {
        if (kept > 0 && e[kept - 1].first == e[k].first && e[kept - 1].second == e[k].second) e[kept - 1].coef += e[k].coef;
        else e[kept++] = e[k];
      }
      for (int k = kept - 1; !st && k >= 0; --k) {
        AggQuadTerm *t = nullptr;
        st = gcagg_new_quad_term(env, m, node, e[k].first, e[k].second, e[k].coef, &t);
        if (!st) link_quad_head(m, t);
      }
    }
    mem_free(env->allocator, &order);
    mem_free(env->allocator, &e);
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(nl + nq));
  }
  return st;
}

// The names of the nodes: objective, rows, quadratic constraints.
int build_names(Environment *env, AggModel *m, vrnlp *lp, int nqc) {
  // Position in the name set equals node number: the objective at 0, row i at 1 + i, then the
  // quadratic constraints. Each node must therefore add one name in this order, or the lookups by
  // node would shift.
  const ProblemData *d = lp->data;
  const bool row_names = d->rowname != nullptr && d->nrows > 0;
  const bool qc_names = nqc > 0 && lp->qconstrs && lp->qconstrs->names;
  // With no names at all m->names stays null, and node_name and report_not_psd cope with that.
  if (!row_names && !qc_names) return 0;
  int st = 0;
  m->names = util_create_name_set(env->allocator, m->nnodes, 16, 'c', 0, &st);
  if (!m->names) return st ? st : VRNERR_NO_MEMORY;
  char buffer[40];
  const char *obj = d->objname && d->objname[0] ? d->objname : "obj";
  st = util_add_names(env->allocator, m->names, 1, &obj);
  for (int i = 0; !st && i < d->nrows; ++i) {
    const char *name = row_names && d->rowname[i] ? d->rowname[i] : nullptr;
    if (!name) {
      // An unnamed row still takes its place in the set, under its one-based number: row 0 becomes
      // c1.
      std::snprintf(buffer, sizeof(buffer), "c%lld", static_cast<long long>(i) + 1);
      name = buffer;
    }
    st = util_add_names(env->allocator, m->names, 1, &name);
  }
  for (int q = 0; !st && q < nqc; ++q) {
    const char *name = qc_get_qconstr_name(lp, q, buffer);
    st = util_add_names(env->allocator, m->names, 1, &name);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(m->nnodes));
  return st;
}

// Follows the chain of lists and freezes their columns; an index outside the model is passed over.
// An eliminated column is fixed at 0 in the result, so a construct that stays behind must not
// refer to one.
void freeze_list_columns(AggModel *m, const GcColumnList *l, uint64_t *work) {
  for (; l; l = l->link) {
    for (int k = 0; k < l->count; ++k) {
      const int c = l->columns[k];
      if (c >= 0 && c < m->ncols) m->cols[c].status = AGG_FROZEN;
    }
    *work += static_cast<uint64_t>(l->count) + 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Terms

int gcagg_new_linear_term(Environment *env, AggModel *model, int row, int col, double coef, AggLinearTerm **out) {
  // The new term is linked nowhere yet and no count includes it. The caller puts it into its row
  // and column lists.
  auto *t = static_cast<AggLinearTerm *>(pool_take(env, &model->lin_pool, sizeof(AggLinearTerm)));
  *out = t;
  if (!t) return VRNERR_NO_MEMORY;
  t->next_row = t->next_col = nullptr;
  t->row = row;
  t->col = col;
  t->coef = coef;
  return 0;
}

// Stores the pair with the smaller column first, whatever order it is given in, which is the order
// the row lists and merges compare by. Linking is left to the caller.
int gcagg_new_quad_term(Environment *env, AggModel *model, int row, int first, int second, double coef,
                        AggQuadTerm **out) {
  auto *t = static_cast<AggQuadTerm *>(pool_take(env, &model->quad_pool, sizeof(AggQuadTerm)));
  *out = t;
  if (!t) return VRNERR_NO_MEMORY;
  t->next_row = t->next_first = t->next_second = nullptr;
  t->row = row;
  t->first = std::min(first, second);
  t->second = std::max(first, second);
  t->coef = coef;
  return 0;
}

void gcagg_free_linear_pool(Environment *env, AggModel *model) { pool_free(env, &model->lin_pool); }
void gcagg_free_quad_pool(Environment *env, AggModel *model) { pool_free(env, &model->quad_pool); }

// The callers zero the model before building it, so this can run after a failure at any stage. The
// column, row and tag pointers lead into the one block and ctype into the problem's data, hence
// they are nulled and not freed.
void gcagg_free_model(Environment *env, AggModel *model) {
  gcagg_free_linear_pool(env, model);
  gcagg_free_quad_pool(env, model);
  mem_free(env->allocator, &model->block);
  util_free_name_set(env->allocator, &model->names);
  free_terms(env, &model->terms);
  model->cols = nullptr;
  model->ctype = nullptr;
  model->rows = nullptr;
  model->row_tag = model->col_tag = nullptr;
}

// ---------------------------------------------------------------------------
// Building

int gcagg_build_model(AggModel *m, Environment *env, vrnlp *lp) {
  std::memset(m, 0, sizeof(*m));
  // Node 0 is the objective, so a zeroed buffer would claim to hold it.
  m->terms.node = -1;
  int st = lp_flush_change_cache(env, lp, 0);
  if (st) return st;
  // The data pointer is taken after the flush, so the counts and arrays below come from the
  // problem as it stands once pending changes are in.
  const ProblemData *d = lp->data;
  const int n = d->ncols, nr = d->nrows;
  const int nqc = lp->qconstrs ? qc_get_num_qconstrs(env, lp) : 0;
  int64_t qc_lin = 0, qc_quad = 0;
  for (int q = 0; q < nqc; ++q) {
    qc_lin += lp->qconstrs->items[q]->linnz;
    qc_quad += lp->qconstrs->items[q]->qnz;
  }
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  // Sizes the first pool block at one term per column plus a tenth of the expected terms: 100
  // columns and big_l = 1000 give 200. Larger models simply take further blocks of that size.
  const int64_t big_l = nz + n + qc_lin;
  pool_init(&m->lin_pool, n + big_l / 10);
  pool_init(&m->quad_pool, n + qc_quad / 10);
  m->ncols = n;
  m->nrows = nr;
  m->nnodes = 1 + nr + nqc;
  const size_t bytes = round16(sizeof(AggColumn) * static_cast<size_t>(n)) +
                       round16(sizeof(AggRow) * static_cast<size_t>(m->nnodes)) +
                       round16(sizeof(int32_t) * static_cast<size_t>(m->nnodes)) +
                       round16(sizeof(int32_t) * static_cast<size_t>(n));
  // The zeroed memory matters beyond the pointers: list heads, counts, flags and right-hand sides
  // start from it, and a column that none of the status steps below touches keeps the zero status.
  char *b = static_cast<char *>(mem_calloc(env->allocator, 1, bytes));
  if (!b) return VRNERR_NO_MEMORY;
  m->block = b;
  m->cols = reinterpret_cast<AggColumn *>(b), b += round16(sizeof(AggColumn) * static_cast<size_t>(n));
  m->rows = reinterpret_cast<AggRow *>(b), b += round16(sizeof(AggRow) * static_cast<size_t>(m->nnodes));
  m->row_tag = reinterpret_cast<int32_t *>(b), b += round16(sizeof(int32_t) * static_cast<size_t>(m->nnodes));
  m->col_tag = reinterpret_cast<int32_t *>(b);
  st = build_names(env, m, lp, nqc);
  if (st) return st;
    // The sense 'O' keeps the objective from being chosen as a pivot row, since the choices ask
    // for 'E', and lets gcagg_write_back recognise it. Its rhs starts at 0 and gathers the negated
    // constant as columns are replaced.
    m->rows[0].sense = 'O';
  m->rows[0].qc_index = -1;
  for (int i = 0; i < nr; ++i) {
    AggRow &r = m->rows[1 + i];
    r.sense = d->sense[i];
    r.rhs = d->rhs[i];
    r.range = d->rngval ? d->rngval[i] : 0.0;
    r.qc_index = -1;
  }
  for (int q = 0; q < nqc; ++q) {
    AggRow &r = m->rows[1 + nr + q];
    r.sense = lp->qconstrs->items[q]->sense;
    r.rhs = lp->qconstrs->items[q]->rhs;
    r.qc_index = q;
  }
  // Objective, quadratic objective, rows, quadratic constraints.
  for (int j = n - 1; !st && j >= 0; --j) {
    // Written as a negated comparison so that a NaN is skipped along with the tiny coefficients.
    if (!(std::fabs(d->obj[j]) > kObjTiny)) continue;
    AggLinearTerm *t = nullptr;
    st = gcagg_new_linear_term(env, m, 0, j, d->obj[j], &t);
    if (!st) link_linear_head(m, t);
  }
  if (!st) st = add_quadratic_objective(env, m, lp);
  // Columns run from last to first, so insertion at the head leaves each row list in increasing
  // column order. The order of entries within one column has no bearing on that.
  for (int j = n - 1; !st && j >= 0; --j)
    for (int64_t p = d->matbeg[j] + d->matcnt[j] - 1; !st && p >= d->matbeg[j]; --p) {
      AggLinearTerm *t = nullptr;
      // Row i of the problem is node 1 + i because the objective takes node 0.
      st = gcagg_new_linear_term(env, m, 1 + d->matind[p], j, d->matval[p], &t);
      if (!st) link_linear_head(m, t);
    }
  if (!st) st = add_quadratic_constraints(env, m, lp, nqc);
  if (st) return st;
  // Column statuses: protected, bounds, types, SOS members, lazy constraints and
  // user cuts, general constraints.
  uint64_t work = 4u * static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(nz) + m->nnodes;
  if (lp->protected_cols)
    for (int k = 0; k < lp->protected_cols->count; ++k) {
      const int c = lp->protected_cols->cols[k];
      if (c >= 0 && c < n) m->cols[c].status = AGG_FROZEN;
    }
  for (int j = 0; j < n; ++j) {
    AggColumn &c = m->cols[j];
    if (c.status == AGG_FROZEN) continue;
    // Reads lin_count and the quadratic counts, so it has to follow the linking of all terms. A
    // column with one finite bound is a slack if it occurs once, linearly; the objective counts as
    // an occurrence, so with a cost and one row it has two and is frozen. Two finite bounds freeze
    // it as well, and a free column is left as it is.
    const bool lo_inf = d->lb[j] <= -kInfBound, up_inf = d->ub[j] >= kInfBound;
    if (lo_inf != up_inf) c.status = (c.lin_count == 1 && quad_uses(m, j) == 0) ? AGG_SLACK : AGG_FROZEN;
    else if (!lo_inf) c.status = AGG_FROZEN;
  }
  m->ctype = d->ctype;
  if (d->ctype)
    for (int j = 0; j < n; ++j) {
      AggColumn &c = m->cols[j];
      if (c.status == AGG_FROZEN || d->ctype[j] == 'C') continue;
      // Only a free integer column may go through a pairing row: a finite
      // bound of its own would be lost with the row.
      const bool integer = d->ctype[j] == 'B' || d->ctype[j] == 'I';
      // Integer columns get a status of their own because gcagg_choose_column does not accept it
      // and gcagg_choose_row does so only for a pairing row. Bounded integer columns and the
      // remaining non-continuous types are frozen.
      c.status = integer && c.status == AGG_FREE ? AGG_INTEGER : AGG_FROZEN;
    }
  if (const SosSetStore *sos = d->sos) {
    const int64_t total = sos->count > 0 ? sos->begins[sos->count] : 0;
    // The members of all sets lie in one array, so the range from the first start to the last end
    // covers them without a loop over sets.
    for (int64_t k = sos->count > 0 ? sos->begins[0] : 0; k < total; ++k) {
      const int c = sos->members[k];
      if (c >= 0 && c < n) m->cols[c].status = AGG_FROZEN;
    }
    work += static_cast<uint64_t>(total);
  }
  // The lazy constraints and user cuts stay as they are: their columns too.
  for (int set = 0; set < 2; ++set) {
    int count = 0;
    int64_t total = 0;
    const int *indices = nullptr;
    if (set == 0) cut_get_lazy_constraints(env, lp, &count, &total, nullptr, nullptr, nullptr, &indices, nullptr);
    else cut_get_user_cuts(env, lp, &count, &total, nullptr, nullptr, nullptr, &indices, nullptr);
    for (int64_t k = 0; indices && k < total; ++k)
      if (indices[k] >= 0 && indices[k] < n) m->cols[indices[k]].status = AGG_FROZEN;
    work += static_cast<uint64_t>(total);
  }
  if (const GcStore *s = gc_store_of(lp)) {
    for (int kind = 6; kind < s->kind_count && kind < GC_KIND_LAST; ++kind)
      for (int e = 0; e < s->kinds[kind].count; ++e) {
        // An entry can name columns in up to three places: its own list, its expression and the
        // expression inside its constraint. All of them have to be frozen, since the entry itself
        // is not rewritten by a substitution.
        const GcEntry *entry = s->kinds[kind].entries[e];
        freeze_list_columns(m, entry->columns, &work);
        if (entry->exprs) freeze_list_columns(m, &entry->exprs->list, &work);
        if (entry->conss) freeze_list_columns(m, &entry->conss->expr.list, &work);
      }
  }
  // A tag equal to a node number means "seen for this node", so the start value must be no valid
  // node; 0 would stand for the objective. With such tags no array has to be cleared before each
  // use.
  for (int i = 0; i < m->nnodes; ++i) m->row_tag[i] = -1;
  for (int j = 0; j < n; ++j) m->col_tag[j] = -1;
  clk_charge(env_counter(env), work);
  return 0;
}

// ---------------------------------------------------------------------------
// Choices

int gcagg_choose_column(AggModel *m, int node, double *coef, uint64_t *work) {
  // Looks for the column that node can be solved for with the least fill and returns -1 with
  // coefficient 0 if there is none. Columns in the row's own quadratic terms are tagged first and
  // excluded, because solving for one of them would not give a plain expression of the others.
  AggRow &r = m->rows[node];
  uint64_t visited = 0;
  for (AggQuadTerm *q = r.quad; q; q = q->next_row, ++visited) {
    m->col_tag[q->first] = node;
    m->col_tag[q->second] = node;
  }
  int best = -1;
  double best_coef = 0, best_estimate = kStartEstimate;
  for (AggLinearTerm *t = r.lin; t; t = t->next_row) {
    ++visited;
    // The negated test also turns away a NaN coefficient. Terms whose coefficients cancelled in
    // earlier merges remain in the lists and are filtered here too.
    if (!(std::fabs(t->coef) >= kTiny) || m->col_tag[t->col] == node) continue;
    AggColumn &c = m->cols[t->col];
    if (c.status == AGG_SLACK) {
      // A slack that still occurs only here wins at once: removing it changes no other row. If
      // merges have spread it to other rows since the build, it is frozen for good, because its
      // bound can no longer be expressed as the limit of one row.
      if (c.lin_count == 1 && quad_uses(m, t->col) == 0) {
        best = t->col;
        best_coef = t->coef;
        break;
      }
      c.status = AGG_FROZEN;
      continue;
    }
    // A column that occurs in quadratic terms is solved only from a row
    // without them: the substitution would raise the degree otherwise.
    if (c.status != AGG_FREE || (r.quad_count > 0 && quad_uses(m, t->col) > 0)) continue;
    const double estimate = fill_estimate(r, c);
    // The strict comparison lets the first of equal candidates win, which is the lowest column
    // number as the list is increasing.
    if (estimate < best_estimate) {
      best_estimate = estimate;
      best = t->col;
      best_coef = t->coef;
    }
  }
  // The tags are taken back because the same node may be examined again after its terms have
  // changed, and a leftover tag equal to node would then exclude a column wrongly.
  for (AggQuadTerm *q = r.quad; q; q = q->next_row) m->col_tag[q->first] = m->col_tag[q->second] = -1;
  if (coef) *coef = best_coef;
  *work += 2u * visited;
  return best;
}

// Counterpart of gcagg_choose_column: the column is given and the equality row with the least fill
// is sought, -1 if none. A column that is frozen, eliminated or a slack with several occurrences
// yields -1 without a search.
int gcagg_choose_row(AggModel *m, int column, double *coef, uint64_t *work) {
  const AggColumn &c = m->cols[column];
  uint64_t visited = 0;
  int best = -1;
  double best_coef = 0, best_estimate = kStartEstimate;
  const bool slack_ok = c.status == AGG_SLACK && c.lin_count == 1 && quad_uses(m, column) == 0;
  if (c.status == AGG_FREE || c.status == AGG_INTEGER || slack_ok) {
    for (const AggLinearTerm *t = c.lin; t; t = t->next_col) {
      ++visited;
      if (!(std::fabs(t->coef) >= kTiny)) continue;
      const AggRow &r = m->rows[t->row];
      // A flag of 1 marks a row already used up as a pivot, -4 one that the caller of
      // gcagg_aggregate_vars excluded. Neither may define a column, and an inequality cannot.
      if (r.flag != 0 || r.sense != 'E') continue;
      // Solving a column that occurs in quadratic terms from a row with
      // quadratic terms would raise the degree of the rows it enters.
      if (r.quad_count > 0 && quad_uses(m, column) > 0) continue;
      if (c.status == AGG_INTEGER) {
        // An integer column needs a row that ties it to exactly one other column, without
        // quadratic terms. lin_count leaves out columns already eliminated even while their terms
        // linger, so the loop below has to skip those.
        if (r.quad_count > 0 || r.lin_count != 2) continue;
        double a[2] = {0, 0};
        int k = 0;
        bool partner_integer = true;
        for (const AggLinearTerm *u = r.lin; u && k < 2; u = u->next_row) {
          ++visited;
          if (eliminated(m, u->col)) continue;
          a[k++] = u->coef;
          if (u->col != column) partner_integer = integer_column(m, u->col);
        }
        // Through a continuous partner the column's value 1 - y or y would
        // lose its integrality.
        if (k != 2 || !partner_integer) continue;
        const double g = r.rhs;
        // Accepts x + y = 1 and x = y up to a common factor. 3x + 3y = 3 gives 1 and 1 after
        // division by g, and 2x - 2y = 0 has coefficients that sum to 0; both pass. 4x + 4y = 8
        // gives 0.5 and is refused.
        const bool ok = std::fabs(g) > kTiny
                            ? std::fabs(a[0] / g - 1) <= kTiny && std::fabs(a[0] / g - a[1] / g) <= kTiny
                            : std::fabs(a[0] + a[1]) <= kTiny;
        if (!ok) continue;
      }
      const double estimate = fill_estimate(r, c);
      if (estimate < best_estimate) {
        best_estimate = estimate;
        best = t->row;
        best_coef = t->coef;
      }
    }
  }
  if (coef) *coef = best_coef;
  *work += 2u * visited;
  return best;
}

// ---------------------------------------------------------------------------
// Merging

int gcagg_merge_linear_terms(Environment *env, AggModel *m, int n, const int32_t *cols, const double *coefs,
                             int target, double factor) {
  // One pass over two increasing lists, so cols must increase strictly. Adding {3: 1, 4: 2} with
  // factor 2 to {1: 2, 4: 5} gives {1: 2, 3: 2, 4: 9}.
  AggRow &r = m->rows[target];
  AggLinearTerm **link = &r.lin;
  uint64_t visited = 0;
  for (int k = 0; k <= n; ++k) {
    // The extra round with INT_MAX adds nothing; it lets the inner loop run to the end of the list
    // and drop the terms of eliminated columns behind the last merged one. That also makes a call
    // with n = 0 useful as a sweep.
    const int col = k < n ? cols[k] : INT_MAX;
    // Walk up to the place of col, dropping terms of eliminated columns.
    while (*link && (*link)->col <= col) {
      ++visited;
      AggLinearTerm *t = *link;
      // lin_count is not lowered here, because that was done when the column was eliminated from
      // the row. The term can be reused at once although it is still in the dead column's list:
      // gcagg_eliminate has read next_col before the call.
      if (eliminated(m, t->col)) {
        *link = t->next_row;
        pool_give(&m->lin_pool, t);
        continue;
      }
      if (t->col == col) break;
      link = &t->next_row;
    }
    if (k == n) break;
    if (*link && (*link)->col == col) {
      (*link)->coef += factor * coefs[k];
      // Coefficients that cancel keep their term and their place in the counts. The next column is
      // larger, so the walk can go on behind this one.
      link = &(*link)->next_row;
      continue;
    }
    AggLinearTerm *t = nullptr;
    // On a failure the terms merged so far stay in the row; the callers then abandon the whole
    // model.
    if (int st = gcagg_new_linear_term(env, m, target, col, factor * coefs[k], &t)) return st;
    t->next_row = *link;
    *link = t;
    link = &t->next_row;
    ++r.lin_count;
    AggColumn &c = m->cols[col];
    t->next_col = c.lin;
    c.lin = t;
    ++c.lin_count;
  }
  clk_charge(env_counter(env), visited + static_cast<uint64_t>(n));
  return 0;
}

// Same scheme as gcagg_merge_linear_terms with pairs in place of columns. The input must be
// increasing by (first, second), with first <= second and no repeats, which collect_terms and
// sort_quad deliver.
int gcagg_merge_quad_terms(Environment *env, AggModel *m, int64_t n, const int32_t *first, const int32_t *second,
                           const double *coefs, int target, double factor) {
  AggRow &r = m->rows[target];
  AggQuadTerm **link = &r.quad;
  uint64_t visited = 0;
  // True for the pair itself as well as for smaller ones, so a matching term is tested for an
  // eliminated column before it is accepted as the match.
  auto before = [](const AggQuadTerm *t, int f, int s) { return t->first < f || (t->first == f && t->second <= s); };
  for (int64_t k = 0; k <= n; ++k) {
    const int f = k < n ? first[k] : INT_MAX, s = k < n ? second[k] : INT_MAX;
    while (*link && before(*link, f, s)) {
      ++visited;
      AggQuadTerm *t = *link;
      if (eliminated(m, t->first) || eliminated(m, t->second)) {
        *link = t->next_row;
        // The term leaves the row list but is not pooled, unlike a linear one, since the lists of
        // both its columns still run through it.
        retire_quad(m, t);
        continue;
      }
      if (t->first == f && t->second == s) break;
      link = &t->next_row;
    }
    if (k == n) break;
    if (*link && (*link)->first == f && (*link)->second == s) {
      (*link)->coef += factor * coefs[k];
      link = &(*link)->next_row;
      continue;
    }
    AggQuadTerm *t = nullptr;
    if (int st = gcagg_new_quad_term(env, m, target, f, s, factor * coefs[k], &t)) return st;
    t->next_row = *link;
    *link = t;
    link = &t->next_row;
    ++r.quad_count;
    link_quad_columns(m, t);
  }
  clk_charge(env_counter(env), visited + static_cast<uint64_t>(n));
  return 0;
}

namespace {

// Sorts quadratic triplets by (first, second) and adds up repeats.
int64_t sort_quad(int32_t *first, int32_t *second, double *coef, int64_t n, QuadEntry *scratch) {
  // Sorting happens in scratch, which needs room for n entries, and the result is written back
  // over the input. (0,1) 2, (0,0) 4, (0,1) 3 becomes (0,0) 4, (0,1) 5 with 2 returned. Only the
  // returned number of entries is meaningful afterwards.
  for (int64_t k = 0; k < n; ++k) scratch[k] = QuadEntry{first[k], second[k], coef[k]};
  std::sort(scratch, scratch + n, [](const QuadEntry &a, const QuadEntry &b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  int64_t kept = 0;
  for (int64_t k = 0; k < n; ++k) {
    if (kept > 0 && first[kept - 1] == scratch[k].first && second[kept - 1] == scratch[k].second) {
      coef[kept - 1] += scratch[k].coef;
      continue;
    }
    first[kept] = scratch[k].first;
    second[kept] = scratch[k].second;
    coef[kept++] = scratch[k].coef;
  }
  return kept;
}

}  // namespace

// ---------------------------------------------------------------------------
// Substitution

int gcagg_substitute_row(Environment *env, AggModel *m, int a, int pivot_node, int target, IndexedHeap *heap,
                         double x) {
  AggRow &t = m->rows[target];
  const AggRow &p = m->rows[pivot_node];
  // A linear row that receives terms from a quadratic constraint inherits its index, so that
  // report_not_psd can name the constraint they came from.
  if (t.qc_index == -1) t.qc_index = p.qc_index;
  const bool had_quad = t.quad_count > 0;
  const double g = p.rhs;
  int st = collect_terms(env, m, pivot_node, &m->terms);
  const AggTermBuffer &pt = m->terms;
  // Linear occurrence of a.
  double c = 0;
  bool linear = false;
  for (AggLinearTerm *u = t.lin; !st && u; u = u->next_row)
    if (u->col == a) {
      c += u->coef;
      linear = true;
    }
  if (!st && linear) {
    // Adding o times the pivot row cancels a. With target 2a + b = 10 and pivot 4a + 8b = 12, x is
    // 0.25 and o is -0.5: the right-hand side becomes 10 - 6 = 4 and b gets 1 - 4 = -3, so -3b = 4
    // remains.
    const double o = -c * x;
    t.rhs += g * o;
    // Accounts for the term of a, which the following merge drops without counting because a is
    // already marked as eliminated.
    --t.lin_count;
    st = gcagg_merge_linear_terms(env, m, pt.lin, pt.lin_cols, pt.lin_coefs, target, o);
    if (!st && pt.quad > 0) st = gcagg_merge_quad_terms(env, m, pt.quad, pt.quad_first, pt.quad_second, pt.quad_coefs,
                                                        target, o);
  }
  // Quadratic occurrences of a.
  for (AggQuadTerm **link = &t.quad; !st && *link;) {
    AggQuadTerm *q = *link;
    if (q->first != a && q->second != a) {
      // The address of the link is kept, not the term before it, so that unlinking works the same
      // at the head of the list and inside it.
      link = &q->next_row;
      continue;
    }
    *link = q->next_row;
    const double qc = q->coef;
    const bool square = q->first == q->second;
    const int v = q->first == a ? q->second : q->first;
    retire_quad(m, q);
    if (pt.quad > 0) {
      st = -1;  // the choices never pair these; kept as a guard
      break;
    }
    const double w = -qc * x;
    if (std::fabs(g) > kObjTiny) {
      // With a = x * (g - L), L being the other linear terms of the pivot row, qc * a * a expands
      // to qc * x * x * (g * g - 2g * L + L * L). The constant moves to the right-hand side and so
      // changes sign; for qc = 3, x = 0.5, g = 4 it lowers t.rhs by 12.
      if (square) {
        t.rhs += w * g * g * x;
        st = gcagg_merge_linear_terms(env, m, pt.lin, pt.lin_cols, pt.lin_coefs, target, 2 * w * g * x);
      } else {
        const int32_t vc = v;
        // For a product qc * a * v the constant g of the pivot row leaves a linear term in v with
        // coefficient qc * g * x.
        const double one = qc * g * x;
        st = gcagg_merge_linear_terms(env, m, 1, &vc, &one, target, 1.0);
      }
    }
    if (!st && pt.lin > 0) {
      // L * L has lin squared products, the product with v just lin. Three terms give 9 triplets,
      // which sort_quad reduces to 6 by joining (i, j) with (j, i). The cast comes before the
      // multiplication to keep it in 64 bits.
      const int64_t cnt = square ? static_cast<int64_t>(pt.lin) * pt.lin : pt.lin;
      int32_t *f = mem_alloc_n<int32_t>(env, cnt), *s = mem_alloc_n<int32_t>(env, cnt);
      double *cf = mem_alloc_n<double>(env, cnt);
      QuadEntry *scratch = mem_alloc_n<QuadEntry>(env, cnt);
      if (!f || !s || !cf || !scratch) st = VRNERR_NO_MEMORY;
      int64_t k = 0;
      for (int i = 0; !st && i < pt.lin; ++i) {
        if (square) {
          for (int j = 0; j < pt.lin; ++j) {
            f[k] = std::min(pt.lin_cols[i], pt.lin_cols[j]);
            s[k] = std::max(pt.lin_cols[i], pt.lin_cols[j]);
            cf[k++] = qc * x * x * pt.lin_coefs[i] * pt.lin_coefs[j];
          }
        } else {
          f[k] = std::min(v, pt.lin_cols[i]);
          s[k] = std::max(v, pt.lin_cols[i]);
          cf[k++] = w * pt.lin_coefs[i];
        }
      }
      if (!st) {
        // Pairing with v or with each other does not produce the pairs in order, and the merge
        // depends on an increasing list without repeats.
        k = sort_quad(f, s, cf, k, scratch);
        st = gcagg_merge_quad_terms(env, m, k, f, s, cf, target, 1.0);
      }
      mem_free(env->allocator, &f);
      mem_free(env->allocator, &s);
      mem_free(env->allocator, &cf);
      mem_free(env->allocator, &scratch);
    }
    link = &t.quad;  // the merges may have relinked the list: walk it again
  }
  if (st) return st;
  // A linear equality that became a quadratic equality needs a column.
  if (!had_quad && t.quad_count > 0 && t.sense == 'E' && target != 0) {
    uint64_t work = 0;
    const int col = gcagg_choose_column(m, target, nullptr, &work);
    clk_charge(env_counter(env), work);
    if (col < 0) return VRNERR_Q_NOT_POS_DEF;
    // Without a heap, as in the column phases, the row is checked but not queued. The key follows
    // the same rule as node_key.
    if (heap) {
      const double key = m->cols[col].status == AGG_SLACK ? 0.0 : fill_estimate(t, m->cols[col]);
      st = util_insert_indexed_heap(env, heap, target, key);
    }
  }
  return st;
}

// ---------------------------------------------------------------------------
// Elimination

int gcagg_eliminate(Environment *env, AggModel *m, int node, int a, vrnlp *lp, IndexedHeap *heap, double pivot) {
  // Removes column a through row node, where pivot is a's coefficient there and must not be 0. A
  // slack leaves its row behind as an inequality; for other columns the row is used up and its
  // expression goes into the rows that contain a. A definition is registered in both cases.
  const double x = 1.0 / pivot;
  // Pairs are recorded in the order of elimination. A column is eliminated at most once, so the
  // ncols + 1 entries allocated by presolve_recorded suffice.
  if (AggOrigins *o = m->origins) {
    o->elim_node[o->count] = node;
    o->elim_col[o->count++] = a;
  }
  m->terms.node = -1;  // the rows changed since the last collection
  AggRow &r = m->rows[node];
  AggColumn &col = m->cols[a];
  uint64_t work = 0;
  int st = 0;
  if (col.status == AGG_SLACK) {
    // The row keeps the other columns as an inequality: a's bound becomes the
    // row's limit.
    col.status = AGG_ELIMINATED;
    // The definition must be taken before the row is scaled below: it multiplies by x itself, and
    // a scaled row would have the factor applied twice.
    st = register_definition(env, m, lp, node, a, x);
    if (st) return st;
    for (AggLinearTerm *t = r.lin; t; t = t->next_row, ++work) t->coef *= x;
    for (AggQuadTerm *q = r.quad; q; q = q->next_row, ++work) q->coef *= x;
    r.rhs *= x;
    --r.lin_count;
    const double lb = lp->data->lb[a], ub = lp->data->ub[a];
    // After the scaling the row reads a + rest = rhs. From a >= lb follows rest <= rhs - lb, and
    // from a <= ub follows rest >= rhs - ub. With a + 2b = 8 and a >= 3 the row becomes 2b <= 5.
    if (lb > -kInfBound) {
      r.sense = 'L';
      r.rhs -= lb;
    } else {
      r.sense = 'G';
      r.rhs -= ub;
    }
  } else {
    // Set before the substitutions, so that the walks below skip the pivot row and later choices
    // and the write-back pass over it.
    r.flag = 1;
    col.status = AGG_ELIMINATED;
    st = register_definition(env, m, lp, node, a, x);
    if (st) return st;
    for (AggLinearTerm *t = col.lin; !st && t;) {
      AggLinearTerm *next = t->next_col;  // t itself may go back to the pool
      ++work;
      const int row = t->row;
      // A row can hold a in linear and in quadratic terms, but gcagg_substitute_row is to be
      // entered once per pivot. Node serves as the mark because a row with flag 1 is not used as a
      // pivot again.
      if (m->rows[row].flag != 1 && row != node && m->row_tag[row] != node) {
        m->row_tag[row] = node;
        st = gcagg_substitute_row(env, m, a, node, row, heap, x);
      }
      t = next;
    }
    for (int side = 0; !st && side < 2; ++side) {
      for (AggQuadTerm *q = side == 0 ? col.first : col.second; !st && q;) {
        // The link is read before the substitution by habit of the linear walk; retired terms keep
        // their links too, so the rest of the list stays reachable. Both lists are needed, as a
        // may be the smaller or the larger column of a pair.
        AggQuadTerm *next = side == 0 ? q->next_first : q->next_second;
        ++work;
        const int row = q->row;
        if (row >= 0 && m->rows[row].flag != 1 && m->row_tag[row] != node) {
          m->row_tag[row] = node;
          st = gcagg_substitute_row(env, m, a, node, row, heap, x);
        }
        q = next;
      }
    }
  }
  // Terms of a stay in the pools until they are freed; its lists are dead.
  col.first = col.second = nullptr;
  col.first_count = col.second_count = 0;
  clk_charge(env_counter(env), work);
  return st;
}

// ---------------------------------------------------------------------------
// Drivers

namespace {

// Priority of a row in the heap: 0 for a slack, which causes no fill, otherwise the estimate at
// this moment. It is not updated when rows change later.
double node_key(const AggModel *m, int node, int col) {
  return m->cols[col].status == AGG_SLACK ? 0.0 : fill_estimate(m->rows[node], m->cols[col]);
}

// The message of 5002 naming the quadratic constraint of node (at most 255
// characters of it).
void report_not_psd(Environment *env, vrnlp *lp, const AggModel *m, int node) {
  char buffer[40];
  // Prefers the quadratic constraint the row stems from, then the node's own name, then c with the
  // node number. The last agrees with the default row names, since node 1 is the first row.
  const int q = node >= 0 && node < m->nnodes ? m->rows[node].qc_index : -1;
  const char *name = nullptr;
  if (q >= 0) name = qc_get_qconstr_name(lp, q, buffer);
  else if (m->names && node >= 0) name = util_get_name(m->names, node);
  if (!name) {
    std::snprintf(buffer, sizeof(buffer), "c%lld", static_cast<long long>(node));
    name = buffer;
  }
  char shown[256];
  std::snprintf(shown, sizeof(shown), "%s", name);
  msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_Q_NOT_POS_DEF), shown);
}

}  // namespace

// Works in two stages that share one heap: first rows with quadratic terms and sense 'E' are
// solved, then columns begin .. limit - 1 are eliminated where a row allows it. With begin = limit
// the second stage is skipped. A row of the first stage without a usable column is an error, a
// column of the second stage without a usable row is merely left.
int gcagg_eliminate_all(AggModel *m, Environment *env, vrnlp *lp, int begin, int limit) {
  int st = 0;
  IndexedHeap *heap = util_create_indexed_heap(env, m->nnodes > 0 ? m->nnodes : 1, &st);
  if (!heap) return st ? st : VRNERR_NO_MEMORY;
  uint64_t work = 0;
  int failing = -1;
  // Row phases: every quadratic equality loses a column.
  for (int i = 0; !st && i < m->nnodes; ++i) {
    const AggRow &r = m->rows[i];
    if (r.quad_count <= 0 || r.flag != 0 || r.sense != 'E') continue;
    const int c = gcagg_choose_column(m, i, nullptr, &work);
    if (c < 0) {
      st = VRNERR_Q_NOT_POS_DEF;
      failing = i;
      break;
    }
    st = util_insert_indexed_heap(env, heap, i, node_key(m, i, c));
  }
  while (!st && heap->count > 0) {
    const int i = heap->heap[0];
    util_remove_indexed_heap(heap, i, kNoKey);
    const AggRow &r = m->rows[i];
    // The conditions are tested again because eliminations since the insertion may have used up
    // the row or changed it.
    if (r.quad_count <= 0 || r.flag != 0 || r.sense != 'E') continue;
    double coef = 0;
    // The choice made at insertion served only for the key. Counts and statuses have moved on, so
    // the column and its coefficient are determined afresh.
    const int c = gcagg_choose_column(m, i, &coef, &work);
    if (c < 0) {
      st = VRNERR_Q_NOT_POS_DEF;
      failing = i;
      break;
    }
    // The heap goes along so that linear equalities that turn quadratic through this substitution
    // are queued and solved in the same loop.
    st = gcagg_eliminate(env, m, i, c, lp, heap, coef);
    if (st == VRNERR_Q_NOT_POS_DEF) failing = i;
  }
  // Column phases.
  if (!st && begin < limit) {
    util_clear_indexed_heap(heap);
    for (int b = begin; !st && b < limit; ++b) {
      const int s = m->cols[b].status;
      if (s == AGG_FROZEN || s == AGG_ELIMINATED) continue;
      const int r = gcagg_choose_row(m, b, nullptr, &work);
      if (r < 0) continue;
      // Same formula as fill_estimate, here for the best row of the column at this moment.
      const double key = s == AGG_SLACK
                             ? 0.0
                             : (static_cast<double>(m->rows[r].lin_count) - 1 +
                                static_cast<double>(m->rows[r].quad_count) - 1) *
                                   (static_cast<double>(m->cols[b].lin_count) - 1);
      st = util_insert_indexed_heap(env, heap, b, key);
    }
    while (!st && heap->count > 0) {
      const int b = heap->heap[0];
      util_remove_indexed_heap(heap, b, kNoKey);
      if (m->cols[b].status == AGG_ELIMINATED || m->cols[b].status == AGG_FROZEN) continue;
      double coef = 0;
      const int r = gcagg_choose_row(m, b, &coef, &work);
      if (r < 0) continue;
      // No heap is passed: it now holds column numbers, and gcagg_substitute_row would insert a
      // node number among them.
      st = gcagg_eliminate(env, m, r, b, lp, nullptr, coef);
      if (st == VRNERR_Q_NOT_POS_DEF) failing = r;
    }
  }
  util_free_indexed_heap(env, &heap);
  clk_charge(env_counter(env), work);
  if (st == VRNERR_Q_NOT_POS_DEF) {
    report_not_psd(env, lp, m, failing);
    // The sign is turned once the message has gone out, which sets this case apart from statuses
    // that have not been reported.
    return -VRNERR_Q_NOT_POS_DEF;
  }
  return st;
}

// ---------------------------------------------------------------------------
// Writing back

namespace {

const char *node_name(const AggModel *m, int node) { return m->names ? util_get_name(m->names, node) : nullptr; }

// Q of the objective node by columns: a square c gives 2c on the diagonal,
// c on (i, k) gives c at (i, k) and (k, i).
int write_quadratic_objective(Environment *env, vrnlp *lp, int n, const AggTermBuffer &o) {
  // Builds the full symmetric matrix in two passes, counting and then filling. An empty buffer
  // gives a matrix without entries, which gcagg_write_back uses to clear the old objective. As an
  // example, 2 x0 * x0 + x0 * x1 is stored as 4 at (0, 0) and 1 at (0, 1) and (1, 0).
  int32_t *cnt = mem_alloc_n<int32_t>(env, n > 0 ? n : 1);
  int64_t *beg = mem_alloc_n<int64_t>(env, n + 1);
  const int64_t room = 2 * o.quad > 0 ? 2 * o.quad : 1;
  int32_t *ind = mem_alloc_n<int32_t>(env, room);
  double *val = mem_alloc_n<double>(env, room);
  int st = (!cnt || !beg || !ind || !val) ? VRNERR_NO_MEMORY : 0;
  if (!st) {
    for (int j = 0; j < n; ++j) cnt[j] = 0;
    for (int64_t k = 0; k < o.quad; ++k) {
      ++cnt[o.quad_first[k]];
      if (o.quad_first[k] != o.quad_second[k]) ++cnt[o.quad_second[k]];
    }
    beg[0] = 0;
    for (int j = 0; j < n; ++j) beg[j + 1] = beg[j] + cnt[j];
    // The counts have become start positions and are now reused as fill cursors. When all entries
    // are placed they equal the counts again, as qp_copy_quad needs them.
    for (int j = 0; j < n; ++j) cnt[j] = 0;
    auto put = [&](int col, int row, double v) {
      const int64_t p = beg[col] + cnt[col]++;
      ind[p] = row;
      val[p] = v;
    };
    for (int64_t k = 0; k < o.quad; ++k) {
      const int i = o.quad_first[k], j = o.quad_second[k];
      if (i == j) {
        put(i, i, 2 * o.quad_coefs[k]);
      } else {
        put(i, j, o.quad_coefs[k]);
        put(j, i, o.quad_coefs[k]);
      }
    }
    st = qp_copy_quad(env, lp, beg, cnt, ind, val);
  }
  mem_free(env->allocator, &cnt);
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

int add_quadratic_constraint(Environment *env, vrnlp *lp, const AggTermBuffer &o, double rhs, char sense,
                             const char *name) {
  return qc_add_qconstr(env, lp, o.lin, o.quad, rhs, sense, o.lin_cols, o.lin_coefs, o.quad_first, o.quad_second,
                        o.quad_coefs, name);
}

}  // namespace

// Empties the problem of objective, rows and quadratic constraints and adds the model's remaining
// nodes anew. The columns are not deleted, so column numbers keep their meaning for the
// definitions and for everything else that refers to them.
int gcagg_write_back(AggModel *m, Environment *env, vrnlp *lp) {
  int st = lp_flush_change_cache(env, lp, 0);
  if (st) return st;
  const int n = lp->data->ncols;
  uint64_t work = 0;
  // The objective and every row and quadratic constraint go.
  int32_t *all = mem_alloc_n<int32_t>(env, n > 0 ? n : 1);
  double *zero = mem_alloc_n<double>(env, n > 0 ? n : 1);
  if (!all || !zero) st = VRNERR_NO_MEMORY;
  for (int j = 0; !st && j < n; ++j) {
    all[j] = j;
    zero[j] = 0;
  }
  // All linear coefficients are zeroed first because the later lp_chg_obj lists only the columns
  // that still have a term; others would keep their old cost.
  if (!st && n > 0) st = lp_chg_obj(env, lp, n, all, zero);
  if (!st && qp_get_num_qpnz(env, lp, &st) > 0 && !st) {
    AggTermBuffer none{};
    st = write_quadratic_objective(env, lp, n, none);
  }
  if (!st && lp->data->nrows > 0) st = lp_del_rows(env, lp, 0, lp->data->nrows - 1);
  if (!st) {
    const int nqc = qc_get_num_qconstrs(env, lp);
    if (nqc > 0) st = qc_del_qconstrs(env, lp, 0, nqc - 1, 1);
  }
  // Linear rows are gathered and added in one call, in node order.
  int64_t total_lin = 0;
  int nlin_rows = 0;
  // Counts quadratic nodes as well, so the arrays may be larger than the linear rows require. The
  // added 1 below avoids requests for zero elements.
  for (int i = 1; i < m->nnodes; ++i) {
    if (m->rows[i].flag == 1) continue;
    for (const AggLinearTerm *t = m->rows[i].lin; t; t = t->next_row) total_lin += eliminated(m, t->col) ? 0 : 1;
    ++nlin_rows;
  }
  double *rhs = mem_alloc_n<double>(env, nlin_rows + 1);
  char *sense = mem_alloc_n<char>(env, nlin_rows + 1);
  int64_t *rbeg = mem_alloc_n<int64_t>(env, nlin_rows + 1);
  int32_t *rind = mem_alloc_n<int32_t>(env, total_lin + 1);
  double *rval = mem_alloc_n<double>(env, total_lin + 1);
  const char **rname = mem_alloc_n<const char *>(env, nlin_rows + 1);
  int32_t *ranged = mem_alloc_n<int32_t>(env, nlin_rows + 1);
  double *range = mem_alloc_n<double>(env, nlin_rows + 1);
  if (!st && (!rhs || !sense || !rbeg || !rind || !rval || !rname || !ranged || !range)) st = VRNERR_NO_MEMORY;
  int rows = 0, nranged = 0, quads = 0;
  int64_t nz = 0;
  // The buffer may still hold a row as it was before the last substitutions.
  m->terms.node = -1;
  bool named = false;
  AggOrigins *origins = m->origins;
  for (int i = 0; !st && i < m->nnodes; ++i) {
    const AggRow &r = m->rows[i];
    if (origins) {
      // Preset for each node and overwritten below if the node is written, so used-up rows keep
      // this mark.
      origins->dest[i] = kAggNodeEliminated;
      origins->ranged[i] = 0;
    }
    if (r.flag == 1) continue;
    st = collect_terms(env, m, i, &m->terms);
    const AggTermBuffer &o = m->terms;
    work += static_cast<uint64_t>(o.lin + o.quad) + 1;
    const char *name = node_name(m, i);
    if (st) {
    } else if (r.sense == 'O') {
      if (o.lin > 0) st = lp_chg_obj(env, lp, o.lin, o.lin_cols, o.lin_coefs);
      if (!st && o.quad > 0) st = write_quadratic_objective(env, lp, n, o);
      if (!st && std::fabs(r.rhs) > kTiny) {
        // A continuous column, typed as such in a mixed-integer problem so
        // that its column types keep the column count.
        const double obj = -r.rhs, one = 1.0;
        st = lp_new_cols(env, lp, 1, &obj, &one, &one, lp_is_mip(lp) ? "C" : nullptr, nullptr);
      }
    } else if (o.quad > 0 && r.sense == 'R') {
      // Quadratic destinations are stored as complements, ~0 = -1, ~1 = -2, so the sign tells them
      // from linear rows. For a range this is the first of two neighbouring constraints, which is
      // why quads advances by 2.
      if (origins) origins->dest[i] = ~quads, origins->ranged[i] = 1;
      quads += 2;
      // A range with quadratic terms is split into two constraints. The range value may be
      // negative, hence min and max: rhs 10 with range -4 gives >= 6 and <= 10. The name goes to
      // the first one alone.
      st = add_quadratic_constraint(env, lp, o, std::min(r.rhs, r.rhs + r.range), 'G', name);
      if (!st) st = add_quadratic_constraint(env, lp, o, std::max(r.rhs, r.rhs + r.range), 'L', nullptr);
    } else if (o.quad > 0) {
      if (origins) origins->dest[i] = ~quads;
      ++quads;
      st = add_quadratic_constraint(env, lp, o, r.rhs, r.sense, name);
    } else {
      if (origins) origins->dest[i] = rows;
      rhs[rows] = r.rhs;
      sense[rows] = r.sense;
      rbeg[rows] = nz;
      // Borrowed from the model's name set, which must therefore outlive the lp_add_rows call; the
      // callers free the model after the write-back.
      rname[rows] = name;
      named = named || name != nullptr;
      if (r.sense == 'R') {
        ranged[nranged] = rows;
        range[nranged++] = r.range;
      }
      for (int k = 0; k < o.lin; ++k) {
        rind[nz] = o.lin_cols[k];
        rval[nz++] = o.lin_coefs[k];
      }
      ++rows;
    }
  }
  if (!st && rows > 0) {
    // Ranges were recorded by position among the new rows and are shifted to row numbers of the
    // problem. They are set by a separate call once the rows exist.
    const int first = lp->data->nrows;
    st = lp_add_rows(env, lp, 0, rows, nz, rhs, sense, rbeg, rind, rval, nullptr, named ? rname : nullptr);
    for (int k = 0; k < nranged; ++k) ranged[k] += first;
    if (!st && nranged > 0) st = lp_chg_rngval(env, lp, nranged, ranged, range);
  }
  // The eliminated columns stay, fixed at 0.
  int fixed = 0;
  // The arrays all and zero are free for reuse here, as the objective was cleared long before.
  // Each eliminated column gets one entry with 'B' and 0, which sets both of its bounds.
  for (int j = 0; !st && j < m->ncols; ++j)
    if (eliminated(m, j)) all[fixed++] = j;
  if (!st && fixed > 0) {
    char *letters = mem_alloc_n<char>(env, fixed);
    if (!letters) st = VRNERR_NO_MEMORY;
    for (int k = 0; !st && k < fixed; ++k) {
      letters[k] = 'B';
      zero[k] = 0;
    }
    if (!st) st = lp_chg_bounds(env, lp, fixed, all, letters, zero);
    mem_free(env->allocator, &letters);
  }
  if (!st) st = lp_flush_change_cache(env, lp, 0);
  // Reached on failures too, so each array requested above is given back on one path. The list
  // holds the addresses of the pointers, because mem_free takes the slot.
  for (void *p : {static_cast<void *>(&all), static_cast<void *>(&zero), static_cast<void *>(&rhs),
                  static_cast<void *>(&sense), static_cast<void *>(&rbeg), static_cast<void *>(&rind),
                  static_cast<void *>(&rval), static_cast<void *>(&rname), static_cast<void *>(&ranged),
                  static_cast<void *>(&range)})
    mem_free(env->allocator, p);
  clk_charge(env_counter(env), work + 2u * static_cast<uint64_t>(n));
  return st;
}

// ---------------------------------------------------------------------------
// Definitions as auxiliary-column handlers

// An eliminated column is fixed at 0 in the aggregated problem: that is its
// value there, whatever value its definition gives it in the caller's.
int gcagg_definition_fill(Environment *, void *data, double *x, int *) {
  x[static_cast<const AggDefinition *>(data)->column] = 0;
  return 0;
}

int gcagg_definition_recompute(Environment *env, void *data, double *x) {
  // Evaluates rhs minus the linear and quadratic terms at x: with a = 3 - 2b and b = 1 it stores
  // 1. The other columns must already hold their final values, including those eliminated after
  // this one, whose own definitions have to be evaluated first.
  const auto *d = static_cast<const AggDefinition *>(data);
  double v = d->rhs;
  for (int k = 0; k < d->lin_count; ++k) v -= d->lin_coefs[k] * x[d->lin_cols[k]];
  for (int64_t k = 0; k < d->quad_count; ++k) v -= d->quad_coefs[k] * x[d->quad_first[k]] * x[d->quad_second[k]];
  x[d->column] = v;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(d->lin_count) + 4u * static_cast<uint64_t>(d->quad_count));
  return 0;
}

void gcagg_definition_release(Environment *env, void **data_p) { mem_free(env->allocator, data_p); }

// ---------------------------------------------------------------------------
// Entries

int gcagg_applies(Environment *env, vrnlp *lp) {
  // One quadratic constraint with sense 'E' is enough for the aggregation to apply.
  const int nqc = qc_get_num_qconstrs(env, lp);
  if (nqc <= 0 || !lp->qconstrs) return 0;
  for (int q = 0; q < nqc; ++q)
    if (lp->qconstrs->items[q]->sense == 'E') return 1;
  return 0;
}

// Gives 1 for the epigraph case, 0 when some quadratic constraint is an equality and -1 when there
// is nothing to do. The first two values are passed on unchanged as the epigraph argument of
// gcagg_presolve.
int gcagg_presolve_mode(const vrnlp *lp) {
  if (!lp_is_valid(lp) || !(lp_is_qp(lp) || lp_is_qcp(lp)) || !lp->qconstrs) return -1;
  // A mixed-integer problem whose objective is one epigraph column of its
  // single quadratic constraint loses that column and constraint.
  if (lp_is_mip(lp) && lp_is_qcp_epigraph(lp, nullptr)) return 1;
  for (int q = 0; q < lp->qconstrs->count; ++q)
    if (lp->qconstrs->items[q]->sense == 'E') return 0;
  return -1;
}

int gcagg_aggregate_search_copy(Environment *env, vrnlp *copy, int mode) {
  // Eliminating releases every attachment: a copy whose reformulation left
  // definitions of its own is searched as it is.
  if (mode < 0 || copy->attachments) return 0;
  return gcagg_presolve(env, copy, mode);
}

int gcagg_recompute_definitions(Environment *env, vrnlp *copy, double *x) {
  // The address of kDefinitionHandler selects the definitions registered in this file, so handlers
  // of other kinds are not run.
  return gc_recompute_aux_columns_of(env, copy, &kDefinitionHandler, x);
}

namespace {

// gcagg_presolve, with the origins of the nodes and columns recorded into
// origins when it is set.
int presolve_recorded(Environment *env, vrnlp *lp, int epigraph, AggOrigins *origins) {
  // Old definitions go first because the elimination registers new ones on the same problem.
  // Scaling is removed before the model copies any coefficient.
  gc_free_aux_handlers(env, lp);
  int st = lp_remove_scaling(env, lp);
  AggModel model;
  // Lets gcagg_free_model run at the end even when an earlier step failed and the model was never
  // built.
  std::memset(&model, 0, sizeof(model));
  if (!st) st = gcagg_build_model(&model, env, lp);
  AggModel *m = &model;
  if (!st && origins) {
    // The arrays belong to the caller's origins, also after a failure, and are released by
    // gcagg_free_origins. dest and ranged get their contents in gcagg_write_back, the other two
    // during elimination.
    origins->nodes = m->nnodes;
    origins->rows = m->nrows;
    origins->count = 0;
    origins->dest = mem_alloc_n<int32_t>(env, std::max(m->nnodes, 1));
    origins->ranged = mem_alloc_n<int8_t>(env, std::max(m->nnodes, 1));
    origins->elim_node = mem_alloc_n<int32_t>(env, std::max(m->ncols + 1, 1));
    origins->elim_col = mem_alloc_n<int32_t>(env, std::max(m->ncols + 1, 1));
    if (!origins->dest || !origins->ranged || !origins->elim_node || !origins->elim_col) st = VRNERR_NO_MEMORY;
    m->origins = origins;
  }
  if (!st && epigraph) {
    int node = -1;
    for (int i = 0; i < m->nnodes && node < 0; ++i)
      if (m->rows[i].quad_count > 0) node = i;
    // The first linear term of the objective is taken as the epigraph column. A quadratic term in
    // the objective itself would make node 0 and skip this step.
    const AggLinearTerm *zt = m->rows[0].lin;
    if (node > 0 && zt) {
      const int z = zt->col;
      double a = 0;
      for (const AggLinearTerm *t = m->rows[node].lin; t; t = t->next_row)
        if (t->col == z) a += t->coef;
      if (a != 0) {
        // The bounding constraint defines z: eliminated through it whatever
        // z's status was.
        m->rows[node].sense = 'E';
        // Together with the sense set above, this leads gcagg_eliminate past its slack branch to a
        // full substitution. Minimising z with x * x + y * y - z <= 0 has a = -1, and the
        // objective becomes x * x + y * y.
        m->cols[z].status = AGG_FREE;
        st = gcagg_eliminate(env, m, node, z, lp, nullptr, a);
      }
    }
  }
  // Both limits are ncols, which leaves out the column phases: only quadratic equalities are
  // solved here.
  if (!st) st = gcagg_eliminate_all(m, env, lp, m->ncols, m->ncols);
  if (!st) st = gcagg_write_back(m, env, lp);
  gcagg_free_model(env, m);
  return st;
}

}  // namespace

int gcagg_presolve(Environment *env, vrnlp *lp, int epigraph) { return presolve_recorded(env, lp, epigraph, nullptr); }

int gcagg_eliminate_equalities(Environment *env, vrnlp *copy, AggOrigins *origins) {
  // Zeroed first so that gcagg_free_origins can be called even if the presolve fails before
  // allocating.
  std::memset(origins, 0, sizeof(*origins));
  return presolve_recorded(env, copy, 0, origins);
}

void gcagg_free_origins(Environment *env, AggOrigins *origins) {
  mem_free(env->allocator, &origins->dest);
  mem_free(env->allocator, &origins->ranged);
  mem_free(env->allocator, &origins->elim_node);
  mem_free(env->allocator, &origins->elim_col);
  origins->nodes = origins->count = 0;
}

int gcagg_aggregate_vars(Environment *env, vrnlp *lp, int begin, int end, const char *excluded) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if ((st = env_check(env, lp)) != 0) return st;
  // The columns are the half-open range begin .. end - 1 (end may pass the
  // last column); a negative begin or an end before begin is refused.
  if (begin < 0 || end < begin) return VRNERR_INDEX_RANGE;
  gc_free_aux_handlers(env, lp);
  st = lp_flush_change_cache(env, lp, 0);
  // Taken after the flush, so that it uses the current number of columns. If begin lies at or
  // beyond it, gcagg_eliminate_all skips its column phases.
  const int limit = std::min(lp->data->ncols, end);
  if (!st) st = lp_remove_scaling(env, lp);
  AggModel model;
  std::memset(&model, 0, sizeof(model));
  if (!st) st = gcagg_build_model(&model, env, lp);
  // An excluded row gets a flag that is neither 0 nor 1: it cannot serve as a pivot, but it still
  // receives substitutions and is written back.
  if (!st && excluded)
    for (int i = 0; i < model.nrows; ++i)
      if (excluded[i]) model.rows[i + 1].flag = -4;
  if (!st) st = gcagg_eliminate_all(&model, env, lp, begin, limit);
  if (!st) st = gcagg_write_back(&model, env, lp);
  gcagg_free_model(env, &model);
  // The definitions cannot be used later: the problem keeps no link to its
  // former rows.
  gc_free_aux_handlers(env, lp);
  return st;
}
