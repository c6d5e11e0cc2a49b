// sifting: the sifting optimizer (see sifting.h).
//
// The working problem holds the rows of the sifted problem, the working set
// W of its columns and one artificial column per row (the first m working
// positions).  Each column j outside W is held at a value v_j (its bound, or
// 0 when free) and moved into the working right-hand side and the objective
// offset:
//   b_W = b - sum_{j outside W} v_j A_j,   z0_W = z0 + sum_{j outside W} c_j v_j,
// so that every working solution extends to a solution of the problem with
// the same objective.  A column entering or leaving W moves its part in or
// out; when the moved parts add up beyond 1e6 in magnitude the right-hand
// side is computed afresh.  The working duals pi price every column of the
// problem, d_j = c_j - pi'A_j, and the selection (siftcb.cpp) adds and drops
// columns until no outside column prices out.
//
// Phase 1: the working columns are clamped into their bounds, each row
// missing its activity by q gets its artificial column widened to hold q
// (cost +1 or -1 in the direction of q, every other working cost 0), and the
// working solve minimises the artificial values; an objective below
// 0.01 EPRHS ends the phase with a feasible point.  Leaving it, the columns
// its prices push to a bound go, and phase 2 restores the costs and closes
// the artificial columns at 0.
//
// The barrier, the automatic working method, solves the working problems
// without crossover: its duals price the outside columns as a simplex's do.
// The selection hands a working problem that nearly prices out to the
// crossover method, whose simplex starts from the barrier's point and leaves
// a basis; a run that ends under the barrier passes its working values and
// duals to the problem as a barrier solution, without a basis.
#include "lpopt/sifting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lpopt/lpdriver.h"
#include "lpopt/preroad.h"
#include "lpopt/siftcb.h"
#include "lpopt/front.h"
#include "lu/lu.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"
#include "virnolib.h"

namespace {

template <class T> void release(Environment *env, T **p) { mem_free_ptr(env->allocator, p); }

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// Charges work units to the environment's current work counter.
void charge(Environment *env, uint64_t units) { clk_charge(env_counter(env), units); }

uint64_t count_units(int64_t n) { return n > 0 ? static_cast<uint64_t>(n) : 0u; }

// Value an outside column is held at: its bound for status 0 or 2 (perturbed
// while a perturbation is in force), 0 for a free column.
double held_value(const SiftState *s, int j) {
  int st = s->outside_status[j];
  if (st == 0) return s->pert_lower ? s->pert_lower[j] : s->lb[j];
  if (st == 2) return s->pert_upper ? s->pert_upper[j] : s->ub[j];
  return 0.0;
}

// The working right-hand sides, every row of them, into the working problem.
int write_work_rhs(Environment *env, SiftState *s) {
  charge(env, count_units(s->m));
  int *idx = mem_alloc_n<int>(env, s->m);
  if (!idx) return 1001;
  for (int i = 0; i < s->m; ++i) idx[i] = i;
  const int st = lp_chg_rhs(env, s->work, s->m, idx, s->work_rhs);
  release(env, &idx);
  return st;
}

// Moves the contribution of the listed columns into (leaving) or out of
// (entering) the working right-hand sides and the objective offset.
int shift(Environment *env, SiftState *s, const int *cols, int count, bool leaving) {
  const bool resetting = s->shift_magnitude < 0;
  double acc = resetting ? 0.0 : s->shift_magnitude;
  bool any = false;
  // 1 unit per listed entry, 3 per matrix entry shifted.
  uint64_t units = count_units(count);
  for (int e = 0; e < count; ++e) {
    int j = cols[e];
    if (j < 0) continue;
    int st = s->outside_status[j];
    if (st != 0 && st != 2) continue;
    double v = held_value(s, j);
    if (v == 0.0) continue;
    double big = 0;
    units += 3u * count_units(s->cbeg[j + 1] - s->cbeg[j]);
    for (int64_t p = s->cbeg[j]; p < s->cbeg[j + 1]; ++p) {
      double d = s->cval[p] * v;
      s->work_rhs[s->cind[p]] += leaving ? -d : d;
      big = std::max(big, std::fabs(d));
    }
    acc += big;
    s->objective_offset += leaving ? s->obj[j] * v : -s->obj[j] * v;
    any = true;
  }
  charge(env, units);
  if (resetting) {
    s->shift_magnitude = -1 - acc;  // the reset writes the right-hand sides itself
    return 0;
  }
  if (acc > 1e6) return opt_sift_reset_rhs(env, s);
  s->shift_magnitude = acc;
  if (!any || !s->work) return 0;
  return write_work_rhs(env, s);
}

// Copies of the problem's data the sifting reads again and again.
int read_problem(Environment *env, SiftState *s) {
  vrnlp *lp = s->problem;
  const int n = lp_get_numcols(env, lp), m = lp_get_numrows(env, lp);
  s->n = n;
  s->m = m;
  s->objsen = lp_get_objsen(lp);
  int status = 0;
  int64_t nz = lp_get_numnz(env, lp, &status);
  if (status) return status;
  s->obj = mem_alloc_n<double>(env, n);
  s->lb = mem_alloc_n<double>(env, n);
  s->ub = mem_alloc_n<double>(env, n);
  s->rhs = mem_alloc_n<double>(env, m);
  s->rng = mem_alloc_n<double>(env, m);
  s->work_rhs = mem_alloc_n<double>(env, m);
  s->sense = mem_alloc_n<char>(env, m);
  s->cbeg = mem_alloc_n<int64_t>(env, n + 1);
  s->cind = mem_alloc_n<int>(env, nz + 1);
  s->cval = mem_alloc_n<double>(env, nz + 1);
  s->mark = static_cast<unsigned char *>(mem_calloc(env->allocator, n + 1, 1));
  if (!s->obj || !s->lb || !s->ub || !s->rhs || !s->rng || !s->work_rhs || !s->sense || !s->cbeg || !s->cind ||
      !s->cval || !s->mark)
    return 1001;
  if (n > 0) {
    if ((status = lp_get_obj(env, lp, s->obj, 0, n - 1))) return status;
    if ((status = lp_get_lb(env, lp, s->lb, 0, n - 1))) return status;
    if ((status = lp_get_ub(env, lp, s->ub, 0, n - 1))) return status;
    int64_t got = 0, surplus = 0;
    if ((status = lp_get_cols(env, lp, &got, s->cbeg, s->cind, s->cval, nz + 1, &surplus, 0, n - 1))) return status;
    s->cbeg[n] = got;
  } else {
    s->cbeg[0] = 0;
  }
  if (m > 0) {
    if ((status = lp_get_rhs(env, lp, s->rhs, 0, m - 1))) return status;
    if ((status = lp_get_sense(env, lp, s->sense, 0, m - 1))) return status;
    if ((status = lp_get_rngval(env, lp, s->rng, 0, m - 1))) std::fill(s->rng, s->rng + m, 0.0);
  }
  return 0;
}

// The callback installed for the environment's sifting runs, or the default
// selection (which keeps its record when it is installed already).
int install_pricing(Environment *env, SiftState *s) {
  const CallbackPair &cb = env->lp_params->callbacks.sift;
  if (cb.func) return opt_sift_set_callback(env, s, reinterpret_cast<SiftPricing>(cb.func), cb.handle);
  return opt_sift_set_callback(env, s, nullptr, nullptr);
}

// Stands in for the callback while a state is torn down (never called).
int release_default_record(Environment *, SiftState *, int, void *) { return 0; }

// Solution type of a problem (0 none, 1 basic ...).
int soltype(Environment *env, vrnlp *lp) {
  int method = 0, type = 0, pf = 0, df = 0;
  lp_get_solninfo(env, lp, &method, &type, &pf, &df);
  return type;
}

}  // namespace

// ---- State

SiftState *opt_sift_create_state(Environment *env, vrnlp *lp, int start_kind, int *status) {
  SiftState *s = static_cast<SiftState *>(mem_calloc(env->allocator, 1, sizeof(SiftState)));
  if (!s) {
    *status = 1001;
    return nullptr;
  }
  s->problem = lp;
  s->start_kind = start_kind;
  s->tightened_column = -1;
  s->saved_lower = -kInf;
  s->saved_upper = kInf;
  s->result = 3;
  int alg = env->lp_params->siftalg;
  s->method = (alg == 0 || alg == 5) ? 4 : alg;
  s->saved_crossover = env->bar_params->barcrossalg;
  opt_siftpert_init(env, &s->perturbation, s);
  *status = install_pricing(env, s);
  if (*status == 0) *status = read_problem(env, s);
  if (*status == 0) {
    const int n = s->n, m = s->m;
    s->map_capacity = n + m;
    s->origin = mem_alloc_n<int>(env, n + m);
    s->position = mem_alloc_n<int>(env, n);
    s->outside_status = mem_alloc_n<int>(env, n);
    if (!s->origin || !s->position || !s->outside_status) *status = 1001;
  }
  if (*status) opt_sift_free_state(env, &s);
  return s;
}

