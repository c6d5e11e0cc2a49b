// lpsymagg: LP symmetry aggregation (see lpsymagg.h).
#include "lpopt/lpsymagg.h"

#include <cmath>
#include <cstring>

#include "lpopt/front.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

namespace {

// A request for zero elements still allocates one, so a null result means only that memory ran out
// and a problem without rows or nonzeros is not taken for a failure.
template <class T>
T *alloc_n(Environment *env, int64_t n) {
  return mem_alloc_n<T>(env, n < 1 ? 1 : n);
}
template <class T>
void release(Environment *env, T **p) {
  mem_free(env->allocator, p);
}

// Class numbers of a partition's elements: every head (a representative, or
// an element in no class) numbered in increasing order, members take their
// head's number.  Returns the class count.
int32_t number_classes(const OrbitPartition *p, int32_t *cls) {
  const int32_t n = p->size;
  int32_t count = 0;
  for (int32_t e = 0; e < n; ++e) cls[e] = p->successor[e] < 0 || p->representative[e] ? count++ : -1;
  for (int32_t e = 0; e < n; ++e) {
    if (p->successor[e] < 0 || !p->representative[e]) continue;
    for (int32_t v = p->successor[e]; v != e; v = p->successor[v]) cls[v] = cls[e];
  }
  return count;
}

}  // namespace

// Clears the caller's pointer through the double indirection. The two arrays go before the
// structure because their addresses are held in it.
void opt_free_symmetry_classes(Environment *env, SymmetryClasses **classes) {
  if (!classes || !*classes) return;
  release(env, &(*classes)->col_class);
  release(env, &(*classes)->row_class);
  release(env, classes);
}

// A positive budget parameter is returned as it stands, and so is any value while the symmetry
// parameter is 0. Otherwise the budget grows with the problem: 2000 rows and 3000 columns give
// 5000000 + 10000000 work units, converted to ticks and halved.
double opt_lp_symmetry_budget(Environment *env, vrnlp *lp) {
  const int S = env->mip_params->symmetry;
  double h = env->mip_params->lp_symmetry_budget;
  if (S != 0 && h <= 0) {
    const double t = (static_cast<double>(lp->data->nrows) + lp->data->ncols) * 1000.0;
    // The level scales the budget: 3 and 103 both give a factor of 3, while 99 and 100 come out as
    // -1 and 0 and fall back to a factor of 1 in the next statement.
    const double f = S > 0 ? (S >= 99 ? S - 100 : S) : 1;
    h = clk_ticks_from_units(static_cast<uint64_t>(t) + 10000000) * (f > 0 ? f : 1) * 0.5;
  }
  return h;
}

SymmetryClasses *opt_lp_symmetry_classes(Environment *env, vrnlp *lp, double budget, int *status, double threshold) {
  *status = 0;
  const ProblemData *d = lp->data;
  const int32_t n = d->ncols_ext, m = d->nrows;
  OrbitPartition *cols = sym_create_orbit_partition(env, n, status);
  OrbitPartition *rows = cols ? sym_create_orbit_partition(env, m, status) : nullptr;
  SymmetryClasses *c = nullptr;
  if (cols && rows) *status = sym_lp_orbits(env, lp, cols, rows, nullptr, nullptr, budget);
  // Enough merging on either side is sufficient. With threshold 0.1 and 1000 columns more than 100
  // joins are needed; with threshold 0 a single join will do. Below that the result stays null
  // with status 0, which callers must read as "no aggregation" and not as an error.
  if (cols && rows && !*status &&
      (cols->joins > threshold * n || rows->joins > threshold * m)) {
    c = static_cast<SymmetryClasses *>(mem_calloc(env->allocator, 1, sizeof(SymmetryClasses)));
    if (c) {
      c->row_total = m;
      c->col_total = n;
      c->col_class = alloc_n<int32_t>(env, n);
      c->row_class = alloc_n<int32_t>(env, m);
    }
    if (!c || !c->col_class || !c->row_class) {
      opt_free_symmetry_classes(env, &c);
      *status = VRNERR_NO_MEMORY;
    } else {
      c->col_class_count = number_classes(cols, c->col_class);
      c->row_class_count = number_classes(rows, c->row_class);
      clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n + m));
      if (env->lp_params->presolve_outcome_messages)
        msg_printf(env, env->channel_ptr[2], "Symmetry aggregator did %lld additional substitutions.\n",
                   static_cast<long long>(m) + n - c->row_class_count - c->col_class_count);
    }
  }
  // The class arrays hold plain numbers and do not point into the partitions, so these can go on
  // every path, including failures.
  sym_free_orbit_partition(env, &cols);
  sym_free_orbit_partition(env, &rows);
  return c;
}

