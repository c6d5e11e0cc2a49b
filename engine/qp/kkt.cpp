// kkt: the KKT problem "qpkkt" of a QP (its layout: qp/kkt.h).
//
// The problem is built column by column from the unscaled QP:
//   x_j:  A's column j as stored, then one entry -sigma q_kj in stationarity
//         row m + k per stored entry (k, j) of Q's column j;
//   s_i:  rho_i in row i;
//   y_i:  a_ij in stationarity row m + j for j ascending, then rho_i in slack
//         row m + n + i;
//   d_j:  1 in row m + j;   t_i: 1 in row m + n + i.
// All rows are equalities; the objective is zero and keeps the QP's sense.
// The problem is taken out of the environment's object list: only the
// QpData that owns it frees it.
#include "qp/kkt.h"

#include <cstring>

#include "files/files.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t kMaxInt64 = INT64_MAX;

// The arrays handed to the problem constructor; whatever it did not take
// over is freed by the destructor.
struct KktArrays {
  Environment *env;
  char *name = nullptr;
  double *obj = nullptr, *rhs = nullptr, *lb = nullptr, *ub = nullptr, *matval = nullptr;
  char *sense = nullptr;
  int64_t *matbeg = nullptr;
  int32_t *matcnt = nullptr, *matind = nullptr;
  // The column form of a separable Q (its diagonal), or null.
  int64_t *qbeg = nullptr;
  int32_t *qcnt = nullptr, *qind = nullptr;
  double *rho = nullptr;  // the slack sign of each row
  explicit KktArrays(Environment *e) : env(e) {}
  ~KktArrays() {
    mem_free_env(env, &name); mem_free_env(env, &obj); mem_free_env(env, &rhs); mem_free_env(env, &lb);
    mem_free_env(env, &ub); mem_free_env(env, &matval); mem_free_env(env, &sense); mem_free_env(env, &matbeg);
    mem_free_env(env, &matcnt); mem_free_env(env, &matind); mem_free_env(env, &qbeg); mem_free_env(env, &qcnt);
    mem_free_env(env, &qind); mem_free_env(env, &rho);
  }
  KktArrays(const KktArrays &) = delete;
  KktArrays &operator=(const KktArrays &) = delete;
};

// The sign of row i's slack in its primal row: -1 for a 'G' row and for an
// 'R' row whose range column's value is not positive, +1 otherwise.
double slack_sign(char sense, double range_value) {
  if (sense == 'G') return -1.0;
  if (sense == 'R') return range_value > 0 ? 1.0 : -1.0;
  return 1.0;
}

}  // namespace

