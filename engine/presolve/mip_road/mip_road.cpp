// mip_road: the mixed-integer presolve's record road (see edits.h): the record
// set up with the column types, the opening steps, series of passes (a primal
// stage repeated while it removes something, then the later stage), the
// aggregator cycles between the series, the closing reductions, the finish
// and the mapping of the outcome.
//
// The reductions of the linear core know nothing of integrality: every
// integer column whose bounds differ is protected from them (it is neither
// fixed, substituted, merged nor removed by them; its bounds may tighten),
// and the core's reductions that rest on linear duality are not called.  The
// integer reductions work on the record directly.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/mip_road/mip_road.h"
#include "presolve/propagate/propagate.h"
#include "presolve/quadratic/quadratic.h"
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
#include "presolve/setup/setup.h"
#include "chol/chol.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr int kNoLimit = 2100000000;
// The method code of a problem decomposed by Benders.
constexpr int kPresolveBendersMethod = 13;

bool integer_letter(char t) { return t != 'C' && t != 'c'; }

// The driver's state for one attempt.
struct MipDriver {
  Environment *env;
  vrnlp *lp;
  PresolveRecord *rec;
  const PresolveMipSteps *steps;
  Stopwatch *sw;
  bool primal, dual, aggressive, bndstren, singleton_dual;
  bool quadratic;   // the problem's kind: a quadratic objective (no quadratic constraints)
  bool make_psd;    // VRN_PARAM_QPMAKEPSDIND on with VRN_PARAM_REDUCE at least 2
  int qtolinind;    // VRN_PARAM_QTOLININD
  int pass_limit, agg_limit;
  int passes, agg_cycles;
  bool pass_skipped_since_probe;
  double effort_probe, effort_columns, effort_rows, effort_implied;
  uint64_t work;
};

bool off(const MipDriver &D, int bit) { return pre_mip_masked(D.rec, 0, bit); }
bool off2(const MipDriver &D, int bit) { return pre_mip_masked(D.rec, 1, bit); }

// True while the record's objective is linear.  The integer reductions that
// argue from the sign of a column's cost (dual fixings, dominance, locks,
// symmetry of the objective) or that replace columns by others (probing's
// equivalences, merges, two-value substitutions, aggregations of links) hold
// for a linear objective only: with quadratic terms left they do not run.
bool linear_objective(const MipDriver &D) { return !pre_has_quadratic(D.rec); }

// The integer reductions that hold for every column without a quadratic term
// run beside one: probing and the clique reduction argue from the rows alone,
// the dual fixing of singleton columns and the dominated columns and binaries
// from the costs of columns without quadratic terms (each of them passes over
// a column with the quadratic flags, and a dominated column's partner is one
// of its candidates, Q being convex); none may fix, substitute, merge or
// remove a column of Q.  While such a reduction runs,
// every column with a quadratic term carries the caller's mark, which they
// all respect, and gets its own mark back afterwards.  Without a mark array
// (no protected columns at all) the reduction waits for a linear objective.
template <class F> int beside_quadratic_columns(MipDriver &D, F &&f) {
  PresolveRecord *rec = D.rec;
  if (!pre_has_quadratic(rec)) return f();
  if (!rec->col_protected) return 0;
  Environment *env = D.env;
  const int n = rec->orig_cols;
  int32_t *cols = mem_alloc_n<int32_t>(env, std::max(n, 1));
  char *marks = mem_alloc_n<char>(env, std::max(n, 1));
  int st = cols && marks ? 0 : VRNERR_NO_MEMORY;
  int count = 0;
  if (!st) {
    for (int j = 0; j < n; ++j) {
      if (rec->col_active[j] < 0 || !pre_col_is_quadratic(rec, j) || rec->col_protected[j] == PRE_MARK_USER) continue;
      cols[count] = j;
      marks[count++] = rec->col_protected[j];
      rec->col_protected[j] = PRE_MARK_USER;
    }
    clk_charge(rec->counter, static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(count));
    st = f();
    // The reduction may have grown the arrays (new columns): the marks are
    // read from the record again.
    for (int k = 0; k < count; ++k) rec->col_protected[cols[k]] = marks[k];
  }
  mem_free(env->allocator, &cols);
  mem_free(env->allocator, &marks);
  return st;
}

// The column check of the opening and closing steps: for a quadratic
// objective the fixing of free quadratic columns (which ends with the usual
// check), else the column check.
int column_check(MipDriver &D) {
  int st = 0;
  if (D.quadratic && !off(D, PMB_FREE_QUAD) && (st = qp_fix_empty_quadratic_columns(D.env, D.lp, D.rec))) return st;
  if (!off(D, PMB_COLUMNS)) st = pre_check_all_columns(D.env, D.rec);
  return st;
}

// The columns the linear core must keep in place: the user's protected list
// and every integer column whose bounds differ.
int build_protected_list(Environment *env, const vrnlp *lp, ProtectedList *list) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  const ProtectedList *user = lp->protected_cols;
  const int user_count = user && user->cols ? user->count : 0;
  list->count = 0;
  list->cols = mem_alloc_n<int32_t>(env, std::max(n + user_count, 1));
  if (!list->cols) return VRNERR_NO_MEMORY;
  for (int k = 0; k < user_count; ++k) list->cols[list->count++] = user->cols[k];
  for (int j = 0; j < n; ++j)
    if (integer_letter(d->ctype[j]) && d->ub[j] - d->lb[j] > 1e-10) list->cols[list->count++] = j;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n) + static_cast<uint64_t>(user_count));
  return 0;
}

// The mixed-integer fields of a record just set up.  0 or 1001.
// The terms of the indefinite factor L·D·Lᵀ of σQ in the record: the
// factor built for the load (without the barrier display) and freed after
// it.  0, a status of the factorization (its stops as presolve's) or 1001.
int load_indefinite_form(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  const int display = env->bar_params->bardisplay;
  env->bar_params->bardisplay = 0;
  int st = pre_status_to_presolve_error(chol_refactor_q_for_presolve(env, lp));
  env->bar_params->bardisplay = display;
  if (!st) st = pre_load_quadratic_indefinite_form(env, lp, rec);
  chol_free_augmented_factor(env, &lp->qp->augmented);
  return st;
}

