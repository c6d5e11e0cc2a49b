// refiner_search: the conflict refinement search and its working model.
//
// The search keeps an ordered list of candidate groups (highest preference
// first), takes groups out of the working model and puts them back, and
// tests the model's feasibility after each change.  A bisection over the
// enforced prefix finds one member per round; once more groups than a
// threshold were discarded and the tests outnumber them, a one-at-a-time
// deletion filter finishes.  Non-exact tests (bound propagation, presolve,
// node-limited solve, the IIS path) are confirmed by full solves at the end
// in automatic mode.
//
// The working model is the problem itself, turned into a feasibility model:
// a zero objective (a quadratic objective taken off), one slack column per
// row (bounds 0 and 0 while the row is enforced, free while it is out),
// bounds relaxed to -1e20 / 1e20 (0 for a semi-continuous lower bound),
// quadratic constraints emptied (their terms and right-hand side held in the
// record, so that the constraint reads 0 <= 0) and filled again, SOS sets and
// general constraints deleted and appended again.  A quadratically
// constrained problem is tested by the barrier.  Everything is recorded and
// undone at the end: a kind any of whose constraints left is re-created
// whole in its starting order, with its names.  The propagation mode changes nothing in the problem: a
// bound propagator loaded from it stands in, its objects switched off and on
// and its column bounds made infinite and put back.
#include <cmath>
#include <cstring>

#include "analysis/refiner_int.h"
#include "analysis/iis.h"
#include "analysis/toolframe.h"
#include "files/files.h"
#include "io/io.h"
#include "lpopt/lpopt.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr double kInfBound = 1e20;
// Pass limit of the propagation test.
constexpr int kPropagationPasses = 16;
// The tolerances of the tests of a nearly feasible model, and the accuracy a
// feasible point of such a test is judged at.
constexpr double kTightTol = 1e-9;

// The first MIP start of the problem, kept for the MIP-start test mode.
struct ConflictStart {
  int32_t count;    // entries
  int32_t effort;   // effort level
  int *indices;     // [count]
  double *values;   // [count]
};

void free_start(Environment *env, void **p) {
  if (!*p) return;
  auto *s = static_cast<ConflictStart *>(*p);
  mem_free_env(env, &s->indices);
  mem_free_env(env, &s->values);
  mem_free(env->allocator, p);
}

}  // namespace

// The record of the changes the working model made to the problem.
struct ConflictWorkingModel {
  Environment *env;
  vrnlp *lp;
  const double *lower, *upper;   // the refiner's starting bounds (may be null)
  int32_t C, R;                  // starting columns and rows
  int32_t start_type;            // starting problem type
  double objoffset;              // starting objective constant
  const int64_t *offset;         // the refiner's kind offsets
  const ConflictStart *start;    // mode 7
  int64_t node_limit;            // mode 5: learned limit, -1 until the first test
  double *obj;                   // [C] saved objective
  double *relaxed_lower;         // [C] 0 for semi-continuous/-integer columns, else -1e20
  SavedQuadratic quad;           // the quadratic objective taken off for the refinement
  // Quadratic constraints: the terms and right-hand side a constraint taken
  // out hands over (it then reads 0 <= 0), kept until it is put back.
  int32_t Q;                     // constraints at the start
  int32_t *qc_linnz;             // [Q] linear terms of a constraint taken out
  int64_t *qc_qnz;               // [Q] quadratic terms
  double *qc_rhs;                // [Q] right-hand side
  int8_t *qc_out;                // [Q] 1 while the constraint is taken out
  // Kinds 5..26: the constraints at the start and where they are now.
  struct Kind {
    int32_t saved;               // constraints at the start
    int32_t now;                 // constraints now in the problem
    int32_t touched;             // 1 once any of them left the problem
    int32_t *pos;                // [saved] position in the problem, -1 while out
    void **records;              // [saved] copies of the records
    char **names;                // [saved] copies of the names, or null
  } kinds[CONF_KIND_LAST];
  int32_t *flags;                // scratch deletion flags (the largest kind)
};

namespace {

// Releases a saved record of a kind.
void release_record(Environment *env, int kind, void **record) {
  if (!*record) return;
  const GcKindOps *ops = kind >= 6 ? gc_kind_ops(env, kind) : nullptr;
  if (ops && ops->release) ops->release(env, record);
  else mem_free(env->allocator, record);
}

// Appends a copy of a saved record to the problem.
int readd_record(Environment *env, vrnlp *lp, int kind, const void *record, const char *name) {
  if (kind == CONF_KIND_SOS) return gc_add_to_problem(env, lp, const_cast<void *>(record), kind, name);
  const GcKindOps *ops = gc_kind_ops(env, kind);
  if (!ops || !ops->copy) return VRNERR_BAD_ARGUMENT;
  void *copy = nullptr;
  int st = ops->copy(env, nullptr, record, &copy);
  if (!st) st = gc_add_to_problem(env, lp, copy, kind, name);
  if (st && copy) release_record(env, kind, &copy);
  if (!st) lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  return st;
}

char *copy_text(Environment *env, const char *s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s) + 1;
  char *t = mem_alloc_n<char>(env, static_cast<int64_t>(n));
  if (t) std::memcpy(t, s, n);
  return t;
}

int restore_working_model(Environment *env, ConflictWorkingModel **wp);

// Takes the quadratic objective off the problem into the record: the
// working model has a zero objective.
int take_quadratic_objective(Environment *env, ConflictWorkingModel *w) {
  int st = ana_save_quadratic(env, w->lp, w->C, &w->quad);
  if (!st && w->quad.beg) st = ana_drop_quadratic(env, w->lp);
  return st;
}

// Takes quadratic constraint i out (its terms and right-hand side into the
// record) or puts it back; nothing when it already is where it is asked to be.
void set_qconstr_out(Environment *env, ConflictWorkingModel *w, int i, bool out) {
  QconstrSet *set = w->lp->qconstrs;
  if (!set || i < 0 || i >= w->Q || i >= set->count || (w->qc_out[i] != 0) == out) return;
  if (out) qc_suspend_qconstr(set, i, &w->qc_linnz[i], &w->qc_qnz[i], &w->qc_rhs[i]);
  else qc_restore_qconstr(set, i, w->qc_linnz[i], w->qc_qnz[i], w->qc_rhs[i]);
  w->qc_out[i] = out ? 1 : 0;
  lp_invalidate(env, w->lp, LPCHG_QCONSTRS, env_counter(env));
}

