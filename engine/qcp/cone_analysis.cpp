// cone_analysis: the cone analysis of a problem's quadratic constraints and of
// its quadratic objective at presolve set-up.
//
// Every constraint, and the objective when it has quadratic terms, becomes an
// entry "form + linear part <= rhs": a 'G' constraint is negated, the objective
// entry holds ½·s·Q (s = -1 when maximising), coefficients of magnitude at most
// 1e-13 are dropped, and with primal reductions fixed columns are substituted.
// The entries are then classified by the second-order-cone form they take
// (plain cone, diagonal, factored, linear, empty), forms on binary columns are
// made convex when asked, and the columns, rows and nonzeros the cone form adds
// are counted so that the presolve record can be sized.  A form that no cone
// can hold (more than one negative direction, or a negative direction beside a
// linear part, a positive rhs or in the objective) is refused with 5002.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/cone_presolve.h"
#include "qcp/qconstr_factor.h"
#include "runtime/runtime.h"

namespace {

constexpr double kDropLevel = 1e-13;     // coefficients at most this are dropped
constexpr double kFixedLevel = 1e-10;    // a column whose range is below this is fixed
constexpr double kNegativeLevel = 1e-10; // a lower bound below -this lets a head go negative

// The substitution state shared by the entries: the dual setting of the
// quadratic constraints (the record's when there is one) and the record that
// learns of every substitution.
struct Substitution {
  int duals;
  PresolveRecord *rec;
  void note() {
    duals = 0;
    if (rec) {
      rec->qc_duals = 0;
      rec->irreversible = 1;
    }
  }
};

bool is_fixed(const double *lb, const double *ub, int j) { return ub[j] - lb[j] < kFixedLevel; }
bool is_fixed_at_most(const double *lb, const double *ub, int j) { return ub[j] - lb[j] <= kFixedLevel; }
bool is_fixed_at_zero(const double *lb, const double *ub, int j) {
  return std::fabs(lb[j]) <= kFixedLevel && std::fabs(ub[j]) <= kFixedLevel;
}

Qconstr *new_entry(Environment *env, int linnz, int64_t qnz, int *status) {
  auto *c = static_cast<Qconstr *>(mem_calloc(env->allocator, 1, sizeof(Qconstr)));
  if (!c) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  *status = qc_init_qconstr(env, c, linnz, qnz);
  if (*status) qc_free_qconstr(env, &c);
  return c;
}

// Drops the linear terms of magnitude at most kDropLevel.
void drop_small_linear(Qconstr *c) {
  int32_t kept = 0;
  for (int32_t k = 0; k < c->linnz; ++k) {
    if (std::fabs(c->linval[k]) <= kDropLevel) continue;
    c->linind[kept] = c->linind[k];
    c->linval[kept++] = c->linval[k];
  }
  c->linnz = kept;
}

// Adds the gained linear coefficients gain[order[k]] to the entry's linear
// part: into the first term of the same column, else appended in order; the
// linear part is then cleared of coefficients at most kDropLevel.  pos and gain
// are dense over the columns and left as found (-1 and 0.0).
void merge_gains(Qconstr *c, int ngain, const int *order, double *gain, int *pos, WorkCounter *counter) {
  for (int32_t k = 0; k < c->linnz; ++k)
    if (pos[c->linind[k]] < 0) pos[c->linind[k]] = k;
  for (int k = 0; k < ngain; ++k) {
    const int j = order[k];
    if (pos[j] >= 0) {
      c->linval[pos[j]] += gain[j];
    } else {
      c->linind[c->linnz] = j;
      c->linval[c->linnz] = gain[j];
      pos[j] = c->linnz++;
    }
    gain[j] = 0.0;
  }
  int32_t kept = 0;
  for (int32_t k = 0; k < c->linnz; ++k) {
    pos[c->linind[k]] = -1;
    if (std::fabs(c->linval[k]) <= kDropLevel) continue;
    c->linind[kept] = c->linind[k];
    c->linval[kept++] = c->linval[k];
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(c->linnz) + 2 * static_cast<uint64_t>(ngain));
  c->linnz = kept;
}

// The entry of constraint src: 0 or 1001 (or a normalisation status).
int build_constraint_entry(Environment *env, const Qconstr *src, bool substitute, const double *lb,
                           const double *ub, Substitution *sub, int *col_work, double *val_work, int *order,
                           int8_t *prot, Qconstr **out) {
  WorkCounter *counter = env_counter(env);
  int st = 0;
  Qconstr *e = new_entry(env, static_cast<int>(src->linnz + 2 * src->qnz), src->qnz, &st);
  if (!e) return st;
  const double sigma = src->sense == 'G' ? -1.0 : 1.0;
  double rhs = sigma * src->rhs;
  if (std::fabs(rhs) < kDropLevel) rhs = 0.0;
  e->linnz = 0;
  for (int32_t k = 0; k < src->linnz; ++k) {
    const double v = sigma * src->linval[k];
    if (std::fabs(v) <= kDropLevel) continue;
    const int j = src->linind[k];
    if (substitute && sub->duals != 2 && is_fixed(lb, ub, j)) {
      rhs -= v * lb[j];
      sub->note();
      continue;
    }
    e->linind[e->linnz] = j;
    e->linval[e->linnz++] = v;
  }
  // The quadratic terms, scaled and without the negligible ones.
  int64_t nq = 0, offdiag = 0;
  bool negative_square = false;
  for (int64_t k = 0; k < src->qnz; ++k) {
    const double v = sigma * src->qval[k];
    if (std::fabs(v) <= kDropLevel) continue;
    e->qrow[nq] = src->qrow[k];
    e->qcol[nq] = src->qcol[k];
    e->qval[nq++] = v;
    if (src->qrow[k] != src->qcol[k])
      ++offdiag;
    else if (v < -kDropLevel)
      negative_square = true;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(src->linnz) + 4 * static_cast<uint64_t>(src->qnz));
  if (substitute && sub->duals != 2) {
    // An entry without linear part keeps its terms on columns that meet a
    // column of nonzero range: it stays homogeneous.
    const bool protect = e->linnz == 0 && (offdiag > 1 || negative_square);
    if (protect)
      for (int64_t k = 0; k < nq; ++k) {
        const int i = e->qrow[k], j = e->qcol[k];
        if (ub[j] - lb[j] > kDropLevel) prot[i] = 1;
        if (ub[i] - lb[i] > kDropLevel) prot[j] = 1;
      }
    // A term that stays keeps every term of its columns: protection spreads
    // along the terms until it covers whole connected parts of the form.  A
    // term kept on a protected column whose own square was taken out would
    // leave an indefinite form (x1*x2 kept, x1^2 moved into the rhs), and a
    // convex constraint would be refused; whole parts are principal blocks of
    // the form, which stay semi-definite when the form is.
    if (protect) {
      bool spread = true;
      uint64_t passes = 0;
      while (spread) {
        spread = false;
        ++passes;
        for (int64_t k = 0; k < nq; ++k) {
          const int i = e->qrow[k], j = e->qcol[k];
          if (prot[i] != prot[j]) {
            prot[i] = prot[j] = 1;
            spread = true;
          }
        }
      }
      clk_charge(counter, passes * static_cast<uint64_t>(nq));
    }
    int ngain = 0;
    int64_t kept = 0;
    for (int64_t k = 0; k < nq; ++k) {
      const int i = e->qrow[k], j = e->qcol[k];
      const double q = e->qval[k];
      if (is_fixed_at_zero(lb, ub, i) || is_fixed_at_zero(lb, ub, j)) {
        sub->note();
        continue;
      }
      const bool fi = is_fixed_at_most(lb, ub, i), fj = is_fixed_at_most(lb, ub, j);
      if ((protect && (prot[i] || prot[j])) || (!fi && !fj)) {
        e->qrow[kept] = i;
        e->qcol[kept] = j;
        e->qval[kept++] = q;
        continue;
      }
      sub->note();
      if (fi && fj) {
        rhs -= q * lb[i] * lb[j];
        continue;
      }
      const int other = fi ? j : i;
      const double l = fi ? lb[i] : lb[j];
      if (val_work[other] == 0.0 && col_work[other] != -2) {
        order[ngain++] = other;
        col_work[other] = -2;   // listed
      }
      val_work[other] += q * l;
    }
    if (protect)
      for (int64_t k = 0; k < nq; ++k) prot[e->qrow[k]] = prot[e->qcol[k]] = 0;
    // Recreate the position map's resting state for the listed columns.
    for (int k = 0; k < ngain; ++k) col_work[order[k]] = -1;
    clk_charge(counter, 6 * static_cast<uint64_t>(nq));
    nq = kept;
    merge_gains(e, ngain, order, val_work, col_work, counter);
  }
  e->qnz = nq;
  if (std::fabs(rhs) < kDropLevel) rhs = 0.0;
  e->rhs = rhs;
  e->sense = 'L';
  st = qc_normalize_qconstr(env, e, 0);
  if (st) {
    qc_free_qconstr(env, &e);
    return st;
  }
  *out = e;
  return 0;
}

// The objective entry ½·s·Q (null when no term is left): 0 or 1001.
int build_objective_entry(Environment *env, vrnlp *lp, bool substitute, const double *lb, const double *ub,
                          ConeAnalysis *an, Qconstr **out) {
  *out = nullptr;
  const QMatrix *q = lp->qp ? lp->qp->q : nullptr;
  if (!q || q->nquad <= 0) return 0;
  const double s = lp->data->objsen == -1 ? -1.0 : 1.0;
  const int64_t cap = q->separable ? q->nquad : q->nstored;
  int st = 0;
  Qconstr *e = new_entry(env, 0, cap, &st);
  if (!e) return st;
  WorkCounter *counter = env_counter(env);
  int64_t nq = 0;
  auto add = [&](int i, int j, double qij) {
    const double t = 0.5 * s * qij;
    if (!(std::fabs(t) > kDropLevel)) return;
    if (substitute && (is_fixed(lb, ub, i) || is_fixed(lb, ub, j))) {
      const bool fi = is_fixed(lb, ub, i), fj = is_fixed(lb, ub, j);
      if (fi && fj) {
        an->obj_constant += s * lb[i] * lb[j] * t;
      } else {
        const int other = fi ? j : i;
        an->obj_adjust[other] += (fi ? lb[i] : lb[j]) * s * t;
      }
      return;
    }
    e->qrow[nq] = i;
    e->qcol[nq] = j;
    e->qval[nq++] = t;
  };
  for (int32_t k = 0; k < q->nquad; ++k) {
    const int c = q->list[k];
    if (q->separable) {
      add(c, c, q->diag[c]);
      continue;
    }
    for (int64_t p = q->beg[c]; p < q->beg[c] + q->cnt[c]; ++p) add(q->ind[p], c, q->val[p]);
  }
  clk_charge(counter, 4 * static_cast<uint64_t>(cap) + static_cast<uint64_t>(q->nquad));
  e->qnz = nq;
  if (nq == 0) {
    qc_free_qconstr(env, &e);
    return 0;
  }
  st = qc_normalize_qconstr(env, e, 0);
  if (st) {
    qc_free_qconstr(env, &e);
    return st;
  }
  *out = e;
  return 0;
}

// The 5002 refusal: the message names the objective or the constraint.
int refuse(Environment *env, vrnlp *lp, const ConeAnalysis *an, int entry) {
  char quoted[300];
  if (entry == an->objective_entry) {
    std::snprintf(quoted, sizeof quoted, "objective");
  } else {
    char buffer[32];
    std::snprintf(quoted, sizeof quoted, "'%.255s'", qc_get_qconstr_name(lp, entry, buffer));
  }
  if (env->channel_ptr[0])
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_Q_NOT_POS_DEF), quoted);
  return -VRNERR_Q_NOT_POS_DEF;
}

