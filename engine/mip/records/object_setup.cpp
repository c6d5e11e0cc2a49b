// object_setup: the creation of the MIP object and of its worker copies, and
// the preparation of the object of a solve and the structures of its search: the trivial objective bound, the bound arrays with the slack bounds,
// singleton-row tightening, the type arrays, the cut managers and their budget.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/covers.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_alldiff.h"
#include "mip/cuts/sep_bqp.h"
#include "mip/structure/parity.h"
#include "mip/structure/row_pairs.h"
#include "mip/records/best_bound.h"
#include "mip/records/cone_list.h"
#include "presolve/presolve.h"
#include "mip/records/incumbent.h"
#include "problem/problem.h"
#include "mip/records/object.h"
#include "mip/records/object_int.h"
#include "mip/structure/probe.h"
#include "mip/node/redcost_fixing.h"
#include "mip/records/row_view.h"
#include "mip/records/run_record.h"
#include "mip/root/components.h"
#include "mip/structure/cliques.h"
#include "mip/structure/conflicts.h"
#include "mip/structure/row_clauses.h"
#include "mip/structure/cover_probe.h"
#include "mip/structure/gub_links.h"
#include "mip/structure/implied_integers.h"
#include "mip/structure/implications.h"
#include "mip/structure/implications_from_rows.h"
#include "mip/structure/lifting.h"
#include "mip/records/node_log.h"
#include "mip/records/benders_services.h"
#include "qp/qp.h"
#include "mip/records/search_record.h"
#include "mip/records/solution_pool.h"
#include "mip/structure/locks.h"
#include "runtime/runtime.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/records/heur_stats.h"
#include "mip/tree/node_store.h"
#include "mip/records/kappa_stats.h"
#include "mip/records/probing_stats.h"
#include "mip/records/status.h"
#include "mip/structure/indicator_implications.h"