ConflictWorkingModel *build_working_model(Environment *env, vrnlp *lp, const double *lower, const double *upper,
                                          const int64_t *offset, const ConflictStart *start, int *status) {
  *status = 0;
  const int C = lp->data->ncols, R = lp->data->nrows;
  if (static_cast<int64_t>(C) + R > 2147483647) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *w = static_cast<ConflictWorkingModel *>(mem_calloc(env->allocator, 1, sizeof(ConflictWorkingModel)));
  if (!w) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  w->env = env;
  w->lp = lp;
  w->lower = lower;
  w->upper = upper;
  w->C = C;
  w->R = R;
  w->start_type = lp_get_probtype(lp);
  w->objoffset = lp->data->objoffset;
  w->offset = offset;
  w->start = start;
  w->node_limit = -1;
  int st = 0;
  w->obj = mem_alloc_n<double>(env, C);
  w->relaxed_lower = mem_alloc_n<double>(env, C);
  if (!w->obj || !w->relaxed_lower) st = VRNERR_NO_MEMORY;
  const char *ctype = lp->data->ctype;
  if (!st) {
    for (int j = 0; j < C; ++j)
      w->relaxed_lower[j] = ctype && (ctype[j] == 'S' || ctype[j] == 'N') ? 0.0 : -kInfBound;
    if (C > 0) st = lp_get_obj(env, lp, w->obj, 0, C - 1);
  }
  if (!st) st = take_quadratic_objective(env, w);
  if (!st) {
    w->Q = qc_get_num_qconstrs(env, lp);
    const int Q = w->Q;
    w->qc_linnz = mem_alloc_n<int32_t>(env, Q > 0 ? Q : 1);
    w->qc_qnz = mem_alloc_n<int64_t>(env, Q > 0 ? Q : 1);
    w->qc_rhs = mem_alloc_n<double>(env, Q > 0 ? Q : 1);
    w->qc_out = static_cast<int8_t *>(mem_calloc(env->allocator, static_cast<size_t>(Q > 0 ? Q : 1), 1));
    if (!w->qc_linnz || !w->qc_qnz || !w->qc_rhs || !w->qc_out) st = VRNERR_NO_MEMORY;
  }
  if (!st) st = lp_zero_objective(env, lp);
  if (!st && w->objoffset != 0) st = lp_chg_objoffset(env, lp, 0.0);
  if (!st) pre_discard_presolve(env, lp);
  // One slack column per row, fixed at 0 while the row is enforced.
  if (!st && R > 0) {
    int64_t *beg = mem_alloc_n<int64_t>(env, R);
    int *ind = mem_alloc_n<int>(env, R);
    double *val = mem_alloc_n<double>(env, R), *zero = mem_alloc_n<double>(env, R);
    if (!beg || !ind || !val || !zero) {
      st = VRNERR_NO_MEMORY;
    } else {
      for (int i = 0; i < R; ++i) {
        beg[i] = i;
        ind[i] = i;
        val[i] = 1.0;
        zero[i] = 0.0;
      }
      st = lp_add_cols(env, lp, R, R, zero, beg, ind, val, zero, zero, nullptr);
    }
    mem_free_env(env, &beg);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    mem_free_env(env, &zero);
  }
  // SOS sets and general constraints: copies of the records and names.
  int largest = 0;
  for (int k = CONF_KIND_SOS; k < CONF_KIND_LAST && !st; ++k) {
    const int cnt = gc_count_by_kind(env, lp, lp->data->gconstrs, k);
    if (cnt <= 0) continue;
    ConflictWorkingModel::Kind &K = w->kinds[k];
    K.pos = mem_alloc_n<int32_t>(env, cnt);
    K.records = static_cast<void **>(mem_calloc(env->allocator, static_cast<size_t>(cnt), sizeof(void *)));
    K.names = static_cast<char **>(mem_calloc(env->allocator, static_cast<size_t>(cnt), sizeof(char *)));
    if (!K.pos || !K.records || !K.names) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    K.saved = K.now = cnt;
    for (int i = 0; i < cnt; ++i) K.pos[i] = i;
    st = gc_get_constraints(env, lp, k, 0, cnt - 1, K.records);
    for (int i = 0; i < cnt && !st; ++i) {
      const char *nm = gc_get_name(env, lp, k, i);
      if (nm && !(K.names[i] = copy_text(env, nm))) st = VRNERR_NO_MEMORY;
    }
    if (cnt > largest) largest = cnt;
  }
  if (!st) {
    w->flags = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(largest > 0 ? largest : 1),
                                                 sizeof(int32_t)));
    if (!w->flags) st = VRNERR_NO_MEMORY;
  }
  // A problem with a quadratic objective is tested as its linear counterpart.
  if (!st && w->start_type == LP_PROB_QP) st = mip_change_problem_type(env, lp, LP_PROB_LP, nullptr);
  if (!st && w->start_type == LP_PROB_MIQP) st = mip_change_problem_type(env, lp, LP_PROB_MILP, nullptr);
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(C) + 6u * static_cast<uint64_t>(R));
  if (st) {
    restore_working_model(env, &w);
    *status = st;
    return nullptr;
  }
  return w;
}

// Undoes everything the working model did and frees it; 1001 when any
// restoring call failed (the restoration still runs to the end).
int restore_working_model(Environment *env, ConflictWorkingModel **wp) {
  ConflictWorkingModel *w = *wp;
  if (!w) return 0;
  vrnlp *lp = w->lp;
  bool failed = false;
  auto note = [&](int st) {
    if (st) failed = true;
  };
  if (env->lp_params->reduce != 3) pre_discard_presolve(env, lp);
  const int solnstat = lp->solnstat;
  // The slack columns may still wait in the change cache (no solve read the
  // problem since they were added): applied first, they are counted below.
  note(lp_prepare_query(env, lp));
  const int C = w->C;
  int *idx = mem_alloc_n<int>(env, C);
  char *lu = mem_alloc_n<char>(env, C);
  if (!idx || !lu) failed = true;
  if (idx && lu && w->lower && C > 0) {
    for (int j = 0; j < C; ++j) {
      idx[j] = j;
      lu[j] = 'L';
    }
    note(lp_chg_bounds(env, lp, C, idx, lu, w->lower));
    std::memset(lu, 'U', static_cast<size_t>(C));
    note(lp_chg_bounds(env, lp, C, idx, lu, w->upper));
  }
  if (lp->data->ncols > C) note(lp_del_cols(env, lp, C, lp->data->ncols - 1));
  if (idx && w->obj && C > 0) {
    for (int j = 0; j < C; ++j) idx[j] = j;
    note(lp_chg_obj(env, lp, C, idx, w->obj));
  }
  if (w->objoffset != 0) note(lp_chg_objoffset(env, lp, w->objoffset));
  if (lp_get_probtype(lp) != w->start_type) note(mip_change_problem_type(env, lp, w->start_type, nullptr));
  // The quadratic objective and every constraint taken out come back.
  if (w->quad.beg) note(ana_install_quadratic(env, lp, &w->quad));
  ana_free_quadratic(env, &w->quad);
  for (int i = 0; w->qc_out && i < w->Q; ++i) set_qconstr_out(env, w, i, false);
  if (w->Q > 0) lp_invalidate(env, lp, LPCHG_QCONSTRS, env_counter(env));
  // Every kind any of whose constraints left is re-created whole, in its
  // starting order and with its names, so that positions and names match.
  for (int k = CONF_KIND_SOS; k < CONF_KIND_LAST; ++k) {
    ConflictWorkingModel::Kind &K = w->kinds[k];
    if (!K.pos) continue;
    if (K.touched || K.now != K.saved) {
      const int cnt = gc_count_by_kind(env, lp, lp->data->gconstrs, k);
      if (cnt > 0) note(gc_delete_constraints(env, lp, k, 0, cnt - 1));
      for (int i = 0; i < K.saved; ++i) note(readd_record(env, lp, k, K.records[i], K.names[i]));
    }
    for (int i = 0; i < K.saved; ++i) {
      release_record(env, k, &K.records[i]);
      mem_free_env(env, &K.names[i]);
    }
    lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
    mem_free_env(env, &K.pos);
    mem_free(env->allocator, &K.records);
    mem_free(env->allocator, &K.names);
  }
  lp->solnstat = solnstat;
  mem_free_env(env, &idx);
  mem_free_env(env, &lu);
  mem_free_env(env, &w->obj);
  mem_free_env(env, &w->relaxed_lower);
  mem_free_env(env, &w->qc_linnz);
  mem_free_env(env, &w->qc_qnz);
  mem_free_env(env, &w->qc_rhs);
  mem_free(env->allocator, &w->qc_out);
  mem_free(env->allocator, &w->flags);
  mem_free(env->allocator, wp);
  clk_charge(env_counter(env), 6u * static_cast<uint64_t>(C));
  return failed ? VRNERR_NO_MEMORY : 0;
}

// ---------------------------------------------------------------------------
// Members of candidate places

// Collects the members of the groups at places first..last: lower-bound
// columns, upper-bound columns after them (*nup of them), other members as
// global numbers.
void collect_members(ConflictRefiner *r, int64_t first, int64_t last, int64_t *nlo, int64_t *nup, int64_t *nobj) {
  int64_t a = 0, b = 0, c = 0;
  for (int64_t p = first; p <= last; ++p) {
    const int64_t g = r->order[p];
    const int64_t end = g + 1 < r->groups ? r->begins[g + 1] : r->members;
    for (int64_t k = r->begins[g]; k < end; ++k)
      if (r->kinds[k] == CONF_KIND_LOWER) ++a;
      else if (r->kinds[k] == CONF_KIND_UPPER) ++b;
  }
  int64_t lo = 0, up = a;
  for (int64_t p = first; p <= last; ++p) {
    const int64_t g = r->order[p];
    const int64_t end = g + 1 < r->groups ? r->begins[g + 1] : r->members;
    for (int64_t k = r->begins[g]; k < end; ++k) {
      const int kind = r->kinds[k];
      if (kind == CONF_KIND_LOWER) r->work_cols[lo++] = r->indices[k];
      else if (kind == CONF_KIND_UPPER) r->work_cols[up++] = r->indices[k];
      else r->work_objects[c++] = r->offset[kind] + r->indices[k];
    }
  }
  *nlo = a;
  *nup = b;
  *nobj = c;
  clk_charge(env_counter(r->env), 2u * static_cast<uint64_t>(last - first + 1) + static_cast<uint64_t>(a + b + c));
}

