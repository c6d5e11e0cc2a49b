// toolframe: the frame the analysis tools run in (see toolframe.h).
#include "analysis/toolframe.h"

#include <cmath>
#include <cstring>

#include "lpopt/lpopt.h"
#include "mip/mip.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

// ---------------------------------------------------------------------------
// ParamGuard

int ParamGuard::find(int number) const {
  for (int k = 0; k < count_; ++k)
    if (saved_[k].number == number) return k;
  return -1;
}

// Records the parameter's current value once. A repeated number returns 0 and keeps the first
// entry, so after set_int(p, 5) and set_int(p, 7) restore() brings back the value from before the
// 5.
int ParamGuard::save(int number) {
  if (find(number) >= 0) return 0;
  const ParamEntry *e = prm_find_entry(number);
  if (!e) return VRNERR_BAD_PARAM_NUM;
  if (count_ >= kCapacity) return VRNERR_NO_MEMORY;
  // The slot is filled in place but counted only at the end, so a failing return below leaves it
  // free and restore() never sees a half-filled entry.
  Entry &s = saved_[count_];
  s.number = number;
  s.type = prm_entry_type(e);
  const void *field = prm_entry_field(env_, e);
  switch (s.type) {
    case VRN_PARAMTYPE_INT: std::memcpy(&s.v.i, field, sizeof(int32_t)); break;
    case VRN_PARAMTYPE_LONG: std::memcpy(&s.v.l, field, sizeof(int64_t)); break;
    case VRN_PARAMTYPE_DOUBLE: std::memcpy(&s.v.d, field, sizeof(double)); break;
    case VRN_PARAMTYPE_STRING: {
      // The entry owns this copy; restore() frees it after writing the text back.
      s.v.s = mem_alloc_n<char>(env_, PRM_STR_BYTES);
      if (!s.v.s) return VRNERR_NO_MEMORY;
      std::memcpy(s.v.s, field, PRM_STR_BYTES);
      s.v.s[PRM_STR_BYTES - 1] = '\0';
      break;
    }
    default: return VRNERR_BAD_PARAM_NUM;
  }
  ++count_;
  return 0;
}

// Like the other setters, saves before it writes: when save() fails the parameter is left
// unchanged. When the setter itself fails, the entry stays, and restore() simply writes the old
// value again.
int ParamGuard::set_int(int number, int32_t value) {
  int st = save(number);
  return st ? st : prm_set_int(env_, number, value);
}

int ParamGuard::set_long(int number, int64_t value) {
  int st = save(number);
  return st ? st : prm_set_long(env_, number, value);
}

int ParamGuard::set_double(int number, double value) {
  int st = save(number);
  return st ? st : prm_set_double(env_, number, value);
}

int ParamGuard::set_str(int number, const char *text) {
  int st = save(number);
  return st ? st : prm_set_str(env_, number, text);
}

// Writes the field directly instead of through prm_set_int, so nothing that setter checks or
// triggers happens here.
int ParamGuard::force_int(int number, int32_t value) {
  int st = save(number);
  if (st) return st;
  const ParamEntry *e = prm_find_entry(number);
  // Guards the raw four-byte copy below against a field of another type.
  if (prm_entry_type(e) != VRN_PARAMTYPE_INT) return VRNERR_BAD_PARAM_NUM;
  std::memcpy(prm_entry_field(env_, e), &value, sizeof(int32_t));
  return 0;
}

// Undoes the changes from the newest entry to the oldest and empties the table, so a second call
// does nothing and returns 0. A failing entry does not stop the loop; the first failure is
// returned at the end.
int ParamGuard::restore() {
  int first = 0;
  while (count_ > 0) {
    Entry &s = saved_[--count_];
    const ParamEntry *e = prm_find_entry(s.number);
    void *field = prm_entry_field(env_, e);
    int st = 0;
    switch (s.type) {
      case VRN_PARAMTYPE_INT:
        // The two parameters with side effects go through their setter.
        if (s.number == VRN_PARAM_SCRIND || s.number == VRN_PARAM_RANDOMSEED)
          st = prm_set_int(env_, s.number, s.v.i);
        else
          std::memcpy(field, &s.v.i, sizeof(int32_t));
        break;
      case VRN_PARAMTYPE_LONG: std::memcpy(field, &s.v.l, sizeof(int64_t)); break;
      case VRN_PARAMTYPE_DOUBLE: std::memcpy(field, &s.v.d, sizeof(double)); break;
      case VRN_PARAMTYPE_STRING:
        std::memcpy(field, s.v.s, PRM_STR_BYTES);
        mem_free_env(env_, &s.v.s);
        break;
      default: break;
    }
    if (st && !first) first = st;
  }
  return first;
}