// Each aggregated column stands for the common value of its members and each aggregated row is the
// sum of its rows. The rows x0 + y <= 4 and x1 + y <= 4, with x0 and x1 in one class X, become 2X
// + 2y <= 8. All work arrays share one exit, so a failure sets st and falls through to the
// releases.
int opt_build_aggregated_lp(Environment *env, vrnlp *lp, vrnlp **out, const SymmetryClasses *classes) {
  *out = nullptr;
  const ProblemData *d = lp->data;
  const int32_t n = classes->col_total, m = classes->row_total;
  const int32_t K = classes->col_class_count, E = classes->row_class_count;
  int st = 0;
  double *obj = alloc_n<double>(env, K), *lb = alloc_n<double>(env, K), *ub = alloc_n<double>(env, K);
  double *rhs = alloc_n<double>(env, E);
  char *sense = alloc_n<char>(env, E);
  int32_t *members = alloc_n<int32_t>(env, n), *start = alloc_n<int32_t>(env, K + 1);
  double *acc = alloc_n<double>(env, E);
  int32_t *seen = alloc_n<int32_t>(env, E), *touched = alloc_n<int32_t>(env, E);
  int64_t nz = 0;
  // The original nonzero count bounds the aggregated one, since every aggregated entry collects at
  // least one original entry.
  for (int32_t j = 0; j < n; ++j) nz += d->matcnt[j];
  int64_t *beg = alloc_n<int64_t>(env, K);
  int *cnt = alloc_n<int>(env, K), *ind = alloc_n<int>(env, nz);
  double *val = alloc_n<double>(env, nz);
  if (!obj || !lb || !ub || !rhs || !sense || !members || !start || !acc || !seen || !touched || !beg || !cnt ||
      !ind || !val)
    st = VRNERR_NO_MEMORY;
  if (!st) {
    for (int32_t I = 0; I < E; ++I) {
      rhs[I] = 0;
      // Stamps are column class numbers, which start at 0, so the initial value must be one that
      // no class has.
      seen[I] = -1;
    }
    for (int32_t i = 0; i < m; ++i) {
      const int32_t I = classes->row_class[i];
      rhs[I] += d->rhs[i];
      sense[I] = d->sense[i];   // the class's last row
    }
    // Columns grouped by class (counting sort).
    for (int32_t J = 0; J <= K; ++J) start[J] = 0;
    for (int32_t j = 0; j < n; ++j) ++start[classes->col_class[j] + 1];
    for (int32_t J = 0; J < K; ++J) start[J + 1] += start[J];
    // Placing a column advances its class's start, leaving each start at the end of its class; the
    // shift that follows undoes this. For column classes 0, 1, 0 the starts go from 0, 2, 3 to 2,
    // 3, 3 and back to 0, 2, 3.
    for (int32_t j = 0; j < n; ++j) members[start[classes->col_class[j]]++] = j;
    for (int32_t J = K; J > 0; --J) start[J] = start[J - 1];
    start[0] = 0;
    int64_t at = 0;
    for (int32_t J = 0; J < K; ++J) {
      obj[J] = 0;
      int32_t nt = 0;
      for (int32_t q = start[J]; q < start[J + 1]; ++q) {
        const int32_t j = members[q];
        obj[J] += d->obj[j];
        // Costs add up over the class but bounds do not, because the aggregated column holds the
        // value of one member. Columns in one orbit have equal bounds, so it does not matter which
        // member writes last.
        lb[J] = d->lb[j];
        ub[J] = d->ub[j];
        for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
          const int32_t I = classes->row_class[d->matind[k]];
          // The stamp tells whether this row class was already met in column class J. Its sum is
          // reset on first contact only, which avoids clearing all E sums for every column.
          if (seen[I] != J) {
            seen[I] = J;
            acc[I] = 0;
            touched[nt++] = I;
          }
          acc[I] += d->matval[k];
        }
      }
      beg[J] = at;
      // Entries are written in order of first contact, not by row number, and a sum that cancels
      // to zero is still stored.
      for (int32_t t = 0; t < nt; ++t) {
        ind[at] = touched[t];
        val[at++] = acc[touched[t]];
      }
      cnt[J] = static_cast<int>(at - beg[J]);
    }
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(nz) + 2 * static_cast<uint64_t>(n + m));
    vrnlp *agg = lp_create_problem(env, &st, d->name ? d->name : "aggregated");
    if (agg && !st)
      st = lp_copy_lp(env, agg, K, E, d->objsen, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr,
                      nullptr);
    if (agg && !st) {
      // The constant is not among the arguments of lp_copy_lp and has to be set separately.
      agg->data->objoffset = d->objoffset;
      *out = agg;
    } else if (agg) {
      lp_free_problem(env, &agg);
    }
    // Makes status 0 imply that *out is set, which the caller relies on when it solves the result.
    if (!st && !*out) st = VRNERR_NO_MEMORY;
  }
  release(env, &obj);
  release(env, &lb);
  release(env, &ub);
  release(env, &rhs);
  release(env, &sense);
  release(env, &members);
  release(env, &start);
  release(env, &acc);
  release(env, &seen);
  release(env, &touched);
  release(env, &beg);
  release(env, &cnt);
  release(env, &ind);
  release(env, &val);
  return st;
}

