// sep_gcs: the GCS separator.
//
// An implied clause  sum_{j in S0} x_j + sum_{j in S1} (1 - x_j) >= 1  over
// binaries is what a nonnegative combination of the rows (in >= form) and of
// the column bounds says once every continuous and general-integer column
// cancels.  The auxiliary MIP searches such combinations:
//   u_i  row multipliers (free for 'E' rows, fixed 0 for rows not kept),
//   alpha_j, beta_j  multipliers of x_j >= lb_j and -x_j >= -ub_j,
//   gamma_j, delta_j weights of x_j and of 1 - x_j in the clause,
//   z0_j, z1_j  binaries that put x_j (1 - x_j) into the support,
// with, per free column j, the cancellation equation
//   sum_i s_i a_ij u_i + alpha_j - beta_j (- gamma_j + delta_j) = 0
// and the normalisation  sum_i s_i r_i u_i + sum lb_j alpha_j - sum ub_j beta_j
// + sum delta_j = 1,  which together give  sum gamma_j x_j + sum delta_j
// (1 - x_j) >= 1.  Its cost  sum x*_j z0_j + sum (1 - x*_j) z1_j  is the
// clause's value at the LP point x*, below 1 exactly when the clause cuts x*
// off.  Binaries integral at x* are held at their values (their coefficients
// move into r_i), rows with a large slack at x* may be left out.
//
// For each support found, the auxiliary problem is solved again as an LP with
// the support fixed and the least total weight; its row multipliers aggregate
// the problem's rows (slacks included, so any multipliers give a valid
// inequality) into a base inequality from which the cut kernel derives the cut.
#include "mip/cuts/sep_gcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "lpopt/lpopt.h"
#include "mip/structure/propagation.h"
#include "mip/records/object.h"
#include "mip/records/last_run.h"
#include "mip/records/search_record.h"
#include "mip/subsolve/subsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Serves in both directions: as the open bound of a multiplier column, and as the size from which
// a model bound counts as infinite, so that a bound at or beyond it gets no multiplier.
constexpr double kAuxInf = 1e20;

// The type test comes first, so a continuous or general-integer column resting on 0 or 1 still
// counts as free. It must stay free, since its cancellation equation is what removes it from the
// clause.
bool fixed_at_zero(char t, double x) { return t == 'B' && x < 1e-5; }
bool fixed_at_one(char t, double x) { return t == 'B' && x > 0.99999; }

// A null ctype makes every column continuous. No free binary is then found, and the build ends
// without an auxiliary problem.
char column_type(const ProblemData *d, int j) { return d->ctype ? d->ctype[j] : 'C'; }

// Rows assembled before one addition to the auxiliary problem.
struct RowBuffer {
  Environment *env = nullptr;
  int64_t *beg = nullptr;
  int *ind = nullptr;
  double *val = nullptr;
  double *rhs = nullptr;
  char *sense = nullptr;
  int rows = 0, row_room = 0;
  // The arrays grow only in reserve; start and put write without a check, so each block of rows
  // has to be reserved first. The env must be set before the first reserve, because release and
  // reserve both take the allocator from it.
  int64_t nnz = 0, nnz_room = 0;

  bool reserve(int more_rows, int64_t more_nnz) {
    Allocator *a = env->allocator;
    // The extra slot is for the end mark that the caller writes behind the last row. From an empty
    // buffer, reserve(3, 6) asks for 0 + 3 + 1 = 4 row slots; with 2 rows stored it needs 6 and
    // doubles 4 to 8.
    if (rows + more_rows + 1 > row_room) {
      const int want = std::max(2 * row_room, rows + more_rows + 1);
      if (!mem_resize_n(a, &beg, want) || !mem_resize_n(a, &rhs, want) || !mem_resize_n(a, &sense, want))
        return false;
      // Raised only after all three arrays have grown, so a failed resize never leaves a recorded
      // room that one of them lacks.
      row_room = want;
    }
    if (nnz + more_nnz > nnz_room) {
      const int64_t want = std::max(2 * nnz_room, nnz + more_nnz);
      if (!mem_resize_n(a, &ind, want) || !mem_resize_n(a, &val, want)) return false;
      nnz_room = want;
    }
    return true;
  }
  // Opens a row at the current end of the entries. The put calls that follow belong to it until
  // the next start, so a row has to be written in one piece.
  void start(char s, double r) {
    beg[rows] = nnz;
    sense[rows] = s;
    rhs[rows] = r;
    ++rows;
  }
  void put(int j, double v) {
    ind[nnz] = j;
    val[nnz] = v;
    ++nnz;
  }
  void release() {
    Allocator *a = env->allocator;
    mem_free(a, &beg);
    mem_free(a, &ind);
    mem_free(a, &val);
    mem_free(a, &rhs);
    mem_free(a, &sense);
  }
};

}  // namespace