void opt_sift_free_state(Environment *env, SiftState **sp) {
  if (!sp || !*sp) return;
  SiftState *s = *sp;
  // A function other than the default releases the default's record.
  opt_sift_set_callback(env, s, &release_default_record, nullptr);
  opt_siftpert_free(env, &s->perturbation);
  release(env, &s->row_begin);
  release(env, &s->row_columns);
  release(env, &s->pert_lower);
  if (s->work) lp_free_problem(env, &s->work);
  release(env, &s->origin);
  release(env, &s->position);
  release(env, &s->outside_status);
  release(env, &s->obj);
  release(env, &s->lb);
  release(env, &s->ub);
  release(env, &s->rhs);
  release(env, &s->rng);
  release(env, &s->work_rhs);
  release(env, &s->sense);
  release(env, &s->cbeg);
  release(env, &s->cind);
  release(env, &s->cval);
  release(env, &s->mark);
  if (s->problem && s->problem->sifting == s) s->problem->sifting = nullptr;
  release(env, sp);
}

void opt_free_sifting_state(Environment *env, vrnlp *lp) {
  if (!lp || !lp->sifting) return;
  SiftState *s = static_cast<SiftState *>(lp->sifting);
  opt_sift_free_state(env, &s);
  lp->sifting = nullptr;
}

int opt_sift_reset_rhs(Environment *env, SiftState *s) {
  std::copy(s->rhs, s->rhs + s->m, s->work_rhs);
  s->objective_offset = 0.0;
  int *list = mem_alloc_n<int>(env, s->n);
  if (!list) return 1001;
  int cnt = 0;
  for (int j = 0; j < s->n; ++j)
    if (s->position[j] < 0) list[cnt++] = j;
  s->shift_magnitude = -1;
  charge(env, count_units(s->m) + count_units(s->n));  // the copy and the scan
  int st = shift(env, s, list, cnt, true);
  release(env, &list);
  // The reset always writes the right-hand sides (also when nothing moved).
  if (st == 0 && s->work && s->m > 0) st = write_work_rhs(env, s);
  // The magnitude this reset applied.
  s->shift_magnitude = st == 0 ? -1 - s->shift_magnitude : 0.0;
  return st;
}

int opt_sift_add_columns(Environment *env, SiftState *s, const int *entries, int count) {
  if (count < 1) return 0;
  if (!entries) return 1004;
  // Refuse entries that are not columns of the problem, that are already in
  // the working set or listed twice, before anything changes.
  int bad = 0;
  for (int e = 0; e < count && !bad; ++e) {
    int j = entries[e];
    if (j >= 0) {
      if (j >= s->n || s->position[j] >= 0 || s->mark[j]) bad = 1;
      else s->mark[j] = 1;
    } else if (-1 - j >= s->m || s->work_count >= s->m) {
      bad = 1;  // artificial columns are added once, when the working problem is made
    }
  }
  for (int e = 0; e < count; ++e)
    if (entries[e] >= 0 && entries[e] < s->n) s->mark[entries[e]] = 0;
  charge(env, 2u * count_units(count));  // the checks
  if (bad) return 1200;
  if (s->work_count + count > s->map_capacity) return 1200;
  int64_t nz = 0;
  for (int e = 0; e < count; ++e) nz += entries[e] >= 0 ? s->cbeg[entries[e] + 1] - s->cbeg[entries[e]] : 1;
  double *obj = mem_alloc_n<double>(env, count), *lo = mem_alloc_n<double>(env, count),
         *up = mem_alloc_n<double>(env, count), *val = mem_alloc_n<double>(env, nz + 1);
  int64_t *beg = mem_alloc_n<int64_t>(env, count + 1);
  int *ind = mem_alloc_n<int>(env, nz + 1);
  int st = 0;
  if (!obj || !lo || !up || !val || !beg || !ind) st = 1001;
  if (st == 0) {
    int64_t k = 0;
    for (int e = 0; e < count; ++e) {
      int j = entries[e];
      beg[e] = k;
      if (j < 0) {
        obj[e] = 0;
        ind[k] = -1 - j;
        val[k++] = 1.0;
      } else {
        obj[e] = s->phase == 1 ? 0.0 : s->obj[j];
        for (int64_t p = s->cbeg[j]; p < s->cbeg[j + 1]; ++p) {
          ind[k] = s->cind[p];
          val[k++] = s->cval[p];
        }
      }
    }
    beg[count] = k;
    // The count of entries, the copy of the columns and the map updates.
    charge(env, 4u * count_units(count) + 2u * count_units(k));
    opt_siftpert_new_bounds(env, &s->perturbation, count, entries, lo, up);
    for (int e = 0; e < count; ++e) {
      s->origin[s->work_count + e] = entries[e];
      if (entries[e] >= 0) s->position[entries[e]] = s->work_count + e;
    }
    s->work_count += count;
    if (s->shift_magnitude > 1e6) {
      for (int e = 0; e < count; ++e)
        if (entries[e] >= 0) s->outside_status[entries[e]] = 1;
      st = opt_sift_reset_rhs(env, s);
    } else {
      st = shift(env, s, entries, count, false);
    }
    if (st == 0) st = lp_add_cols(env, s->work, count, k, obj, beg, ind, val, lo, up, nullptr);
    if (st == 0)
      for (int e = 0; e < count; ++e)
        if (entries[e] >= 0) s->outside_status[entries[e]] = 1;
  }
  release(env, &obj);
  release(env, &lo);
  release(env, &up);
  release(env, &val);
  release(env, &beg);
  release(env, &ind);
  return st;
}

int opt_sift_delete_columns(Environment *env, SiftState *s, const int *cols, int count) {
  if (count < 1) return 0;
  if (!cols) return 1004;
  int bad = 0;
  for (int e = 0; e < count && !bad; ++e) {
    int j = cols[e];
    if (j < 0 || j >= s->n || s->position[j] < s->protected_count || s->position[j] < s->m || s->mark[j]) bad = 1;
    else s->mark[j] = 1;
  }
  for (int e = 0; e < count; ++e)
    if (cols[e] >= 0 && cols[e] < s->n) s->mark[cols[e]] = 0;
  charge(env, 2u * count_units(count));  // the checks
  if (bad) return 1200;
  const int wc = s->work_count;
  double *x = mem_alloc_n<double>(env, wc);
  int *cstat = mem_alloc_n<int>(env, wc), *rstat = mem_alloc_n<int>(env, s->m + 1), *del = mem_alloc_n<int>(env, wc);
  int st = 0;
  if (!x || !cstat || !rstat || !del) st = 1001;
  if (st == 0) {
    bool have_x = lp_get_x(env, s->work, x, 0, wc - 1) == 0;
    bool have_basis = lp_get_basis(env, s->work, cstat, rstat) == 0;
    std::fill(del, del + wc, 0);
    for (int e = 0; e < count; ++e) {
      int j = cols[e], p = s->position[j];
      int ns;
      if (have_basis && cstat[p] != 1) {
        ns = cstat[p];
      } else if (s->lb[j] <= -kInf) {
        ns = s->ub[j] >= kInf ? 3 : 2;
      } else {
        double v = have_x ? x[p] : s->lb[j];
        ns = (s->ub[j] >= kInf || s->ub[j] - v >= v - s->lb[j]) ? 0 : 2;
      }
      if (ns == 0 && s->lb[j] <= -kInf) ns = s->ub[j] >= kInf ? 3 : 2;
      if (ns == 2 && s->ub[j] >= kInf) ns = s->lb[j] <= -kInf ? 3 : 0;
      s->outside_status[j] = ns;
      del[p] = 1;
      s->position[j] = -1;
    }
    s->work_count -= count;
    // The flags, the new statuses and the renumbering of the positions.
    charge(env, 3u * count_units(count) + 2u * count_units(wc));
    st = lp_del_set_cols(env, s->work, del);
    if (st == 0) {
      for (int p = 0; p < wc; ++p) {
        int q = del[p];
        if (q >= 0) {
          s->origin[q] = s->origin[p];
          if (s->origin[q] >= 0) s->position[s->origin[q]] = q;
        }
      }
      st = s->shift_magnitude > 1e6 ? opt_sift_reset_rhs(env, s) : shift(env, s, cols, count, true);
    }
  }
  release(env, &x);
  release(env, &cstat);
  release(env, &rstat);
  release(env, &del);
  return st;
}

int opt_sift_restore_work(Environment *env, SiftState *s) {
  const int wc = s->work_count, m = s->m;
  int *idx = mem_alloc_n<int>(env, 2 * wc);
  double *val = mem_alloc_n<double>(env, 2 * wc);
  char *let = mem_alloc_n<char>(env, 2 * wc);
  int st = 0;
  if (!idx || !val || !let) st = 1001;
  if (st == 0) {
    for (int p = 0; p < wc; ++p) {
      idx[p] = p;
      val[p] = s->origin[p] < 0 ? 0.0 : s->obj[s->origin[p]];
    }
    charge(env, 2u * count_units(wc));
    st = lp_chg_obj(env, s->work, wc, idx, val);
    if (st == 0) st = lp_chg_objsen(env, s->work, s->objsen);
    if (st == 0 && s->phase != 1) {
      int k = 0;
      for (int p = 0; p < wc; ++p) {
        int j = s->origin[p];
        idx[k] = p;
        let[k] = j < 0 ? 'B' : 'L';
        val[k++] = j < 0 ? 0.0 : s->lb[j];
        if (j >= 0) {
          idx[k] = p;
          let[k] = 'U';
          val[k++] = s->ub[j];
        }
      }
      (void)m;
      charge(env, 2u * count_units(wc));
      st = lp_chg_bounds(env, s->work, k, idx, let, val);
    }
  }
  release(env, &idx);
  release(env, &val);
  release(env, &let);
  if (st == 0) st = opt_sift_reset_rhs(env, s);
  return st;
}

