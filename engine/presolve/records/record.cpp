// preutil: the presolve record and its services — set-up and loading, row
// activity bounds, change queues, fixing columns with their records, row
// removal, the presolved-problem build, the report, progress, the reference
// solution, discarding, outcome mapping and the API bodies.
//
// Row activity bounds: for row i, min_act[i] + (min_inf[i] > 0 ? -inf : 0) is
// the smallest activity over the active columns' bounds, max alike; every bound
// change of an active column updates them in place, so a reduction reads them
// in constant time.  A finite bound enters widened outward by the factors
// 1.0000000000000002 and 0.9999999999999997 so that the accumulated rounding of
// the incremental sums never makes a bound look tighter than it is.
#include "presolve/records/crush.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/record_int.h"
#include "presolve/records/edits.h"
#include "presolve/quadratic/plan.h"
#include "presolve/presolve.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "files/files.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {


// Widened contribution a*bound to an activity sum.
inline double widen_up(double v) { return v >= 0 ? v * 1.0000000000000002 : v * 0.9999999999999997; }
inline double widen_down(double v) { return v >= 0 ? v * 0.9999999999999997 : v * 1.0000000000000002; }

}  // namespace

void pre_record_singleton_row(const PresolveRecord *rec, int i, int j, PostsolveRecord *ps) {
  ps->ints[0] = i;
  ps->doubles[0] = rec->row_lo[i];
  ps->ints[1] = -1;
  ps->doubles[1] = rec->row_hi[i];
  int p = 2;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    const int kc = rec->row_ind[k];
    if (kc == j || rec->col_active[kc] < 0) continue;
    ps->ints[p] = kc;
    ps->doubles[p] = rec->row_val[k];
    ++p;
  }
  ps->count = p;
}

namespace {

// Zeroes the elements [used, old_cap) and resizes the block to new_cap
// elements (one element at least).  Charges one unit per 8 bytes cleared.
int grow_block(Environment *env, void **arr, size_t elem, int64_t used, int64_t old_cap, int64_t new_cap) {
  if (!*arr) return 0;
  if (new_cap < 0 || static_cast<uint64_t>(std::max<int64_t>(new_cap, 1)) > SIZE_MAX / elem) return 1001;
  used = std::max<int64_t>(used, 0);
  if (old_cap > used) {
    const size_t bytes = static_cast<size_t>(old_cap - used) * elem;
    std::memset(static_cast<char *>(*arr) + static_cast<size_t>(used) * elem, 0, bytes);
    clk_charge(env_counter(env), static_cast<uint64_t>(bytes / 8));
  }
  void *b = mem_realloc(env->allocator, *arr, static_cast<size_t>(std::max<int64_t>(new_cap, 1)) * elem);
  if (!b) return 1001;
  *arr = b;
  return 0;
}

}  // namespace

int pre_grow_doubles(Environment *env, double **arr, int64_t used, int64_t old_cap, int64_t new_cap) {
  return grow_block(env, reinterpret_cast<void **>(arr), sizeof(double), used, old_cap, new_cap);
}
int pre_grow_longs(Environment *env, int64_t **arr, int64_t used, int64_t old_cap, int64_t new_cap) {
  return grow_block(env, reinterpret_cast<void **>(arr), sizeof(int64_t), used, old_cap, new_cap);
}
int pre_grow_ints(Environment *env, int **arr, int64_t used, int64_t old_cap, int64_t new_cap) {
  return grow_block(env, reinterpret_cast<void **>(arr), sizeof(int), used, old_cap, new_cap);
}
int pre_grow_bytes(Environment *env, char **arr, int64_t used, int64_t old_cap, int64_t new_cap) {
  return grow_block(env, reinterpret_cast<void **>(arr), 1, used, old_cap, new_cap);
}

void pre_replace_row_copy(Environment *env, PresolveRecord *rec, int64_t *rb, int *ri, double *rv) {
  if (!rec->loaded_row_beg) {
    rec->loaded_row_beg = rec->row_beg;
    rec->loaded_row_ind = rec->row_ind;
    rec->loaded_row_val = rec->row_val;
  } else {
    mem_free(env->allocator, &rec->row_beg);
    mem_free(env->allocator, &rec->row_ind);
    mem_free(env->allocator, &rec->row_val);
  }
  rec->row_beg = rb;
  rec->row_ind = ri;
  rec->row_val = rv;
}

void pre_replace_col_copy(Environment *env, PresolveRecord *rec, int64_t *cb, int *ci, double *cv) {
  mem_free(env->allocator, &rec->col_beg);
  mem_free(env->allocator, &rec->col_ind);
  mem_free(env->allocator, &rec->col_val);
  rec->col_beg = cb;
  rec->col_ind = ci;
  rec->col_val = cv;
}

void pre_activity_term(PresolveRecord *rec, int i, double a, double l, double u, int sign) {
  // A coefficient changed to 0 (waiting for the compaction) contributes nothing.
  if (a == 0.0) return;
  double lo_b = a > 0 ? l : u, hi_b = a > 0 ? u : l;  // bound giving min / max activity
  if (pre_is_inf(lo_b)) rec->row_min_inf[i] += sign;
  else rec->row_min_act[i] += sign * widen_down(a * lo_b);
  if (pre_is_inf(hi_b)) rec->row_max_inf[i] += sign;
  else rec->row_max_act[i] += sign * widen_up(a * hi_b);
}