// Predicts the size of the auxiliary problem without building it. Binaries integral at x are fixed
// in a private copy of the bounds; a row that these bounds make forcing is left out and settles
// its columns; every other row with slack at most tau is counted, together with the unsettled
// columns it touches. The slack of row i is read from x[n + i], so x needs n + m entries.
int cut_gcs_estimate_size(Environment *env, vrnlp *problem, MipObject *mip, const double *x, int *rows, int *cols,
                          double tau) {
  *rows = *cols = 0;
  const ProblemData *d = problem->data;
  const int n = d->ncols, m = d->nrows;
  if (n < 0) return VRNERR_NO_MEMORY;
  WorkCounter *wc = env_counter(env);
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  // Without a complete row-wise matrix both counts stay 0 and the status is 0, which passes the
  // caller's size limits.
  if (!rb || !re || !ri || !rv) return 0;
  double *lo = mem_alloc_n<double>(env, std::max(n, 1));
  double *up = mem_alloc_n<double>(env, std::max(n, 1));
  // 0 no flag, 1 settled, 2 in a tight row.
  auto *flag = mem_alloc_n<uint8_t>(env, std::max(n, 1));
  if (!lo || !up || !flag) {
    mem_free(env->allocator, &lo);
    mem_free(env->allocator, &up);
    mem_free(env->allocator, &flag);
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < n; ++j) {
    lo[j] = mip->lower_bounds[j];
    up[j] = mip->upper_bounds[j];
    flag[j] = 0;
    const char t = column_type(d, j);
    if (fixed_at_zero(t, x[j])) {
      lo[j] = up[j] = 0.0;
      flag[j] = 1;
    } else if (fixed_at_one(t, x[j])) {
      lo[j] = up[j] = 1.0;
      flag[j] = 1;
    }
  }
  uint64_t units = 7 * static_cast<uint64_t>(n);
  int counted = 0;
  for (int i = 0; i < m; ++i) {
    units += 8;
    const char s = d->sense[i];
    const int64_t len = re[i] - rb[i];
    bool forcing = false;
    // An 'L' row is tested as it stands, a 'G' row negated, and an 'E' row both ways until one
    // direction is forcing.
    for (int neg = 0; neg < 2 && !forcing; ++neg) {
      if (neg == 0 && s != 'L' && s != 'E') continue;
      if (neg == 1 && s != 'G' && s != 'E') continue;
      double sum = 0;
      int infinite = 0;
      mip_row_min_activity(i, len, ri + rb[i], rv + rb[i], lo, up, neg, &sum, &infinite, wc);
      const double bound = neg ? -d->rhs[i] : d->rhs[i];
      // The smallest activity already reaches the right-hand side, so the row can at best hold
      // with equality, with its columns at the bounds that give this minimum. For x1 + x2 <= 0
      // with lower bounds 0 the sum is 0 > -1e-10. One infinite contribution rules this out.
      if (infinite == 0 && sum > bound - 1e-10) forcing = true;
    }
    if (forcing) {
      // Overwrites a 2 left by an earlier tight row, while a tight row below marks only columns
      // still at 0. The column count therefore does not depend on the order of the rows.
      for (int64_t p = rb[i]; p < re[i]; ++p) flag[ri[p]] = 1;
      units += 2 * static_cast<uint64_t>(len);
      continue;
    }
    if (x[n + i] <= tau) {
      ++counted;
      for (int64_t p = rb[i]; p < re[i]; ++p)
        if (flag[ri[p]] == 0) flag[ri[p]] = 2;
      units += 2 * static_cast<uint64_t>(len);
    }
  }
  int c = 0;
  for (int j = 0; j < n; ++j) c += flag[j] == 2;
  units += static_cast<uint64_t>(n);
  clk_charge(wc, units);
  *rows = counted;
  *cols = c;
  mem_free(env->allocator, &lo);
  mem_free(env->allocator, &up);
  mem_free(env->allocator, &flag);
  return 0;
}

