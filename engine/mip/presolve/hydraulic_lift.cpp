// hydraulic_lift: hydraulic lifting of inequality rows over integer columns.
//
// For a row a'x <= b' (a 'G' row negated) whose integer box is small enough,
// a one-row MIP in a child environment finds the largest activity the row
// reaches over the integer points of its box: minimising the slack t of
//     a'x + t = b',  x in the box (integer where typed),  t >= 0
// gives t* = b' - max a'x, and b' drops by t* when that gains something.  Then
// for every binary column, the largest activity with the column held at 0
// lets its coefficient and b' drop together by the slack t0 of that solve:
// at 0 nothing changes, at 1 the row is as tight as before, so every integer
// point of the box stays feasible.  The changes go into the presolve record
// through pre_chg_row_coef; nothing is pushed on the postsolve stack.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/presolve/road.h"
#include "mip/subsolve/subsolve.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kBoxLimit = 1e10;

// The child environment and the one-row problem of a pass, freed on every exit.
struct HydraulicScratch {
  Environment *env = nullptr;
  Environment *child = nullptr;
  vrnlp *sub = nullptr;
  char *types = nullptr;
  // Per entry of the longest row (plus the slack column).
  int *cols = nullptr, *ind = nullptr;
  int64_t *beg = nullptr;
  double *coef = nullptr, *obj = nullptr, *lb = nullptr, *ub = nullptr, *val = nullptr;
  ~HydraulicScratch() {
    if (sub) lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
    Allocator *a = env->allocator;
    mem_free(a, &types);
    mem_free(a, &cols);
    mem_free(a, &ind);
    mem_free(a, &beg);
    mem_free(a, &coef);
    mem_free(a, &obj);
    mem_free(a, &lb);
    mem_free(a, &ub);
    mem_free(a, &val);
  }
};

// Solves the one-row problem; t = its optimal slack, or -1e75 when the solve
// ended neither optimal nor optimal within tolerance.
int solve_slack(Environment *child, vrnlp *sub, double *t) {
  SubSolveResult res;
  int st = mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res);
  *t = -1e75;
  if (st) return st;
  if ((res.stat == 101 || res.stat == 102) && res.has_value) *t = res.objval;
  return 0;
}

}  // namespace

