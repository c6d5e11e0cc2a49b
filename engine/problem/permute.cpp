// permute: reloads a problem with its rows and columns in a reproducible random
// order (see permute.h).
#include "problem/permute.h"

#include <algorithm>
#include <cstring>

#include "problem/mip_data/general_constraints.h"
#include "problem/mip_data/lazy_constraints.h"
#include "problem/mip_data/indicators.h"
#include "problem/mip_data/queries.h"
#include "problem/mip_data/sos_sets.h"
#include "problem/mip_data/type_changes.h"
#include "problem/mip_data/user_cuts.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/query.h"
#include "problem/model/change.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/quadratic/q_load.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "runtime/runtime.h"

namespace {

// Every working array of the operation, freed together on every path.
struct Work {
  Environment *env;
  static constexpr int kBlocks = 96;
  void *blocks[kBlocks] = {};
  int used = 0;
  explicit Work(Environment *e) : env(e) {}
  ~Work() {
    for (int k = 0; k < used; ++k)
      if (blocks[k]) mem_free(env->allocator, &blocks[k]);
  }
  template <class T>
  T *get(int64_t n) {
    if (used == kBlocks) return nullptr;
    void *p = mem_alloc(env->allocator, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1));
    blocks[used++] = p;
    return static_cast<T *>(p);
  }
};

// Draws a permutation of 0 .. n-1 (new position -> old item): from the identity,
// for k from n-1 down to 0 one draw r and a swap of entries r mod (k+1) and k.
void draw_permutation(Environment *env, int n, int *perm) {
  for (int k = 0; k < n; ++k) perm[k] = k;
  for (int k = n - 1; k >= 0; --k) {
    int i = static_cast<int>(static_cast<uint32_t>(util_random_int(env)) % static_cast<uint32_t>(k + 1));
    int t = perm[i];
    perm[i] = perm[k];
    perm[k] = t;
  }
}

// Fetches all names of the columns (rows) into a new store and pointer array;
// the status of the fetch.
int fetch_names(Environment *env, vrnlp *lp, bool rows, int n, Work *w, char ***names_out) {
  int64_t surplus = 0;
  int st = rows ? lp_get_rowname(env, lp, nullptr, nullptr, 0, &surplus, 0, n - 1)
                : lp_get_colname(env, lp, nullptr, nullptr, 0, &surplus, 0, n - 1);
  if (st != VRNERR_NEGATIVE_SURPLUS) return st ? st : VRNERR_NO_NAMES;
  char **names = w->get<char *>(n);
  char *store = w->get<char>(-surplus);
  if (!names || !store) return VRNERR_NO_MEMORY;
  int64_t space = -surplus;
  st = rows ? lp_get_rowname(env, lp, names, store, space, &surplus, 0, n - 1)
            : lp_get_colname(env, lp, names, store, space, &surplus, 0, n - 1);
  if (st) return st;
  *names_out = names;
  return 0;
}

// The indicator constraints of a problem, fetched before its reload.
struct Indicators {
  int count = 0;
  int *column = nullptr, *complemented = nullptr, *type = nullptr;
  char *sense = nullptr;
  double *rhs = nullptr;
  int64_t *begin = nullptr;  // count + 1 entries into index / value
  int *index = nullptr;
  double *value = nullptr;
  char **names = nullptr;    // null when the indicators have no names
};