int opt_sift_build_row_copy(Environment *env, SiftState *s) {
  if (s->row_begin) return 0;
  const int m = s->m, n = s->n;
  const int64_t nz = s->cbeg[n];
  s->row_begin = mem_alloc_n<int64_t>(env, static_cast<int64_t>(m) + 1);
  s->row_columns = mem_alloc_n<int>(env, nz + 1);
  if (!s->row_begin || !s->row_columns) {
    release(env, &s->row_begin);
    release(env, &s->row_columns);
    return 1001;
  }
  // Counts, their running sums as row starts, then each start as the fill
  // cursor of its row (it ends at the next row's start) and moved back.
  std::fill(s->row_begin, s->row_begin + m + 1, 0);
  for (int64_t p = 0; p < nz; ++p) ++s->row_begin[s->cind[p] + 1];
  for (int i = 0; i < m; ++i) s->row_begin[i + 1] += s->row_begin[i];
  for (int j = 0; j < n; ++j)
    for (int64_t p = s->cbeg[j]; p < s->cbeg[j + 1]; ++p) s->row_columns[s->row_begin[s->cind[p]]++] = j;
  for (int i = m; i > 0; --i) s->row_begin[i] = s->row_begin[i - 1];
  s->row_begin[0] = 0;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(nz) + static_cast<uint64_t>(m) + n);
  return 0;
}

double opt_sift_objective(Environment *env, SiftState *s, int *status) {
  double z = 0;
  *status = s->work ? lp_get_objval(env, s->work, &z) : 1217;
  return s->phase == 1 ? z : z + s->objective_offset;
}

bool opt_sift_rows_hold(const SiftState *s, const double *x, double t, WorkCounter *counter) {
  // 1 unit per row cleared and per column, 2 per matrix entry summed, 2 per
  // row tested.
  uint64_t units = count_units(s->m) + count_units(s->n);
  for (int i = 0; i < s->m; ++i) s->work_rhs[i] = 0;  // scratch: row activities
  for (int j = 0; j < s->n; ++j)
    if (x[j] != 0) {
      units += 2u * count_units(s->cbeg[j + 1] - s->cbeg[j]);
      for (int64_t p = s->cbeg[j]; p < s->cbeg[j + 1]; ++p) s->work_rhs[s->cind[p]] += s->cval[p] * x[j];
    }
  bool holds = true;
  int i = 0;
  for (; holds && i < s->m; ++i) {
    const double r = s->work_rhs[i], b = s->rhs[i];
    switch (s->sense[i]) {
      case 'L': holds = r <= b + t; break;
      case 'G': holds = r >= b - t; break;
      case 'E': holds = std::fabs(r - b) <= t; break;
      case 'R': {
        const double lo = std::min(b, b + s->rng[i]), hi = std::max(b, b + s->rng[i]);
        holds = r >= lo - t && r <= hi + t;
        break;
      }
      default: holds = false; break;
    }
  }
  if (counter) clk_charge(counter, units + 2u * count_units(i));
  return holds;
}

// ---- The working solve and the pricing

namespace {
void classify_working_status(Environment *env, SiftState *s);
}  // namespace

int opt_sift_solve_work(Environment *env, SiftState *s) {
  LpParams *P = env->lp_params;
  if (s->method == -1) {
    s->result = 3;
    return 0;
  }
  const int saved_method = P->lpmethod, outcome_messages = P->presolve_outcome_messages;
  P->presolve_outcome_messages = 0;
  P->lpmethod = s->method;
  int st = opt_lp_optimize(env, s->work, nullptr);
  if (st == 0) {
    // A stop request ends the working solve with its status.
    const int code = env_check_termination(env);
    if (lp_is_error_status(code)) st = code;
    else if (code) s->work->solnstat = code;
  }
  if (st == 0 && s->method == 4) {
    // The barrier runs without crossover here.  An answer other than an
    // optimum or a limit is settled by the primal simplex, which starts from
    // the barrier's point.
    const int ws = lp_get_stat(s->work);
    if (ws != 1 && ws != 10 && ws != 11 && ws != 12 && ws != 13 && ws != 25)
      st = opt_primal_internal(env, s->work, nullptr);
  }
  P->lpmethod = saved_method;
  P->presolve_outcome_messages = outcome_messages;
  if (st) return st;
  classify_working_status(env, s);
  return 0;
}

namespace {

// The outcome of the working problem's status, in the state's result.
void classify_working_status(Environment *env, SiftState *s) {
  LpParams *P = env->lp_params;
  int ws = lp_get_stat(s->work);
  int pf = 0, df = 0, m = 0, type = 0;
  lp_get_solninfo(env, s->work, &m, &type, &pf, &df);
  switch (ws) {
    case 1: case 5: s->result = 0; break;
    case 2: s->result = 2; break;
    case 3: s->result = 1; break;
    // Rows infeasible while a cost favours an infinite bound: the rows
    // decide first, as for an infeasible working problem.
    case 4: s->result = 1; break;
    case 6: s->result = pf && df ? 0 : pf ? 2 : df ? 1 : 3; break;
    case 12: case 21: case 22: s->result = s->phase == 1 ? 0 : 3; break;
    case 11: case 25: s->result = 3; break;
    default:
      s->result = 3;
      if (P->siftdisplay > 0)
        msg_printf(env, results(env), "Failure to solve work LP\n");
      break;
  }
}

}  // namespace

namespace {

int call_pricing(Environment *env, SiftState *s) {
  CallbackGuard g;
  env_lock_for_callback(&g, env);
  // The callback's functions accept this state only while it runs.
  void *outer = env->running_sift;
  env->running_sift = s;
  int st = s->pricing(env, s, 0, s->pricing_data);
  env->running_sift = outer;
  env_unlock_after_callback(&g);
  return st;
}

void log_line(Environment *env, SiftState *s, double value) {
  LpParams *P = env->lp_params;
  if (P->siftdisplay <= 0) return;
  if (P->siftdisplay == 2) msg_printf(env, results(env), "\n");
  msg_printf(env, results(env), "Sifting iteration %4lld [%5lld]:   ", static_cast<long long>(s->iterations),
             static_cast<long long>(s->work_count - s->m));
  if (s->phase != 1) msg_printf(env, results(env), "Objective     = %20.6f\n", value);
  else if (s->scale_mode != -1) msg_printf(env, results(env), "Scaled infeas = %20.6f\n", value);
  else msg_printf(env, results(env), "Infeasibility = %20.6f\n", value);
  if (P->siftdisplay == 2) msg_printf(env, results(env), "\n");
}

}  // namespace

int opt_sift_price_and_solve(Environment *env, SiftState *s) {
  if (s->result != 0) return 0;
  LpParams *P = env->lp_params;
  const double epopt = P->epopt;
  int st = 0;
  uint64_t steps = 0;  // pricing steps made, charged at the end
  for (;;) {
    if (s->iterations >= P->siftitlim) {
      s->result = 3;
      break;
    }
    if ((st = opt_siftpert_track(env, &s->perturbation))) break;
    s->changed = s->added = s->deleted = 0;
    ++steps;
    if ((st = call_pricing(env, s))) break;
    if (!s->changed) {
      // The working optimum prices out; in phase 1 the working problem is
      // first re-solved more tightly.
      if (s->phase != 1 || !(P->epopt > 1e-10)) break;
      P->epopt *= 0.1;
    }
    if ((st = opt_siftpert_start(env, &s->perturbation))) break;
    if ((st = opt_sift_solve_work(env, s))) break;
    double value = 1e75;
    int vst = 1;
    if (soltype(env, s->work) != 0) value = opt_sift_objective(env, s, &vst);
    if (s->added || s->deleted) {
      if (s->phase == 1) ++s->phase1_iterations;
      ++s->iterations;
      // A barrier working solve adds no simplex counts.
      if (s->method != 4 && s->work->solinfo) {
        s->simplex_iterations += s->work->solinfo->itcnt;
        s->simplex_extra_count += s->work->solinfo->degenerate_cnt;
        s->simplex_phase1_iterations += s->work->solinfo->phase1_cnt;
      }
      log_line(env, s, value);
    }
    if (s->result != 0) break;
    if (s->phase == 1 && vst == 0 && P->objllim >= value) break;  // phase 1 reached its target
  }
  charge(env, steps);
  P->epopt = epopt;
  return st;
}

// ---- Start, phases and solution transfer

