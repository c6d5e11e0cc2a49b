// advance: the advanced basis from the statuses stored in the problem's start.
//
// Every stored status is tested against the current bounds (the problem may
// have changed since it was stored), at most m columns become basic, equality
// rows stored basic get artificial columns, a short basis is completed over
// the rows its independent columns leave uncovered (their logical column, or
// an artificial one), and the basis is factored, with safer thresholds when
// the stored basis was inconsistent or the factorization failed.
#include <algorithm>

#include "lpopt/build.h"
#include "lu/lu.h"
#include "problem/load.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "simplex/simputil.h"

namespace {

constexpr double kInf = 1e20;

// The stored status s applied to column j where it fits the current bounds.
void apply_status(const ProblemData *d, int j, int s, int m, int *nb, bool *inconsistent, bool mark,
                  int32_t *status) {
  opt_slack_status(d, j, status);
  double l = d->lb[j], u = d->ub[j];
  if (s == 0 && l > -kInf) {
    status[j] = 0;
  } else if (s == 1) {
    if (*nb < m) {
      status[j] = 1;
      *nb += 1;
    } else if (mark) {
      *inconsistent = true;
    }
  } else if (s == 2 && u < kInf) {
    status[j] = 2;
  } else if (s == 3 && l <= -kInf && u >= kInf) {
    status[j] = 3;
  }
}

int failed(Environment *env, int st) {
  msg_printf(env, env->channel_ptr[1], "Advanced basis not built.\n");
  return st;
}

}  // namespace

int opt_build_advanced_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  BasisHeader *bh = lp->basis_header;
  WorkCounter *wc = env_counter(env);
  if (!sr || !sr->cstat || !sr->rstat) return 9001;
  const int m = d->nrows, nu = d->ncols, f = d->ncols_ext, e = d->nlogical_end;
  int nb = 0;
  bool inconsistent = false, changed = false, completed = false;
  // 1. Problem columns.
  for (int j = 0; j < nu; ++j) apply_status(d, j, sr->cstat[j], m, &nb, &inconsistent, true, status);
  clk_charge(wc, 3 * static_cast<uint64_t>(nu));
  // 2. Basic columns and basic rows must add up to m.
  if (!inconsistent) {
    int rows = 0;
    for (int i = 0; i < m; ++i) rows += sr->rstat[i] == 1;
    clk_charge(wc, static_cast<uint64_t>(m));
    if (nb + rows != m) inconsistent = true;
  }
  // 3. Thresholds of the factorizations of this call.
  double mk = bh->markowitz, tol = bh->singtol;
  if (inconsistent) {
    mk = std::max(0.1, mk);
    tol = std::max(0.01, tol);
  }
  // 4. Range columns take the status of their row.
  for (int j = nu; j < f; ++j) {
    int r = d->matind[d->matbeg[j]];
    apply_status(d, j, sr->rstat[r], m, &nb, &inconsistent, false, status);
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(f - nu));
  // 5. - 6. Logical and artificial columns at their lower bound, then the
  // logical columns of the rows stored basic.
  for (int j = f; j < d->ncols_total; ++j) status[j] = 0;
  clk_charge(wc, static_cast<uint64_t>(d->ncols_total - f));
  int scanned = 0;
  for (int j = f; j < e && nb < m; ++j, ++scanned)
    if (sr->rstat[d->slackrow[j - f]] == 1) {
      status[j] = 1;
      ++nb;
    }
  clk_charge(wc, 2 * static_cast<uint64_t>(scanned));
  // 7. The head in index order.
  nb = 0;
  for (int j = 0; j < e; ++j)
    if (status[j] == 1) head[nb++] = j;
  clk_charge(wc, static_cast<uint64_t>(e));
  spx_remove_artificial_columns(lp);
  // 8. Equality rows stored basic get an artificial basic column.
  for (int i = 0; i < m && nb < m; ++i) {
    if (d->sense[i] != 'E' || sr->rstat[i] != 1) continue;
    int a = spx_add_artificial_column(lp, i);
    if (a < 0) break;
    status[a] = 1;
    head[nb++] = a;
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(m));
  // 9. Completion over the rows the independent head columns leave uncovered.
  if (nb < m) {
    completed = true;
    int *acc = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m), sizeof(int)));
    int *rowf = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m), sizeof(int)));
    if (!acc || !rowf) {
      mem_free(env->allocator, reinterpret_cast<void **>(&acc));
      mem_free(env->allocator, reinterpret_cast<void **>(&rowf));
      return failed(env, 1001);
    }
    int st = nb > 0 ? lu_factor_columns_partial_of_variant(env, lp, nb, head, acc, rowf, mk, tol, nullptr) : 0;
    if (st != 0 && st != 9002) {
      mem_free(env->allocator, reinterpret_cast<void **>(&acc));
      mem_free(env->allocator, reinterpret_cast<void **>(&rowf));
      return failed(env, 9001);
    }
    int kept = 0;
    for (int k = 0; k < nb; ++k) {
      int j = head[k];
      if (acc[k]) {
        head[kept++] = j;
      } else {
        if (j < f)
          opt_slack_status(d, j, status);
        else
          status[j] = 0;
        changed = true;
      }
    }
    clk_charge(wc, 4 * static_cast<uint64_t>(nb) + 2 * static_cast<uint64_t>(m));
    nb = kept;
    // Uncovered rows: their logical column, else an artificial one.
    int *logical = acc;
    for (int i = 0; i < m; ++i) logical[i] = -1;
    for (int j = f; j < e; ++j) logical[d->slackrow[j - f]] = j;
    for (int i = 0; i < m && nb < m; ++i) {
      if (rowf[i]) continue;
      int j = logical[i];
      if (j >= 0 && status[j] != 1) {
        status[j] = 1;
        head[nb++] = j;
        continue;
      }
      int a = spx_add_artificial_column(lp, i);
      if (a < 0) break;
      status[a] = 1;
      head[nb++] = a;
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(m));
    mem_free(env->allocator, reinterpret_cast<void **>(&acc));
    mem_free(env->allocator, reinterpret_cast<void **>(&rowf));
  }
  if (nb < m) return failed(env, 9001);
  // 10. Factorization.
  int st = lu_factor_basis(env, lp, &mk, 0, nullptr, tol);
  if (st) changed = true;
  if (!inconsistent && !completed && st == 0) bh->markowitz = mk;
  if (((st == 9002 && !inconsistent) || st == 1256) && (mk < 0.1 || tol < 0.01)) {
    mk = std::max(0.1, mk);
    tol = std::max(0.01, tol);
    st = lu_factor_basis(env, lp, &mk, 0, nullptr, tol);
    if (st) return failed(env, st);
  }
  // 11. Bound statuses restored where the basis changed.
  if (changed) {
    for (int j = 0; j < f; ++j) {
      if (bh->colmark[j] == 2 || status[j] == 1) continue;
      int u = j < nu ? sr->cstat[j] : sr->rstat[d->matind[d->matbeg[j]]];
      if (u == status[j]) continue;
      if (u == 0 && d->lb[j] > -kInf) status[j] = 0;
      else if (u == 2 && d->ub[j] < kInf) status[j] = 2;
    }
    clk_charge(wc, 4 * static_cast<uint64_t>(f));
  }
  return 0;
}