// Takes the SOS sets and general constraints among the collected objects out.
int relax_gconstrs(ConflictRefiner *r, int64_t nobj) {
  ConflictWorkingModel *w = r->model;
  int st = 0;
  for (int k = CONF_KIND_SOS; k < CONF_KIND_LAST && !st; ++k) {
    ConflictWorkingModel::Kind &K = w->kinds[k];
    if (!K.pos) continue;
    bool any = false;
    for (int64_t q = 0; q < nobj; ++q) {
      const int64_t o = r->work_objects[q];
      if (o < r->offset[k] || o >= r->offset[k + 1]) continue;
      const int i = static_cast<int>(o - r->offset[k]);
      if (K.pos[i] < 0) continue;
      w->flags[K.pos[i]] = 1;
      K.pos[i] = -1;
      --K.now;
      K.touched = 1;
      any = true;
    }
    if (!any) continue;
    const int cnt = gc_count_by_kind(r->env, r->lp, r->lp->data->gconstrs, k);
    st = gc_delete_flagged(r->env, r->lp, k, w->flags);
    if (!st) {
      for (int i = 0; i < K.saved; ++i)
        if (K.pos[i] >= 0) K.pos[i] = w->flags[K.pos[i]];
      lp_invalidate(r->env, r->lp, LPCHG_MIP_CONSTRAINTS, env_counter(r->env));
    }
    std::memset(w->flags, 0, sizeof(int32_t) * static_cast<size_t>(cnt > 0 ? cnt : 0));
  }
  return st;
}

int enforce_gconstrs(ConflictRefiner *r, int64_t nobj) {
  ConflictWorkingModel *w = r->model;
  int st = 0;
  for (int k = CONF_KIND_SOS; k < CONF_KIND_LAST && !st; ++k) {
    ConflictWorkingModel::Kind &K = w->kinds[k];
    if (!K.pos) continue;
    for (int64_t q = 0; q < nobj && !st; ++q) {
      const int64_t o = r->work_objects[q];
      if (o < r->offset[k] || o >= r->offset[k + 1]) continue;
      const int i = static_cast<int>(o - r->offset[k]);
      if (K.pos[i] >= 0) continue;
      st = readd_record(r->env, r->lp, k, K.records[i], K.names[i]);
      if (!st) K.pos[i] = K.now++;
    }
  }
  return st;
}

// Sets the bounds of a list of columns to the values given per column (one
// change call per run of consecutive columns).
int change_bounds(ConflictRefiner *r, const int32_t *cols, int64_t n, char which, const double *by_column,
                  double fixed, bool use_fixed) {
  int st = 0;
  for (int64_t q = 0; q < n && !st; ++q) {
    const int j = cols[q];
    const double v = use_fixed ? fixed : by_column[j];
    st = lp_chg_bounds(r->env, r->lp, 1, &j, &which, &v);
  }
  return st;
}

bool uses_model(int mode) { return mode == 3 || mode == 5 || mode == 6 || mode == 7; }

// The propagator's objects are numbered from the first row on: rows, then
// quadratic constraints, SOS sets and general constraints in kind order, the
// global numbers less the row offset.  Only numbers the propagator holds are
// kept (a kind without propagators of its own shifts none before it: the
// kinds that have none, 7 and above, never reach a propagation test).
int64_t propagator_objects(ConflictRefiner *r, int64_t nobj) {
  const int64_t held = pre_prop_count(r->prop);
  int64_t n = 0;
  for (int64_t q = 0; q < nobj; ++q) {
    const int64_t o = r->work_objects[q] - r->offset[CONF_KIND_LINEAR];
    if (o >= 0 && o < held) r->work_objects[n++] = o;
  }
  return n;
}

// Mode 2: the collected objects leave the propagator and the collected
// bounds become infinite in it (a semi-continuous lower bound too).
void relax_in_propagator(ConflictRefiner *r, int64_t nlo, int64_t nup, int64_t nobj) {
  WorkCounter *wc = env_counter(r->env);
  const int64_t n = propagator_objects(r, nobj);
  if (n > 0) pre_prop_deactivate(r->prop, n, r->work_objects, wc);
  for (int64_t k = 0; k < nlo + nup; ++k) r->work_values[k] = k < nlo ? -kInfBound : kInfBound;
  if (nlo > 0) pre_prop_set_model_lower(r->prop, static_cast<int>(nlo), r->work_cols, r->work_values, wc);
  if (nup > 0)
    pre_prop_set_model_upper(r->prop, static_cast<int>(nup), r->work_cols + nlo, r->work_values + nlo, wc);
  clk_charge(wc, static_cast<uint64_t>(nlo + nup));
}

// Mode 2: the collected objects come back and the collected columns get
// their starting bounds in the propagator.
void enforce_in_propagator(ConflictRefiner *r, int64_t nlo, int64_t nup, int64_t nobj) {
  WorkCounter *wc = env_counter(r->env);
  const int64_t n = propagator_objects(r, nobj);
  if (n > 0) pre_prop_activate(r->prop, n, r->work_objects, wc);
  for (int64_t k = 0; k < nlo + nup; ++k) {
    const int j = r->work_cols[k];
    r->work_values[k] = k < nlo ? r->lower[j] : r->upper[j];
  }
  if (nlo > 0) pre_prop_set_model_lower(r->prop, static_cast<int>(nlo), r->work_cols, r->work_values, wc);
  if (nup > 0)
    pre_prop_set_model_upper(r->prop, static_cast<int>(nup), r->work_cols + nlo, r->work_values + nlo, wc);
  clk_charge(wc, static_cast<uint64_t>(nlo + nup));
}

// Mode 2's test: bound propagation to a fixed point or the pass limit;
// crossed bounds (any nonzero answer) show the model infeasible.  The engine
// goes on from the bounds its last run left, which stay valid while objects
// only come back; after a run that ended on crossed bounds it starts afresh.
bool propagate_test(ConflictRefiner *r) {
  WorkCounter *wc = env_counter(r->env);
  if (r->prop_stale) pre_prop_reset(r->prop, wc);
  const int st = pre_prop_propagate(r->prop, wc);
  r->prop_stale = st != 0;
  return st != 0;
}

}  // namespace