namespace {

// The problem's start values as the working problem's start: the column
// values and reduced costs of the working positions (0 for artificial
// columns), the row values and duals unchanged; arrays the problem does not
// hold are left out.
int copy_start_values(Environment *env, SiftState *s) {
  vrnlp *lp = s->problem;
  lp_unscale_temporarily(env, lp);
  const StartRecord *r = lp->start;
  if (!r || (!r->x && !r->dj)) return 0;
  const int wc = s->work_count;
  double *x = r->x ? mem_alloc_n<double>(env, wc) : nullptr, *dj = r->dj ? mem_alloc_n<double>(env, wc) : nullptr;
  if ((r->x && !x) || (r->dj && !dj)) {
    release(env, &x);
    release(env, &dj);
    return 1001;
  }
  for (int p = 0; p < wc; ++p) {
    const int j = s->origin[p];
    if (x) x[p] = j < 0 ? 0.0 : r->x[j];
    if (dj) dj[p] = j < 0 ? 0.0 : r->dj[j];
  }
  charge(env, 2u * count_units(wc));
  const int st = lp_copy_start(env, s->work, nullptr, nullptr, x, r->x ? r->rowact : nullptr, dj, r->dj ? r->pi : nullptr);
  release(env, &x);
  release(env, &dj);
  return st;
}

}  // namespace

int opt_sift_initial_set(Environment *env, SiftState *s) {
  LpParams *P = env->lp_params;
  s->tightened_column = s->tightened_column == -2 ? -2 : -1;
  int st = call_pricing(env, s);
  if (st) return st;
  if (s->start_kind == 0 && s->tightened_column == -1 && (st = opt_sift_tighten_dense_column(env, s))) return st;
  const int n = s->n, m = s->m;
  int *cstat = mem_alloc_n<int>(env, n), *rstat = mem_alloc_n<int>(env, m + 1), *list = mem_alloc_n<int>(env, n);
  if (!cstat || !rstat || !list) st = 1001;
  if (st == 0 && s->work_count < 2 * m && P->advind && lp_has_barrier_solution(s->problem)) {
    // A barrier solution of the problem: its columns at a bound stay outside
    // at that bound, every other one enters.
    double *x = mem_alloc_n<double>(env, static_cast<int64_t>(n) + 1);
    if (!x) st = 1001;
    else if (n > 0) st = lp_get_x(env, s->problem, x, 0, n - 1);
    int cnt = 0;
    for (int j = 0; st == 0 && j < n; ++j) {
      if (s->position[j] >= 0) continue;
      if (x[j] == s->lb[j]) s->outside_status[j] = 0;
      else if (x[j] == s->ub[j]) s->outside_status[j] = 2;
      else list[cnt++] = j;
    }
    release(env, &x);
    if (st == 0) {
      charge(env, 2u * count_units(n));
      st = opt_sift_add_columns(env, s, list, cnt);
    }
    if (st == 0) st = opt_sift_reset_rhs(env, s);
  } else if (st == 0 && s->work_count < 2 * m) {
    // A zero-iteration primal start on the whole problem: its basic columns
    // and the singleton columns form the first working set.
    const long long itlim = P->itlim;
    const int ppri = P->ppriind, pre = P->preind;
    P->itlim = 0;
    P->ppriind = -1;
    P->preind = 0;
    P->scaind = s->scale_mode;
    st = opt_primal_internal(env, s->problem, nullptr);
    P->itlim = itlim;
    P->ppriind = ppri;
    P->preind = pre;
    P->scaind = -1;
    if (st == 0 && (soltype(env, s->problem) != 1 || lp_get_basis(env, s->problem, cstat, rstat) != 0)) {
      s->result = 4;
    } else if (st == 0) {
      s->start_kind = 2;
      int cnt = 0;
      for (int j = 0; j < n; ++j) {
        if (s->position[j] >= 0) continue;
        if (cstat[j] == 1 || s->cbeg[j + 1] - s->cbeg[j] == 1) list[cnt++] = j;
        else s->outside_status[j] = cstat[j];
      }
      charge(env, 2u * count_units(n));
      st = opt_sift_add_columns(env, s, list, cnt);
      if (st == 0) st = opt_sift_reset_rhs(env, s);
    }
  }
  if (st == 0 && s->result != 4) {
    s->protected_count = s->work_count;
    if (s->start_kind == 2 && lp_get_basis(env, s->problem, cstat, rstat) == 0) {
      int *wstat = mem_alloc_n<int>(env, s->work_count);
      if (!wstat) st = 1001;
      else {
        for (int p = 0; p < s->work_count; ++p) wstat[p] = s->origin[p] < 0 ? 0 : cstat[s->origin[p]];
        charge(env, count_units(s->work_count));
        st = lp_copy_basis(env, s->work, wstat, rstat);
        release(env, &wstat);
      }
    } else if (s->start_kind == 1) {
      st = copy_start_values(env, s);
    }
  }
  release(env, &cstat);
  release(env, &rstat);
  release(env, &list);
  return st;
}

int opt_sift_enter_phase1(Environment *env, SiftState *s) {
  const int m = s->m, wc = s->work_count;
  // The working columns at their values clamped into their bounds; each row's
  // artificial column absorbs what the row then misses.
  double *x = mem_alloc_n<double>(env, wc), *r = mem_alloc_n<double>(env, m + 1), *val = mem_alloc_n<double>(env, 2 * wc + 2 * m);
  int *idx = mem_alloc_n<int>(env, 2 * wc + 2 * m);
  char *let = mem_alloc_n<char>(env, 2 * m + 1);
  int st = 0;
  if (!x || !r || !val || !idx || !let) st = 1001;
  if (st == 0) {
    if (lp_get_x(env, s->work, x, 0, wc - 1) != 0) std::fill(x, x + wc, 0.0);
    std::fill(r, r + m, 0.0);
    // 2 units per working column and per matrix entry summed, 3 per row.
    uint64_t units = 2u * count_units(wc) + 3u * count_units(m);
    for (int p = m; p < wc; ++p) {
      int j = s->origin[p];
      double v = std::min(std::max(x[p], s->lb[j]), s->ub[j]);
      if (v <= -kInf || v >= kInf) v = 0;
      units += 2u * count_units(s->cbeg[j + 1] - s->cbeg[j]);
      for (int64_t q = s->cbeg[j]; q < s->cbeg[j + 1]; ++q) r[s->cind[q]] += s->cval[q] * v;
    }
    charge(env, units);
    int nb = 0, no = 0;
    int *oidx = idx + 2 * m;
    double *oval = val + 2 * m;
    for (int k = 0; k < m; ++k) {
      double b = s->work_rhs[k], lo = b, hi = b;
      switch (s->sense[k]) {
        case 'L': lo = -1e300; break;
        case 'G': hi = 1e300; break;
        case 'R': lo = std::min(b, b + s->rng[k]); hi = std::max(b, b + s->rng[k]); break;
        default: break;
      }
      double q = r[k] < lo ? lo - r[k] : r[k] > hi ? hi - r[k] : 0.0;
      if (q == 0) continue;
      idx[nb] = k;
      let[nb] = q > 0 ? 'U' : 'L';
      val[nb++] = q > 0 ? q + m : q - m;
      oidx[no] = k;
      oval[no++] = q > 0 ? 1.0 : -1.0;
    }
    if (nb > 0) st = lp_chg_bounds(env, s->work, nb, idx, let, val);
    if (st == 0 && s->phase != 1) {
      // Every working column gets cost 0, the widened artificial columns +-1.
      double *zero = mem_alloc_n<double>(env, wc);
      int *all = mem_alloc_n<int>(env, wc);
      if (!zero || !all) st = 1001;
      else {
        for (int p = 0; p < wc; ++p) {
          zero[p] = 0;
          all[p] = p;
        }
        charge(env, count_units(wc));
        st = lp_chg_obj(env, s->work, wc, all, zero);
      }
      release(env, &zero);
      release(env, &all);
      s->phase = 1;
    }
    if (st == 0) st = lp_chg_objsen(env, s->work, 1);
    if (st == 0 && no > 0) st = lp_chg_obj(env, s->work, no, oidx, oval);
  }
  release(env, &x);
  release(env, &r);
  release(env, &val);
  release(env, &idx);
  release(env, &let);
  // A working solve that reaches this objective has found a feasible point.
  env->lp_params->objllim = 0.01 * env->lp_params->eprhs;
  if (st == 0) st = opt_sift_solve_work(env, s);
  return st;
}

