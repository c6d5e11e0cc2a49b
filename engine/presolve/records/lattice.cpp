// lattice: the variable lattice record.  For each column j a pair
// (step s_j, offset o_j) says that the column's value may be taken as
// s_j * y + o_j with y integer: step 0 means no lattice (a continuous column),
// (1, 0) plain integrality, any other positive step a coarser or shifted
// lattice.  Pairs only become stricter through merges; presolve rounds bounds
// onto them, and the cut code rewrites rows into the lattice variables y and
// back.  The record never rewrites rows, objective or solutions.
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
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

// The slots from count up to capacity are stale leftovers of a shrink; pre_vargcd_resize clears
// them before they are counted again. Readers must test a column against count, not capacity.
struct VarGcdRecord {
  VarGcdPair *pairs;  // [capacity] (step, offset) per column
  int32_t count;      // columns covered
  int32_t capacity;   // entries allocated (at least count)
};

namespace {

// Largest offset, measured in steps, that the main merge rule accepts. A pair with a larger |m /
// t| skips that rule.
constexpr double kMaxOffsetRatio = 99999.99999999999;

// The tolerance is absolute, so 2.00000000001 counts as integral and 2.000001 does not.
bool integral(double v) { return std::fabs(v - std::floor(v + 0.5)) <= 1e-10; }
// Snaps rounding noise onto the integer and leaves real fractions alone: 2.00000000001 becomes 2,
// 2.5 stays 2.5.
double round_near(double v) { return integral(v) ? std::floor(v + 0.5) : v; }
bool continuous_type(char t) { return t == 'C' || t == 'c'; }

// Without an environment or its parameters the merges still work, with 1e-6 as the offset
// tolerance.
double feasibility_tolerance(Environment *env) {
  return env && env->lp_params ? env->lp_params->eprhs : 1e-6;
}

// The merge rule on one pair; see pre_vargcd_merge.
void merge_pair(VarGcdPair *p, double t, double m, double eprhs, int *changed, int *conflict) {
  const double s = p->step, o = p->offset;
  // Steps of 1e-5 or less, which include the "no lattice" step 0, are never merged in, so a
  // continuous column on the other side cannot weaken this pair.
  if (t > 1e-5 && t != s && std::fabs(m / t) <= kMaxOffsetRatio) {
    t = round_near(t);
    // The offset is reduced modulo the step because offsets that differ by whole steps describe
    // the same lattice; the comparison with o relies on this.
    m = mip_real_mod(round_near(m), t);
    if (std::fabs(o - m) > 1e-10 || s == 0) {
      // With different offsets the two lattices are not intersected: the pair with the larger step
      // wins whole. Merging (1, 0) into (2, 1) keeps (2, 1), while merging (3, 1) into (2, 0)
      // gives (3, 1). Step and offset must be replaced together here.
      if (t > s + 1e-10) {
        p->step = t;
        p->offset = m;
        *changed = 1;
      } else if (std::fabs(s - t) <= 1e-10 && std::fabs(o - m) > eprhs) {
        *conflict = 1;
      }
    } else if (!integral(s / t)) {
      // Reached with equal offsets when the old step is not already a multiple of the new one. The
      // common lattice then has the least common multiple as its step: 2 and 6 give 6 directly, 4
      // and 6 give 12 through mip_real_lcm.
      const double u = integral(t / s) ? t : mip_real_lcm(s, t, 1e-10);
      // A result of 0 means no common multiple was obtained; the larger of the two steps is then
      // kept.
      if (u == 0 && s < t) {
        p->step = t;
        p->offset = m;
        *changed = 1;
      } else if (u > s + 1e-10) {
        // The offset stays, since both pairs agree on it to 1e-10.
        p->step = u;
        *changed = 1;
      }
    }
  }
  // An integer column whose step became fractional returns to plain
  // integrality when (1, 0) is merged.
  if (t == 1.0 && m == 0.0 && !integral(p->step)) {
    // For example (1.5, 0.5) merged with (1, 0): the offsets differ and 1 is below 1.5, so the
    // rule above changes nothing, and this reset then gives (1, 0).
    p->step = 1;
    p->offset = 0;
    *changed = 1;
  }
}

}  // namespace