namespace {

// The aggregated solution spread over the orbits becomes lp's start: x and the
// duals from the classes, the reduced costs and row slacks computed.
int store_spread_start(Environment *env, vrnlp *lp, vrnlp *agg, const SymmetryClasses *c, bool install) {
  const ProblemData *d = lp->data;
  const int32_t n = c->col_total, m = c->row_total;
  double *X = alloc_n<double>(env, c->col_class_count), *Y = alloc_n<double>(env, c->row_class_count);
  double *x = alloc_n<double>(env, n), *dj = alloc_n<double>(env, n), *y = alloc_n<double>(env, m),
         *s = alloc_n<double>(env, m);
  int st = X && Y && x && dj && y && s ? 0 : VRNERR_NO_MEMORY;
  if (!st) st = lp_get_x(env, agg, X, 0, c->col_class_count - 1);
  if (!st) st = lp_get_pi(env, agg, Y, 0, c->row_class_count - 1);
  if (!st) {
    lp_unscale_temporarily(env, lp);
    for (int32_t j = 0; j < n; ++j) x[j] = X[c->col_class[j]];
    for (int32_t i = 0; i < m; ++i) {
      y[i] = Y[c->row_class[i]];
      s[i] = d->rhs[i];
    }
    // One pass over the columns yields both results: the reduced cost is complete after its
    // column, the slacks only after the last column. A cost of 5 with a single coefficient 2 on a
    // row of dual 1 leaves 3.
    for (int32_t j = 0; j < n; ++j) {
      double r = d->obj[j];
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        r -= d->matval[k] * y[d->matind[k]];
        s[d->matind[k]] -= d->matval[k] * x[j];
      }
      dj[j] = r;
    }
    clk_charge(env_counter(env), 4 * static_cast<uint64_t>(n + m));
    st = lp_copy_start(env, lp, nullptr, nullptr, x, s, dj, y);
  }
  if (!st && install) {
    // A barrier run (or a nonbasic solution asked for): the spread solution
    // is the problem's own, in the SolutionInfo's stored form (a 'G' row's
    // slack negated, duals of the minimisation form), with the aggregated
    // run's figures.
    const SolutionInfo *a = agg->solinfo;
    const int64_t it = a ? a->itcnt : 0, ph1 = a ? a->phase1_cnt : 0, bar = a ? a->barrier_itcnt : 0;
    const double z = a ? a->objval : 0.0;
    const int pf = a ? a->pfeas : 0, df = a ? a->dfeas : 0;
    st = lp_init_solution_info(env, lp, 4);
    if (!st) {
      SolutionInfo *si = lp->solinfo;
      const double sg = d->objsen < 0 ? -1.0 : 1.0;
      for (int32_t j = 0; j < n; ++j) {
        si->x[j] = x[j];
        si->dj[j] = sg * dj[j];
      }
      for (int32_t i = 0; i < m; ++i) {
        // A 'G' row with right-hand side 4 and activity 6 has s = -2 and is stored as 2.
        si->slack[i] = d->sense[i] == 'G' ? -s[i] : s[i];
        si->pi[i] = sg * y[i];
      }
      si->itcnt = it;
      si->phase1_cnt = ph1;
      si->barrier_itcnt = bar;
      si->objval = z;
      si->pfeas = pf;
      si->dfeas = df;
      si->available = 2;
      lp->solnstat = agg->solnstat;
      clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n + m));
    }
  }
  release(env, &X);
  release(env, &Y);
  release(env, &x);
  release(env, &dj);
  release(env, &y);
  release(env, &s);
  return st;
}

}  // namespace

