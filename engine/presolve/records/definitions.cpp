// definitions: the fixed-column and definition list of the mixed-integer presolve
// (compact records, newest first) and the fixed values of the record.
//
// A compact record is one block: the record, then its coefficients, then its
// indices.  Each record notes how many postsolve stack records were pushed
// before it, so that postsolve undoes the two kinds of records in the one
// order they were made (see post_replay_reductions).
#include <algorithm>
#include <cmath>
#include <cstring>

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

// Keeps the column definitions as a linked list on the presolve record and runs them in both
// directions. Pushing puts a definition at the head, so walking from the head undoes the newest
// reduction first, while the code pass turns the list round to work oldest first. The first index
// picks the rule: a column index means a linear expression, a negative one a special form, and a
// count below one a plain constant. Uncrush and crush read the same layouts, so a form changed in
// one must be changed in the other and in the code pass.
int pre_push_column_definition(Environment *env, PresolveRecord *rec, int col, int count, double value,
                               const int *ind, const double *coef) {
  const int c = std::max(count, 0);
  const size_t bytes = sizeof(ColumnDefinition) + static_cast<size_t>(c) * (sizeof(double) + sizeof(int));
  char *block = static_cast<char *>(mem_alloc(env->allocator, bytes));
  if (!block) return VRNERR_NO_MEMORY;
  auto *d = reinterpret_cast<ColumnDefinition *>(block);
  d->col = col;
  d->count = count;
  d->value = value;
  // The doubles come before the ints because they need the stricter alignment. A constant gets
  // null arrays, so readers must test count before touching ind[0].
  d->coef = c ? reinterpret_cast<double *>(block + sizeof(ColumnDefinition)) : nullptr;
  d->ind = c ? reinterpret_cast<int *>(block + sizeof(ColumnDefinition) + sizeof(double) * static_cast<size_t>(c))
             : nullptr;
  for (int l = 0; l < c; ++l) {
    d->ind[l] = ind[l];
    d->coef[l] = coef[l];
  }
  // Must be read at push time: this depth is what later places the definition among the stack
  // records.
  d->stack_depth = rec->stack_len;
  d->next = rec->definitions;
  rec->definitions = d;
  ++rec->definition_count;
  // The derived maps no longer describe the record.
  post_free_crush_maps(env, rec);
  // These values were computed from the old list, so they go too; a pointer obtained earlier from
  // the record is dead after a push.
  mem_free(env->allocator, &rec->fixed_values);
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(c) + 1u);
  return 0;
}

// Gives col the crushed value source squared over head, with -1 for either standing for the
// constant 1. The coefficients are placeholders that the -7 crush never reads, and uncrush leaves
// such a column alone.
int pre_push_disagg_column_record(Environment *env, PresolveRecord *rec, int col, int source, int head) {
  const int ind[3] = {-7, source, head};
  const double coef[3] = {1.0, 1.0, 1.0};
  return pre_push_column_definition(env, rec, col, 3, 0.0, ind, coef);
}

// Each definition is one block, so a single free also releases its coefficients and indices.
// Pointers and lengths are reset so that the record can be filled again.
void pre_free_mip_postsolve_data(Environment *env, PresolveRecord *rec) {
  ColumnDefinition *d = rec->definitions;
  while (d) {
    ColumnDefinition *next = d->next;
    mem_free(env->allocator, &d);
    d = next;
  }
  rec->definitions = nullptr;
  rec->definition_count = 0;
  mem_free(env->allocator, &rec->fixed_values);
  if (rec->sos) mip_free_sos_store(env, &rec->sos);
  mem_free(env->allocator, &rec->sos_map);
  rec->sos_map_len = 0;
  mem_free(env->allocator, &rec->col_flags);
  if (rec->indicators) mip_free_indicator_set(env, &rec->indicators);
  if (rec->chain) {
    // The intermediate problem of a composed presolve goes with its record;
    // the newest presolved problem is this record's own.
    if (rec->chain->presolve) rec->chain->presolve->reduced = nullptr;
    // The presolve record hangs off the chain problem, so it is released while that problem still
    // exists.
    pre_free_presolve(env, rec->chain);
    lp_free_problem(env, &rec->chain);
  }
  mem_free(env->allocator, &rec->chain_col_map);
  mem_free(env->allocator, &rec->chain_row_map);
}