namespace {

void free_arrays(Environment *env, PresolveRecord *r) {
  pre_coeflp_store_free(env, &r->coef_store);
  if (r->symmetry_generators && r->release_symmetry_generators)
    r->release_symmetry_generators(env, &r->symmetry_generators);
  void **arrays[] = {
      reinterpret_cast<void **>(&r->maps.row_map), reinterpret_cast<void **>(&r->maps.col_map),
      reinterpret_cast<void **>(&r->obj),          reinterpret_cast<void **>(&r->obj_mag),
      reinterpret_cast<void **>(&r->lb),
      reinterpret_cast<void **>(&r->ub),           reinterpret_cast<void **>(&r->row_lo),
      reinterpret_cast<void **>(&r->orig_lb),      reinterpret_cast<void **>(&r->orig_ub),
      reinterpret_cast<void **>(&r->row_hi),       reinterpret_cast<void **>(&r->row_mag),
      reinterpret_cast<void **>(&r->col_beg),
      reinterpret_cast<void **>(&r->col_ind),      reinterpret_cast<void **>(&r->col_val),
      reinterpret_cast<void **>(&r->row_beg),      reinterpret_cast<void **>(&r->row_ind),
      reinterpret_cast<void **>(&r->row_val),      reinterpret_cast<void **>(&r->row_active),
      reinterpret_cast<void **>(&r->col_active),   reinterpret_cast<void **>(&r->orig_sense),
      reinterpret_cast<void **>(&r->row_min_act),  reinterpret_cast<void **>(&r->row_max_act),
      reinterpret_cast<void **>(&r->row_min_inf),  reinterpret_cast<void **>(&r->row_max_inf),
      reinterpret_cast<void **>(&r->col_mark),     reinterpret_cast<void **>(&r->row_mark),
      reinterpret_cast<void **>(&r->col_queue),    reinterpret_cast<void **>(&r->row_queue),
      reinterpret_cast<void **>(&r->reference_x),  reinterpret_cast<void **>(&r->row_dual_lb),
      reinterpret_cast<void **>(&r->row_dual_ub),  reinterpret_cast<void **>(&r->cur_cols),
      reinterpret_cast<void **>(&r->cur_rows),     reinterpret_cast<void **>(&r->agg_growth),
      reinterpret_cast<void **>(&r->loaded_row_beg), reinterpret_cast<void **>(&r->loaded_row_ind),
      reinterpret_cast<void **>(&r->loaded_row_val),
      reinterpret_cast<void **>(&r->col_protected),
      reinterpret_cast<void **>(&r->strengthened_cols),
      reinterpret_cast<void **>(&r->col_mark2),    reinterpret_cast<void **>(&r->row_mark2),
      reinterpret_cast<void **>(&r->col_queue2),   reinterpret_cast<void **>(&r->row_queue2),
      reinterpret_cast<void **>(&r->col_type),     reinterpret_cast<void **>(&r->row_int_count),
      reinterpret_cast<void **>(&r->q_beg),        reinterpret_cast<void **>(&r->q_cnt),
      reinterpret_cast<void **>(&r->q_ind),        reinterpret_cast<void **>(&r->q_val),
      reinterpret_cast<void **>(&r->q_diag),
  };
  for (void **p : arrays) mem_free(env->allocator, p);
  pre_free_mip_postsolve_data(env, r);
  pre_vargcd_free(env, &r->vargcd);
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages, progress and outcomes

namespace {

// The items presolve answers to its LP callback from its record: 13 rows and
// 14 columns removed, 15 aggregator substitutions, 16 coefficients changed;
// 25 and 26 the last two in 64 bits.
int presolve_callback_info(Environment *, CallbackInfoData *data, int, int which, void *result) {
  const auto *rec = static_cast<const PresolveRecord *>(data->state);
  if (!rec) return 1006;
  int64_t v;
  switch (which) {
    case 13: v = rec->rows_removed; break;
    case 14: v = rec->cols_removed; break;
    case 15: case 25: v = rec->substitutions; break;
    case 16: case 26: v = rec->coefs_changed; break;
    default: return 1003;
  }
  *static_cast<int64_t *>(result) = v;
  return 0;
}

}  // namespace

void pre_message(Environment *env, const PresolveRecord *rec, const char *format, ...) {
  if (!rec || !rec->display || !env->channel_ptr[2]) return;
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  msg_printf(env, env->channel_ptr[2], "%s", buf);
}

int pre_report_progress(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  if (!lp || !rec) return 0;
  if (rec->display && clk_ticks_interval_passed(env, &rec->clock, -10000.0)) {
    if (rec->substitutions)
      pre_message(env, rec, "Aggregator has done %lld substitutions...\n", static_cast<long long>(rec->substitutions));
    else
      pre_message(env, rec, "Presolve has eliminated %lld rows and %lld columns...\n",
                  static_cast<long long>(rec->rows_removed), static_cast<long long>(rec->cols_removed));
  }
  if (env_call_lp_callback(env, lp, VRN_CALLBACK_PRESOLVE, presolve_callback_info, rec)) return 1106;
  int t = env_check_termination(env);
  return pre_status_to_presolve_error(t);
}

int pre_status_to_presolve_error(int status) {
  switch (status) {
    case 11: return 1123;
    case 25: return 1124;
    case 13: return 1106;
    default: return status;
  }
}

int pre_outcome_from_status(int status) {
  switch (status) {
    case 2: return 1118;
    case 3: return 1117;
    case 4: return 1101;
    case 11: return 1123;
    case 13: return 1106;
    case 25: return 1124;
    default: return status;
  }
}

int pre_status_from_presolve_error(Environment *env, vrnlp *lp, int code) {
  if (!lp_is_valid(lp)) return code;
  int stat = 0;
  switch (code) {
    case 1106: stat = 13; break;
    case 1117: stat = 3; break;
    case 1118: stat = 2; break;
    case 1123: stat = 11; break;
    case 1124: stat = 25; break;
    case 1101: {
      ProblemData *d = lp->data;
      stat = 3;
      for (int j = 0; j < d->ncols; ++j) {
        double c = d->obj[j] * d->objsen;
        if ((c > 0 && d->lb[j] <= -kInf) || (c < 0 && d->ub[j] >= kInf)) {
          stat = 4;
          break;
        }
      }
      clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->ncols));
      break;
    }
    default: return code;
  }
  lp->solnstat = stat;
  if (lp->solinfo) lp->solinfo->available = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Lifecycle

void pre_discard_presolve(Environment *env, vrnlp *lp) {
  if (!env || !lp || !lp->presolve) return;
  PresolveRecord *r = lp->presolve;
  if (r->keep_state == 2) return;
  if (r->reduced) lp_free_problem(env, &r->reduced);
  post_free_crush_maps(env, r);
  pre_release_task_share(env, &r->task_share);
  free_arrays(env, r);
  pre_free_pool(env, r);
  mem_free(env->allocator, &lp->presolve);
}

int pre_free_presolve(Environment *env, vrnlp *lp) {
  if (lp && lp->presolve) {
    lp->presolve->keep_state = 0;
    pre_discard_presolve(env, lp);
  }
  return 0;
}

int pre_write_presolved_problem(Environment *env, vrnlp *lp, const char *name, vrniodevice *dev, double *objoffset) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (objoffset) *objoffset = 0;
  auto write = [&]() {
    PresolveRecord *r = lp->presolve;
    if (!r || !r->reduced) return 1103;
    // The reduced problem is written unscaled; unscaling leaves it in a
    // consistent unscaled state (its next solve scales afresh), so nothing
    // later runs on stale scaled data.
    lp_unscale_temporarily(env, r->reduced);
    int w = dev ? sav_write_device(env, r->reduced, name, dev) : sav_write_file(env, r->reduced, name);
    if (!w && objoffset) *objoffset = r->reduced->data->objoffset;
    return w;
  };
  // A kept presolve built under the current presolve parameters is written
  // as it is; one built under other parameters is stale and goes.
  if (lp->presolve && lp_presolve_matches_params(env, lp, 2100000000)) return write();
  pre_discard_presolve(env, lp);
  // Presolve for no particular method, write, and drop the record again.
  lp_unscale_temporarily(env, lp);
  st = pre_run_presolve(env, lp, -1, nullptr);
  if (!st) st = write();
  pre_discard_presolve(env, lp);
  return st;
}