int opt_sift_enter_phase2(Environment *env, SiftState *s) {
  if (s->phase == 2) return 0;
  if (s->phase == 0) {
    s->phase = 2;
    s->protected_count = s->work_count;
    return 0;
  }
  // From phase 1: the working problem re-solved by the primal simplex; its
  // columns beyond the protected ones that the phase-1 prices push to a
  // bound leave, then the true objective and bounds come back.
  LpParams *P = env->lp_params;
  int st = opt_primal_internal(env, s->work, nullptr);
  if (st) return st;
  classify_working_status(env, s);
  if (s->result == 3) return 0;
  const int wc = s->work_count, m = s->m;
  double *dj = mem_alloc_n<double>(env, wc);
  int *cstat = mem_alloc_n<int>(env, wc), *rstat = mem_alloc_n<int>(env, m + 1), *list = mem_alloc_n<int>(env, wc);
  if (!dj || !cstat || !rstat || !list) st = 1001;
  int cnt = 0;
  if (st == 0 && lp_get_dj(env, s->work, dj, 0, wc - 1) == 0 && lp_get_basis(env, s->work, cstat, rstat) == 0) {
    const double tol = P->epopt;
    for (int p = std::max(s->protected_count, m); p < wc; ++p)
      if ((cstat[p] == 0 && dj[p] > tol) || (cstat[p] == 2 && dj[p] < -tol)) list[cnt++] = s->origin[p];
    charge(env, 2u * count_units(wc));
    if (cnt > 0) st = opt_sift_delete_columns(env, s, list, cnt);
  }
  release(env, &dj);
  release(env, &cstat);
  release(env, &rstat);
  release(env, &list);
  if (st) return st;
  P->objllim = -1e75;
  s->phase = 2;
  st = opt_sift_restore_work(env, s);
  if (st == 0) st = opt_sift_solve_work(env, s);
  return st;
}

namespace {

// The variable that proves the working problem infeasible or unbounded,
// named in the problem when the final simplex named none: a working column
// by its problem column (an artificial one names none), a working range or
// logical column by the problem's column of its row (the rows and their
// senses are the same in both problems; an artificial column is appended
// for a row that has none).
void name_certificate(Environment *env, SiftState *s) {
  vrnlp *lp = s->problem, *w = s->work;
  if (!lp->solinfo || lp->solinfo->diverging_index >= 0 || !w || !w->solinfo) return;
  const int wq = w->solinfo->diverging_index;
  const ProblemData *wd = w->data, *d = lp->data;
  if (wq < 0 || !wd || !d) return;
  int q = -1;
  if (wq < wd->ncols) {
    q = s->origin[wq];
  } else {
    const int row = wq < wd->ncols_ext ? wd->matind[wd->matbeg[wq]] : wd->slackrow[wq - wd->ncols_ext];
    q = spx_row_logical_column(lp, row, env_counter(env));
  }
  if (q >= 0) lp->solinfo->diverging_index = q;
}

// The ray of an unbounded working problem that its dual simplex left, for the
// problem: each working column's entry moves to its problem column (unscaled
// from the working problem, scaled into the problem's space), the artificial
// columns drop out (they are fixed at 0), every column outside is 0.
void carry_dual_ray(Environment *env, SiftState *s) {
  vrnlp *lp = s->problem, *w = s->work;
  if (lp->solnstat != VRN_STAT_UNBOUNDED || !lp->solinfo || lp->solinfo->method != 2 || !w || !w->dual_state ||
      !w->dual_state->unbounded_direction)
    return;
  if (lp->dual_state && lp->dual_state->unbounded_direction) return;
  if (!lp->dual_state && opt_init_dual_state(env, lp)) return;
  DualState *ds = lp->dual_state;
  const int n = lp->data->ncols;
  if (!ds->unbounded_direction) ds->unbounded_direction = mem_alloc_n<double>(env, n);
  if (!ds->unbounded_direction) return;
  const double *wz = w->dual_state->unbounded_direction;
  const double *wcs = lp_is_scaled(w) ? w->data->colscale_applied : nullptr;
  const double *cs = lp_is_scaled(lp) ? lp->data->colscale_applied : nullptr;
  for (int j = 0; j < n; ++j) ds->unbounded_direction[j] = 0.0;
  const int wn = w->data->ncols;
  for (int p = 0; p < wn; ++p) {
    const int j = s->origin[p];
    if (j < 0) continue;
    double v = wcs ? wz[p] / wcs[p] : wz[p];
    ds->unbounded_direction[j] = cs ? v * cs[j] : v;
  }
  charge(env, count_units(n) + 2u * count_units(wn));
}

}  // namespace

namespace {

// The working solution carried to the problem without a basis (a barrier
// working method): the problem's solution record for the barrier takes the
// values of every problem column (the working ones, or the value an outside
// column is held at), the row values and duals of the working problem and the
// reduced costs priced with them, in the stored form of a barrier solution
// (duals and reduced costs of the minimisation, a 'G' row's value negated) in
// the problem's own units; it then becomes the problem's start.  The factor
// and the basis statuses of the start go: no basis is passed on.
int store_working_values(Environment *env, SiftState *s, bool *stored) {
  *stored = false;
  vrnlp *lp = s->problem;
  lp_unscale_temporarily(env, lp);
  int st = lp_init_solution_info(env, lp, VRN_ALG_BARRIER);
  if (st == 0 && !lp->start) st = lp_alloc_start_record(env, lp);
  if (st) return st;
  lu_reset_factor_of_variant(env, lp);
  mem_free_ptr(env->allocator, &lp->start->cstat);
  mem_free_ptr(env->allocator, &lp->start->rstat);
  SolutionInfo *si = lp->solinfo;
  si->barrier_flag = 0;  // no crossover ratios of the problem's own come with the working values
  const ProblemData *d = lp->data;
  const int n = s->n, m = s->m;
  const double sigma = s->objsen < 0 ? -1.0 : 1.0;
  double *row = mem_alloc_n<double>(env, static_cast<int64_t>(m) + 1);
  if (!row) return 1001;
  int vst = 0;
  si->objval = opt_sift_objective(env, s, &vst) + d->objoffset;
  st = vst;
  if (st == 0 && n > 0) st = opt_sift_get_x(env, s, si->x, 0, n - 1);
  if (st == 0 && m > 0) st = opt_sift_get_pi(env, s, si->pi, 0, m - 1);
  if (st == 0) {
    // Every column is priced with the working duals, the working ones too:
    // an interior working solution's own reduced costs come back through its
    // postsolve consistent with its duals only where a reduction could carry
    // them, and the problem's solution must hold d = c - A'pi.
    uint64_t units = 0;
    for (int j = 0; j < n; ++j) {
      double dj = s->phase == 1 ? 0.0 : s->obj[j];
      for (int64_t q = s->cbeg[j]; q < s->cbeg[j + 1]; ++q) dj -= si->pi[s->cind[q]] * s->cval[q];
      si->dj[j] = dj;
      units += 1u + 3u * count_units(s->cbeg[j + 1] - s->cbeg[j]);
    }
    charge(env, units);
  }
  if (st == 0 && m > 0) st = opt_sift_get_slack(env, s, row, 0, m - 1);
  if (st == 0) {
    for (int j = 0; j < n; ++j) si->dj[j] *= sigma;
    for (int i = 0; i < m; ++i) {
      si->pi[i] *= sigma;
      si->slack[i] = d->sense[i] == 'G' ? -row[i] : row[i];
    }
    // A range column holds the value of its row, as the working problem's
    // own range column does.
    for (int k = d->ncols; k < d->ncols_ext; ++k) {
      si->x[k] = row[d->matind[d->matbeg[k]]];
      si->dj[k] = 0.0;
    }
    charge(env, 2u * count_units(n) + 3u * count_units(m) + 2u * count_units(d->ncols_ext - d->ncols));
    // A start that cannot be stored leaves the problem without a solution.
    *stored = spx_store_solution(env, lp, nullptr) == 0;
    si->available = *stored ? 1 : 0;
  }
  release(env, &row);
  return st;
}

// The working basis carried to the problem: the columns outside keep the
// status they are held at, a row whose artificial column is basic is basic;
// the final simplex on the problem starts from it.
int store_working_basis(Environment *env, SiftState *s) {
  vrnlp *lp = s->problem;
  LpParams *P = env->lp_params;
  const int n = s->n, m = s->m, wc = s->work_count;
  int *cstat = mem_alloc_n<int>(env, n), *rstat = mem_alloc_n<int>(env, m + 1), *wstat = mem_alloc_n<int>(env, wc);
  int st = 0;
  if (!cstat || !rstat || !wstat) st = 1001;
  if (st == 0 && lp_get_basis(env, s->work, wstat, rstat) == 0) {
    for (int j = 0; j < n; ++j) cstat[j] = s->position[j] >= 0 ? wstat[s->position[j]] : s->outside_status[j];
    for (int k = 0; k < m; ++k)
      if (wstat[k] == 1) rstat[k] = 1;
    charge(env, 2u * count_units(n) + count_units(m));
    st = lp_copy_basis(env, lp, cstat, rstat);
    if (st == 0) {
      const long long itlim = P->itlim;
      const int ppri = P->ppriind;
      // A stopped run keeps the working basis as it is.  An unbounded
      // working problem is only a claim: the working solves run unscaled, and
      // on badly scaled data they can report a ray that the problem does not
      // have (a phase-1 working problem cannot be unbounded at all).  The
      // final simplex on the problem, in its own scaling, decides from the
      // basis instead; in phase 2 the basis is primal feasible, and the
      // primal simplex confirms a true ray at once.
      if (s->result != 0 && s->result != 2) P->itlim = 0;
      P->scaind = s->scale_mode;
      P->ppriind = -1;
      const bool dual = (s->method == 2 || s->method == 3) && !(s->phase == 2 && s->result == 2);
      st = dual ? opt_dual_internal(env, lp, nullptr) : opt_primal_internal(env, lp, nullptr);
      P->ppriind = ppri;
      P->itlim = itlim;
      if (st == 0) P->scaind = -1;
    }
  }
  release(env, &cstat);
  release(env, &rstat);
  release(env, &wstat);
  return st;
}

}  // namespace

