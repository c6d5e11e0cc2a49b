// two_value_columns: integer columns that can take exactly two values become
// binaries.  A column x whose bounds, rounded onto its lattice (step s,
// offset o), are l' and l' + s is replaced by x = l' + s b with b binary: every
// coefficient a of x becomes a s, the row sides lose a l', the objective
// constant gains c l' and the cost becomes c s.  The column keeps its index;
// a postsolve record of kind PK_TWO_VALUE (value l', doubles[0] = s) maps b
// back to x.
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

namespace {

// The lattice rounding of a bound: finite bounds move onto the lattice of step
// s and offset o (s > 0), infinite ones stay.
double round_lower(double l, double s, double o) {
  if (pre_is_inf(l) || s <= 0) return l;
  return std::ceil((l - o) / s - 1e-5) * s + o;
}
double round_upper(double u, double s, double o) {
  if (pre_is_inf(u) || s <= 0) return u;
  return std::floor((u - o) / s + 1e-5) * s + o;
}
bool near_integer(double v) { return std::fabs(v - std::floor(v + 0.5)) <= 1e-10; }

}  // namespace

int pre_two_value_columns_to_binary(Environment *env, PresolveRecord *rec) {
  if (!rec->vargcd || !rec->col_type) return 0;
  const VarGcdPair *pairs = pre_vargcd_pairs(rec->vargcd);
  if (!pairs) return 0;
  const int n = std::min(rec->orig_cols, pre_vargcd_count(rec->vargcd)), m = rec->orig_rows;
  WorkCounter *counter = rec->counter;
  // Scratch: a flag per column and per row, the converted columns and the
  // changed rows, in one block.
  const int64_t bytes = static_cast<int64_t>(n) + m + 4 * (static_cast<int64_t>(n) + m) + 16;
  char *block = pre_alloc<char>(env, bytes);
  if (!block) return VRNERR_NO_MEMORY;
  int *conv = reinterpret_cast<int *>(block);
  int *rows = conv + n;
  char *col_flag = reinterpret_cast<char *>(rows + m);
  char *row_flag = col_flag + n;
  for (int j = 0; j < n; ++j) col_flag[j] = 0;
  for (int i = 0; i < m; ++i) row_flag[i] = 0;
  clk_charge(counter, static_cast<uint64_t>(n) / 8 + static_cast<uint64_t>(m) / 8);
  int nconv = 0, nrows = 0;
  uint64_t work = 0;
  // 2-5. Candidates, rounding, acceptance and the column-wise rewrite.
  for (int j = 0; j < n; ++j) {
    work += 7;
    if (rec->col_type[j] == 'B' || rec->col_active[j] < 0 || pre_column_user_protected(rec, j)) continue;
    const double l = rec->lb[j], u = rec->ub[j];
    if (!(u - l > 1e-10)) continue;
    const double s = pairs[j].step, o = pairs[j].offset;
    if (s == 0) continue;
    if (!(0.5 * s < u - l && u - l < 1.5 * s)) continue;
    const double lr = round_lower(l, s, o), ur = round_upper(u, s, o);
    if (pre_is_inf(lr) || pre_is_inf(ur)) continue;
    if (!(std::fabs(ur - s - lr) <= 1e-10 && near_integer((lr - o) / s) && near_integer((ur - o) / s) &&
          std::fabs((ur - lr) / s - 1) <= 1e-10))
      continue;
    col_flag[j] = 1;
    conv[nconv++] = j;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      const int i = rec->col_ind[k];
      if (rec->row_active[i] < 0) continue;
      const double a = rec->col_val[k];
      // The term a x over [l, u] becomes a s b over [0, 1] (the row sides
      // take the constant a l' in step 6).
      pre_activity_term(rec, i, a, l, u, -1);
      pre_activity_term(rec, i, a * s, 0.0, 1.0, 1);
      if (rec->row_int_count && !pre_col_is_integer(rec, j)) ++rec->row_int_count[i];
      rec->col_val[k] = a * s;
      if (!row_flag[i]) {
        row_flag[i] = 1;
        rows[nrows++] = i;
      }
      work += 6;
    }
    work += 5;
    if (lr > l + 1e-10) ++rec->bound_changes;
    if (ur < u - 1e-10) ++rec->bound_changes;
    rec->lb[j] = lr;
    rec->ub[j] = ur;
  }
  int st = 0;
  // 6. The row-wise copy and the row sides.
  for (int q = 0; q < nrows; ++q) {
    const int i = rows[q];
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (!col_flag[j]) continue;
      const double a = rec->row_val[k], lr = rec->lb[j];
      if (!pre_is_inf(rec->row_lo[i])) rec->row_lo[i] -= lr * a;
      if (!pre_is_inf(rec->row_hi[i])) rec->row_hi[i] -= lr * a;
      rec->row_mag[i] += std::fabs(lr * a);
      rec->row_val[k] = a * pairs[j].step;
      work += 4;
    }
    work += 4;
    pre_queue_neighbours(rec, i, 0, 0);
  }
  // 7. Postsolve records, objective, type and lattice of each column.
  for (int q = 0; q < nconv && !st; ++q) {
    const int j = conv[q];
    // l' sits in lb since step 5; the step is read before the pair is reset.
    const double lr = rec->lb[j], s = pairs[j].step;
    PostsolveRecord *ps = nullptr;
    st = pre_push_stack_record_filled(env, rec, 1, &ps, PK_TWO_VALUE, j, lr, rec->lb[j], rec->ub[j], 1);
    if (st) break;
    ps->ints[0] = j;
    ps->doubles[0] = s;
    if (rec->reference_x) rec->reference_x[j] = (rec->reference_x[j] - lr) / s;
    rec->offset += rec->obj[j] * lr;
    rec->obj[j] *= s;
    rec->obj_mag[j] *= std::fabs(s);
    rec->lb[j] = 0;
    rec->ub[j] = 1;
    rec->col_type[j] = 'B';
    ++rec->binaries_made;
    pre_queue_neighbours(rec, j, 1, 0);
    pre_vargcd_set_from_type(rec->vargcd, j, 'B');
    work += 1;
  }
  clk_charge(counter, work);
  mem_free(env->allocator, &block);
  return st;
}