int pre_get_presolved_problem(Environment *, vrnlp *lp, vrnlp **out) {
  if (out) *out = nullptr;
  if (out && lp_has_presolve_data(lp)) *out = lp->presolve->reduced;
  return 0;
}

int pre_get_presolve_status(Environment *, vrnlp *lp, int *prestat, int *pcstat, int *prstat, int *ocstat,
                            int *orstat) {
  if (!prestat && !pcstat && !prstat && !ocstat && !orstat) return VRNERR_NULL_POINTER;
  if (!lp_has_presolve_data(lp)) {
    if (prestat) *prestat = 0;
    return 0;
  }
  PresolveRecord *r = lp->presolve;
  if (lp_is_qp(lp) && !lp_is_mip(lp) && r->method != 1 && r->method != 2) return 1018;
  if (r->dual_formed == 1) return 1119;
  if (prestat) *prestat = r->reduced ? 1 : 2;
  // Columns that presolve added have no original index.
  for (int j = 0; j < r->orig_cols; ++j) {
    int m = r->maps.col_map[j];
    const bool loaded = j < r->orig_struct_cols;
    if (pcstat && loaded) pcstat[j] = m;
    if (ocstat && r->reduced && m >= 0) ocstat[m] = loaded ? j : -1;
  }
  if (r->reduced) {
    for (int i = 0; i < r->orig_struct_rows; ++i) {
      int m = r->maps.row_map[i];
      // A row that was an inequality and is an equality in the reduced problem.
      if (m >= 0 && r->orig_sense[i] != 'E' && r->row_lo[i] == r->row_hi[i]) m = -3;
      if (prstat) prstat[i] = m;
    }
    if (orstat) {
      for (int k = 0; k < r->reduced->data->nrows; ++k) orstat[k] = -1;
      for (int i = 0; i < r->orig_struct_rows; ++i) {
        int m = r->maps.row_map[i];
        if (m >= 0 && !(r->orig_sense[i] != 'E' && r->row_lo[i] == r->row_hi[i])) orstat[m] = i;
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Set-up and loading

int pre_setup_presolve(Environment *env, vrnlp *lp, int method, PresolveLpSolve reference_solve) {
  if (lp_is_mip(lp)) return 1017;
  const bool quadratic = lp_is_qp(lp) && !lp_is_qcp(lp);
  int q_strict = 0, q_convex = 0;
  bool factor_form = false;
  if (lp_is_qp(lp) || lp_is_qcp(lp)) {
    // The checks and choices for the quadratic parts run (an objective that
    // may not be presolved is refused with its messages).  A quadratic
    // objective kept as it is (by columns, or its diagonal) goes through the
    // passes with the linear data; a rewritten one and quadratic constraints
    // are not carried, and the problem is refused after the checks.
    PresolveQuadPlan plan;
    PresolveSetupTotals totals = {lp->data->nrows, lp->data->ncols, 0, 0};
    int st = pre_plan_quadratic_parts(env, lp, nullptr, method, &plan, &totals);
    // The factor form serves the barrier's presolve; the simplex methods keep Q.
    const bool rewritten = (plan.q_by_factor && method != 4) || plan.q_by_indefinite || plan.q_linearize;
    factor_form = quadratic && plan.q_by_factor && method == 4;
    q_strict = plan.q_strict;
    q_convex = plan.q_convex;
    pre_free_quadratic_plan(env, &plan);
    if (st) return st;
    if (!quadratic || rewritten) return lp_is_qp(lp) ? 1018 : 1031;
  }
  pre_discard_presolve(env, lp);
  PresolveRecord *r = static_cast<PresolveRecord *>(mem_calloc(env->allocator, 1, sizeof(PresolveRecord)));
  if (!r) return 1001;
  lp->presolve = r;
  LpParams *P = env->lp_params;
  ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  r->method = method;
  r->dual_formed = -1;
  r->preind = P->preind;
  r->prepass = P->prepass;
  r->reduce = P->reduce;
  r->prelinear = P->prelinear;
  r->aggind = P->aggind;
  r->depind = P->depind;
  r->bndstrenind = env->mip_params ? env->mip_params->bndstrenind : -1;
  // The dual is a choice for the simplex and barrier methods, or when asked
  // for; never for Benders, integer or quadratic problems.
  if (method == 13 || lp_is_mip(lp) || lp_is_qp(lp) || lp_is_qcp(lp))
    r->dual_mode = -1;
  else
    r->dual_mode = (P->predual != 0 || method == 1 || method == 2 || method == 4) ? P->predual : -1;
  r->mask_lp = P->reduction_mask_lp;
  r->aggfill = P->aggfill;
  r->predual = P->predual;
  r->optimality_target = P->optimalitytarget;
  r->param_1125 = P->forbid_nonconvex;
  r->qtolinind = env->qp_params ? env->qp_params->qtolinind : -1;
  r->param_1126 = env->qp_params ? env->qp_params->qp_reformulation : 1;
  r->param_3031 = env->bar_params ? env->bar_params->block_pivot_shift : 0.0;
  r->eprhs = P->eprhs;
  r->display = P->presolve_outcome_messages;
  r->queue_on = P->presolve_change_queues;
  r->range_merge = P->parallel_row_merge;
  r->orig_rows = m;
  r->orig_struct_rows = m;
  r->row_cap = m;
  r->orig_cols = n;
  r->orig_struct_cols = n;
  r->col_cap = n;
  r->obj_sense = d->objsen < 0 ? -1.0 : 1.0;
  r->q_strict = q_strict;
  r->q_convex = q_convex;
  r->pass_limit = 2100000000;
  r->counter = env_counter(env);
  // The LP presolve runs no parallel tasks: the share without workers.
  r->task_share = pre_build_task_share(env, 1);
  clk_init_stopwatch(&r->clock);
  clk_start_stopwatch(env, &r->clock);

  int64_t nz = 0;
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
      if (d->matval[k] != 0.0) ++nz;
  r->orig_nz = nz;
  bool ok = (r->maps.row_map = pre_alloc<int>(env, m)) && (r->maps.col_map = pre_alloc<int>(env, n)) &&
            (r->obj = pre_alloc<double>(env, n)) && (r->obj_mag = pre_alloc<double>(env, n)) &&
            (r->lb = pre_alloc<double>(env, n)) && (r->ub = pre_alloc<double>(env, n)) &&
            (r->orig_lb = pre_alloc<double>(env, n)) && (r->orig_ub = pre_alloc<double>(env, n)) &&
            (r->row_lo = pre_alloc<double>(env, m)) && (r->row_hi = pre_alloc<double>(env, m)) &&
            (r->row_mag = pre_alloc<double>(env, m)) &&
            (r->col_beg = pre_alloc<int64_t>(env, n + 1)) && (r->col_ind = pre_alloc<int>(env, nz)) &&
            (r->col_val = pre_alloc<double>(env, nz)) && (r->row_beg = pre_alloc<int64_t>(env, m + 1)) &&
            (r->row_ind = pre_alloc<int>(env, nz)) && (r->row_val = pre_alloc<double>(env, nz)) &&
            (r->row_active = pre_alloc<int>(env, m)) && (r->col_active = pre_alloc<int>(env, n)) &&
            (r->orig_sense = pre_alloc<char>(env, m)) && (r->row_min_act = pre_alloc<double>(env, m)) &&
            (r->row_max_act = pre_alloc<double>(env, m)) && (r->row_min_inf = pre_alloc<int>(env, m)) &&
            (r->row_max_inf = pre_alloc<int>(env, m)) && (r->col_mark = pre_alloc<char>(env, n)) &&
            (r->row_mark = pre_alloc<char>(env, m)) && (r->col_queue = pre_alloc<int>(env, n)) &&
            (r->row_queue = pre_alloc<int>(env, m)) && (r->cur_cols = pre_alloc<int>(env, n)) &&
            (r->cur_rows = pre_alloc<int>(env, m));
  if (!ok || pre_create_pool(env, r, m, n, nz, P->postsolve_pool_fraction)) {
    pre_discard_presolve(env, lp);
    return 1001;
  }
  // Columns.
  int64_t p = 0;
  for (int j = 0; j < n; ++j) {
    r->col_beg[j] = p;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      if (d->matval[k] == 0.0) continue;
      r->col_ind[p] = d->matind[k];
      r->col_val[p] = d->matval[k];
      ++p;
    }
    r->col_active[j] = static_cast<int>(p - r->col_beg[j]);
    r->obj[j] = r->obj_sense * d->obj[j];
    r->obj_mag[j] = std::fabs(r->obj[j]);
    r->lb[j] = d->lb[j] <= -kInf ? -kInf : d->lb[j];
    r->ub[j] = d->ub[j] >= kInf ? kInf : d->ub[j];
    r->orig_lb[j] = r->lb[j];
    r->orig_ub[j] = r->ub[j];
    r->maps.col_map[j] = j;
  }
  r->col_beg[n] = p;
  // Columns the caller protected stay in the presolved problem.
  if (const ProtectedList *pl = lp->protected_cols; pl && pl->cols && pl->count > 0) {
    r->col_protected = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(n > 0 ? n : 1), 1));
    if (!r->col_protected) {
      pre_discard_presolve(env, lp);
      return 1001;
    }
    for (int k = 0; k < pl->count; ++k)
      if (pl->cols[k] >= 0 && pl->cols[k] < n) r->col_protected[pl->cols[k]] = 1;
    clk_charge(r->counter, static_cast<uint64_t>(pl->count));
  }
  // The SOS sets: the record's copy, its map and the members' flags.
  if (d->sos && d->sos->count > 0 && pre_load_sos_sets(env, lp, r)) {
    pre_discard_presolve(env, lp);
    return 1001;
  }
  // The compact indicators: the record's working set; their columns stay.
  if (d->indicators) {
    if (int st = pre_setup_indicators(env, r, static_cast<const IndicatorSet *>(d->indicators), 1)) {
      pre_discard_presolve(env, lp);
      return st;
    }
  }
  // Rows: sides, then the row-wise copy by a counting transpose.
  for (int i = 0; i < m; ++i) {
    double b = d->rhs[i], rg = d->rngval ? d->rngval[i] : 0.0;
    char s = d->sense[i];
    r->orig_sense[i] = s;
    switch (s) {
      case 'L': r->row_lo[i] = -kInf; r->row_hi[i] = b; break;
      case 'G': r->row_lo[i] = b; r->row_hi[i] = kInf; break;
      case 'R':
        if (rg >= 0) { r->row_lo[i] = b; r->row_hi[i] = b + rg; }
        else { r->row_lo[i] = b + rg; r->row_hi[i] = b; }
        break;
      default: r->row_lo[i] = r->row_hi[i] = b; break;
    }
    r->row_mag[i] = std::fabs(b) + (s == 'R' ? std::fabs(rg) : 0.0);
    r->row_active[i] = 0;
    r->maps.row_map[i] = i;
  }
  // The presolved problem may be kept for later calls (and dropped by any
  // model change) only for a pure LP without ranged rows under primal-only or
  // dual-only reductions, with range-row merging off and no dual formed.
  {
    bool ranged = false;
    for (int i = 0; i < m && !ranged; ++i) ranged = d->sense[i] == 'R';
    r->keep_state = r->dual_mode != 1 && P->parallel_row_merge == 0 && r->preind && !ranged && !quadratic &&
                            lp->probtype != LP_PROB_NODELP && (r->reduce == 1 || r->reduce == 2)
                        ? 1
                        : 0;
  }
  for (int64_t k = 0; k < nz; ++k) ++r->row_active[r->col_ind[k]];
  r->row_beg[0] = 0;
  for (int i = 0; i < m; ++i) r->row_beg[i + 1] = r->row_beg[i] + r->row_active[i];
  {
    int64_t *fill = pre_alloc<int64_t>(env, m);
    if (!fill) {
      pre_discard_presolve(env, lp);
      return 1001;
    }
    for (int i = 0; i < m; ++i) fill[i] = r->row_beg[i];
    for (int j = 0; j < n; ++j)
      for (int64_t k = r->col_beg[j]; k < r->col_beg[j + 1]; ++k) {
        int64_t q = fill[r->col_ind[k]]++;
        r->row_ind[q] = j;
        r->row_val[q] = r->col_val[k];
      }
    mem_free(env->allocator, &fill);
  }
  clk_charge(r->counter, 4u * static_cast<uint64_t>(nz) + 3u * static_cast<uint64_t>(m + n));
  if (quadratic) {
    if (int st = factor_form ? pre_load_quadratic_factor_form(env, lp, r) : pre_load_quadratic_objective(env, lp, r)) {
      pre_discard_presolve(env, lp);
      return st;
    }
  }
  // Queues: every row and column is queued for the first pass.
  for (int j = 0; j < n; ++j) { r->col_mark[j] = 1; r->col_queue[j] = j; }
  for (int i = 0; i < m; ++i) { r->row_mark[i] = 1; r->row_queue[i] = i; }
  r->col_queue_len = n;
  r->row_queue_len = m;
  pre_compute_row_activity_bounds(r);
  int st = pre_build_reference_solution(env, lp, r, method, reference_solve);
  if (st) {
    pre_discard_presolve(env, lp);
    return st;
  }
  return 0;
}

void pre_compute_row_activity_bounds(PresolveRecord *rec) {
  const int m = rec->orig_rows;
  for (int i = 0; i < m; ++i) {
    rec->row_min_act[i] = rec->row_max_act[i] = 0;
    rec->row_min_inf[i] = rec->row_max_inf[i] = 0;
  }
  for (int j = 0; j < rec->orig_cols; ++j) {
    if (rec->col_active[j] < 0) continue;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      int i = rec->col_ind[k];
      if (rec->row_active[i] < 0) continue;
      pre_activity_term(rec, i, rec->col_val[k], rec->lb[j], rec->ub[j], 1);
    }
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->orig_nz) + static_cast<uint64_t>(m));
}

