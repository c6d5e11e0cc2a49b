// record: the presolve record and its services — set-up and loading, row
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
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/cone_record.h"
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

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "files/files.h"
#include "runtime/runtime.h"
#include "virnolib.h"

// Keeps a problem's presolve record alive, reports on it and takes it apart again. Growth helpers
// resize the record's arrays, and progress calls pass its counters to messages and the user
// callback. A set of mappings turns termination and solution statuses into presolve error codes
// and back into the problem's status. Queries read the reduced problem and the index maps for as
// long as the record exists, and the reuse tests compare its saved settings with the current
// parameters. Discarding frees everything reached from the record before the record itself, unless
// its keep state forbids it.
PresolveBendersServices pre_benders_services = {};

namespace {

// Zeroes the elements [used, old_cap) and resizes the block to new_cap
// elements (one element at least).  Charges one unit per 8 bytes cleared.
int grow_block(Environment *env, void **arr, size_t elem, int64_t used, int64_t old_cap, int64_t new_cap) {
  // An array that was not allocated stays null and counts as success, so callers can pass the
  // record's optional arrays without testing them.
  if (!*arr) return 0;
  // The division tests the byte count without overflowing: for 8-byte elements new_cap may not
  // exceed SIZE_MAX / 8. The test precedes the clearing, so a refused size leaves the block's
  // contents untouched.
  if (new_cap < 0 || static_cast<uint64_t>(std::max<int64_t>(new_cap, 1)) > SIZE_MAX / elem) return 1001;
  used = std::max<int64_t>(used, 0);
  // Clearing happens in the old block, before any resize, so it stays within old_cap even when the
  // array shrinks. With used 3, old_cap 5 and doubles, 16 bytes from offset 24 are cleared and 2
  // units charged. Elements from old_cap up to new_cap are not set here, so a caller must fill
  // them before reading.
  if (old_cap > used) {
    const size_t bytes = static_cast<size_t>(old_cap - used) * elem;
    std::memset(static_cast<char *>(*arr) + static_cast<size_t>(used) * elem, 0, bytes);
    clk_charge(env_counter(env), static_cast<uint64_t>(bytes / 8));
  }
  void *b = mem_realloc(env->allocator, *arr, static_cast<size_t>(std::max<int64_t>(new_cap, 1)) * elem);
  // On failure *arr is not overwritten, so the caller's pointer never becomes null through this
  // path.
  if (!b) return 1001;
  *arr = b;
  return 0;
}

}  // namespace

// used, old_cap and new_cap count elements, not bytes; the typed wrappers differ only in the
// element size they hand on.
int pre_grow_doubles(Environment *env, double **arr, int64_t used, int64_t old_cap, int64_t new_cap) {
  return grow_block(env, reinterpret_cast<void **>(arr), sizeof(double), used, old_cap, new_cap);
}
int pre_grow_longs(Environment *env, int64_t **arr, int64_t used, int64_t old_cap, int64_t new_cap) {
  return grow_block(env, reinterpret_cast<void **>(arr), sizeof(int64_t), used, old_cap, new_cap);
}
int pre_grow_ints(Environment *env, int **arr, int64_t used, int64_t old_cap, int64_t new_cap) {
  return grow_block(env, reinterpret_cast<void **>(arr), sizeof(int), used, old_cap, new_cap);
}
// With one-byte elements the charge rounds down, so clearing 7 bytes costs nothing and clearing 20
// costs 2 units.
int pre_grow_bytes(Environment *env, char **arr, int64_t used, int64_t old_cap, int64_t new_cap) {
  return grow_block(env, reinterpret_cast<void **>(arr), 1, used, old_cap, new_cap);
}

namespace {

}  // namespace