int load_mip_fields(Environment *env, vrnlp *lp, PresolveRecord *rec, int mode, const ProtectedList *user) {
  const ProblemData *d = lp->data;
  const int n = rec->orig_cols, m = rec->orig_rows;
  const LpParams *P = env->lp_params;
  const MipParams *M = env->mip_params;
  rec->col_type = pre_alloc<char>(env, rec->col_cap);
  rec->row_int_count = pre_alloc<int>(env, m);
  if (!rec->col_type || !rec->row_int_count) return VRNERR_NO_MEMORY;
  // Columns the set-up added beyond the problem's (those of cones) are continuous.
  for (int j = 0; j < n; ++j) rec->col_type[j] = d->ctype && j < d->ncols ? d->ctype[j] : 'C';
  // The lattice of every column from its type.
  if (!rec->vargcd && pre_vargcd_create(env, n, rec->col_type, &rec->vargcd)) return VRNERR_NO_MEMORY;
  // Integer columns on the protected list are marked 2: the integer
  // reductions may fix and remove them, the linear core may not.  An integer
  // member of a cone takes the cone's mark instead (the list kept it from the
  // continuous set-up, which gave the cone mark only to unmarked columns):
  // the integer reductions read its rows alone and would move it against its
  // cone (a binary x with x^2 <= 0 set to 1 by a dominance argument).
  if (rec->col_protected) {
    const ConeRecord *cr = rec->cones;
    for (int j = 0; j < n; ++j) {
      if (rec->col_protected[j] != 1 || !integer_letter(rec->col_type[j])) continue;
      const bool in_cone = cr && cr->col_cnt && j < cr->col_count && cr->col_cnt[j] > 0;
      rec->col_protected[j] = in_cone ? PRE_MARK_CONE : 2;
    }
    clk_charge(rec->counter, static_cast<uint64_t>(n));
    // The caller's own list (lp->protected_cols is the road's list here).
    if (user && user->cols)
      for (int k = 0; k < user->count; ++k)
        if (user->cols[k] >= 0 && user->cols[k] < n) rec->col_protected[user->cols[k]] = 1;
  }
  // A problem decomposed by Benders keeps the Benders words set up with its
  // partition; any other takes the MIP parameter block's.
  if (!rec->benders_part) {
    rec->mask_mip[0] = static_cast<uint64_t>(M->reduction_mask_mip);
    rec->mask_mip[1] = static_cast<uint64_t>(M->reduction_mask_mip2);
  }
  rec->coeredind = M->coeredind == -1 ? 2 : M->coeredind;
  rec->bndstrenind = M->bndstrenind;
  rec->knapsack_lifting = P->knapsack_lifting;
  rec->singleton_dual_bounds = P->singleton_dual_tightening;
  rec->probing = P->probing_presolve;
  rec->substitution_bits = P->presolve_substitution_bits;
  rec->clique_presolve = P->clique_presolve;
  rec->final_substitution = P->final_substitution;
  rec->hydraulic_lifting = P->hydraulic_lifting;
  rec->pair_mode = P->aggregator_pair_mode;
  rec->switched_rows_mode = M->benders_presolve_mode;
  rec->mip_mode = mode;
  rec->derived_level = 0;
  rec->epint = std::max(1e-10, M->epint);
  rec->col_names = d->colname;
  rec->row_names = d->rowname;
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(n));
  // A quadratic objective goes with the record as it is (by columns or its
  // diagonal), or, searched for its global optimum through its indefinite
  // form, as the terms of its indefinite factor; the record was set up on
  // the problem taken as linear.
  if (lp_has_qp_data(lp) && !lp_is_qcp(lp) && !pre_has_quadratic(rec) && qp_get_num_qpnz(env, lp, nullptr) > 0) {
    const bool indefinite = rec->optimality_target == 3 && pre_objective_linearizes(env, lp) == kPreIndefiniteForm;
    if (int st = indefinite ? load_indefinite_form(env, lp, rec) : pre_load_quadratic_objective(env, lp, rec))
      return st;
  }
  return pre_keep_loaded_rows(env, rec);
}

// Column integrality check: the bounds of every visited integer column are
// rounded to integers.
int integrality_check(MipDriver &D) {
  PresolveRecord *rec = D.rec;
  const double t = std::max(1e-9, rec->epint);
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(rec->cur_cols_len));
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    const int j = rec->cur_cols[q];
    if (rec->col_active[j] < 0 || !pre_col_is_integer(rec, j)) continue;
    const double l = rec->lb[j], u = rec->ub[j];
    const double nl = pre_is_inf(l) ? l : std::ceil(l - t), nu = pre_is_inf(u) ? u : std::floor(u + t);
    if (nl != l || nu != u) {
      int st = pre_tighten_column_bounds(D.env, rec, j, -1, 0, nullptr, nl, nu);
      if (st) return st;
    }
  }
  return 0;
}

// The column bound check after bound tightenings (step P4): crossing bounds
// give 1117, columns whose bounds met are fixed.
int column_bound_check(MipDriver &D) {
  PresolveRecord *rec = D.rec;
  const int n = rec->orig_cols;
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(n));
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] < 0) continue;
    const double l = rec->lb[j], u = rec->ub[j], g = u - l;
    if (l - u > rec->eprhs) {
      if (rec->display && rec->derived_level == 0 && j < rec->orig_struct_cols) {
        char buf[UTIL_DEFAULT_NAME_BYTES];
        pre_message(D.env, rec, "Bound infeasibility column '%.255s'.\n",
                    util_col_name_or_default(rec->col_names, rec->orig_struct_cols, j, buf));
      }
      return 1117;
    }
    if (!(g < 1e-10) || (rec->col_protected && rec->col_protected[j] == 1)) continue;
    const double mg = pre_max_column_coefficient(rec, j, rec->counter) * g;
    const bool fix = pre_col_is_integer(rec, j) ? (g < 1e-13 || mg < 1e-10) : (g < 1e-13 && mg < 1e-10);
    if (!fix) continue;
    if (u != l) pre_set_column_bounds(rec, j, l, l);
    int st = pre_fix_column(D.env, rec, j, rec->lb[j]);
    if (!st) st = pre_fix_column_at_bound(D.env, rec, j, 0);
    if (st) return st;
  }
  return 0;
}

// Lattice rounding of the column bounds (step P4); *tightened counts.
int lattice_rounding(MipDriver &D, int64_t *tightened) {
  PresolveRecord *rec = D.rec;
  const VarGcdPair *pairs = pre_vargcd_pairs(rec->vargcd);
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(rec->cur_cols_len));
  if (!pairs) return 0;
  const double t = std::max(1e-5, std::max(1e-10, rec->epint));
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    const int j = rec->cur_cols[q];
    if (rec->col_active[j] < 0 || !(pairs[j].step > 0)) continue;
    const double nl = pre_vargcd_round_up(pairs, j, rec->lb[j], t), nu = pre_vargcd_round_down(pairs, j, rec->ub[j], t);
    if (nl == rec->lb[j] && nu == rec->ub[j]) continue;
    int st = pre_tighten_column_bounds(D.env, rec, j, -1, 0, tightened, nl, nu);
    if (st) return st;
  }
  return 0;
}

// Integer columns on [0, 1] become binaries (step P6).
void make_binaries(MipDriver &D) {
  PresolveRecord *rec = D.rec;
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->cur_cols_len));
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    const int j = rec->cur_cols[q];
    if (rec->col_active[j] < 0 || rec->col_type[j] != 'I' || rec->lb[j] != 0.0 || rec->ub[j] != 1.0) continue;
    rec->col_type[j] = 'B';
    ++rec->binaries_made;
    pre_queue_neighbours(rec, j, 1, 0);
  }
}

// Compacts the matrix copies when a reduction changed coefficients to 0.
int settle(MipDriver &D, int st) {
  if (st) return st;
  if (D.rec->zero_entries) return pre_compact_matrix(D.env, D.rec);
  return 0;
}