// ---------------------------------------------------------------------------
// One solve by problem type

int ana_solve_by_type(Environment *env, vrnlp *lp) {
  // The first matching test decides, so a problem with both integer and quadratic parts goes to
  // the mixed integer solver.
  if (lp_is_mip(lp)) return opt_mip_internal(env, lp, nullptr);
  if (lp_is_qcp(lp)) return opt_hybbar_internal(env, lp, nullptr, -1);
  if (lp_is_qp(lp)) return opt_qp_optimize(env, lp, nullptr);
  return opt_lp_optimize(env, lp, nullptr);
}

// Returns how far x misses the constraint, 0 when it holds, and optionally the sum of the
// magnitudes of rhs and all terms, which callers use to scale a tolerance. For x + x*x <= 5 at x =
// 2 the activity is 6, the result 1 and the size 5 + 2 + 4 = 11. A sense other than 'G' or 'E' is
// treated as <=.
double ana_qconstr_violation(Environment *env, const Qconstr *c, const double *x, int ncols, double *size) {
  double act = 0, terms = std::fabs(c->rhs);
  for (int k = 0; k < c->linnz; ++k) {
    // x holds only ncols values, so linear entries on later columns are left out of the activity.
    if (c->linind[k] >= ncols) continue;
    const double t = c->linval[k] * x[c->linind[k]];
    act += t;
    terms += std::fabs(t);
  }
  // Each stored entry counts once with its value as it stands; unlike in the objective there is no
  // factor of one half.
  for (int64_t k = 0; k < c->qnz; ++k) {
    const double t = c->qval[k] * x[c->qrow[k]] * x[c->qcol[k]];
    act += t;
    terms += std::fabs(t);
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(c->linnz) + 3u * static_cast<uint64_t>(c->qnz));
  if (size) *size = terms;
  // An overflowed or NaN activity must count as violated. Without this test a NaN would fail the
  // comparison viol > 0 below and be returned as 0.
  if (!std::isfinite(act)) return HUGE_VAL;
  const double viol = c->sense == 'G' ? c->rhs - act : c->sense == 'E' ? std::fabs(act - c->rhs) : act - c->rhs;
  return viol > 0 ? viol : 0.0;
}

namespace {

// Whether x satisfies every quadratic constraint of the problem within tol
// times the size of its terms (1 + |rhs| + sum of the terms' magnitudes).
bool qconstrs_hold(Environment *env, vrnlp *lp, const double *x, double tol) {
  // A problem without a constraint set passes, and the loop ends at the first violated constraint.
  const QconstrSet *set = lp->qconstrs;
  bool ok = true;
  for (int i = 0; set && i < set->count && ok; ++i) {
    double size = 0;
    const double viol = ana_qconstr_violation(env, set->items[i], x, lp->data->ncols, &size);
    // With tol 1e-6 and size 11 a violation of up to 1.2e-5 is accepted.
    ok = viol <= tol * (1 + size);
  }
  return ok;
}

}  // namespace