// Builds the clause MIP in the child environment and hands it over in *out. Status 0 with *out
// null means that there is no free binary and so nothing to search. The column numbering covers
// all rows and columns of the model, with unused ones closed by their bounds, so the caller can
// read a solution back by position.
int cut_gcs_build_problem(Environment *env, Environment *child, vrnlp *problem, vrnlp **out, MipObject *mip,
                          const double *x, double tau) {
  *out = nullptr;
  const ProblemData *d = problem->data;
  const int n = d->ncols, m = d->nrows;
  if (n < 0) return VRNERR_NO_MEMORY;
  WorkCounter *wc = env_counter(env);
  Allocator *a = env->allocator;
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  const int64_t N = static_cast<int64_t>(m) + 1 + 6 * static_cast<int64_t>(n);
  // The column count is cast to int when the columns are created, so models whose m + 1 + 6n does
  // not fit are turned away before anything is allocated.
  if (N > 2147483000) return VRNERR_NO_MEMORY;
  int *free_count = mem_alloc_n<int>(env, std::max(m, 1));
  double *r = mem_alloc_n<double>(env, std::max(m, 1));
  auto *kept = mem_alloc_n<uint8_t>(env, std::max(m, 1));
  double *lb = mem_alloc_n<double>(env, N);
  double *ub = mem_alloc_n<double>(env, N);
  double *obj = mem_alloc_n<double>(env, N);
  char *ctype = mem_alloc_n<char>(env, N);
  RowBuffer rows;
  rows.env = env;
  vrnlp *aux = nullptr;
  int status = 0;
  // Every exit after the allocations goes through here. The auxiliary problem is freed only on an
  // error status; on success its ownership has already passed to *out.
  auto finish = [&](int st) {
    mem_free(a, &free_count);
    mem_free(a, &r);
    mem_free(a, &kept);
    mem_free(a, &lb);
    mem_free(a, &ub);
    mem_free(a, &obj);
    mem_free(a, &ctype);
    rows.release();
    if (st && aux) lp_free_problem(child, &aux);
    return st;
  };
  if (!free_count || !r || !kept || !lb || !ub || !obj || !ctype) return finish(VRNERR_NO_MEMORY);
  uint64_t units = 3 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n);
  // 1. Fixed binaries, free counts and right-hand sides, kept rows.
  for (int i = 0; i < m; ++i) {
    free_count[i] = 0;
    r[i] = d->rhs[i];
  }
  auto is_free = [&](int j) {
    const char t = column_type(d, j);
    return !fixed_at_zero(t, x[j]) && !fixed_at_one(t, x[j]);
  };
  for (int j = 0; j < n; ++j) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    const char t = column_type(d, j);
    if (fixed_at_one(t, x[j])) {
      // Moves a column held at 1 to the right-hand side: 2 x1 + 3 x2 <= 4 with x1 at 1 leaves r =
      // 2. A column held at 0 changes nothing, and neither kind is counted as free.
      for (int64_t p = b; p < e; ++p) r[d->matind[p]] -= d->matval[p];
      units += 3 * static_cast<uint64_t>(e - b);
    } else if (!fixed_at_zero(t, x[j])) {
      for (int64_t p = b; p < e; ++p) ++free_count[d->matind[p]];
      units += 2 * static_cast<uint64_t>(e - b);
    }
  }
  for (int i = 0; i < m; ++i) {
    const char s = d->sense[i];
    // A row without a free column would appear in no cancellation equation, so nothing there would
    // limit its multiplier. Rows of other senses are dropped because the signs below are defined
    // for 'L', 'G' and 'E' only.
    kept[i] = free_count[i] >= 1 && x[n + i] <= tau && (s == 'L' || s == 'G' || s == 'E');
  }
  units += 3 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m);
  // 2. Columns: u, spare, alpha, beta, gamma, delta, z0, z1.
  for (int64_t k = 0; k < N; ++k) {
    lb[k] = 0.0;
    ub[k] = kAuxInf;
    obj[k] = 0.0;
    ctype[k] = 'C';
  }
  for (int i = 0; i < m; ++i) {
    if (!kept[i]) ub[gcs_col_u(i)] = 0.0;
    else if (d->sense[i] == 'E') lb[gcs_col_u(i)] = -kAuxInf;
  }
  // The spare column is pinned to 0 and enters no row; it only keeps its place in the numbering.
  ub[m] = 0.0;
  for (int j = 0; j < n; ++j) {
    ctype[gcs_col_z0(m, n, j)] = ctype[gcs_col_z1(m, n, j)] = 'B';
    // The clause columns start closed and are opened below for free binaries alone, so a
    // continuous or general-integer column can never become a literal.
    ub[gcs_col_gamma(m, n, j)] = ub[gcs_col_delta(m, n, j)] = 0.0;
    ub[gcs_col_z0(m, n, j)] = ub[gcs_col_z1(m, n, j)] = 0.0;
  }
  units += static_cast<uint64_t>(m) + 4 * static_cast<uint64_t>(n);
  // 3. Clause rows of the free binaries.
  int free_binaries = 0;
  for (int j = 0; j < n && !status; ++j) {
    units += 2;
    if (column_type(d, j) != 'B' || !is_free(j)) continue;
    ++free_binaries;
    if (!rows.reserve(3, 6)) status = VRNERR_NO_MEMORY;
    // Only the cheaper literal of a binary is offered. At x = 0.3 that is x_j at cost 0.3, since 1
    // - x_j would cost 0.7; at x = 0.8 it is 1 - x_j at cost 0.2. Within the tolerance around 0.5
    // both are open, and the third row then allows at most one of them.
    const bool down = x[j] <= 0.5000000001, up = x[j] >= 0.4999999999;
    if (!status && down) {
      ub[gcs_col_gamma(m, n, j)] = kAuxInf;
      ub[gcs_col_z0(m, n, j)] = 1.0;
      if (x[j] > 1e-5) obj[gcs_col_z0(m, n, j)] = x[j];
      rows.start('L', 0.0);
      rows.put(gcs_col_gamma(m, n, j), 1.0);
      // Reads gamma <= 1000 z0: a positive weight forces the literal into the support and its cost
      // into the objective. It also caps each weight at 1000. The delta row below works the same
      // way with z1.
      rows.put(gcs_col_z0(m, n, j), -1000.0);
      units += 2;
    }
    if (!status && up) {
      ub[gcs_col_delta(m, n, j)] = kAuxInf;
      ub[gcs_col_z1(m, n, j)] = 1.0;
      if (1.0 - x[j] > 1e-5) obj[gcs_col_z1(m, n, j)] = 1.0 - x[j];
      rows.start('L', 0.0);
      rows.put(gcs_col_delta(m, n, j), 1.0);
      rows.put(gcs_col_z1(m, n, j), -1000.0);
      units += 2;
    }
    if (!status && down && up) {
      rows.start('L', 1.0);
      rows.put(gcs_col_z0(m, n, j), 1.0);
      rows.put(gcs_col_z1(m, n, j), 1.0);
      units += 2;
    }
  }
  if (status) return finish(status);
  // Every possible literal belongs to a held binary, so the function stops before building the
  // equations and leaves *out null.
  if (free_binaries == 0) {
    clk_charge(wc, units);
    return finish(0);
  }
  // 4. Cancellation rows of the free columns.
  for (int j = 0; j < n && !status; ++j) {
    if (!is_free(j)) continue;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    int64_t used = 0;
    for (int64_t p = b; p < e; ++p) used += kept[d->matind[p]];
    units += 2 * static_cast<uint64_t>(e - b) + 2;
    const bool binary = column_type(d, j) == 'B';
    if (used == 0) {
      // No equation is written for a column that meets no kept row. Its multipliers must be closed
      // as well, or alpha and beta could still feed the normalisation with nothing to balance
      // them.
      ub[gcs_col_alpha(m, n, j)] = ub[gcs_col_beta(m, n, j)] = 0.0;
      if (binary) {
        ub[gcs_col_gamma(m, n, j)] = ub[gcs_col_delta(m, n, j)] = 0.0;
        ub[gcs_col_z0(m, n, j)] = ub[gcs_col_z1(m, n, j)] = 0.0;
      }
      continue;
    }
    if (!rows.reserve(1, used + 4)) {
      status = VRNERR_NO_MEMORY;
      break;
    }
    rows.start('E', 0.0);
    for (int64_t p = b; p < e; ++p) {
      const int i = d->matind[p];
      if (!kept[i]) continue;
      // An 'L' row is turned into >= form by its sign: 3x <= 6 enters as -3x >= -6, so it gives -3
      // here and -6 in the normalisation. The two places must use the same sign.
      rows.put(gcs_col_u(i), (d->sense[i] == 'L' ? -1.0 : 1.0) * d->matval[p]);
    }
    units += 4 * static_cast<uint64_t>(used);
    if (glb[j] > -kAuxInf) rows.put(gcs_col_alpha(m, n, j), 1.0);
    else ub[gcs_col_alpha(m, n, j)] = 0.0;
    if (gub[j] < kAuxInf) rows.put(gcs_col_beta(m, n, j), -1.0);
    else ub[gcs_col_beta(m, n, j)] = 0.0;
    if (binary) {
      rows.put(gcs_col_gamma(m, n, j), -1.0);
      rows.put(gcs_col_delta(m, n, j), 1.0);
    }
  }
  if (status) return finish(status);
  // 5. Singleton rows: a bound multiplier the row does better than goes; a
  // row that does no better than the bound goes.
  for (int j = 0; j < n; ++j) {
    units += 2;
    if (!is_free(j)) continue;
    // The tightest bounds on column j implied by kept rows in which it is the only free column.
    // They are compared with the global bounds so that one of two equivalent multipliers can go.
    double row_lo = -1e75, row_hi = 1e75;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    units += 4 * static_cast<uint64_t>(e - b);
    for (int64_t p = b; p < e; ++p) {
      const int i = d->matind[p];
      if (free_count[i] != 1 || !kept[i]) continue;
      const char s = d->sense[i];
      // A 'G' row is negated so that both inequality senses read ap * x <= rp; the sign of ap then
      // tells whether t is an upper or a lower bound. The fixed columns are already inside r.
      const double ap = s == 'G' ? -d->matval[p] : d->matval[p];
      const double rp = s == 'G' ? -r[i] : r[i];
      if (std::fabs(ap) <= 1e-10) continue;
      const double t = rp / ap;
      if (ap > 0) row_hi = std::min(row_hi, t);
      if (ap < 0) row_lo = std::max(row_lo, t);
      // An equation bounds the column from the other side too, so its value t tightens both
      // limits.
      if (s == 'E') {
        if (ap > 0) row_lo = std::max(row_lo, t);
        else row_hi = std::min(row_hi, t);
      }
      // Works together with the two tests after the loop so that a bound is never lost on both
      // sides. For 2x <= 6, t = 3: with an upper bound of 5 the row stays and beta is closed; with
      // an upper bound of 3 the row is closed and beta stays, because row_hi = 3 is not below 3 -
      // 1e-9. Equations are never closed here.
      if (s != 'E' && ((ap > 0 && t > gub[j] - 1e-9) || (ap < 0 && t < glb[j] + 1e-9))) ub[gcs_col_u(i)] = 0.0;
    }
    if (row_lo > glb[j] + 1e-9) ub[gcs_col_alpha(m, n, j)] = 0.0;
    if (row_hi < gub[j] - 1e-9) ub[gcs_col_beta(m, n, j)] = 0.0;
  }
  // 6. The normalisation.
  if (!rows.reserve(1, static_cast<int64_t>(m) + 3 * static_cast<int64_t>(n))) return finish(VRNERR_NO_MEMORY);
  // Fixes the scale of the combination. Without this row all multipliers at 0 would be feasible at
  // cost 0 and the search would return an empty clause.
  rows.start('E', 1.0);
  for (int i = 0; i < m; ++i)
    if (kept[i] && std::fabs(r[i]) > 1e-10) rows.put(gcs_col_u(i), (d->sense[i] == 'L' ? -1.0 : 1.0) * r[i]);
  for (int j = 0; j < n; ++j) {
    if (!is_free(j)) continue;
    // Terms with a zero bound are left out, so for a binary with bounds 0 and 1 alpha is absent
    // here and beta enters with -1. The delta term carries the constant of 1 - x_j to the
    // right-hand side.
    if (std::fabs(glb[j]) > 1e-10 && glb[j] > -kAuxInf) rows.put(gcs_col_alpha(m, n, j), glb[j]);
    if (std::fabs(gub[j]) > 1e-10 && gub[j] < kAuxInf) rows.put(gcs_col_beta(m, n, j), -gub[j]);
    if (column_type(d, j) == 'B') rows.put(gcs_col_delta(m, n, j), 1.0);
  }
  units += 2 * static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(n);
  clk_charge(wc, units);
  // Closes the last row; reserve has kept a slot for this entry.
  rows.beg[rows.rows] = rows.nnz;
  // The problem in the child environment.
  aux = lp_create_problem(child, &status, "");
  if (!aux) return finish(status ? status : VRNERR_NO_MEMORY);
  if ((status = lp_new_cols(child, aux, static_cast<int>(N), obj, lb, ub, ctype, nullptr))) return finish(status);
  if ((status = lp_add_rows(child, aux, 0, rows.rows, rows.nnz, rows.rhs, rows.sense, rows.beg, rows.ind, rows.val,
                            nullptr, nullptr)))
    return finish(status);
  *out = aux;
  aux = nullptr;
  return finish(0);
}