int qp_build_kkt_problem(Environment *env, vrnlp *qp) {
  QpData *qd = qp->qp;
  ProblemData *d = qp->data;
  WorkCounter *wc = env_counter(env);
  const int n = d->ncols, m = d->nrows;

  // Size checks: the column and row counts and the entry count must fit.
  if (n >= (1 << 30) || m > 715827882 || 2 * static_cast<int64_t>(n) > INT32_MAX - 3 * static_cast<int64_t>(m))
    return VRNERR_NO_MEMORY;
  int64_t nnz_a = 0;
  for (int j = 0; j < n; ++j) nnz_a += d->matcnt[j];
  clk_charge(wc, static_cast<uint64_t>(n));
  QMatrix *q = qd->q;
  const bool separable = !q || q->separable;
  int64_t nnz_q = 0;
  if (separable) {
    if (q)
      for (int j = 0; j < n; ++j)
        if (q->diag[j] != 0.0) ++nnz_q;
  } else {
    for (int j = 0; j < n; ++j) nnz_q += q->cnt[j];
  }
  clk_charge(wc, static_cast<uint64_t>(n));
  const int64_t e_rows = nnz_a + m;
  if (e_rows > (int64_t{1} << 62) - 1 || nnz_q > kMaxInt64 - 2 * e_rows ||
      static_cast<int64_t>(n) + m > kMaxInt64 - 2 * e_rows - nnz_q)
    return VRNERR_NO_MEMORY;

  qp_free_kkt_problem(env, qp);
  if (lp_is_scaled(qp)) lp_unscale_temporarily(env, qp);

  KktArrays a(env);
  const int64_t ncols = 2 * static_cast<int64_t>(n) + 3 * static_cast<int64_t>(m);
  const int64_t nrows = n + 2 * static_cast<int64_t>(m);
  const int64_t nz = 2 * nnz_a + nnz_q + n + 3 * static_cast<int64_t>(m);
  const int64_t nzspace = nz + 1;

  // Q's columns: the stored form, or a column form made from the diagonal.
  const int64_t *qbeg = nullptr;
  const int32_t *qcnt = nullptr, *qind = nullptr;
  const double *qval = nullptr;
  if (!separable) {
    qbeg = q->beg;
    qcnt = q->cnt;
    qind = q->ind;
    qval = q->val;
  } else if (q) {
    a.qbeg = mem_alloc_n<int64_t>(env, n);
    a.qcnt = mem_alloc_n<int32_t>(env, n);
    a.qind = mem_alloc_n<int32_t>(env, n);
    if (!a.qbeg || !a.qcnt || !a.qind) return VRNERR_NO_MEMORY;
    for (int j = 0; j < n; ++j) {
      a.qbeg[j] = j;
      a.qind[j] = j;
      a.qcnt[j] = q->diag[j] != 0.0 ? 1 : 0;
    }
    clk_charge(wc, 3u * static_cast<uint64_t>(n));
    qbeg = a.qbeg;
    qcnt = a.qcnt;
    qind = a.qind;
    qval = q->diag;  // entry (j, j) of column j sits at slot j
  }

  a.obj = mem_alloc_n<double>(env, ncols + 1);
  a.rhs = mem_alloc_n<double>(env, nrows + 1);
  a.sense = mem_alloc_n<char>(env, nrows + 1);
  a.matbeg = mem_alloc_n<int64_t>(env, ncols + 1);
  a.matcnt = mem_alloc_n<int32_t>(env, ncols + 1);
  a.matind = mem_alloc_n<int32_t>(env, nzspace);
  a.matval = mem_alloc_n<double>(env, nzspace);
  a.lb = mem_alloc_n<double>(env, ncols + 1);
  a.ub = mem_alloc_n<double>(env, ncols + 1);
  a.name = mem_alloc_n<char>(env, 6);
  a.rho = mem_alloc_n<double>(env, m);
  if (!a.rho || !a.obj || !a.rhs || !a.sense || !a.matbeg || !a.matcnt || !a.matind || !a.matval || !a.lb ||
      !a.ub || !a.name)
    return VRNERR_NO_MEMORY;
  std::memcpy(a.name, "qpkkt", 6);

  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  // Column offsets of the blocks.
  const int xs = 0, ss = n, ys = n + m, ds = n + 2 * m, ts = 2 * n + 2 * m;
  // Row offsets of the blocks.
  const int stat = m, slackrow = m + n;

  // Senses, right-hand sides, objective.
  for (int64_t r = 0; r < nrows; ++r) a.sense[r] = 'E';
  for (int i = 0; i < m; ++i) {
    a.rhs[i] = d->rhs[i];
    a.rhs[slackrow + i] = 0.0;
  }
  for (int j = 0; j < n; ++j) a.rhs[stat + j] = sigma * d->obj[j];
  for (int64_t k = 0; k < ncols; ++k) a.obj[k] = 0.0;
  clk_charge(wc, 2u * static_cast<uint64_t>(nrows) + static_cast<uint64_t>(ncols));

  // Bounds: x as the QP's, slacks by their row's sense, the rest free.  The
  // range columns n .. ncols_ext - 1 belong to the ranged rows in row order;
  // each carries one entry, in its row.
  for (int j = 0; j < n; ++j) {
    a.lb[xs + j] = d->lb[j];
    a.ub[xs + j] = d->ub[j];
  }
  for (int i = 0; i < m; ++i) {
    a.lb[ss + i] = 0.0;
    a.ub[ss + i] = d->sense[i] == 'E' ? 0.0 : kInf;
  }
  double *rho = a.rho;
  for (int i = 0; i < m; ++i) {
    rho[i] = slack_sign(d->sense[i], 0.0);
    // A ranged row whose range column the problem does not hold yet: the
    // column would hold -1, so the slack spans the range value from 0.
    if (d->sense[i] == 'R' && d->rngval) {
      const double r = d->rngval[i];
      a.lb[ss + i] = r > 0 ? 0.0 : r;
      a.ub[ss + i] = r > 0 ? r : 0.0;
    }
  }
  for (int k = n; k < d->ncols_ext; ++k) {
    if (d->matcnt[k] < 1) continue;
    const int64_t p = d->matbeg[k];
    const int i = d->matind[p];
    if (i < 0 || i >= m || d->sense[i] != 'R') continue;
    rho[i] = slack_sign('R', d->matval[p]);
    a.lb[ss + i] = d->lb[k];
    a.ub[ss + i] = d->ub[k];
  }
  for (int64_t k = ys; k < ncols; ++k) {
    a.lb[k] = -kInf;
    a.ub[k] = kInf;
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(ncols) + static_cast<uint64_t>(d->ncols_ext - n));

  // Column counts; y_i gets the entries of A's row i, counted by a pass over A.
  for (int j = 0; j < n; ++j) a.matcnt[xs + j] = d->matcnt[j] + (qcnt ? qcnt[j] : 0);
  for (int i = 0; i < m; ++i) {
    a.matcnt[ss + i] = 1;
    a.matcnt[ys + i] = 1;
    a.matcnt[ts + i] = 1;
  }
  for (int j = 0; j < n; ++j) a.matcnt[ds + j] = 1;
  for (int j = 0; j < n; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++a.matcnt[ys + d->matind[p]];
  clk_charge(wc, static_cast<uint64_t>(ncols) + static_cast<uint64_t>(nnz_a));

  // Begins: running sums of the counts.
  int64_t run = 0;
  for (int64_t k = 0; k < ncols; ++k) {
    a.matbeg[k] = run;
    run += a.matcnt[k];
  }
  clk_charge(wc, static_cast<uint64_t>(ncols));

  // x columns: A's entries, then -sigma Q in the stationarity rows.
  for (int j = 0; j < n; ++j) {
    int64_t t = a.matbeg[xs + j];
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p, ++t) {
      a.matind[t] = d->matind[p];
      a.matval[t] = d->matval[p];
    }
    if (qcnt)
      for (int64_t p = qbeg[j]; p < qbeg[j] + qcnt[j]; ++p, ++t) {
        a.matind[t] = stat + qind[p];
        a.matval[t] = -sigma * qval[p];
      }
  }
  clk_charge(wc, static_cast<uint64_t>(nnz_a + nnz_q) + static_cast<uint64_t>(n));
  // s columns.
  for (int i = 0; i < m; ++i) {
    a.matind[a.matbeg[ss + i]] = i;
    a.matval[a.matbeg[ss + i]] = rho[i];
  }
  // y columns: each a_ij appended to column y_i through a moving cursor (the
  // begins serve as cursors and are moved back afterwards), then the entry
  // of the slack row.
  int64_t *cursor = a.matbeg + ys;
  for (int j = 0; j < n; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int i = d->matind[p];
      a.matind[cursor[i]] = stat + j;
      a.matval[cursor[i]] = d->matval[p];
      ++cursor[i];
    }
  for (int i = 0; i < m; ++i) {
    a.matind[cursor[i]] = slackrow + i;
    a.matval[cursor[i]] = rho[i];
    cursor[i] -= a.matcnt[ys + i] - 1;
  }
  clk_charge(wc, static_cast<uint64_t>(nnz_a) + 3u * static_cast<uint64_t>(m));
  // d and t columns.
  for (int j = 0; j < n; ++j) {
    a.matind[a.matbeg[ds + j]] = stat + j;
    a.matval[a.matbeg[ds + j]] = 1.0;
  }
  for (int i = 0; i < m; ++i) {
    a.matind[a.matbeg[ts + i]] = slackrow + i;
    a.matval[a.matbeg[ts + i]] = 1.0;
  }
  clk_charge(wc, static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(m));

  // Construct the problem, unscaled: the scaling parameter is off for the call.
  LpParams *params = env->lp_params;
  const int32_t scaind = params->scaind;
  params->scaind = -1;
  int st = 0;
  vrnlp *kkt = lp_build_problem(env, &st, &a.name, static_cast<int>(ncols), static_cast<int>(nrows), d->objsen,
                                &a.obj, &a.rhs, &a.sense, &a.matbeg, &a.matcnt, &a.matind, &a.matval, &a.lb,
                                &a.ub, nullptr, nullptr, nullptr, nullptr, nullptr, static_cast<int>(ncols + 1),
                                static_cast<int>(nrows + 1), nzspace, 0, 0, nullptr);
  params->scaind = scaind;
  if (!kkt) return st ? st : VRNERR_NO_MEMORY;

  env_unregister_object(env, ENV_OBJ_PROBLEM, kkt);
  kkt->data->objoffset = d->objoffset;
  kkt->probtype = qp->probtype;
  auto *layout = static_cast<KktLayout *>(mem_calloc(env->allocator, 1, sizeof(KktLayout)));
  if (!layout) {
    lp_free_problem(env, &kkt);
    return VRNERR_NO_MEMORY;
  }
  layout->n = n;
  layout->m = m;
  layout->pairs = n + m;
  layout->dual_offset = n + 2 * m;
  layout->bounds_current = 1;
  layout->qpos = q ? q->pos : nullptr;
  layout->primal_scale = 1.0;
  layout->objective_scale = 1.0;
  kkt->qp_aux = layout;
  qd->kkt = kkt;

  // On request the KKT problem is written to a file, off the deterministic count.
  const char *file = env->qp_params ? env->qp_params->kkt_problem_file : nullptr;
  if (file && file[0]) {
    clk_push_counter(env->counters, clk_get_default_counter());
    st = io_write_problem_file(env, kkt, file, nullptr);
    clk_pop_counter(env->counters);
    return st;
  }
  return 0;
}