// Null types start every column without a lattice. *out is set only on success, and the caller
// then owns the record and releases it with pre_vargcd_free.
int pre_vargcd_create(Environment *env, int n, const char *types, VarGcdRecord **out) {
  *out = nullptr;
  VarGcdRecord *r = mem_alloc_n<VarGcdRecord>(env, 1);
  if (!r) return VRNERR_NO_MEMORY;
  // At least one pair is allocated, so a null result always means failure, even for a problem
  // without columns.
  r->pairs = mem_alloc_n<VarGcdPair>(env, n > 0 ? n : 1);
  if (!r->pairs) {
    mem_free(env->allocator, &r);
    return VRNERR_NO_MEMORY;
  }
  r->count = r->capacity = n > 0 ? n : 0;
  for (int j = 0; j < r->count; ++j) {
    r->pairs[j].step = types && !continuous_type(types[j]) ? 1.0 : 0.0;
    r->pairs[j].offset = 0;
  }
  clk_charge(env_counter(env), (types ? 3 : 2) * static_cast<uint64_t>(r->count));
  *out = r;
  return 0;
}

// A null source is not an error: it answers 0 with *out null. The copy's capacity is the source's
// count, without its spare room.
int pre_vargcd_copy(Environment *env, VarGcdRecord **out, const VarGcdRecord *src) {
  *out = nullptr;
  if (!src) return 0;
  VarGcdRecord *r = nullptr;
  int st = pre_vargcd_create(env, src->count, nullptr, &r);
  if (st) return st;
  if (src->count > 0) std::memcpy(r->pairs, src->pairs, sizeof(VarGcdPair) * static_cast<size_t>(src->count));
  clk_charge(env_counter(env), 6 * static_cast<uint64_t>(src->count));
  *out = r;
  return 0;
}

void pre_vargcd_free(Environment *env, VarGcdRecord **holder) {
  if (!holder || !*holder) return;
  // The pairs go first, because they are reached through the record that the next line releases.
  mem_free(env->allocator, &(*holder)->pairs);
  mem_free(env->allocator, holder);
}

// Shrinking only lowers count and keeps the memory. If the allocation fails, count and capacity
// stay as they were.
int pre_vargcd_resize(Environment *env, VarGcdRecord *r, int n) {
  if (!r) return 0;
  if (n < 0) n = 0;
  if (r->capacity < n) {
    if (!mem_resize_n(env->allocator, &r->pairs, n)) return VRNERR_NO_MEMORY;
    r->capacity = n;
  }
  // Clearing from the old count keeps dropped pairs from coming back: after 5, 3, 5 columns,
  // columns 3 and 4 hold (0, 0).
  for (int j = r->count; j < n; ++j) r->pairs[j] = VarGcdPair{0, 0};
  if (n > r->count) clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n - r->count));
  r->count = n;
  return 0;
}

// Columns beyond count are ignored silently, so pre_add_columns must resize the record before it
// calls this. The old pair is overwritten, not merged.
void pre_vargcd_set_from_type(VarGcdRecord *r, int column, char type) {
  if (!r || column < 0 || column >= r->count) return;
  r->pairs[column].step = continuous_type(type) ? 0.0 : 1.0;
  r->pairs[column].offset = 0;
}

// The pointer is good only until a resize, which may move the array. The rounding routines take
// null to mean that no column has a lattice.
const VarGcdPair *pre_vargcd_pairs(const VarGcdRecord *r) { return r && r->count > 0 ? r->pairs : nullptr; }
VarGcdPair *pre_vargcd_pairs_mut(VarGcdRecord *r) { return r && r->count > 0 ? r->pairs : nullptr; }
int pre_vargcd_count(const VarGcdRecord *r) { return r ? r->count : 0; }

// Answers 1 for a null record or a column out of range, so after a 0 the caller may index r->pairs
// directly, as the row routines below do.
int pre_vargcd_is_trivial(const VarGcdRecord *r, int column) {
  if (!r || column < 0 || column >= r->count) return 1;
  const VarGcdPair &p = r->pairs[column];
  return p.step == 0 || (p.step == 1.0 && p.offset == 0.0);
}
double pre_vargcd_step(const VarGcdRecord *r, int column) {
  return r && column >= 0 && column < r->count ? r->pairs[column].step : 0.0;
}
double pre_vargcd_offset(const VarGcdRecord *r, int column) {
  return r && column >= 0 && column < r->count ? r->pairs[column].offset : 0.0;
}

