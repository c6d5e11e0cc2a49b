// start: the starting basis of the QP simplex on a KKT problem.
//
// A starting basis is complementary: for every pair (a primal pair column k,
// x or a row slack, and its reduced cost D + k) exactly one member is basic,
// and every row dual is basic, which gives n + 2m basic columns, the KKT row
// count.  In order of preference it is the basis the KKT problem still holds,
// the QP's own basis (advanced start), the basis of the auxiliary LP "qstart"
// (the QP's linear part, kind 1 only, solved by the LP simplex or, for a
// network start, by the network optimizer), or a crash: from the bounds for
// kind 1, from the bounds and the one-dimensional minimiser on the diagonal of
// Q for kind 2.
#include "qp/kkt.h"

#include <cmath>
#include <cstring>

#include "lpopt/lpopt.h"
#include "lu/lu.h"
#include "problem/problem.h"
#include "qp/state.h"
#include "runtime/runtime.h"

namespace {

struct Blocks {
  int n, m, P, D, ncols;
};

// Repairs the status of a nonbasic primal pair column against its KKT bounds
// (magnitude 1e20 is infinite).
int repaired_status(int st, double l, double u) {
  const bool lfin = l > -kInf, ufin = u < kInf;
  if (st == 1) return 1;
  if (!lfin && !ufin) return 3;
  if (st == 0 && !lfin) return 2;
  if (st == 2 && !ufin) return 0;
  if (st == 3) return lfin ? 0 : 2;
  return st;
}

// The QP's basis (its start record) in the KKT problem: a pair column takes
// the QP status of its column or row, its reduced cost the complement; the
// row duals are basic.
void map_qp_basis(const vrnlp *qp, const vrnlp *kkt, const Blocks &b, int *cstat, WorkCounter *wc) {
  const StartRecord *sr = qp->start;
  const ProblemData *k = kkt->data;
  for (int q = 0; q < b.P; ++q) {
    int st = q < b.n ? sr->cstat[q] : sr->rstat[q - b.n];
    if (st < 0 || st > 3) st = 0;
    if (st != 1) st = repaired_status(st, k->lb[q], k->ub[q]);
    cstat[q] = st;
    cstat[b.D + q] = st == 1 ? 3 : 1;
  }
  for (int c = b.P; c < b.D; ++c) cstat[c] = 1;
  clk_charge(wc, 4u * static_cast<uint64_t>(b.P) + static_cast<uint64_t>(b.m));
}

// Solves the QP's linear part, "qstart", with the LP simplex (a zero
// objective with the crash switch at 1: then only a feasible basis of the
// constraints is asked for) or, for a network start, with the network
// optimizer finished by the primal simplex on the QP's linear objective, and
// stores its basis in the QP; 1 when the QP then holds that basis.  Every
// failure is silent; the parameters changed for the solve are restored and
// the auxiliary problem freed on every path.
int solve_auxiliary_lp(Environment *env, vrnlp *qp, int network) {
  LpParams *prm = env->lp_params;
  if (lp_is_scaled(qp)) lp_unscale_temporarily(env, qp);
  const ProblemData *d = qp->data;
  const int n = d->ncols, m = d->nrows;
  const bool zero_objective = prm->craind == 1 && !network;
  double *obj = mem_alloc_n<double>(env, n);
  int *cs = mem_alloc_n<int>(env, n);
  int *rs = mem_alloc_n<int>(env, m);
  int ok = 0;
  int st = 0;
  vrnlp *aux = nullptr;
  if (obj && cs && rs) aux = lp_create_problem(env, &st, "qstart");
  if (aux) {
    for (int j = 0; j < n; ++j) obj[j] = zero_objective ? 0.0 : d->obj[j];
    clk_charge(env_counter(env), static_cast<uint64_t>(n));
    st = lp_copy_lp(env, aux, n, m, d->objsen, obj, d->rhs, d->sense, d->matbeg, d->matcnt, d->matind, d->matval,
                    d->lb, d->ub, d->rngval, nullptr, nullptr);
  }
  if (aux && !st) {
    const int32_t craind = prm->craind, restart_basis = prm->load_restart_basis, preind = prm->preind;
    const int64_t snapshot = prm->basis_snapshot_interval;
    prm->craind = 1;
    prm->load_restart_basis = 0;
    prm->basis_snapshot_interval = 0;
    prm->preind = 0;
    if (prm->simdisplay)
      msg_printf(env, env->channel_ptr[2], network ? "\nUsing network simplex to compute a starting basis.\n"
                                                   : "\nUsing LP solver to compute a starting basis.\n");
    Stopwatch sw;
    clk_start_stopwatch(env, &sw);
    if (network) st = opt_network_internal(env, aux, &sw, 'p');
    else if (prm->lpmethod == 0 || prm->lpmethod == 1) st = opt_primal_internal(env, aux, &sw);
    else st = opt_lp_optimize(env, aux, &sw);
    prm->craind = craind;
    prm->load_restart_basis = restart_basis;
    prm->basis_snapshot_interval = snapshot;
    prm->preind = preind;
    if (st < 0) st = -st;
    if (!st && lp_has_basis(aux) && lp_get_basis(env, aux, cs, rs) == 0 && lp_copy_basis(env, qp, cs, rs) == 0)
      ok = lp_has_basis(qp);
  }
  lp_free_problem(env, &aux);
  mem_free_env(env, &obj);
  mem_free_env(env, &cs);
  mem_free_env(env, &rs);
  return ok;
}

// The crash.  Slacks, row duals and reduced costs of x basic, reduced costs
// of the slacks at 3; each x column placed by its bounds (kind 1) or by the
// minimiser -c_j / q_j of its diagonal term (kind 2).  The costs and the
// diagonal are read from the KKT problem itself in its own units: the
// stationarity right-hand side sigma c_j and minus the column's entry in its
// own stationarity row, sigma q_jj, which for a maximising QP are the negated
// cost and diagonal the crash works with.
void crash(Environment *env, const vrnlp *kkt, const Blocks &b, int kind, int *cstat, WorkCounter *wc) {
  const ProblemData *k = kkt->data;
  const int n = b.n, m = b.m;
  for (int c = n; c < 2 * n + 2 * m; ++c) cstat[c] = 1;
  for (int c = 2 * n + 2 * m; c < b.ncols; ++c) cstat[c] = 3;
  clk_charge(wc, static_cast<uint64_t>(b.ncols - n));
  if (kind != 2) {
    for (int j = 0; j < n; ++j) {
      const double l = k->lb[j], u = k->ub[j];
      int st;
      if (l > -kInf) {
        if (u >= kInf || l == 0.0) st = 0;
        else if (u == 0.0 || std::fabs(u) <= std::fabs(l)) st = 2;
        else st = 0;
      } else {
        st = u < kInf ? 2 : 3;
      }
      cstat[j] = st;
    }
    clk_charge(wc, 3u * static_cast<uint64_t>(n));
    return;
  }
  // The diagonal value q_j of each column and whether Q has off-diagonal
  // terms in it (more than one entry in the stationarity rows).
  const int craind = env->lp_params->craind;
  auto diag_of = [&](int j, int *entries) {
    double q = 0.0;
    int cnt = 0;
    for (int64_t p = k->matbeg[j]; p < k->matbeg[j] + k->matcnt[j]; ++p) {
      const int r = k->matind[p];
      if (r < m) continue;
      ++cnt;
      if (r == m + j) q = -k->matval[p];
    }
    *entries = cnt;
    return q;
  };
  uint64_t work = 0;
  double mu = 0.0;
  for (int j = 0; j < n; ++j) {
    int e = 0;
    const double q = diag_of(j, &e);
    if (q < mu) mu = q;
    work += static_cast<uint64_t>(k->matcnt[j]) + 1;
  }
  for (int j = 0; j < n; ++j) {
    int entries = 0;
    double q = diag_of(j, &entries);
    work += static_cast<uint64_t>(k->matcnt[j]) + 3;
    // A column coupled to others by Q counts as one without a positive
    // diagonal.
    if (entries > 1) {
      if (mu == 0.0) q = -q;
      else if (q > 0) q = 2 * mu - q;
    }
    const double c = k->rhs[m + j], l = k->lb[j], u = k->ub[j];
    int st;
    if (q <= 0 || craind < 0) {
      if (l > -kInf) {
        if (u >= kInf) st = 0;
        else if (q > 0) st = -2 * c <= (l + u) * q ? 0 : 2;
        else st = c >= 0 ? 0 : 2;
      } else {
        st = u < kInf ? 2 : 3;
      }
    } else {
      const double x = -c / q;
      if (x < l + 1e-10) st = 0;
      else if (x <= u - 1e-10) st = 1;
      else st = 2;
    }
    cstat[j] = st;
    if (st == 1) cstat[b.D + j] = 3;
  }
  clk_charge(wc, work);
}

}  // namespace