// Works in place on x and depends on order: every column a definition reads must already hold its
// restored value, which undoing the newest first provides.
void post_uncrush_definition(const ColumnDefinition *d, double *x) {
  const int j = d->col;
  if (d->count < 1) {
    x[j] = d->value;
    return;
  }
  const int first = d->ind[0];
  if (first >= 0) {
    // The sum is finished before x[j] is written, so a definition that lists j itself uses the old
    // value. With value 2, coefficient 3 and a source at 4, x[j] becomes 14.
    double v = d->value;
    for (int l = 0; l < d->count; ++l) v += d->coef[l] * x[d->ind[l]];
    x[j] = v;
    return;
  }
  switch (first) {
    case -1:
    case -2: {
      // Groups read from the back: terms add into B, a negative index closes
      // the group with its coefficient.
      const bool up = first == -1;
      // Starts from value, so without groups the result is value rounded. For tag -1, value 0,
      // indices {-1, -1, 4, -1, 7}, coefficients {0, 1.5, 2, 0.5, 1}, x[4] = 1 and x[7] = 2.2, the
      // groups give 2.7 and 3.5, and x[j] is 4.
      double u = d->value, B = 0;
      for (int l = d->count - 1; l >= 1; --l) {
        if (d->ind[l] >= 0) {
          B += d->coef[l] * x[d->ind[l]];
        } else {
          const double g = B + d->coef[l];
          u = up ? std::max(u, g) : std::min(u, g);
          B = 0;
        }
      }
      x[j] = up ? std::ceil(u) : std::floor(u);
      return;
    }
    case -3: {
      // x[j] arrives holding the merged value F = x[p] / D + x[j], and both branches keep that
      // sum. With C = 5, B = 0, D = 2, F = 3 leaves x[p] = 0 and x[j] = 3, while F = 8 gives x[p]
      // = 6 and x[j] = 5. D must not be zero.
      const double B = d->coef[1], C = d->coef[0], D = d->coef[2];
      const double E = D > 0 ? 1.0 : -1.0, F = x[j];
      const int p = d->ind[2];
      if (E * (B / D + C) >= E * F) {
        x[p] = B;
        x[j] = F - d->coef[1] / D;
      } else {
        x[p] = D * (F - C);
        x[j] = d->coef[0];
      }
      return;
    }
    case -4: {
      const double F = x[j];
      const int p = d->ind[2];
      // The sign of F and ind[1] decide which column absorbs it; the other rests at its constant.
      // With coefficients {10, 0, -2} and ind[1] = 0, F = 3 gives x[j] = 13, x[p] = 0, and F = -3
      // gives x[j] = 10, x[p] = 6.
      if ((F >= 0 && d->ind[1] == 0) || (F < 0 && d->ind[1] == 2)) {
        x[p] = d->coef[1];
        x[j] = d->coef[0] + F;
      } else {
        x[p] = F * d->coef[2] + d->coef[1];
        x[j] = d->coef[0];
      }
      return;
    }
    default: return;  // -5, -6, -7: crush only
  }
}

// Constants, the rounding forms and expressions that do not begin with j itself leave x unchanged.
void post_crush_definition(const ColumnDefinition *d, double *x) {
  if (d->count < 1) return;
  const int j = d->col, first = d->ind[0];
  if (first == j) {
    double v = d->value;
    for (int l = 0; l < d->count; ++l) v += d->coef[l] * x[d->ind[l]];
    x[j] = v;
    return;
  }
  switch (first) {
    // Recomputes the merged value that the uncrush splits, overwriting x[j]; x[p] is left as it
    // was.
    case -3: x[j] = x[d->ind[2]] / d->coef[2] + x[j]; return;
    case -4: x[j] = (x[d->ind[2]] - d->coef[1]) / d->coef[2] + x[j] - d->coef[0]; return;
    case -5: {
      double v = d->value;
      for (int l = 1; l < d->count; ++l) v += d->coef[l] * x[d->ind[l]];
      x[j] = v;
      return;
    }
    case -6: x[j] = x[d->ind[1]] * x[d->ind[2]]; return;
    case -7: {
      const double a = d->ind[1] == -1 ? 1.0 : x[d->ind[1]];
      double b = d->ind[2] == -1 ? 1.0 : x[d->ind[2]];
      // A head at or near zero is replaced by 1 so that the division stays finite: a = 0, b = 0
      // gives 0.
      if (std::fabs(b) <= 1e-10) b = 1.0;
      x[j] = a * a / b;
      return;
    }
    default: return;
  }
}

// Refines the crush codes in place. Going oldest first lets a definition see the codes that
// earlier ones gave its sources.
int post_apply_definition_codes(Environment *env, const PresolveRecord *rec, int *crush) {
  const int64_t total = rec->definition_count;
  if (!rec->definitions) return 0;
  // Oldest first: the list read into an array from the back.
  const ColumnDefinition **order = mem_alloc_n<const ColumnDefinition *>(env, std::max<int64_t>(total, 1));
  if (!order) return VRNERR_NO_MEMORY;
  int64_t k = total;
  for (const ColumnDefinition *d = rec->definitions; d && k > 0; d = d->next) order[--k] = d;
  uint64_t work = static_cast<uint64_t>(total);
  for (int64_t p = k; p < total; ++p) {
    const ColumnDefinition *d = order[p];
    if (d->count <= 0) continue;
    const int j = d->col, first = d->ind[0];
    if (first < 0 && first != -3 && first != -4) continue;
    // Code -5 is final: once a column has it, no later definition weakens it to -8.
    if (first == -3 || first == -4 || crush[j] == -5) {
      crush[j] = -5;
    } else if (first == j) {
      crush[j] = -8;
    } else {
      for (int l = 0; l < d->count; ++l) {
        const int t = d->ind[l];
        if (t < 0) continue;
        work += 3;
        // One source with -5 settles the column, so the scan stops; a -8 is only provisional,
        // because a later source may still turn it into -5.
        if (crush[t] == -5) {
          crush[j] = -5;
          break;
        }
        if (crush[t] == -8) crush[j] = -8;
      }
    }
  }
  mem_free(env->allocator, &order);
  clk_charge(env_counter(env), work);
  return 0;
}