void pre_row_implied_bounds(const PresolveRecord *rec, int i, int j, double a, double *lo, double *hi) {
  pre_row_implied_bounds(rec, i, j, a, rec->lb[j], rec->ub[j], lo, hi);
}

void pre_row_implied_bounds(const PresolveRecord *rec, int i, int, double a, double l, double u, double *lo,
                            double *hi) {
  // Activity of the rest of the row: the row's bounds without j's contribution.
  double jmin = a > 0 ? l : u, jmax = a > 0 ? u : l;
  int min_inf = rec->row_min_inf[i] - (pre_is_inf(jmin) ? 1 : 0);
  int max_inf = rec->row_max_inf[i] - (pre_is_inf(jmax) ? 1 : 0);
  double rmin = rec->row_min_act[i] - (pre_is_inf(jmin) ? 0.0 : widen_down(a * jmin));
  double rmax = rec->row_max_act[i] - (pre_is_inf(jmax) ? 0.0 : widen_up(a * jmax));
  // a x_j = s - rest with s in [row_lo, row_hi] and rest in [rmin, rmax].
  double top = (pre_is_inf(rec->row_hi[i]) || min_inf > 0) ? kInf : rec->row_hi[i] - rmin;
  double bot = (pre_is_inf(rec->row_lo[i]) || max_inf > 0) ? -kInf : rec->row_lo[i] - rmax;
  if (a > 0) {
    *hi = top >= kInf ? kInf : top / a;
    *lo = bot <= -kInf ? -kInf : bot / a;
  } else {
    *lo = top >= kInf ? -kInf : top / a;
    *hi = bot <= -kInf ? kInf : bot / a;
  }
}