void qp_compute_start_basis(Environment *env, vrnlp *qp, vrnlp *kkt, int *cstat, int *head, int advanced,
                            int network) {
  WorkCounter *wc = env_counter(env);
  const auto *layout = static_cast<const KktLayout *>(kkt->qp_aux);
  const Blocks b{layout->n, layout->m, layout->pairs, layout->dual_offset, kkt->data->ncols};
  SolutionInfo *si = kkt->solinfo;
  const int kind = si ? si->method : 1;

  // The basis of an earlier solve stays as it is.
  if (lp_has_qp_simplex_solution(kkt)) {
    si->available = 0;
    if (advanced) return;
  }
  lp_invalidate(env, kkt, LPCHG_START_BASIS, wc);
  lu_reset_factor_of_variant(env, kkt);

  bool done = false;
  if (advanced && qp && lp_has_basis(qp)) {
    map_qp_basis(qp, kkt, b, cstat, wc);
    done = true;
  }
  // The auxiliary LP: the primal kind, with the crash switch on or for a
  // network start.
  if (!done && qp && kind == 1 && (env->lp_params->craind >= 0 || network) && solve_auxiliary_lp(env, qp, network)) {
    map_qp_basis(qp, kkt, b, cstat, wc);
    done = true;
  }
  if (!done) {
    const StartRecord *ks = kkt->start;
    if (advanced && ks && ks->cstat) {
      std::memcpy(cstat, ks->cstat, sizeof(int) * static_cast<size_t>(b.ncols));
      clk_charge(wc, static_cast<uint64_t>(b.ncols));
    } else {
      crash(env, kkt, b, kind, cstat, wc);
    }
  }

  // The basis head in column order, and the positions of the state.
  QpSimplexState *qs = qp_state_of(kkt);
  int pos = 0;
  const int rows = kkt->data->nrows;
  for (int c = 0; c < b.ncols; ++c) {
    int at = -1;
    if (cstat[c] == 1 && pos < rows) {
      at = pos++;
      head[at] = c;
    }
    if (qs) qs->basis_pos[c] = at;
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(b.ncols));
  if (!qs) return;
  qs->pending_pair = -1;
  // The first checkpoint.
  std::memcpy(qs->checkpoint_status, cstat, sizeof(int32_t) * static_cast<size_t>(b.P));
  qs->checkpoint_iteration = si ? si->itcnt : 0;
  qs->checkpoint_entering = -1;
  qs->reset_count = 0;
  clk_charge(wc, static_cast<uint64_t>(b.P));
}