bool is_binary(const vrnlp *lp, const double *lb, const double *ub, int j) {
  const char *ct = lp->data->ctype;
  if (!ct) return false;
  return ct[j] == 'B' || (ct[j] == 'I' && lb[j] == 0.0 && ub[j] == 1.0);
}

bool only_square_terms(const Qconstr *c) {
  for (int64_t k = 0; k < c->qnz; ++k)
    if (c->qrow[k] != c->qcol[k]) return false;
  return true;
}

// The work arrays of the classification, dense over the columns.
struct ClassifyWork {
  int *colmap = nullptr;     // local indices of a factored form
  double *vals = nullptr;    // values of a factor column / the convexification's work
  int *rows = nullptr;       // rows of a factor column
  int8_t *used = nullptr;    // columns already members of a cone
};

}  // namespace

int qc_build_cone_analysis(Environment *env, vrnlp *lp, int has_q, int nqc, int ncols, ConeAnalysis **out,
                           int substitute, const double *lb, const double *ub, PresolveRecord *rec) {
  *out = nullptr;
  if (!lb || !ub) {
    lb = lp->data->lb;
    ub = lp->data->ub;
  }
  const QconstrSet *set = lp->qconstrs;
  nqc = set ? std::min(nqc, static_cast<int>(set->count)) : 0;
  auto *an = static_cast<ConeAnalysis *>(mem_calloc(env->allocator, 1, sizeof(ConeAnalysis)));
  if (!an) return VRNERR_NO_MEMORY;
  const int slots = nqc + (has_q ? 1 : 0);
  an->entry_count = 0;
  an->objective_entry = -1;
  an->obj_adjust = static_cast<double *>(mem_calloc(env->allocator, ncols > 0 ? ncols : 1, sizeof(double)));
  an->col_use = static_cast<int64_t *>(mem_calloc(env->allocator, ncols > 0 ? ncols : 1, sizeof(int64_t)));
  an->entry_size = static_cast<int64_t *>(mem_calloc(env->allocator, slots > 0 ? slots : 1, sizeof(int64_t)));
  an->entry_kind = static_cast<int *>(mem_calloc(env->allocator, slots > 0 ? slots : 1, sizeof(int)));
  an->entries = static_cast<Qconstr **>(mem_calloc(env->allocator, slots > 0 ? slots : 1, sizeof(Qconstr *)));
  int64_t max_q = 1;
  for (int i = 0; i < nqc; ++i) max_q = std::max<int64_t>(max_q, set->items[i]->qnz);
  int *col_work = mem_alloc_n<int>(env, ncols);
  double *val_work = static_cast<double *>(mem_calloc(env->allocator, ncols > 0 ? ncols : 1, sizeof(double)));
  int8_t *prot = static_cast<int8_t *>(mem_calloc(env->allocator, ncols > 0 ? ncols : 1, 1));
  int *order = mem_alloc_n<int>(env, 2 * max_q);
  int st = 0;
  if (!an->obj_adjust || !an->col_use || !an->entry_size || !an->entry_kind || !an->entries || !col_work ||
      !val_work || !prot || !order)
    st = VRNERR_NO_MEMORY;
  if (!st) {
    for (int j = 0; j < ncols; ++j) col_work[j] = -1;
    clk_charge(env_counter(env), static_cast<uint64_t>(ncols));
  }
  const int qc_default = lp_is_mip(lp) ? 0 : (env->qp_params ? env->qp_params->calcqcpduals : 1);
  Substitution sub{rec ? rec->qc_duals : qc_default, rec};
  // Only '<=' and '>=' constraints have a cone form: the storage keeps any
  // sense (an 'E' row of an MPS or LP file, any letter of the API), and such
  // a constraint is refused here rather than solved as another one.
  if (!st && lp_has_qconstr_sense_outside(lp, "LG", env_counter(env))) st = VRNERR_QCP_SENSE;
  for (int i = 0; i < nqc && !st; ++i) {
    st = build_constraint_entry(env, set->items[i], substitute != 0, lb, ub, &sub, col_work, val_work, order, prot,
                                &an->entries[i]);
    if (!st) an->entry_count = i + 1;
  }
  if (!st && has_q) {
    Qconstr *obj = nullptr;
    st = build_objective_entry(env, lp, substitute != 0, lb, ub, an, &obj);
    if (!st && obj) {
      an->entries[an->entry_count] = obj;
      an->objective_entry = an->entry_count++;
    } else if (!st) {
      // Every term sat on a fixed column (or was negligible): the constant
      // and the linear adjustments hold the whole quadratic objective.
      an->objective_absorbed = 1;
    }
  }
  mem_free_env(env, &col_work);
  mem_free_env(env, &val_work);
  mem_free_env(env, &prot);
  mem_free_env(env, &order);
  if (st) {
    qc_free_cone_analysis(env, &an);
    return st;
  }
  *out = an;
  return 0;
}

