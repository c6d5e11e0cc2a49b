// fixed_values: the values of the columns a presolve record fixed, read from
// its own records while the record is still changing (no crush maps built).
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

#include "runtime/runtime.h"

void pre_removed_column_values(const PresolveRecord *rec, double *out, WorkCounter *counter) {
  const int n = rec->orig_cols;
  for (int j = 0; j < n; ++j) out[j] = 1e75;
  uint64_t scan = static_cast<uint64_t>(n);
  // The stack newest first: the newest fixing of a column is its value.
  for (const PostsolveRecord *r = rec->stack; r; r = r->next, ++scan) {
    if (r->index < 0 || r->index >= n || out[r->index] < 1e74) continue;
    if (r->kind == PK_FIX_BY_DJ || r->kind == PK_FIX_LOWER || r->kind == PK_FIX_UPPER) out[r->index] = r->value;
    else if (r->kind == PK_FIX_ZERO) out[r->index] = 0.0;
  }
  for (const ColumnDefinition *d = rec->definitions; d; d = d->next, ++scan)
    if (d->count <= 0 && d->col >= 0 && d->col < n) out[d->col] = d->value;
  // A column no record fixed whose code names a bound at setup (-1, -2;
  // -6, -7 always come with their record): that bound.
  const int n0 = rec->orig_lb && rec->orig_ub ? std::min(rec->orig_struct_cols, n) : 0;
  for (int j = 0; j < n0; ++j) {
    if (out[j] < 1e74) continue;
    const int side = pre_code_setup_bound(rec->maps.col_map[j]);
    if (side < 0) out[j] = rec->orig_lb[j];
    else if (side > 0) out[j] = rec->orig_ub[j];
  }
  scan += static_cast<uint64_t>(n0);
  clk_charge(counter, scan);
}