// Fetches every indicator constraint of lp (sizes first), with its indicator
// column (-1 stays -1) and its linear part translated through col_inv.
int fetch_indicators(Environment *env, vrnlp *lp, const int *col_inv, Work *w, Indicators *out) {
  const int n = mip_num_indicators(env, lp);
  if (n <= 0) return 0;
  out->column = w->get<int>(n);
  out->complemented = w->get<int>(n);
  out->type = w->get<int>(n);
  out->sense = w->get<char>(n);
  out->rhs = w->get<double>(n);
  out->begin = w->get<int64_t>(static_cast<int64_t>(n) + 1);
  if (!out->column || !out->complemented || !out->type || !out->sense || !out->rhs || !out->begin)
    return VRNERR_NO_MEMORY;
  out->begin[0] = 0;
  for (int k = 0; k < n; ++k) {
    int surplus = 0;
    int st = gc_get_indicator(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &surplus,
                              nullptr, k);
    if (st && st != VRNERR_NEGATIVE_SURPLUS) return st;
    out->begin[k + 1] = out->begin[k] - surplus;
  }
  const int64_t total = out->begin[n];
  out->index = w->get<int>(total);
  out->value = w->get<double>(total);
  if (!out->index || !out->value) return VRNERR_NO_MEMORY;
  for (int k = 0; k < n; ++k) {
    const int64_t b = out->begin[k];
    const int room = static_cast<int>(out->begin[k + 1] - b);
    int surplus = 0, nz = 0;
    int st = gc_get_indicator(env, lp, &out->column[k], &out->complemented[k], &nz, &out->rhs[k], &out->sense[k],
                              out->index + b, out->value + b, room, &surplus, &out->type[k], k);
    if (st && !(room == 0 && st == VRNERR_NEGATIVE_SURPLUS)) return st;
    if (out->column[k] >= 0) out->column[k] = col_inv[out->column[k]];
    for (int64_t q = b; q < out->begin[k + 1]; ++q) out->index[q] = col_inv[out->index[q]];
  }
  if (mip_has_indicator_names(lp)) {
    // The names are copied: the reload frees the store they live in.
    char buffer[24];
    int64_t bytes = 0;
    for (int k = 0; k < n; ++k) bytes += static_cast<int64_t>(std::strlen(mip_indicator_name(lp, k, buffer))) + 1;
    out->names = w->get<char *>(n);
    char *store = w->get<char>(bytes);
    if (!out->names || !store) return VRNERR_NO_MEMORY;
    for (int k = 0; k < n; ++k) {
      const char *s = mip_indicator_name(lp, k, buffer);
      const size_t len = std::strlen(s) + 1;
      std::memcpy(store, s, len);
      out->names[k] = store;
      store += len;
    }
  }
  out->count = n;
  return 0;
}

// The quadratic objective of a problem, fetched before its reload: column k
// of the new Q is old column col_perm[k], every index translated through
// col_inv and each column's entries ordered by index.
struct QuadObjective {
  bool held = false;     // the problem had a quadratic objective (maybe empty)
  int64_t nz = 0;
  int64_t *begin = nullptr;
  int32_t *count = nullptr, *index = nullptr;
  double *value = nullptr;
};

struct IndexValue {
  int32_t index;
  double value;
};

int fetch_quadratic_objective(Environment *env, vrnlp *lp, int n, const int *col_perm, const int *col_inv, Work *w,
                              QuadObjective *out) {
  if (!lp_has_qp_data(lp)) return 0;
  out->held = true;
  int64_t nz = 0, surplus = 0;
  int st = qp_get_quad(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
  if (st != 0 && st != VRNERR_NEGATIVE_SURPLUS && st != -VRNERR_NEGATIVE_SURPLUS) return st;
  const int64_t total = -surplus;
  if (total <= 0) return 0;
  int64_t *old_begin = w->get<int64_t>(n);
  int32_t *old_index = w->get<int32_t>(total);
  double *old_value = w->get<double>(total);
  out->begin = w->get<int64_t>(n);
  out->count = w->get<int32_t>(n);
  IndexValue *pairs = w->get<IndexValue>(total);
  if (!old_begin || !old_index || !old_value || !out->begin || !out->count || !pairs) return VRNERR_NO_MEMORY;
  if ((st = qp_get_quad(env, lp, &nz, old_begin, old_index, old_value, total, &surplus, 0, n - 1))) return st;
  int64_t pos = 0;
  for (int k = 0; k < n; ++k) {
    const int j = col_perm[k];
    const int64_t b = old_begin[j], e = j + 1 < n ? old_begin[j + 1] : nz;
    out->begin[k] = pos;
    for (int64_t p = b; p < e; ++p) pairs[pos++] = IndexValue{col_inv[old_index[p]], old_value[p]};
    out->count[k] = static_cast<int32_t>(e - b);
    std::sort(pairs + out->begin[k], pairs + pos,
              [](const IndexValue &a, const IndexValue &c) { return a.index < c.index; });
  }
  // The sorted pairs go back into the fetch arrays, now in the new order.
  for (int64_t p = 0; p < pos; ++p) {
    old_index[p] = pairs[p].index;
    old_value[p] = pairs[p].value;
  }
  out->index = old_index;
  out->value = old_value;
  out->nz = pos;
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(pos) + 2u * static_cast<uint64_t>(n));
  return 0;
}