void qc_free_cone_analysis(Environment *env, ConeAnalysis **slot) {
  if (!slot || !*slot) return;
  ConeAnalysis *an = *slot;
  if (an->entries)
    for (int i = 0; i < an->entry_count; ++i) qc_free_qconstr(env, &an->entries[i]);
  mem_free_env(env, &an->obj_adjust);
  mem_free_env(env, &an->col_use);
  mem_free_env(env, &an->entry_size);
  mem_free_env(env, &an->entry_kind);
  mem_free_env(env, &an->entries);
  mem_free_env(env, slot);
}

int qc_test_cone_form(Environment *env, Qconstr *entry, int ncols, int *col_work, double *val_work, int homogeneous,
                      double scale, int *acceptable) {
  *acceptable = 0;
  int st = qc_factor_qconstr(env, entry, ncols, col_work, scale);
  if (st == VRNERR_Q_NOT_POS_DEF) return 0;
  if (st) return st;
  const int dim = entry->factor_dim;
  if (dim <= 0 || !entry->factor) {
    *acceptable = 1;
    return 0;
  }
  int *rows = mem_alloc_n<int>(env, dim);
  if (!rows) return VRNERR_NO_MEMORY;
  WorkCounter *counter = env_counter(env);
  int heads = 0;
  bool ok = true;
  for (int k = 0; k < dim && ok; ++k) {
    int count = 0;
    const int r = qc_get_factor_column(entry, k, &count, rows, val_work, counter);
    if (r != dim) {
      if (r >= k && (!homogeneous || ++heads > 1)) ok = false;
    } else if (count > 0 && val_work[0] < -kNegativeLevel) {
      ok = false;
    }
    for (int i = 0; i < count; ++i) val_work[i] = 0.0;
  }
  mem_free_env(env, &rows);
  *acceptable = ok ? 1 : 0;
  return 0;
}

