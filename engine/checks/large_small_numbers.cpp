// large_small_numbers: the model check of large and small numbers and tolerances.
//
// Every number of the model is classified by its magnitude a = |v|: a >= 1e20
// (the engine's infinity) is large; 0 < a <= 1e-13 is small; for objective
// coefficients, right-hand sides, matrix coefficients and the coefficients of
// the quadratic objective a nonzero a at or below the optimality (1e-6),
// feasibility (1e-6) or cancellation (1e-9) tolerance is reported as well,
// after the small warning when both apply.  An
// infinite bound written as -1e20 (lower) or +1e20 (upper) is not reported.
// The areas are scanned in a fixed order, which is the order of the warnings.
#include <cmath>

#include "checks/checks_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kLarge = 1e20;
constexpr double kSmall = 1e-13;

// The codes of one area: large, small, tolerance (0 without one).
struct AreaCodes {
  int32_t large, small, tolerance;
  double tolerance_value;
};

void report_number(Environment *env, int32_t code, int32_t first, int32_t second, int32_t third, double threshold,
                   double v) {
  NumberIssueData data{first, second, third, threshold, v};
  chk_report(env, code, &data);
}

// Classifies v and reports what it crosses; large_ok skips the large test
// (an infinite bound in its ordinary form).
void classify(Environment *env, const AreaCodes &c, int32_t second, int32_t third, double v, bool large_ok = false) {
  const double a = std::fabs(v);
  if (a >= kLarge) {
    if (!large_ok) report_number(env, c.large, -1, second, third, kLarge, v);
    return;
  }
  if (a == 0 || std::isnan(a)) return;
  if (a <= kSmall) report_number(env, c.small, -1, second, third, kSmall, v);
  if (c.tolerance && a <= c.tolerance_value) report_number(env, c.tolerance, -1, second, third, c.tolerance_value, v);
}

// Classifies the entries of `lists` sparse vectors (vector k in positions
// beg[k] .. beg[k + 1] - 1, the last one up to `total`), each as (k, its
// index): a row's entries with their columns, a column's with their rows.
void classify_lists(Environment *env, const AreaCodes &c, int lists, const int64_t *beg, int64_t total,
                    const int *ind, const double *val) {
  for (int k = 0; k < lists; ++k) {
    const int64_t end = k + 1 < lists ? beg[k + 1] : total;
    for (int64_t q = beg[k]; q < end; ++q) classify(env, c, k, ind[q], val[q]);
  }
}

// The buffers of the checks, freed on every path.
struct Buffers {
  Environment *env;
  double *cols = nullptr, *rows = nullptr, *val = nullptr, *qval = nullptr;
  int64_t *beg = nullptr, *qbeg = nullptr;
  int *ind = nullptr, *qind = nullptr;
  ~Buffers() {
    mem_free(env->allocator, &cols);
    mem_free(env->allocator, &rows);
    mem_free(env->allocator, &val);
    mem_free(env->allocator, &beg);
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &qval);
    mem_free(env->allocator, &qbeg);
    mem_free(env->allocator, &qind);
  }
};

}  // namespace