// Takes the address of the owner's pointer; a null address or an empty slot is a no-op, which lets
// free_arrays call it for problems without cones.
void pre_free_cone_record(Environment *env, ConeRecord **slot) {
  if (!slot || !*slot) return;
  ConeRecord *c = *slot;
  void **arrays[] = {
      reinterpret_cast<void **>(&c->col_beg),    reinterpret_cast<void **>(&c->col_cnt),
      reinterpret_cast<void **>(&c->col_list),   reinterpret_cast<void **>(&c->constant),
      reinterpret_cast<void **>(&c->col_value),  reinterpret_cast<void **>(&c->member_beg),
      reinterpret_cast<void **>(&c->member_code), reinterpret_cast<void **>(&c->active),
      reinterpret_cast<void **>(&c->descr),      reinterpret_cast<void **>(&c->range_source),
      reinterpret_cast<void **>(&c->load_def_beg), reinterpret_cast<void **>(&c->load_def_col),
      reinterpret_cast<void **>(&c->load_def_val), reinterpret_cast<void **>(&c->load_def_const),
      reinterpret_cast<void **>(&c->load_def_kind), reinterpret_cast<void **>(&c->form_cone),
      reinterpret_cast<void **>(&c->form_value),
  };
  // The list holds addresses of fields inside the cone record, so these must be released while the
  // record still exists; the record's own block goes last.
  for (void **p : arrays) mem_free(env->allocator, p);
  mem_free(env->allocator, slot);
}

namespace {

void free_arrays(Environment *env, PresolveRecord *r) {
  pre_coeflp_store_free(env, &r->coef_store);
  // The generator list is an untyped pointer whose layout is known only to the step that built it,
  // so it is released through the routine stored beside it and not through the array list below.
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
      reinterpret_cast<void **>(&r->benders_part),
      reinterpret_cast<void **>(&r->col_mark2),    reinterpret_cast<void **>(&r->row_mark2),
      reinterpret_cast<void **>(&r->col_queue2),   reinterpret_cast<void **>(&r->row_queue2),
      reinterpret_cast<void **>(&r->col_type),     reinterpret_cast<void **>(&r->row_int_count),
      reinterpret_cast<void **>(&r->q_beg),        reinterpret_cast<void **>(&r->q_cnt),
      reinterpret_cast<void **>(&r->q_ind),        reinterpret_cast<void **>(&r->q_val),
      reinterpret_cast<void **>(&r->q_diag),
      reinterpret_cast<void **>(&r->lin_factor),   reinterpret_cast<void **>(&r->lin_coef),
  };
  for (void **p : arrays) mem_free(env->allocator, p);
  pre_free_cone_record(env, &r->cones);
  mem_free(env->allocator, &r->cone_map);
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
  // The record arrives through data->state, which must be the pointer pre_report_progress passed
  // to the callback.
  if (!rec) return 1006;
  int64_t v;
  // Items 15 and 25, like 16 and 26, share one counter. Every item is written as an int64_t, so
  // result must point to eight writable bytes; an unknown item returns 1003 and leaves result
  // alone.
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
  // Text longer than 1023 characters is cut, since vsnprintf keeps one byte for the terminator.
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // The finished text goes out as an argument of "%s", so a percent sign in it, say from a name,
  // is not read as a format again.
  msg_printf(env, env->channel_ptr[2], "%s", buf);
}

int pre_report_progress(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  if (!lp || !rec) return 0;
  // display is tested first, so a silent run does not query the interval. Once a substitution has
  // been made, its count replaces the rows and columns line.
  if (rec->display && clk_ticks_interval_passed(env, &rec->clock, -10000.0)) {
    if (rec->substitutions)
      pre_message(env, rec, "Aggregator has done %lld substitutions...\n", static_cast<long long>(rec->substitutions));
    else
      pre_message(env, rec, "Presolve has eliminated %lld rows and %lld columns...\n",
                  static_cast<long long>(rec->rows_removed), static_cast<long long>(rec->cols_removed));
  }
  // The callback runs whether or not messages are on. A nonzero answer ends presolve with 1106
  // before the termination check is made.
  if (env_call_lp_callback(env, lp, VRN_CALLBACK_PRESOLVE, presolve_callback_info, rec)) return 1106;
  int t = env_check_termination(env);
  return pre_status_to_presolve_error(t);
}