// Tests x, given in model units, against column bounds, linear rows and quadratic constraints. The
// return value only tells whether the test could be made; the verdict is in holds, which stays
// false on an error. Column types and general constraints are not looked at, so a fractional value
// in an integer column does not make the point fail.
int ana_point_holds(Environment *env, vrnlp *lp, const double *x, double tol, bool *holds) {
  *holds = false;
  // Must come before lp->data is read, since it applies pending changes that can alter the sizes
  // and arrays used below.
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  constexpr double kInf = 1e20;
  // One block: activities and sizes, sides and ranges (m each), bounds (n
  // each), then the senses.
  const size_t doubles = 4 * static_cast<size_t>(m) + 2 * static_cast<size_t>(n);
  // The m sense characters sit behind the doubles in m / 8 + 1 further doubles: for m = 20 that is
  // 3 doubles, or 24 bytes. The extra 1 also keeps the request above zero for an empty problem.
  double *work = mem_alloc_n<double>(env, static_cast<int64_t>(doubles + static_cast<size_t>(m) / 8 + 1));
  if (!work) return VRNERR_NO_MEMORY;
  double *act = work, *size = work + m, *rhs = work + 2 * m, *rng = work + 3 * m, *lo = work + 4 * m, *up = lo + n;
  char *sense = reinterpret_cast<char *>(up + n);
  if (m > 0) st = lp_get_rhs(env, lp, rhs, 0, m - 1);
  if (!st && m > 0) st = lp_get_sense(env, lp, sense, 0, m - 1);
  // Rows of a problem without range values need a 0 here, because the row tolerance below reads
  // rng for every row.
  for (int i = 0; i < m; ++i) rng[i] = 0.0;
  if (!st && m > 0 && d->rngval) st = lp_get_rngval(env, lp, rng, 0, m - 1);
  if (!st && n > 0) st = lp_get_lb(env, lp, lo, 0, n - 1);
  if (!st && n > 0) st = lp_get_ub(env, lp, up, 0, n - 1);
  if (st) {
    mem_free_env(env, &work);
    return st;
  }
  // The matrix is read straight from the stored, possibly scaled, arrays, while x is in model
  // units. Each entry is therefore multiplied by its row and column factor, which are read only
  // when scaling is in force.
  const bool scaled = lp_is_scaled(lp);
  const double *rs = d->rowscale_applied, *cs = d->colscale_applied;
  bool ok = true;
  for (int i = 0; i < m; ++i) act[i] = size[i] = 0.0;
  uint64_t units = 4u * static_cast<uint64_t>(m) + 3u * static_cast<uint64_t>(n);
  // Stops at the first column that fails. The activities are then incomplete, but the row loop
  // also tests ok and does not use them.
  for (int j = 0; j < n && ok; ++j) {
    const double v = x[j];
    // Bounds at or beyond 1e20 in magnitude count as absent. The tolerance grows with the bound: a
    // lower bound of 100 with tol 1e-6 admits values down to 99.999899.
    ok = std::isfinite(v) && (lo[j] <= -kInf || v >= lo[j] - tol * (1 + std::fabs(lo[j]))) &&
         (up[j] >= kInf || v <= up[j] + tol * (1 + std::fabs(up[j])));
    for (int64_t e = d->matbeg[j]; ok && e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const int i = d->matind[e];
      const double a = scaled ? d->matval[e] * rs[i] * cs[j] : d->matval[e];
      act[i] += a * v;
      size[i] += std::fabs(a * v);
    }
    units += 2u * static_cast<uint64_t>(d->matcnt[j]);
  }
  for (int i = 0; i < m && ok; ++i) {
    double low = rhs[i], high = rhs[i];
    if (sense[i] == 'L') low = -kInf;
    else if (sense[i] == 'G') high = kInf;
    else if (sense[i] == 'R') {
      // The range value may have either sign: rhs 10 with range -4 gives the interval [6, 10].
      low = std::fmin(rhs[i], rhs[i] + rng[i]);
      high = std::fmax(rhs[i], rhs[i] + rng[i]);
    }
    // Scaling by the sum of term magnitudes allows for rounding where large terms cancel. For 1e6
    // x - 1e6 y at x = y = 1 the activity is 0 but size is 2e6, so tol 1e-9 allows about 2e-3.
    const double slack = tol * (1 + size[i] + std::fabs(rhs[i]) + std::fabs(rng[i]));
    ok = std::isfinite(act[i]) && (low <= -kInf || act[i] >= low - slack) && (high >= kInf || act[i] <= high + slack);
  }
  clk_charge(env_counter(env), units);
  mem_free_env(env, &work);
  *holds = ok && qconstrs_hold(env, lp, x, tol);
  return 0;
}

// ---------------------------------------------------------------------------
// Lazy constraints, user cuts and cut callbacks

void ana_detach_cuts(Environment *env, vrnlp *lp, CutDetachment *cuts) {
  // Moves the cut stores out of the problem and the callbacks out of the environment, so that a
  // run sees neither. Until ana_reattach_cuts the record holds the only pointers to them, and
  // passing the same record again before then would wipe them here.
  std::memset(cuts, 0, sizeof *cuts);
  ProblemData *d = lp->data;
  MipCallbackSlots &cb = env->mip_params->callbacks;
  // These flags must be taken before the pointers are cleared below, while the problem and the
  // environment still show what the caller had.
  cuts->had_lazy = cut_num_lazy_constraints(lp) > 0;
  cuts->had_usercuts = cut_num_user_cuts(lp) > 0;
  cuts->had_callbacks = cb.lazy != nullptr || cb.usercut != nullptr;
  cuts->usercuts = d->usercuts;
  cuts->lazycons = d->lazycons;
  d->usercuts = nullptr;
  d->lazycons = nullptr;
  cuts->lazy = cb.lazy;
  cuts->lazy_handle = cb.lazy_handle;
  cuts->usercut = cb.usercut;
  cuts->usercut_handle = cb.usercut_handle;
  cb.lazy = nullptr;
  cb.lazy_handle = nullptr;
  cb.usercut = nullptr;
  cb.usercut_handle = nullptr;
  // Lets ana_reattach_cuts tell a filled record from a zeroed one; it clears the mark, so a
  // repeated reattach does nothing.
  cuts->active = 1;
}