// The quadratic constraints of a problem, fetched before its reload, their
// column indices translated through col_inv; their order is kept.
struct QuadConstraints {
  bool held = false;  // the problem had a set of quadratic constraints (maybe empty)
  int count = 0;
  double *rhs = nullptr;
  char *sense = nullptr;
  int64_t *lin_begin = nullptr;  // count + 1 entries into lin_index / lin_value
  int64_t *quad_begin = nullptr; // count + 1 entries into the quadratic arrays
  int *lin_index = nullptr, *quad_row = nullptr, *quad_col = nullptr;
  double *lin_value = nullptr, *quad_value = nullptr;
  char **names = nullptr;  // null when the constraints have no names
};

int fetch_quadratic_constraints(Environment *env, vrnlp *lp, const int *col_inv, Work *w, QuadConstraints *out) {
  if (!lp->qconstrs) return 0;
  out->held = true;
  const int q = qc_get_num_qconstrs(env, lp);
  if (q <= 0) return 0;
  out->rhs = w->get<double>(q);
  out->sense = w->get<char>(q);
  out->lin_begin = w->get<int64_t>(static_cast<int64_t>(q) + 1);
  out->quad_begin = w->get<int64_t>(static_cast<int64_t>(q) + 1);
  if (!out->rhs || !out->sense || !out->lin_begin || !out->quad_begin) return VRNERR_NO_MEMORY;
  out->lin_begin[0] = out->quad_begin[0] = 0;
  for (int k = 0; k < q; ++k) {
    int linnz = 0, lsurplus = 0;
    int64_t qnz = 0, qsurplus = 0;
    const int st = qc_get_qconstr(env, lp, &linnz, &qnz, &out->rhs[k], &out->sense[k], nullptr, nullptr, 0, &lsurplus,
                                  nullptr, nullptr, nullptr, 0, &qsurplus, k);
    if (st && st != VRNERR_NEGATIVE_SURPLUS) return st;
    out->lin_begin[k + 1] = out->lin_begin[k] - lsurplus;
    out->quad_begin[k + 1] = out->quad_begin[k] - qsurplus;
  }
  const int64_t lin_total = out->lin_begin[q], quad_total = out->quad_begin[q];
  out->lin_index = w->get<int>(lin_total);
  out->lin_value = w->get<double>(lin_total);
  out->quad_row = w->get<int>(quad_total);
  out->quad_col = w->get<int>(quad_total);
  out->quad_value = w->get<double>(quad_total);
  if (!out->lin_index || !out->lin_value || !out->quad_row || !out->quad_col || !out->quad_value)
    return VRNERR_NO_MEMORY;
  for (int k = 0; k < q; ++k) {
    const int64_t lb = out->lin_begin[k], qb = out->quad_begin[k];
    const int lroom = static_cast<int>(out->lin_begin[k + 1] - lb);
    const int64_t qroom = out->quad_begin[k + 1] - qb;
    int linnz = 0, lsurplus = 0;
    int64_t qnz = 0, qsurplus = 0;
    const int st = qc_get_qconstr(env, lp, &linnz, &qnz, &out->rhs[k], &out->sense[k], out->lin_index + lb,
                                  out->lin_value + lb, lroom, &lsurplus, out->quad_row + qb, out->quad_col + qb,
                                  out->quad_value + qb, qroom, &qsurplus, k);
    // An empty part asked with no room answers 1207 for the other one only.
    if (st && !(st == VRNERR_NEGATIVE_SURPLUS && lsurplus >= 0 && qsurplus >= 0)) return st;
  }
  for (int64_t t = 0; t < lin_total; ++t) out->lin_index[t] = col_inv[out->lin_index[t]];
  for (int64_t t = 0; t < quad_total; ++t) {
    out->quad_row[t] = col_inv[out->quad_row[t]];
    out->quad_col[t] = col_inv[out->quad_col[t]];
  }
  if (qc_has_qconstr_names(lp)) {
    int64_t surplus = 0;
    int st = qc_get_qconstr_names(env, lp, nullptr, nullptr, 0, &surplus, 0, q - 1);
    if (st != VRNERR_NEGATIVE_SURPLUS) return st ? st : VRNERR_NO_NAMES;
    out->names = w->get<char *>(q);
    char *store = w->get<char>(-surplus);
    if (!out->names || !store) return VRNERR_NO_MEMORY;
    if ((st = qc_get_qconstr_names(env, lp, out->names, store, -surplus, &surplus, 0, q - 1))) return st;
  }
  out->count = q;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(lin_total) + 4u * static_cast<uint64_t>(quad_total) +
                                   4u * static_cast<uint64_t>(q));
  return 0;
}

}  // namespace