namespace {

void relax_candidates(ConflictRefiner *r, int64_t first, int64_t last) {
  if (r->error || first >= r->candidates) return;
  if (last > r->candidates - 1) last = r->candidates - 1;
  int64_t nlo, nup, nobj;
  collect_members(r, first, last, &nlo, &nup, &nobj);
  r->max_members -= last - first + 1;
  if (r->mode == 2 && r->prop) relax_in_propagator(r, nlo, nup, nobj);
  if (!uses_model(r->mode)) return;
  Environment *env = r->env;
  if (env->lp_params->reduce != 3) pre_discard_presolve(env, r->lp);
  ConflictWorkingModel *w = r->model;
  int st = change_bounds(r, r->work_cols, nlo, 'L', w->relaxed_lower, 0, false);
  if (!st) st = change_bounds(r, r->work_cols + nlo, nup, 'U', nullptr, kInfBound, true);
  for (int64_t q = 0; q < nobj && !st; ++q) {
    const int64_t o = r->work_objects[q];
    if (o >= r->offset[CONF_KIND_LINEAR] && o < r->offset[CONF_KIND_QUADRATIC]) {
      const int s = w->C + static_cast<int>(o - r->offset[CONF_KIND_LINEAR]);
      const char L = 'L', U = 'U';
      const double lo = -kInfBound, hi = kInfBound;
      st = lp_chg_bounds(env, r->lp, 1, &s, &L, &lo);
      if (!st) st = lp_chg_bounds(env, r->lp, 1, &s, &U, &hi);
    } else if (o >= r->offset[CONF_KIND_QUADRATIC] && o < r->offset[CONF_KIND_SOS]) {
      set_qconstr_out(env, w, static_cast<int>(o - r->offset[CONF_KIND_QUADRATIC]), true);
    }
  }
  if (!st) st = relax_gconstrs(r, nobj);
  if (st) r->error = st;
}

void enforce_candidates(ConflictRefiner *r, int64_t first, int64_t last) {
  if (r->error || first > last) return;
  int64_t nlo, nup, nobj;
  collect_members(r, first, last, &nlo, &nup, &nobj);
  r->max_members += last - first + 1;
  if (r->mode == 2 && r->prop) enforce_in_propagator(r, nlo, nup, nobj);
  if (!uses_model(r->mode)) return;
  Environment *env = r->env;
  if (env->lp_params->reduce != 3) pre_discard_presolve(env, r->lp);
  ConflictWorkingModel *w = r->model;
  int st = change_bounds(r, r->work_cols, nlo, 'L', r->lower, 0, false);
  if (!st) st = change_bounds(r, r->work_cols + nlo, nup, 'U', r->upper, 0, false);
  for (int64_t q = 0; q < nobj && !st; ++q) {
    const int64_t o = r->work_objects[q];
    if (o >= r->offset[CONF_KIND_LINEAR] && o < r->offset[CONF_KIND_QUADRATIC]) {
      const int s = w->C + static_cast<int>(o - r->offset[CONF_KIND_LINEAR]);
      const char B = 'B';
      const double zero = 0.0;
      st = lp_chg_bounds(env, r->lp, 1, &s, &B, &zero);
    } else if (o >= r->offset[CONF_KIND_QUADRATIC] && o < r->offset[CONF_KIND_SOS]) {
      set_qconstr_out(env, w, static_cast<int>(o - r->offset[CONF_KIND_QUADRATIC]), false);
    }
  }
  if (!st) st = enforce_gconstrs(r, nobj);
  if (st) r->error = st;
}

// Mode 2's test object: a propagator over the columns and every row,
// quadratic constraint, SOS set and general constraint of the problem, with
// the refiner's pass limit.
int build_propagator(ConflictRefiner *r) {
  Environment *env = r->env;
  const int64_t objects = r->offset[CONF_KIND_LAST] - r->offset[CONF_KIND_LINEAR];
  // The engine reads the model arrays: pending changes are applied first.
  int st = lp_prepare_query(env, r->lp);
  if (st) return st;
  r->prop = pre_prop_create(env, r->lp->data->ncols, objects, &st);
  if (!r->prop) return st ? st : VRNERR_NO_MEMORY;
  st = pre_prop_load_problem(env, r->prop, r->lp);
  if (st) {
    pre_prop_free(env, &r->prop);
    return st;
  }
  pre_prop_set_max_passes(r->prop, kPropagationPasses);
  r->prop_stale = 0;
  return 0;
}

// Tears down the current test object and builds the one of the new mode;
// the excluded groups are taken out of the new model.
int set_test_mode(ConflictRefiner *r, int mode) {
  Environment *env = r->env;
  int st = 0;
  if (r->prop) pre_prop_free(env, &r->prop);
  if (r->model && restore_working_model(env, &r->model)) st = VRNERR_NO_MEMORY;
  if (!st && uses_model(mode)) {
    r->model = build_working_model(env, r->lp, r->lower, r->upper, r->offset,
                                   static_cast<const ConflictStart *>(r->start), &st);
  }
  if (!st && mode == 2) st = build_propagator(r);
  r->mode = mode;
  if (!st && r->kept < r->groups) {
    const int64_t keep_max = r->max_members, keep_candidates = r->candidates;
    // The excluded groups sit at places kept .. groups-1 of the full order;
    // relax them through a temporary view of the list.
    r->candidates = r->groups;
    relax_candidates(r, r->kept, r->groups - 1);
    r->candidates = keep_candidates;
    r->max_members = keep_max;
    st = r->error;
  }
  return st;
}

// ---------------------------------------------------------------------------
// One test

bool limit_to_conflict(int stat, int *cstat) {
  switch (stat) {
    case 10: case 203: case 204: *cstat = CONF_STAT_IT_LIM; return true;
    case 11: case 107: case 108: *cstat = CONF_STAT_TIME_LIM; return true;
    case 13: case 113: case 114: *cstat = CONF_STAT_USER; return true;
    case 25: case 131: case 132: *cstat = CONF_STAT_DETTIME_LIM; return true;
    case 105: case 106: *cstat = CONF_STAT_NODE_LIM; return true;
    case 111: case 112: *cstat = CONF_STAT_MEM_LIM; return true;
    default: return false;
  }
}

// Writes the working problem to the file named by hidden parameter 1116
// formatted with the iteration counter: the name may hold one integer
// conversion (%d, %i, %u, with flags and width) and %% only; any other
// conversion writes no file.
void write_test_file(ConflictRefiner *r) {
  Environment *env = r->env;
  const char *fmt = env->lp_params->conflict_test_file;
  if (!fmt[0]) return;
  const char *dot = std::strrchr(fmt, '.');
  if (!dot || dot == fmt) return;
  char name[PRM_STR_BYTES + 32];
  size_t out = 0;
  int conversions = 0;
  for (const char *p = fmt; *p; ++p) {
    if (out + 24 >= sizeof name) return;
    if (*p != '%') {
      name[out++] = *p;
      continue;
    }
    ++p;
    if (*p == '%') {
      name[out++] = '%';
      continue;
    }
    // One integer conversion: flags, width, then d, i or u.
    char spec[16];
    size_t s = 0;
    spec[s++] = '%';
    while (*p && std::strchr("-+ 0#", *p) && s < 6) spec[s++] = *p++;
    while (*p >= '0' && *p <= '9' && s < 10) spec[s++] = *p++;
    if ((*p != 'd' && *p != 'i' && *p != 'u') || ++conversions > 1) return;
    spec[s++] = *p;
    spec[s] = '\0';
    const int n = std::snprintf(name + out, sizeof name - out, spec, static_cast<int>(r->iterations));
    if (n < 0 || out + static_cast<size_t>(n) >= sizeof name) return;
    out += static_cast<size_t>(n);
  }
  name[out] = '\0';
  // The file is no work of the refinement: the default counter takes it.
  const bool pushed = env->counters != nullptr;
  if (pushed) clk_push_counter(env->counters, clk_get_default_counter());
  io_write_problem_file(env, r->lp, name, nullptr);
  if (pushed) clk_pop_counter(env->counters);
}

int64_t node_count(Environment *env, vrnlp *lp) {
  if (!mip_data_services.node_count) return 0;
  int st = 0;
  return mip_data_services.node_count(env, lp, &st);
}

bool exact(int mode) { return mode == 6 || mode == 7; }

// Whether y, one multiplier per row, proves the continuous problem lp
// infeasible on its own (unscaled) data: combined with y (either sign; a
// positive multiplier takes a row's lower side, a negative one its upper
// side) the rows give sum_i y_i a_i x >= L, while over the bounds z'x, z the
// combined columns, reaches at most U.  U below L by more than the rounding
// of the terms is the proof; a z_j within 1e-9 of its terms counts as 0.
bool farkas_holds(Environment *env, vrnlp *lp, const double *y, double *work) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  double *rhs = work, *rng = work + m, *lo = work + 2 * m, *up = lo + n;
  char *sense = reinterpret_cast<char *>(up + n);
  if ((m > 0 && (lp_get_rhs(env, lp, rhs, 0, m - 1) || lp_get_sense(env, lp, sense, 0, m - 1))) ||
      (n > 0 && (lp_get_lb(env, lp, lo, 0, n - 1) || lp_get_ub(env, lp, up, 0, n - 1))))
    return false;
  for (int i = 0; i < m; ++i) rng[i] = 0.0;
  if (m > 0 && d->rngval && lp_get_rngval(env, lp, rng, 0, m - 1)) return false;
  const bool scaled = lp_is_scaled(lp);
  const double *rs = d->rowscale_applied, *cs = d->colscale_applied;
  uint64_t work_units = 4u * static_cast<uint64_t>(m + n);
  // Multipliers below 1e-11 of the largest are the solver's dust: the
  // certificate without them is checked (whatever y is checked, a y that
  // passes proves infeasibility).
  double ymax = 0;
  for (int i = 0; i < m; ++i) ymax = std::fmax(ymax, std::fabs(y[i]));
  const double dust = 1e-11 * ymax;
  auto mult = [&](int i) { return std::fabs(y[i]) <= dust ? 0.0 : y[i]; };
  for (double sign : {1.0, -1.0}) {
    double L = 0, size = 0;
    bool finite = true;
    for (int i = 0; i < m && finite; ++i) {
      const double v = sign * mult(i);
      if (v == 0) continue;
      double side = rhs[i];
      if (sense[i] == 'L') side = v > 0 ? -kInfBound : rhs[i];
      else if (sense[i] == 'G') side = v > 0 ? rhs[i] : kInfBound;
      else if (sense[i] == 'R') side = v > 0 ? std::fmin(rhs[i], rhs[i] + rng[i]) : std::fmax(rhs[i], rhs[i] + rng[i]);
      finite = std::fabs(side) < kInfBound;
      L += v * side;
      size += std::fabs(v * side);
    }
    double U = 0;
    for (int j = 0; j < n && finite; ++j) {
      double zj = 0, sj = 0;
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        const int i = d->matind[e];
        const double a = scaled ? d->matval[e] * rs[i] * cs[j] : d->matval[e];
        zj += sign * mult(i) * a;
        sj += std::fabs(mult(i) * a);
      }
      work_units += 3u * static_cast<uint64_t>(d->matcnt[j]);
      if (std::fabs(zj) <= 1e-9 * sj) continue;
      const double bound = zj > 0 ? up[j] : lo[j];
      finite = std::fabs(bound) < kInfBound;
      U += zj * bound;
      size += std::fabs(zj * bound);
    }
    if (finite && U < L - 1e-9 * (1 + size)) {
      clk_charge(env_counter(env), work_units);
      return true;
    }
  }
  clk_charge(env_counter(env), work_units);
  return false;
}

