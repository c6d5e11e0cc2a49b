// sep_disjunctive: disjunctive cuts from the two branch bases of a fractional column.
#include "mip/cuts/sep_disjunctive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/tableau.h"
#include "mip/subsolve/subsolve.h"
#include "lpopt/lpopt.h"
#include "mip/branch/variable_select.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

constexpr double kInf = 1e20;
constexpr int kParamPiDense = 1017;   // hidden LP parameter: dense recomputation of the duals

inline bool is_finite_bound(double v) { return std::fabs(v) < kInf; }

// The working data of one call; every array from the environment's allocator.
struct DisjWork {
  int n = 0, m = 0, s = 0, ext = 0;   // columns, rows, slack columns, n + s
  int64_t nz = 0;
  int64_t *cbeg = nullptr;   // [ext + 1] column starts of "disjd" (slacks included)
  int32_t *cind = nullptr;   // [nz + s]
  double *cval = nullptr;    // [nz + s]
  double *obj = nullptr, *lb = nullptr, *ub = nullptr;   // [ext]
  double *rhs = nullptr;     // [m]
  char *sense = nullptr;     // [m]
  int32_t *slack_of = nullptr;   // [m] slack column of a row, -1 for an 'E' row
  double *x = nullptr;       // [ext] node point
  int32_t *stat0 = nullptr;  // [ext] node statuses
  int32_t *rstat = nullptr;  // [m] row statuses handed with a basis (all 0 for "disjd")
  int32_t *cstat_lp = nullptr;   // [n] node LP column statuses
  int32_t *rstat_lp = nullptr;   // [m] node LP row statuses
  int32_t *head = nullptr;   // [m] node basis head
  int32_t *position = nullptr, *column = nullptr;   // [m] candidates
  double *fraction = nullptr, *down = nullptr, *up = nullptr, *score = nullptr;   // [m]
  double *bobj = nullptr;    // [ext] branch objective
  int32_t *index = nullptr;  // [ext] 0 .. ext-1
  double *d[2] = {nullptr, nullptr};      // [ext] reduced costs of the branches
  int32_t *st[2] = {nullptr, nullptr};    // [ext] branch statuses
  double *q[2] = {nullptr, nullptr};      // [ext] reduced costs over the node basis
  double *y = nullptr;       // [m]
  double *alpha = nullptr;   // [ext]
  double *cut = nullptr;     // [n] structural cut coefficients
  int32_t *cut_ind = nullptr;   // [n]
  double *cut_val = nullptr;    // [n]
};

void free_work(Environment *env, DisjWork *w) {
  Allocator *a = env->allocator;
  mem_free_ptr(a, &w->cbeg);
  mem_free_ptr(a, &w->cind);
  mem_free_ptr(a, &w->cval);
  mem_free_ptr(a, &w->obj);
  mem_free_ptr(a, &w->lb);
  mem_free_ptr(a, &w->ub);
  mem_free_ptr(a, &w->rhs);
  mem_free_ptr(a, &w->sense);
  mem_free_ptr(a, &w->slack_of);
  mem_free_ptr(a, &w->x);
  mem_free_ptr(a, &w->stat0);
  mem_free_ptr(a, &w->rstat);
  mem_free_ptr(a, &w->cstat_lp);
  mem_free_ptr(a, &w->rstat_lp);
  mem_free_ptr(a, &w->head);
  mem_free_ptr(a, &w->position);
  mem_free_ptr(a, &w->column);
  mem_free_ptr(a, &w->fraction);
  mem_free_ptr(a, &w->down);
  mem_free_ptr(a, &w->up);
  mem_free_ptr(a, &w->score);
  mem_free_ptr(a, &w->bobj);
  mem_free_ptr(a, &w->index);
  for (int b = 0; b < 2; ++b) {
    mem_free_ptr(a, &w->d[b]);
    mem_free_ptr(a, &w->st[b]);
    mem_free_ptr(a, &w->q[b]);
  }
  mem_free_ptr(a, &w->y);
  mem_free_ptr(a, &w->alpha);
  mem_free_ptr(a, &w->cut);
  mem_free_ptr(a, &w->cut_ind);
  mem_free_ptr(a, &w->cut_val);
}