int pre_hydraulic_lifting(Environment *env, PresolveRecord *rec) {
  HydraulicScratch s;
  s.env = env;
  int st = 0;
  // 1. The child environment: exact integrality, few nodes, sub-MIP settings,
  // no solution pool.
  s.child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  if (!s.child) return st ? st : 1001;
  s.child->mip_params->epint = 0;
  s.child->mip_params->nodelim = 1000;
  heur_set_submip_params(s.child);
  s.child->mip_params->solnpoolcapacity = -1;
  const int n = rec->orig_cols, m = rec->orig_rows;
  int64_t longest = 0;
  for (int i = 0; i < m; ++i) longest = std::max(longest, rec->row_beg[i + 1] - rec->row_beg[i]);
  const size_t room = static_cast<size_t>(std::min<int64_t>(longest, n)) + 2;
  Allocator *a = env->allocator;
  s.types = static_cast<char *>(mem_alloc(a, room));
  s.cols = static_cast<int *>(mem_alloc(a, room * sizeof(int)));
  s.ind = static_cast<int *>(mem_calloc(a, room, sizeof(int)));
  s.beg = static_cast<int64_t *>(mem_alloc(a, (room + 1) * sizeof(int64_t)));
  s.coef = static_cast<double *>(mem_alloc(a, room * sizeof(double)));
  s.obj = static_cast<double *>(mem_calloc(a, room, sizeof(double)));
  s.lb = static_cast<double *>(mem_alloc(a, room * sizeof(double)));
  s.ub = static_cast<double *>(mem_alloc(a, room * sizeof(double)));
  s.val = static_cast<double *>(mem_alloc(a, room * sizeof(double)));
  if (!s.types || !s.cols || !s.ind || !s.beg || !s.coef || !s.obj || !s.lb || !s.ub || !s.val) return 1001;
  int *cols = s.cols, *ind = s.ind;
  int64_t *beg = s.beg;
  double *coef = s.coef, *obj = s.obj, *lb = s.lb, *ub = s.ub, *val = s.val;
  bool kept_loaded = false;
  WorkCounter *wc = rec->counter ? rec->counter : env_counter(env);
  long long changes = 0;
  for (int i = 0; i < m && !st; ++i) {
    clk_charge(wc, 2);
    if (rec->row_active[i] <= 0) continue;
    double rhs = 0;
    const char sense = pre_row_sense_rhs(rec, i, &rhs, nullptr);
    if (sense != 'L' && sense != 'G') continue;
    const double sgn = sense == 'G' ? -1.0 : 1.0;
    // 2. The active entries and the size of the integer box.
    int k = 0;
    int nint = 0;
    double box = 1;
    const int64_t b = rec->row_beg[i], e = rec->row_beg[i + 1];
    clk_charge(wc, 4u * static_cast<uint64_t>(e - b));
    for (int64_t p = b; p < e; ++p) {
      const int j = rec->row_ind[p];
      if (rec->col_active[j] < 0 || rec->row_val[p] == 0) continue;
      cols[k] = j;
      coef[k++] = sgn * rec->row_val[p];
      if (pre_col_is_integer(rec, j)) {
        ++nint;
        if (box < kBoxLimit) box *= rec->ub[j] - rec->lb[j] + 1;
      }
    }
    if (nint < 2 || !(box > 1 && box < kBoxLimit)) continue;
    // 3. The sub-problem: a'x + t = b'.
    double bp = sgn * rhs;
    const char esense = 'E';
    s.sub = lp_create_problem(s.child, &st, "");
    if (!s.sub) {
      if (!st) st = 1001;
      break;
    }
    for (int q = 0; q < k; ++q) {
      obj[q] = 0;
      lb[q] = rec->lb[cols[q]];
      ub[q] = rec->ub[cols[q]];
      val[q] = coef[q];
      beg[q] = q;
      const char t = rec->col_type ? rec->col_type[cols[q]] : 'C';
      s.types[q] = t == 'c' ? 'C' : t;
    }
    obj[k] = 1;
    lb[k] = 0;
    ub[k] = 1e20;
    val[k] = 1;
    beg[k] = k;
    beg[k + 1] = k + 1;
    s.types[k] = 'C';
    s.types[k + 1] = 0;
    st = lp_new_rows(s.child, s.sub, 1, &bp, &esense, nullptr, nullptr);
    if (!st) st = lp_add_cols(s.child, s.sub, k + 1, k + 1, obj, beg, ind, val, lb, ub, nullptr);
    if (!st) st = mip_copy_ctypes(s.child, s.sub, s.types);
    double tstar = 0;
    if (!st) st = solve_slack(s.child, s.sub, &tstar);
    bool changed = false;
    const int zero = 0;
    if (!st && tstar > 0.001 * std::max(1.0, std::fabs(bp))) {
      bp -= tstar;
      st = lp_chg_rhs(s.child, s.sub, 1, &zero, &bp);
      ++changes;
      changed = true;
    }
    // 4. Binary columns held at 0.
    for (int q = 0; q < k && !st; ++q) {
      const char t = s.types[q];
      if (t != 'B' && t != 'b') continue;
      if (!(lb[q] == 0 && ub[q] == 1)) continue;  // a fixed binary has nothing to probe
      const double o = coef[q];
      // Probe at 1 (its value is not used).
      const char lo = 'L', up = 'U';
      const double one = 1, nought = 0;
      double t1 = 0;
      st = lp_chg_bounds(s.child, s.sub, 1, &q, &lo, &one);
      if (!st) st = solve_slack(s.child, s.sub, &t1);
      if (!st) st = lp_chg_bounds(s.child, s.sub, 1, &q, &lo, &nought);
      // Probe at 0.
      double t0 = -1e75;
      if (!st) st = lp_chg_bounds(s.child, s.sub, 1, &q, &up, &nought);
      if (!st) st = solve_slack(s.child, s.sub, &t0);
      if (!st) st = lp_chg_bounds(s.child, s.sub, 1, &q, &up, &one);
      if (st) break;
      if (o != 0 && t0 > 0.001 * std::max(1.0, std::fabs(o))) {
        double nv = o - t0;
        if (std::fabs(nv) < 1e-10) nv = 0;
        st = lp_chg_coef(s.child, s.sub, 0, q, nv);
        if (st) break;
        if (!kept_loaded) {
          // Postsolve reads the rows as loaded.
          if ((st = pre_keep_loaded_rows(env, rec))) break;
          kept_loaded = true;
        }
        pre_chg_row_coef(rec, i, cols[q], sgn * o, sgn * nv, wc);
        coef[q] = nv;
        bp -= t0;
        st = lp_chg_rhs(s.child, s.sub, 1, &zero, &bp);
        ++changes;
        changed = true;
      }
    }
    // 5. The new side of the row.
    if (changed) {
      if (sense == 'L')
        rec->row_hi[i] = bp;
      else
        rec->row_lo[i] = -bp;
      pre_recompute_row_activity(rec, i, wc);
    }
    lp_free_problem(s.child, &s.sub);
  }
  // Entries that became 0 leave both matrix copies.
  if (!st && rec->zero_entries) st = pre_compact_matrix(env, rec);
  // 6. The line, also after a failure.
  if (changes > 0)
    msg_printf(env, env->channel_ptr[2], "Hydraulic lifting modified %lld coefficients\n", changes);
  return st;
}