int opt_lp_symmetry_aggregate(Environment *env, vrnlp *lp, int method, int64_t *iterations, int64_t *phase1) {
  if (iterations) *iterations = 0;
  if (phase1) *phase1 = 0;
  MipParams *mp = env->mip_params;
  LpParams *P = env->lp_params;
  const int S = mp->symmetry;
  int level = S;
  if (S >= 99) {
    // Values from 99 up bypass the presolve conditions tested below: 99 gives level -1, 100 gives
    // 0 and 102 gives 2.
    level = S - 100;
  } else if (S == 0 || P->preind == 0 || P->reduce != 3) {
    return 0;
  }
  // Continuous problems without ranged rows only: the aggregated rows carry no
  // range columns of their own.
  bool applies = method == 4 || level > 0;
  if (applies && (lp_is_mip(lp) || lp_is_qp(lp) || lp_is_qcp(lp) || lp->data->ncols_ext != lp->data->ncols))
    applies = false;
  int st = 0;
  if (applies) {
    // The budget must be computed before the symmetry parameter is zeroed below, since
    // opt_lp_symmetry_budget reads it.
    const double budget = clk_units_from_ticks(opt_lp_symmetry_budget(env, lp));
    const int saved_method = P->lpmethod, saved_predual = P->predual, saved_preind = P->preind;
    P->lpmethod = method;
    // The aggregated problem is solved through the ordinary optimize entry under these settings.
    // Symmetry 0 makes a nested call of this function return at once instead of aggregating again.
    // Nothing in this block may return early, because the saved values are put back only at its
    // end.
    mp->symmetry = 0;
    P->predual = -1;
    P->preind = 0;
    // A barrier run, or a nonbasic solution asked for, installs the
    // aggregated solution itself (no crossover on the aggregated problem).
    const bool install = method == 4 || P->solutiontype == 2;
    const int barcrossalg = env->bar_params->barcrossalg;
    if (install) env->bar_params->barcrossalg = -1;
    // A positive level accepts any merge at all. Otherwise, on 1000 columns, more than 50 joins
    // are needed when the solution is installed and more than 100 when it only serves as a start.
    const double threshold = level > 0 ? 0.0 : install ? 0.05 : 0.1;
    SymmetryClasses *classes = opt_lp_symmetry_classes(env, lp, budget, &st, threshold);
    if (!st && classes && classes->row_class_count > 0 && classes->col_class_count > 0) {
      vrnlp *agg = nullptr;
      st = opt_build_aggregated_lp(env, lp, &agg, classes);
      if (!st) {
        Stopwatch sw;
        clk_init_stopwatch(&sw);
        clk_start_stopwatch(env, &sw);
        st = opt_lp_optimize(env, agg, &sw);
        // The counts are reported even when the aggregated run ends without an optimum, as that
        // work was still done.
        if (!st && agg->solinfo) {
          if (iterations) *iterations = agg->solinfo->itcnt;
          if (phase1) *phase1 = agg->solinfo->phase1_cnt;
        }
        // Only an optimal aggregated solution gives a start.
        if (!st && agg->solnstat == VRN_STAT_OPTIMAL) st = store_spread_start(env, lp, agg, classes, install);
      }
      lp_free_problem(env, &agg);
    }
    opt_free_symmetry_classes(env, &classes);
    env->bar_params->barcrossalg = barcrossalg;
    P->lpmethod = saved_method;
    P->predual = saved_predual;
    P->preind = saved_preind;
  }
  // Runs also when the aggregation did not apply, so that a value such as 102 is back to 2 for
  // whatever follows.
  mp->symmetry = S >= 99 ? S - 100 : S;
  return st;
}
