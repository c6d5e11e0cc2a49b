// cone_setup: builds the MIP's cone list from the quadratic constraints of its
// node QCP (see cone_list.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/records/cone_list.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

namespace {

// The rows of a column-wise matrix with exactly two entries, with their two
// columns and values; the entry count of every column.
struct TwoEntryRows {
  int32_t *count = nullptr;  // [nrows] entries of each row
  int32_t *col = nullptr;    // [2 nrows] the columns of a two-entry row
  double *val = nullptr;     // [2 nrows] their coefficients
};

int build_two_entry_rows(Environment *env, const ProblemData *d, TwoEntryRows *r, uint64_t *work) {
  const int m = d->nrows;
  r->count = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int32_t)));
  r->col = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(m) + 1);
  r->val = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(m) + 1);
  if (!r->count || !r->col || !r->val) return VRNERR_NO_MEMORY;
  for (int j = 0; j < d->ncols; ++j) {
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int i = d->matind[p];
      const int32_t c = r->count[i]++;
      if (c < 2) r->col[2 * i + c] = j, r->val[2 * i + c] = d->matval[p];
    }
    *work += static_cast<uint64_t>(d->matcnt[j]) + 1;
  }
  return 0;
}

void free_two_entry_rows(Environment *env, TwoEntryRows *r) {
  mem_free(env->allocator, &r->count);
  mem_free(env->allocator, &r->col);
  mem_free(env->allocator, &r->val);
}

// The column that stands for member j in the squared terms, and the factor of
// its square: when j's only matrix entry lies in a homogeneous two-entry
// equality a_j x_j + a_o x_o = 0, x_j = -(a_o / a_j) x_o and x_j^2 = r x_o^2.
// The other column is taken when it comes first or has entries elsewhere, so
// that two columns never stand for each other.
int linked_column(const ProblemData *d, const TwoEntryRows &r, int j, double *ratio) {
  *ratio = 1.0;
  if (d->matcnt[j] != 1) return j;
  const int i = d->matind[d->matbeg[j]];
  if (r.count[i] != 2 || d->sense[i] != 'E' || std::fabs(d->rhs[i]) >= 1e-10) return j;
  const int s = r.col[2 * i] == j ? 0 : 1;
  const int o = r.col[2 * i + 1 - s];
  const double aj = r.val[2 * i + s], ao = r.val[2 * i + 1 - s];
  if (o == j || !(o < j || d->matcnt[o] > 1) || std::fabs(ao) <= 1e-10 || aj == 0.0) return j;
  *ratio = (ao / aj) * (ao / aj);
  return o;
}

// The rows of a column-wise matrix, row-wise: start, columns and values.
struct RowCopy {
  int64_t *beg = nullptr;
  int32_t *col = nullptr;
  double *val = nullptr;
};

int build_row_copy(Environment *env, const ProblemData *d, RowCopy *r, uint64_t *work) {
  const int m = d->nrows;
  r->beg = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 2, sizeof(int64_t)));
  int64_t nz = 0;
  for (int j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
  r->col = mem_alloc_n<int32_t>(env, std::max<int64_t>(nz, 1));
  r->val = mem_alloc_n<double>(env, std::max<int64_t>(nz, 1));
  if (!r->beg || !r->col || !r->val) return VRNERR_NO_MEMORY;
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++r->beg[d->matind[p] + 2];
  for (int i = 0; i < m; ++i) r->beg[i + 2] += r->beg[i + 1];
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int64_t at = r->beg[d->matind[p] + 1]++;
      r->col[at] = j;
      r->val[at] = d->matval[p];
    }
  *work += 3u * static_cast<uint64_t>(nz) + 2u * static_cast<uint64_t>(m);
  return 0;
}

void free_row_copy(Environment *env, RowCopy *r) {
  mem_free(env->allocator, &r->beg);
  mem_free(env->allocator, &r->col);
  mem_free(env->allocator, &r->val);
}

// What makes a cone the encoding of a convex quadratic constraint: its head h
// and a member a tied by the equality r1 (h - a = V, the cone's coefficients
// -c and +c), and the head's defining equality r2 (v h + sum c_j x_j = b2)
// over other cone columns.  Then c (a^2 - h^2) = -c V (2h - V), and the cone
// reads  sum_others q x^2 + (2 c V / v) sum c_j x_j <= c V (2 b2 / v - V).
struct ConeRewrite {
  int r1 = -1, r2 = -1, a = -1;
  double V = 0, v = 0, c = 0;
  int mixed = 0, linear = 0;  // r2's entries in the cone (besides h) and outside it
};