int opt_sift_store_solution(Environment *env, SiftState *s) {
  if (s->result == 4) return 0;
  vrnlp *lp = s->problem;
  lp->solnstat = 0;
  if (!lp_has_solution(s->work)) {
    // Nothing to carry: the problem takes the working problem's status.
    lp_free_solution_info(env, lp);
    lu_free_factor_of_variant(env, lp);
    lp->solnstat = lp_get_stat(s->work);
    return 0;
  }
  // The working solution's method decides the road; a barrier working
  // method passes on no basis.
  const int wm = s->work->solinfo ? s->work->solinfo->method : 0;
  if (wm == VRN_ALG_BARRIER || s->method == 4) {
    bool stored = false;
    const int st = store_working_values(env, s, &stored);
    if (st) return st;
    if (!stored) {
      lp->solnstat = 0;
      return 0;
    }
  } else if (const int st = store_working_basis(env, s)) {
    return st;
  }
  int ps = lp->solnstat;
  if (ps != 1 && ps != 2 && ps != 3) {
    int ws = lp_get_stat(s->work);
    if (s->phase == 2) ps = s->result == 0 ? 1 : s->result == 2 ? 2 : ws;
    else if (s->phase == 1) ps = s->result == 3 ? ws : 3;
    else ps = s->result == 1 ? 3 : s->result == 2 ? 2 : ws;
    // A run that stopped before the outside columns priced out has no
    // optimum, whatever the working problem's own status says.
    if ((ps == 1 || ps == 5) && !(s->phase == 2 && s->result == 0)) ps = 10;
    if (ps != 0 && ps != lp->solnstat) lp->solnstat = ps;
    if (SolutionInfo *si = lp->solinfo) {
      si->pfeas = s->phase == 2 ? 1 : 0;
      si->dfeas = s->phase == 2 && s->result == 0 ? 1 : 0;
    }
  }
  name_certificate(env, s);
  carry_dual_ray(env, s);
  if (lp->solinfo) {
    lp->solinfo->status_word = 1;
    // The simplex counts include the working solves.
    lp->solinfo->itcnt += s->simplex_iterations;
    lp->solinfo->phase1_cnt += s->simplex_phase1_iterations;
    lp->solinfo->sift_itcnt = s->iterations;
    lp->solinfo->sift_phase1_cnt = s->phase1_iterations;
  }
  return 0;
}

// ---- The driver

namespace {

// Whether every working column lies within its problem bounds widened by
// VRN_PARAM_EPRHS, the artificial columns within that distance of zero.
bool working_point_feasible(Environment *env, SiftState *s) {
  const int wc = s->work_count;
  const double t = env->lp_params->eprhs;
  double *x = mem_alloc_n<double>(env, wc);
  bool ok = x && lp_get_x(env, s->work, x, 0, wc - 1) == 0;
  int p = 0;
  for (; ok && p < wc; ++p) {
    const int j = s->origin[p];
    ok = j < 0 ? std::fabs(x[p]) <= t : x[p] >= s->lb[j] - t && x[p] <= s->ub[j] + t;
  }
  charge(env, 2u * count_units(p));
  release(env, &x);
  return ok;
}

// Creates the working problem: all rows, their senses and ranges, and the m
// artificial columns fixed at zero.
int make_work(Environment *env, SiftState *s) {
  const int n = s->n, m = s->m;
  for (int j = 0; j < n; ++j) {
    s->position[j] = -1;
    s->outside_status[j] = s->lb[j] > -kInf ? 0 : s->ub[j] < kInf ? 2 : 3;
  }
  charge(env, 2u * count_units(n) + count_units(m));
  int st = 0;
  char name[] = "sift";
  s->work = lp_create_problem(env, &st, name);
  if (!s->work) return st ? st : 1001;
  if (m > 0 && (st = lp_new_rows(env, s->work, m, s->rhs, s->sense, s->rng, nullptr))) return st;
  s->work_count = 0;
  int *art = mem_alloc_n<int>(env, m);
  if (!art) return 1001;
  for (int k = 0; k < m; ++k) art[k] = -1 - k;
  st = opt_sift_add_columns(env, s, art, m);
  release(env, &art);
  if (st == 0) st = lp_chg_objsen(env, s->work, s->objsen);
  if (st == 0) st = opt_sift_reset_rhs(env, s);
  return st;
}

}  // namespace

namespace {

int sift_pass(Environment *env, SiftState *s) {
  LpParams *P = env->lp_params;
  const LpParamValues saved = *P;
  const int barcross = env->bar_params->barcrossalg;
  const int D = (P->siftalg == 0 || P->siftalg == 5) ? 4 : P->siftalg;
  int k = 0, st = 0;
  s->result = 3;
  s->scale_mode = P->scaind;
  P->scaind = -1;
  P->objllim = -1e75;
  P->objulim = 1e75;
  P->ppriind = 1;
  P->predual = 0;
  P->pi_dense_recompute = 0;
  P->reduce = 3;
  env->bar_params->barcrossalg = -1;
  const int bardisplay = env->bar_params->bardisplay, netdisplay = env->net_params->netdisplay;
  if (P->siftdisplay < 2) {
    P->simdisplay = 0;
    env->bar_params->bardisplay = 0;
    env->net_params->netdisplay = 0;
  }
  opt_siftpert_init(env, &s->perturbation, s);
  s->phase = 0;
  if (!s->work) st = make_work(env, s);
  else st = opt_sift_restore_work(env, s);
  if (st == 0) st = opt_sift_initial_set(env, s);
  if (st == 0 && s->result != 4) {
    P->advind = 1;
    P->simdisplay = 0;
    st = opt_sift_solve_work(env, s);
    if (P->siftdisplay >= 2) P->simdisplay = saved.simdisplay;
    if (st == 0 && s->result != 3) {
      if (soltype(env, s->work) != 0) {
        if (s->result == 0) st = opt_sift_enter_phase2(env, s);
        else if (s->result == 1) {
          s->method = 1;
          st = opt_sift_enter_phase1(env, s);
        }
      } else {
        P->lpmethod = s->method;
        st = opt_lp_optimize(env, s->problem, nullptr);
        P->lpmethod = saved.lpmethod;
        s->result = 4;
      }
    }
  }
  while (st == 0 && s->result != 2 && s->result != 3 && s->result != 4) {
    if (s->phase == 1) {
      const int before = s->work_count;
      if ((st = opt_sift_price_and_solve(env, s))) break;
      if (s->result == 3) break;
      if (s->result == 1) {
        if (soltype(env, s->work) == 0) break;
        if ((st = opt_sift_enter_phase1(env, s))) break;
        if (s->result == 1) break;
        continue;
      }
      if (k > 3 && s->work_count == before) break;  // phase 1 stalls
      int vst = 0;
      const double value = opt_sift_objective(env, s, &vst);
      if (!((vst == 0 && value <= P->eprhs) || working_point_feasible(env, s))) break;  // infeasible
      if ((st = opt_sift_enter_phase2(env, s))) break;
      if (s->phase == 2 && k < 2) s->method = D;
    } else {
      if ((st = opt_sift_price_and_solve(env, s))) break;
      if (s->result == 0) {
        if (!opt_siftpert_active(&s->perturbation)) break;
        if ((st = opt_siftpert_remove(env, &s->perturbation))) break;
        const int m0 = s->method;
        if (s->method != 4 && (saved.siftalg == 0 || saved.siftalg == 5)) s->method = 2;
        st = opt_sift_solve_work(env, s);
        s->method = m0;
        if (st) break;
        continue;
      }
      if (s->result == 2 || s->result == 3) break;
      if (s->result == 1) {
        s->method = 1;
        ++k;
        if ((st = opt_sift_enter_phase1(env, s))) break;
      }
    }
  }
  // The sifting steps so far (a running total over the passes and over the
  // reduced run carried in).
  charge(env, count_units(s->iterations));
  P->objllim = saved.objllim;
  P->objulim = saved.objulim;
  if (st == 0) {
    P->scaind = s->scale_mode;
    st = opt_sift_store_solution(env, s);
  }
  *static_cast<LpParamValues *>(P) = saved;
  env->bar_params->barcrossalg = barcross;
  env->bar_params->bardisplay = bardisplay;
  env->net_params->netdisplay = netdisplay;
  if (st) {
    lp_free_solution_info(env, s->problem);
    s->problem->solnstat = 0;
  }
  return st;
}

}  // namespace

int opt_sift_solve(Environment *env, SiftState *s) {
  for (;;) {
    int st = sift_pass(env, s);
    if (s->tightened_column < 0) return st;
    // The pass ran with the dense objective column's bound tightened: put
    // its bounds back and sift again from where the pass ended.
    const int a = s->tightened_column;
    s->lb[a] = s->saved_lower;
    s->ub[a] = s->saved_upper;
    int idx[2] = {a, a};
    char let[2] = {'L', 'U'};
    double val[2] = {s->saved_lower, s->saved_upper};
    int st2 = lp_chg_bounds(env, s->problem, 2, idx, let, val);
    lp_invalidate_bound_scan(s->problem);
    s->tightened_column = -2;
    if (st) return st;
    if (st2) return st2;
  }
}