// Searches up to 20 supports with one auxiliary MIP, then turns that MIP into an LP and derives
// cuts from the row multipliers of each support. Separation is optional work, so a failure ends it
// quietly with the cuts found so far; once the context is loaded, out of memory is the only error
// passed on.
int cut_separate_gcs(Environment *env, vrnlp *, vrnlp *problem, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                     SeparationContext *ctx, CutPool *manager, int slot, int cut_limit, int64_t nonzero_limit,
                     int *cuts_added, int64_t *nonzeros_added) {
  *cuts_added = 0;
  *nonzeros_added = 0;
  WorkCounter *wc = env_counter(env);
  clk_charge(wc, 20);
  const ProblemData *d = problem->data;
  const int n = d->ncols, m = d->nrows;
  if (cut_limit < 1 || nonzero_limit < 1 || m < 1 || !mip || !ctx || !manager) return 0;
  if (cut_load_sep_context(env, ctx, problem, lp, mip, search)) return 0;
  // The auxiliary MIP is costly: no more once this search record has run
  // 100 separation rounds.
  constexpr int kMaxSeparationRounds = 100;
  if (search && search->separation_rounds > kMaxSeparationRounds) return 0;
  // The point is indexed as x[n + i] for the slack of row i, and rows are aggregated by index, so
  // the context must have the same columns and at least the rows of this problem.
  if (!ctx->x || ctx->ncols != n || ctx->nrows < m) return 0;
  const MipParams *P = env->mip_params;
  const bool aggressive = mip->cut_switches.covers >= 2 || P->cut_row_factor >= 2;
  // 2. Size limits.
  const int row_limit = aggressive ? std::min(m / 2, 800) : std::min(m / 2, 200);
  const int col_limit = aggressive ? std::min(n / 2, 400) : std::min(n / 2, 200);
  // The first estimate admits rows whatever their slack. If that is too large, the aggressive
  // setting tries once more with only the rows tight at x. The tau that passed is also given to
  // the build, so both apply the same slack test.
  double tau = 1e75;
  int est_rows = 0, est_cols = 0;
  int st = cut_gcs_estimate_size(env, problem, mip, ctx->x, &est_rows, &est_cols, tau);
  if (st) return st == VRNERR_NO_MEMORY ? st : 0;
  if (est_rows > row_limit || est_cols > col_limit) {
    if (!aggressive) return 0;
    tau = 1e-6;
    st = cut_gcs_estimate_size(env, problem, mip, ctx->x, &est_rows, &est_cols, tau);
    if (st) return st == VRNERR_NO_MEMORY ? st : 0;
    if (est_rows > row_limit || est_cols > col_limit) return 0;
  }
  // 3. The sub-environment.
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  if (!child) return st == VRNERR_NO_MEMORY ? st : 0;
  vrnlp *aux = nullptr;
  SparseInequality *base = nullptr;
  // One slot for each round of the clause search, which stores at most one list per round; the two
  // counts of 20 must stay in step.
  int32_t *lists[20] = {};
  int list_len[20] = {};
  int list_count = 0;
  int32_t *literal = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *block = mem_alloc_n<double>(env, 4 * static_cast<int64_t>(std::max(n, 1)));
  double *u = mem_alloc_n<double>(env, m + 1);
  int *index = mem_alloc_n<int>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  double *values = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  char *letters = mem_alloc_n<char>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  int result = 0;
  // The auxiliary problem belongs to the child environment and has to be freed before it.
  auto finish = [&](int status) {
    for (int k = 0; k < list_count; ++k) mem_free(env->allocator, &lists[k]);
    cut_free_inequality(env, &base);
    mem_free(env->allocator, &literal);
    mem_free(env->allocator, &block);
    mem_free(env->allocator, &u);
    mem_free(env->allocator, &index);
    mem_free(env->allocator, &values);
    mem_free(env->allocator, &letters);
    if (aux) lp_free_problem(child, &aux);
    mip_free_sub_env(env, &child);
    return status == VRNERR_NO_MEMORY ? status : 0;
  };
  if (!literal || !block || !u || !index || !values || !letters) return finish(VRNERR_NO_MEMORY);
  prm_set_long(child, VRN_PARAM_CUTPASS, -1);
  prm_set_int(child, VRN_PARAM_PROBE, -1);
  prm_set_int(child, VRN_PARAM_REPEATPRESOLVE, 0);
  prm_set_int(child, 2132, -1);
  prm_set_int(child, VRN_PARAM_THREADS, 1);
  // The support LPs are re-solved from the last basis after bound changes:
  // the dual simplex, under the iteration limit below, not sifting.
  prm_set_int(child, VRN_PARAM_SIFTSIM, 0);
  if (env->lp_params->datacheck) prm_set_int(child, VRN_PARAM_DATACHECK, 1);
  // The tight tolerances protect the link gamma <= 1000 z0. A z accepted as integral at 1e-6 would
  // still allow a weight of 1e-3, well above the 1e-5 at which a literal is read, without paying
  // for it.
  prm_set_double(child, VRN_PARAM_EPRHS, 1e-9);
  prm_set_double(child, VRN_PARAM_EPINT, 0.0);
  // 4. The auxiliary problem.
  st = cut_gcs_build_problem(env, child, problem, &aux, mip, ctx->x, tau);
  if (st || !aux) return finish(st);
  // 5. Limits of the clause search.
  const int64_t node_limit = P->submipnodelim;
  prm_set_long(child, VRN_PARAM_INTSOLLIM, 1);
  prm_set_long(child, VRN_PARAM_NODELIM, node_limit);
  prm_set_long(child, VRN_PARAM_ITLIM,
               10 * static_cast<int64_t>(std::min(m / 2, 200)) + 10 * node_limit +
                   2 * static_cast<int64_t>(std::min(n / 2, 200)));
  // A clause must have a value below 0.9 at x, that is, be violated by more than 0.1, to be of
  // interest.
  prm_set_double(child, VRN_PARAM_CUTUP, 0.9);
  heur_set_submip_params(child);
  child->mip_params->solnpoolcapacity = -1;
  // 6. Clause search: each round asks for a clause cheaper than the last
  // one stored (the cutoff drops below it), within the remaining node budget.
  double accept = 0.9;
  int64_t nodes_used = 0;
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  for (int round = 0; round < 20; ++round) {
    if (round > 0) {
      // The rounds share one node budget: each solve gets only what the earlier ones have left.
      if (node_limit - nodes_used <= 0) break;
      prm_set_long(child, VRN_PARAM_NODELIM, node_limit - nodes_used);
      // After a clause of value 0.7 the next round accepts only values below 0.699999, so the same
      // clause cannot return.
      prm_set_double(child, VRN_PARAM_CUTUP, accept - 1e-6);
    }
    if (opt_mip_internal(child, aux, nullptr)) break;
    int nst = 0;
    const int64_t nodes = mip_get_node_count(child, aux, &nst);
    if (!nst && nodes > 0) nodes_used += nodes;
    const int stat = lp_get_stat(aux);
    if (stat != 101 && stat != 102 && stat != 104) break;
    double v = 1e75;
    if (lp_get_objval(child, aux, &v)) break;
    if (v < accept) {
      accept = v;
      // Reads alpha, beta, gamma and delta in one call; this relies on the four groups standing
      // next to each other in the column order.
      if (lp_get_x(child, aux, block, gcs_col_alpha(m, n, 0), gcs_col_delta(m, n, n - 1))) break;
      const double *alpha = block, *beta = block + n, *gamma = block + 2 * n, *delta = block + 3 * n;
      int len = 0;
      for (int j = 0; j < n; ++j) {
        if (column_type(d, j) != 'B') continue;
        if (gamma[j] > 1e-5) {
          // With a lower bound of 0, a weight covered by alpha comes from x_j >= 0 alone and not
          // from the rows, so the literal is dropped. With gamma 0.4 and alpha 0.4 it goes; with
          // alpha 0.1 the rows supply 0.3 and it stays. The delta case mirrors this with beta and
          // an upper bound of 1.
          if (glb[j] != 0.0 || gamma[j] - alpha[j] >= 1e-5) literal[len++] = j;
        } else if (delta[j] > 1e-5) {
          if (gub[j] != 1.0 || delta[j] - beta[j] >= 1e-5) literal[len++] = n + j;
        }
      }
      clk_charge(wc, 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(len));
      lists[list_count] = mem_alloc_n<int32_t>(env, std::max(len, 1));
      if (!lists[list_count]) return finish(VRNERR_NO_MEMORY);
      std::copy(literal, literal + len, lists[list_count]);
      // Advanced only once the list is filled, so finish frees exactly the lists that exist.
      list_len[list_count++] = len;
    }
    // Only status 104 leads to another round; the other two accepted statuses end the search after
    // their clause is stored.
    if (stat != 104) break;
  }
  if (list_count == 0) return finish(0);
  // 7. The LP of the supports: least total clause weight.
  if (mip_change_problem_type(child, aux, 0, nullptr)) return finish(0);
  // Replaces the costs of gamma and delta only. The z columns keep theirs, but they are fixed in
  // each solve below and add just a constant.
  for (int j = 0; j < n; ++j) {
    index[2 * j] = gcs_col_gamma(m, n, j);
    index[2 * j + 1] = gcs_col_delta(m, n, j);
    values[2 * j] = values[2 * j + 1] = 1.0;
  }
  if (lp_chg_obj(child, aux, 2 * n, index, values)) return finish(0);
  clk_charge(wc, static_cast<uint64_t>(n));
  if (cut_create_inequality(env, &base, ctx)) return finish(VRNERR_NO_MEMORY);
  const int kinds = aggressive ? 107 : 2;
  for (int k = 0; k < list_count && *cuts_added < cut_limit && *nonzeros_added < nonzero_limit; ++k) {
    // 8.1 The support: every z at 0, the list's literals at 1.
    int c = 0;
    // All 2n support columns are listed for every support, which wipes out the one before. Entry
    // 2j is z0 of column j and 2j + 1 its z1.
    for (int j = 0; j < n; ++j) {
      index[c] = gcs_col_z0(m, n, j);
      letters[c] = 'B';
      values[c++] = 0.0;
      index[c] = gcs_col_z1(m, n, j);
      letters[c] = 'B';
      values[c++] = 0.0;
    }
    for (int q = 0; q < list_len[k]; ++q) {
      const int lit = lists[k][q];
      const int j = lit < n ? lit : lit - n;
      // With n = 5, literal 7 stands for 1 - x_2 and sets entry 2 * 2 + 1 = 5.
      values[2 * j + (lit < n ? 0 : 1)] = 1.0;
    }
    clk_charge(wc, static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(list_len[k]));
    if (lp_chg_bounds(child, aux, c, index, letters, values)) break;
    // 8.2 Solve.
    if (opt_lp_optimize(child, aux, nullptr)) break;
    // A support whose LP does not end in status 1 is skipped, while a failing call ends the whole
    // loop.
    if (lp_get_stat(aux) != 1) continue;
    // 8.3 Row multipliers.
    if (lp_get_x(child, aux, u, 0, m)) break;
    double P_max = 0;
    int Q = 0;
    for (int i = 0; i < m; ++i) {
      if (std::fabs(u[i]) <= 1e-10) u[i] = 0.0;
      if (u[i] != 0.0) {
        ++Q;
        P_max = std::max(P_max, std::fabs(u[i]));
      }
    }
    // Multipliers are scaled so that the largest is 1: (0.5, -2, 0) becomes (0.25, -1, 0). With
    // fewer than two nonzero multipliers there is nothing to aggregate; the scale of 0 then makes
    // every w vanish and the support is skipped. It also avoids dividing by a P_max of 0.
    const double scale = Q >= 2 ? 1.0 / P_max : 0.0;
    clk_charge(wc, 5 * static_cast<uint64_t>(m));
    // 8.4 The base inequality.
    cut_clear_inequality(base, wc);
    bool any = false;
    for (int i = 0; i < m; ++i) {
      const double w = u[i] * scale;
      if (std::fabs(w) <= 1e-10) continue;
      // The multipliers refer to rows in >= form, while the base inequality is collected in <=
      // form. An 'L' row is therefore added with w as it stands, the others with the sign
      // reversed.
      cut_add_row_multiple(base, ctx, i, wc, d->sense[i] == 'L' ? w : -w);
      any = true;
    }
    if (!any) continue;
    // 8.5 Strengthen and derive the cut.
    cut_strengthen_inequality(env, base, ctx, 3);
    int found = 0;
    int64_t found_nnz = 0;
    int best_kind = -1;
    double delta = 0, viol = 0;
    st = cut_separate_base_row(env, mip, ctx, cut_slot_cutset(manager, slot), base, 0, 0.5, 1e100, ctx->x,
                               ctx->x_incumbent, ctx->lb, ctx->ub, ctx->dual, ctx->basis, nullptr, kinds, CUT_COVER,
                               &best_kind, &delta, &viol, &found, &found_nnz);
    if (st) {
      // The error ends the loop, but the counts of cuts from earlier supports remain valid for the
      // caller.
      result = st;
      break;
    }
    *cuts_added += found;
    *nonzeros_added += found_nnz;
  }
  return finish(result);
}