void ana_reattach_cuts(Environment *env, vrnlp *lp, CutDetachment *cuts) {
  if (!cuts->active) return;
  ProblemData *d = lp->data;
  // A store made during the run (none should be) gives way to the caller's.
  if (d->usercuts && d->usercuts != cuts->usercuts) cut_free_user_cuts(env, lp);
  // The comparison keeps the caller's own store from being freed if it is already back in place.
  if (d->lazycons && d->lazycons != cuts->lazycons) cut_free_lazy_constraints_quiet(env, lp);
  d->usercuts = cuts->usercuts;
  d->lazycons = cuts->lazycons;
  MipCallbackSlots &cb = env->mip_params->callbacks;
  cb.lazy = cuts->lazy;
  cb.lazy_handle = cuts->lazy_handle;
  cb.usercut = cuts->usercut;
  cb.usercut_handle = cuts->usercut_handle;
  cuts->active = 0;
}

// ---------------------------------------------------------------------------
// Model restore

void ana_free_model_snapshot(Environment *env, ModelSnapshot *snap) {
  // Also runs on a partly filled snapshot when ana_save_model fails; members not reached by then
  // are null from its initial memset.
  mem_free_env(env, &snap->lb);
  mem_free_env(env, &snap->ub);
  mem_free_env(env, &snap->sense);
  mem_free_env(env, &snap->rhs);
  mem_free_env(env, &snap->rngval);
  mem_free_env(env, &snap->obj);
  mem_free_env(env, &snap->ctype);
}

int ana_save_model(Environment *env, vrnlp *lp, unsigned what, ModelSnapshot *snap) {
  std::memset(snap, 0, sizeof *snap);
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  snap->what = what;
  snap->rows = m;
  snap->cols = n;
  snap->probtype = lp_get_probtype(lp);
  // Only the counts of these constraints are kept, not their contents, so a restore can remove
  // added ones but cannot bring back deleted or edited ones.
  for (int k = 4; k < ANA_KIND_SLOTS; ++k) snap->kind_counts[k] = gc_count_by_kind(env, lp, d->gconstrs, k);
  // Two failure signals run side by side: ok for a failed allocation and st for a failed query.
  // Each later block needs both clear.
  bool ok = true;
  if (what & ANA_SAVE_BOUNDS) {
    ok = (snap->lb = mem_alloc_n<double>(env, n)) && (snap->ub = mem_alloc_n<double>(env, n));
    if (ok && n > 0) {
      st = lp_get_lb(env, lp, snap->lb, 0, n - 1);
      if (!st) st = lp_get_ub(env, lp, snap->ub, 0, n - 1);
    }
  }
  if (ok && !st && (what & ANA_SAVE_ROWS)) {
    ok = (snap->sense = mem_alloc_n<char>(env, m)) && (snap->rhs = mem_alloc_n<double>(env, m));
    // A null rngval records that the problem had no range values, and the restore then leaves them
    // alone.
    if (ok && d->rngval) ok = (snap->rngval = mem_alloc_n<double>(env, m)) != nullptr;
    if (ok && m > 0) {
      st = lp_get_sense(env, lp, snap->sense, 0, m - 1);
      if (!st) st = lp_get_rhs(env, lp, snap->rhs, 0, m - 1);
      if (!st && snap->rngval) st = lp_get_rngval(env, lp, snap->rngval, 0, m - 1);
    }
  }
  if (ok && !st && (what & ANA_SAVE_OBJECTIVE)) {
    ok = (snap->obj = mem_alloc_n<double>(env, n)) != nullptr;
    if (ok && n > 0) st = lp_get_obj(env, lp, snap->obj, 0, n - 1);
  }
  if (ok && !st && (what & ANA_SAVE_TYPES) && d->ctype) {
    ok = (snap->ctype = mem_alloc_n<char>(env, n)) != nullptr;
    if (ok && n > 0) std::memcpy(snap->ctype, d->ctype, static_cast<size_t>(n));
  }
  if (!ok) st = VRNERR_NO_MEMORY;
  // On failure the caller is left owning nothing.
  if (st) ana_free_model_snapshot(env, snap);
  return st;
}