// ---------------------------------------------------------------------------
// Queues, bounds, row removal and fixing

void pre_queue_neighbours(PresolveRecord *rec, int index, int is_column, int skip_self) {
  auto push_col = [rec](int j) {
    if (rec->col_active[j] >= 0 && !rec->col_mark[j]) {
      rec->col_mark[j] = 1;
      rec->col_queue[rec->col_queue_len++] = j;
    }
  };
  auto push_row = [rec](int i) {
    if (rec->row_active[i] >= 0 && !rec->row_mark[i]) {
      rec->row_mark[i] = 1;
      rec->row_queue[rec->row_queue_len++] = i;
    }
  };
  uint64_t work = 0;
  if (is_column) {
    if (!skip_self) push_col(index);
    for (int64_t k = rec->col_beg[index]; k < rec->col_beg[index + 1]; ++k) push_row(rec->col_ind[k]);
    work = static_cast<uint64_t>(rec->col_beg[index + 1] - rec->col_beg[index]);
    // The quadratic partners' gradients move with the column's bounds.
    if (rec->q_cnt && rec->queue_mode) {
      for (int64_t k = rec->q_beg[index]; k < rec->q_beg[index] + rec->q_cnt[index]; ++k)
        if (rec->q_ind[k] != index) push_col(rec->q_ind[k]);
      work += static_cast<uint64_t>(rec->q_cnt[index]);
    }
  } else {
    if (!skip_self) push_row(index);
    for (int64_t k = rec->row_beg[index]; k < rec->row_beg[index + 1]; ++k) push_col(rec->row_ind[k]);
    work = static_cast<uint64_t>(rec->row_beg[index + 1] - rec->row_beg[index]);
  }
  // 3 units per entry walked, and nothing without queues.
  if (rec->queue_mode) clk_charge(rec->counter, 3u * work);
}

void pre_set_column_bounds(PresolveRecord *rec, int j, double lo, double hi) {
  if (lo <= -kInf) lo = -kInf;
  if (hi >= kInf) hi = kInf;
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    int i = rec->col_ind[k];
    if (rec->row_active[i] < 0) continue;
    pre_activity_term(rec, i, rec->col_val[k], rec->lb[j], rec->ub[j], -1);
    pre_activity_term(rec, i, rec->col_val[k], lo, hi, 1);
  }
  rec->lb[j] = lo;
  rec->ub[j] = hi;
  ++rec->bound_changes;
  pre_queue_neighbours(rec, j, 1, 0);
}

void pre_remove_row(PresolveRecord *rec, int i) {
  if (rec->row_active[i] < 0) return;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    int j = rec->row_ind[k];
    if (rec->col_active[j] > 0) --rec->col_active[j];
  }
  rec->row_active[i] = -1;
  rec->maps.row_map[i] = -1;
  ++rec->rows_removed;
  pre_queue_neighbours(rec, i, 0, 1);
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]));
}

