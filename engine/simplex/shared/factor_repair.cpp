// factor_repair: the simplex's side of its basis factorization.
//
// The factorization reports what it did (LuReport) and the simplex follows up
// here: at the start of a factorization its pivot rejections end and, every
// 0.1 m + 50 iterations, the basis head is sorted; a singular basis is repaired
// before the factorization goes on; after it the pricing bias is renewed (or
// marked stale when the Markowitz threshold moved), after an update it ages,
// and an update that left its column to a refactorization gets it through the
// method's entry, which recomputes what depends on the basis.
//
// Repair: after a factorization left rows and positions without a pivot, every
// unpivoted position loses its variable (a structural column leaves at a bound,
// becomes superbasic or, once the repairs exceed the fix threshold, is fixed;
// a slack simply leaves), the kept positions close up at the front of the head
// in their old order, and each unpivoted row gets its own logical column, or a
// new artificial column when it has none, in row order.  The simplex's statuses,
// superbasic lists, pricing weights, dual marks and norms and the nonbasic row
// copy follow.  Sort: the head in ascending column order, the simplex's
// per-position arrays carried along.  Neither touches the factor, so one serves
// every variant.
#include "simplex/shared/factor_repair.h"

#include <cmath>
#include <cstring>

#include "simplex/dual/services.h"
#include "simplex/dual/driver.h"
#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/pricing_bias.h"
#include "simplex/dual/pricing.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/shared/row_copy.h"

namespace {

bool display_on(Environment *env) { return env && env->lp_params && env->lp_params->simdisplay != 0; }

vrnchannel *warning(Environment *env) { return env ? env->channel_ptr[1] : nullptr; }

}  // namespace