// Clique-aware implied bounds; when they improved bounds, the quadratic
// columns they left without rows are fixed at their minimisers (mask bit 1).
// A failing fixing ends the step with its status and leaves the effort
// accumulator as it was before the step.
int clique_implied_bounds(MipDriver &D) {
  PresolveRecord *rec = D.rec;
  const int64_t bounds = rec->bound_changes;
  const double effort = D.effort_implied;
  int st = pre_clique_implied_bounds(D.env, D.lp, D.agg_cycles == 0, &D.effort_implied);
  if (!st && rec->bound_changes > bounds && !off(D, PMB_FREE_QUAD)) {
    st = qp_fix_empty_quadratic_columns(D.env, D.lp, rec);
    if (st) D.effort_implied = effort;
  }
  return st;
}

// Statistics of the steps (a benchmark's table, or none).
PresolveMipStepStat *g_stats = nullptr;
int g_stats_capacity = 0, *g_stats_count = nullptr;

// Runs one step; with a statistics table its calls, seconds and the counter
// changes it made are added to its entry.
template <class F> int run_step(MipDriver &D, const char *name, F &&f) {
  if (!g_stats) return f();
  PresolveSnapshot a;
  pre_take_snapshot(D.rec, &a);
  const double start = clk_wall_seconds();
  const int st = f();
  const double sec = clk_wall_elapsed_since(start);
  int e = 0;
  while (e < *g_stats_count && std::strcmp(g_stats[e].name, name) != 0) ++e;
  if (e == *g_stats_count) {
    if (e >= g_stats_capacity) return st;
    g_stats[e] = PresolveMipStepStat{name, 0, 0, 0, 0, 0, 0};
    ++*g_stats_count;
  }
  PresolveMipStepStat &r = g_stats[e];
  ++r.calls;
  r.seconds += sec;
  r.rows += D.rec->rows_removed - a.rows_removed;
  r.cols += D.rec->cols_removed - a.cols_removed;
  r.bounds += D.rec->bound_changes - a.bound_changes;
  r.coefs += D.rec->coefs_changed - a.coefs_changed;
  return st;
}

// The linear core's reduction loop (mask bit 4): the reductions of one inner
// iteration of the linear presolve.
int lp_reduction_loop(MipDriver &D) {
  Environment *env = D.env;
  PresolveRecord *rec = D.rec;
  int st = 0;
  if (D.primal) {
    if (D.dual && (st = run_step(D, "pre_slack_singletons", [&] { return pre_slack_singletons(env, rec); }))) return st;
    if ((st = run_step(D, "pre_singleton_rows", [&] { return pre_singleton_rows(env, rec); }))) return st;
    if (D.dual && (st = run_step(D, "pre_dominated_columns", [&] { return pre_dominated_columns(env, rec); }))) return st;
    if ((st = run_step(D, "pre_process_column_singletons", [&] { return pre_process_column_singletons(env, rec); }))) return st;
    if ((st = run_step(D, "pre_forcing_rows", [&] { return pre_forcing_rows(env, rec); }))) return st;
    if ((st = pre_remove_empty_and_free_rows(env, rec))) return st;
  } else if (D.dual) {
    if ((st = run_step(D, "pre_dominated_columns", [&] { return pre_dominated_columns(env, rec); }))) return st;
  }
  if (D.dual && (st = pre_duplicate_columns(env, rec))) return st;
  return pre_check_all_columns(env, rec);
}

