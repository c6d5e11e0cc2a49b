// singleton_integer_rows: rows of singleton integer columns (a dual
// reduction of the mixed-integer presolve): when every active column of a row
// is an integer column found in no other row, starting at 0, all with the
// same coefficient a, the cheapest way to meet the row is to fill the columns
// in order of increasing cost; the columns are fixed at those values and the
// row is left empty.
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

#include <algorithm>
#include <cmath>

#include "runtime/runtime.h"
#include "problem/problem.h"

namespace {

// The integer nearest to r / a: floor(r / a + 1e-10) or one more, whichever
// leaves the smaller |r - n a| (the lower on a tie).
double nearest_count(double r, double a) {
  const double lo = std::floor(r / a + 1e-10), hi = lo + 1;
  return std::fabs(r - hi * a) < std::fabs(r - lo * a) ? hi : lo;
}

// Column flag bits of the special structures (SOS, indicators, ...) that let
// a column be positive or negative.
constexpr uint32_t kStructureBits = 0x36db6;

}  // namespace

int pre_fix_singleton_integer_rows(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp->presolve;
  if (!rec || !rec->col_type || !rec->row_int_count) return 0;
  const int n = rec->orig_cols, m = rec->orig_rows;
  int *cols = pre_alloc<int>(env, n);
  double *val = pre_alloc<double>(env, n);
  if (!cols || !val) {
    mem_free(env->allocator, &cols);
    mem_free(env->allocator, &val);
    return VRNERR_NO_MEMORY;
  }
  uint64_t work = 0;
  int st = 0;
  for (int i = 0; i < m && !st; ++i) {
    work += 3;
    const int cnt = rec->row_active[i];
    if (cnt < 2 || rec->row_int_count[i] != cnt || rec->row_min_inf[i] != 0 || rec->row_max_inf[i] != 0) continue;
    double R = 0;
    const char sense = pre_row_sense_rhs(rec, i, &R, nullptr);
    if (sense != 'E' && sense != 'L' && sense != 'G') continue;
    // Every active column: a singleton at lower bound 0, free of special
    // structure, with the row's one coefficient.
    int k = 0;
    double a = 0;
    bool ok = true;
    for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1] && ok; ++e) {
      const int j = rec->row_ind[e];
      work += 3;
      if (rec->col_active[j] < 0) continue;
      const double c = rec->row_val[e];
      if (k == 0) a = c;
      // A column of a cone or of the quadratic objective has more than its
      // cost at stake: the fill by costs does not hold for it.
      ok = rec->col_active[j] == 1 && rec->lb[j] == 0 && !pre_column_user_protected(rec, j) &&
           !(rec->col_flags && (rec->col_flags[j] & kStructureBits)) && !pre_col_in_quadratic_terms(rec, j) &&
           std::fabs(c - a) <= 1e-10;
      cols[k++] = j;
    }
    if (!ok || k != cnt) continue;
    if (!(a * R > 0)) continue;
    if (!((a > 1e-10 && R <= rec->row_max_act[i] && sense != 'L') ||
          (a < -1e-10 && R >= rec->row_min_act[i] && sense != 'G')))
      continue;
    // 1. Columns by increasing cost (the record's costs are in minimisation form).
    util_sort_index_by_double(k, rec->obj, cols, rec->counter);
    work += 2u * static_cast<uint64_t>(k);
    int q = 0;
    // 2. In an inequality row the columns of negative cost go to their upper bounds.
    if (sense != 'E')
      for (; q < k && rec->obj[cols[q]] < 0; ++q) {
        val[q] = std::floor(rec->ub[cols[q]] + 1e-10);
        R -= a * val[q];
      }
    // 3. Greedy fill.
    double cntv = nearest_count(R, a);
    for (; cntv > 1e-10 && std::fabs(R) > 1e-10 && q < k; ++q) {
      val[q] = std::min(std::floor(rec->ub[cols[q]] + 1e-10), cntv);
      R -= a * val[q];
      cntv = nearest_count(R, a);
    }
    const int filled = q;
    // 4. The rest at their lower bounds.
    for (; q < k; ++q) val[q] = std::ceil(rec->lb[cols[q]] - 1e-10);
    // 5. Accepted when the assignment meets the row.
    const bool meets = sense == 'E' ? std::fabs(R) <= 1e-10 : sense == 'L' ? R >= -1e-10 : R <= 1e-10;
    if (!meets) continue;
    for (q = 0; q < k && !st; ++q) {
      const int j = cols[q];
      pre_set_column_bounds(rec, j, val[q], val[q]);
      st = pre_fix_column(env, rec, j, val[q]);
      if (!st) st = pre_fix_column_at_bound(env, rec, j, q < filled ? 1 : 0);
      work += 4;
    }
    rec->row_min_act[i] = rec->row_max_act[i] = 0;
  }
  clk_charge(rec->counter, work);
  mem_free(env->allocator, &cols);
  mem_free(env->allocator, &val);
  return st;
}