int spx_repair_singular_basis(Environment *env, vrnlp *lp, const int *row_marks, const int *col_marks, int repair) {
  WorkCounter *wc = env_counter(env);
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  PrimalState *ps = lp->primal_state;
  DualState *ds = lp->dual_state;
  const int m = d->nrows;
  const int L = d->ncols_ext;      // first logical column
  const int A = d->nlogical_end;   // first artificial column
  const int R = d->ncols;          // first range column
  lp_invalidate(env, lp, LPCHG_REFACTOR, wc);
  int *scratch = static_cast<int *>(mem_alloc(env->allocator, m > 0 ? sizeof(int) * static_cast<size_t>(m) : 1));
  if (!scratch) return 1001;
  const bool dual_bk = repair == 1 && ds != nullptr;
  const double *wlb = ps ? ps->lower : d->lb;
  const double *wub = ps ? ps->upper : d->ub;
  const bool norms_on = ds && ds->dual_norms && ds->dual_norms->norms && m > 0 && ds->dual_norms->norms[0] > 0;
  const bool fixing = bh && bh->nrepairs > bh->fix_threshold;
  int *head = si->head;
  int64_t work = 36 * static_cast<int64_t>(m);
  int64_t sb_added = 0;
  int st = 0;
  char name[UTIL_DEFAULT_NAME_BYTES];
  // The rows of the artificial columns, then none of them remains.
  for (int k = 0; k < m; ++k)
    if (head[k] >= A) scratch[k] = d->slackrow[head[k] - L];
  lp_remove_artificial_columns(lp);
  // First pass over the positions.
  int j = 0;
  for (int k = 0; k < m; ++k) {
    bool had_dual = false;
    double dual_value = 0;
    if (dual_bk) {
      int at = spx_superbasic_find(&si->dual_superbasics, k);
      if (at >= 0) {
        had_dual = true;
        dual_value = si->dual_superbasics.values[at];
        spx_superbasic_remove_at(&si->dual_superbasics, at);
      }
    }
    int v = head[k];
    if (col_marks[k]) {
      if (v >= A) v = lp_add_artificial_column(lp, scratch[k]);
      if (v < 0) {  // no room for another artificial column
        st = 1003;
        goto done;
      }
      head[j] = v;
      if (ds && ds->row_marks) ds->row_marks[j] = ds->row_marks[k];
      if (norms_on) ds->dual_norms->norms[j] = ds->dual_norms->norms[k];
      si->xbasic[j] = si->xbasic[k];
      if (had_dual) {
        st = spx_superbasic_set(env, &si->dual_superbasics, j, dual_value);
        if (st) goto done;
      }
      ++j;
      continue;
    }
    if (v < L) {
      double x = si->xbasic[k];
      if (fixing && ps) {
        if (v < R) {
          if (display_on(env))
            msg_printf(env, warning(env), "Variable '%.255s' fixed because of singularity.\n",
                       util_col_name_or_default(d->colname, d->ncols, v, name));
          if (bh->colmark) bh->colmark[v] = 32;
        } else if (display_on(env)) {
          int row = d->matind[d->matbeg[v]];
          msg_printf(env, warning(env), "Variable 'range %.255s' caused singularity.\n",
                     util_row_name_or_default(d->rowname, d->nrows, row, name));
        }
      }
      bool superbasic = false;
      if (ps && repair == 1 && x > wlb[v] && x < wub[v] && std::fabs(x) < 1e10) {
        if (spx_superbasic_set(env, &si->primal_superbasics, v, x) == 0) {
          si->cstat[v] = 3;
          ++sb_added;
          superbasic = true;
        }
      }
      if (!superbasic) {
        double lb = d->lb[v], ub = d->ub[v];
        int status;
        if (lb <= -1e20 && ub >= 1e20)
          status = 3;
        else if (lb <= -1e20)
          status = 2;
        else if (ub >= 1e20)
          status = 0;
        else if (repair == 1)
          status = (wub[v] - x) > (x - wlb[v]) ? 0 : 2;
        else
          status = std::fabs(wlb[v]) > std::fabs(wub[v]) ? 2 : 0;
        si->cstat[v] = status;
      }
      spx_row_copy_add_column(lp, v, wc);
      if (ps) {
        if (ps->steepest_pricing && ps->steepest_pricing->norms) {
          double sum = 1.0;
          int64_t b = d->matbeg[v], e = b + d->matcnt[v];
          for (int64_t q = b; q < e; ++q) sum += d->matval[q] * d->matval[q];
          ps->steepest_pricing->norms[v] = sum;
          work += e - b;
        }
        if (si->cstat[v] == 3) {
          // The free column joins the free list of the active record.
          int32_t *items = nullptr, *count = nullptr;
          if (ps->devex_pricing) {
            items = ps->devex_pricing->free_list;
            count = &ps->devex_pricing->free_count;
          } else if (ps->steepest_pricing) {
            items = ps->steepest_pricing->free_list;
            count = &ps->steepest_pricing->free_count;
          } else if (ps->full_pricing) {
            items = ps->full_pricing->free_list;
            count = &ps->full_pricing->free_count;
          }
          if (items) items[(*count)++] = v;
        }
      }
    } else if (v < A) {
      if (display_on(env)) msg_printf(env, warning(env), "Slack removed by singularity.\n");
      si->cstat[v] = 0;
      spx_row_copy_add_column(lp, v, wc);
    }
    // an artificial column without a pivot is simply gone
  }
  // Row fates: 1 pivoted, -(l+1) its free logical l, 0 none.
  for (int i = 0; i < m; ++i) scratch[i] = row_marks[i] ? 1 : 0;
  for (int l = L; l < A; ++l) {
    int r = d->slackrow[l - L];
    if (scratch[r] == 0) scratch[r] = -(l + 1);
  }
  work += 3 * static_cast<int64_t>(A - L);
  // One new basic variable per unpivoted row.
  for (int i = 0; i < m; ++i) {
    if (scratch[i] == 1) continue;
    if (fixing && ds) {
      if (display_on(env))
        msg_printf(env, warning(env), "Dual '%.255s' fixed because of singularity.\n",
                   util_row_name_or_default(d->rowname, d->nrows, i, name));
      if (ds->row_marks) ds->row_marks[j] = 32;
    }
    si->xbasic[j] = 0;
    int col;
    if (scratch[i] < 0) {
      col = -scratch[i] - 1;
      if (si->cstat[col] == 3) {
        int at = spx_superbasic_find(&si->primal_superbasics, col);
        if (at >= 0) {
          si->xbasic[j] = si->primal_superbasics.values[at];
          spx_superbasic_remove_at(&si->primal_superbasics, at);
        }
      }
      head[j] = col;
      si->cstat[col] = 1;
      spx_row_copy_remove_column(lp, col, wc);
    } else {
      col = lp_add_artificial_column(lp, i);
      if (col < 0) {  // no room for another artificial column
        st = 1003;
        goto done;
      }
      head[j] = col;
    }
    if (dual_bk) {
      double dv;
      if (col < d->nlogical_end)
        dv = si->dj && si->dj[col] > 0 ? si->dj[col] : 0.0;
      else
        dv = -(d->slackcoef[col - L] * (si->pi ? si->pi[i] : 0.0));
      if (std::fabs(dv) > 1e-6 && std::fabs(dv) < 1e10) {
        st = spx_superbasic_set(env, &si->dual_superbasics, j, dv);
        if (st) goto done;
        ++sb_added;
      }
    }
    if (norms_on) {
      double norm = 1.0;
      NonbasicRowCopy *rc = lp->row_copy;
      if (ds->pricing_mode == 3 && rc && rc->entry_value) {
        norm = 2.0;
        for (int64_t q = rc->row_begin[i]; q < rc->row_end[i]; ++q) norm += rc->entry_value[q] * rc->entry_value[q];
        work += 2 * (rc->row_end[i] - rc->row_begin[i]);
      }
      // The reset norm goes with the other per-position values of place j.
      ds->dual_norms->norms[j] = norm;
    }
    ++j;
  }
  // Pricing weights and the report.
  spx_reset_primal_weights(lp, wc);
  if (sb_added > 0 && display_on(env))
    msg_printf(env, warning(env), "Added to %lld columns superbasic list.\n", static_cast<long long>(sb_added));
done:
  if (work > 0) clk_charge(wc, static_cast<uint64_t>(work));
  mem_free(env->allocator, static_cast<void *>(&scratch));
  return st;
}