namespace {

// The convexified form: a square δ_p on each shifted variable vars[p], the
// head's own square, and the off-diagonal terms of `from` between shifted
// variables; with `linear` also the linear part −δ_p x_p, the former square
// coefficient of each shifted variable and the former linear terms (so that
// the entry is the old one wherever the shifted variables are 0 or 1).
// shift_of maps a variable to its p.
int shifted_entry(Environment *env, const Qconstr *from, int head, const int *vars, int nshift, const int *shift_of,
                  const double *delta, bool linear, Qconstr **out) {
  int st = 0;
  Qconstr *e = new_entry(env, linear ? static_cast<int>(from->linnz + from->qnz + nshift) : 0,
                         from->qnz + nshift + 1, &st);
  if (!e) return st;
  e->linnz = 0;
  e->qnz = 0;
  e->rhs = from->rhs;
  auto add_term = [&](int i, int j, double v) {
    e->qrow[e->qnz] = i;
    e->qcol[e->qnz] = j;
    e->qval[e->qnz++] = v;
  };
  auto add_linear = [&](int j, double v) {
    e->linind[e->linnz] = j;
    e->linval[e->linnz++] = v;
  };
  for (int p = 0; p < nshift; ++p) {
    if (std::fabs(delta[p]) > kDropLevel) add_term(vars[p], vars[p], delta[p]);
    if (linear) add_linear(vars[p], -delta[p]);
  }
  for (int64_t k = 0; k < from->qnz; ++k) {
    const int i = from->qrow[k], j = from->qcol[k];
    const double v = from->qval[k];
    if (i == j && i == head)
      add_term(i, i, v);
    else if (i == j && shift_of[i] >= 0 && linear)
      add_linear(i, v);
    else if (i != j && i != head && j != head && std::fabs(v) > kDropLevel)
      add_term(i, j, v);
  }
  if (linear)
    for (int32_t k = 0; k < from->linnz; ++k) add_linear(from->linind[k], from->linval[k]);
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(from->qnz) + 2 * static_cast<uint64_t>(nshift));
  st = qc_normalize_qconstr(env, e, 0);
  if (!st && linear) drop_small_linear(e);
  if (st) {
    qc_free_qconstr(env, &e);
    return st;
  }
  *out = e;
  return 0;
}

}  // namespace