// Confirms the infeasible verdict of an exact test of a continuous problem.
// A dual simplex proof is checked on the problem's own data; without one, or
// when it does not hold, a copy of the working model is solved afresh at
// feasibility and optimality tolerances of at most 1e-9, and only a feasible
// answer there overturns the verdict (a solver can declare a nearly feasible
// model infeasible, and a member dropped on such a verdict leaves a conflict
// that is feasible by itself).
int confirm_infeasible(Environment *env, vrnlp *lp, bool *confirmed) {
  *confirmed = true;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const int m = lp->data->nrows, n = lp->data->ncols;
  int mst = 0;
  // One allocation each: y, then rhs, rng (m each), lo, up (n each) and the
  // senses.
  if (lp_get_method(env, lp, &mst) == 2 && lp->solnstat == VRN_STAT_INFEASIBLE && m > 0) {
    double *y = mem_alloc_n<double>(env, m);
    double *work = mem_alloc_n<double>(env, 2 * static_cast<size_t>(m) + 2 * static_cast<size_t>(n) + m / 8 + 2);
    double proof = 0;
    const bool holds = y && work && opt_dual_farkas(env, lp, y, &proof) == 0 && farkas_holds(env, lp, y, work);
    mem_free_env(env, &y);
    mem_free_env(env, &work);
    if (holds) return 0;
  }
  vrnlp *c = lp_clone_problem(env, lp, &st);
  if (!c) return st ? st : VRNERR_NO_MEMORY;
  {
    ParamGuard tight(env);
    if (!(st = tight.set_double(VRN_PARAM_EPRHS, std::fmin(env->lp_params->eprhs, 1e-9))) &&
        !(st = tight.set_double(VRN_PARAM_EPOPT, std::fmin(env->lp_params->epopt, 1e-9))) &&
        !(st = tight.set_int(VRN_PARAM_ADVIND, 0)))
      st = opt_lp_optimize(env, c, nullptr);
    const int r = tight.restore();
    if (!st) st = r;
  }
  if (!st && lp_get_stat(c) == VRN_STAT_OPTIMAL) *confirmed = false;
  lp_free_problem(env, &c);
  return st;
}

// Confirms the feasible verdict of an exact test of a continuous problem at
// the tight tolerances.  The solve's point must hold on the working model's
// own data within 1e-9 of the size of each row's terms; when it does not, a
// copy started from the solve's basis is solved again by the dual simplex at
// feasibility and optimality tolerances of at most 1e-9, and an
// infeasibility proven there overturns the verdict.
int confirm_feasible(Environment *env, vrnlp *lp, bool *confirmed) {
  *confirmed = true;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const int m = lp->data->nrows, n = lp->data->ncols;
  double *x = mem_alloc_n<double>(env, n > 0 ? n : 1);
  if (!x) return VRNERR_NO_MEMORY;
  bool holds = false;
  if (n > 0 && lp_get_x(env, lp, x, 0, n - 1) == 0) st = ana_point_holds(env, lp, x, kTightTol, &holds);
  mem_free_env(env, &x);
  if (st || holds || m == 0) return st;
  vrnlp *c = lp_clone_problem(env, lp, &st);
  if (!c) return st ? st : VRNERR_NO_MEMORY;
  int *cst = mem_alloc_n<int>(env, n), *rst = mem_alloc_n<int>(env, m);
  if (!cst || !rst) st = VRNERR_NO_MEMORY;
  const bool warm = !st && lp_has_basis(lp) && lp_get_basis(env, lp, cst, rst) == 0;
  if (!st && warm) st = lp_copy_basis(env, c, cst, rst);
  mem_free_env(env, &cst);
  mem_free_env(env, &rst);
  if (!st) {
    ParamGuard tight(env);
    if (!(st = tight.set_double(VRN_PARAM_EPRHS, std::fmin(env->lp_params->eprhs, kTightTol))) &&
        !(st = tight.set_double(VRN_PARAM_EPOPT, std::fmin(env->lp_params->epopt, kTightTol))) &&
        !(st = tight.set_int(VRN_PARAM_PREIND, 0)) && !(st = tight.set_int(VRN_PARAM_LPMETHOD, 2)) &&
        !(st = tight.set_int(VRN_PARAM_ADVIND, warm ? 1 : 0)))
      st = opt_lp_optimize(env, c, nullptr);
    const int r = tight.restore();
    if (!st) st = r;
  }
  // The simplex stands by an infeasibility only when its proof holds in the
  // user's units; the dual's proof is checked here once more.
  int mst = 0;
  if (!st && lp_get_stat(c) == VRN_STAT_INFEASIBLE) {
    if (lp_get_method(env, c, &mst) != 2) {
      *confirmed = false;
    } else {
      double *y = mem_alloc_n<double>(env, m);
      double *work = mem_alloc_n<double>(env, 2 * static_cast<size_t>(m) + 2 * static_cast<size_t>(n) + m / 8 + 2);
      double proof = 0;
      if (!y || !work) st = VRNERR_NO_MEMORY;
      else if (opt_dual_farkas(env, c, y, &proof) == 0 && farkas_holds(env, c, y, work)) *confirmed = false;
      mem_free_env(env, &y);
      mem_free_env(env, &work);
    }
  }
  lp_free_problem(env, &c);
  return st;
}

// Tests the working model; true when it was not shown infeasible.
bool test_model(ConflictRefiner *r, int *error) {
  Environment *env = r->env;
  vrnlp *lp = r->lp;
  ConflictWorkingModel *w = r->model;
  const int mode = r->mode;
  ParamGuard guard(env);
  int st = guard.save(VRN_PARAM_NODELIM);
  if (!st) st = guard.save(VRN_PARAM_SCRIND);
  if (!st && env->lp_params->conflictdisplay < 2) st = guard.set_int(VRN_PARAM_SCRIND, 0);
  int r_st = 0;
  bool infeasible = false;
  bool judged = false;
  const bool mip = lp_is_mip(lp);
  if (!st && mode == 3 && env->lp_params->preind) {
    // Presolve of the working problem: the linear presolve for a continuous
    // problem, the presolve area's mixed-integer road (integrality, bounds
    // and rows; the reductions over the MIP structure records are the MIP
    // optimizer's own) for a mixed-integer one.  With presolve off nothing
    // runs and the status is judged as it stands.
    ParamGuard g2(env);
    g2.set_int(1085, 0);
    if (!mip) {
      r_st = pre_presolve_problem(env, lp, 0);
    } else {
      // The mixed-integer road reads the problem arrays as they stand: the
      // pending changes (the slack columns among them) are applied first,
      // and it reads the problem's own, unscaled data.
      r_st = lp_prepare_query(env, lp);
      if (!r_st) {
        lp_unscale_temporarily(env, lp);
        r_st = pre_run_mip_presolve(env, lp, 0, nullptr, nullptr);
      }
    }
    if (r_st == VRNERR_NOT_FOR_MIP || r_st == VRNERR_NOT_FOR_QP) r_st = 0;
  }
  if (!st && mode == 5 && w->node_limit > 1) {
    const int64_t cur = env->mip_params->nodelim;
    st = guard.set_long(VRN_PARAM_NODELIM, cur < w->node_limit ? cur : w->node_limit);
  }
  if (!st && mode == 7 && w->start) {
    const int have = mip_num_mip_starts(env, lp);
    if (have > 0) st = mip_delete_mip_starts(env, lp, 0, have - 1);
    const int64_t zero = 0;
    const ConflictStart *s = w->start;
    if (!st) st = mip_add_mip_starts(env, lp, 1, s->count, &zero, s->indices, s->values, &s->effort, nullptr);
    if (st) {
      *error = st;
      guard.restore();
      return true;
    }
    st = guard.set_int(VRN_PARAM_ADVIND, 1);
  }
  if (!st && r->tight) {
    st = guard.set_double(VRN_PARAM_EPRHS, std::fmin(env->lp_params->eprhs, kTightTol));
    if (!st) st = guard.set_double(VRN_PARAM_EPOPT, std::fmin(env->lp_params->epopt, kTightTol));
  }
  const bool qcp = !mip && lp_is_qcp(lp);
  if (!st && mode != 3 && qcp) {
    // The barrier from scratch, on the presolved problem with dual
    // reductions allowed.
    st = guard.set_int(VRN_PARAM_ADVIND, 0);
    if (!st) st = guard.set_int(VRN_PARAM_PREIND, 1);
    if (!st) st = guard.set_int(VRN_PARAM_REDUCE, env->lp_params->reduce | 2);
  }
  if (!st && mode != 3) r_st = ana_solve_by_type(env, lp);
  if (st) {
    *error = st;
    guard.restore();
    return true;
  }
  const int mag = r_st < 0 ? -r_st : r_st;
  if (mag == VRNERR_PRESLV_INForUNBD || mag == VRNERR_PRESLV_INF || mag == VRNERR_PRESLV_UNBD) {
    infeasible = true;
    judged = true;
    r_st = 0;
  } else if (mag == VRNERR_PRESLV_TIME_LIM) {
    lp->solnstat = 11;
    judged = true;
    r_st = 0;
  } else if (mag == VRNERR_PRESLV_DETTIME_LIM) {
    lp->solnstat = 25;
    judged = true;
    r_st = 0;
  } else if (qcp && mag == VRNERR_Q_NOT_POS_DEF) {
    // A constraint left nonconvex by the members taken out proves nothing.
    judged = true;
    r_st = 0;
  } else if (mip && mag == VRNERR_INT_TOO_BIG) {
    // An integer column whose bounds were taken out took a value beyond the
    // integer limit: the search could not go on, and the model is neither
    // shown infeasible nor feasible.  The callers keep what such a test
    // would have dropped and no longer claim minimality.
    judged = true;
    r_st = 0;
    r->undecided = 1;
  }
  if (!judged) {
    switch (lp_get_stat(lp)) {
      case 3: case 4: case 22: case 103: case 106: case 108: case 112: case 119: case 132: case 204:
        infeasible = true;
        break;
      default: break;
    }
  }
  // An exact test of a continuous problem proves what it says: an infeasible
  // verdict is confirmed before a member is dropped on it.
  if (!judged && infeasible && !mip && !qcp && r_st == 0 && exact(mode)) {
    bool confirmed = true;
    r_st = confirm_infeasible(env, lp, &confirmed);
    if (!r_st && !confirmed) infeasible = false;
  }
  // At the tight tolerances so is a feasible one (an optimum, or a solve
  // that ended short of a proven one).
  const int solved = lp_get_stat(lp);
  if (r->tight && !judged && !infeasible && !mip && !qcp && r_st == 0 && exact(mode) &&
      (solved == VRN_STAT_OPTIMAL || solved == VRN_STAT_OPTIMAL_INFEAS || solved == VRN_STAT_NUM_BEST)) {
    bool confirmed = true;
    r_st = confirm_feasible(env, lp, &confirmed);
    if (!r_st && !confirmed) infeasible = true;
  }
  // The record of a mixed-integer test lacks what the MIP optimizer adds to
  // its own (the types of the presolved columns): no later solve may take it
  // up, whatever the reduction setting.
  if (mode == 3 && (mip || env->lp_params->reduce != 3)) pre_discard_presolve(env, lp);
  if (mode == 5) {
    if (w->node_limit == -1 && infeasible && r_st == 0) {
      const int64_t nodes = node_count(env, lp);
      w->node_limit = nodes > 0 ? nodes : -1;
    } else if (w->node_limit >= 0) {
      int64_t user = 0;
      guard.restore();
      user = env->mip_params->nodelim;
      if (w->node_limit < user && (lp->solnstat == 105 || lp->solnstat == 106)) {
        lp->solnstat = 127;
        infeasible = false;
      }
    }
  }
  *error = r_st;
  guard.restore();
  return !infeasible;
}