int chk_check_large_small_numbers(Environment *env, vrnlp *lp) {
  ClkUncountedScope uncounted(env);
  const int n = lp_get_numcols(env, lp), m = lp_get_numrows(env, lp);
  Buffers b{env};
  b.cols = mem_alloc_n<double>(env, n);
  b.rows = mem_alloc_n<double>(env, m);
  if (!b.cols || !b.rows) return VRNERR_NO_MEMORY;
  int st = 0;
  // Areas 1 to 4: objective, lower and upper bounds, right-hand sides.
  if (n > 0) {
    if ((st = lp_get_obj(env, lp, b.cols, 0, n - 1))) return st;
    const AreaCodes obj{VRNMI_OBJ_LARGE_NUM, VRNMI_OBJ_SMALL_NUM, VRNMI_OPT_TOL, 1e-6};
    for (int j = 0; j < n; ++j) classify(env, obj, -1, j, b.cols[j]);
    if ((st = lp_get_lb(env, lp, b.cols, 0, n - 1))) return st;
    const AreaCodes lower{VRNMI_LB_LARGE_NUM, VRNMI_LB_SMALL_NUM, 0, 0};
    for (int j = 0; j < n; ++j) classify(env, lower, -1, j, b.cols[j], b.cols[j] == -kLarge);
    if ((st = lp_get_ub(env, lp, b.cols, 0, n - 1))) return st;
    const AreaCodes upper{VRNMI_UB_LARGE_NUM, VRNMI_UB_SMALL_NUM, 0, 0};
    for (int j = 0; j < n; ++j) classify(env, upper, -1, j, b.cols[j], b.cols[j] == kLarge);
  }
  if (m > 0) {
    if ((st = lp_get_rhs(env, lp, b.rows, 0, m - 1))) return st;
    const AreaCodes rhs{VRNMI_RHS_LARGE_NUM, VRNMI_RHS_SMALL_NUM, VRNMI_FEAS_TOL, 1e-6};
    for (int i = 0; i < m; ++i) classify(env, rhs, i, -1, b.rows[i]);
  }
  // Area 5: the matrix, row by row, fetched once.
  const int64_t nz = lp_get_numnz(env, lp, &st);
  if (st) return st;
  if (nz > 0 && m > 0) {
    b.beg = mem_alloc_n<int64_t>(env, m);
    b.ind = mem_alloc_n<int>(env, nz);
    b.val = mem_alloc_n<double>(env, nz);
    if (!b.beg || !b.ind || !b.val) return VRNERR_NO_MEMORY;
    int64_t got = 0, surplus = 0;
    if ((st = lp_get_rows(env, lp, &got, b.beg, b.ind, b.val, nz, &surplus, 0, m - 1))) return st;
    const AreaCodes matrix{VRNMI_NZ_LARGE_NUM, VRNMI_NZ_SMALL_NUM, VRNMI_CANCEL_TOL, 1e-9};
    classify_lists(env, matrix, m, b.beg, got, b.ind, b.val);
  }
  // Area 6: the quadratic objective, column by column in user units, each
  // entry with its column and its row.
  const int quad_cols = qp_get_num_quad(env, lp, &st);
  if (st) return st;
  if (quad_cols > 0 && n > 0) {
    const int64_t qnz = qp_get_num_qpnz(env, lp, &st);
    if (st) return st;
    b.qbeg = mem_alloc_n<int64_t>(env, n);
    b.qind = mem_alloc_n<int>(env, qnz > 0 ? qnz : 1);
    b.qval = mem_alloc_n<double>(env, qnz > 0 ? qnz : 1);
    if (!b.qbeg || !b.qind || !b.qval) return VRNERR_NO_MEMORY;
    int64_t got = 0, surplus = 0;
    if ((st = qp_get_quad(env, lp, &got, b.qbeg, b.qind, b.qval, qnz, &surplus, 0, n - 1))) return st;
    const AreaCodes quad{VRNMI_QOBJ_LARGE_NUM, VRNMI_QOBJ_SMALL_NUM, VRNMI_QOPT_TOL, 1e-6};
    classify_lists(env, quad, n, b.qbeg, got, b.qind, b.qval);
  }
  if ((st = chk_check_qconstr_numbers(env, lp))) return st;
  if ((st = chk_check_indicator_numbers(env, lp))) return st;
  if ((st = chk_check_lazy_numbers(env, lp))) return st;
  // Area 10: user cuts, all right-hand sides, then the coefficients row by row.
  int count = 0;
  int64_t cut_nz = 0;
  const double *rhs = nullptr, *values = nullptr;
  const int64_t *begins = nullptr;
  const int *indices = nullptr;
  if ((st = cut_get_user_cuts(env, lp, &count, &cut_nz, &rhs, nullptr, &begins, &indices, &values))) return st;
  const AreaCodes cuts_rhs{VRNMI_UC_RHS_LARGE_NUM, VRNMI_UC_RHS_SMALL_NUM, 0, 0};
  const AreaCodes cuts_nz{VRNMI_UC_NZ_LARGE_NUM, VRNMI_UC_NZ_SMALL_NUM, 0, 0};
  for (int i = 0; i < count; ++i) classify(env, cuts_rhs, i, -1, rhs[i]);
  for (int i = 0; i < count; ++i)
    for (int64_t q = begins[i]; q < begins[i + 1]; ++q) classify(env, cuts_nz, i, indices[q], values[q]);
  return 0;
}