void spx_permute_doubles(int n, double *array, const int *perm, double *scratch, WorkCounter *counter) {
  if (n <= 0) return;
  std::memcpy(scratch, array, sizeof(double) * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) array[i] = scratch[perm[i]];
  clk_charge(counter, 5 * static_cast<uint64_t>(n));
}

void spx_sort_basis_head(vrnlp *lp, int *perm, double *scratch, WorkCounter *counter) {
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const int m = d->nrows;
  int *head = si->head;
  int64_t work = m;
  // New position i takes the variable of old position perm[i].
  for (int i = 0; i < m; ++i) perm[i] = i;
  util_sort_index_by_int(m, head, perm, counter);
  int *old = reinterpret_cast<int *>(scratch);
  if (m > 0) std::memcpy(old, head, sizeof(int) * static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) head[i] = old[perm[i]];
  work += 4 * static_cast<int64_t>(m);
  bool costs_reloaded = false;
  DualState *ds = lp->dual_state;
  if (ds) {
    // The dual marks follow their variables: new position i takes the mark of
    // old position perm[i].  The whole mark array moves: the row list is the
    // scratch of one leaving-row search, its entries are not a record of the
    // marked positions (a repair's fixed rows are never listed, and entries
    // past the last search's length are stale or never written).  The work is
    // charged as 8 units per position of the lent list.
    if (ds->row_marks) {
      int *saved = reinterpret_cast<int *>(scratch);
      if (m > 0) std::memcpy(saved, ds->row_marks, sizeof(int32_t) * static_cast<size_t>(m));
      for (int i = 0; i < m; ++i) ds->row_marks[i] = saved[perm[i]];
      if (ds->row_list) work += 8 * static_cast<int64_t>(ds->row_list_size);
    }
    if (ds->dual_norms) {
      if (ds->dual_norms->tau) {
        for (int i = 0; i < m; ++i) ds->dual_norms->tau[i] = 0;
        work += m;
      }
      ds->dual_norms->stale = 1;
      if (ds->dual_norms->norms) spx_permute_doubles(m, ds->dual_norms->norms, perm, scratch, counter);
    }
    if (si->bounds_modified == 0) {
      opt_load_basic_costs_bounds(lp, d->lb, d->ub, counter);
      costs_reloaded = true;
    }
  }
  PrimalState *ps = lp->primal_state;
  if (ps && ps->steepest_pricing && ps->steepest_pricing->row_reference) {
    int *pi = ps->steepest_pricing->row_reference;
    int *tmp = reinterpret_cast<int *>(scratch);
    if (m > 0) std::memcpy(tmp, pi, sizeof(int) * static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) pi[i] = tmp[perm[i]];
    work += 4 * static_cast<int64_t>(m);
  }
  if (!costs_reloaded) {
    if (si->work_a) spx_permute_doubles(m, si->work_a, perm, scratch, counter);
    if (si->work_b) spx_permute_doubles(m, si->work_b, perm, scratch, counter);
    if (si->work_c) spx_permute_doubles(m, si->work_c, perm, scratch, counter);
  }
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
}