// One repetition of the primal stage (P2 to P6).
int primal_stage(MipDriver &D) {
  Environment *env = D.env;
  PresolveRecord *rec = D.rec;
  int st = 0;
  if (!D.primal) {
    if (D.dual && !off(D, PMB_DUAL_COLUMNS) && (st = run_step(D, "pre_dominated_columns", [&] { return pre_dominated_columns(env, rec); }))) return st;
  } else {
    // P3.
    if (D.dual && !off(D, PMB_FREE_SINGLETONS) && (st = run_step(D, "pre_slack_singletons", [&] { return pre_slack_singletons(env, rec); }))) return st;
    if (!off(D, PMB_INTEGRALITY) && (st = run_step(D, "integrality_check", [&] { return integrality_check(D); }))) return st;
    if (D.dual && !off(D, PMB_DUAL_COLUMNS) && (st = run_step(D, "pre_dominated_columns", [&] { return pre_dominated_columns(env, rec); }))) return st;
    if (!off(D, PMB_COL_SINGLETONS)) {
      if ((st = run_step(D, "pre_singleton_rows", [&] { return pre_singleton_rows(env, rec); }))) return st;
      if ((st = run_step(D, "pre_process_column_singletons", [&] { return pre_process_column_singletons(env, rec); }))) return st;
    }
    // P4.
    if (D.bndstren) {
      bool skip = false;
      if (!off(D, PMB_ROW_BOUNDS)) {
        if ((st = run_step(D, "pre_strengthen_bounds_from_rows", [&] { return settle(D, pre_strengthen_bounds_from_rows(env, D.lp, D.sw)); }))) return st;
        skip = rec->bndstrenind == 0;
        if (skip) D.bndstren = false;
      }
      if (!skip && !off(D, PMB_LATTICE_ROUND)) {
        int64_t tightened = 0;
        if ((st = run_step(D, "lattice_rounding", [&] { return lattice_rounding(D, &tightened); }))) return st;
        if ((st = pre_report_progress(env, D.lp, rec))) return st;
        if (tightened && (st = column_bound_check(D))) return st;
      }
    }
    // P5.
    if (rec->coeredind && !off(D, PMB_COEF_STRENGTHEN)) {
      run_step(D, "pre_strengthen_coefficients", [&] {
        pre_strengthen_coefficients(rec, rec->counter);
        return 0;
      });
      if ((st = settle(D, 0))) return st;
    }
    if (!off(D, PMB_FORCING) && (st = run_step(D, "pre_forcing_rows", [&] { return pre_forcing_rows(env, rec); }))) return st;
  }
  // P6.
  if (!off(D, PMB_MAKE_BINARY)) run_step(D, "make_binaries", [&] {
      make_binaries(D);
      return 0;
    });
  if (D.primal && !off(D, PMB_ROWS) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
  return 0;
}

// The later stage of a pass (L1 to L14).
int later_stage(MipDriver &D, bool first_pass, const PresolveSnapshot &B, int pass_stall) {
  Environment *env = D.env;
  vrnlp *lp = D.lp;
  PresolveRecord *rec = D.rec;
  int st = 0;
  auto stalled_now = [&]() {
    int copy = pass_stall;
    return pre_progress_stalled(rec, B.rows_removed, B.cols_removed, B.other_major, B.bound_changes, B.coefs_changed, 2,
                                &copy) != 0;
  };
  if (D.primal) {
    // L2.
    if (D.make_psd && !off(D, PMB_BINARY_SQUARES)) pre_linearize_binary_squares(lp, rec, rec->counter);
    if (!off(D, PMB_ROW_SCALING) && (st = run_step(D, "pre_scale_integer_rows", [&] { return settle(D, pre_scale_integer_rows(env, lp)); }))) return st;
    if (D.dual && !off2(D, PMB2_SINGLETON_DUAL_FIX) && (st = run_step(D, "pre_fix_singleton_columns_by_dual", [&] { return beside_quadratic_columns(D, [&] { return settle(D, pre_fix_singleton_columns_by_dual(env, lp)); }); })))
      return st;
    if (D.dual && linear_objective(D) && !off2(D, PMB2_PARITY) && D.steps && D.steps->parity_links &&
        (st = run_step(D, "par_presolve_xor", [&] { return settle(D, D.steps->parity_links(env, lp)); })))
      return st;
    // L3.
    if (env->mip_params->lattice_detection >= 0) {
      if (!off(D, PMB_LATTICE_EQ) && (st = pre_vargcd_detect_equalities(env, rec, 0))) return st;
      if (D.dual && linear_objective(D) && !off(D, PMB_LATTICE_LOCKED) &&
          (st = pre_vargcd_detect_inequalities(env, rec, 0)))
        return st;
    }
    // L4.
    if ((rec->bound_changes > B.bound_changes || rec->coefs_changed > B.coefs_changed) && !off(D, PMB_FORCING) &&
        (st = run_step(D, "pre_forcing_rows", [&] { return pre_forcing_rows(env, rec); })))
      return st;
    if (D.dual && linear_objective(D) && !off(D, PMB_SINGLETON_INT_ROWS) && (st = run_step(D, "pre_fix_singleton_integer_rows", [&] { return settle(D, pre_fix_singleton_integer_rows(env, lp)); })))
      return st;
    // L5.
    if (rec->coeredind && !off(D, PMB_COEF_TIGHTEN)) {
      run_step(D, "pre_coef_tighten", [&] {
        pre_coef_tighten(rec, rec->counter);
        return 0;
      });
      if ((st = settle(D, 0))) return st;
    }
    if ((rec->coeredind >= 3 || D.aggressive) && !off(D, PMB_COEF_LP) && D.steps && D.steps->coef_reduce_lp &&
        (st = run_step(D, "coef_reduce_lp", [&] { return settle(D, D.steps->coef_reduce_lp(env, rec)); })))
      return st;
  }
  // L6.
  if (D.dual && !off(D, PMB_LP_LOOP) && (st = lp_reduction_loop(D))) return st;
  if (D.primal) {
    // L7.
    if (rec->switched_rows_mode != 0 && linear_objective(D) && !off(D, PMB_SWITCHED_ROWS) &&
        (st = run_step(D, "pre_disaggregate_switched_rows", [&] { return settle(D, pre_disaggregate_switched_rows(env, rec, 3, 1, 1)); })))
      return st;
    if (!off(D, PMB_LP_LOOP_ROWS)) {
      if ((st = run_step(D, "pre_find_parallel_vectors", [&] { return pre_find_parallel_vectors(env, rec, 1); }))) return st;
      if (linear_objective(D) &&
          (st = run_step(D, "pre_parallel_integer_columns", [&] { return settle(D, pre_parallel_integer_columns(env, rec)); })))
        return st;
      if ((st = run_step(D, "pre_implied_bound_rows", [&] { return pre_implied_bound_rows(env, lp); }))) return st;
    }
    // L8.
    if (lp->data->sos && !off(D, PMB_SOS) && (first_pass || stalled_now()) &&
        (st = run_step(D, "pre_reduce_sos", [&] { return settle(D, pre_reduce_sos(env, lp, rec)); })))
      return st;
    if (rec->indicators &&
        (st = run_step(D, "pre_mip_indicator_pass", [&] { return settle(D, pre_mip_indicator_pass(env, lp)); })))
      return st;
    // L9.
    if (rec->probing && (D.effort_probe < 10 || D.aggressive) && (first_pass || stalled_now()) && !off(D, PMB_PROBE) &&
        D.steps && D.steps->probe) {
      const int queue_arg = D.pass_skipped_since_probe ? 0 : rec->change_mode;
      if ((st = run_step(D, "probe", [&] { return beside_quadratic_columns(D, [&] { return settle(D, D.steps->probe(env, lp, queue_arg, &D.effort_probe)); }); }))) return st;
      D.pass_skipped_since_probe = false;
    } else {
      D.pass_skipped_since_probe = true;
    }
    // L10.
    const int sb = rec->substitution_bits;
    if ((((sb & 3) && D.effort_columns < 10) || D.aggressive) && !off(D, PMB_CONTAINED_ROWS) &&
        (st = run_step(D, "pre_sparsify_contained_rows", [&] { return settle(D, pre_sparsify_contained_rows(env, lp, rec, &D.effort_columns)); })))
      return st;
    if ((((sb & 3) && D.effort_rows < 10) || D.aggressive) && !off(D, PMB_SUBSET_ROWS) &&
        (st = run_step(D, "pre_row_subset_dominance", [&] { return settle(D, pre_row_subset_dominance(env, lp, rec, &D.effort_rows)); })))
      return st;
    if (((sb & 2) || D.aggressive) && !off(D, PMB_SPARSIFY_EQ) && (st = run_step(D, "pre_sparsify_by_equalities", [&] { return pre_sparsify_by_equalities(env, lp, rec); })))
      return st;
    // L11.
    if (env->lp_params->clique_implied_bounds && (D.effort_implied < 10 || D.aggressive) &&
        !off(D, PMB_CLIQUE_BOUNDS) &&
        (st = run_step(D, "pre_clique_implied_bounds", [&] { return settle(D, clique_implied_bounds(D)); })))
      return st;
  }
  // L12.
  if (first_pass && D.primal && D.dual && env->mip_params->dominated_binaries && !off(D, PMB_DOMINATED_COLUMNS) &&
      (st = run_step(D, "pre_fix_dominated_columns", [&] { return beside_quadratic_columns(D, [&] { return pre_fix_dominated_columns(env, rec); }); })))
    return st;
  // Dual-bound fixings and tight rows, in every pass of a linear problem.
  if (D.dual && !D.quadratic && linear_objective(D) && !off(D, PMB_DUAL_BOUNDS) &&
      (st = run_step(D, "pre_dual_bounds", [&] { return settle(D, pre_dual_bounds(env, rec)); })))
    return st;
  if (!D.primal) return 0;
  // L13.
  if (D.singleton_dual && linear_objective(D)) {
    int count = 0;
    if (!off(D, PMB_SINGLETON_DUAL_BOUNDS) && (st = run_step(D, "pre_dual_bounds_from_singletons", [&] { return pre_dual_bounds_from_singletons(env, rec, &count); }))) return st;
    if (count < 0) {
      D.singleton_dual = false;
    } else {
      pre_compute_row_activity_bounds(rec);
      pre_count_integer_columns_per_row(rec, rec->counter);
      D.singleton_dual = count > 0;
    }
  }
  return 0;
}

// Opening, passes and aggregator cycles.  0, -1 (step limit: finish with what
// was done) or a status.
int run_reductions(MipDriver &D) {
  Environment *env = D.env;
  vrnlp *lp = D.lp;
  PresolveRecord *rec = D.rec;
  const MipParams *M = env->mip_params;
  int st = 0;
  // O1.
  if (D.primal && (rec->depind == 1 || rec->depind == 3 || D.aggressive) && !off(D, PMB_DEPENDENT) &&
      (st = run_step(D, "pre_dependent_rows", [&] { return pre_dependent_rows(env, lp, 1); })))
    return st;
  // O2, O3.
  pre_compute_row_activity_bounds(rec);
  pre_count_integer_columns_per_row(rec, rec->counter);
  pre_load_visit_lists(rec);
  if (D.quadratic && D.make_psd) pre_linearize_binary_squares(lp, rec, rec->counter);
  if ((st = column_check(D))) return st;
  // O4.
  if (D.primal) {
    if (!off(D, PMB_ROWS) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
    if (M->transitive_implications > 0 && (M->transitive_implications & 1) && !off2(D, PMB2_TRANSITIVE) &&
        (st = run_step(D, "pre_remove_transitive_implications", [&] { return settle(D, pre_remove_transitive_implications(env, rec)); })))
      return st;
  }
  // O5: the first stage closing visits everything; the queues serve the later ones.
  if ((st = pre_queue_turnover(rec))) return st;
  if ((st = pre_start_change_queues(env, rec))) return st;

  PresolveSnapshot C{};
  C.substitutions = -1;
  for (;;) {
    // A series of passes.
    int pass_stall = 0;
    bool first_pass = true;
    while (D.passes < D.pass_limit) {
      if (rec->queue_mode) rec->change_mode = 1;
      int primal_stall = 0;
      for (;;) {
        PresolveSnapshot A;
        pre_take_snapshot(rec, &A);
        if ((st = pre_report_progress(env, lp, rec))) return st;
        if ((st = primal_stage(D))) return st;
        if ((st = pre_queue_turnover(rec))) return st;
        ++D.work;
        const int stalled = pre_progress_stalled(rec, A.rows_removed, A.cols_removed, A.other_major, A.bound_changes,
                                                 A.coefs_changed, 50, &primal_stall);
        if (!stalled && primal_stall == 0) pass_stall = 0;
        if (stalled) break;
      }
      // The later stage.
      if (rec->queue_mode) rec->change_mode = 2;
      PresolveSnapshot B;
      pre_take_snapshot(rec, &B);
      if ((st = pre_report_progress(env, lp, rec))) return st;
      if ((st = later_stage(D, first_pass, B, pass_stall))) return st;
      pre_hand_over_second_set(rec);
      ++D.passes;
      if ((st = pre_queue_turnover(rec))) return st;
      ++D.work;
      first_pass = false;
      if (pre_progress_stalled(rec, B.rows_removed, B.cols_removed, B.other_major, B.bound_changes, B.coefs_changed, 2,
                               &pass_stall))
        break;
    }
    // The aggregator cycle.
    if ((st = pre_report_progress(env, lp, rec))) return st;
    if (!D.primal || D.agg_limit == 0 || D.agg_cycles >= D.agg_limit || !pre_changed_since(rec, &C)) break;
    pre_take_snapshot(rec, &C);
    if (M->lattice_detection >= 0) {
      pre_vargcd_reset_from_types(env, rec);
      if (!off(D, PMB_LATTICE_EQ) && (st = pre_vargcd_detect_equalities(env, rec, 1))) return st;
      if (D.dual && linear_objective(D) && !off(D, PMB_LATTICE_LOCKED) &&
          (st = pre_vargcd_detect_inequalities(env, rec, 1)))
        return st;
    }
    if (linear_objective(D) && !off(D, PMB_SWITCH_AGGREGATE) && (st = run_step(D, "pre_switch_aggregate", [&] { return settle(D, pre_switch_aggregate(env, rec)); }))) return st;
    if (rec->pair_mode != 0 && linear_objective(D) && !off(D, PMB_PAIR_ROWS) && (st = run_step(D, "pre_pair_equality_rows", [&] { return settle(D, pre_pair_equality_rows(env, rec)); }))) return st;
    if (!off(D, PMB_AGGREGATOR)) {
      const int flag = (env->lp_params->aggregator_mode & 12) == 8;
      if ((st = run_step(D, "pre_run_aggregator", [&] { return pre_run_aggregator(env, lp, flag); }))) return st;
      ++rec->aggregator_tries;
    }
    if ((st = pre_queue_turnover(rec))) return st;
    if (rec->queue_mode) rec->change_mode = 1;
    if (D.bndstren && M->lattice_detection > 1 && linear_objective(D) && !off(D, PMB_TWO_VALUE) &&
        (st = run_step(D, "pre_two_value_columns_to_binary", [&] { return settle(D, pre_two_value_columns_to_binary(env, rec)); })))
      return st;
    const bool moved = pre_changed_since(rec, &C);
    if (moved) {
      pre_count_integer_columns_per_row(rec, rec->counter);
      if (!off(D, PMB_COLUMNS) && (st = pre_check_all_columns(env, rec))) return st;
      if (!off(D, PMB_ROWS) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
      ++D.work;
    }
    ++D.agg_cycles;
    if (!moved) break;
  }
  return 0;
}

// Implied-bound tightening of the non-binary columns (step C5).
int implied_bound_tightening(MipDriver &D) {
  PresolveRecord *rec = D.rec;
  const int n = rec->orig_cols;
  pre_compute_row_activity_bounds(rec);
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] < 0 || rec->col_type[j] == 'B') continue;
    if (rec->col_protected && rec->col_protected[j] == 1) continue;
    double ilo, ihi;
    pre_column_implied_bounds(rec, j, rec->col_type[j], 1, rec->lb, rec->ub, &ilo, &ihi, 0, rec->counter);
    const double l = rec->lb[j], u = rec->ub[j];
    double nl = l, nu = u;
    if (ilo > l + 1e-10 && ilo <= u && (ilo > -21000000.0 || l > -1e20)) nl = ilo;
    if (ihi < u - 1e-10 && ihi >= nl && (ihi < 21000000.0 || u < 1e20)) nu = ihi;
    if (nl != l || nu != u) pre_set_column_bounds(rec, j, nl, nu);
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(n));
  return 0;
}