void pre_vargcd_merge(Environment *env, VarGcdRecord *r, int column, double step, double offset, int *changed,
                      int *conflict) {
  int ch = 0, cf = 0;
  // With no such column both flags come back 0. On a conflict the pair stays as it was.
  if (r && column >= 0 && column < r->count)
    merge_pair(&r->pairs[column], step, offset, feasibility_tolerance(env), &ch, &cf);
  if (changed) *changed = ch;
  if (conflict) *conflict = cf;
}

// Merges (1, 0) into each integer column: (0, 0) and (0.5, 0) become (1, 0), while (2, 1) is
// already stricter and stays. types needs an entry for each of the count columns.
int pre_vargcd_normalize(Environment *env, VarGcdRecord *r, const char *types) {
  if (!r || !types) return 0;
  const double eprhs = feasibility_tolerance(env);
  for (int j = 0; j < r->count; ++j) {
    if (continuous_type(types[j])) continue;
    int ch = 0, cf = 0;
    merge_pair(&r->pairs[j], 1.0, 0.0, eprhs, &ch, &cf);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(r->count));
  return 0;
}

int pre_vargcd_merge_to_presolved(Environment *env, vrnlp *lp, VarGcdRecord *target) {
  if (!lp || !lp->presolve || !lp->presolve->vargcd || !target) return 0;
  const int *crush = nullptr;
  const int st = post_get_index_maps(env, lp, &crush, nullptr);
  if (st || !crush) return st;
  const VarGcdRecord *src = lp->presolve->vargcd;
  // Columns that presolve appended have no place in the original space, so the loop stops at the
  // loaded ones.
  const int n = std::min(src->count, lp->presolve->orig_struct_cols);
  const double eprhs = feasibility_tolerance(env);
  for (int i = 0; i < n; ++i) {
    const VarGcdPair &p = src->pairs[i];
    const int j = crush[i];
    // A negative index marks a column without a counterpart in the target; its pair is dropped.
    if (!(p.step > 0) || j < 0 || j >= target->count) continue;
    int ch = 0, cf = 0;
    merge_pair(&target->pairs[j], p.step, p.offset, eprhs, &ch, &cf);
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n > 0 ? n : 0));
  return 0;
}

// The reverse of pre_vargcd_merge_to_presolved: src is indexed by presolved column and merged into
// the presolve record's own pairs. The map is read for all src->count columns, so src must not
// cover more than the presolved problem has.
int pre_vargcd_merge_to_original(Environment *env, vrnlp *lp, const VarGcdRecord *src) {
  if (!src || !lp || !lp->presolve || !lp->presolve->vargcd) return 0;
  const int *inverse = nullptr;
  const int st = post_get_index_maps(env, lp, nullptr, &inverse);
  if (st || !inverse) return st;
  VarGcdRecord *target = lp->presolve->vargcd;
  const double eprhs = feasibility_tolerance(env);
  for (int i = 0; i < src->count; ++i) {
    const VarGcdPair &p = src->pairs[i];
    const int j = inverse[i];
    if (!(p.step > 0) || j < 0 || j >= target->count) continue;
    int ch = 0, cf = 0;
    merge_pair(&target->pairs[j], p.step, p.offset, eprhs, &ch, &cf);
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(src->count));
  return 0;
}

double pre_vargcd_round_up(const VarGcdPair *pairs, int column, double value, double tolerance) {
  if (!pairs) return value;
  const double s = pairs[column].step, o = pairs[column].offset;
  if (!(s > 0.0) || !(std::fabs(value) < 1e20)) return value;
  // The tolerance is in steps, not in units of the value. With (3, 1) and 1e-6, a lower bound of 5
  // gives ceil(1.333) = 2 and so 7, while 4.0000001 falls back to 4.
  return o + s * std::ceil((value - o) / s - tolerance);
}