// One test of the search: true when infeasible.  Errors and limits are
// recorded in the refiner.
bool run_test(ConflictRefiner *r) {
  r->undecided = 0;
  if (r->error) return false;
  Environment *env = r->env;
  clk_charge(env_counter(env), 2);
  const int t = env_check_termination(env);
  bool infeasible = false;
  if (t) {
    if (t >= 1000 || t <= -1000) r->error = t;
    else r->lp->solnstat = t;
  } else if (r->mode == 2) {
    infeasible = propagate_test(r);
  } else {
    write_test_file(r);
    int err = 0;
    infeasible = !test_model(r, &err);
    if (err) r->error = err;
  }
  int cstat = 0;
  if (!r->error && !r->status && limit_to_conflict(r->lp->solnstat, &cstat)) r->status = cstat;
  return infeasible;
}

bool must_stop(ConflictRefiner *r) { return r->error || r->status; }

void print_header(ConflictRefiner *r) {
  Environment *env = r->env;
  msg_printf(env, env->channel_ptr[2], "\nRefine conflict on %lld members...\n\n", static_cast<long long>(r->members));
  msg_printf(env, env->channel_ptr[2], " Iteration  Max Members  Min Members\n");
}

void print_line(ConflictRefiner *r, bool show_min) {
  Environment *env = r->env;
  if (env->lp_params->conflictdisplay <= 0) return;
  if (r->iterations == 1) print_header(r);
  msg_printf(env, env->channel_ptr[2], " %9lld %12lld %12lld\n", static_cast<long long>(r->iterations),
             static_cast<long long>(r->max_members), static_cast<long long>(show_min ? r->min_members : 0));
}

bool show_min(const ConflictRefiner *r) { return r->requested != 0 || exact(r->mode); }

void remove_places(ConflictRefiner *r, int64_t first, int64_t last, int32_t rank) {
  for (int64_t p = first; p <= last; ++p) r->ranks[r->order[p]] = rank;
  const int64_t n = last - first + 1;
  std::memmove(r->order + first, r->order + last + 1, sizeof(int64_t) * static_cast<size_t>(r->candidates - last - 1));
  r->candidates -= n;
  clk_charge(env_counter(r->env), 2u * static_cast<uint64_t>(r->candidates - first + n));
}
void confirm(ConflictRefiner *r, int64_t first, int64_t last) { remove_places(r, first, last, 1); }
void discard(ConflictRefiner *r, int64_t first, int64_t last) { remove_places(r, first, last, -1); }
// A group kept in the model although no exact test showed it needed: it
// leaves the candidates as a possible member, and the conflict is then not
// claimed minimal.
void keep_unproven(ConflictRefiner *r, int64_t place) {
  remove_places(r, place, place, 0);
  r->unproven = 1;
}

// Whether the last test could not decide in an exact mode, where a verdict
// that is not infeasible otherwise proves the model feasible.
bool exact_undecided(const ConflictRefiner *r) { return r->undecided && exact(r->mode); }

void deletion_filter(ConflictRefiner *r) {
  for (int64_t i = r->candidates - 1; i >= 0; --i) {
    ++r->iterations;
    relax_candidates(r, i, i);
    const bool inf = run_test(r);
    if (must_stop(r)) return;
    if (!inf && exact_undecided(r)) {
      enforce_candidates(r, i, i);
      keep_unproven(r, i);
    } else if (!inf) {
      ++r->min_members;
      enforce_candidates(r, i, i);
      confirm(r, i, i);
    } else {
      discard(r, i, i);
    }
    print_line(r, show_min(r));
  }
}

// The tight tolerances are the simplex's: a quadratically constrained problem,
// solved by the barrier, is judged at its own.
bool can_tighten(const ConflictRefiner *r) {
  return !r->tight && exact(r->mode) && !lp_is_mip(r->lp) && !lp_is_qcp(r->lp);
}

// A feasible verdict that is to end the refinement with status 30: for a
// continuous problem the solve's point must hold on the problem's data
// within the feasibility tolerance; when it does not, the model is tested
// once more at the tight tolerances.  True when the model stands feasible.
bool feasible_proven(ConflictRefiner *r) {
  Environment *env = r->env;
  vrnlp *lp = r->lp;
  if (lp_is_mip(lp)) return true;
  int st = lp_prepare_query(env, lp);
  const int n = lp->data->ncols;
  double *x = st ? nullptr : mem_alloc_n<double>(env, n > 0 ? n : 1);
  if (!st && !x) st = VRNERR_NO_MEMORY;
  bool holds = false;
  if (!st && n > 0 && lp_get_x(env, lp, x, 0, n - 1) == 0)
    st = ana_point_holds(env, lp, x, env->lp_params->eprhs, &holds);
  mem_free_env(env, &x);
  if (st) {
    r->error = st;
    return false;
  }
  if (holds || r->tight) return holds;
  r->tight = 1;
  return !run_test(r) && !must_stop(r);
}