int pre_remove_with_record(Environment *env, PresolveRecord *rec, int j, int kind, int64_t n, const int *marks,
                           double value, double lower, double upper, const int64_t *begins, const int64_t *ends,
                           const int *indices, const double *values, int d) {
  PostsolveRecord *ps = nullptr;
  int st = pre_push_stack_record_filled(env, rec, n, &ps, kind, j, value, lower, upper, static_cast<int>(n));
  if (st) return st;
  // The map code: -6 when the column leaves at the lower bound it had at
  // setup, -7 at its upper bound at setup, else -3 (the record holds the
  // value).  The value is the column's lower bound for d = 0, its upper
  // bound for d = 1 and 0 for d = 2; the comparison is strict.  Rows
  // (d < 0) and columns whose code another reduction keeps (-5) are left as
  // they are.
  if (d >= 0 && rec->maps.col_map[j] != -5) {
    const double f = d == 0 ? rec->lb[j] : d == 1 ? rec->ub[j] : 0.0;
    int code = -3;
    if (j < rec->orig_struct_cols && rec->orig_lb && rec->orig_ub) {
      if (std::fabs(rec->orig_lb[j] - f) < 1e-10) code = -6;
      else if (std::fabs(rec->orig_ub[j] - f) < 1e-10) code = -7;
    }
    rec->maps.col_map[j] = code;
  }
  // The payload: the entries of j whose index is still active, in order,
  // 6 units per entry walked.  Without payload room nothing is walked.
  int q = 0;
  if (n > 0) {
    for (int64_t k = begins[j]; k < ends[j]; ++k) {
      const int i = indices[k];
      if (marks[i] < 0) continue;
      ps->ints[q] = i;
      ps->doubles[q] = values[k];
      ++q;
    }
    clk_charge(rec->counter, 6u * static_cast<uint64_t>(ends[j] - begins[j]));
  }
  ps->count = q;
  // A column leaving at a value takes the quadratic part of its reduced cost along.
  if (d >= 0 && pre_has_quadratic(rec) && j < rec->orig_cols &&
      (kind == PK_FIX_BY_DJ || kind == PK_FIX_LOWER || kind == PK_FIX_UPPER || kind == PK_FIX_ZERO)) {
    const double f = d == 0 ? rec->lb[j] : d == 1 ? rec->ub[j] : 0.0;
    return pre_push_quadratic_side_record(env, rec, j, f, ps);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Reference solution

int pre_build_reference_solution(Environment *env, vrnlp *lp, PresolveRecord *rec, int, PresolveLpSolve solve) {
  LpParams *P = env->lp_params;
  // The reference solve is an LP solve: not for a quadratic objective.
  if (pre_has_quadratic(rec)) return 0;
  if (P->presolve_retry_mode != 3 && !(P->presolve_retry_mode == 2 && lp_has_primal_start(lp))) return 0;
  if (P->presolve_retry_mode == 3 && !solve) return 0;
  const int n = rec->orig_cols;
  // Sized by the column capacity: columns added later find their slots.
  rec->reference_x = pre_alloc<double>(env, std::max(rec->col_cap, n));
  if (!rec->reference_x) return 1001;
  int st = 0;
  if (P->presolve_retry_mode == 2) {
    for (int j = 0; j < n; ++j) rec->reference_x[j] = lp->start->x[j];
  } else {
    vrnlp *clone = lp_clone_core(env, lp, &st);
    if (!clone) {
      mem_free(env->allocator, &rec->reference_x);
      return st ? st : 1001;
    }
    // The reference solve runs without presolve and without messages.
    const int preind = P->preind, retry_mode = P->presolve_retry_mode, outcome_messages = P->presolve_outcome_messages,
        simdisplay = P->simdisplay;
    P->preind = 0;
    P->presolve_retry_mode = 0;
    P->simdisplay = 0;
    st = solve(env, clone, 1, nullptr);
    P->preind = preind;
    P->presolve_retry_mode = retry_mode;
    P->presolve_outcome_messages = outcome_messages;
    P->simdisplay = simdisplay;
    bool ok = !st && lp_is_optimal(clone) && !lp_get_x(env, clone, rec->reference_x, 0, n - 1);
    lp_free_problem(env, &clone);
    if (!ok) {
      mem_free(env->allocator, &rec->reference_x);
      return st == 1001 ? 1001 : 0;
    }
  }
  // The reference solution must be feasible within the tolerance.
  double viol = 0;
  const double *x = rec->reference_x;
  for (int j = 0; j < n; ++j) viol = std::max({viol, rec->lb[j] - x[j], x[j] - rec->ub[j]});
  for (int i = 0; i < rec->orig_rows; ++i) {
    double a = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) a += rec->row_val[k] * x[rec->row_ind[k]];
    viol = std::max({viol, rec->row_lo[i] - a, a - rec->row_hi[i]});
  }
  if (viol > rec->eprhs) mem_free(env->allocator, &rec->reference_x);
  return 0;
}

int pre_check_reference(PresolveRecord *rec) {
  if (!rec->reference_x) return 0;
  const double *x = rec->reference_x;
  double viol = 0;
  uint64_t work = 0;
  for (int q = 0; q < rec->col_queue_len; ++q) {
    int j = rec->col_queue[q];
    if (rec->col_active[j] < 0) continue;
    viol = std::max({viol, rec->lb[j] - x[j], x[j] - rec->ub[j]});
    work += 5;
  }
  for (int q = 0; q < rec->row_queue_len; ++q) {
    int i = rec->row_queue[q];
    if (rec->row_active[i] < 0) continue;
    double a = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      int j = rec->row_ind[k];
      if (rec->col_active[j] >= 0) a += rec->row_val[k] * x[j];
    }
    work += 4u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 4u;
    // Relative to the size of the sides, as the feasibility test of the simplex.
    double tol_lo = rec->eprhs * std::max(1.0, pre_is_inf(rec->row_lo[i]) ? 1.0 : std::fabs(rec->row_lo[i]));
    double tol_hi = rec->eprhs * std::max(1.0, pre_is_inf(rec->row_hi[i]) ? 1.0 : std::fabs(rec->row_hi[i]));
    if (!pre_is_inf(rec->row_lo[i]) && rec->row_lo[i] - a > tol_lo) viol = std::max(viol, 2 * rec->eprhs);
    if (!pre_is_inf(rec->row_hi[i]) && a - rec->row_hi[i] > tol_hi) viol = std::max(viol, 2 * rec->eprhs);
  }
  clk_charge(rec->counter, work);
  if (viol > rec->eprhs) {
    ++rec->reference_violations;
    return 1117;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The presolved problem and the report

namespace {

// One side of the presolved problem's names.  The working model's names are
// laid out first: the problem's own names for its rows (columns), then, from
// the factor form's first new one, "QR%lld" ("QY%lld") by
// qp_name_presolve_aux, and the position-numbered default ("c%lld", "x%lld")
// for any other row (column) presolve added.  The kept ones then go, in
// presolved order, into the store the presolved problem takes over.  Nothing
// (null arrays) when the problem has no names on that side.
int reduced_side_names(Environment *env, PresolveRecord *rec, char *const *src, int own, int total, const int *map,
                       const int *active, int kept, int slots, bool columns, char ***names_out, char **store_out,
                       int64_t *size_out) {
  *names_out = nullptr;
  *store_out = nullptr;
  *size_out = 0;
  if (!src) return 0;
  own = std::min(own, total);
  int64_t bytes = 17 * static_cast<int64_t>(total - own);
  for (int j = 0; j < own; ++j) bytes += static_cast<int64_t>(std::strlen(src[j] ? src[j] : "")) + 1;
  char **all = pre_alloc<char *>(env, total);
  char *all_store = pre_alloc<char>(env, bytes);
  if (!all || !all_store) {
    mem_free(env->allocator, &all);
    mem_free(env->allocator, &all_store);
    return 1001;
  }
  char *at = all_store;
  for (int j = 0; j < own; ++j) {
    const char *name = src[j] ? src[j] : "";
    const size_t len = std::strlen(name) + 1;
    std::memcpy(at, name, len);
    all[j] = at;
    at += len;
  }
  const int aux0 = columns ? rec->q_aux_col0 : rec->q_aux_row0;
  for (int j = own; j < total;) {
    if (rec->q_aux_count > 0 && j == aux0) {
      const int c = std::min(rec->q_aux_count, total - j);
      if (columns) qp_name_presolve_aux(all, all_store, j, nullptr, nullptr, 0, c);
      else qp_name_presolve_aux(nullptr, nullptr, 0, all, all_store, j, c);
      j += c;
      continue;
    }
    at = j > 0 ? all[j - 1] + std::strlen(all[j - 1]) + 1 : all_store;
    std::snprintf(at, 17, columns ? "x%lld" : "c%lld", static_cast<long long>(j) + 1);
    all[j] = at;
    ++j;
  }
  int64_t size = 0;
  for (int j = 0; j < total; ++j)
    if (active[j] >= 0 && map[j] >= 0) size += static_cast<int64_t>(std::strlen(all[j])) + 1;
  size = std::max<int64_t>(size, 1);
  char **names = pre_alloc<char *>(env, std::max(slots, 1));
  char *store = pre_alloc<char>(env, size);
  int st = 0;
  if (!names || !store) {
    mem_free(env->allocator, &names);
    mem_free(env->allocator, &store);
    st = 1001;
  } else {
    for (int k = 0; k < std::max(slots, 1); ++k) names[k] = nullptr;
    // Kept ones keep their relative order, so the store fills front to back.
    at = store;
    for (int j = 0; j < total; ++j) {
      const int k = map[j];
      if (active[j] < 0 || k < 0 || k >= kept) continue;
      const size_t len = std::strlen(all[j]) + 1;
      std::memcpy(at, all[j], len);
      names[k] = at;
      at += len;
    }
    *names_out = names;
    *store_out = store;
    *size_out = size;
  }
  mem_free(env->allocator, &all);
  mem_free(env->allocator, &all_store);
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(total) + static_cast<uint64_t>(bytes + size) / 8u);
  return st;
}

}  // namespace

int pre_build_reduced_problem(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  if (rec->dual_mode == 1) return pre_form_dual(env, lp, rec);
  ProblemData *d = lp->data;
  const int m = rec->orig_rows, n = rec->orig_cols;
  int rm = 0, rn = 0;
  int64_t rnz = 0;
  for (int i = 0; i < m; ++i) rec->maps.row_map[i] = rec->row_active[i] >= 0 ? rm++ : -1;
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] < 0) continue;
    rec->maps.col_map[j] = rn++;
    rnz += rec->col_active[j];
  }
  // Ranged rows get their range columns from the problem build: room for them.
  int ranges = 0;
  for (int i = 0; i < m; ++i)
    if (rec->row_active[i] >= 0 && rec->row_lo[i] != rec->row_hi[i] && !pre_is_inf(rec->row_lo[i]) &&
        !pre_is_inf(rec->row_hi[i]))
      ++ranges;
  const int cspace = std::max(rn + ranges, 1);
  const int64_t zspace = std::max<int64_t>(rnz + ranges, 1);
  // The arrays are handed over to the new problem, which owns them from then on.
  const char *src_name = d->name ? d->name : "";
  size_t name_len = std::strlen(src_name);
  char *name = static_cast<char *>(mem_alloc(env->allocator, name_len + 1));
  double *obj = pre_alloc<double>(env, cspace), *lb = pre_alloc<double>(env, cspace), *ub = pre_alloc<double>(env, cspace);
  double *rhs = pre_alloc<double>(env, rm), *rng = pre_alloc<double>(env, rm), *val = pre_alloc<double>(env, zspace);
  char *sense = pre_alloc<char>(env, rm);
  int64_t *beg = pre_alloc<int64_t>(env, cspace);
  int32_t *cnt = pre_alloc<int32_t>(env, cspace), *ind = pre_alloc<int32_t>(env, zspace);
  int st = 0;
  if (!name || !obj || !lb || !ub || !rhs || !rng || !val || !sense || !beg || !cnt || !ind) {
    mem_free(env->allocator, &name); mem_free(env->allocator, &obj); mem_free(env->allocator, &lb);
    mem_free(env->allocator, &ub); mem_free(env->allocator, &rhs); mem_free(env->allocator, &rng);
    mem_free(env->allocator, &val); mem_free(env->allocator, &sense); mem_free(env->allocator, &beg);
    mem_free(env->allocator, &cnt); mem_free(env->allocator, &ind);
    return 1001;
  }
  std::memcpy(name, src_name, name_len + 1);
  int64_t p = 0;
  for (int j = 0; j < n; ++j) {
    int c = rec->maps.col_map[j];
    if (rec->col_active[j] < 0 || c < 0) continue;
    obj[c] = rec->obj[j];
    lb[c] = rec->lb[j];
    ub[c] = rec->ub[j];
    beg[c] = p;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      int r = rec->maps.row_map[rec->col_ind[k]];
      if (r < 0) continue;
      ind[p] = r;
      val[p] = rec->col_val[k];
      ++p;
    }
    cnt[c] = static_cast<int32_t>(p - beg[c]);
  }
  bool ranged = false;
  for (int i = 0; i < m; ++i) {
    int r = rec->maps.row_map[i];
    if (r < 0) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    rng[r] = 0;
    if (lo == hi) { sense[r] = 'E'; rhs[r] = lo; }
    else if (pre_is_inf(lo)) { sense[r] = 'L'; rhs[r] = hi; }
    else if (pre_is_inf(hi)) { sense[r] = 'G'; rhs[r] = lo; }
    else { sense[r] = 'R'; rhs[r] = lo; rng[r] = hi - lo; ranged = true; }
  }
  if (!ranged) mem_free(env->allocator, &rng);
  // The presolved problem carries the names of what it keeps.
  char **colname = nullptr, **rowname = nullptr, *colstore = nullptr, *rowstore = nullptr;
  int64_t colspace = 0, rowspace = 0;
  st = reduced_side_names(env, rec, lp_has_col_names(lp) ? d->colname : nullptr, rec->orig_struct_cols, n,
                          rec->maps.col_map, rec->col_active, rn, cspace, true, &colname, &colstore, &colspace);
  if (!st)
    st = reduced_side_names(env, rec, lp_has_row_names(lp) ? d->rowname : nullptr, rec->orig_struct_rows, m,
                            rec->maps.row_map, rec->row_active, rm, std::max(rm, 1), false, &rowname, &rowstore,
                            &rowspace);
  vrnlp *red = nullptr;
  if (!st)
    red = lp_build_problem(env, &st, &name, rn, rm, 1, &obj, &rhs, &sense, &beg, &cnt, &ind, &val, &lb, &ub,
                           ranged ? &rng : nullptr, colname ? &colname : nullptr, colname ? &colstore : nullptr,
                           rowname ? &rowname : nullptr, rowname ? &rowstore : nullptr, cspace, std::max(rm, 1),
                           zspace, colspace, rowspace, nullptr);
  mem_free(env->allocator, &colname); mem_free(env->allocator, &colstore);
  mem_free(env->allocator, &rowname); mem_free(env->allocator, &rowstore);
  // Whatever the build did not take over (it keeps nothing when it cannot
  // allocate the problem object itself) is freed here.
  mem_free(env->allocator, &name); mem_free(env->allocator, &obj); mem_free(env->allocator, &lb);
  mem_free(env->allocator, &ub); mem_free(env->allocator, &rhs); mem_free(env->allocator, &rng);
  mem_free(env->allocator, &val); mem_free(env->allocator, &sense); mem_free(env->allocator, &beg);
  mem_free(env->allocator, &cnt); mem_free(env->allocator, &ind);
  if (red) {
    red->data->objoffset = rec->offset + rec->obj_sense * d->objoffset;
    red->copy_kind = 1;
    rec->reduced = red;
    // The quadratic terms left go with the presolved problem.
    st = pre_install_reduced_quadratic(env, rec, red);
    // The columns the caller protected (mark 1), by their presolved index,
    // stay protected there; the marks presolve set for its own reasons
    // (integer columns kept from the linear core, SOS members) do not pass on.
    if (rec->col_protected && rn > 0) {
      int *list = pre_alloc<int>(env, rn);
      int k = 0;
      if (!list) st = 1001;
      for (int j = 0; list && j < n; ++j)
        if (rec->col_protected[j] == 1 && rec->col_active[j] >= 0 && rec->maps.col_map[j] >= 0)
          list[k++] = rec->maps.col_map[j];
      if (list && !st) st = pre_store_protected(env, red, k, list);
      mem_free(env->allocator, &list);
    }
  } else if (!st) {
    st = 1001;
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->orig_nz) + 4u * static_cast<uint64_t>(m + n));
  return st;
}