namespace {

double column_scale(const vrnlp *lp, int j) {
  return lp_is_scaled(lp) && lp->data->colscale_applied ? lp->data->colscale_applied[j] : 1.0;
}

// A corner product of the quadratic bound: a zero factor gives 0 even against an
// infinite bound, a factor of magnitude 1e20 or more against a nonzero one gives
// 1e20 with the product's sign.
double corner(double a, double b) {
  if (a == 0.0 || b == 0.0) return 0.0;
  if (std::fabs(a) >= 1e20 || std::fabs(b) >= 1e20) return (a > 0) == (b > 0) ? 1e20 : -1e20;
  return a * b;
}

// The lower bound of the quadratic objective term over the column bounds added
// to *e; false when it is unbounded.  s is the objective sense.
bool add_quadratic_bound(Environment *env, vrnlp *lp, double s, double *e) {
  int st = 0;
  const int n = lp->data->ncols;
  const int64_t nz = qp_get_num_qpnz(env, lp, &st);
  if (st || nz <= 0) return true;
  auto *beg = static_cast<int64_t *>(mem_alloc_array(env, n + 1, sizeof(int64_t)));
  auto *ind = static_cast<int32_t *>(mem_alloc_array(env, nz, sizeof(int32_t)));
  auto *val = static_cast<double *>(mem_alloc_array(env, nz, sizeof(double)));
  bool bounded = true;
  int64_t got = 0, surplus = 0;
  if (!beg || !ind || !val || qp_get_quad(env, lp, &got, beg, ind, val, nz, &surplus, 0, n - 1)) {
    // Without the matrix no bound can be proved.
    bounded = false;
  } else {
    beg[n] = got;
    const ProblemData *d = lp->data;
    auto lower = [&](int j) { return d->lb[j] > -1e20 ? d->lb[j] / column_scale(lp, j) : d->lb[j]; };
    auto upper = [&](int j) { return d->ub[j] < 1e20 ? d->ub[j] / column_scale(lp, j) : d->ub[j]; };
    bool diagonal = true;
    for (int j = 0; j < n && diagonal; ++j)
      for (int64_t k = beg[j]; k < beg[j + 1]; ++k)
        if (ind[k] != j) diagonal = false;
    uint64_t work = 0;
    for (int j = 0; j < n && bounded; ++j) {
      if (beg[j + 1] == beg[j]) continue;
      const double lj = lower(j), uj = upper(j);
      if (diagonal) {
        work += 3;
        const double q = s * val[beg[j]];
        if (q > 0) {
          const double t = lj > 0 ? lj : (uj < 0 ? uj : 0.0);
          *e += 0.5 * q * t * t;
        } else if (q < 0) {
          if (lj <= -1e20 || uj >= 1e20) {
            bounded = false;
          } else {
            const double t = std::max(std::fabs(lj), std::fabs(uj));
            *e += 0.5 * q * t * t;
          }
        }
        continue;
      }
      work += 5;
      for (int64_t k = beg[j]; k < beg[j + 1] && bounded; ++k) {
        work += 4;
        const int i = ind[k];
        const double m = s * val[k];
        if (m == 0.0) continue;
        const double li = lower(i), ui = upper(i);
        const double c1 = corner(lj, li), c2 = corner(lj, ui), c3 = corner(uj, li), c4 = corner(uj, ui);
        double x;
        if (m > 0) {
          x = std::min(std::min(c1, c2), std::min(c3, c4));
          if (x <= -1e20) bounded = false;
        } else {
          x = std::max(std::max(c1, c2), std::max(c3, c4));
          if (x >= 1e20) bounded = false;
        }
        if (bounded) *e += 0.5 * m * x;
      }
    }
    clk_charge(env_counter(env), work);
  }
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return bounded;
}

char *copy_types(Environment *env, const ProblemData *d, int extra) {
  auto *t = static_cast<char *>(mem_alloc_array(env, std::max(d->ncols + extra, 1), 1));
  if (!t) return nullptr;
  for (int j = 0; j < d->ncols; ++j) t[j] = d->ctype ? d->ctype[j] : 'C';
  if (extra > 0) std::memset(t + d->ncols, 'C', static_cast<size_t>(extra));
  return t;
}

// The bound arrays of the object from the problem's column bounds (unscaled,
// integer bounds rounded) and the slack bounds [0, 1e75].
int build_bound_arrays(Environment *env, vrnlp *lp, MipObject *mip) {
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  brn_free_root_store(env, &mip->root_bounds);
  mem_free(env->allocator, &mip->lower_bounds);
  mem_free(env->allocator, &mip->upper_bounds);
  int st = 0;
  mip->root_bounds = brn_create_root_store(env, m, n, &st);
  if (!mip->root_bounds) return st ? st : VRNERR_NO_MEMORY;
  mip->lower_bounds = static_cast<double *>(mem_alloc_array(env, n + m, sizeof(double)));
  mip->upper_bounds = static_cast<double *>(mem_alloc_array(env, n + m, sizeof(double)));
  if (!mip->lower_bounds || !mip->upper_bounds) return VRNERR_NO_MEMORY;
  double *l = mip->lower_bounds, *u = mip->upper_bounds;
  std::memcpy(l, d->lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(u, d->ub, sizeof(double) * static_cast<size_t>(n));
  for (int i = 0; i < m; ++i) {
    l[n + i] = 0.0;
    u[n + i] = 1e75;
  }
  uint64_t work = 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m);
  if (lp_is_scaled(lp) && d->colscale_applied) {
    for (int j = 0; j < n; ++j) {
      const double c = d->colscale_applied[j];
      if (l[j] > -1e20) l[j] /= c;
      if (u[j] < 1e20) u[j] /= c;
    }
    work += 2 * static_cast<uint64_t>(n);
  }
  if (d->ctype) {
    // Integer rounding of the non-continuous columns (a semi-continuous column
    // takes continuous values and keeps its bounds).
    const double tol = env->mip_params->epint;
    for (int j = 0; j < n; ++j) {
      const char t = d->ctype[j];
      if (t == 'C' || t == 'S') continue;
      if (l[j] > -1e20) l[j] = std::ceil(l[j] - tol);
      if (u[j] < 1e20) u[j] = std::floor(u[j] + tol);
      if (t == 'B') {
        l[j] = std::max(l[j], 0.0);
        u[j] = std::min(u[j], 1.0);
      }
    }
    work += static_cast<uint64_t>(n);
  }
  clk_charge(env_counter(env), work);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Trivial objective bound

double mip_trivial_objective_bound(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const double s = d->objsen < 0 ? -1.0 : 1.0;
  double e = s * d->objoffset;
  bool present = true;
  int scanned = 0;
  for (int j = 0; j < d->ncols && present; ++j) {
    ++scanned;
    const double g = s * d->obj[j];
    const char t = d->ctype ? d->ctype[j] : 'C';
    if (g > 0) {
      if (d->lb[j] <= -1e20) present = false;
      else if (!((t == 'S' || t == 'N') && d->lb[j] >= 0)) e += g * d->lb[j];
    } else if (g < 0) {
      if (d->ub[j] >= 1e20) present = false;
      else e += g * d->ub[j];
    }
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(scanned));
  if (present && lp_has_qp_data(lp)) present = add_quadratic_bound(env, lp, s, &e);
  return present ? e : -1e75;
}

// ---------------------------------------------------------------------------
// Preparation

int mip_prepare_mip_object(Environment *env, vrnlp *lp, int mode, int flags, MipObject *continuation) {
  if (!lp_is_valid(lp) || !lp->mip) return VRNERR_NULL_POINTER;
  MipHolder *holder = lp->mip;
  if (holder->mip_object && mode == 0 && holder->mip_object->mode == 0 && (flags & 1)) return 0;
  mip_free_mip_object(env, &holder->mip_object);
  int st = 0;
  MipObject *mip = mip_create_mip_object(env, lp, &st);
  if (!mip) return st ? st : VRNERR_NO_MEMORY;
  holder->mip_object = mip;
  mip->best_bound = mip_create_best_bound_tracker(env, &st);
  if (!mip->best_bound && !st) st = VRNERR_NO_MEMORY;
  if (!st) {
    const double e = mip_trivial_objective_bound(env, lp);
    if (e > -1e75) mip_set_best_bound(mip->best_bound, e);
    st = mip_incumbent_create(env, lp, &mip->incumbent);
  }
  if (!st) st = mip_create_working_pool(&mip->working_pool, env, lp, 0);
  if (!st) {
    const vrnlp *pool_problem = lp->pool_holder ? lp->pool_holder : lp;
    mip->pool_filter_count = pool_problem->pool_filters ? mip_pool_filters_count(pool_problem->pool_filters) : -1;
    st = mip_log_create(env, lp, mip, &mip->node_log, continuation ? continuation->node_log : nullptr);
  }
  if (st) mip_free_mip_object(env, &holder->mip_object);
  return st;
}

// ---------------------------------------------------------------------------
// Search structures

void mip_tighten_singleton_rows(vrnlp *lp, MipObject *mip, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const auto *begin = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *end = static_cast<const int64_t *>(mip->row_end.current);
  const auto *index = static_cast<const int32_t *>(mip->row_index.current);
  const auto *value = static_cast<const double *>(mip->row_value.current);
  if (!begin || !end || !index || !value || !mip->lower_bounds || !mip->upper_bounds) return;
  const char *types = static_cast<const char *>(mip->extended_types.current);
  if (!types) types = d->ctype;
  const int rows = mip->transformed_rows >= 0 ? std::min(d->nrows, mip->transformed_rows) : d->nrows;
  for (int i = 0; i < rows; ++i) {
    if (end[i] - begin[i] != 1) continue;
    const int j = index[begin[i]];
    const double a = value[begin[i]];
    if (!(std::fabs(a) > 1e-10)) continue;
    const char sense = d->sense[i];
    const bool gives_upper = (a > 0 && (sense == 'L' || sense == 'E')) || (a < 0 && (sense == 'G' || sense == 'E'));
    const bool gives_lower = (a > 0 && (sense == 'G' || sense == 'E')) || (a < 0 && (sense == 'L' || sense == 'E'));
    const double v = d->rhs[i] / a;
    const bool integral = types && types[j] != 'C';
    if (gives_upper) mip->upper_bounds[j] = std::min(mip->upper_bounds[j], integral ? std::floor(v + 1e-6) : v);
    if (gives_lower) mip->lower_bounds[j] = std::max(mip->lower_bounds[j], integral ? std::ceil(v - 1e-6) : v);
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(d->nrows));
}

void mip_compute_cut_budget(Environment *env, vrnlp *lp, MipObject *mip) {
  double rows = static_cast<double>(mip->transformed_rows);
  double columns = static_cast<double>(mip->transformed_columns);
  double nonzeros = static_cast<double>(mip->transformed_nonzeros);
  if (lp_has_mip_quad_data(lp) && qc_has_mip_quadratic_matrix(lp)) {
    const double k = static_cast<double>(qc_mip_quadratic_entry_count(lp));
    nonzeros += 7 * k;
    rows += 3 * k;
  }
  if (mip_is_benders_master(lp)) {
    int r = -1, c = -1;
    int64_t z = -1;
    if (mip_benders_services.source_dimensions) mip_benders_services.source_dimensions(lp, &r, &c, &z);
    rows = std::max(rows, static_cast<double>(r));
    columns = std::max(columns, static_cast<double>(c));
    nonzeros = std::max(nonzeros, static_cast<double>(z));
  }
  const MipParams *p = env->mip_params;
  const double f = p->cutsfactor;
  if (f < 0) {
    const double g = rows * (p->cut_row_factor > 1 ? 6.0 : 4.0);
    if (g >= 2.1e9) {
      mip->cut_row_limit = mip->cut_row_limit_2 = 2100000000;
    } else {
      mip->cut_row_limit = static_cast<int32_t>(std::floor(g));
      mip->cut_row_limit_2 = static_cast<int32_t>(std::max(std::floor(g), columns));
    }
  } else if (rows * f >= 2.1e9) {
    mip->cut_row_limit = mip->cut_row_limit_2 = 2100000000;
  } else {
    mip->cut_row_limit = mip->cut_row_limit_2 = static_cast<int32_t>(std::floor(rows * f));
  }
  const double h = nonzeros * p->cut_nonzero_factor;
  mip->cut_nonzero_limit =
      1e6 + h >= 9.2233720368e18 ? INT64_C(9223372036800000000) : static_cast<int64_t>(std::floor(h)) + 1000000;
}

int mip_setup_search_structures(Environment *env, vrnlp *lp, MipObject *mip) {
  const ProblemData *d = lp->data;
  int st = 0;
  if (!mip->row_begin.current && (st = mip_build_row_view(env, lp, mip))) return st;
  if (!mip->root_bounds || !mip->lower_bounds || !mip->upper_bounds) {
    if ((st = build_bound_arrays(env, lp, mip))) return st;
  }
  mip_tighten_singleton_rows(lp, mip, env_counter(env));
  if (!mip->column_types.current) {
    char *types = copy_types(env, d, 0);
    char *extended = types ? copy_types(env, d, d->nrows) : nullptr;
    if (!types || !extended) {
      mem_free(env->allocator, &types);
      return VRNERR_NO_MEMORY;
    }
    mip_set_column_types(env, mip, types);
    mip_set_extended_types(env, mip, extended);
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->ncols) + static_cast<uint64_t>(d->nrows));
  }
  if (!mip->row_cuts && (st = cut_create_pool(env, d->nrows, -2, &mip->row_cuts))) return st;
  mip_compute_cut_budget(env, lp, mip);
  if (!mip->transformed_cuts && (st = cut_create_pool(env, mip->transformed_rows, 1, &mip->transformed_cuts))) return st;
  // Benders cut lists are copied into the first set only when the problem is a
  // Benders master, which this build never makes.
  if (!mip->cut_set_1 && (st = cut_create_cutset(env, 50, 500, 1, 1, nullptr, &mip->cut_set_1))) return st;
  if (!mip->cut_set_2 && (st = cut_create_cutset(env, 50, 500, -2, 0, nullptr, &mip->cut_set_2))) return st;
  if (!mip->cut_set_3 && (st = cut_create_cutset(env, 50, 500, -2, 0, nullptr, &mip->cut_set_3))) return st;
  if (!mip->conflict_record && (st = mip_conflict_pool_create(env, &mip->conflict_record, d->ncols))) return st;
  if (!mip->probing_stats && (st = prb_stats_create(env, &mip->probing_stats))) return st;
  if (!mip->probing_stats_2 && (st = prb_stats_create(env, &mip->probing_stats_2))) return st;
  if ((st = mip_link_forest_create(env, &mip->link_forest, d->nrows, d->ncols, d->ncols))) return st;
  VarGcdRecord *gcd = nullptr;
  if ((st = pre_create_vargcd_record(env, lp, &gcd))) return st;
  mip_set_var_gcd_record(env, mip, gcd);
  return 0;
}