// Finds the rewrite of cone k of l (its squared terms quad_cols /
// quad_coefs at cone_beg[k] ..); pos[] is -1 for every column and left so.
bool find_rewrite(const ProblemData *d, const TwoEntryRows &two, const RowCopy &rows, const MipConeList *l, int k,
                  int32_t *pos, ConeRewrite *rw, uint64_t *work) {
  const int64_t b = l->cone_beg[k], e = l->cone_beg[k + 1];
  const int h = l->quad_cols[b];
  if (l->quad_coefs[b] >= 0 || d->matcnt[h] < 2) return false;
  bool distinct = true;
  for (int64_t p = b; p < e; ++p) {
    if (pos[l->quad_cols[p]] >= 0) distinct = false;
    pos[l->quad_cols[p]] = static_cast<int32_t>(p);
  }
  auto clear = [&]() {
    for (int64_t p = b; p < e; ++p) pos[l->quad_cols[p]] = -1;
    *work += 2u * static_cast<uint64_t>(e - b);
  };
  if (!distinct) return clear(), false;
  // r1: the first two-entry equality of h over another cone column whose
  // coefficients cancel, as do the cone's coefficients of the two.
  double dh = 0;
  for (int64_t p = d->matbeg[h]; p < d->matbeg[h] + d->matcnt[h] && rw->r1 < 0; ++p) {
    const int i = d->matind[p];
    if (d->sense[i] != 'E' || two.count[i] != 2) continue;
    const int s = two.col[2 * i] == h ? 0 : 1;
    const int a = two.col[2 * i + 1 - s];
    if (a == h || pos[a] < 0) continue;
    const double ah = two.val[2 * i + s], aa = two.val[2 * i + 1 - s];
    if (std::fabs(ah + aa) >= 1e-10 || std::fabs(l->quad_coefs[b] + l->quad_coefs[pos[a]]) >= 1e-10 || ah == 0.0)
      continue;
    rw->r1 = i, rw->a = a, dh = ah;
  }
  *work += static_cast<uint64_t>(d->matcnt[h]);
  if (rw->r1 < 0) return clear(), false;
  // r2: among h's other equalities, the one with the most cone columns
  // besides h and a (the remaining one when h has two entries); it must not
  // name a, whose square the rewrite has already spent.
  int best = 0;
  for (int64_t p = d->matbeg[h]; p < d->matbeg[h] + d->matcnt[h]; ++p) {
    const int i = d->matind[p];
    if (i == rw->r1 || d->sense[i] != 'E') continue;
    int count = 0;
    bool names_a = false;
    for (int64_t q = rows.beg[i]; q < rows.beg[i + 1]; ++q) {
      const int j = rows.col[q];
      if (j == rw->a) names_a = true;
      if (j != h && j != rw->a && pos[j] >= 0) ++count;
    }
    *work += static_cast<uint64_t>(rows.beg[i + 1] - rows.beg[i]);
    if (names_a || count <= best) continue;
    best = count, rw->r2 = i;
    if (d->matcnt[h] == 2) break;
  }
  if (rw->r2 < 0) return clear(), false;
  for (int64_t q = rows.beg[rw->r2]; q < rows.beg[rw->r2 + 1]; ++q) {
    const int j = rows.col[q];
    if (j == h) rw->v = rows.val[q];
    else if (pos[j] >= 0) ++rw->mixed;
    else ++rw->linear;
  }
  rw->V = d->rhs[rw->r1] / dh;
  rw->c = l->quad_coefs[pos[rw->a]];
  clear();
  if (rw->v == 0.0) {
    *rw = ConeRewrite{};
    return false;
  }
  return true;
}