int qc_convexify_binary_entry(Environment *env, vrnlp *lp, const double *lb, const double *ub, ConeAnalysis *an,
                              int entry, int is_objective, int only_squares, int *col_work, double *val_work,
                              int *changed) {
  *changed = 0;
  if (!lb || !ub) {
    lb = lp->data->lb;
    ub = lp->data->ub;
  }
  Qconstr *e = an->entries[entry];
  if (e->qnz == 0) return 0;
  WorkCounter *counter = env_counter(env);
  const double s = lp->data->objsen == -1 ? -1.0 : 1.0;
  int st = 0;
  if (only_squares) {
    for (int64_t k = 0; k < e->qnz; ++k)
      if (!is_binary(lp, lb, ub, e->qcol[k])) return 0;
    clk_charge(counter, 2 * static_cast<uint64_t>(e->qnz));
    Qconstr *n = nullptr;
    if (is_objective) {
      for (int64_t k = 0; k < e->qnz; ++k) an->obj_adjust[e->qcol[k]] += e->qval[k] * s;
      n = new_entry(env, 0, 0, &st);
      if (!n) return st;
    } else {
      n = new_entry(env, static_cast<int>(e->linnz + e->qnz), 0, &st);
      if (!n) return st;
      n->linnz = 0;
      for (int32_t k = 0; k < e->linnz; ++k) {
        n->linind[n->linnz] = e->linind[k];
        n->linval[n->linnz++] = e->linval[k];
      }
      for (int64_t k = 0; k < e->qnz; ++k) {
        n->linind[n->linnz] = e->qcol[k];
        n->linval[n->linnz++] = e->qval[k];
      }
      n->rhs = e->rhs;
      st = qc_normalize_qconstr(env, n, 0);
      if (st) {
        qc_free_qconstr(env, &n);
        return st;
      }
      drop_small_linear(n);
    }
    qc_free_qconstr(env, &an->entries[entry]);
    an->entries[entry] = n;
    *changed = 1;
    return 0;
  }
  const int homogeneous = !is_objective && e->linnz == 0 && e->rhs == 0.0;
  int ok = 0;
  st = qc_test_cone_form(env, e, lp->data->ncols, col_work, val_work, homogeneous, 1.0, &ok);
  if (st || ok || !e->factor) return st;
  const int dim = e->factor_dim;
  for (int c = 0; c < dim; ++c)
    if (!is_binary(lp, lb, ub, e->factor_var[c])) return 0;
  // The head: the first variable of a negative direction that is a square of
  // its own.  A negative direction that is a product of two variables leaves
  // the entry as it is (no shift keeps it equal on binary points while
  // dropping the product).
  int head = -1;
  if (homogeneous) {
    int *rows = mem_alloc_n<int>(env, dim);
    if (!rows) return VRNERR_NO_MEMORY;
    int pair = 0;
    for (int k = 0; k < dim && head < 0 && !pair; ++k) {
      int count = 0;
      const int r = qc_get_factor_column(e, k, &count, rows, val_work, counter);
      for (int i = 0; i < count; ++i) val_work[i] = 0.0;
      if (r == k) head = e->factor_var[k];
      else if (r != dim) pair = 1;
    }
    mem_free_env(env, &rows);
    if (pair) return 0;
  }
  // Shifted variables 0..l-1 in the factor's order.
  int nshift = 0;
  int *vars = mem_alloc_n<int>(env, dim);
  int *map = mem_alloc_n<int>(env, lp->data->ncols);
  double *A = static_cast<double *>(mem_calloc(env->allocator, 4 * static_cast<size_t>(dim) + 1, sizeof(double)));
  if (!vars || !map || !A) {
    mem_free_env(env, &vars);
    mem_free_env(env, &map);
    mem_free_env(env, &A);
    return VRNERR_NO_MEMORY;
  }
  for (int c = 0; c < dim; ++c)
    if (e->factor_var[c] != head) {
      vars[nshift] = e->factor_var[c];
      col_work[e->factor_var[c]] = nshift++;
    }
  if (head >= 0) col_work[head] = -1;
  double *B = A + nshift, *S = B + nshift, *delta = S + nshift;
  double wmax = 0.0;
  for (int64_t k = 0; k < e->qnz; ++k) {
    const int i = e->qrow[k], j = e->qcol[k];
    if (i == j || i == head || j == head) continue;
    const double q = e->qval[k];
    A[col_work[i]] += std::fabs(q);
    A[col_work[j]] += std::fabs(q);
    S[col_work[i]] += q * q;
    S[col_work[j]] += q * q;
  }
  for (int p = 0; p < nshift; ++p) {
    A[p] *= 1.0000000001;
    S[p] = std::sqrt(S[p]);
  }
  for (int64_t k = 0; k < e->qnz; ++k) {
    const int i = e->qrow[k], j = e->qcol[k];
    if (i == j || i == head || j == head) continue;
    const double q = e->qval[k];
    const double r = q * q / (S[col_work[i]] * S[col_work[j]]);
    if (r > wmax) wmax = r;
  }
  const double w = std::sqrt(wmax);
  for (int p = 0; p < nshift; ++p) B[p] = w * S[p];
  clk_charge(counter, 8 * static_cast<uint64_t>(e->qnz) + 4 * static_cast<uint64_t>(nshift));
  // Bisection on the mix of the two shifts.
  double lo = 0.0, hi = 1.0;
  for (int step = 0; step < 10 && !st; ++step) {
    const double lambda = 0.5 * (lo + hi);
    for (int p = 0; p < nshift; ++p) delta[p] = lambda * A[p] + (1.0 - lambda) * B[p];
    Qconstr *trial = nullptr;
    st = shifted_entry(env, e, head, vars, nshift, col_work, delta, false, &trial);
    if (st) break;
    int accept = 0;
    st = qc_test_cone_form(env, trial, lp->data->ncols, map, val_work, homogeneous, 1.0, &accept);
    qc_free_qconstr(env, &trial);
    if (accept)
      hi = lambda;
    else
      lo = lambda;
  }
  Qconstr *n = nullptr;
  if (!st) {
    for (int p = 0; p < nshift; ++p) delta[p] = hi * A[p] + (1.0 - hi) * B[p];
    st = shifted_entry(env, e, head, vars, nshift, col_work, delta, !is_objective, &n);
  }
  if (!st && is_objective) {
    for (int64_t k = 0; k < e->qnz; ++k)
      if (e->qrow[k] == e->qcol[k] && e->qrow[k] != head) an->obj_adjust[e->qrow[k]] += s * e->qval[k];
    for (int c = 0; c < dim; ++c)
      if (e->factor_var[c] != head) an->obj_adjust[e->factor_var[c]] -= s * delta[col_work[e->factor_var[c]]];
  }
  for (int c = 0; c < dim; ++c) col_work[e->factor_var[c]] = -1;
  mem_free_env(env, &vars);
  mem_free_env(env, &map);
  mem_free_env(env, &A);
  if (st) return st;
  qc_free_qconstr(env, &an->entries[entry]);
  an->entries[entry] = n;
  *changed = 1;
  return 0;
}