int chk_check_qconstr_numbers(Environment *env, vrnlp *lp) {
  const int count = qc_get_num_qconstrs(env, lp);
  if (count <= 0) return 0;
  int linspace = 100;
  int64_t qspace = 100;
  int *linind = mem_alloc_n<int>(env, linspace), *qrow = mem_alloc_n<int>(env, qspace),
      *qcol = mem_alloc_n<int>(env, qspace);
  double *linval = mem_alloc_n<double>(env, linspace), *qval = mem_alloc_n<double>(env, qspace);
  int st = (!linind || !qrow || !qcol || !linval || !qval) ? VRNERR_NO_MEMORY : 0;
  const AreaCodes rhs_codes{VRNMI_QC_RHS_LARGE_NUM, VRNMI_QC_RHS_SMALL_NUM, 0, 0};
  const AreaCodes lin_codes{VRNMI_QC_LINNZ_LARGE_NUM, VRNMI_QC_LINNZ_SMALL_NUM, 0, 0};
  for (int q = 0; q < count && !st; ++q) {
    int linnz = 0, linsurplus = 0;
    int64_t qnz = 0, qsurplus = 0;
    double rhs = 0;
    char sense = 0;
    auto fetch = [&] {
      return qc_get_qconstr(env, lp, &linnz, &qnz, &rhs, &sense, linind, linval, linspace, &linsurplus, qrow, qcol,
                            qval, qspace, &qsurplus, q);
    };
    st = fetch();
    if (st == VRNERR_NEGATIVE_SURPLUS) {
      // Grow each short buffer by exactly its shortfall and fetch again.
      bool ok = true;
      if (linsurplus < 0) {
        const int want = linspace - linsurplus;
        ok = mem_resize_n(env->allocator, &linind, want) && mem_resize_n(env->allocator, &linval, want);
        if (ok) linspace = want;
      }
      if (ok && qsurplus < 0) {
        const int64_t want = qspace - qsurplus;
        ok = mem_resize_n(env->allocator, &qrow, want) && mem_resize_n(env->allocator, &qcol, want) &&
             mem_resize_n(env->allocator, &qval, want);
        if (ok) qspace = want;
      }
      st = ok ? fetch() : VRNERR_NO_MEMORY;
    }
    if (st) break;
    // Right-hand side, linear coefficients, quadratic coefficients; a
    // quadratic term names the constraint first, then its two columns.
    classify(env, rhs_codes, q, -1, rhs);
    for (int k = 0; k < linnz; ++k) classify(env, lin_codes, q, linind[k], linval[k]);
    for (int64_t k = 0; k < qnz; ++k) {
      const double v = qval[k], a = std::fabs(v);
      if (a >= kLarge) report_number(env, VRNMI_QC_QNZ_LARGE_NUM, q, qrow[k], qcol[k], kLarge, v);
      else if (a > 0 && a <= kSmall) report_number(env, VRNMI_QC_QNZ_SMALL_NUM, q, qrow[k], qcol[k], kSmall, v);
    }
  }
  mem_free(env->allocator, &linind);
  mem_free(env->allocator, &linval);
  mem_free(env->allocator, &qrow);
  mem_free(env->allocator, &qcol);
  mem_free(env->allocator, &qval);
  return st;
}

int chk_check_indicator_numbers(Environment *env, vrnlp *lp) {
  const int count = mip_num_indicators(env, lp);
  if (count <= 0) return 0;
  int space = 100;
  int *ind = mem_alloc_n<int>(env, space);
  double *val = mem_alloc_n<double>(env, space);
  int st = (!ind || !val) ? VRNERR_NO_MEMORY : 0;
  const AreaCodes rhs_codes{VRNMI_IND_RHS_LARGE_NUM, VRNMI_IND_RHS_SMALL_NUM, 0, 0};
  const AreaCodes nz_codes{VRNMI_IND_NZ_LARGE_NUM, VRNMI_IND_NZ_SMALL_NUM, 0, 0};
  for (int e = 0; e < count && !st; ++e) {
    int indvar = 0, complemented = 0, nz = 0, surplus = 0;
    double rhs = 0;
    char sense = 0;
    st = mip_get_indicator(env, lp, &indvar, &complemented, &nz, &rhs, &sense, ind, val, space, &surplus, e);
    if (st == VRNERR_NEGATIVE_SURPLUS && surplus < 0) {
      // Grow by exactly the shortfall and fetch again.
      const int want = space - surplus;
      if (!mem_resize_n(env->allocator, &ind, want) || !mem_resize_n(env->allocator, &val, want)) {
        st = VRNERR_NO_MEMORY;
        break;
      }
      space = want;
      st = mip_get_indicator(env, lp, &indvar, &complemented, &nz, &rhs, &sense, ind, val, space, &surplus, e);
    }
    if (st) break;
    classify(env, rhs_codes, e, -1, rhs);
    for (int q = 0; q < nz; ++q) classify(env, nz_codes, e, ind[q], val[q]);
  }
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

int chk_check_lazy_numbers(Environment *env, vrnlp *lp) {
  int count = 0;
  int64_t nz = 0;
  const double *rhs = nullptr, *values = nullptr;
  const int64_t *begins = nullptr;
  const int *indices = nullptr;
  const int st = cut_get_lazy_constraints(env, lp, &count, &nz, &rhs, nullptr, &begins, &indices, &values);
  if (st) return st;
  const AreaCodes rhs_codes{VRNMI_LC_RHS_LARGE_NUM, VRNMI_LC_RHS_SMALL_NUM, 0, 0};
  const AreaCodes nz_codes{VRNMI_LC_NZ_LARGE_NUM, VRNMI_LC_NZ_SMALL_NUM, 0, 0};
  for (int i = 0; i < count; ++i) classify(env, rhs_codes, i, -1, rhs[i]);
  for (int i = 0; i < count; ++i)
    for (int64_t q = begins[i]; q < begins[i + 1]; ++q) classify(env, nz_codes, i, indices[q], values[q]);
  return 0;
}
