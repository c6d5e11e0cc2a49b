// cone_records: the services of the presolve record that the cone presolve
// of the quadratic-constraint optimizer uses — its postsolve records, the
// fixing of a cone member, and the cones' view of a fixed member.
#include "presolve/records/cone_record.h"
#include "presolve/records/edits.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"

#include <cmath>
#include <cstring>

#include "runtime/runtime.h"

int pre_push_cone_record(Environment *env, PresolveRecord *rec, int kind, int index, double value, double lower,
                         double upper, int count, const int32_t *ints, const double *doubles) {
  PostsolveRecord *ps = nullptr;
  const int n = count > 0 ? count : 0;
  // The record's count is the n its replay reads: a pairs record holds two
  // payload entries per member (column, image) and counts its members; a
  // linear entry holds its row and a linear part its row (and, with q[0] = 1,
  // its second row) before the terms, and both count their terms.
  int counted = n;
  if (kind == PK_CONE_PAIRS) counted = n / 2;
  else if (kind == PK_CONE_LINEAR_ENTRY) counted = n > 0 ? n - 1 : 0;
  else if (kind == PK_CONE_LINEAR_PART) counted = n - (doubles && n > 0 && doubles[0] == 1.0 ? 2 : 1);
  if (counted < 0) counted = 0;
  int st = pre_push_stack_record_filled(env, rec, n, &ps, kind, index, value, lower, upper, counted);
  if (st) return st;
  for (int k = 0; k < n; ++k) {
    ps->ints[k] = ints ? ints[k] : 0;
    ps->doubles[k] = doubles ? doubles[k] : 0.0;
  }
  clk_charge(rec->counter, 2u + static_cast<uint64_t>(n));
  return 0;
}

int pre_fix_cone_column(Environment *env, PresolveRecord *rec, int j, double value) {
  if (rec->col_active[j] < 0) return 0;
  pre_set_column_bounds(rec, j, value, value);
  if (int st = pre_record_column_fix(env, rec, j, PK_FIX_BY_DJ, value, 0)) return st;
  return pre_fix_column_at_bound(env, rec, j, 0);
}

int pre_push_cone_member_duals(Environment *env, PresolveRecord *rec, int j, double value) {
  ConeRecord *c = rec->cones;
  if (!c || !rec->qc_duals || !c->col_cnt || !rec->cone_map || j < 0 || j >= c->col_count || c->col_cnt[j] <= 0)
    return 0;
  const double sq = value * value;
  for (int64_t k = c->col_beg[j]; k < c->col_beg[j] + c->col_cnt[j]; ++k) {
    const int code = c->col_list[k];
    const bool head = code < 0;
    const int i = head ? ~code : code;
    if (i >= c->slot_count || rec->cone_map[i] < 0) continue;
    // The cone's constant with the signed squares of its fixed members, this
    // one included (a head's square negated).  The record lists no members
    // (its member positions start at 2, its end): the replay takes the cone's
    // multiplier from the presolved constraint that carries it, or, when
    // presolve removes the cone, from the cone parts of its members as
    // loaded, which this constant scales.
    const double sum = c->constant[i] + (head ? -sq : sq);
    const int32_t ints[2] = {i, 2};
    const double dbls[2] = {value, 0.0};
    if (int st = pre_push_cone_record(env, rec, PK_CONE_COLUMN_DUAL, head ? ~j : j, sum, 0.0, value, 2, ints, dbls))
      return st;
  }
  return 0;
}

void pre_cone_member_fixed(PresolveRecord *rec, int j, double value) {
  ConeRecord *c = rec->cones;
  if (!c || !c->col_cnt || j < 0 || j >= c->col_count || c->col_cnt[j] <= 0) return;
  const double sq = value * value;
  for (int64_t k = c->col_beg[j]; k < c->col_beg[j] + c->col_cnt[j]; ++k) {
    const int code = c->col_list[k];
    const bool head = code < 0;
    const int i = head ? ~code : code;
    c->constant[i] += head ? -sq : sq;
    if (c->descr) {
      ++c->descr[i].fixed_count;
      c->descr[i].constant += head ? -sq : sq;
    }
  }
  if (c->col_value) c->col_value[j] = value;
  clk_charge(rec->counter, 2u + 2u * static_cast<uint64_t>(c->col_cnt[j]));
  c->col_cnt[j] = -c->col_cnt[j];
}

bool pre_mark_cone_heads(const PresolveRecord *rec, char *heads, int n) {
  const ConeRecord *cr = rec->cones;
  if (n > 0) std::memset(heads, 0, static_cast<size_t>(n));
  if (!cr || !cr->member_beg || !cr->member_code || cr->member_cone_count != cr->slot_count) return false;
  const int64_t total = cr->member_beg[cr->slot_count];
  for (int64_t t = 0; t < total; ++t)
    if (cr->member_code[t] < 0 && ~cr->member_code[t] < n) heads[~cr->member_code[t]] = 1;
  clk_charge(rec->counter, static_cast<uint64_t>(total) + static_cast<uint64_t>(n > 0 ? n : 0));
  return true;
}
