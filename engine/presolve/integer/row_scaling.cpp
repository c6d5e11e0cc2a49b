// row_scaling: integer row scaling and right-hand-side rounding.  A row whose
// active columns are all integer is divided by the common divisor g of its
// coefficients; with coprime integer coefficients every integer point gives
// an integral activity, so a fractional '<=' side rounds down, a fractional
// '>=' side rounds up, and an equality with a fractional side has no integer
// point at all (the presolve ends as infeasible).
#include <cmath>
#include <cstdint>

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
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
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

bool fractional(double r, double t) { return r - std::floor(r + t) > t; }

// Divides the entry of row i in column j by g in the column-wise copy.
void scale_column_entry(PresolveRecord *rec, int j, int i, double g, WorkCounter *counter) {
  const int64_t b = rec->col_beg[j], e = rec->col_beg[j + 1];
  for (int64_t k = b; k < e; ++k)
    if (rec->col_ind[k] == i) {
      rec->col_val[k] /= g;
      clk_charge(counter, static_cast<uint64_t>(k - b + 1));
      return;
    }
  clk_charge(counter, static_cast<uint64_t>(e - b));
}

}  // namespace

int pre_scale_integer_rows(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec || !rec->col_type) return 0;
  WorkCounter *counter = rec->counter;
  const double t = std::max(rec->epint, 1e-5);
  const int m = rec->orig_rows;
  int visits = m;
  const int *queued = pre_stage_rows(rec, &visits);
  // The active coefficients of the row under scaling.
  int64_t longest = 1;
  for (int i = 0; i < m; ++i) longest = std::max(longest, rec->row_beg[i + 1] - rec->row_beg[i]);
  double *vals = pre_alloc<double>(env, longest);
  if (!vals) return VRNERR_NO_MEMORY;
  int st = 0;
  for (int q = 0; q < visits && !st; ++q) {
    const int i = queued ? queued[q] : q;
    clk_charge(counter, 4);
    if (rec->row_active[i] < 2) continue;
    const int64_t b = rec->row_beg[i], e = rec->row_beg[i + 1];
    int n = 0;
    bool all_integer = true;
    for (int64_t k = b; k < e && all_integer; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 0 || rec->row_val[k] == 0) continue;
      if (!pre_col_is_integer(rec, j)) all_integer = false;
      vals[n++] = rec->row_val[k];
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(e - b));
    if (!all_integer || n < 2) continue;
    double g = mip_coef_gcd(n, vals, counter, 1e-10);
    bool changed = false;
    if (std::fabs(g - 1) > 1e-10 && g > 0.0099999999) {
      // Divide the row by g in both copies, with its sides and activities.
      for (int64_t k = b; k < e; ++k) {
        const int j = rec->row_ind[k];
        if (rec->col_active[j] < 0 || rec->row_val[k] == 0) continue;
        rec->row_val[k] /= g;
        scale_column_entry(rec, j, i, g, counter);
      }
      clk_charge(counter, 6 * static_cast<uint64_t>(n));
      if (rec->row_lo[i] > -kInf) rec->row_lo[i] /= g;
      if (rec->row_hi[i] < kInf) rec->row_hi[i] /= g;
      rec->row_mag[i] /= std::fabs(g);
      rec->row_min_act[i] /= g;
      rec->row_max_act[i] /= g;
      rec->coefs_changed += 1;
      changed = true;
      g = 1;
    }
    if (std::fabs(g - 1) < 1e-10) {
      double lo = rec->row_lo[i], hi = rec->row_hi[i];
      const bool has_lo = lo > -kInf, has_hi = hi < kInf;
      if (has_lo && has_hi && lo == hi) {
        if (fractional(lo, t)) {
          if (rec->derived_level == 0 && i < lp->data->nrows) {
            char buffer[UTIL_DEFAULT_NAME_BYTES];
            pre_message(env, rec, "Integer infeasible equality row '%.255s'.\n",
                        util_row_name_or_default(rec->row_names, lp->data->nrows, i, buffer));
          }
          st = VRNERR_PRESLV_INF;
          break;
        }
      } else {
        bool rounded = false;
        if (has_hi && fractional(hi, t)) {
          hi = std::floor(hi);
          rounded = true;
        }
        if (has_lo && fractional(lo, t)) {
          lo = std::ceil(lo);
          rounded = true;
        }
        // A ranged row whose rounded sides cross keeps its sides for the
        // row checks to settle.
        if (rounded && !(has_lo && has_hi && lo > hi)) {
          rec->row_lo[i] = lo;
          rec->row_hi[i] = hi;
          pre_cover_row_sides(rec, i);
          rec->coefs_changed += 1;
          changed = true;
        }
      }
    }
    if (changed) pre_queue_neighbours(rec, i, 0, 0);
  }
  mem_free(env->allocator, &vals);
  return st;
}