namespace {

// An index list 0..count-1 for the change routines.
int *identity_list(Environment *env, int count) {
  int *idx = mem_alloc_n<int>(env, count);
  if (idx)
    for (int k = 0; k < count; ++k) idx[k] = k;
  return idx;
}

}  // namespace

// Brings the problem back to the snapshot: first added constraints, rows and columns are deleted,
// then the problem type is reset, then saved values are written back. It goes on after a failed
// step to restore as much as possible and returns the first error. The snapshot remains the
// caller's to free.
int ana_restore_model(Environment *env, vrnlp *lp, const ModelSnapshot *snap) {
  int first = 0;
  auto note = [&](int st) {
    if (st && !first) first = st;
  };
  // Constraints added beyond the saved counts, newest kinds first.
  for (int k = ANA_KIND_SLOTS - 1; k >= 4; --k) {
    // Additions are taken to sit at the end of their kind: with 2 saved and 5 now, indices 2 to 4
    // are deleted.
    const int now = gc_count_by_kind(env, lp, lp->data->gconstrs, k);
    if (now <= snap->kind_counts[k]) continue;
    if (k == 4)
      note(qc_del_qconstrs(env, lp, snap->kind_counts[k], now - 1, 1));
    else
      note(gc_delete_constraints(env, lp, k, snap->kind_counts[k], now - 1));
  }
  if (lp->data->nrows > snap->rows) note(lp_del_rows(env, lp, snap->rows, lp->data->nrows - 1));
  if (lp->data->ncols > snap->cols) note(lp_del_cols(env, lp, snap->cols, lp->data->ncols - 1));
  // Has to precede the column types, which are written back only if the problem has a ctype array
  // at that point.
  if (lp_get_probtype(lp) != snap->probtype) note(mip_change_problem_type(env, lp, snap->probtype, nullptr));
  // The smaller count keeps every index valid when the problem now has fewer rows or columns than
  // were saved, for instance after a failed step.
  const int n = snap->cols < lp->data->ncols ? snap->cols : lp->data->ncols;
  const int m = snap->rows < lp->data->nrows ? snap->rows : lp->data->nrows;
  // One list serves both row and column changes, hence the larger of the two lengths.
  int *idx = identity_list(env, n > m ? n : m);
  if (!idx) return first ? first : VRNERR_NO_MEMORY;
  // The comparison avoids a model change when the types are already as saved.
  if (snap->ctype && lp->data->ctype && n > 0 && std::memcmp(snap->ctype, lp->data->ctype, n) != 0)
    note(mip_change_ctypes(env, lp, n, idx, snap->ctype));
  if (snap->lb && n > 0) {
    char *lu = mem_alloc_n<char>(env, n);
    if (!lu) {
      note(VRNERR_NO_MEMORY);
    } else {
      // The same array marks first all lower and then all upper bounds, so each call changes one
      // side of every column.
      std::memset(lu, 'L', static_cast<size_t>(n));
      note(lp_chg_bounds(env, lp, n, idx, lu, snap->lb));
      std::memset(lu, 'U', static_cast<size_t>(n));
      note(lp_chg_bounds(env, lp, n, idx, lu, snap->ub));
      mem_free_env(env, &lu);
    }
  }
  // The senses and right-hand sides are saved together, so testing one pointer covers both.
  if (snap->sense && m > 0) {
    note(lp_chg_sense(env, lp, m, idx, snap->sense));
    note(lp_chg_rhs(env, lp, m, idx, snap->rhs));
    if (snap->rngval) note(lp_chg_rngval(env, lp, m, idx, snap->rngval));
  }
  if (snap->obj && n > 0) note(lp_chg_obj(env, lp, n, idx, snap->obj));
  mem_free_env(env, &idx);
  return first;
}

// ---------------------------------------------------------------------------
// Quadratic objective

void ana_free_quadratic(Environment *env, SavedQuadratic *q) {
  mem_free_env(env, &q->beg);
  mem_free_env(env, &q->cnt);
  mem_free_env(env, &q->ind);
  mem_free_env(env, &q->val);
  q->nz = 0;
  q->cols = 0;
}

