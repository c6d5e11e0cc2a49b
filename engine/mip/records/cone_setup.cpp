// cone_setup: builds the MIP's cone list from the quadratic constraints of its
// node QCP (see cone_list.h).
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