namespace {

// The value of a column nearest to zero within its bounds.
double zero_nearest(double lb, double ub) {
  if (lb > -kInf && (ub >= kInf || std::fabs(ub) >= std::fabs(lb))) return lb;
  if (ub < kInf) return ub;
  return 0.0;
}

}  // namespace

int opt_sift_tighten_dense_column(Environment *env, SiftState *s) {
  const int n = s->n, m = s->m;
  int a = -1, j = 0;
  for (; j < n; ++j)
    if (std::fabs(s->obj[j]) > 1e-10) {
      if (a >= 0) break;  // two or more objective columns
      a = j;
    }
  charge(env, count_units(j < n ? j + 1 : n));
  if (j < n || a < 0 || s->cbeg[a + 1] - s->cbeg[a] <= 0.5 * m) return 0;
  s->saved_lower = s->lb[a];
  s->saved_upper = s->ub[a];
  const int d = s->obj[a] * s->objsen > 0 ? -1 : 1;
  const double t = env->lp_params->eprhs;
  vrnlp *lp = s->problem;
  lp_unscale_temporarily(env, lp);
  const ProblemData *pd = lp->data;
  const int N = std::max(pd->ncols_ext, pd->ncols);
  double *x0 = mem_alloc_n<double>(env, n), *keep = mem_alloc_n<double>(env, m + 1);
  double *il = mem_alloc_n<double>(env, N + 1), *iu = mem_alloc_n<double>(env, N + 1);
  if (!x0 || !keep || !il || !iu) {
    release(env, &x0);
    release(env, &keep);
    release(env, &il);
    release(env, &iu);
    return 1001;
  }
  std::copy(s->work_rhs, s->work_rhs + m, keep);  // the row test uses it as scratch
  // The zero-nearest point under the bounds (lo, up); when every row holds
  // there, column a is held on its objective's side of the point's value.
  charge(env, 2u * count_units(m));  // the scratch kept and put back
  auto zero_point_test = [&](const double *lo, const double *up) {
    for (int k = 0; k < n; ++k) x0[k] = zero_nearest(lo[k], up[k]);
    charge(env, 2u * count_units(n));
    const bool holds = opt_sift_rows_hold(s, x0, t, env_counter(env));
    if (holds) {
      const double v = x0[a];
      if (d > 0) s->lb[a] = std::max(s->lb[a], v);
      else s->ub[a] = std::min(s->ub[a], v);
    }
    return holds;
  };
  bool holds = zero_point_test(s->lb, s->ub);
  // Bounds implied by the rows: column a takes them (within its bounds so
  // far), and the zero point is tried again under them when it failed.
  if (pre_implied_bounds_for_sifting(env, lp, il, iu) == 0) {
    bool differ = false;
    int k = 0;
    for (; k < N && !differ; ++k) differ = il[k] != pd->lb[k] || iu[k] != pd->ub[k];
    charge(env, 2u * count_units(k));
    if (differ) {
      s->lb[a] = std::max(s->lb[a], il[a]);
      s->ub[a] = std::min(s->ub[a], iu[a]);
      if (!holds) holds = zero_point_test(il, iu);
    }
  }
  std::copy(keep, keep + m, s->work_rhs);
  int st = 0;
  const bool tightened = s->lb[a] <= s->ub[a] &&
                         ((d > 0 && s->lb[a] > s->saved_lower) || (d < 0 && s->ub[a] < s->saved_upper));
  if (tightened) {
    if (s->ub[a] - s->lb[a] > 0.001) {
      if (d > 0) s->lb[a] += 0.001;
      else s->ub[a] -= 0.001;
    }
    int idx[2] = {a, a};
    char let[2] = {'L', 'U'};
    double val[2] = {s->lb[a], s->ub[a]};
    st = lp_chg_bounds(env, lp, 2, idx, let, val);
    lp_invalidate_bound_scan(lp);
    s->tightened_column = a;
  } else {
    s->lb[a] = s->saved_lower;
    s->ub[a] = s->saved_upper;
    s->tightened_column = -1;
  }
  release(env, &x0);
  release(env, &keep);
  release(env, &il);
  release(env, &iu);
  return st;
}

namespace {

// The counts of a sifting run: sifting iterations, sifting phase-1
// iterations, and the simplex iterations, further simplex count and simplex
// phase-1 iterations of its working solves.
struct SiftCounts {
  int64_t sift_it, sift_ph1, it, third, ph1;
  int result;  // the run's result (3 stopped), -1 when no run was made
  int done;    // 1: presolve settled the problem (its status is set)
};

void take_counts(const SiftState *s, SiftCounts *c) {
  c->sift_it = s->iterations;
  c->sift_ph1 = s->phase1_iterations;
  c->it = s->simplex_iterations;
  c->third = s->simplex_extra_count;
  c->ph1 = s->simplex_phase1_iterations;
  c->result = s->result;
}

void give_counts(SiftState *s, const SiftCounts &c) {
  s->iterations = c.sift_it;
  s->phase1_iterations = c.sift_ph1;
  s->simplex_iterations = c.it;
  s->simplex_extra_count = c.third;
  s->simplex_phase1_iterations = c.ph1;
}

// The method key that matches a presolve record built for any method.
constexpr int kAnyMethod = 2100000000;

// Whether the problem's matrix is held compressed while its presolved problem
// is sifted: hidden parameter 1066 at 1, or at 0 with memory emphasis on;
// never for the node problems of a mixed-integer search.
bool compression_wanted(const Environment *env, const vrnlp *lp) {
  const LpParams *P = env->lp_params;
  if (lp->probtype == LP_PROB_NODELP || lp->probtype == LP_PROB_NODEQP || lp->probtype == LP_PROB_NODEQCP)
    return false;
  return P->presolve_compression == 1 || (P->presolve_compression == 0 && P->memoryemphasis != 0);
}

bool has_start(const vrnlp *lp) { return lp_has_basis(lp) || lp_has_primal_start(lp); }

// A presolve kept from an earlier call, and whether presolve is on this time.
// Without the advanced start the kept presolve goes with the start.  With it,
// the kept presolve stays while presolve is on and the parameters it was made
// under still hold (for any method when the problem keeps a start record,
// whose start then decides where the run begins, else for the primal method).
// A start of the problem itself turns presolve off, unless the kept presolved
// problem holds a start of its own to go on from; a kept presolve without one
// is then of no use and goes.
bool presolve_this_time(Environment *env, vrnlp *lp) {
  LpParams *P = env->lp_params;
  if (P->advind == 0) {
    lp_free_presolve_and_start(env, lp);
  } else if (lp->presolve) {
    const int key = lp_has_start_record(lp) ? kAnyMethod : 1;
    if (!P->preind || !lp_presolve_matches_params(env, lp, key)) pre_discard_presolve(env, lp);
  }
  if (!P->preind) return false;
  if (P->advind && has_start(lp)) {
    const vrnlp *red = lp->presolve ? lp->presolve->reduced : nullptr;
    if (red && has_start(red)) return true;
    pre_discard_presolve(env, lp);
    return false;
  }
  return true;
}

// A reduced run that stopped is not repeated on the problem: the primal
// simplex factors the carried-back basis and computes its solution without
// any iteration; the problem then takes the reduced problem's status and
// feasibility (exchanged when the reduced problem is the dual) and the
// counts of the reduced run.
int solve_carried_basis(Environment *env, vrnlp *lp, const vrnlp *red, int dual_formed, const SiftCounts &c,
                        Stopwatch *sw) {
  LpParams *P = env->lp_params;
  double markowitz = P->epmrk;
  if (P->numericalemphasis && P->epmrk == 0.01) markowitz = 0.9;
  int retry = 1;
  const int st = spx_primal_simplex(env, lp, 0, 0, 0, sw, P->ppriind, &markowitz, 1, &retry, 0, nullptr);
  if (st) return st;
  int status = red->solnstat, pf = red->solinfo ? red->solinfo->pfeas : 0, df = red->solinfo ? red->solinfo->dfeas : 0;
  if (dual_formed == 1) {
    std::swap(pf, df);
    if (status == 2) status = 3;
    else if (status == 3) status = 2;
  }
  lp->solnstat = status;
  if (SolutionInfo *si = lp->solinfo) {
    si->status_word = 1;
    si->itcnt = c.it;
    si->degenerate_cnt = c.third;
    si->phase1_cnt = c.ph1;
    si->pfeas = pf;
    si->dfeas = df;
  }
  return 0;
}

// Presolve of a sifting run.  The presolved problem (made now, or kept from
// an earlier call) is sifted; its basis, mapped back, becomes the problem's
// start (VRN_PARAM_ADVIND 1 for the rest of the call, start kind 2).  The
// record stays on the problem: the end of the call decides whether a later
// call can use it.
int sift_presolved(Environment *env, vrnlp *lp, SiftCounts *out, int *kind, Stopwatch *sw) {
  LpParams *P = env->lp_params;
  if (!presolve_this_time(env, lp)) return 0;
  lp_unscale_temporarily(env, lp);
  int st = 0;
  if (!lp->presolve) {
    st = pre_run_presolve(env, lp, kAnyMethod, opt_solve_lp);
    if (st == 1001) {
      if (env->channel_ptr[1]) msg_printf(env, env->channel_ptr[1], "Insufficient memory for presolve.\n");
      return 0;
    }
    if (st) {
      out->done = 1;
      return pre_status_from_presolve_error(env, lp, st);
    }
  }
  PresolveRecord *rec = lp->presolve;
  if (!rec) return 0;
  vrnlp *red = rec->reduced;
  if (red) {
    if ((st = lp_prepare_query(env, red))) {
      pre_discard_presolve(env, lp);
      return st;
    }
    // The problem's own arrays may be held compressed meanwhile: nothing
    // reads them while the presolved problem is sifted.
    MatrixCompression comp;
    pre_reset_matrix_compression(&comp);
    if (compression_wanted(env, lp)) pre_compress_matrix(env, lp, &comp);
    int rs = 0;
    SiftState *r = opt_sift_create_state(env, red, *kind, &rs);
    if (r) {
      st = opt_sift_solve(env, r);
      take_counts(r, out);
      opt_sift_free_state(env, &r);
    }
    int es = pre_expand_matrix(env, lp, &comp);
    // A failure for lack of memory may pass on a second try; otherwise the
    // problem is lost and only its freeing remains possible.
    if (es) es = pre_expand_matrix(env, lp, &comp);
    if (es) {
      pre_abandon_matrix_compression(env, lp, &comp);
      out->done = 1;
      return es;
    }
    if (st) {
      pre_discard_presolve(env, lp);
      return st;
    }
    if (!lp_has_basis(red)) {
      // Nothing to carry back: the problem is sifted from scratch.
      pre_discard_presolve(env, lp);
      lp_free_solution_info(env, lp);
      return 0;
    }
  }
  lp_invalidate(env, lp, LPCHG_PRIMAL_PASS, env_counter(env));
  if (post_unpresolve(env, lp, 0) != 0) {
    pre_discard_presolve(env, lp);
    return 0;
  }
  P->advind = 1;
  *kind = 2;
  if (red && out->result == 3) {
    st = solve_carried_basis(env, lp, red, rec->dual_formed, *out, sw);
    out->done = 1;
  }
  return st;
}

// Stores the counts of a run in the problem's solution information.
void store_counts(vrnlp *lp, const SiftCounts &c) {
  if (SolutionInfo *si = lp->solinfo) {
    si->sift_itcnt = c.sift_it;
    si->sift_phase1_cnt = c.sift_ph1;
  }
}

// Whether an optimal solution misses the tolerances: its largest dual
// infeasibility above VRN_PARAM_EPOPT or its largest primal infeasibility
// above VRN_PARAM_EPRHS.
bool inaccurate(Environment *env, vrnlp *lp) {
  double dual = 0, primal = 0;
  if (lp_get_quality(env, lp, &dual, VRN_MAX_DUAL_INFEAS, nullptr) != 0) return false;
  if (lp_get_quality(env, lp, &primal, VRN_MAX_PRIMAL_INFEAS, nullptr) != 0) return false;
  return dual > env->lp_params->epopt || primal > env->lp_params->eprhs;
}

}  // namespace