// Copies the quadratic objective of the first cols columns. A return of 0 with q->beg null means
// there was nothing to save, and ana_install_quadratic and ana_quadratic_value rely on that sign.
int ana_save_quadratic(Environment *env, vrnlp *lp, int cols, SavedQuadratic *q) {
  std::memset(q, 0, sizeof *q);
  if (cols <= 0 || !lp->qp) return 0;
  int64_t nz = 0, surplus = 0;
  // Asks for the size only: with no room offered, the shortage comes back as a negative surplus,
  // so -7 means 7 entries are needed.
  int st = qp_get_quad(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, cols - 1);
  if (st == 0 || (st == VRNERR_NEGATIVE_SURPLUS && surplus == 0)) return 0;
  if (st != VRNERR_NEGATIVE_SURPLUS) return st;
  const int64_t total = -surplus;
  // The shortage code was the expected answer, not an error, and must not reach the checks below.
  st = 0;
  q->beg = mem_alloc_n<int64_t>(env, cols);
  q->cnt = mem_alloc_n<int32_t>(env, cols);
  q->ind = mem_alloc_n<int32_t>(env, total);
  q->val = mem_alloc_n<double>(env, total);
  if (!q->beg || !q->cnt || !q->ind || !q->val) st = VRNERR_NO_MEMORY;
  if (!st) st = qp_get_quad(env, lp, &nz, q->beg, q->ind, q->val, total, &surplus, 0, cols - 1);
  if (st) {
    ana_free_quadratic(env, q);
    return st;
  }
  q->cols = cols;
  q->nz = nz;
  // A column's length is the distance to the next start, or to nz for the last one: starts 0, 2, 5
  // with nz = 6 give 2, 3, 1.
  for (int j = 0; j < cols; ++j) q->cnt[j] = static_cast<int32_t>((j + 1 < cols ? q->beg[j + 1] : nz) - q->beg[j]);
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(cols) + 2u * static_cast<uint64_t>(nz));
  return 0;
}

int ana_drop_quadratic(Environment *env, vrnlp *lp) {
  const int st = lp_prepare_query(env, lp);
  if (st || !lp->qp) return st;
  // The data goes first, so that the type computed afterwards no longer counts a quadratic
  // objective.
  qp_free_data(env, lp);
  lp_invalidate(env, lp, LPCHG_QUAD_OBJ, env_counter(env));
  lp_update_problem_type(lp);
  return 0;
}

int ana_install_quadratic(Environment *env, vrnlp *lp, const SavedQuadratic *q) {
  // An empty save means the problem had no quadratic objective, so putting it back means removing
  // any present one.
  if (!q || !q->beg) return ana_drop_quadratic(env, lp);
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const int n = lp->data->ncols;
  if (n <= 0) return 0;
  int64_t *beg = mem_alloc_n<int64_t>(env, n);
  int32_t *cnt = mem_alloc_n<int32_t>(env, n);
  if (!beg || !cnt) st = VRNERR_NO_MEMORY;
  if (!st) {
    for (int j = 0; j < n; ++j) {
      // Columns added since the save get an empty range at the end: with 3 saved columns, nz = 6
      // and n = 5, columns 3 and 4 start at 6 with count 0.
      beg[j] = j < q->cols ? q->beg[j] : q->nz;
      cnt[j] = j < q->cols ? q->cnt[j] : 0;
    }
    st = qp_copy_quad(env, lp, beg, cnt, q->ind, q->val);
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
  }
  mem_free_env(env, &beg);
  mem_free_env(env, &cnt);
  return st;
}

// Computes one half of x'Qx over the first n columns from a temporary copy of Q; without a
// quadratic objective the value is 0. A single diagonal entry of 2 at x = 3 gives 0.5 * 3 * 2 * 3
// = 9.
int ana_quadratic_value(Environment *env, vrnlp *lp, const double *x, int n, double *value) {
  *value = 0;
  SavedQuadratic q{};
  int st = ana_save_quadratic(env, lp, n, &q);
  // Nothing needs freeing here, since a failed or empty save leaves no arrays behind.
  if (st || !q.beg) return st;
  // Entries are summed as stored, and those whose index is n or more are skipped because x is only
  // read up to n.
  double v = 0;
  for (int j = 0; j < n; ++j)
    for (int64_t e = q.beg[j]; e < q.beg[j] + q.cnt[j]; ++e)
      if (q.ind[e] < n) v += x[j] * q.val[e] * x[q.ind[e]];
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(q.nz));
  ana_free_quadratic(env, &q);
  *value = 0.5 * v;
  return 0;
}