void mip_set_restart_node_limit(Environment *env, MipObject *mip, int64_t nodes) {
  mip->summary.restart_node_limit = nodes;
  if (mip->run_record) mip_set_run_horizon(env, mip->run_record, static_cast<double>(nodes));
}

// ---------------------------------------------------------------------------
// Root structure passes

int mip_build_branching_order(Environment *env, vrnlp *lp, MipObject *mip) {
  mem_free(env->allocator, &mip->column_priority);
  mem_free(env->allocator, &mip->column_direction);
  const PriorityOrder *order = lp && lp->mip ? lp->mip->order : nullptr;
  const MipSearchRecord *search = lp && lp->mip ? lp->mip->search : nullptr;
  const bool use = search ? search->use_order != 0 : env->mip_params->mipordind != 0;
  if (!order || order->count <= 0 || !use) return 0;
  const int n = mip->slack_base;
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types && lp->data) types = lp->data->ctype;
  int64_t work = 0;
  if (order->priorities) {
    auto *pri = static_cast<int32_t *>(mem_calloc(env->allocator, n > 0 ? n : 1, sizeof(int32_t)));
    if (!pri) return VRNERR_NO_MEMORY;
    work += static_cast<int64_t>(mip_order_by_column(order, n, pri, nullptr));
    // Kept when some integer column has a priority other than 0.
    bool kept = false;
    for (int k = 0; k < order->count && !kept; ++k) {
      const int j = order->indices[k];
      kept = j >= 0 && j < n && order->priorities[k] != 0 && types && types[j] != 'C';
    }
    if (kept) mip->column_priority = pri;
    else mem_free(env->allocator, &pri);
  }
  if (order->directions) {
    bool any = false;
    for (int k = 0; k < order->count && !any; ++k) any = order->directions[k] != 0;
    if (any) {
      auto *dir = static_cast<int32_t *>(mem_calloc(env->allocator, n > 0 ? n : 1, sizeof(int32_t)));
      if (!dir) return VRNERR_NO_MEMORY;
      mip_order_by_column(order, n, nullptr, dir);
      mip->column_direction = dir;
    }
    work += n + 2 * static_cast<int64_t>(order->count);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(work));
  return 0;
}