// Step 6 of the set-up: the cones that encode a convex quadratic constraint
// get their rewritten lists (squared, mixed and linear terms with a
// constant); the others keep their squared terms.  Nothing when no cone is
// rewritten.
int rewrite_quadratic_cones(Environment *env, const ProblemData *d, const TwoEntryRows &two, MipConeList *l,
                            uint64_t *work) {
  const int nc = l->ncones, n = d->ncols;
  MemBlock<int32_t> pos(env, std::max(n, 1));
  MemBlock<ConeRewrite> rw(env, std::max(nc, 1));
  if (!pos.p || !rw.p) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j) pos.p[j] = -1;
  RowCopy rows;
  int st = build_row_copy(env, d, &rows, work);
  uint64_t nsq = 0, nmix = 0, nlin = 0;
  int rewritten = 0;
  for (int k = 0; k < nc && !st; ++k) {
    rw.p[k] = ConeRewrite{};
    const uint64_t terms = static_cast<uint64_t>(l->cone_beg[k + 1] - l->cone_beg[k]);
    if (find_rewrite(d, two, rows, l, k, pos.p, &rw.p[k], work)) {
      ++rewritten;
      nsq += terms - static_cast<uint64_t>(rw.p[k].mixed) - 2u;
      nmix += static_cast<uint64_t>(rw.p[k].mixed);
      nlin += static_cast<uint64_t>(rw.p[k].linear);
    } else {
      rw.p[k] = ConeRewrite{};  // a partial find is no rewrite
      nsq += terms;
    }
  }
  if (st || rewritten == 0) {
    free_row_copy(env, &rows);
    return st;
  }
  // The mixed terms are gathered before the squared terms are packed over
  // the positions they are read from.
  MemBlock<int32_t> mcol(env, std::max<int64_t>(static_cast<int64_t>(nmix), 1));
  MemBlock<double> mquad(env, std::max<int64_t>(static_cast<int64_t>(nmix), 1));
  MemBlock<double> mlin(env, std::max<int64_t>(static_cast<int64_t>(nmix), 1));
  MemBlock<int64_t> qbeg(env, static_cast<int64_t>(nc) + 1);
  int64_t longest = 1;
  for (int k = 0; k < nc; ++k) longest = std::max(longest, l->cone_beg[k + 1] - l->cone_beg[k]);
  MemBlock<int32_t> kcol(env, longest);
  MemBlock<double> kval(env, longest);
  if (!mcol.p || !mquad.p || !mlin.p || !qbeg.p || !kcol.p || !kval.p) st = VRNERR_NO_MEMORY;
  if (!st) st = qc_add_mip_cone_rewritten_lists(env, l, nsq, nmix, nlin);
  int64_t w = 0, m = 0, li = 0;
  for (int k = 0; k < nc && !st; ++k) {
    const int64_t b = l->cone_beg[k], e = l->cone_beg[k + 1];
    const ConeRewrite &r = rw.p[k];
    qbeg.p[k] = w;
    l->mixed_beg[k] = m;
    l->lin_beg[k] = li;
    l->cone_rhs[k] = 0;
    if (r.r1 < 0) {
      for (int64_t p = b; p < e; ++p) l->quad_cols[w] = l->quad_cols[p], l->quad_coefs[w++] = l->quad_coefs[p];
      continue;
    }
    const int h = l->quad_cols[b];
    for (int64_t p = b; p < e; ++p) pos.p[l->quad_cols[p]] = static_cast<int32_t>(p);
    const double f = 2 * r.c * r.V / r.v;
    for (int64_t q = rows.beg[r.r2]; q < rows.beg[r.r2 + 1]; ++q) {
      const int j = rows.col[q];
      if (j == h) continue;
      if (pos.p[j] >= 0) {
        mcol.p[m] = j, mquad.p[m] = l->quad_coefs[pos.p[j]], mlin.p[m++] = f * rows.val[q];
        pos.p[j] = -2;  // leaves the squared terms
      } else {
        l->lin_cols[li] = j, l->lin_coefs[li++] = f * rows.val[q];
      }
    }
    l->cone_rhs[k] = r.c * r.V * (2 * d->rhs[r.r2] / r.v - r.V);
    pos.p[h] = pos.p[r.a] = -2;
    // The kept squared terms, noted before the packing writes over them.
    int kept = 0;
    for (int64_t p = b; p < e; ++p) {
      const int j = l->quad_cols[p];
      if (pos.p[j] != -2) kcol.p[kept] = j, kval.p[kept++] = l->quad_coefs[p];
      pos.p[j] = -1;
    }
    for (int t = 0; t < kept; ++t) l->quad_cols[w] = kcol.p[t], l->quad_coefs[w++] = kval.p[t];
    *work += 6u * static_cast<uint64_t>(e - b) + 4u * static_cast<uint64_t>(rows.beg[r.r2 + 1] - rows.beg[r.r2]);
  }
  if (!st) {
    qbeg.p[nc] = w;
    l->mixed_beg[nc] = m;
    l->lin_beg[nc] = li;
    for (int k = 0; k <= nc; ++k) l->quad_beg[k] = qbeg.p[k];
    for (int64_t t = 0; t < m; ++t)
      l->mixed_cols[t] = mcol.p[t], l->mixed_quad[t] = mquad.p[t], l->mixed_lin[t] = mlin.p[t];
  }
  free_row_copy(env, &rows);
  return st;
}

}  // namespace