int qc_classify_cone_entries(Environment *env, vrnlp *lp, const double *lb, const double *ub, int make_psd,
                             ConeAnalysis *an, PresolveRecord *rec, int *objective_cone) {
  if (!lb || !ub) {
    lb = lp->data->lb;
    ub = lp->data->ub;
  }
  *objective_cone = 0;
  BarrierParams *bp = env->bar_params;
  const int32_t display = bp ? bp->bardisplay : 0;
  if (bp) bp->bardisplay = 0;
  const int ncols = lp->data->ncols;
  WorkCounter *counter = env_counter(env);
  ClassifyWork w;
  w.colmap = mem_alloc_n<int>(env, ncols);
  w.rows = mem_alloc_n<int>(env, ncols);
  w.vals = static_cast<double *>(mem_calloc(env->allocator, ncols > 0 ? ncols : 1, sizeof(double)));
  w.used = static_cast<int8_t *>(mem_calloc(env->allocator, ncols > 0 ? ncols : 1, 1));
  int st = (!w.colmap || !w.rows || !w.vals || !w.used) ? VRNERR_NO_MEMORY : 0;
  if (!st) {
    for (int j = 0; j < ncols; ++j) w.colmap[j] = -1;
    clk_charge(counter, static_cast<uint64_t>(ncols));
  }
  const int linear_uses = (env->lp_params->cone_presolve_flags & 1) ? 2 : 1;
  int64_t added = 0, linear_count = 0, linpart = 0;
  an->noncone_count = 0;
  for (int q = 0; q < an->entry_count && !st; ++q) {
    Qconstr *e = an->entries[q];
    const bool is_obj = q == an->objective_entry;
    if (make_psd) {
      int changed = 0;
      st = qc_convexify_binary_entry(env, lp, lb, ub, an, q, is_obj ? 1 : 0, only_square_terms(e) ? 1 : 0, w.colmap,
                                     w.vals, &changed);
      if (st) break;
      if (changed) {
        if (rec) rec->irreversible = 1;
        e = an->entries[q];
        if (is_obj && e->qnz == 0) an->objective_entry = -1, an->objective_absorbed = 1;
      }
    }
    const bool objective = q == an->objective_entry;
    int64_t size = 0;
    if (e->qnz > 0 && only_square_terms(e)) {
      int neg = 0;
      int64_t nonunit = 0;
      for (int64_t k = 0; k < e->qnz; ++k) {
        const double v = e->qval[k];
        if (v < 0 && neg <= 1) neg += lb[e->qcol[k]] >= -kNegativeLevel ? 1 : 2;
        if (std::fabs(std::fabs(v) - 1.0) > kDropLevel) ++nonunit;
      }
      clk_charge(counter, 3 * static_cast<uint64_t>(e->qnz));
      if (neg > 1 || (neg == 1 && (e->linnz > 0 || e->rhs > 0 || objective))) {
        st = refuse(env, lp, an, q);
        break;
      }
      size = e->qnz;
      if (neg == 1 && nonunit == 0 && e->linnz == 0 && e->rhs == 0.0) {
        an->entry_kind[q] = QC_ENTRY_PLAIN_CONE;
        for (int64_t k = 0; k < e->qnz; ++k) {
          const int j = e->qcol[k];
          if (w.used[j]) {
            ++added;
            ++an->col_use[j];
          }
          w.used[j] = 1;
        }
      } else {
        an->entry_kind[q] = QC_ENTRY_DIAGONAL;
        for (int64_t k = 0; k < e->qnz; ++k) {
          const int j = e->qcol[k];
          if (std::fabs(std::fabs(e->qval[k]) - 1.0) > kDropLevel || w.used[j]) {
            ++added;
            ++an->col_use[j];
          } else {
            w.used[j] = 1;
          }
        }
      }
    } else if (e->qnz > 0) {
      st = qc_factor_qconstr(env, e, ncols, w.colmap, 1.0);
      if (st) break;
      const int dim = e->factor_dim;
      int negatives = 0;
      bool convex = true;
      for (int k = 0; k < dim && convex; ++k) {
        int count = 0;
        const int r = qc_get_factor_column(e, k, &count, w.rows, w.vals, counter);
        bool kept = false;
        if (r == dim) {
          if (count == 0) {
            if (negatives >= 2) convex = false;
          } else if (w.vals[0] < -kNegativeLevel || negatives > 1) {
            convex = false;
          } else {
            kept = w.vals[0] > 0;
          }
        } else {
          if (objective || e->rhs > 0 || e->linnz > 0) {
            convex = false;
          } else {
            negatives += (r >= k ? 1 : 0) + (lb[e->factor_var[r]] < -kNegativeLevel ? 1 : 0);
            if (negatives > 1) convex = false;
            else kept = count > 0;
          }
        }
        if (convex && kept) {
          ++size;
          ++added;
          if (r != dim && r != k) {
            ++an->col_use[e->factor_var[k]];
            ++an->col_use[e->factor_var[r]];
          } else {
            for (int i = 0; i < count; ++i)
              if (i == 0 || w.vals[i] != 0.0) ++an->col_use[e->factor_var[w.rows[i]]];
          }
        }
        for (int i = 0; i < count; ++i) w.vals[i] = 0.0;
      }
      if (!convex) {
        st = refuse(env, lp, an, q);
        break;
      }
      an->entry_kind[q] = QC_ENTRY_FACTORED;
    }
    if (e->qnz > 0) {
      if (e->linnz > 0) {
        size += 2;
        added += 2;
        ++linpart;
        for (int32_t k = 0; k < e->linnz; ++k) an->col_use[e->linind[k]] += linear_uses;
      }
    } else if (e->linnz > 0) {
      an->entry_kind[q] = QC_ENTRY_LINEAR;
      ++linear_count;
      ++an->noncone_count;
      for (int32_t k = 0; k < e->linnz; ++k) ++an->col_use[e->linind[k]];
    } else {
      an->entry_kind[q] = QC_ENTRY_EMPTY;
      ++an->noncone_count;
      if (e->rhs < -env->lp_params->eprhs) {
        if (rec) rec->irreversible = 1;
        st = 1117;
        break;
      }
    }
    an->entry_size[q] = size;
    clk_charge(counter, 4 + static_cast<uint64_t>(e->linnz));
  }
  if (!st && an->objective_entry >= 0) {
    an->entry_size[an->objective_entry] += 2;
    added += 2;
    *objective_cone = 1;
    linpart += 2;
  }
  if (!st) {
    int64_t uses = 0, members = 0;
    for (int j = 0; j < ncols; ++j) uses += an->col_use[j];
    for (int q = 0; q < an->entry_count; ++q) members += an->entry_size[q];
    clk_charge(counter, static_cast<uint64_t>(ncols) + static_cast<uint64_t>(an->entry_count));
    const int64_t cols = added + (*objective_cone ? 1 : 0), rows = added + linear_count;
    if (cols > 2147483647 || rows > 2147483647) {
      st = VRNERR_LIMITS_TOO_BIG;
    } else {
      an->added_cols = static_cast<int>(cols);
      an->added_rows = static_cast<int>(rows);
      an->added_nz = added + linpart + uses;
      an->member_count = members;
    }
  }
  mem_free_env(env, &w.colmap);
  mem_free_env(env, &w.rows);
  mem_free_env(env, &w.vals);
  mem_free_env(env, &w.used);
  if (bp && display) bp->bardisplay = display;
  return st;
}