int mip_prepare_root(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, MipRootPrepCounts *counts) {
  MipRootPrepCounts local{};
  MipRootPrepCounts &c = counts ? *counts : local;
  c = MipRootPrepCounts{};
  int st = 0;
  // The search structures (bounds, types, row-wise copy), unless root
  // propagation made them already.
  if (!mip->lower_bounds || !mip->upper_bounds || !mip->column_types.current || !mip->row_begin.current)
    st = mip_setup_search_structures(env, lp, mip);
  if (st) return st;
  const MipParams *P = env->mip_params;
  const bool display = env->sub_mip_depth == 0 && P->mipdisplay > 1;
  vrnchannel *results = env->channel_ptr[2];
  // Implied integers (hidden parameter 2100 at -1 switches them off): the MIP
  // object's types give them an integer type; a presolved problem of this
  // solve takes the new types.  The integrality tests read the problem's own
  // coefficients, so a scaled problem is left alone.
  if (P->implied_integers != -1 && mip->column_types.current && !lp_is_scaled(lp)) {
    int found = 0;
    st = mip_detect_implied_integers(env, original ? original : lp, lp, mip,
                                     static_cast<char *>(mip->column_types.current), &found);
    if (!st && found > 0 && original && original != lp) st = mip_apply_implied_integers(env, lp, mip);
    c.implied_integers = found;
    if (st) return st;
  }
  // The other way: an integer column that an equality row over integer
  // columns determines is continuous for the search (its search type).
  if (mip->extended_types.current && !lp_is_scaled(lp) &&
      (st = mip_relax_implied_integer_columns(env, lp, mip, static_cast<char *>(mip->extended_types.current),
                                              nullptr)))
    return st;
  Stopwatch probing;
  clk_init_stopwatch(&probing);
  clk_start_stopwatch(env, &probing);
  clk_stop_stopwatch(env, &probing);
  const double start = clk_wall_seconds();
  // Row pairs whose non-binary parts cancel, for clique detection and the
  // cover separator: not without cuts, without covers, or under hidden
  // parameter 2095 = 0.
  if (P->cutpass >= 0 && P->knapsack_cover_setup == 1 && mip->cut_switches.covers != -1) {
    if ((st = cut_find_row_pairs(env, lp, mip))) return st;
  }
  // Cliques: the table from the rows, grown, cleaned and merged; then the GUB
  // links over it.  VRN_PARAM_CLIQUES -1 switches the clique passes off.
  if (P->cliques != -1) {
    MipCliqueRootCounts cc{};
    int infeasible = 0;
    st = mip_clique_root_passes(env, lp, mip, &probing, &cc, &infeasible);
    if (st) return st;
    c.cliques = cc.cliques;
    c.clique_members = cc.members;
    if (infeasible) return mip_incumbent_exists(mip->incumbent, nullptr) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
  }
  if (P->cliques != -1) {
    if ((st = mip_detect_gub_links(env, lp, mip))) return st;
    if (const GubLinks *g = static_cast<const GubLinks *>(mip->gub_links.current)) c.gub_links = g->link_count;
    if ((st = mip_gub_propagate_root(env, lp, mip))) return st;
  }
  // Parity rows: their GF(2) system proves the MIP infeasible or fixes the
  // columns it determines.
  if ((st = par_detect_rows(env, lp, mip))) return st;
  if ((st = par_fix_by_parity(env, lp, mip))) return st;
  // Implications from the rows (into a store made when absent), then cover
  // probing over them (with probing).
  if (!mip->implications.current && (st = mip_setup_implications(env, mip, lp->data->nrows, lp->data->ncols)))
    return st;
  if ((st = mip_implications_from_rows(env, lp, mip))) return st;
  // And from the indicators the search enforces.
  if (lp->data->indicators && (st = mip_indicator_implications(env, lp, mip, mip_indicator_set_of(lp)))) return st;
  // Probing at the level kept in the object (-1 switches it off), propagating
  // through the rows, the cliques, the implications and the GUB links found
  // above; what it derives beyond bounds joins the shared structures.
  if (mip->probe_level != -1) {
    prb_allow_sense_changes(mip, lp != original ? 1 : 0);
    int count = 0;
    st = prb_probe(env, lp, mip, lp->mip ? lp->mip->search : nullptr, nullptr, mip->probe_level, 0, 1, &probing,
                   &count);
    if (const ProbeRunResult *r = prb_root_result(mip)) {
      c.probing_fixed = r->fixed;
      c.probing_tightened = r->tightened;
      c.probing_senses = r->senses;
    }
    if (st) return st;
    if ((st = prb_publish_findings(env, lp, mip, &c.probing_cliques, &c.probing_implications, &c.probing_links)))
      return st;
  }
  // Rows lifted from what probing learned (probing level 2 and up).
  if (mip->probe_level >= 2) {
    ProbingLiftCounts lc{};
    if ((st = mip_apply_probing_coefficients(env, lp, original, mip, &lc))) return st;
    c.lifted_rows = lc.rows_lifted;
    c.lifted_nonzeros = lc.nonzeros_after - lc.nonzeros_before;
  }
  if (mip->cliques && P->cliques != -1) {
    // (The merging pass prints its own time line.)
    c.clique_members = mip_clique_total_members(mip->cliques);
    if (display && c.clique_members > 0)
      msg_printf(env, results, "Clique table members: %lld.\n", static_cast<long long>(c.clique_members));
  }
  if (mip->probe_level != -1) {
    st = mip_cover_probing(env, lp, mip, lp->mip ? lp->mip->search : nullptr, mip->probe_level, &probing,
                           &c.cover_fixed, &c.cover_tightened);
    if (st) return st;
  }
  // All-different sets from not-equal pairs of switch rows; a set that cannot
  // fit into its columns' range ends the MIP here.
  if ((st = cut_alldiff_init(env, lp, mip))) return st;
  // Independent components other than the largest are solved apart and
  // their columns fixed (only where dual reductions are allowed).
  if ((env->lp_params->reduce & 2) && P->pool_hold == 0 && P->lazy_rows_into_root == 0 && P->mip_compression != -1) {
    const uint64_t base = env_counter(env)->count;
    int unsolved = 0;
    if (P->mip_compression >= 2) {
      st = mip_solve_components(env, lp, mip, lp->mip ? lp->mip->search : nullptr, nullptr, mip->node_log, 3, base,
                                &unsolved);
      if (st) return st;
    }
    st = mip_solve_components(env, lp, mip, lp->mip ? lp->mip->search : nullptr, nullptr, mip->node_log,
                              P->mip_compression, base, &unsolved);
    if (st) return st;
  }
  // The knapsack sides of the rows for the cover separators.
  if ((st = cut_prepare_cover_rows(env, lp, mip))) return st;
  // The row clauses of the long logic rows, the rows propagated by activity
  // and the row spans over the bounds found so far; the search's watch graph
  // follows the new row-clause pool.
  MipSearchRecord *search = lp->mip ? lp->mip->search : nullptr;
  if ((st = mip_setup_conflict_graph(env, lp, mip, search))) return st;
  if (search && (st = mip_refresh_search_conflict_graph(env, mip, search))) return st;
  if (const ConflictPool *rows = mip_row_clause_pool(mip)) c.row_clauses = rows->nclauses;
  if ((st = mip_build_branching_order(env, lp, mip))) return st;
  // The variable locks of the problem being solved.
  VariableLocks *locks = nullptr;
  if ((st = mip_build_variable_locks(env, &locks, lp))) return st;
  mip_set_variable_locks(env, mip, locks);
  c.seconds = clk_wall_elapsed_since(start);
  return 0;
}