// The cursor stays on the first definition not undone, so successive calls with falling depths
// resume there. With depths 5, 5, 3 and depth 4, two are undone and the third waits.
void post_uncrush_definitions_down_to(const ColumnDefinition **cursor, int64_t depth, double *x, uint64_t *work) {
  while (*cursor && (*cursor)->stack_depth >= depth) {
    post_uncrush_definition(*cursor, x);
    *work += 1u + 3u * static_cast<uint64_t>(std::max((*cursor)->count, 0));
    *cursor = (*cursor)->next;
  }
}

// Fills one value per original column. With out null the array belongs to the record, is reused by
// later calls and is refilled each time.
int post_fixed_column_values(Environment *env, vrnlp *lp, double *out) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec) return VRNERR_PRESLV_NO_PROB;
  const int W = rec->orig_cols;
  double *v = out;
  if (!v) {
    if (!rec->fixed_values) rec->fixed_values = mem_alloc_n<double>(env, std::max(W, 1));
    if (!rec->fixed_values) return VRNERR_NO_MEMORY;
    v = rec->fixed_values;
  }
  const int *crush = nullptr;
  int st = post_get_index_maps(env, lp, &crush, nullptr);
  if (st) return st;
  uint64_t work = 2u * static_cast<uint64_t>(W);
  // 1e75 marks a column for which no fixed value is found, so callers must test for it.
  for (int j = 0; j < W; ++j) v[j] = 1e75;
  // Codes -1, -6 and -2, -7 name the column's bound at setup (a stack
  // record of a -6 or -7 column gives its exact value below).
  const ProblemData *d = lp->data;
  // Bounds exist only for columns known to both the record and the problem; later columns can get
  // a value only from the reductions below.
  const int nr = std::min(rec->orig_struct_cols, d->ncols);
  const double *lo = rec->orig_lb ? rec->orig_lb : d->lb, *up = rec->orig_ub ? rec->orig_ub : d->ub;
  for (int j = 0; j < nr; ++j) {
    const int side = pre_code_setup_bound(crush[j]);
    if (side < 0) v[j] = lo[j];
    else if (side > 0) v[j] = up[j];
  }
  // The values the reductions fixed: the stack's fixings, then the list's
  // (the list's records are the mixed-integer presolve's and take precedence).
  for (const PostsolveRecord *r = rec->stack; r; r = r->next) {
    ++work;
    if (r->kind == PK_FIX_BY_DJ || r->kind == PK_FIX_LOWER || r->kind == PK_FIX_UPPER)
      v[r->index] = r->value;
    else if (r->kind == PK_FIX_ZERO)
      v[r->index] = 0.0;
  }
  for (const ColumnDefinition *c = rec->definitions; c; c = c->next) {
    ++work;
    // Columns coded -5 or -8 are skipped, since they do not count as fixed even when a constant
    // definition names them.
    if (c->count <= 0 && crush[c->col] != -5 && crush[c->col] != -8) v[c->col] = c->value;
  }
  clk_charge(env_counter(env), work);
  return 0;
}


// Saves row i without column k, its coefficients multiplied by x; rhs is stored as passed. A
// negative i stores no row: -5 in slot 0 and a zero right-hand side.
int pre_push_defining_row_record(Environment *env, PresolveRecord *rec, int i, int k, double x, double rhs) {
  const int64_t len = i >= 0 ? rec->row_beg[i + 1] - rec->row_beg[i] : 0;
  PostsolveRecord *ps = nullptr;
  int st = pre_push_stack_record_filled(env, rec, len + 1, &ps, PK_DEFINING_ROW, k, i >= 0 ? rhs : 0.0,
                                        k < rec->col_cap ? rec->lb[k] : 0.0, k < rec->col_cap ? rec->ub[k] : 0.0,
                                        1);
  if (st) return st;
  ps->ints[0] = i >= 0 ? i : -5;
  ps->doubles[0] = 0.0;
  int q = 1;
  for (int64_t e = 0; e < len; ++e) {
    const int g = rec->row_ind[rec->row_beg[i] + e];
    // Inactive columns are dropped along with k, so fewer slots may be used than reserved.
    // Coefficients 2 (for k), 4 and 6 with x = -0.5 reserve four slots and fill three: the row
    // slot, -2 and -3.
    if (g == k || rec->col_active[g] < 0) continue;
    ps->ints[q] = g;
    ps->doubles[q] = rec->row_val[rec->row_beg[i] + e] * x;
    ++q;
  }
  // Cuts the count to the slots actually filled, so that readers do not run into the unused tail.
  ps->count = q;
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(len));
  return 0;
}