// Snapping of values near multiples of 1/300 (step C9).
void snap_values(MipDriver &D) {
  PresolveRecord *rec = D.rec;
  auto snap = [](double v) {
    if (!(std::fabs(v) * 300 < 2100000000.0)) return v;
    const double r = std::floor((v + 1e-10) * 300) / 300;
    const double tol = r == 0 ? 1e-13 : 1e-10;
    return r != v && std::fabs(v - r) < tol ? r : v;
  };
  uint64_t work = 0;
  for (int j = 0; j < rec->orig_cols; ++j) {
    if (rec->col_active[j] < 0) continue;
    work += 2;
    if (rec->col_type[j] != 'C') {
      for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
        ++work;
        const int i = rec->col_ind[k];
        const double v = rec->col_val[k], r = snap(v);
        if (r != v && rec->row_active[i] >= 0) pre_chg_row_coef(rec, i, j, v, r, rec->counter);
      }
    }
    const double l = snap(rec->lb[j]), u = snap(rec->ub[j]);
    if (l != rec->lb[j] || u != rec->ub[j]) pre_set_column_bounds(rec, j, l, u);
  }
  for (int i = 0; i < rec->orig_rows; ++i) {
    if (rec->row_active[i] < 0) continue;
    work += 2;
    if (!pre_is_inf(rec->row_lo[i])) rec->row_lo[i] = snap(rec->row_lo[i]);
    if (!pre_is_inf(rec->row_hi[i])) rec->row_hi[i] = snap(rec->row_hi[i]);
  }
  clk_charge(rec->counter, work);
}