// Handles the termination statuses only; 0 passes through unchanged, so a run that may continue
// still reads as success.
int pre_status_to_presolve_error(int status) {
  switch (status) {
    case 11: return 1123;
    case 25: return 1124;
    case 13: return 1106;
    default: return status;
  }
}

// Extends the termination mapping with solution statuses 2, 3 and 4. The way back in
// pre_status_from_presolve_error is not exact for 4: it becomes 1101, which may return as 3 or 4.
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

// A return of 0 means the code was turned into a solution status stored in lp. For an invalid
// problem or a code outside the table, the code itself comes back and lp is not changed.
int pre_status_from_presolve_error(Environment *env, vrnlp *lp, int code) {
  if (!lp_is_valid(lp)) return code;
  int stat = 0;
  switch (code) {
    case 1106: stat = 13; break;
    case 1117: stat = 3; break;
    case 1118: stat = 2; break;
    case 1123: stat = 11; break;
    case 1124: stat = 25; break;
    // 1101 leaves the outcome open, so the original columns decide: status 4 if one column's cost
    // improves without limit towards an infinite bound, otherwise 3. Only costs and bounds are
    // looked at, not the rows.
    case 1101: {
      ProblemData *d = lp->data;
      stat = 3;
      for (int j = 0; j < d->ncols; ++j) {
        // Multiplying by objsen gives the minimisation cost. When maximising (objsen -1) a cost of
        // 5 becomes -5, so an infinite upper bound on that column selects status 4.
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
  // Presolve ended without a solution vector, so values from an earlier solve must not be reported
  // beside the new status.
  if (lp->solinfo) lp->solinfo->available = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Lifecycle

void pre_discard_presolve(Environment *env, vrnlp *lp) {
  if (!env || !lp || !lp->presolve) return;
  PresolveRecord *r = lp->presolve;
  // Keep state 2 holds the record through every ordinary discard; pre_free_presolve is the way
  // past this test.
  if (r->keep_state == 2) return;
  // The reduced problem, crush maps, task share, arrays and pool are all reached through r, so the
  // record's block is freed after them.
  if (r->reduced) lp_free_problem(env, &r->reduced);
  post_free_crush_maps(env, r);
  pre_release_task_share(env, &r->task_share);
  free_arrays(env, r);
  pre_free_pool(env, r);
  mem_free(env->allocator, &lp->presolve);
}

int pre_free_presolve(Environment *env, vrnlp *lp) {
  if (lp && lp->presolve) {
    // Clearing the keep state first is what makes the discard go through for a record held at 2.
    lp->presolve->keep_state = 0;
    pre_discard_presolve(env, lp);
  }
  return 0;
}

// The result is borrowed: the record still owns the reduced problem, and discarding the presolve
// frees it. A null *out with return 0 means either no presolve data or a problem eliminated
// entirely; pre_get_presolve_status tells these apart.
int pre_get_presolved_problem(Environment *, vrnlp *lp, vrnlp **out) {
  if (out) *out = nullptr;
  if (out && lp_has_presolve_data(lp)) *out = lp->presolve->reduced;
  return 0;
}

int pre_get_presolve_status(Environment *, vrnlp *lp, int *prestat, int *pcstat, int *prstat, int *ocstat,
                            int *orstat) {
  // Each output may be null, but not all five at once.
  if (!prestat && !pcstat && !prstat && !ocstat && !orstat) return VRNERR_NULL_POINTER;
  // Without presolve data only prestat is written; the other arrays keep what the caller had in
  // them.
  if (!lp_has_presolve_data(lp)) {
    if (prestat) *prestat = 0;
    return 0;
  }
  PresolveRecord *r = lp->presolve;
  if (lp_is_qp(lp) && !lp_is_mip(lp) && r->method != 1 && r->method != 2) return 1018;
  // When the reduced problem is the dual, its rows and columns do not correspond to the original
  // ones, so no index map can be given.
  if (r->dual_formed == 1) return 1119;
  if (prestat) *prestat = r->reduced ? 1 : 2;
  // Columns that presolve added have no original index.
  for (int j = 0; j < r->orig_cols; ++j) {
    // The loop covers added columns too, so that ocstat gets -1 for them, while pcstat has entries
    // for the loaded columns only. With 10 loaded columns, column 11 mapped to 4 sets ocstat[4] to
    // -1 and leaves pcstat alone.
    int m = r->maps.col_map[j];
    const bool loaded = j < r->orig_struct_cols;
    if (pcstat && loaded) pcstat[j] = m;
    if (ocstat && r->reduced && m >= 0) ocstat[m] = loaded ? j : -1;
  }
  // With everything eliminated, prstat and orstat are not written, although pcstat has been filled
  // above.
  if (r->reduced) {
    for (int i = 0; i < r->orig_struct_rows; ++i) {
      int m = r->maps.row_map[i];
      // A row that was an inequality and is an equality in the reduced problem.
      if (m >= 0 && r->orig_sense[i] != 'E' && r->row_lo[i] == r->row_hi[i]) m = -3;
      if (prstat) prstat[i] = m;
    }
    if (orstat) {
      // Starting from -1 covers the reduced rows that no original row claims in the next loop:
      // rows presolve added and inequalities that became equalities. For example, an 'L' row 4
      // with both sides 7 that maps to row 2 gives prstat[4] = -3 and leaves orstat[2] at -1.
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
// The presolved problem and the report

namespace {

}  // namespace

// ---------------------------------------------------------------------------
// Whether a kept presolve can serve a later call

int lp_has_restart_data(const vrnlp *lp) {
  if (!lp_is_valid(lp)) return 0;
  const PresolveRecord *r = lp->presolve;
  // A held record answers yes before the status is looked at, so even a final status does not rule
  // it out.
  if (r && r->keep_state != 0) return 1;
  if (!lp_status_not_final(lp)) return 0;
  // With no record the open status alone is enough; with one, the reduced problem must exist, be
  // valid and carry a basis, a primal start or barrier workspace.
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
  // When a parameter group is absent, fixed values stand in (-1, 1 and 0.0), so the record must
  // hold the same ones to match.
  const int qtolinind = env->qp_params ? env->qp_params->qtolinind : -1;
  const int qp_reformulation = env->qp_params ? env->qp_params->qp_reformulation : 1;
  const double pivot_shift = env->bar_params ? env->bar_params->block_pivot_shift : 0.0;
  // A single differing setting rejects the record, since its reductions were made under the old
  // one. The doubles are compared exactly, without a tolerance. Method 2100000000 matches a record
  // built for any method; any other value must equal the record's.
  return r->preind == P->preind && r->prepass == P->prepass && r->aggind == P->aggind && r->depind == P->depind &&
         r->aggfill == P->aggfill && r->predual == P->predual && r->reduce == P->reduce &&
         r->prelinear == P->prelinear && r->param_3031 == pivot_shift && r->param_1126 == qp_reformulation &&
         r->qtolinind == qtolinind && r->optimality_target == P->optimalitytarget &&
         r->param_1125 == P->forbid_nonconvex && (method == 2100000000 || method == r->method);
}

// The problem's invalidation table and destroy path discard the presolve
// record through the problem's release table (problem/model/services.h).
namespace {
// The flag exists only for its initialiser, which runs during static initialisation and puts
// pre_discard_presolve into the release table. The problem code can then free the record through
// that pointer without calling presolve by name.
[[maybe_unused]] const bool kPresolveReleaseInstalled = [] {
  lp_release_services.discard_presolve = pre_discard_presolve;
  return true;
}();
}  // namespace