int pre_finish_presolve(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  // The indicators settle on the final bounds before the problem is built.
  if (rec->indicators && rec->dual_mode != 1)
    if (int st = pre_indicator_loop(env, rec)) return st;
  clk_stop_stopwatch(env, &rec->clock);
  bool changed = rec->rows_removed > 0 || rec->cols_removed > 0 || rec->rows_added > 0 || rec->cols_added > 0 ||
                 rec->substitutions > 0 || rec->coefs_changed > 0 || rec->dual_mode == 1;
  // A mixed-integer presolve that only tightened bounds or made columns
  // binary changed the problem too.
  if (rec->col_type && (rec->bound_changes > 0 || rec->binaries_made > 0)) changed = true;
  // Mode 2 of the mixed-integer presolve asks for the presolved problem
  // itself, reduced or not.
  if (rec->col_type && rec->mip_mode == 2) changed = true;
  // Live indicators are built into the presolved problem's own set, those
  // with a small big-M as rows: the problem is built for them too.
  if (rec->indicators && rec->indicators->count > 0) changed = true;
  const bool q = pre_has_quadratic(rec);
  const char *word = rec->col_type ? (q ? "MIQP" : "MIP") : (q ? "QP" : "LP");
  if (changed) {
    if (rec->preind) {
      if (rec->rows_removed || rec->cols_removed)
        pre_message(env, rec, "%s Presolve eliminated %lld rows and %lld columns.\n", word,
                    static_cast<long long>(rec->rows_removed), static_cast<long long>(rec->cols_removed));
      if (rec->rows_added || rec->cols_added)
        pre_message(env, rec, "%s Presolve added %lld rows and %lld columns.\n", word,
                    static_cast<long long>(rec->rows_added), static_cast<long long>(rec->cols_added));
    } else {
      if (rec->rows_removed || rec->cols_removed)
        pre_message(env, rec, "Reduced presolve eliminated %lld rows and %lld columns.\n",
                    static_cast<long long>(rec->rows_removed), static_cast<long long>(rec->cols_removed));
    }
    if (rec->aggind && rec->substitutions)
      pre_message(env, rec, "Aggregator did %lld substitutions.\n", static_cast<long long>(rec->substitutions));
    // Recount from the active marks.
    int64_t rr = 0, cr = 0;
    for (int i = 0; i < rec->orig_rows; ++i) rr += rec->row_active[i] < 0;
    for (int j = 0; j < rec->orig_cols; ++j) cr += rec->col_active[j] < 0;
    rec->rows_removed = rr;
    rec->cols_removed = cr;
    if (rr == rec->orig_rows && cr == rec->orig_cols) {
      for (int i = 0; i < rec->orig_rows; ++i) rec->maps.row_map[i] = -1;
      pre_message(env, rec, "All rows and columns eliminated.\n");
      return 0;
    }
    int st = pre_build_reduced_problem(env, lp, rec);
    if (st) return st;
    ProblemData *rd = rec->reduced->data;
    int64_t nz = 0;
    for (int j = 0; j < rd->ncols; ++j) nz += rd->matcnt[j];
    pre_message(env, rec, "Reduced %s has %lld rows, %lld columns, and %lld nonzeros.\n", word,
                static_cast<long long>(rd->nrows), static_cast<long long>(rd->ncols), static_cast<long long>(nz));
    if (q && rec->reduced->qp) {
      const int64_t qnz = qp_get_num_qpnz(env, rec->reduced, nullptr);
      if (qnz > 0)
        pre_message(env, rec, "Reduced %s objective Q matrix has %lld nonzeros.\n", word, static_cast<long long>(qnz));
    }
    return 0;
  }
  if (rec->preind || rec->aggind) pre_message(env, rec, "No %s presolve or aggregator reductions.\n", word);
  pre_discard_presolve(env, lp);
  return 0;
}

