// object_setup: preparing the MIP object of a solve and the structures of its
// search: the trivial objective bound, the bound arrays with the slack bounds,
// singleton-row tightening, the type arrays, the cut managers and their budget.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/covers.h"
#include "mip/records/cut_pool.h"
#include "mip/cuts/sep_alldiff.h"
#include "mip/cuts/combinatorial.h"
#include "gc/gc.h"
#include "mip/records/best_bound.h"
#include "presolve/link_forest.h"
#include "mip/records/incumbent.h"
#include "problem/problem.h"
#include "mip/records/object.h"
#include "mip/structure/probe.h"
#include "mip/node/redcost_fixing.h"
#include "mip/records/row_view.h"
#include "mip/records/run_record.h"
#include "mip/search/sequential.h"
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
#include "benders/benders.h"
#include "qp/qp.h"
#include "presolve/presolve.h"
#include "mip/records/search_record.h"
#include "mip/records/solution_pool.h"
#include "mip/structure/locks.h"
#include "runtime/runtime.h"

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
  if (bd_is_master_problem(lp)) {
    int r = -1, c = -1;
    int64_t z = -1;
    bd_source_transformed_sizes(lp, &r, &c, &z);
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
  // The variable locks of the problem being solved.
  VariableLocks *locks = nullptr;
  if ((st = mip_build_variable_locks(env, &locks, lp))) return st;
  mip_set_variable_locks(env, mip, locks);
  c.seconds = clk_wall_elapsed_since(start);
  return 0;
}