// Verification by full solves of the groups of rank 0 or more.
int verify_conflict(ConflictRefiner *r, int64_t min_members) {
  for (int64_t g = 0; g < r->groups; ++g) r->order[g] = g;
  r->candidates = r->groups;
  r->max_members = r->groups;
  relax_candidates(r, 0, r->groups - 1);
  int64_t c = 0;
  for (int64_t g = 0; g < r->groups; ++g) {
    if (r->ranks[g] < 0) continue;
    r->order[c] = g;
    enforce_candidates(r, c, c);
    ++c;
  }
  // Confirmed groups stay in without testing; the others are candidates.
  int64_t cand = 0, confirmed = 0;
  for (int64_t p = 0; p < c; ++p) {
    const int64_t g = r->order[p];
    if (r->ranks[g] > 0) {
      r->order[cand++] = g;
      r->ranks[g] = 0;
    } else {
      ++confirmed;
    }
  }
  r->candidates = cand;
  r->max_members = min_members + cand;
  r->min_members = min_members;
  (void)confirmed;
  if (r->error) return r->error;
  if (cand < 1) return 0;
  bool inf = run_test(r);
  if (must_stop(r)) return r->error;
  // The set was shown infeasible by the search, so a solve that cannot
  // decide leaves it infeasible.
  if (!inf && exact_undecided(r)) inf = true;
  // The set was shown infeasible by the search: a full solve that finds it
  // feasible meets a nearly feasible model, which is tested from here on at
  // the tight tolerances (see tighten).
  if (!inf && can_tighten(r)) {
    r->tight = 1;
    inf = run_test(r);
    if (must_stop(r)) return r->error;
  }
  if (!inf) {
    r->status = CONF_STAT_CONTRADICTION;
    return VRNERR_INFEAS_NOT_REPRODUCED;
  }
  deletion_filter(r);
  if (r->error) return r->error;
  if (!r->status) r->status = CONF_STAT_MINIMAL;
  return 0;
}


// A test that only proves infeasibility (propagation, presolve, a
// node-limited solve) did not show the model infeasible, which proves
// nothing: a full solve decides.  Feasible (confirmed on the data, see
// test_model) gives status 30; infeasible leaves the search in the
// full-solve mode, whose tests then refine the conflict.
int settle_by_full_solve(ConflictRefiner *r) {
  const int st = set_test_mode(r, 6);
  if (st) return st;
  const bool inf = run_test(r);
  if (r->error) return r->error;
  // Neither infeasible nor feasible: there is no conflict to refine.
  if (!inf && exact_undecided(r)) return r->error = VRNERR_INT_TOO_BIG;
  if (!inf && !r->status && feasible_proven(r)) r->status = CONF_STAT_FEASIBLE;
  return r->error;
}

// The initial test, and in automatic mode the choice of the cheapest mode
// that shows the model infeasible.
int initial_test(ConflictRefiner *r) {
  // The general constraints of kinds 7 and above have no propagators of
  // their own: propagation cannot judge such a model, presolve does.
  const bool propagates = r->offset[CONF_KIND_LAST] == r->offset[7];
  if (r->mode == 2 && !propagates) {
    int st = set_test_mode(r, 3);
    if (st) return st;
  }
  if (r->mode != 0 && r->mode != 1) {
    const bool inf = run_test(r);
    if (r->error) return r->error;
    if (!inf && exact_undecided(r)) return r->error = VRNERR_INT_TOO_BIG;
    if (!inf && !r->status) {
      if (!exact(r->mode)) return settle_by_full_solve(r);
      if (feasible_proven(r)) r->status = CONF_STAT_FEASIBLE;
      if (r->error) return r->error;
    }
    return 0;
  }
  // Bound propagation first, then presolve.
  int st = 0;
  bool inf = false;
  if (propagates) {
    st = set_test_mode(r, 2);
    if (st) return st;
    inf = run_test(r);
    if (r->error) return r->error;
    if (r->status) return 0;
    if (inf) return 0;
  }
  st = set_test_mode(r, 3);
  if (st) return st;
  inf = run_test(r);
  if (r->error) return r->error;
  if (r->status) return 0;
  if (inf) return 0;
  // The IIS path on the refinement's groups.
  st = set_test_mode(r, 4);
  if (st) return st;
  int cstat = 0;
  st = conf_refine_by_iis(r->env, r->lp, 0, 0, r->groups, r->members, r->preferences, r->begins, r->indices,
                          reinterpret_cast<const char *>(r->kinds), r->statuses, &cstat);
  if (st) return st;
  if (cstat == CONF_STAT_MINIMAL) {
    r->status = cstat;
    return 0;
  }
  // Node-limited solves.
  st = set_test_mode(r, 5);
  if (st) return st;
  inf = run_test(r);
  if (r->error) return r->error;
  if (!inf && !r->status) return settle_by_full_solve(r);
  return 0;
}

}  // namespace

namespace {

// The bisection over the candidate list, with the deletion filter taking
// over once enough groups were discarded; 0, the error met, or 1720 with
// status 32 when an exact test finds the model with every candidate back
// feasible.
int bisect(ConflictRefiner *r) {
  const int64_t n0 = r->candidates;
  const int64_t threshold = n0 < 100 ? 10 : n0 < 1000 ? 30 : n0 < 10000 ? 50 : n0 / 1000;
  relax_candidates(r, 0, r->candidates - 1);
  int64_t tests = 0, discarded = 0;
  bool done = false;
  while (!done && !must_stop(r)) {
    ++tests;
    bool inf = run_test(r);
    if (must_stop(r)) break;
    if (inf) {
      ++r->iterations;
      discard(r, 0, r->candidates - 1);
      print_line(r, show_min(r));
      break;
    }
    int64_t lo = 0, hi = (r->candidates - 1) / 2;
    // Whether the verdict on places 0..lo-1 (the model that is not shown
    // infeasible) came from a test that could not decide: the group found
    // needed on it is then only kept.
    bool below_undecided = exact_undecided(r);
    enforce_candidates(r, 0, hi);
    bool single = hi == 0;
    while (!must_stop(r)) {
      ++tests;
      inf = run_test(r);
      if (must_stop(r)) break;
      if (!inf && hi < r->candidates - 1) {
        below_undecided = exact_undecided(r);
        lo = hi + 1;
        hi = (hi + r->candidates) / 2;
        enforce_candidates(r, lo, hi);
        single = hi == lo;
        continue;
      }
      // Every candidate is in: the model is the one last shown infeasible,
      // which a test that cannot decide leaves so.
      if (!inf && exact_undecided(r)) inf = true;
      if (!inf && exact(r->mode)) {
        r->status = CONF_STAT_CONTRADICTION;
        return VRNERR_INFEAS_NOT_REPRODUCED;
      }
      ++r->iterations;
      if (hi + 1 <= r->candidates - 1) {
        discarded += r->candidates - 1 - hi;
        discard(r, hi + 1, r->candidates - 1);
      }
      if (single) {
        ++discarded;
        if (below_undecided) {
          keep_unproven(r, hi);
          if (show_min(r)) print_line(r, true);
          else --r->iterations;
        } else {
          ++r->min_members;
          if (show_min(r)) print_line(r, true);
          else --r->iterations;
          confirm(r, hi, hi);
        }
        if (discarded > threshold && tests > discarded) {
          deletion_filter(r);
          done = true;
          break;
        }
        if (hi > 0) relax_candidates(r, 0, hi - 1);
        if (r->candidates == 0) done = true;
        break;
      }
      print_line(r, show_min(r));
      if (discarded > threshold && tests > discarded) {
        deletion_filter(r);
        done = true;
        break;
      }
      const int64_t mid = (lo + hi) / 2;
      relax_candidates(r, mid + 1, hi);
      single = mid == lo;
      hi = mid;
    }
  }
  return r->error;
}

// Enters the tight tolerances for a continuous problem the exact tests
// disagree on: shown infeasible, its model of every candidate back is
// feasible by a later solve.  Such a model is nearly feasible, infeasible or
// not within the tolerances, and the solves at the default ones answer
// either way.  From here on every test solves at tolerances of at most 1e-9
// and its feasible verdicts are confirmed on the data (see test_model).  The
// groups confirmed as members on the earlier feasible verdicts become
// candidates again, in the order of their preferences with the remaining
// candidates; the discards stand, each made on an infeasibility confirmed on
// the data.  All candidates are in the model when it is called.
int tighten(ConflictRefiner *r, int64_t min_members) {
  Environment *env = r->env;
  r->tight = 1;
  r->status = 0;
  int64_t c = r->candidates;
  for (int64_t g = 0; g < r->groups; ++g)
    if (r->ranks[g] > 0) {
      r->ranks[g] = 0;
      r->order[c++] = g;
    }
  double *keys = mem_alloc_n<double>(env, c > 0 ? c : 1);
  if (!keys) return VRNERR_NO_MEMORY;
  for (int64_t p = 0; p < c; ++p) keys[p] = -1.0 - r->preferences[r->order[p]];
  util_sort_lindex_by_double(c, keys, r->order, env_counter(env));
  mem_free_env(env, &keys);
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(r->groups) + static_cast<uint64_t>(c));
  r->candidates = c;
  r->min_members = min_members;
  if (env->lp_params->conflictdisplay > 0)
    msg_printf(env, env->channel_ptr[2], "Infeasibility not reproduced; refining at tighter tolerances.\n");
  return 0;
}