double pre_vargcd_round_down(const VarGcdPair *pairs, int column, double value, double tolerance) {
  if (!pairs) return value;
  const double s = pairs[column].step, o = pairs[column].offset;
  // Infinite bounds pass through unchanged, and the negated comparison lets a NaN through as well.
  if (!(s > 0.0) || !(std::fabs(value) < 1e20)) return value;
  return o + s * std::floor((value - o) / s + tolerance);
}

// The rounded bounds may cross: with (3, 1), the range 5 to 6 becomes lower 7, upper 4. Detecting
// that is left to the caller.
void pre_vargcd_round_bounds(const VarGcdRecord *r, int column, double *lower, double *upper, double tolerance) {
  if (!r || column < 0 || column >= r->count) return;
  *lower = pre_vargcd_round_up(r->pairs, column, *lower, tolerance);
  *upper = pre_vargcd_round_down(r->pairs, column, *upper, tolerance);
}

// Substitutes x = s * y + o into a row. Inputs other than val are indexed by column, outputs by
// position in the row. With (3, 1), 2x <= 11 and x in [0, 10] become 6y <= 9 and y in [0, 3].
void pre_vargcd_row_to_lattice(const VarGcdRecord *r, const double *lb, const double *ub, const char *types,
                               const double *values, int n, double rhs, const int *ind, const double *val,
                               double *out_lb, double *out_ub, char *out_types, double *out_values, double *out_rhs,
                               double *out_val, WorkCounter *counter) {
  double b = rhs;
  for (int k = 0; k < n; ++k) {
    const int j = ind[k];
    if (!pre_vargcd_is_trivial(r, j)) {
      const double s = r->pairs[j].step, o = r->pairs[j].offset;
      out_lb[k] = lb[j] <= -1e20 ? -1e20 : std::ceil(lb[j] / s - 1e-6 - o / s);
      out_ub[k] = ub[j] >= 1e20 ? 1e20 : std::floor(ub[j] / s + 1e-6 - o / s);
      out_types[k] = types && types[j] == 'B' ? 'B' : 'I';
      if (values && out_values) out_values[k] = values[j] / s - o / s;
      out_val[k] = s * val[k];
      // The constant part val * o moves to the right-hand side. val[k] is read after out_val[k]
      // was written, so the two arrays must not be the same.
      b -= val[k] * o;
    } else {
      out_lb[k] = lb[j];
      out_ub[k] = ub[j];
      out_types[k] = types ? types[j] : 'C';
      if (values && out_values) out_values[k] = values[j];
      out_val[k] = val[k];
    }
  }
  *out_rhs = b;
  clk_charge(counter ? counter : clk_get_discard_counter(), 13 * static_cast<uint64_t>(n > 0 ? n : 0));
}

// Undoes the substitution in place, with the pairs unchanged since the row was built: 6y <= 9
// under (3, 1) becomes 2x <= 11.
void pre_vargcd_row_from_lattice(const VarGcdRecord *r, int n, double *rhs, const int *ind, double *val,
                                 WorkCounter *counter) {
  for (int k = 0; k < n; ++k) {
    const int j = ind[k];
    if (pre_vargcd_is_trivial(r, j)) continue;
    const double s = r->pairs[j].step, o = r->pairs[j].offset;
    // The division must come first: the offset is multiplied by the coefficient of x (2), not that
    // of y (6).
    val[k] /= s;
    *rhs += o * val[k];
  }
  clk_charge(counter ? counter : clk_get_discard_counter(), 4 * static_cast<uint64_t>(n > 0 ? n : 0));
}

// The MIP object's lattice record: from the problem's column types, the
// integer columns normalized to (1, 0).
int pre_create_vargcd_record(Environment *env, vrnlp *lp, VarGcdRecord **out) {
  *out = nullptr;
  if (!lp || !lp->data) return 0;
  const char *types = lp->data->ctype;
  // A problem without column types gets no record and status 0, so the caller must test *out as
  // well as the status.
  if (!types) return 0;
  VarGcdRecord *r = nullptr;
  const int st = pre_vargcd_create(env, lp->data->ncols, types, &r);
  if (st) return st;
  pre_vargcd_normalize(env, r, types);
  *out = r;
  return 0;
}