// ---------------------------------------------------------------------------
// Creation

MipObject *mip_create_mip_object(Environment *env, vrnlp *lp, int *status) {
  int st = 0;
  auto *mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
  if (!mip) {
    if (status) *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  mip->sequence_base = 1;
  if (mip_is_benders_master(lp)) mip->benders_master = lp;
  mip->best_pair[0] = 0;
  mip->best_pair[1] = -1;
  mip->weights[0] = mip->weights[1] = 0.5;
  mip->bound_value = 1e75;
  mip->value_index = -1;
  mip->root_objective = mip->value_c = mip->value_d = -1e75;
  mip->trans_objective_constant = -1e75;
  mip->transformed_columns = mip->transformed_rows = -1;
  mip->transformed_nonzeros = mip->transformed_capacity = -1;
  mip->binary_count = mip->integer_count = mip->equality_row_count = -1;
  mip->pool_filter_count = -1;
  const ProblemData *d = lp && lp->data ? lp->data : nullptr;
  mip->slack_base = d ? d->ncols : 0;
  mip->row_count = d ? d->nrows : 0;
  mip->no_quadratic = lp_has_mip_quad_data(lp) ? 0 : 1;
  mip->quad_problem = lp_has_mip_quad_data(lp) ? lp : nullptr;
  mip->miqcp_strategy = env->mip_params->miqcpstrat;
  mip->created_work = static_cast<int64_t>(env_counter(env)->count);
  mip->created_time = clk_wall_seconds();
  mip_init_run_summary(&mip->summary);
  // The cut and search switches, the progress check's first checkpoint
  // (hidden 2116) and its checkpoint memory.
  mip_refresh_search_switches(env, mip);
  heur_init_schedule_state(env, &mip->heuristic_state);
  mip->incumbent_objective = 1e75;
  mip->lower_bound_value = -1e75;
  mip->restart_bound = -1e75;
  mip->root_own_bound = -1e75;
  mip->root_other_bound = -1e75;
  mip->root_proven_bound = -1e75;
  mip->root_infeasibility_count = -1;
  mip->open_node_count = 0;
  mip->published_bound = -1e75;
  for (int k = 0; k < kMipSlotCount && !st; ++k) st = mip_init_slot_mutex(mip_slot_at(mip, k));
  if (!st) st = thr_init_rwlock(env, &mip->lock);
  if (!st) st = heur_create_stats(env, &mip->heuristic_stats);
  if (!st) mip->kappa = mip_kappa_create(env, &st);
  mip->injected_value = 1e75;
  mip->merge_count = mip->merge_word = 0;
  if (st) {
    mip_free_mip_object(env, &mip);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return mip;
}

// ---------------------------------------------------------------------------
// Worker copies

namespace {

// The copy of one worker object: the master's arrays copied with the byte
// counts charged, the slots borrowed or filled.
struct CloneWork {
  Environment *env;
  MipObject *master;
  MipObject *copy;
  bool priv;
  uint64_t bytes = 0;
  int st = 0;

  // A copy of `count` entries of T of an array (null for a null source).
  template <class T>
  T *dup(const T *from, int64_t count) {
    if (!from || st) return nullptr;
    T *to = mem_alloc_n<T>(env, std::max<int64_t>(count, 1));
    if (!to) {
      st = VRNERR_NO_MEMORY;
      return nullptr;
    }
    if (count > 0) std::memcpy(to, from, sizeof(T) * static_cast<size_t>(count));
    bytes += sizeof(T) * static_cast<uint64_t>(std::max<int64_t>(count, 0));
    return to;
  }
  void borrow(int k) {
    if (!st) mip_slot_borrow(mip_slot_at(copy, k), mip_slot_at(master, k));
  }
  const void *item(int k) const { return mip_slot_at(master, k)->current; }
  // Slot k filled with a copy of its array of `count` entries of T (private
  // copy) or borrowed (sharing copy).
  template <class T>
  void array_slot(int k, int64_t count) {
    if (!item(k) || st) return;
    if (!priv) return borrow(k);
    T *a = dup(static_cast<const T *>(item(k)), count);
    if (a) mip_set_slot_number(env, copy, k, a);
  }
  // Slot k of a private copy filled by the item's copy routine (a routine that
  // hands back null leaves the slot empty).
  template <class T, class F>
  void record_slot(int k, F copy_routine) {
    if (!item(k) || st) return;
    if (!priv) return borrow(k);
    T *made = nullptr;
    st = copy_routine(&made, static_cast<const T *>(item(k)));
    if (!st && made) mip_set_slot_number(env, copy, k, made);
  }
};

void take_scalar_state(MipObject *c, const MipObject *m) {
  c->mode = m->mode;
  std::memcpy(c->counters, m->counters, sizeof c->counters);
  c->counters_tail = m->counters_tail;
  std::memcpy(c->applied_cuts, m->applied_cuts, sizeof c->applied_cuts);
  c->snapshot_word = m->snapshot_word;
  std::memcpy(c->lp_solves, m->lp_solves, sizeof c->lp_solves);
  std::memcpy(c->lp_iterations, m->lp_iterations, sizeof c->lp_iterations);
  std::memcpy(c->lp_work, m->lp_work, sizeof c->lp_work);
  c->state_word = m->state_word;
  c->sequence_base = m->sequence_base;
  c->best_pair[0] = m->best_pair[0];
  c->best_pair[1] = m->best_pair[1];
  c->weights[0] = m->weights[0];
  c->weights[1] = m->weights[1];
  c->bound_value = m->bound_value;
  c->summary = m->summary;
  c->value_index = m->value_index;
  c->value_a = m->value_a;
  c->root_objective = m->root_objective;
  c->value_c = m->value_c;
  c->value_d = m->value_d;
  c->value_e = m->value_e;
  std::memcpy(c->timing_words, m->timing_words, sizeof c->timing_words);
  c->created_work = m->created_work;
  c->created_time = m->created_time;
  c->timing_word_2 = m->timing_word_2;
  c->timing_word_3 = m->timing_word_3;
  c->timing_word_4 = m->timing_word_4;
  c->heuristic_state = m->heuristic_state;
  c->pool_filter_count = m->pool_filter_count;
  c->cut_row_limit = m->cut_row_limit;
  c->cut_row_limit_2 = m->cut_row_limit_2;
  c->cut_nonzero_limit = m->cut_nonzero_limit;
  c->aux_int = m->aux_int;
  c->slack_base = m->slack_base;
  c->row_count = m->row_count;
  c->binary_count = m->binary_count;
  c->integer_count = m->integer_count;
  c->equality_row_count = m->equality_row_count;
  c->transformed_columns = m->transformed_columns;
  c->transformed_rows = m->transformed_rows;
  c->transformed_nonzeros = m->transformed_nonzeros;
  c->transformed_capacity = m->transformed_capacity;
  c->view_word = m->view_word;
  c->no_quadratic = m->no_quadratic;
  c->quad_problem = m->quad_problem;
  c->polish_gate = m->polish_gate;
  c->miqcp_strategy = m->miqcp_strategy;
  c->tail_word = m->tail_word;
  c->probe_level = m->probe_level;
  c->switch_2156 = m->switch_2156;
  c->injected_value = m->injected_value;
  c->trans_count = 0;
  c->trans_objective_constant = -1e75;
  // What the tree search keeps of the root: the worker searches the same tree.
  c->objective_span = m->objective_span;
  c->incumbent_objective = m->incumbent_objective;
  c->lower_bound_value = m->lower_bound_value;
  c->restart_bound = m->restart_bound;
  c->root_infeasibility_count = m->root_infeasibility_count;
  c->root_infeasibility_sum = m->root_infeasibility_sum;
  c->degradation_per_column = m->degradation_per_column;
  c->degradation_per_unit = m->degradation_per_unit;
}

void take_cut_switches(MipObject *c, const MipObject *m, bool cuts_off) {
  c->cut_switches = m->cut_switches;
  if (!cuts_off) return;
  MipCutSwitches &w = c->cut_switches;
  for (int32_t *s : {&w.covers, &w.bqp_cuts, &w.rlt_cuts, &w.cliques_cuts, &w.cover_mir_mode, &w.flow_covers,
                     &w.flow_paths, &w.implied_bounds, &w.local_implied, &w.gub_covers, &w.gomory_cuts,
                     &w.disjunctive_cuts, &w.mir_cuts, &w.switch_2075, &w.switch_2080, &w.switch_2081,
                     &w.zerohalf_cuts, &w.mcf_cuts, &w.liftproj_cuts})
    *s = -1;
  w.local_implied_fraction = 1.0;
}

// Steps after the scalar state; a failure leaves the status in w.st.
void clone_parts(CloneWork &w, vrnlp *lp, unsigned flags) {
  Environment *env = w.env;
  MipObject *m = w.master, *c = w.copy;
  const bool priv = w.priv, cuts_off = flags & MIP_CLONE_CUTS_OFF;
  // The master's arrays are sized by the counts it was built for.
  const int n = m->slack_base, rows = m->row_count;
  WorkCounter *counter = env_counter(env);
  int &st = w.st;

  // 4. Best bound: a sharing copy is capped by the master's bound, a private
  // one starts from it.
  mip_free_best_bound_tracker(env, &c->best_bound);
  if (priv || !m->best_bound) {
    c->best_bound = mip_create_best_bound_tracker(env, &st);
    if (c->best_bound && m->best_bound) c->best_bound->shared_value = mip_best_bound(m->best_bound);
  } else {
    c->best_bound = mip_clone_best_bound_tracker(env, m->best_bound, &st);
    if (c->best_bound) c->best_bound->shared_value = 1e75;
  }
  if (st) return;
  // 5.-6. Incumbent holder, working pool and the heuristic counts.
  if (m->incumbent && (st = mip_incumbent_clone(env, m->incumbent, &c->incumbent))) return;
  if (m->working_pool && (st = mip_pool_copy_for_worker(env, lp, m->working_pool, &c->working_pool))) return;
  if (m->heuristic_stats && c->heuristic_stats) heur_stats_copy(m->heuristic_stats, c->heuristic_stats);
  // 7. The transformed problem's view, then the holder's links.
  if ((st = mip_clone_row_view(env, c, m, priv ? 1 : 0))) return;
  if (c->incumbent) {
    mip_incumbent_set_mip_object(c->incumbent, c);
    mip_incumbent_set_problem_link(c->incumbent, lp, priv ? 1 : 0);
  }
  // 8. Root bound record.
  if (m->root_bounds && (st = brn_copy_root_store(env, &c->root_bounds, m->root_bounds))) return;
  // 9. Bound arrays, and the per-column branching settings of the search.
  if (m->lower_bounds && m->upper_bounds) {
    c->lower_bounds = w.dup(m->lower_bounds, static_cast<int64_t>(n) + rows);
    c->upper_bounds = w.dup(m->upper_bounds, static_cast<int64_t>(n) + rows);
  }
  c->column_priority = w.dup(m->column_priority, n);
  c->column_direction = w.dup(m->column_direction, n);
  if (st) return;
  // 10. Types.
  if (w.item(S_COLUMN_TYPES)) {
    if (priv) {
      w.array_slot<char>(S_COLUMN_TYPES, n);
      w.array_slot<char>(S_EXTENDED_TYPES, static_cast<int64_t>(n) + rows);
    } else {
      w.borrow(S_COLUMN_TYPES);
      w.borrow(S_EXTENDED_TYPES);
    }
  }
  if (st) return;
  // 11. Cut managers and sets.
  if (!cuts_off) {
    const int detached = priv ? 1 : 0, snapshot = priv ? 0 : 1;
    if (m->row_cuts && (st = cut_clone_pool(env, m->row_cuts, detached, 0, snapshot, &c->row_cuts))) return;
    if (m->transformed_cuts &&
        (st = cut_clone_pool(env, m->transformed_cuts, detached, 0, snapshot, &c->transformed_cuts)))
      return;
    if (m->cut_set_1 && (st = cut_copy_cutset(env, m->cut_set_1, detached, 0, &c->cut_set_1))) return;
    if (m->cut_set_2 && (st = cut_copy_cutset(env, m->cut_set_2, detached, 0, &c->cut_set_2))) return;
    if (m->cut_set_3 && (st = cut_copy_cutset(env, m->cut_set_3, detached, 0, &c->cut_set_3))) return;
    c->lazy_moved_rows = w.dup(m->lazy_moved_rows, rows);
    c->lazy_moved_list = w.dup(m->lazy_moved_list, rows);
    c->lazy_moved_count = c->lazy_moved_list ? m->lazy_moved_count : 0;
    if (st) return;
    if (!priv) {
      w.borrow(S_COVER_SEP);
      w.borrow(S_MCF);
    }
  }
  // 12. Node store with the master's settings.
  if (m->node_store) {
    if ((st = mip_clone_node_store(env, &c->node_store, m->node_store))) return;
    if (priv) c->node_store->parent = nullptr;
  }
  // 13. Row classes and row values.
  w.array_slot<int32_t>(S_ROW_CLASSES, rows);
  w.array_slot<int32_t>(S_ROW_CLASS_COUNTS, 16);
  w.array_slot<double>(S_CONFLICT_ROW_VALUES, rows);
  w.array_slot<double>(S_GUB_ROW_VALUES, rows);
  if (st) return;
  // 14. The row-clause pool and its row index: a private copy starts with an
  // empty pool.
  if (w.item(S_CONFLICT_STORE)) {
    if (!priv) {
      w.borrow(S_CONFLICT_STORE);
      w.borrow(S_CONFLICT_INDEX);
    } else {
      ConflictPool *pool = nullptr;
      if ((st = mip_conflict_pool_create(env, &pool, n))) return;
      mip_conflict_pool_set_shared(pool);
      mip_set_slot_number(env, c, S_CONFLICT_STORE, pool);
      const auto *master_pool = static_cast<const ConflictPool *>(w.item(S_CONFLICT_STORE));
      w.array_slot<int32_t>(S_CONFLICT_INDEX, mip_conflict_pool_count(master_pool));
    }
  }
  if (st) return;
  // 15. The column-wise copy of the activity rows.
  if (w.item(S_CONFLICT_BEGIN)) {
    if (!priv) {
      for (int k : {S_CONFLICT_BEGIN, S_CONFLICT_TARGET, S_CONFLICT_VALUE}) w.borrow(k);
    } else {
      const auto *begins = static_cast<const int64_t *>(w.item(S_CONFLICT_BEGIN));
      const int64_t entries = begins[n];
      w.array_slot<int64_t>(S_CONFLICT_BEGIN, static_cast<int64_t>(n) + 1);
      w.array_slot<int32_t>(S_CONFLICT_TARGET, entries);
      w.array_slot<double>(S_CONFLICT_VALUE, entries);
    }
  }
  if (st) return;
  // 16. Variable locks, rebuilt for the worker's problem in a private copy.
  if (w.item(S_VARIABLE_LOCKS)) {
    if (!priv) {
      w.borrow(S_VARIABLE_LOCKS);
    } else {
      VariableLocks *locks = nullptr;
      if ((st = mip_build_variable_locks(env, &locks, lp))) return;
      mip_set_slot_number(env, c, S_VARIABLE_LOCKS, locks);
    }
  }
  // 17. Pseudocosts.
  if (m->pseudocosts && (st = brn_clone_pseudocosts(env, &c->pseudocosts, lp, m->pseudocosts))) return;
  if (m->sos_pseudocosts && !(c->sos_pseudocosts = brn_copy_sos_pseudocosts(env, m->sos_pseudocosts, &st)) && st)
    return;
  // 18. Clique table.
  if (m->cliques) {
    if (flags & MIP_CLONE_EMPTY_CLIQUES)
      st = mip_clique_table_create(env, &c->cliques, n, mip_clique_storage(m->cliques)->literal_lists[0] ? 1 : 0, counter);
    else
      st = mip_clique_table_copy(env, &c->cliques, m->cliques, priv ? 1 : 0, counter);
    if (st) return;
  }
  // 19. Implication store by the flags.
  if (w.item(S_IMPLICATIONS)) {
    ImplicationStore *store = nullptr;
    if (flags & MIP_CLONE_EMPTY_IMPLICATIONS) {
      if ((st = mip_create_implications_indexed(env, &store, rows, n))) return;
      mip_set_slot_number(env, c, S_IMPLICATIONS, store);
    } else if (flags & MIP_CLONE_SHARE_IMPLICATIONS) {
      w.borrow(S_IMPLICATIONS);
    } else {
      if ((st = mip_copy_implications(env, &store, static_cast<const ImplicationStore *>(w.item(S_IMPLICATIONS)))))
        return;
      mip_set_slot_number(env, c, S_IMPLICATIONS, store);
    }
  }
  // 20. Records with their own copy routines.
  w.record_slot<VarGcdRecord>(S_VAR_GCD, [&](VarGcdRecord **o, const VarGcdRecord *s) {
    return pre_vargcd_copy(env, o, s);
  });
  w.record_slot<GubLinks>(S_GUB_LINKS, [&](GubLinks **o, const GubLinks *s) { return mip_copy_gub_links(env, o, s); });
  w.record_slot<ParityRows>(S_PARITY, [&](ParityRows **o, const ParityRows *s) { return par_copy_rows(env, o, s); });
  w.record_slot<AllDiffData>(S_ALLDIFF, [&](AllDiffData **o, const AllDiffData *s) {
    return cut_alldiff_copy(env, o, s);
  });
  w.record_slot<MipConeList>(S_CONE, [&](MipConeList **o, const MipConeList *s) {
    return qc_copy_mip_cone_list(env, o, s);
  });
  // The auxiliary problem of the BQP cuts is a MIP problem whose search
  // state every separation changes: a copy that separates cuts owns one.
  if (w.item(S_BQP) && !priv && !cuts_off) {
    BqpData *made = nullptr;
    if ((st = qc_copy_bqp_data(env, &made, static_cast<const BqpData *>(w.item(S_BQP))))) return;
    if (made) mip_set_slot_number(env, c, S_BQP, made);
  } else {
    w.record_slot<BqpData>(S_BQP, [&](BqpData **o, const BqpData *s) { return qc_copy_bqp_data(env, o, s); });
  }
  if (st) return;
  // 21.-23. Column groups, row flags, reduced-cost fixing and dominance data.
  w.array_slot<int32_t>(S_COLUMN_GROUP_INDEX, n);
  c->row_flags = w.dup(m->row_flags, rows);
  if (!priv) {
    w.borrow(S_RCFIX);
    w.borrow(S_DOMINANCE);
  }
  if (st) return;
  // 24. The row aggregation of the separators is found again on demand: the
  // copy starts without pairs.
  // 25. Start vectors.
  if (m->start_vectors && m->start_vector_count > 0) {
    c->start_vectors = static_cast<double **>(mem_calloc(env->allocator, m->start_vector_count, sizeof(double *)));
    if (!c->start_vectors) {
      st = VRNERR_NO_MEMORY;
      return;
    }
    int copied = 0;
    for (int k = 0; k < m->start_vector_count; ++k) {
      if (!m->start_vectors[k]) continue;
      double *v = mem_alloc_n<double>(env, std::max(n, 1));
      if (!v) continue;
      std::memcpy(v, m->start_vectors[k], sizeof(double) * static_cast<size_t>(n));
      w.bytes += 8 * static_cast<uint64_t>(n);
      c->start_vectors[copied++] = v;
    }
    c->start_vector_count = copied;
    if (copied == 0) mem_free(env->allocator, &c->start_vectors);
    else c->start_vector_flag = m->start_vector_flag;
  }
  // 26. Per-cut-type tables.
  std::memcpy(c->cut_type_values, m->cut_type_values, sizeof c->cut_type_values);
  std::memcpy(c->cut_type_counts, m->cut_type_counts, sizeof c->cut_type_counts);
  // 27. Conflict record and probing statistics.
  if (m->conflict_record && (st = mip_conflict_pool_create(env, &c->conflict_record, n))) return;
  if (m->probing_stats && (st = prb_stats_copy(env, &c->probing_stats, m->probing_stats))) return;
  if (m->probing_stats_2 && (st = prb_stats_copy(env, &c->probing_stats_2, m->probing_stats_2))) return;
  // 28. The node log: every sharing copy (a worker of the search) takes a
  // handle on the master's, so that the incumbents of all workers reach one
  // log and one incumbent-file sequence in deterministic order; a private
  // copy (a worker of the parallel root, whose incumbents reach the master
  // through the root's synchronisation) and the copy of a master without a
  // log get a log of their own.
  if (m->node_log && !priv) {
    if ((st = mip_log_share(env, &c->node_log, m->node_log))) return;
  } else if ((st = mip_log_create(env, lp, c, &c->node_log, nullptr))) {
    return;
  }
  // 29. Kappa statistics.
  if (!m->kappa) mip_kappa_free(env, &c->kappa);
  else if (c->kappa) mip_kappa_copy(env, c->kappa, m->kappa);
  c->injected_value = m->injected_value;
}

}  // namespace

MipObject *mip_clone_mip_object(Environment *env, vrnlp *lp, MipObject *master, unsigned flags, int *status) {
  int st = 0;
  if (!master) {
    if (status) *status = VRNERR_NULL_POINTER;
    return nullptr;
  }
  thr_rwlock_read(env, &master->lock);
  // 1.-3. The object, its scalar state and cut switches.
  MipObject *copy = mip_create_mip_object(env, lp, &st);
  CloneWork w{env, master, copy, (flags & MIP_CLONE_PRIVATE) != 0};
  if (copy) {
    take_scalar_state(copy, master);
    copy->benders_master = master->benders_master;
    take_cut_switches(copy, master, (flags & MIP_CLONE_CUTS_OFF) != 0);
    clone_parts(w, lp, flags);
    st = w.st;
  }
  // 30. Charge the arrays copied; release the master.
  clk_charge(env_counter(env), w.bytes / 4);
  thr_rwlock_unlock(&master->lock);
  if (st && copy) mip_free_mip_object(env, &copy);
  if (status) *status = st;
  return copy;
}