int qc_setup_mip_cones(Environment *env, vrnlp *node_qcp, MipObject *mip) {
  mip_set_cone_data(env, mip, nullptr);
  const QconstrSet *set = node_qcp->qconstrs;
  const int ncones = set ? set->count : 0;
  const ProblemData *d = node_qcp->data;
  uint64_t nterms = 0, work = 0;
  for (int k = 0; k < ncones; ++k) {
    // Only cones are approximated by tangent cuts.
    if (!qc_in_cone_form(set->items[k])) return VRNERR_UNSUPPORTED_OPERATION;
    nterms += static_cast<uint64_t>(set->items[k]->qnz);
  }
  MipConeList *l = nullptr;
  int st = qc_create_mip_cone_list(env, &l, d->ncols, ncones, nterms);
  if (st) return st;
  // Members in the constraint's order, the head swapped to the front.
  int64_t pos = 0;
  for (int k = 0; k < ncones; ++k) {
    const Qconstr *c = set->items[k];
    const double s = c->sense == 'L' ? 1.0 : -1.0;
    l->cone_beg[k] = pos;
    for (int64_t t = 0; t < c->qnz; ++t) {
      l->cone_cols[pos + t] = c->qrow[t];
      l->cone_coefs[pos + t] = s * c->qval[t];
    }
    const int64_t h = qc_cone_head_term(c);
    if (h > 0) {
      std::swap(l->cone_cols[pos], l->cone_cols[pos + h]);
      std::swap(l->cone_coefs[pos], l->cone_coefs[pos + h]);
    }
    pos += c->qnz;
    work += 2 * static_cast<uint64_t>(c->qnz) + 1;
  }
  l->cone_beg[ncones] = pos;
  if (ncones > 0) {
    TwoEntryRows rows;
    st = build_two_entry_rows(env, d, &rows, &work);
    if (!st) {
      for (int64_t m = 0; m < pos; ++m) {
        double r = 1.0;
        l->quad_cols[m] = linked_column(d, rows, l->cone_cols[m], &r);
        l->quad_coefs[m] = l->cone_coefs[m] * r;
      }
      work += 4 * static_cast<uint64_t>(pos);
    }
    if (!st) st = rewrite_quadratic_cones(env, d, rows, l, &work);
    free_two_entry_rows(env, &rows);
    if (!st) st = qc_fill_mip_cone_incidence(env, l);
  }
  clk_charge(env_counter(env), work);
  if (st) {
    qc_free_mip_cone_list(env, &l);
    return st;
  }
  mip_set_cone_data(env, mip, l);
  return 0;
}

void qc_raise_cone_heads(const MipConeList *l, double *x, int n) {
  for (int k = 0; l && k < l->ncones; ++k) {
    const int64_t b = l->cone_beg[k], e = l->cone_beg[k + 1];
    if (b == e || l->cone_coefs[b] >= 0 || l->cone_cols[b] >= n) continue;
    double sum = 0;
    bool inside = true;
    for (int64_t p = b + 1; p < e && inside; ++p) {
      inside = l->cone_cols[p] < n;
      if (inside) sum += l->cone_coefs[p] * x[l->cone_cols[p]] * x[l->cone_cols[p]];
    }
    const double need = std::sqrt(sum / -l->cone_coefs[b]);
    if (inside && x[l->cone_cols[b]] < need) x[l->cone_cols[b]] = need;
  }
}
