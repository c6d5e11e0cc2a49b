// other_sections: the SAV sections whose data belong to other areas: the quadratic
// section ([APPLICATION 6]: [21] quadratic objective, [17] quadratic
// constraints), the indicator section ([APPLICATION 7]) and the
// piecewise-linear section ([APPLICATION 30]).
//
// Every reader takes the whole section and checks it (counts against the
// data that follow them, columns inside the problem, senses, begins inside the
// entries) before it hands the data to the owner's load service, which answers
// for the store: a build without such a store refuses the data there, naming
// them, rather than dropping them.  The writers write a section only when the
// owner's store holds data of its kind; a store this build cannot read back
// from is refused (1811) rather than left out of the file.
#include <algorithm>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "sav/sav.h"

namespace {

constexpr int kBad = VRNERR_SAV_FILE_DATA;

bool column_ok(const vrnlp *lp, int64_t j) { return j >= 0 && j < lp->data->ncols; }
bool sense_ok(char c) { return c == 'L' || c == 'E' || c == 'G'; }

// A growable block gathered while items arrive.
template <class T>
struct Grow {
  T *p = nullptr;
  int64_t cap = 0, n = 0;
  bool append(Allocator *a, const T *v, int64_t k) {
    if (n + k > cap) {
      int64_t want = cap * 2 + k + 8;
      if (!mem_resize_n(a, &p, want)) return false;
      cap = want;
    }
    if (k > 0) std::memcpy(p + n, v, static_cast<size_t>(k) * sizeof(T));
    n += k;
    return true;
  }
  void free(Allocator *a) { mem_free(a, &p); }
};

// --- [APPLICATION 21] --------------------------------------------------------

int read_quadratic_objective(SavReader *r, vrnlp *lp) {
  Environment *env = r->env;
  Allocator *a = env->allocator;
  int st = sav_enter_section(r, 21);
  if (st) return st;
  int64_t q = -1;
  int general = 0;
  int32_t ns = -1;
  st = sav_get_long(r, &q);
  if (!st) st = sav_get_bool(r, &general);
  if (!st) st = sav_get_int(r, &ns);
  if (st) return st;
  if (q < 0 || ns < 0) return sav_leave_section(r, 21);
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr, *ind = nullptr;
  double *val = nullptr;
  const int64_t k = general ? ns : 0, kq = general ? q : 0;
  if (ns < lp->data->ncols || (!general && q != ns)) st = kBad;
  if (!st) st = sav_get_long_block(r, k, &beg);
  if (!st) st = sav_get_int_block(r, k, &cnt);
  if (!st) st = sav_get_int_block(r, kq, &ind);
  if (!st) st = sav_get_double_block(r, q, &val, -1);
  for (int64_t j = 0; !st && j < k; ++j) {
    if (beg[j] < 0 || cnt[j] < 0 || beg[j] > q - cnt[j]) st = kBad;
    for (int64_t e = beg[j]; !st && j < lp->data->ncols && e < beg[j] + cnt[j]; ++e)
      if (!column_ok(lp, ind[e])) st = kBad;
  }
  if (!st) st = sav_leave_section(r, 21);
  if (!st) st = general ? qp_copy_quad(env, lp, beg, cnt, ind, val) : qp_copy_qpsep(env, lp, val);
  mem_free(a, &beg);
  mem_free(a, &cnt);
  mem_free(a, &ind);
  mem_free(a, &val);
  return st;
}

// --- [APPLICATION 17] --------------------------------------------------------

struct QconstrList {
  Allocator *a;
  vrnlp *lp;
  Grow<int64_t> lin_beg, q_beg;   // per constraint: start of its linear and quadratic parts
  Grow<int32_t> lin_ind, q_row, q_col;
  Grow<double> lin_val, q_val, rhs;
  Grow<char> sense;
};

int read_qconstr(SavReader *r, int64_t, void *user) {
  auto *l = static_cast<QconstrList *>(user);
  int st = sav_enter_section(r, 18);
  if (st) return st;
  int32_t n = 0;
  int64_t m = 0;
  int32_t *li = nullptr, *qr = nullptr, *qc = nullptr;
  double *lv = nullptr, *qv = nullptr, rhs = 0;
  char sense = 0;
  st = sav_get_index_value_set(r, &n, &li, &lv);
  if (!st) st = sav_get_triplet_set(r, &m, &qr, &qc, &qv);
  if (!st) st = sav_get_char(r, &sense);
  if (!st) st = sav_get_double(r, &rhs);
  if (!st) st = sav_leave_section(r, 18);
  if (!st && !sense_ok(sense)) st = kBad;
  for (int32_t k = 0; !st && k < n; ++k)
    if (!column_ok(l->lp, li[k])) st = kBad;
  for (int64_t k = 0; !st && k < m; ++k)
    if (!column_ok(l->lp, qr[k]) || !column_ok(l->lp, qc[k])) st = kBad;
  if (!st) {
    Allocator *a = l->a;
    const int64_t lb = l->lin_ind.n, qb = l->q_row.n;
    if (!l->lin_beg.append(a, &lb, 1) || !l->q_beg.append(a, &qb, 1) || !l->lin_ind.append(a, li, n) ||
        !l->lin_val.append(a, lv, n) || !l->q_row.append(a, qr, m) || !l->q_col.append(a, qc, m) ||
        !l->q_val.append(a, qv, m) || !l->rhs.append(a, &rhs, 1) || !l->sense.append(a, &sense, 1))
      st = VRNERR_NO_MEMORY;
  }
  for (int32_t **p : {&li, &qr, &qc}) mem_free(l->a, p);
  for (double **p : {&lv, &qv}) mem_free(l->a, p);
  return st;
}

int read_quadratic_constraints(SavReader *r, vrnlp *lp) {
  Environment *env = r->env;
  Allocator *a = env->allocator;
  int st = sav_enter_section(r, 17);
  if (st) return st;
  int32_t c = -1;
  QconstrList l{a, lp, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  NameSet *names = nullptr;
  st = sav_get_int(r, &c);
  if (!st && c < 0) st = kBad;
  if (!st) st = sav_get_sequence(r, c, read_qconstr, &l);
  int found = 0;
  if (!st) st = sav_peek_section(r, 20, &found);
  if (!st && found) st = util_read_name_set(r, &names);
  if (!st && names && util_count_names(names) != c) st = kBad;
  if (!st) st = sav_leave_section(r, 17);
  for (int32_t k = 0; !st && k < c; ++k) {
    const int64_t lb = l.lin_beg.p[k], le = k + 1 < c ? l.lin_beg.p[k + 1] : l.lin_ind.n;
    const int64_t qb = l.q_beg.p[k], qe = k + 1 < c ? l.q_beg.p[k + 1] : l.q_row.n;
    st = qc_add_qconstr(env, lp, static_cast<int>(le - lb), qe - qb, l.rhs.p[k], l.sense.p[k], l.lin_ind.p + lb,
                        l.lin_val.p + lb, l.q_row.p + qb, l.q_col.p + qb, l.q_val.p + qb,
                        names ? util_get_name(names, k) : nullptr);
  }
  if (!st) lp_update_problem_type(lp);
  util_free_name_set(a, &names);
  l.lin_beg.free(a);
  l.q_beg.free(a);
  l.lin_ind.free(a);
  l.q_row.free(a);
  l.q_col.free(a);
  l.lin_val.free(a);
  l.q_val.free(a);
  l.rhs.free(a);
  l.sense.free(a);
  return st;
}

// --- [APPLICATION 29] items ---------------------------------------------------

struct PwlList {
  Allocator *a;
  vrnlp *lp;
  Grow<int32_t> ycol, xcol, count;
  Grow<double> before, after;
  Grow<int64_t> beg;
  Grow<double> x, y;
};

int read_pwl(SavReader *r, int64_t, void *user) {
  auto *l = static_cast<PwlList *>(user);
  Allocator *a = l->a;
  int st = sav_enter_section(r, 29);
  if (st) return st;
  int32_t yc = -1, xc = -1, b = -1;
  double before = 0, after = 0, *x = nullptr, *y = nullptr;
  st = sav_get_int(r, &yc);
  if (!st) st = sav_get_int(r, &xc);
  if (!st) st = sav_get_double(r, &before);
  if (!st) st = sav_get_double(r, &after);
  if (!st) st = sav_get_int(r, &b);
  if (!st && b < 0) st = kBad;
  if (!st) st = sav_get_double_block(r, b, &x, -1);
  if (!st) st = sav_get_double_block(r, b, &y, -1);
  if (!st) st = sav_leave_section(r, 29);
  if (!st) {
    const int64_t at = l->x.n;
    if (!l->ycol.append(a, &yc, 1) || !l->xcol.append(a, &xc, 1) || !l->count.append(a, &b, 1) ||
        !l->before.append(a, &before, 1) || !l->after.append(a, &after, 1) || !l->beg.append(a, &at, 1) ||
        !l->x.append(a, x, b) || !l->y.append(a, y, b))
      st = VRNERR_NO_MEMORY;
  }
  mem_free(a, &x);
  mem_free(a, &y);
  return st;
}

}  // namespace

namespace {

// [APPLICATION 21]: the quadratic objective in user units.  nc counts the
// columns with the range columns, which are written as empty columns (a
// separable Q writes 0 for them, whatever its diagonal array holds there); the
// column form is written packed, nnz the entries of the structural columns.
// The values are computed into a copy, so that the problem's own Q is never
// rescaled by the write.
int write_quadratic_objective(SavWriter *w, vrnlp *lp) {
  Environment *env = w->env;
  const QMatrix *q = qp_matrix_of(lp);
  const ProblemData *d = lp->data;
  const int n = d->ncols, nc = d->ncols_ext > n ? d->ncols_ext : n;
  const double *s = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr, *ind = nullptr;
  double *val = nullptr;
  int64_t nnz = 0;
  int st = 0;
  if (q->separable) {
    nnz = nc;
    val = mem_alloc_n<double>(env, nc);
    if (!val) return VRNERR_NO_MEMORY;
    for (int j = 0; j < nc; ++j) val[j] = j < n ? (s ? q->diag[j] * s[j] * s[j] : q->diag[j]) : 0.0;
  } else {
    for (int j = 0; j < n; ++j) nnz += q->cnt[j];
    beg = mem_alloc_n<int64_t>(env, nc);
    cnt = mem_alloc_n<int32_t>(env, nc);
    ind = mem_alloc_n<int32_t>(env, nnz);
    val = mem_alloc_n<double>(env, nnz);
    if (!beg || !cnt || !ind || !val) st = VRNERR_NO_MEMORY;
    int64_t at = 0;
    for (int j = 0; !st && j < nc; ++j) {
      beg[j] = at;
      cnt[j] = j < n ? q->cnt[j] : 0;
      for (int32_t k = 0; k < cnt[j]; ++k, ++at) {
        const int64_t p = q->beg[j] + k;
        ind[at] = q->ind[p];
        val[at] = s ? q->val[p] * s[j] * s[q->ind[p]] : q->val[p];
      }
    }
  }
  clk_charge(clk_get_default_counter(), 2u * static_cast<uint64_t>(nnz) + static_cast<uint64_t>(nc));
  const bool full = !q->separable;
  if (!st) st = sav_begin_section(w, 21);
  if (!st) st = sav_put_long(w, nnz);
  if (!st) st = sav_put_bool(w, full ? 1 : 0);
  if (!st) st = sav_put_int(w, nc);
  // A separable Q writes its begins, counts and row indices as empty arrays.
  if (!st) st = sav_put_long_array(w, full ? nc : 0, beg);
  if (!st) st = sav_put_int_array(w, full ? nc : 0, cnt);
  if (!st) st = sav_put_int_array(w, full ? nnz : 0, ind);
  if (!st) st = sav_put_double_array(w, nnz, val, -1);
  if (!st) st = sav_end_section(w, 21);
  mem_free_env(env, &beg);
  mem_free_env(env, &cnt);
  mem_free_env(env, &ind);
  mem_free_env(env, &val);
  return st;
}

}  // namespace

namespace {

// One quadratic constraint: [18] { linear part, triplets, sense, rhs }.
int qp_sav_put_qconstr(SavWriter *w, int64_t k, void *user) {
  const Qconstr *c = static_cast<const QconstrSet *>(user)->items[k];
  int st = sav_begin_section(w, 18);
  if (!st) st = sav_put_index_value_set(w, c->linnz, c->linind, c->linval);
  if (!st) st = sav_put_triplet_set(w, c->qnz, c->qrow, c->qcol, c->qval);
  if (!st) st = sav_put_char(w, c->sense);
  if (!st) st = sav_put_double(w, c->rhs);
  if (!st) st = sav_end_section(w, 18);
  return st;
}

// The quadratic constraints: [17] { count, the constraints, [20] names when the set has them }.
int write_quadratic_constraints(SavWriter *w, QconstrSet *set) {
  int st = sav_begin_section(w, 17);
  if (!st) st = sav_put_int(w, set->count);
  if (!st) st = sav_put_sequence(w, set->count, qp_sav_put_qconstr, set);
  if (!st && set->names) st = util_write_name_set(w, set->names);
  if (!st) st = sav_end_section(w, 17);
  return st;
}

}  // namespace

int qp_sav_write_quadratic(SavWriter *w, vrnlp *lp) {
  int st = 0;
  if (!lp || (!qp_matrix_of(lp) && !lp->qconstrs)) return 0;
  if ((st = lp_prepare_query(w->env, lp))) return st;
  if ((st = sav_begin_section(w, 6))) return st;
  if (qp_matrix_of(lp) && (st = write_quadratic_objective(w, lp))) return st;
  if (lp->qconstrs && (st = write_quadratic_constraints(w, lp->qconstrs))) return st;
  return sav_end_section(w, 6);
}

int qp_sav_read_quadratic(SavReader *r, vrnlp *lp) {
  int found = 0;
  int st = sav_peek_section(r, 6, &found);
  if (st || !found) return st;
  if ((st = sav_enter_section(r, 6))) return st;
  if (!(st = sav_peek_section(r, 21, &found)) && found) st = read_quadratic_objective(r, lp);
  if (!st && !(st = sav_peek_section(r, 17, &found)) && found) st = read_quadratic_constraints(r, lp);
  return st ? st : sav_leave_section(r, 6);
}

namespace {

// Section [7] from its blocks: counts, then one block per field, then the
// names when there are any.
int put_indicator_section(SavWriter *w, int n, int64_t e, const int32_t *col, const int32_t *kind, const double *rhs,
                          const char *sense, const int64_t *beg, const int64_t *end, const int32_t *ind,
                          const double *val, const NameSet *names) {
  int st = sav_begin_section(w, 7);
  if (!st) st = sav_put_int(w, n);
  if (!st) st = sav_put_long(w, e);
  if (!st) st = sav_put_int_array(w, n, col);
  if (!st) st = sav_put_int_array(w, n, kind);
  if (!st) st = sav_put_double_array(w, n, rhs, -1);
  if (!st) st = sav_put_string_array(w, n, sense, -1);
  if (!st) st = sav_put_long_array(w, n, beg);
  if (!st) st = sav_put_long_array(w, n, end);
  if (!st) st = sav_put_int_array(w, e, ind);
  if (!st) st = sav_put_double_array(w, e, val, -1);
  if (!st && names) st = util_write_name_set(w, names);
  return st ? st : sav_end_section(w, 7);
}

}  // namespace

int mip_write_indicator_section(SavWriter *w, vrnlp *lp) {
  if (!lp_is_valid(lp)) return 0;
  const GcStore *store = gc_store_of(lp);
  if (store && mip_num_indicators(w->env, lp) > 0) return mip_write_indicator_section_from_store(w, lp);
  return mip_write_indicator_section_from_set(w, lp);
}

int mip_write_indicator_section_from_set(SavWriter *w, vrnlp *lp) {
  const IndicatorSet *set = lp_is_valid(lp) ? static_cast<const IndicatorSet *>(lp->data->indicators) : nullptr;
  if (!set || set->count <= 0) return 0;
  // Each entry is one indicator of type 1 whose linear part is the one term
  // (constrained column, 1.0); its state 1 or -1 is the signed kind.  A
  // dropped entry (state 5) is no longer in effect and is left out; an
  // always-active one (4) has no form the section can carry.
  Environment *env = w->env;
  const int64_t cap = set->count;
  MemBlock<int32_t> col(env, cap), kind(env, cap), ind(env, cap);
  MemBlock<int64_t> at(env, cap), end(env, cap);
  MemBlock<double> rhs(env, cap), one(env, cap);
  MemBlock<char> sense(env, cap);
  MemBlock<const char *> names(env, cap);
  if (!col.p || !kind.p || !ind.p || !at.p || !end.p || !rhs.p || !one.p || !sense.p || !names.p)
    return VRNERR_NO_MEMORY;
  int n = 0;
  for (int i = 0; i < set->count; ++i) {
    const int32_t state = set->state[i];
    if (state == 5) continue;
    if (state != 1 && state != -1) return VRNERR_UNSUPPORTED_OPERATION;
    at.p[n] = n;
    end.p[n] = static_cast<int64_t>(n) + 1;
    col.p[n] = set->indicator_column[i];
    kind.p[n] = state;
    rhs.p[n] = set->rhs[i];
    sense.p[n] = set->sense[i];
    ind.p[n] = set->constrained_column[i];
    one.p[n] = 1.0;
    if (set->names) names.p[n] = util_get_name(set->names, i);
    ++n;
  }
  if (n == 0) return 0;
  Allocator *a = env->allocator;
  NameSet *kept = nullptr;
  int st = 0;
  if (set->names && n < set->count) {
    kept = util_create_name_set(a, n, 16, 'i', 0, &st);
    if (!st) st = util_add_names(a, kept, n, names.p);
  }
  if (!st)
    st = put_indicator_section(w, n, n, col.p, kind.p, rhs.p, sense.p, at.p, end.p, ind.p, one.p,
                               kept ? kept : set->names);
  util_free_name_set(a, &kept);
  return st;
}

int mip_write_indicator_section_from_store(SavWriter *w, vrnlp *lp) {
  Environment *env = w->env;
  const int n = mip_num_indicators(env, lp);
  const GcStore *store = gc_store_of(lp);
  if (n <= 0 || !store) return 0;
  // The blocks of the section, gathered from the store.
  int64_t terms = 0;
  for (int i = 0; i < n; ++i) terms += gc_indicator_at(store, i)->linear.expr.list.count;
  MemBlock<int32_t> col(env, n), type(env, n), ind(env, terms);
  MemBlock<double> rhs(env, n), val(env, terms);
  MemBlock<char> sense(env, n);
  MemBlock<int64_t> beg(env, n), end(env, n);
  if (!col.p || !type.p || !ind.p || !rhs.p || !val.p || !sense.p || !beg.p || !end.p) return VRNERR_NO_MEMORY;
  int64_t e = 0;
  for (int i = 0; i < n; ++i) {
    const IndicatorConstraint *c = gc_indicator_at(store, i);
    col.p[i] = c->indicator.count == 1 ? c->indicator.columns[0] : -1;
    type.p[i] = gc_indicator_complemented(c) ? -gc_indicator_type(c) : gc_indicator_type(c);
    rhs.p[i] = c->linear.rhs;
    sense.p[i] = c->linear.sense;
    beg.p[i] = e;
    for (int k = 0; k < c->linear.expr.list.count; ++k, ++e) {
      ind.p[e] = c->linear.expr.list.columns[k];
      val.p[e] = c->linear.expr.coefs[k];
    }
    end.p[i] = e;
  }
  return put_indicator_section(w, n, e, col.p, type.p, rhs.p, sense.p, beg.p, end.p, ind.p, val.p,
                               gc_get_name_set(store, GC_KIND_INDICATOR));
}

int mip_read_indicator_section(SavReader *r, vrnlp *lp) {
  Environment *env = r->env;
  Allocator *a = env->allocator;
  int found = 0;
  int st = sav_peek_section(r, 7, &found);
  if (st || !found) return st;
  if ((st = sav_enter_section(r, 7))) return st;
  int32_t n = -1;
  int64_t e = -1, *beg = nullptr, *end = nullptr;
  int32_t *col = nullptr, *type = nullptr, *ind = nullptr;
  double *rhs = nullptr, *val = nullptr;
  char *sense = nullptr;
  NameSet *names = nullptr;
  st = sav_get_int(r, &n);
  if (!st) st = sav_get_long(r, &e);
  if (!st && (n < 0 || e < 0)) st = kBad;
  if (!st) st = sav_get_int_block(r, n, &col);
  if (!st) st = sav_get_int_block(r, n, &type);
  if (!st) st = sav_get_double_block(r, n, &rhs, -1);
  if (!st) st = sav_get_string_block(r, n, &sense, -1);
  if (!st) st = sav_get_long_block(r, n, &beg);
  if (!st) st = sav_get_long_block(r, n, &end);
  if (!st) st = sav_get_int_block(r, e, &ind);
  if (!st) st = sav_get_double_block(r, e, &val, -1);
  if (!st) st = sav_peek_section(r, 20, &found);
  if (!st && found) st = util_read_name_set(r, &names);
  if (!st && names && util_count_names(names) != n) st = kBad;
  for (int32_t i = 0; !st && i < n; ++i) {
    const int32_t t = type[i] < 0 ? -type[i] : type[i];
    if (!column_ok(lp, col[i]) || t < 1 || t > 3 || !sense_ok(sense[i]) || beg[i] < 0 || beg[i] > end[i] ||
        end[i] > e || end[i] - beg[i] > 2147483647)
      st = kBad;
    for (int64_t k = beg[i]; !st && k < end[i]; ++k)
      if (!column_ok(lp, ind[k])) st = kBad;
  }
  if (!st) st = sav_leave_section(r, 7);
  if (!st) clk_charge(env_counter(env), 9u * static_cast<uint64_t>(n));
  for (int32_t i = 0; !st && i < n; ++i)
    st = gc_add_indicator(env, lp, col[i], type[i] < 0, static_cast<int>(end[i] - beg[i]), sense[i], rhs[i],
                          ind + beg[i], val + beg[i], type[i] < 0 ? -type[i] : type[i],
                          names ? util_get_name(names, i) : nullptr);
  if (!st) lp_update_problem_type(lp);
  util_free_name_set(a, &names);
  for (int64_t **p : {&beg, &end}) mem_free(a, p);
  for (int32_t **p : {&col, &type, &ind}) mem_free(a, p);
  for (double **p : {&rhs, &val}) mem_free(a, p);
  mem_free(a, &sense);
  return st;
}

namespace {

int write_pwl(SavWriter *w, int64_t k, void *user) {
  PwlView v{};
  int st = gc_pwl_view(static_cast<const GcStore *>(user), static_cast<int>(k), &v);
  if (!st) st = sav_begin_section(w, 29);
  if (!st) st = sav_put_int(w, v.y);
  if (!st) st = sav_put_int(w, v.x);
  if (!st) st = sav_put_double(w, v.slope_before);
  if (!st) st = sav_put_double(w, v.slope_after);
  if (!st) st = sav_put_int(w, v.count);
  if (!st) st = sav_put_double_array(w, v.count, v.px, -1);
  if (!st) st = sav_put_double_array(w, v.count, v.py, -1);
  return st ? st : sav_end_section(w, 29);
}

}  // namespace

int gc_sav_write_pwl_section(SavWriter *w, vrnlp *lp) {
  if (!lp || !lp->data) return 0;
  const int count = gc_count_by_kind(w->env, lp, lp->data->gconstrs, GC_KIND_PWL);
  if (count <= 0) return 0;
  const GcStore *store = gc_store_of(lp);
  int st = sav_begin_section(w, 30);
  if (!st) st = sav_put_int(w, count);
  const NameSet *names = gc_get_name_set(store, GC_KIND_PWL);
  if (!st && names) st = util_write_name_set(w, names);
  if (!st) st = sav_put_sequence(w, count, write_pwl, const_cast<GcStore *>(store));
  return st ? st : sav_end_section(w, 30);
}

int gc_sav_read_pwl_section(SavReader *r, vrnlp *lp) {
  Environment *env = r->env;
  Allocator *a = env->allocator;
  int found = 0;
  int st = sav_peek_section(r, 30, &found);
  if (st || !found) return st;
  if ((st = sav_enter_section(r, 30))) return st;
  int32_t p = -1;
  NameSet *names = nullptr;
  PwlList l{a, lp, {}, {}, {}, {}, {}, {}, {}, {}};
  st = sav_get_int(r, &p);
  if (!st && p < 0) st = kBad;
  if (!st) st = sav_peek_section(r, 20, &found);
  if (!st && found) st = util_read_name_set(r, &names);
  if (!st && names && util_count_names(names) != p) st = kBad;
  if (!st) st = sav_get_sequence(r, p, read_pwl, &l);
  if (!st) st = sav_leave_section(r, 30);
  for (int32_t k = 0; !st && k < p; ++k) {
    if (l.count.p[k] < 1) {
      st = VRNERR_ILL_DEFINED_PWL;
    } else if (!column_ok(lp, l.ycol.p[k]) || !column_ok(lp, l.xcol.p[k])) {
      st = VRNERR_INDEX_RANGE;
    } else {
      st = gc_add_pwl(env, lp, l.ycol.p[k], l.xcol.p[k], l.before.p[k], l.after.p[k], l.count.p[k],
                      l.x.p + l.beg.p[k], l.y.p + l.beg.p[k], names ? util_get_name(names, k) : nullptr);
    }
  }
  util_free_name_set(a, &names);
  l.ycol.free(a);
  l.xcol.free(a);
  l.count.free(a);
  l.before.free(a);
  l.after.free(a);
  l.beg.free(a);
  l.x.free(a);
  l.y.free(a);
  return st;
}