// Reads the node LP into the "disjd" data: matrix with slack columns,
// minimisation objective, bounds, node point and statuses.
int load_disjd(Environment *env, vrnlp *lp, DisjWork *w) {
  const int n = w->n, m = w->m;
  int st = 0;
  const int64_t nz = lp_get_numnz(env, lp, &st);
  if (st) return st;
  w->sense = mem_alloc_n<char>(env, std::max(m, 1));
  w->rhs = mem_alloc_n<double>(env, std::max(m, 1));
  w->slack_of = mem_alloc_n<int32_t>(env, std::max(m, 1));
  if (!w->sense || !w->rhs || !w->slack_of) return 1001;
  double *range = nullptr;
  if (m > 0) {
    if ((st = lp_get_sense(env, lp, w->sense, 0, m - 1))) return st;
    if ((st = lp_get_rhs(env, lp, w->rhs, 0, m - 1))) return st;
    bool ranged = false;
    for (int i = 0; i < m && !ranged; ++i) ranged = w->sense[i] == 'R';
    if (ranged) {
      range = mem_alloc_n<double>(env, m);
      if (!range) return 1001;
      if ((st = lp_get_rngval(env, lp, range, 0, m - 1))) {
        mem_free_ptr(env->allocator, &range);
        return st;
      }
      // A ranged row reads  lo <= a.x <= lo + |r|: its slack a.x - lo on [0, |r|].
      for (int i = 0; i < m; ++i)
        if (w->sense[i] == 'R') {
          w->rhs[i] += std::min(range[i], 0.0);
          range[i] = std::fabs(range[i]);
        }
    }
  }
  w->s = 0;
  for (int i = 0; i < m; ++i) w->slack_of[i] = w->sense[i] == 'E' ? -1 : n + w->s++;
  const int ext = w->ext = n + w->s;
  w->nz = nz;
  const int64_t E = std::max(ext, 1);
  w->cbeg = mem_alloc_n<int64_t>(env, E + 1);
  w->cind = mem_alloc_n<int32_t>(env, std::max<int64_t>(nz + w->s, 1));
  w->cval = mem_alloc_n<double>(env, std::max<int64_t>(nz + w->s, 1));
  w->obj = mem_alloc_n<double>(env, E);
  if (!w->lb) w->lb = mem_alloc_n<double>(env, E);
  if (!w->ub) w->ub = mem_alloc_n<double>(env, E);
  w->x = mem_alloc_n<double>(env, E);
  w->stat0 = mem_alloc_n<int32_t>(env, E);
  w->rstat = mem_alloc_n<int32_t>(env, std::max(m, 1));
  w->cstat_lp = mem_alloc_n<int32_t>(env, std::max(n, 1));
  w->rstat_lp = mem_alloc_n<int32_t>(env, std::max(m, 1));
  if (!w->cbeg || !w->cind || !w->cval || !w->obj || !w->lb || !w->ub || !w->x || !w->stat0 || !w->rstat ||
      !w->cstat_lp || !w->rstat_lp)
    return 1001;
  if (n > 0) {
    int64_t got = 0, surplus = 0;
    if ((st = lp_get_cols(env, lp, &got, w->cbeg, w->cind, w->cval, std::max<int64_t>(nz, 1), &surplus, 0, n - 1)))
      return st;
    w->cbeg[n] = got;
    if ((st = lp_get_obj(env, lp, w->obj, 0, n - 1))) return st;
    if ((st = lp_get_x(env, lp, w->x, 0, n - 1))) return st;
  }
  if (lp_get_objsen(lp) < 0)
    for (int j = 0; j < n; ++j) w->obj[j] = -w->obj[j];
  for (int i = 0; i < m; ++i) {
    const int k = w->slack_of[i];
    if (k < 0) continue;
    const int64_t p = w->cbeg[n] + (k - n);
    w->cind[p] = i;
    w->cval[p] = w->sense[i] == 'L' ? 1.0 : -1.0;
    w->cbeg[k + 1] = p + 1;
    w->obj[k] = 0;
    w->lb[k] = 0;
    w->ub[k] = (range && w->sense[i] == 'R') ? range[i] : kInf;
  }
  mem_free_ptr(env->allocator, &range);
  // Slack values at the node point.
  double *act = mem_alloc_n<double>(env, std::max(m, 1));
  if (!act) return 1001;
  for (int i = 0; i < m; ++i) act[i] = 0;
  for (int j = 0; j < n; ++j)
    for (int64_t p = w->cbeg[j]; p < w->cbeg[j + 1]; ++p) act[w->cind[p]] += w->cval[p] * w->x[j];
  for (int i = 0; i < m; ++i) {
    const int k = w->slack_of[i];
    if (k >= 0) w->x[k] = (w->rhs[i] - act[i]) * (w->sense[i] == 'L' ? 1.0 : -1.0);
  }
  mem_free_ptr(env->allocator, &act);
  if ((st = lp_get_basis(env, lp, w->cstat_lp, w->rstat_lp))) return st;
  for (int j = 0; j < n; ++j) w->stat0[j] = w->cstat_lp[j];
  for (int i = 0; i < m; ++i) {
    // Every row of "disjd" is an equality: its logical stays basic only where
    // the node basis has an equality row's logical basic.
    w->rstat[i] = (w->slack_of[i] < 0 && w->rstat_lp[i] == 1) ? 1 : 0;
    const int k = w->slack_of[i];
    if (k < 0) continue;
    // A nonbasic ranged row's slack sits at whichever end its value is nearer.
    if (w->rstat_lp[i] == 1) w->stat0[k] = 1;
    else w->stat0[k] = (w->ub[k] < kInf && w->x[k] > 0.5 * w->ub[k]) ? 2 : 0;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(4 * nz + 9 * static_cast<int64_t>(n) + 8 * w->s + 4 * m + 6 * w->s));
  return 0;
}

