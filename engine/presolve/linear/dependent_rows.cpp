// dependent_rows: equality rows that depend linearly on the other equality rows.
//
// The equality rows of the working model are copied into a problem object of
// their own (active columns with bounds [0, inf) and no cost, entries in the
// active rows only) and handed to the basis factorization's dependency finder.
// A flagged row whose right-hand side residual against the rows it depends on
// is below the feasibility tolerance repeats them and is removed (no record:
// a removed row is basic with dual 0 in postsolve, which is exact for a row
// that is a combination of the rows kept); a residual above 100 times the
// tolerance contradicts them (1117); a residual in between leaves the row.
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {


bool is_equality(const PresolveRecord *rec, int i) {
  return rec->row_lo[i] == rec->row_hi[i] && !pre_is_inf(rec->row_lo[i]);
}

// Name of row i for a message: its name in the problem, else "c%lld" (1-based).
void row_name(const vrnlp *lp, int i, char *buf, size_t len) {
  const ProblemData *d = lp->data;
  if (d->rowname && i < d->nrows && d->rowname[i]) std::snprintf(buf, len, "%.255s", d->rowname[i]);
  else std::snprintf(buf, len, "c%lld", static_cast<long long>(i) + 1);
}

}  // namespace

int pre_dependent_rows(Environment *env, vrnlp *lp, int) {
  PresolveRecord *rec = lp->presolve;
  const int m = rec->orig_rows, n = rec->orig_cols;
  // The equality rows with entries, renumbered; the active columns in order.
  int *row_to = pre_alloc<int>(env, m), *col_to = pre_alloc<int>(env, n);
  if (!row_to || !col_to) {
    mem_free(env->allocator, &row_to);
    mem_free(env->allocator, &col_to);
    return 1001;
  }
  int rm = 0, rn = 0;
  int64_t rnz = 0;
  for (int i = 0; i < m; ++i) row_to[i] = rec->row_active[i] > 0 && is_equality(rec, i) ? rm++ : -1;
  for (int j = 0; j < n; ++j) {
    col_to[j] = -1;
    if (rec->col_active[j] < 0) continue;
    col_to[j] = rn++;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
      if (row_to[rec->col_ind[k]] >= 0) ++rnz;
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(m + n));
  // Fewer than two equality rows cannot hold a dependency.
  if (rm < 2 || rnz == 0) {
    mem_free(env->allocator, &row_to);
    mem_free(env->allocator, &col_to);
    return 0;
  }
  const int cspace = std::max(rn, 1);
  const int64_t zspace = std::max<int64_t>(rnz, 1);
  char *name = static_cast<char *>(mem_alloc(env->allocator, 1));
  double *obj = pre_alloc<double>(env, cspace), *lb = pre_alloc<double>(env, cspace), *ub = pre_alloc<double>(env, cspace);
  double *rhs = pre_alloc<double>(env, rm), *val = pre_alloc<double>(env, zspace);
  char *sense = pre_alloc<char>(env, rm);
  int64_t *beg = pre_alloc<int64_t>(env, cspace);
  int32_t *cnt = pre_alloc<int32_t>(env, cspace), *ind = pre_alloc<int32_t>(env, zspace);
  int *flags = pre_alloc<int>(env, rm);
  double *resid = pre_alloc<double>(env, rm);
  auto release = [&]() {
    mem_free(env->allocator, &name); mem_free(env->allocator, &obj); mem_free(env->allocator, &lb);
    mem_free(env->allocator, &ub); mem_free(env->allocator, &rhs); mem_free(env->allocator, &val);
    mem_free(env->allocator, &sense); mem_free(env->allocator, &beg); mem_free(env->allocator, &cnt);
    mem_free(env->allocator, &ind);
  };
  auto release_all = [&]() {
    release();
    mem_free(env->allocator, &flags); mem_free(env->allocator, &resid);
    mem_free(env->allocator, &row_to); mem_free(env->allocator, &col_to);
  };
  if (!name || !obj || !lb || !ub || !rhs || !val || !sense || !beg || !cnt || !ind || !flags || !resid) {
    release_all();
    return 1001;
  }
  name[0] = 0;
  int64_t p = 0;
  for (int j = 0; j < n; ++j) {
    int c = col_to[j];
    if (c < 0) continue;
    obj[c] = 0;
    lb[c] = 0;
    ub[c] = kInf;
    beg[c] = p;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      int r = row_to[rec->col_ind[k]];
      if (r < 0) continue;
      ind[p] = r;
      val[p] = rec->col_val[k];
      ++p;
    }
    cnt[c] = static_cast<int32_t>(p - beg[c]);
  }
  for (int i = 0; i < m; ++i) {
    int r = row_to[i];
    if (r < 0) continue;
    rhs[r] = rec->row_lo[i];
    sense[r] = 'E';
  }
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(rm) + 6u * static_cast<uint64_t>(rnz) +
                               8u * static_cast<uint64_t>(rn));
  int st = 0;
  vrnlp *sys = lp_build_problem(env, &st, &name, rn, rm, 1, &obj, &rhs, &sense, &beg, &cnt, &ind, &val, &lb, &ub,
                                nullptr, nullptr, nullptr, nullptr, nullptr, cspace, std::max(rm, 1), zspace, 0, 0,
                                nullptr);
  release();
  if (!sys) {
    release_all();
    return st ? st : 1001;
  }
  int count = 0;
  st = lu_find_dependent_rows(env, sys, &count, flags, resid, 1e-8);
  lp_free_problem(env, &sys);
  const double t = rec->eprhs;
  if (!st && count > 0) {
    for (int i = 0; i < m && !st; ++i) {
      int r = row_to[i];
      if (r < 0 || !flags[r]) continue;
      double v = std::fabs(resid[r]);
      if (v > 100 * t) {
        char buf[300];
        row_name(lp, i, buf, sizeof buf);
        pre_message(env, rec, "Row '%s' is dependent and infeasible.\n", buf);
        st = 1117;
      } else if (v < t && rec->row_active[i] >= 0) {
        pre_remove_row(rec, i);
        for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1] && !st; ++k) {
          int j = rec->row_ind[k];
          if (rec->col_active[j] == 0) st = pre_check_column(env, rec, j);
        }
      }
    }
    clk_charge(rec->counter, 2u * static_cast<uint64_t>(m));
  }
  release_all();
  return st;
}