namespace {

// The pricing work of an iteration, in the update's refactor rule.
double update_pricing_weight(const vrnlp *lp) {
  if (lp->primal_state) {
    const PrimalState *ps = lp->primal_state;
    if (ps->steepest_pricing && !ps->partial_pricing && !ps->full_pricing && !ps->devex_pricing) return 10.0;
    return 20.0;
  }
  if (lp->dual_state) {
    const DualState *ds = lp->dual_state;
    if (!ds->full_pricing && ds->dual_norms && !(ds->dual_norms->type == 5)) return 12.0;
    return 20.0;
  }
  return 20.0;
}

// The refactorization an update left to the simplex; the entering column
// already stands in the head.  ISTAT_REFACTOR_WANTED for a basis the QP
// simplex refactors itself.
int refactor_for_update(Environment *env, vrnlp *lp, int kind) {
  WorkCounter *wc = env_counter(env);
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  int st;
  if (kind == LU_REFACTOR_BY_RULE) {
    // By the refactor rule: the entry of the method, or the factorization with
    // the basic values recomputed after a repair.
    const int method = si ? si->method : 0;
    const bool qp = lp_is_qp(lp) != 0;
    if (qp && (method == 1 || method == 2)) return ISTAT_REFACTOR_WANTED;
    if (!qp && method == 2) {
      st = opt_refactor_and_recompute(env, lp);
    } else if (!qp && method == 1) {
      st = spx_refactor_primal(env, lp);
    } else {
      st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
      if (st == ISTAT_BASIS_REPAIRED) {
        if (lp->dual_state) {
          spx_refresh_dual_keys(lp, wc);
          opt_load_basic_costs_bounds(lp, lp->data->lb, lp->data->ub, wc);
        }
        spx_compute_basic_rhs(lp, bh->xb, wc);
        if (si && si->xbasic) lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
        st = 0;
      }
    }
  } else {
    // The update found no room: the simplex's own refactorization.
    if (lp->qp_simplex_state) return ISTAT_REFACTOR_WANTED;
    if (lp->dual_state)
      st = opt_refactor_and_recompute(env, lp);
    else
      st = spx_refactor_primal(env, lp);
  }
  clk_charge(wc, 1);
  return st;
}

}  // namespace

int spx_follow_lu_report(Environment *env, vrnlp *lp, LuReport *report) {
  WorkCounter *wc = env_counter(env);
  PrimalState *ps = lp->primal_state;
  DualState *ds = lp->dual_state;
  // A narrow factor widened after its positions overflowed may have moved the
  // threshold in both of its runs: the bias is marked once for each.
  for (; report->bias_stale > 0; --report->bias_stale)
    if (ds) spx_mark_bias_stale(&ds->bias);
  if (report->clear_rejections) {
    spx_clear_rejected_marks(lp, wc);
    report->clear_rejections = 0;
  }
  if (report->sort_head) {
    spx_sort_basis_head(lp, report->sort_perm, report->sort_scratch, wc);
    report->sort_head = 0;
  }
  if (report->repair_wanted) {
    report->repair_status =
        spx_repair_singular_basis(env, lp, report->row_marks, report->col_marks, report->repair_flag);
    report->repair_wanted = 0;
  }
  if (report->row_copy_stale) {
    spx_invalidate_row_copy(lp);
    report->row_copy_stale = 0;
  }
  if (report->renew_bias) {
    if (ps)
      spx_init_primal_bias(&ps->bias, lp, wc);
    else if (ds)
      spx_init_dual_bias(&ds->bias, lp, wc);
    report->renew_bias = 0;
  }
  if (report->age_bias) {
    if (ds) spx_update_dual_bias(&ds->bias, lp, wc);
    report->age_bias = 0;
  }
  int st = 0;
  if (report->refactor) {
    st = refactor_for_update(env, lp, report->refactor);
    if (st != ISTAT_REFACTOR_WANTED) report->refactor = 0;
  }
  return st;
}

int spx_factor_basis(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out,
                     double tolerance) {
  LuReport report{};
  int st;
  do {
    st = lu_factor_basis(env, lp, markowitz, repair, ratio_out, tolerance, &report);
    spx_follow_lu_report(env, lp, &report);
  } while (st == ISTAT_LU_FOLLOW_UP);
  return st;
}

int spx_update_factor(Environment *env, vrnlp *lp) {
  LuReport report{};
  int st = lu_update_factor_of_variant(env, lp, update_pricing_weight(lp), &report);
  int fs = spx_follow_lu_report(env, lp, &report);
  return st == ISTAT_REFACTOR_WANTED ? fs : st;
}