int lp_permute_problem(Environment *env, vrnlp *lp) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  ProblemData *d = lp->data;
  const int ncols = d->ncols, nrows = d->nrows;
  if (ncols == 0 || nrows == 0) return 0;
  lp_unscale_temporarily(env, lp);
  d = lp->data;

  // General constraints of kinds 7 to 26 cannot be carried over.
  for (int kind = 7; kind <= 26; ++kind) {
    if (gc_count_by_kind(env, lp, d->gconstrs, kind) > 0) {
      msg_printf(env, env->channel_ptr[1], "Warning: cannot permute problem with general constraints.\n");
      return 0;
    }
  }
  Work w(env);
  int *col_perm = w.get<int>(ncols), *col_inv = w.get<int>(ncols);
  int *row_perm = w.get<int>(nrows), *row_inv = w.get<int>(nrows);
  if (!col_perm || !col_inv || !row_perm || !row_inv) return VRNERR_NO_MEMORY;

  // The draw: seeded from internal parameter 1088, the generator restored after.
  const uint64_t saved = util_get_random_state(env);
  util_set_random_state(env, static_cast<uint64_t>(env->lp_params->read_permutation_seed));
  draw_permutation(env, ncols, col_perm);
  draw_permutation(env, nrows, row_perm);
  util_set_random_state(env, saved);
  for (int k = 0; k < ncols; ++k) col_inv[col_perm[k]] = k;
  for (int k = 0; k < nrows; ++k) row_inv[row_perm[k]] = k;

  int64_t nnz = 0;
  for (int j = 0; j < ncols; ++j) nnz += d->matcnt[j];
  double *obj = w.get<double>(ncols), *lb = w.get<double>(ncols), *ub = w.get<double>(ncols);
  double *rhs = w.get<double>(nrows), *rng = d->rngval ? w.get<double>(nrows) : nullptr;
  char *sense = w.get<char>(nrows), *ctype = d->ctype ? w.get<char>(ncols) : nullptr;
  int64_t *beg = w.get<int64_t>(ncols);
  int *cnt = w.get<int>(ncols), *ind = w.get<int>(nnz);
  double *val = w.get<double>(nnz);
  char **colname_new = d->colname ? w.get<char *>(ncols) : nullptr;
  char **rowname_new = d->rowname ? w.get<char *>(nrows) : nullptr;
  if (!obj || !lb || !ub || !rhs || (d->rngval && !rng) || !sense || (d->ctype && !ctype) || !beg || !cnt || !ind ||
      !val || (d->colname && !colname_new) || (d->rowname && !rowname_new))
    return VRNERR_NO_MEMORY;

  char **colname_old = nullptr, **rowname_old = nullptr;
  if (lp_has_col_names(lp)) {
    st = fetch_names(env, lp, false, ncols, &w, &colname_old);
    if (st) return st;
  }
  if (lp_has_row_names(lp)) {
    st = fetch_names(env, lp, true, nrows, &w, &rowname_old);
    if (st) return st;
  }

  for (int k = 0; k < nrows; ++k) {
    const int i = row_perm[k];
    rhs[k] = d->rhs[i];
    sense[k] = d->sense[i];
    if (rng) rng[k] = d->rngval[i];
    if (rowname_old) rowname_new[k] = rowname_old[i];
  }
  int64_t pos = 0;
  for (int k = 0; k < ncols; ++k) {
    const int j = col_perm[k];
    obj[k] = d->obj[j];
    lb[k] = d->lb[j];
    ub[k] = d->ub[j];
    if (ctype) ctype[k] = d->ctype[j];
    if (colname_old) colname_new[k] = colname_old[j];
    beg[k] = pos;
    cnt[k] = d->matcnt[j];
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q, ++pos) {
      ind[pos] = row_inv[d->matind[q]];
      val[pos] = d->matval[q];
    }
  }

  char objname[256];
  bool has_objname = false;
  if (d->objname) {
    int64_t surplus = 0;
    if (lp_get_objname(env, lp, objname, sizeof objname, &surplus) == 0) has_objname = true;
  }

  // Special ordered sets, members translated, order and weights kept.
  SosSetStore *sos_store = nullptr;
  const int nsos = mip_get_sos_store(env, lp, &sos_store);
  int64_t sos_total = 0;
  char *sos_types = nullptr;
  int64_t *sos_beg = nullptr;
  int *sos_members = nullptr;
  double *sos_weights = nullptr;
  char **sos_names = nullptr;
  if (nsos > 0 && sos_store) {
    sos_total = sos_store->begins[nsos];
    sos_types = w.get<char>(nsos);
    sos_beg = w.get<int64_t>(nsos + 1);
    sos_members = w.get<int>(sos_total);
    sos_weights = w.get<double>(sos_total);
    if (!sos_types || !sos_beg || !sos_members || !sos_weights) return VRNERR_NO_MEMORY;
    int64_t surplus = 0;
    st = mip_get_sos(env, lp, &sos_total, sos_types, sos_beg, sos_members, sos_weights, sos_total, &surplus, 0,
                     nsos - 1);
    if (st) return st;
    sos_beg[nsos] = sos_total;
    for (int64_t k = 0; k < sos_total; ++k) sos_members[k] = col_inv[sos_members[k]];
    if (mip_has_sos_names(lp)) {
      st = mip_get_sos_name(env, lp, nullptr, nullptr, 0, &surplus, 0, nsos - 1);
      if (st != VRNERR_NEGATIVE_SURPLUS) return st ? st : VRNERR_NO_NAMES;
      sos_names = w.get<char *>(nsos);
      char *store = w.get<char>(-surplus);
      if (!sos_names || !store) return VRNERR_NO_MEMORY;
      st = mip_get_sos_name(env, lp, sos_names, store, -surplus, &surplus, 0, nsos - 1);
      if (st) return st;
    }
  }

  // Indicator constraints, in their order: indicator column and linear part
  // translated to the new column positions, type, sense, side and name kept.
  Indicators ind_set;
  if ((st = fetch_indicators(env, lp, col_inv, &w, &ind_set))) return st;
  // The quadratic objective and the quadratic constraints, translated.
  QuadObjective quad;
  if ((st = fetch_quadratic_objective(env, lp, ncols, col_perm, col_inv, &w, &quad))) return st;
  QuadConstraints qcs;
  if ((st = fetch_quadratic_constraints(env, lp, col_inv, &w, &qcs))) return st;

  // The objective constant is kept: the whole-model copy resets it.
  const double objoffset = d->objoffset;
  const int objsen = d->objsen;
  // The user cuts and lazy constraints are held aside through the copy and
  // renumbered for the new column order.
  UserRowSet *user_rows = static_cast<UserRowSet *>(d->usercuts);
  UserRowSet *lazy_rows = static_cast<UserRowSet *>(d->lazycons);
  d->usercuts = d->lazycons = nullptr;
  for (UserRowSet *set : {user_rows, lazy_rows})
    if (set)
      for (int64_t k = 0; k < set->begin[set->count]; ++k) set->index[k] = col_inv[set->index[k]];
  st = lp_copy_lp(env, lp, ncols, nrows, objsen, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, colname_new,
                  rowname_new);
  if (lp->data) {
    cut_free_user_row_set(env, reinterpret_cast<UserRowSet **>(&lp->data->usercuts));
    cut_free_user_row_set(env, reinterpret_cast<UserRowSet **>(&lp->data->lazycons));
    lp->data->usercuts = user_rows;
    lp->data->lazycons = lazy_rows;
  } else {
    cut_free_user_row_set(env, &user_rows);
    cut_free_user_row_set(env, &lazy_rows);
  }
  if (!st && ctype) st = mip_copy_ctypes(env, lp, ctype);
  if (!st && has_objname) st = lp_copy_objname(env, lp, objname);
  if (!st && objoffset != 0) st = lp_chg_objoffset(env, lp, objoffset);
  // A quadratic objective or a set of quadratic constraints held empty comes
  // back empty, so that the problem keeps its type.
  if (!st && quad.held)
    st = quad.nz > 0 ? qp_copy_quad(env, lp, quad.begin, quad.count, quad.index, quad.value)
                     : qp_install_empty_q(env, lp);
  if (!st && qcs.held && qcs.count == 0) {
    st = qc_clear_problem_qconstrs(env, lp);
    lp_update_problem_type(lp);
  }
  for (int k = 0; !st && k < qcs.count; ++k) {
    const int64_t lb = qcs.lin_begin[k], qb = qcs.quad_begin[k];
    st = qc_add_qconstr(env, lp, static_cast<int>(qcs.lin_begin[k + 1] - lb), qcs.quad_begin[k + 1] - qb, qcs.rhs[k],
                        qcs.sense[k], qcs.lin_index + lb, qcs.lin_value + lb, qcs.quad_row + qb, qcs.quad_col + qb,
                        qcs.quad_value + qb, qcs.names ? qcs.names[k] : nullptr);
  }
  for (int k = 0; !st && k < ind_set.count; ++k) {
    const int64_t b = ind_set.begin[k];
    st = gc_add_indicator(env, lp, ind_set.column[k], ind_set.complemented[k],
                          static_cast<int>(ind_set.begin[k + 1] - b), ind_set.sense[k], ind_set.rhs[k],
                          ind_set.index + b, ind_set.value + b, ind_set.type[k],
                          ind_set.names ? ind_set.names[k] : nullptr);
  }
  if (!st && nsos > 0 && sos_store)
    st = mip_copy_sos(env, lp, nsos, sos_total, sos_types, sos_beg, sos_members, sos_weights, sos_names);
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(ncols + nrows) + 2u * static_cast<uint64_t>(nnz) +
                                   4u * static_cast<uint64_t>(ind_set.count) +
                                   2u * static_cast<uint64_t>(ind_set.count > 0 ? ind_set.begin[ind_set.count] : 0));
  return st;
}