// The bound of variable k in branch b (0 down, 1 up) on the side a
// coefficient sign asks for: the lower bound for a positive, the upper for a
// negative coefficient.
inline double branch_bound(const DisjWork *w, int b, int k, int j, double f, double c, double coef) {
  double l = w->lb[k], u = w->ub[k];
  if (k == j) {
    if (b == 0) u = f;
    else l = c;
  }
  return coef > 0 ? l : u;
}

// The cut of one candidate from the two optimal branches.  1 and the cut in
// w->cut_ind / cut_val (*count entries, 'L' sense, *rhs) when it is violated
// by the node point; 0 when the candidate gives none; <0 for a status.
int build_cut(Environment *env, vrnlp *lp, DisjWork *w, int j, double f, double c, int *count, double *rhs_out,
              int *status) {
  const int n = w->n, m = w->m, ext = w->ext;
  WorkCounter *wc = env_counter(env);
  *status = 0;
  double rhs_b[2], h[2];
  int64_t units = 0;
  for (int b = 0; b < 2; ++b) {
    double *d = w->d[b];
    const int32_t *S = w->st[b];
    // Reduced costs cleaned to the signs of their statuses; the inequality
    // d.x >= sum d_k (active bound of k) then holds on the whole box of the branch.
    double beta = 0;
    for (int k = 0; k < ext; ++k) {
      const int s = S[k];
      if (s == 1 || s == 3) d[k] = 0;
      else if (s == 0) d[k] = std::max(d[k], 0.0);
      else d[k] = std::min(d[k], 0.0);
      if (d[k] == 0) continue;
      const double bd = branch_bound(w, b, k, j, f, c, d[k]);
      if (!is_finite_bound(bd)) return 0;
      beta += d[k] * bd;
    }
    // Row multipliers from the node basis: y' B0 = d on the node's basic variables.
    for (int p = 0; p < m; ++p) {
      const int v = w->head[p];
      w->y[p] = v >= 0 ? d[v] : (w->slack_of[-1 - v] >= 0 ? d[w->slack_of[-1 - v]] : 0.0);
    }
    if (int st = opt_btran(env, lp, w->y)) {
      *status = st;
      return -1;
    }
    double *qb = w->q[b];
    double yb = 0;
    for (int i = 0; i < m; ++i) yb += w->y[i] * w->rhs[i];
    for (int k = 0; k < ext; ++k) {
      double a = d[k];
      for (int64_t p = w->cbeg[k]; p < w->cbeg[k + 1]; ++p) a -= w->y[w->cind[p]] * w->cval[p];
      qb[k] = a;
    }
    units += 3 * (w->nz + w->s) + 2 * m;
    // q.x >= beta - y.b on the branch; its gap at the node point.
    rhs_b[b] = beta - yb;
    double qx = 0;
    for (int k = 0; k < ext; ++k) qx += qb[k] * w->x[k];
    h[b] = rhs_b[b] - qx;
    if (!(h[b] > 1e-7 * (1.0 + std::fabs(rhs_b[b])))) {
      clk_charge(wc, static_cast<uint64_t>(units));
      return 0;
    }
  }
  // The disjunction over the node's nonbasic variables.
  double *alpha = w->alpha;
  for (int k = 0; k < ext; ++k) {
    alpha[k] = 0;
    const int s = w->stat0[k];
    if (s == 1) continue;
    const double a1 = w->q[0][k] / h[0], a2 = w->q[1][k] / h[1];
    if (s == 0) alpha[k] = std::max(a1, a2);
    else if (s == 2) alpha[k] = std::min(a1, a2);
    else if (std::fabs(a1 - a2) <= 1e-12) alpha[k] = a1;
    else return 0;
  }
  // The right-hand side each branch allows: alpha - q/h is bounded by that
  // branch's box (the node's basic variables included, j with its branch bound).
  double beta = 1e300;
  for (int b = 0; b < 2; ++b) {
    double r = rhs_b[b] / h[b];
    for (int k = 0; k < ext; ++k) {
      const double e = alpha[k] - w->q[b][k] / h[b];
      if (e == 0) continue;
      const double bd = branch_bound(w, b, k, j, f, c, e);
      if (!is_finite_bound(bd)) {
        if (std::fabs(e) > 1e-12) return 0;
        continue;
      }
      r += e * bd;
    }
    beta = std::min(beta, r);
  }
  // Slack columns back into their rows: s_i = (b_i - a_i x) / e_i.
  double *cut = w->cut;
  for (int k = 0; k < n; ++k) cut[k] = alpha[k];
  for (int i = 0; i < m; ++i) {
    const int k = w->slack_of[i];
    if (k < 0 || alpha[k] == 0) continue;
    const double t = alpha[k] * (w->sense[i] == 'L' ? 1.0 : -1.0);
    beta -= t * w->rhs[i];
  }
  for (int jj = 0; jj < n; ++jj) {
    double a = cut[jj];
    for (int64_t p = w->cbeg[jj]; p < w->cbeg[jj + 1]; ++p) {
      const int i = w->cind[p];
      const int k = w->slack_of[i];
      if (k >= 0 && alpha[k] != 0) a -= alpha[k] * (w->sense[i] == 'L' ? 1.0 : -1.0) * w->cval[p];
    }
    cut[jj] = a;
  }
  units += 6 * static_cast<int64_t>(ext) + 3 * w->nz;
  clk_charge(wc, static_cast<uint64_t>(units));
  // alpha.x >= beta as an 'L' cut, scaled by its largest coefficient; tiny
  // coefficients go to their bounds (the cut is refused when one has none).
  double big = 0;
  for (int k = 0; k < n; ++k) big = std::max(big, std::fabs(cut[k]));
  if (!(big >= 1e-5) || !std::isfinite(beta)) return 0;
  double rhs = -beta / big;
  int cnt = 0;
  double act = 0;
  for (int k = 0; k < n; ++k) {
    const double a = -cut[k] / big;
    if (a == 0) continue;
    if (std::fabs(a) <= 1e-10) {
      const double bd = a > 0 ? w->lb[k] : w->ub[k];
      if (!is_finite_bound(bd)) return 0;
      rhs -= a * bd;
      continue;
    }
    if (std::fabs(a) < 1e-8) return 0;
    w->cut_ind[cnt] = k;
    w->cut_val[cnt++] = a;
    act += a * w->x[k];
  }
  if (cnt == 0 || !std::isfinite(rhs)) return 0;
  if (act - rhs < 1e-5) return 0;
  *count = cnt;
  *rhs_out = rhs;
  return 1;
}

}  // namespace