// The closing reductions (C1 to C9).
int closing(MipDriver &D) {
  Environment *env = D.env;
  vrnlp *lp = D.lp;
  PresolveRecord *rec = D.rec;
  const MipParams *M = env->mip_params;
  int st = 0;
  // C1.
  pre_stop_change_queues(env, rec);
  rec->change_mode = 0;
  if (D.agg_cycles == 1) pre_message(env, rec, "Tried aggregator 1 time.\n");
  else pre_message(env, rec, "Tried aggregator %d times.\n", D.agg_cycles);
  pre_load_visit_lists(rec);
  if (D.primal) {
    // C2.
    if (rec->clique_presolve && !off(D, PMB_CLIQUES) && D.steps && D.steps->clique_presolve &&
        (st = run_step(D, "clique_presolve", [&] { return beside_quadratic_columns(D, [&] { return settle(D, D.steps->clique_presolve(env, lp)); }); })))
      return st;
    if (rec->final_substitution && !off(D, PMB_CLIQUE_ROWS) && D.steps && D.steps->strengthen_by_cliques &&
        (st = run_step(D, "strengthen_by_cliques", [&] { return settle(D, D.steps->strengthen_by_cliques(env, rec)); })))
      return st;
    if (D.dual && M->dominated_binaries && !off(D, PMB_DOMINATED_BINARIES) &&
        (st = run_step(D, "pre_fix_dominated_binaries", [&] { return beside_quadratic_columns(D, [&] { return settle(D, pre_fix_dominated_binaries(env, rec)); }); })))
      return st;
    if (rec->knapsack_lifting == 1 && !off(D, PMB_KNAPSACK_LIFT) && (st = run_step(D, "pre_lift_binary_knapsacks", [&] { return settle(D, pre_lift_binary_knapsacks(env, rec)); })))
      return st;
    if (rec->hydraulic_lifting && linear_objective(D) && !off(D, PMB_HYDRAULIC) && D.steps && D.steps->hydraulic_lifting &&
        (st = run_step(D, "hydraulic_lifting", [&] { return settle(D, D.steps->hydraulic_lifting(env, rec)); })))
      return st;
    if ((rec->depind > 1 || D.aggressive) && !off(D, PMB_DEPENDENT) && (st = run_step(D, "pre_dependent_rows", [&] { return pre_dependent_rows(env, lp, 0); }))) return st;
    const int ti = M->transitive_implications;
    const bool transitive = (ti == 0 && !env->parent) || (ti > 0 && (ti & 2)) || D.aggressive;
    if (transitive && !off2(D, PMB2_TRANSITIVE) && (st = run_step(D, "pre_remove_transitive_implications", [&] { return settle(D, pre_remove_transitive_implications(env, rec)); })))
      return st;
  }
  // C3, C4.
  pre_load_visit_lists(rec);
  if ((st = column_check(D))) return st;
  if (D.primal) {
    if (!off(D, PMB_FORCING) && (st = run_step(D, "pre_forcing_rows", [&] { return pre_forcing_rows(env, rec); }))) return st;
    if (!off(D, PMB_ROWS) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
    // C5.
    if (D.dual && !off(D, PMB_IMPLIED_TIGHTEN) && (st = run_step(D, "implied_bound_tightening", [&] { return implied_bound_tightening(D); }))) return st;
    // C6.
    const int sw = rec->switched_rows_mode;
    if (sw >= 2 && linear_objective(D) && !off(D, PMB_SWITCHED_ROWS)) {
      pre_compute_row_activity_bounds(rec);
      const int limit = sw == 2 || sw > 4 ? 3 : kNoLimit;
      const int objective_test = sw == 4 ? 0 : 1, strict = sw > 4 ? 1 : 0;
      const int added = rec->major_counts[1];
      if ((st = run_step(D, "pre_disaggregate_switched_rows", [&] { return settle(D, pre_disaggregate_switched_rows(env, rec, limit, objective_test, strict)); }))) return st;
      if (rec->major_counts[1] != added && !off(D, PMB_LP_LOOP_ROWS) && (st = run_step(D, "pre_find_parallel_vectors", [&] { return pre_find_parallel_vectors(env, rec, 1); })))
        return st;
    }
    // C7.
    if (rec->preind && lp->data->sos && !off(D, PMB_SOS) && (st = run_step(D, "pre_reduce_sos", [&] { return settle(D, pre_reduce_sos(env, lp, rec)); }))) return st;
    // The symmetry step.
    if (D.dual && linear_objective(D) && D.steps && D.steps->symmetry &&
        (st = run_step(D, "pre_symmetry_presolve", [&] { return settle(D, D.steps->symmetry(env, lp, rec, D.sw)); })))
      return st;
  }
  // C8.
  pre_load_visit_lists(rec);
  if ((st = column_check(D))) return st;
  if (D.primal) {
    if (!off(D, PMB_FORCING) && (st = run_step(D, "pre_forcing_rows", [&] { return pre_forcing_rows(env, rec); }))) return st;
    if (!off(D, PMB_ROWS) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
  }
  if (D.quadratic && D.dual && D.qtolinind != 0 && !off(D, PMB_BINARY_PRODUCTS) &&
      (st = run_step(D, "pre_linearize_binary_products", [&] { return pre_linearize_binary_products(env, lp, rec); })))
    return st;
  // C9.
  if (!off(D, PMB_SNAP)) {
    snap_values(D);
    if ((st = settle(D, 0))) return st;
  }
  return 0;
}

// Range columns beside the structural columns (built or still pending).
bool has_range_columns(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  return d->ncols_ext > d->ncols || d->pending_range_cols > 0;
}

bool has_indicators(const vrnlp *lp) {
  const auto *set = static_cast<const IndicatorSet *>(lp->data->indicators);
  return set && set->count > 0;
}

// Semi-continuous or semi-integer columns, or general constraints.
bool has_gc_or_semicont(const vrnlp *lp, WorkCounter *counter) {
  if (lp_has_gc_or_semicont(lp, counter)) return true;
  // A derived copy keeps its types too (the predicate reads only the user's
  // own problems).
  const ProblemData *d = lp->data;
  for (int j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
  clk_charge(counter, static_cast<uint64_t>(d->ncols));
  return false;
}

// Mode 0 becomes 1 for a problem with range columns, indicator constraints,
// general constraints, or semi-continuous or semi-integer columns.
int effective_mode(const vrnlp *lp, int mode, WorkCounter *counter) {
  if (mode != 0) return mode;
  return has_range_columns(lp) || has_indicators(lp) || has_gc_or_semicont(lp, counter) ? 1 : 0;
}

// The presolved problem of the unreduced copy (mode 2 with range columns)
// starts from the problem's basis: the statuses of the columns and rows it
// keeps (a range row keeps its status with its row: the presolved problem
// holds it as a range row again, with a range column of its own).
int copy_start_basis(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  vrnlp *red = rec->reduced;
  const ProblemData *d = lp->data, *rd = red->data;
  const StartRecord *s = lp->start;
  int *cstat = mem_alloc_n<int>(env, std::max(rd->ncols, 1));
  int *rstat = mem_alloc_n<int>(env, std::max(rd->nrows, 1));
  int st = cstat && rstat ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    for (int k = 0; k < rd->ncols; ++k) cstat[k] = 0;
    for (int k = 0; k < rd->nrows; ++k) rstat[k] = 1;
    for (int j = 0; j < std::min(d->ncols, rec->orig_struct_cols); ++j) {
      const int k = rec->maps.col_map[j];
      if (k >= 0 && k < rd->ncols) cstat[k] = s->cstat[j];
    }
    for (int i = 0; i < std::min(d->nrows, rec->orig_rows); ++i) {
      const int k = rec->maps.row_map[i];
      if (k >= 0 && k < rd->nrows) rstat[k] = s->rstat[i];
    }
    clk_charge(env_counter(env), 5u * static_cast<uint64_t>(std::max(d->ncols_ext - d->ncols, 0)) +
                                     2u * static_cast<uint64_t>(d->ncols + d->nrows));
    st = lp_copy_start(env, red, cstat, rstat, nullptr, nullptr, nullptr, nullptr);
  }
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  return st;
}

}  // namespace

namespace {

bool finite(double v) { return v > -1e20 && v < 1e20; }

bool binary_at(const char *ctype, const double *lb, const double *ub, int j) {
  return ctype && ctype[j] != 'C' && ctype[j] != 'S' && ctype[j] != 'N' && lb[j] >= 0.0 && ub[j] <= 1.0;
}

// How the terms of Q over the given bounds and types go into product
// columns: 1 when every term is exact under its McCormick inequalities at
// integral binaries (each cross term has a binary factor and a partner of
// finite bounds, each concave square is on a binary), 2 when some term needs
// branching on its factors' ranges (a cross term of two other columns, or
// with a factor of infinite range, a concave square of another column); the
// search bounds infinite ranges from the relaxation first.  Diagonal terms
// are multiplied by sigma (the objective sense).
int terms_linearizable(const QMatrix *q, int n, const char *ctype, const double *lb, const double *ub, double sigma,
                       WorkCounter *counter) {
  uint64_t units = 0;
  int kind = 1;
  auto bounded = [&](int j) { return finite(lb[j]) && finite(ub[j]); };
  for (int j = 0; j < n; ++j) {
    units += 2;
    if (q->separable || !q->beg) {
      const double d = q->diag ? sigma * q->diag[j] : 0.0;
      if (d < 0 && !binary_at(ctype, lb, ub, j)) kind = 2;
      continue;
    }
    for (int64_t t = q->beg[j]; t < q->beg[j] + q->cnt[j]; ++t) {
      const int k = q->ind[t];
      const double v = sigma * q->val[t];
      ++units;
      if (v == 0.0) continue;
      if (k == j) {
        if (v < 0 && !binary_at(ctype, lb, ub, j)) kind = 2;
        continue;
      }
      const bool bj = binary_at(ctype, lb, ub, j), bk = binary_at(ctype, lb, ub, k);
      if (!bounded(j) || !bounded(k) || (!bj && !bk)) kind = 2;
    }
  }
  clk_charge(counter, units);
  return kind;
}

}  // namespace

int pre_objective_linearizes(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->data->ctype || !lp->qp || lp->qconstrs) return 0;
  if (env->lp_params->optimalitytarget != 3 || env->lp_params->forbid_nonconvex) return 0;
  const int lin = env->qp_params ? env->qp_params->qtolinind : -1;
  const QMatrix *q = qp_matrix_of(lp);
  if (!q || q->nquad == 0) return 0;
  ProblemData *d = lp->data;
  WorkCounter *counter = env_counter(env);
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  const int kind = terms_linearizable(q, d->ncols, d->ctype, d->lb, d->ub, sigma, counter);
  // Only a Q that is not convex: a convex one is searched as it is.
  if (!q->separable && !lp->qp->factor && pre_qp_services.factor_q) {
    const int st = pre_qp_services.factor_q(env, lp->qp, d->objsen);
    if (st && st != VRNERR_Q_NOT_POS_DEF && st != -VRNERR_Q_NOT_POS_DEF) return 0;
  }
  if (pre_qp_services.check_q_convex && pre_qp_services.check_q_convex(lp, 1, counter)) return 0;
  // Products that are exact at integral binaries always take their product
  // columns, as the binary-products step of the presolve takes them at every
  // other target: the problem is then a convex MIQP with no branching on a
  // factor's range, the road the default target solves it by.
  bool indefinite = lin == 0;
  if (lin == -1 && kind != 1 && pre_qp_services.q_summary) {
    // The automatic choice takes the product columns where the factor of Q
    // says an indefinite form would be large: many pivots, a large
    // perturbation and few columns in Q for them; else the indefinite form.
    QpSummary s;
    pre_qp_services.q_summary(lp, &s);
    const double k = s.has_factor ? s.factor_pivot_stat : d->ncols + 3;
    const double mv = s.has_factor ? s.factor_min_perturbation : -1e10;
    indefinite = k < 3 || mv > -1e-6 || 0.05 * s.quad_cols > k;
  }
  // A diagonal Q is its own indefinite form: its concave squares take their
  // product columns at once.
  if (indefinite && !q->separable) return kPreIndefiniteForm;
  return kind;
}