int search(ConflictRefiner *r) {
  const int t = r->requested;
  const int64_t min_start = r->min_members;
  int st = initial_test(r);
  if (st) return st;
  if (r->mode == 4) {
    const int type = lp_get_probtype(r->lp);
    if (t != 0 || type == 0 || type == 5) return 0;
    st = set_test_mode(r, 6);
    if (st) return st;
    int64_t kept = 0;
    for (int64_t g = 0; g < r->groups; ++g) {
      r->ranks[g] = r->statuses[g];
      if (r->ranks[g] >= 0) ++kept;
    }
    r->status = 0;
    r->max_members = kept;
    ++r->iterations;
    print_line(r, show_min(r));
    st = verify_conflict(r, r->min_members);
  } else if (!r->status && r->candidates > 0) {
    st = bisect(r);
    if (st == VRNERR_INFEAS_NOT_REPRODUCED && can_tighten(r)) {
      st = tighten(r, min_start);
      if (!st) st = bisect(r);
    }
    if (st) return st;
    if (t != 0 || exact(r->mode)) {
      if (!r->status) r->status = CONF_STAT_MINIMAL;
    } else if (!r->status) {
      st = set_test_mode(r, 6);
      if (st) return st;
      st = verify_conflict(r, 0);
      if (st && st != VRNERR_INFEAS_NOT_REPRODUCED) return st;
      if (!st && !r->status) r->status = CONF_STAT_MINIMAL;
    }
  }
  return st;
}

}  // namespace

int conf_refine_iteratively(Environment *, ConflictRefiner *r) {
  const int st = search(r);
  if (st && st != VRNERR_INFEAS_NOT_REPRODUCED) return st;
  // A group kept on a test that could not decide may be superfluous: the
  // conflict stands, but not as a minimal one.
  if (r->status == CONF_STAT_MINIMAL && r->unproven) r->status = CONF_STAT_CONTRADICTION;
  if (r->mode != 4 && r->status != CONF_STAT_FEASIBLE)
    for (int64_t g = 0; g < r->groups; ++g)
      r->statuses[g] = r->ranks[g] < 0 ? CONF_EXCLUDED : r->ranks[g] == 0 ? CONF_POSSIBLE_MEMBER : CONF_MEMBER;
  return st;
}

// ---------------------------------------------------------------------------
// Setup and release

ConflictRefiner *conf_create_refiner(Environment *env, vrnlp *lp, int mode, int64_t groups, int64_t members,
                                     const double *preferences, const int64_t *begins, const int *indices,
                                     const char *kinds, int32_t *statuses, int *status) {
  *status = 0;
  auto *r = static_cast<ConflictRefiner *>(mem_calloc(env->allocator, 1, sizeof(ConflictRefiner)));
  if (!r) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  r->env = env;
  r->lp = lp;
  r->groups = groups;
  r->members = members;
  r->preferences = preferences;
  r->begins = begins;
  r->statuses = statuses;
  r->requested = mode;
  int st = 0;
  r->offset[1] = 0;
  for (int k = 1; k < CONF_KIND_LAST; ++k)
    r->offset[k + 1] = r->offset[k] + gc_count_by_kind(env, lp, lp->data->gconstrs, k);
  r->indices = mem_alloc_n<int32_t>(env, members);
  r->kinds = mem_alloc_n<int8_t>(env, members);
  r->order = mem_alloc_n<int64_t>(env, groups);
  r->ranks = mem_alloc_n<int32_t>(env, groups);
  r->work_cols = mem_alloc_n<int32_t>(env, members);
  r->work_objects = mem_alloc_n<int64_t>(env, members);
  r->work_values = mem_alloc_n<double>(env, members);
  double *keys = mem_alloc_n<double>(env, groups);
  int64_t *numbers = mem_alloc_n<int64_t>(env, members);
  if (!r->indices || !r->kinds || !r->order || !r->ranks || !r->work_cols || !r->work_objects || !r->work_values || !keys || !numbers)
    st = VRNERR_NO_MEMORY;
  // Starting bounds, when any member is a bound.
  bool bounds = false;
  for (int64_t k = 0; k < members && !st; ++k)
    if (kinds[k] == CONF_KIND_LOWER || kinds[k] == CONF_KIND_UPPER) bounds = true;
  const int n = lp->data->ncols;
  if (!st && bounds) {
    r->lower = mem_alloc_n<double>(env, n);
    r->upper = mem_alloc_n<double>(env, n);
    if (!r->lower || !r->upper) st = VRNERR_NO_MEMORY;
    if (!st && n > 0) st = lp_get_lb(env, lp, r->lower, 0, n - 1);
    if (!st && n > 0) st = lp_get_ub(env, lp, r->upper, 0, n - 1);
  }
  if (!st) {
    // Members sorted within each group by kind, then index.
    for (int64_t k = 0; k < members; ++k) numbers[k] = r->offset[static_cast<int>(kinds[k])] + indices[k];
    for (int64_t g = groups - 1; g >= 0; --g) {
      const int64_t b = begins[g], e = g + 1 < groups ? begins[g + 1] : members;
      if (e - b > 1) util_sort_long(e - b, numbers + b, env_counter(env));
    }
    for (int64_t k = 0; k < members; ++k) {
      int kind = 1;
      while (kind + 1 < CONF_KIND_LAST && numbers[k] >= r->offset[kind + 1]) ++kind;
      r->kinds[k] = static_cast<int8_t>(kind);
      r->indices[k] = static_cast<int32_t>(numbers[k] - r->offset[kind]);
    }
    // Order: highest preference first, then preference 0, then negative ones.
    for (int64_t g = 0; g < groups; ++g) {
      const double p = preferences[g];
      keys[g] = p > 0 ? -1.0 - p : p < 0 ? 1.0 : 0.0;
      r->ranks[g] = keys[g] <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(keys[g]);
      r->order[g] = g;
    }
    util_sort_lindex_by_double(groups, keys, r->order, env_counter(env));
    int64_t kept = groups;
    for (int64_t p = groups - 1; p >= 0; --p) {
      if (r->ranks[r->order[p]] > 0) {
        r->ranks[r->order[p]] = -1;
        --kept;
      }
    }
    r->kept = kept;
    clk_charge(env_counter(env), 3u * static_cast<uint64_t>(groups) + 4u * static_cast<uint64_t>(members));
  }
  if (!st && mode == 7 && mip_num_mip_starts(env, lp) > 0) {
    auto *s = static_cast<ConflictStart *>(mem_calloc(env->allocator, 1, sizeof(ConflictStart)));
    if (!s) {
      st = VRNERR_NO_MEMORY;
    } else {
      r->start = s;
      const MipStartStore *store = mip_start_store(lp);
      int cnt = mip_start_nonzero_count(store, 0);
      if (cnt > n) cnt = n;
      s->count = cnt;
      s->effort = mip_start_effort_level(store, 0);
      s->indices = mem_alloc_n<int>(env, cnt);
      s->values = mem_alloc_n<double>(env, cnt);
      if (!s->indices || !s->values) st = VRNERR_NO_MEMORY;
      int64_t nz = 0, beg = 0, surplus = 0;
      int effort = 0;
      if (!st && cnt > 0)
        st = mip_get_mip_starts(env, lp, &nz, &beg, s->indices, s->values, &effort, cnt, &surplus, 0, 0);
      if (st == VRNERR_NEGATIVE_SURPLUS) st = 0;
    }
  }
  mem_free_env(env, &keys);
  mem_free_env(env, &numbers);
  r->candidates = groups;
  r->max_members = groups;
  if (!st) {
    r->mode = 0;
    st = set_test_mode(r, mode);
  }
  if (!st) {
    // Excluded groups left the list; the preference-0 groups are confirmed
    // members that stay in without tests.
    r->candidates = r->kept;
    r->max_members = r->kept;
    int64_t p = r->kept - 1;
    while (p >= 0 && r->ranks[r->order[p]] == 0) --p;
    r->candidates = p + 1;
    r->max_members = r->candidates;
    for (int64_t g = 0; g < groups; ++g)
      if (r->ranks[g] != -1) r->ranks[g] = 0;
  }
  if (st) {
    conf_free_refiner(env, &r);
    *status = st;
    return nullptr;
  }
  return r;
}

int conf_free_refiner(Environment *env, ConflictRefiner **rp) {
  ConflictRefiner *r = *rp;
  if (!r) return 0;
  int st = 0;
  if (r->prop) pre_prop_free(env, &r->prop);
  if (r->model && restore_working_model(env, &r->model)) st = VRNERR_NO_MEMORY;
  free_start(env, &r->start);
  mem_free_env(env, &r->lower);
  mem_free_env(env, &r->upper);
  mem_free_env(env, &r->indices);
  mem_free_env(env, &r->kinds);
  mem_free_env(env, &r->order);
  mem_free_env(env, &r->ranks);
  mem_free_env(env, &r->work_cols);
  mem_free_env(env, &r->work_objects);
  mem_free_env(env, &r->work_values);
  mem_free(env->allocator, rp);
  return st;
}