namespace {

// Sifts the problem itself from the start kind, with the counts of a reduced
// run carried in, and sifts once more without scaling when the scaled optimum
// misses the tolerances unscaled.  The problem keeps the state for a later
// call unless the run failed or was repeated.
int sift_problem(Environment *env, vrnlp *lp, int kind, SiftCounts *counts) {
  LpParams *P = env->lp_params;
  // The kept state comes off the problem while it runs: the problem's own
  // changes during the run (bounds of the tightening, the final simplex)
  // must not release it.
  SiftState *s = static_cast<SiftState *>(lp->sifting);
  lp->sifting = nullptr;
  int st = 0;
  if (s && (st = install_pricing(env, s))) {
    opt_sift_free_state(env, &s);
    return st;
  }
  if (!s && !(s = opt_sift_create_state(env, lp, kind, &st))) return st;
  s->start_kind = kind;
  give_counts(s, *counts);
  st = opt_sift_solve(env, s);
  if (st == 0) take_counts(s, counts);
  if (st == 0 && lp->solnstat == 1 && P->scaind != -1 && inaccurate(env, lp)) {
    const int scaind = P->scaind;
    P->scaind = -1;
    opt_sift_free_state(env, &s);
    if ((s = opt_sift_create_state(env, lp, kind, &st))) {
      give_counts(s, *counts);
      st = opt_sift_solve(env, s);
      if (st == 0) take_counts(s, counts);
      opt_sift_free_state(env, &s);
    }
    P->scaind = scaind;
  }
  if (st == 0) store_counts(lp, *counts);
  // A failed run's state is not kept.
  if (s && st == 0) lp->sifting = s;
  else opt_sift_free_state(env, &s);
  return st;
}

}  // namespace

int opt_sift_optimize(Environment *env, vrnlp *lp, Stopwatch *caller) {
  if (!lp_env_is_valid(env)) return 1002;
  LpParams *P = env->lp_params;
  const int siftsim = P->siftsim;
  P->siftsim = 0;
  int st = env_push_limits(env);
  if (st) {
    P->siftsim = siftsim;
    return st;
  }
  const uint64_t rnd = util_get_random_state(env);
  util_reset_random(env);
  const int outcome_messages = P->presolve_outcome_messages, advind = P->advind;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  if (caller && clk_is_stopwatch_valid(caller)) clk_add_stopwatch(env, &sw, caller);
  if (P->siftdisplay == 0) P->presolve_outcome_messages = 0;
  bool sifted = false;  // the problem is a continuous LP: its presolve record is this call's to keep or drop
  do {
    vrnlp *r = lp;
    if (!lp_resolve_fixed(lp, &r) || !r) {
      st = 1009;
      break;
    }
    lp = r;
    if ((st = lp_prepare_query(env, lp))) break;
    if (lp_is_mip(lp)) {
      st = 1017;
      break;
    }
    if (lp_is_qp(lp)) {
      // A quadratic objective is not sifted: the sifting method solves it,
      // the automatic one by the barrier (a node's QP by the dual simplex).
      int alg = P->siftalg;
      if (alg == 0 && lp->probtype == LP_PROB_NODEQP) alg = 2;
      switch (alg) {
        case 1: st = opt_primal_internal(env, lp, caller); break;
        case 2: st = opt_dual_internal(env, lp, caller); break;
        case 3: st = opt_network_internal(env, lp, caller, 'p'); break;
        default: st = opt_hybbar_internal(env, lp, caller, 0); break;
      }
      break;
    }
    if (lp_is_qcp(lp)) {
      st = 1031;
      break;
    }
    sifted = true;
    // The state a previous call left is reused only with VRN_PARAM_ADVIND;
    // the start kind says what the problem offers to start from.
    int kind = 0;
    if (P->advind) kind = lp_has_basis(lp) ? 2 : lp_has_start_record(lp) ? 1 : 0;
    else opt_free_sifting_state(env, lp);
    // Presolve first, unless a start of the problem itself is to be used; the
    // presolved problem is sifted and its basis carried back as the start of
    // the sifting run on the problem, whose counts then include both runs.
    SiftCounts counts{};
    counts.result = -1;
    if ((st = sift_presolved(env, lp, &counts, &kind, &sw))) break;
    if (counts.done) {
      store_counts(lp, counts);
      break;
    }
    // The presolve record is no part of the run on the problem itself: its
    // simplex runs would otherwise solve the presolved problem again (or, with
    // presolve off, drop the record), and the start the run loads would drop
    // it.  It comes back when the run is over.
    PresolveRecord *kept = lp->presolve;
    lp->presolve = nullptr;
    st = sift_problem(env, lp, kind, &counts);
    pre_free_presolve(env, lp);  // none is expected; a record of the run itself would be stale
    lp->presolve = kept;
  } while (false);
  // The presolve record stays only when a later call can restart from it.
  if (sifted) opt_presolve_road_finish(env, lp);
  P->advind = advind;
  P->presolve_outcome_messages = outcome_messages;
  util_set_random_state(env, rnd);
  P->siftsim = siftsim;
  env_pop_limits(env);
  return st;
}

int64_t opt_sift_iteration_count(Environment *, vrnlp *lp, int *status) {
  if (!lp || !lp->solinfo) {
    if (status) *status = 1217;
    return 0;
  }
  if (status) *status = 0;
  return lp->solinfo->sift_itcnt;
}

int64_t opt_sift_phase1_count(Environment *, vrnlp *lp) { return lp && lp->solinfo ? lp->solinfo->sift_phase1_cnt : 0; }

// The problem's invalidation table and destroy path free the sifting state
// through the problem's release table (problem/model/services.h).
namespace {
[[maybe_unused]] const bool kSiftingReleaseInstalled = [] {
  lp_release_services.free_sifting_state = opt_free_sifting_state;
  return true;
}();
}  // namespace