// ---------------------------------------------------------------------------
// Whether a kept presolve can serve a later call

int lp_has_restart_data(const vrnlp *lp) {
  if (!lp_is_valid(lp)) return 0;
  const PresolveRecord *r = lp->presolve;
  if (r && r->keep_state != 0) return 1;
  if (!lp_status_not_final(lp)) return 0;
  if (!r) return 1;
  const vrnlp *red = r->reduced;
  if (!red) return 0;
  if (!lp_is_valid(red)) return 0;
  if (lp_has_basis(red) || lp_has_primal_start(red)) return 1;
  return red->barrier_ws != nullptr;
}

bool lp_presolve_matches_params(const Environment *env, const vrnlp *lp, int method) {
  if (!env || !lp_is_valid(lp) || !lp->presolve) return false;
  const PresolveRecord *r = lp->presolve;
  const LpParams *P = env->lp_params;
  const int qtolinind = env->qp_params ? env->qp_params->qtolinind : -1;
  const int qp_reformulation = env->qp_params ? env->qp_params->qp_reformulation : 1;
  const double pivot_shift = env->bar_params ? env->bar_params->block_pivot_shift : 0.0;
  return r->preind == P->preind && r->prepass == P->prepass && r->aggind == P->aggind && r->depind == P->depind &&
         r->aggfill == P->aggfill && r->predual == P->predual && r->reduce == P->reduce &&
         r->prelinear == P->prelinear && r->param_3031 == pivot_shift && r->param_1126 == qp_reformulation &&
         r->qtolinind == qtolinind && r->optimality_target == P->optimalitytarget &&
         r->param_1125 == P->forbid_nonconvex && (method == 2100000000 || method == r->method);
}