int cut_separate_disjunctive(Environment *env, vrnlp *, vrnlp *problem, vrnlp *lp, MipObject *mip,
                             MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                             int64_t max_nnz, int, int *out_cuts, int64_t *out_nnz) {
  int produced = 0, status = 0;
  int64_t nnz_added = 0;
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  // The branch solves run with the dense dual recomputation off and a
  // tighter optimality tolerance; both come back on every exit.
  CutIntParamRestore keep_pi(env, kParamPiDense);
  CutDoubleParamRestore keep_opt(env, VRN_PARAM_EPOPT);
  prm_set_int(env, kParamPiDense, 0);
  if (keep_opt.ok && keep_opt.saved > 1e-9) prm_set_double(env, VRN_PARAM_EPOPT, std::max(0.01 * keep_opt.saved, 1e-9));
  if (max_cuts < 1 || max_nnz < 1 || !lp || !ctx) return 0;
  if (lp_is_qp(lp) || lp_is_qcp(lp)) return 0;
  if (!lp_is_optimal(lp) || !lp_has_lp_simplex_status(lp)) return 0;
  if ((status = spx_setup_from_basis(env, lp, 1, 1))) return status;
  SeparationContext *caller = ctx, *own = nullptr;
  if ((status = cut_tableau_context(env, problem, lp, mip, search, caller, &ctx, &own))) return status;
  struct OwnClose {
    Environment *env;
    SeparationContext **c;
    ~OwnClose() {
      if (*c) cut_free_sep_context(env, c);
    }
  } own_closer{env, &own};
  DisjWork w;
  w.n = lp_get_numcols(env, lp);
  w.m = lp_get_numrows(env, lp);
  if (w.n != ctx->ncols || w.m < 1) return 0;
  auto finish = [&](int st) {
    free_work(env, &w);
    if (out_cuts) *out_cuts = produced;
    if (out_nnz) *out_nnz = nnz_added;
    if (st == 11) st = (mip && mip_incumbent_exists(mip_get_incumbent_holder(mip), nullptr)) ? 107 : 108;
    else if (st == 25) st = (mip && mip_incumbent_exists(mip_get_incumbent_holder(mip), nullptr)) ? 131 : 132;
    else if (st == 114 && mip && mip_incumbent_exists(mip_get_incumbent_holder(mip), nullptr)) st = 113;
    return st;
  };
  // Bounds of the node that are tighter than the global ones would make the
  // branches' inequalities local: no cuts then.  (Read before anything else
  // is built; "disjd" keeps room for its slack columns behind them.)
  {
    const int64_t E = static_cast<int64_t>(w.n) + w.m + 1;
    w.lb = mem_alloc_n<double>(env, E);
    w.ub = mem_alloc_n<double>(env, E);
    if (!w.lb || !w.ub) return finish(1001);
    if ((status = lp_get_lb(env, lp, w.lb, 0, w.n - 1)) || (status = lp_get_ub(env, lp, w.ub, 0, w.n - 1)))
      return finish(status);
    if (mip && mip->lower_bounds && mip->upper_bounds) {
      for (int k = 0; k < w.n; ++k)
        if (w.lb[k] > mip->lower_bounds[k] || w.ub[k] < mip->upper_bounds[k]) return finish(0);
    }
  }
  if ((status = load_disjd(env, lp, &w))) return finish(status);
  const int n = w.n, m = w.m, ext = w.ext;
  // Rank: one above the cuts installed in the node LP.
  int rank = 1;
  if (mip && pool) {
    for (int k = 0; k < m - mip->row_count; ++k) rank = std::max(rank, cut_active_rank(env, pool, k) + 1);
  }
  const int64_t M = std::max(m, 1), E = std::max(ext, 1);
  w.head = mem_alloc_n<int32_t>(env, M);
  w.position = mem_alloc_n<int32_t>(env, M);
  w.column = mem_alloc_n<int32_t>(env, M);
  w.fraction = mem_alloc_n<double>(env, M);
  w.down = mem_alloc_n<double>(env, M);
  w.up = mem_alloc_n<double>(env, M);
  w.score = mem_alloc_n<double>(env, M);
  w.y = mem_alloc_n<double>(env, M);
  w.bobj = mem_alloc_n<double>(env, E);
  w.index = mem_alloc_n<int32_t>(env, E);
  w.alpha = mem_alloc_n<double>(env, E);
  w.cut = mem_alloc_n<double>(env, std::max(n, 1));
  w.cut_ind = mem_alloc_n<int32_t>(env, std::max(n, 1));
  w.cut_val = mem_alloc_n<double>(env, std::max(n, 1));
  for (int b = 0; b < 2; ++b) {
    w.d[b] = mem_alloc_n<double>(env, E);
    w.st[b] = mem_alloc_n<int32_t>(env, E);
    w.q[b] = mem_alloc_n<double>(env, E);
  }
  if (!w.head || !w.position || !w.column || !w.fraction || !w.down || !w.up || !w.score || !w.y || !w.bobj ||
      !w.index || !w.alpha || !w.cut || !w.cut_ind || !w.cut_val || !w.d[0] || !w.d[1] || !w.st[0] || !w.st[1] ||
      !w.q[0] || !w.q[1])
    return finish(1001);
  for (int k = 0; k < ext; ++k) w.index[k] = k;
  const MipParamValues *P = env->mip_params;
  int count = 0;
  if ((status = cut_tableau_fractional_basics(env, lp, ctx, std::max(P->epint, 1e-9), w.head, w.position, w.column,
                                              w.fraction, &count)))
    return finish(status);
  if (count == 0) return finish(0);
  if ((status = opt_get_basis_head(env, lp, w.head, nullptr))) return finish(status);
  for (int k = 0; k < count; ++k) w.down[k] = w.up[k] = 0;
  if ((status = brn_degradation_estimates(env, lp, nullptr, count, w.position, w.fraction, w.down, P->epint, w.up)))
    return finish(status);
  for (int k = 0; k < count; ++k)
    w.score[k] = 100.0 * std::min(w.down[k], w.up[k]) + std::max(w.down[k], w.up[k]);
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(count));
  IncumbentHolder *holder = mip ? mip_get_incumbent_holder(mip) : nullptr;
  double z0 = 0;
  lp_get_objval(env, lp, &z0);
  z0 *= lp_get_objsen(lp) < 0 ? -1.0 : 1.0;
  double gap = std::min((holder ? mip_get_cutoff(env, holder) : 1e75) - z0, 1e37);
  // A node LP whose bound reaches the cutoff closes the node by itself:
  // only the sides no column can reach (infinite penalties) move bounds.
  if (gap <= 0) gap = 1e75;
  // "disjd" in a child environment under the node's own LP settings (a copy
  // of them): rows all equalities.
  CutAuxLp aux;
  if ((status = cut_open_aux_lp(env, MIP_SUB_ENV_COPY, 1e75, "disjd", &aux))) return finish(status);
  struct AuxClose {
    Environment *env;
    CutAuxLp *aux;
    ~AuxClose() { cut_close_aux_lp(env, aux); }
  } closer{env, &aux};
  {
    char *esense = mem_alloc_n<char>(env, M);
    if (!esense) return finish(1001);
    for (int i = 0; i < m; ++i) esense[i] = 'E';
    status = lp_new_rows(aux.child, aux.lp, m, w.rhs, esense, nullptr, nullptr);
    mem_free_ptr(env->allocator, &esense);
    if (status) return finish(status);
    if ((status = lp_add_cols(aux.child, aux.lp, ext, w.cbeg[ext], w.obj, w.cbeg, w.cind, w.cval, w.lb, w.ub,
                              nullptr)))
      return finish(status);
    if ((status = lp_prepare_query(aux.child, aux.lp))) return finish(status);
  }
  SparseInequality *tab = nullptr;
  if ((status = cut_create_inequality(env, &tab, ctx))) return finish(status);
  struct IneqClose {
    Environment *env;
    SparseInequality **q;
    ~IneqClose() { cut_free_inequality(env, q); }
  } tab_closer{env, &tab};
  const char *ctype = ctx->ctype;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  double last_line = 0;
  const int total = std::min(count, 100);
  WorkCounter *wc = env_counter(env);
  for (int picks = 0; picks < total;) {
    if (produced >= max_cuts || nnz_added >= max_nnz) break;
    if ((status = cut_pass_checkpoint(env, &sw, &last_line, "disjunctive candidates", picks, total))) break;
    const int best = cut_take_best_candidate(w.score, count, wc);
    if (best < 0) break;
    const int j = w.column[best];
    const double v = w.x[j], f = std::floor(v), c = std::ceil(v);
    const int pick = picks++;
    if (w.lb[j] > f || c > w.ub[j] || f == c) continue;
    // Penalty tightening (a penalty of 0 carries no information).
    if ((w.up[best] > 0 && w.up[best] >= gap) || (w.down[best] > 0 && w.down[best] >= gap)) {
      if (mip && mip->lower_bounds && mip->upper_bounds) {
        thr_rwlock_write(env, &mip->lock);
        if (w.up[best] > 0 && w.up[best] >= gap) cut_lower_upper_bound(ctx, mip->upper_bounds, j, f);
        if (w.down[best] > 0 && w.down[best] >= gap) cut_raise_lower_bound(ctx, mip->lower_bounds, j, c);
        if (caller != ctx) {
          caller->lb[j] = std::max(caller->lb[j], ctx->lb[j]);
          caller->ub[j] = std::min(caller->ub[j], ctx->ub[j]);
        }
        thr_rwlock_unlock(&mip->lock);
      }
      ++produced;
      continue;
    }
    // The branch objective: the node objective first (and for the second
    // and third picks of a general integer), else the distance of the
    // tableau row's nonbasic variables from the node vertex.
    bool plain = pick == 0 || ((pick == 1 || pick == 2) && ctype[j] != 'B');
    if (!plain) {
      int trank = 1, usable = 0;
      if ((status = cut_tableau_base_row(env, lp, ctx, w.position[best], j, w.y, tab, &trank, &usable, nullptr)))
        break;
      if (!usable || ctx->nrows != m) {
        plain = true;
      } else {
        for (int k = 0; k < ext; ++k) w.bobj[k] = 0;
        const int32_t *ind = cut_inequality_indices(tab);
        const double *val = cut_inequality_values(tab);
        const int nz = cut_inequality_nnz(tab);
        for (int q = 0; q < nz; ++q) {
          const int ck = ind[q];
          // A context slack n + i is the "disjd" slack of row i (same sign).
          const int k = ck < n ? ck : w.slack_of[ck - n];
          if (k < 0) continue;
          const int s0 = w.stat0[k];
          // Every nonbasic variable that moves x_j: each branch pays for
          // its distance from the node vertex.
          if (!((s0 == 0 || s0 == 2) && std::fabs(val[q]) > 1e-10)) continue;
          w.bobj[k] = s0 == 0 ? 1.0 : -1.0;
        }
        clk_charge(wc, static_cast<uint64_t>(3 * nz + 2 * ext));
      }
    }
    if (plain) std::memcpy(w.bobj, w.obj, sizeof(double) * static_cast<size_t>(ext));
    if ((status = lp_chg_obj(aux.child, aux.lp, ext, w.index, w.bobj))) break;
    bool give_up = false, stop = false;
    for (int b = 0; b < 2 && !give_up && !stop; ++b) {
      const int jj = j;
      const char lu[2] = {'L', 'U'};
      const double bd[2] = {b == 0 ? f - 1 : c, b == 0 ? f : c + 1};
      const int ji[2] = {jj, jj};
      if ((status = lp_chg_bounds(aux.child, aux.lp, 2, ji, lu, bd))) break;
      if ((status = lp_copy_basis(aux.child, aux.lp, w.stat0, w.rstat))) break;
      if (int st = env_check_termination(env)) {
        status = env_map_stop_status_to_mip(st);
        break;
      }
      if ((status = opt_dual_internal(aux.child, aux.lp, nullptr))) break;
      const int stat = lp_get_stat(aux.lp);
      if (stat == 1) {
        if (!lp_has_basis(aux.lp)) {
          status = 1262;
          break;
        }
        if ((status = lp_get_dj(aux.child, aux.lp, w.d[b], 0, ext - 1))) break;
        // The node LP's row statuses are no longer needed: they take the branch's.
        if ((status = lp_get_basis(aux.child, aux.lp, w.st[b], w.rstat_lp))) break;
      }
      const double back[2] = {w.lb[jj], w.ub[jj]};
      if ((status = lp_chg_bounds(aux.child, aux.lp, 2, ji, lu, back))) break;
      if (stat == 3) {
        // The branch holds no point: the column leaves that side for good.
        if (mip && mip->lower_bounds && mip->upper_bounds) {
          thr_rwlock_write(env, &mip->lock);
          if (b == 0) cut_raise_lower_bound(ctx, mip->lower_bounds, jj, c);
          else cut_lower_upper_bound(ctx, mip->upper_bounds, jj, f);
          if (caller != ctx) {
            caller->lb[jj] = std::max(caller->lb[jj], ctx->lb[jj]);
            caller->ub[jj] = std::min(caller->ub[jj], ctx->ub[jj]);
          }
          thr_rwlock_unlock(&mip->lock);
        }
        ++produced;
        give_up = true;
      } else if (stat == 1) {
        if (w.st[b][jj] != (b == 0 ? 2 : 0)) give_up = true;
      } else if (stat == 2) {
        give_up = true;
      } else {
        stop = true;
      }
    }
    if (status || stop) break;
    if (give_up) continue;
    int cnt = 0;
    double rhs = 0;
    int bst = 0;
    const int got = build_cut(env, lp, &w, j, f, c, &cnt, &rhs, &bst);
    if (got < 0) {
      status = bst;
      break;
    }
    if (got == 0) continue;
    int dup = 0, pos = -1, rej = 0;
    if ((status = cut_add_to_slot(env, pool, slot, CUT_DISJ, rank, cnt, 'L', rhs, 1e75, w.cut_ind, w.cut_val, &dup,
                                  &pos, &rej)))
      break;
    if (!dup && !rej) {
      ++produced;
      nnz_added += cnt;
    }
  }
  clk_charge(wc, 16);
  return finish(status);
}