int pre_mip_unreduced_copy(const vrnlp *lp, int mode, WorkCounter *counter) {
  return mode == 2 && has_range_columns(lp) && !has_indicators(lp) && !has_gc_or_semicont(lp, counter) ? 1 : 0;
}

int pre_reduced_enough(int original, int remaining, double fraction) {
  return remaining < (1.0 - fraction) * original ? 1 : 0;
}

void pre_mip_collect_stats(PresolveMipStepStat *table, int capacity, int *count) {
  g_stats = table;
  g_stats_capacity = capacity;
  g_stats_count = count;
  if (count) *count = 0;
}

int pre_run_mip_presolve(Environment *env, vrnlp *lp, int mode, double *fraction, const PresolveMipSteps *steps) {
  if (!lp_is_valid(lp) || !lp->data->ctype) return VRNERR_NOT_MIP;
  LpParams *P = env->lp_params;
  MipParams *M = env->mip_params;
  // E1.
  env_call_profile_callback(env, 4);
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  const int32_t saved_messages = P->presolve_outcome_messages;
  if (M->mipdisplay >= 1) P->presolve_outcome_messages = M->aux_word != 0 ? 1 : 0;
  const bool aggressive = (P->presolve_aggressive_bits & 1) != 0;
  // E2.  Mode 2 on a problem with range columns (and no indicator or general
  // constraints or semi-continuous columns) copies the problem unreduced,
  // with its basis, at once and quietly.
  const bool unreduced_copy = pre_mip_unreduced_copy(lp, mode, env_counter(env)) != 0;
  mode = effective_mode(lp, mode, env_counter(env));
  // The settings the road changes, put back below.
  const int32_t preind = P->preind;
  const int32_t predual = P->predual;
  const int32_t probtype = lp->probtype;
  ProtectedList *user = lp->protected_cols;
  ProtectedList kept{};
  int st = build_protected_list(env, lp, &kept);
  int step_limit = kNoLimit;
  bool primal = true, dual = true;
  uint64_t work = 0;
  while (!st) {
    // E3: the record, set up on the problem taken as a continuous one (the
    // column types go with the record).
    P->predual = -1;
    if (mode == 2) P->preind = 0;
    const int32_t messages = P->presolve_outcome_messages;
    if (unreduced_copy) P->presolve_outcome_messages = 0;
    lp->protected_cols = &kept;
    // Taken as continuous: a problem with quadratic constraints as a QCP, so
    // that its constraints go into the record as cones.
    lp->probtype = lp_is_qcp(lp) ? LP_PROB_QCP : LP_PROB_LP;
    // A problem decomposed by Benders is set up for the decomposition: the
    // Benders reduction masks and the partition its reductions keep apart.
    int count = 0;
    const bool decomposed = pre_benders_services.partition && pre_benders_services.partition(lp, &count) && count > 0;
    st = pre_setup_presolve(env, lp, decomposed ? kPresolveBendersMethod : VRN_ALG_DUAL, nullptr);
    // The record holds the protection now; the caller's own list tells the
    // columns the integer reductions must leave alone too.
    lp->protected_cols = user;
    PresolveRecord *rec = lp->presolve;
    if (!st) st = load_mip_fields(env, lp, rec, mode, user);
    if (unreduced_copy) {
      if (!st) st = pre_finish_presolve(env, lp, rec);
      if (!st && P->advind != 0 && lp_has_basis(lp) && lp->presolve && lp->presolve->reduced)
        st = copy_start_basis(env, lp, lp->presolve);
      P->presolve_outcome_messages = messages;
    } else if (!st) {
      // A nonconvex objective searched for its global optimum goes into
      // product columns before any reduction reads it.
      // Products that are not exact at integral binaries are made exact by
      // the search's branching on their factors: the McCormick rows are then
      // a relaxation, not the problem, and a reduction that reads them as
      // the problem (a dual fixing, a substitution of a factor) could lose
      // its optimum, so such a problem is only linearised.
      const int linearized =
          rec->optimality_target == 3 && pre_has_quadratic(rec) ? pre_objective_linearizes(env, lp) : 0;
      if (linearized) st = pre_linearize_nonconvex_objective(env, rec);
      if (st) break;
      // The indefinite form's concave squares, as every product that is not
      // exact, are made exact by branching.
      if (linearized == 2 || linearized == kPreIndefiniteForm) {
        rec->preind = 0;
        fraction = nullptr;
        // Nor may the steps that always run remove a factor or a product
        // column (a factor whose inequalities have no entry for it looks
        // empty): the record would lose the product.
        if (!rec->col_protected &&
            !(rec->col_protected = static_cast<char *>(
                  mem_calloc(env->allocator, static_cast<size_t>(std::max(rec->col_cap, 1)), 1)))) {
          st = VRNERR_NO_MEMORY;
          break;
        }
        for (int t = 0; t < rec->lin_count; ++t)
          for (const int j : {rec->lin_col0 + t, rec->lin_factor[2 * t], rec->lin_factor[2 * t + 1]})
            if (!rec->col_protected[j]) rec->col_protected[j] = PRE_MARK_USER;
        clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->lin_count));
      }
      // E4.
      MipDriver D{};
      D.env = env;
      D.lp = lp;
      D.rec = rec;
      D.steps = steps;
      D.sw = &sw;
      D.aggressive = aggressive;
      const bool on = rec->preind != 0;
      D.primal = primal = on && (rec->reduce & 1);
      D.dual = dual = on && rec->reduce >= 2;
      D.pass_limit = !on ? 0 : rec->prepass < 0 ? kNoLimit : rec->prepass;
      D.agg_limit = !on ? 0 : rec->aggind == -1 ? kNoLimit : std::max(rec->aggind, 0);
      D.bndstren = rec->bndstrenind != 0;
      D.quadratic = pre_has_quadratic(rec);
      D.make_psd = env->qp_params && env->qp_params->qpmakepsdind != 0 && rec->reduce >= 2;
      D.qtolinind = env->qp_params ? env->qp_params->qtolinind : -1;
      D.singleton_dual =
          !D.quadratic && !lp->data->sos && D.primal && D.dual && (rec->singleton_dual_bounds || aggressive);
      // E5.
      if (mode == 2 || step_limit == 0) {
        pre_compute_row_activity_bounds(rec);
        pre_count_integer_columns_per_row(rec, rec->counter);
      } else {
        rec->pass_limit = step_limit;
        st = run_reductions(D);
        if (st == -1) {
          st = 0;
          pre_stop_change_queues(env, rec);
        } else if (!st) {
          st = closing(D);
          if (st == -1) st = 0;
        }
      }
      work += D.work + static_cast<uint64_t>(D.passes + D.agg_cycles);
      // F1 to F3.
      if (!st) st = pre_report_progress(env, lp, rec);
      if (!st) {
        pre_stop_change_queues(env, rec);
        // F2: a presolve that did not remove the fraction of the columns
        // also substitutes the links the MIP data knows (a cell of 1 or
        // more always); the cell becomes 1.
        if (fraction) {
          bool run = *fraction >= 1.0;
          if (!run) {
            int remaining = 0;
            for (int j = 0; j < rec->orig_struct_cols; ++j) remaining += rec->col_active[j] >= 0;
            clk_charge(rec->counter, static_cast<uint64_t>(rec->orig_struct_cols));
            run = !pre_reduced_enough(rec->orig_struct_cols, remaining, *fraction);
          }
          if (run) {
            if (steps && steps->bound_aggregation && linear_objective(D))
              st = run_step(D, "pre_bound_aggregation", [&] { return settle(D, steps->bound_aggregation(env, lp, rec, &sw)); });
            *fraction = 1.0;
          }
        }
        pre_compute_row_activity_bounds(rec);
        st = pre_finish_presolve(env, lp, rec);
      }
    }
    lp->probtype = probtype;
    lp->protected_cols = user;
    P->preind = preind;
    P->predual = predual;
    st = pre_outcome_from_status(st);
    // X1: retry once, stopping before the step that proved infeasibility.
    if (P->presolve_retry_mode >= 1 && (st == 1101 || st == 1117 || st == 1118) && lp->presolve &&
        step_limit == kNoLimit) {
      step_limit = lp->presolve->pass_count;
      pre_discard_presolve(env, lp);
      st = 0;
      continue;
    }
    break;
  }
  mem_free(env->allocator, &kept.cols);
  // X2: the factors of Q that the record's set-up built on the problem (its
  // convexity test, the rewriting of an indefinite Q) served only the set-up;
  // the problem keeps Q itself.
  if (!lp->qconstrs && lp->qp) qp_free_q_factors(env, lp);
  // X3 to X7.
  if (st) pre_discard_presolve(env, lp);
  clk_stop_stopwatch(env, &sw);
  if (P->presolve_outcome_messages && M->mipdisplay && env->channel_ptr[2])
    clk_print_elapsed(env, env->channel_ptr[2], "Presolve time = ", &sw, -1, "");
  if (st == 1101 && !primal) st = 1118;
  if (st == 1101 && !dual) st = 1117;
  env_call_profile_callback(env, 5);
  P->presolve_outcome_messages = saved_messages;
  clk_charge(env_counter(env), work);
  return st;
}
