// indicator_reformulation: the indicator constraints of a problem prepared for the search,
// analysed and then linearized into the problem's IndicatorSet.
//
// Analysis: every indicator column becomes binary; the activity bounds of a
// linear part settle sides that always or never hold (fixing the indicator
// column where that decides the constraint); constraints whose indicator
// column is fixed become plain rows and those on a single binary column one
// exact two-column row; then up- and down-locks are counted per column and a
// direction whose violation only a freely movable indicator column could
// cause is dropped, with a handler that moves that column in a solution.
//
// Linearization: each direction still needed becomes an IndicatorSet entry
// "z at its trigger value implies bounded column (sense) bound": a linear part
// of one term bounds its column directly, a longer one gets a continuous
// expression column e = a'x / sigma defined by a new row; the reverse of an
// equality is split over two new binaries.  Optional big-M rows carry a
// capped M.  Handlers compute the added columns from the original ones.
#include <algorithm>
#include <cmath>
#include <string>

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

namespace {

// The two values are bits of one mask, so 3 stands for both directions and 0 for a constraint that
// needs nothing more.
constexpr int kForward = 1;   // "->"
constexpr int kReverse = 2;   // "<-"

// Neither the store nor the index is checked here; callers first make sure that kind_count exceeds
// GC_KIND_INDICATOR and that i is below the count.
IndicatorConstraint *indicator(GcStore *s, int i) {
  return static_cast<IndicatorConstraint *>(s->kinds[GC_KIND_INDICATOR].entries[i]->record);
}

// A result of -1 means the constraint has no indicator column. Later code treats that as a column
// fixed at 0, so a complemented constraint without a column is active.
int column_of(const IndicatorConstraint *c) { return c->indicator.count > 0 ? c->indicator.columns[0] : -1; }

// The type sits in bits 2 to 5 of flags and the other bits are kept. Type 3 is stored as 0x0C.
void set_type(IndicatorConstraint *c, int type) {
  c->flags = static_cast<uint8_t>((c->flags & ~0x3Cu) | ((static_cast<unsigned>(type) & 15u) << 2));
}

// A single row needs just one start offset, 0. With a null name no name array is passed at all.
int add_row(Environment *env, vrnlp *lp, int n, const int *ind, const double *val, char sense, double rhs,
            const char *name) {
  const int64_t beg = 0;
  const char *names[1] = {name};
  return gc_add_rows(env, lp, 1, n, &rhs, &sense, &beg, ind, val, name ? names : nullptr);
}

int add_linear_row(Environment *env, vrnlp *lp, const GcLinearExpr *a, char sense, double rhs, const char *name) {
  return add_row(env, lp, a->list.count, a->list.columns, a->coefs, sense, rhs, name);
}

int set_bound(Environment *env, vrnlp *lp, int j, char which, double v) {
  return lp_chg_bounds(env, lp, 1, &j, &which, &v);
}

// The integral common divisor of a linear part whose columns are all of an
// integer type ('B', 'I', 'N'), or 0.
double integral_divisor(const GcLinearExpr *a, const char *ctype, WorkCounter *counter) {
  if (a->list.count == 0 || !ctype) return 0;
  for (int k = 0; k < a->list.count; ++k) {
    const char t = ctype[a->list.columns[k]];
    // A column with a coefficient of at most 1e-10 in size does not count, whatever its type,
    // because it cannot move the activity off the lattice noticeably.
    if (std::fabs(a->coefs[k]) > 1e-10 && t != 'B' && t != 'I' && t != 'N') return 0;
  }
  // A divisor that is not itself integral, such as 0.5, is refused, and the caller then works with
  // the plain gap.
  const double g = mip_coef_gcd(a->list.count, a->coefs, counter, 1e-10);
  return g > 0 && std::fabs(g - std::floor(g + 0.5)) <= 1e-10 ? g : 0;
}

// The thresholds of the reverse direction: a'x >= hi and a'x <= lo are the
// failures of a'x <= b and a'x >= b, rounded onto the lattice of an integral
// linear part.
void reverse_thresholds(const GcLinearExpr *a, const char *ctype, double b, double gap, WorkCounter *counter,
                        double *lo, double *hi) {
  *hi = b + gap;
  *lo = b - gap;
  // For 2x + 4y over integers with b = 5 and a gap of 0.001, g is 2: hi goes from 5.001 up to 6
  // and lo from 4.999 down to 4. With b = 6 they become 8 and 4, the nearest values that differ
  // from b. A divisor no larger than the gap would gain nothing, so the thresholds then stay as
  // they are.
  const double g = integral_divisor(a, ctype, counter);
  if (g > gap) {
    *hi = std::ceil(*hi / g) * g;
    *lo = std::floor(*lo / g) * g;
  }
}

// ---- handlers of the added columns -------------------------------------------

struct ExpressionColumnRecord {
  int column;          // the expression column
  double scale;        // sigma: the column is a'x / sigma
  GcLinearExpr expr;   // private copy of a
};

struct EqualitySplitRecord {
  int first;           // first of the two split binaries
  // The division by the scale lets the handler compare them directly with a'x / scale, the value
  // of the expression column.
  double lower, upper; // thresholds, already divided by the scale
  double scale;
  int indicator;       // the indicator column z
  int active;          // its active value (the split binaries are 0 there)
  GcLinearExpr expr;
};

// Solves the defining row a'x - scale * e = 0 for e, so the columns of the expression must already
// hold their values in x. With a'x = 6 and a scale of 3 the column gets 2.
int pre_ind_set_expression_column(Environment *env, void *data, double *x, int *state) {
  const auto *r = static_cast<const ExpressionColumnRecord *>(data);
  x[r->column] = gc_linear_activity(&r->expr, x, env_counter(env)) / r->scale;
  // The state array is optional, and an entry of -1 is left as it is.
  if (state && state[r->column] != -1) state[r->column] = 1;
  return 0;
}

void pre_ind_free_expression_column(Environment *env, void **data_p) {
  auto *r = static_cast<ExpressionColumnRecord *>(*data_p);
  if (!r) return;
  // The expression's arrays belong to the record, so they go before the record that points to
  // them.
  gc_linear_expr_free(env, &r->expr);
  mem_free(env->allocator, data_p);
}

int pre_ind_set_equality_split(Environment *env, void *data, double *x, int *state) {
  const auto *r = static_cast<const EqualitySplitRecord *>(data);
  const double v = gc_linear_activity(&r->expr, x, env_counter(env)) / r->scale;
  // The linking row z + k + (k+1) = 1 (or -z + k + (k+1) = 0) leaves the
  // split binaries at 0 while z is at its active value.
  const bool on = (x[r->indicator] > 0.5) == (r->active == 1);
  // Both comparisons use the scaled activity. With thresholds 4/3 and 8/3 and z inactive, an
  // activity of 1 sets the first binary and an activity of 3 the second; at z's active value both
  // are 0.
  x[r->first] = !on && v <= r->lower ? 1.0 : 0.0;
  x[r->first + 1] = !on && v >= r->upper ? 1.0 : 0.0;
  for (int k = 0; k < 2 && state; ++k)
    if (state[r->first + k] != -1) state[r->first + k] = 1;
  return 0;
}

void pre_ind_free_equality_split(Environment *env, void **data_p) {
  auto *r = static_cast<EqualitySplitRecord *>(*data_p);
  if (!r) return;
  gc_linear_expr_free(env, &r->expr);
  mem_free(env->allocator, data_p);
}

// The middle entry, the recompute function, is null here and for the equality split; the handler
// of dropped directions is the one that has it.
const AuxColumnHandler kExpressionColumnHandler = {pre_ind_set_expression_column, nullptr,
                                                   pre_ind_free_expression_column};
const AuxColumnHandler kEqualitySplitHandler = {pre_ind_set_equality_split, nullptr, pre_ind_free_equality_split};

// The dropped directions of one constraint: a copy whose type bits are the
// directions dropped.  The repair moves the indicator column so that they hold.
void repair(Environment *env, const IndicatorConstraint *c, double *x, int *state) {
  const int z = column_of(c);
  const int type = gc_indicator_type(c);
  // Without an indicator column there is nothing to move, and a type of 0 means that no direction
  // was dropped.
  if (z < 0 || type == 0) return;
  if (state && state[z] != -1) state[z] = 1;
  // The linear part is tested with the feasibility tolerance, not with the strict gap, so an
  // activity just above b still counts as holding for 'L'.
  const double eps = env->lp_params->eprhs;
  const double v = gc_linear_activity(&c->linear.expr, x, env_counter(env));
  const double b = c->linear.rhs;
  const char s = c->linear.sense;
  const bool holds = (s == 'L' && v <= b + eps) || (s == 'G' && v >= b - eps) ||
                     (s == 'E' && v <= b + eps && v >= b - eps);
  const bool comp = gc_indicator_complemented(c);
  // A linear part that holds moves z to its active value if the reverse was dropped; one that
  // fails moves z to its inactive value if the forward direction was dropped. In the remaining
  // cases x[z] keeps its value, since the direction concerned is still enforced by the problem
  // itself.
  if (holds && (type & kReverse)) x[z] = comp ? 0.0 : 1.0;
  else if (!holds && (type & kForward)) x[z] = comp ? 1.0 : 0.0;
}

int pre_ind_repair_indicator(Environment *env, void *data, double *x, int *state) {
  repair(env, static_cast<const IndicatorConstraint *>(data), x, state);
  return 0;
}

// Same repair on a bare solution vector, with no states to mark.
int pre_ind_recompute_indicator(Environment *env, void *data, double *x) {
  repair(env, static_cast<const IndicatorConstraint *>(data), x, nullptr);
  return 0;
}

// The record is a full constraint made by the copy function of the indicator kind, so it has to be
// released by the same kind's release function rather than by a plain free.
void release_indicator_copy(Environment *env, void **data_p) {
  if (data_p && *data_p) gc_indicator_kind_ops.release(env, data_p);
}

const AuxColumnHandler kDroppedDirectionHandler = {pre_ind_repair_indicator, pre_ind_recompute_indicator,
                                                   release_indicator_copy};

}  // namespace

// Limits the recomputation to records registered under kDroppedDirectionHandler; x is changed in
// place and other added columns are not asked for.
int pre_ind_repair_solution(Environment *env, vrnlp *lp, double *x) {
  return gc_recompute_aux_columns_of(env, lp, &kDroppedDirectionHandler, x);
}

// ---------------------------------------------------------------------------
// Analysis

void pre_ind_add_expression_locks(const IndicatorConstraint *c, int directions, char sense, int64_t *up,
                                  int64_t *down, int multiplier, WorkCounter *counter) {
  // u counts the reasons why the activity must not rise, l those why it must not fall. Forward 'L'
  // needs a'x to stay low, so it adds to u; reverse 'L' needs a'x to stay above b while z is
  // inactive, so it adds to l. An equality adds to both in either direction.
  int u = 0, l = 0;
  if (directions & kForward) {
    if (sense == 'L' || sense == 'E') ++u;
    if (sense == 'G' || sense == 'E') ++l;
  }
  if (directions & kReverse) {
    if (sense == 'L' || sense == 'E') ++l;
    if (sense == 'G' || sense == 'E') ++u;
  }
  // The sign of a coefficient turns a limit on the activity into one on the column: forward 3x -
  // 2y <= b gives x an up-lock and y a down-lock. A multiplier of -1 takes back exactly what an
  // earlier call with 1 added, provided that the sense has not changed in between.
  const GcLinearExpr *a = &c->linear.expr;
  for (int k = 0; k < a->list.count; ++k) {
    const int j = a->list.columns[k];
    const double v = a->coefs[k];
    (v > 0 ? up : down)[j] += static_cast<int64_t>(u) * multiplier;
    (v >= 0 ? down : up)[j] += static_cast<int64_t>(l) * multiplier;
  }
  clk_charge(counter, 3u * static_cast<uint64_t>(a->list.count));
}

int pre_ind_add_binary_link_row(Environment *env, vrnlp *lp, int z, char row_sense, int y, int trigger, int implied) {
  // The row states that z at trigger forces y to implied when row_sense is 'G', the converse when
  // it is 'L', and both when it is 'E'. For trigger 1 and implied 1 it reads -z + y against 0, so
  // 'G' gives y >= z; for implied 0 it reads -z - y against -1, so 'G' gives z + y <= 1.
  const double cz = trigger == 0 ? 1.0 : -1.0, cy = implied == 0 ? -1.0 : 1.0;
  const double rhs = (trigger == 0 ? 0.0 : -1.0) + (implied == 0 ? 0.0 : 1.0);
  // When both roles fall on one column the coefficients are added, so that the row does not list
  // the column twice. Trigger 1 with implied 0 gives -2z >= -1, which forces z to 0.
  if (y == z) {
    const double v = cz + cy;
    return add_row(env, lp, 1, &z, &v, row_sense, rhs, nullptr);
  }
  const int ind[2] = {z, y};
  const double val[2] = {cz, cy};
  return add_row(env, lp, 2, ind, val, row_sense, rhs, nullptr);
}

int pre_ind_analyze(Environment *env, vrnlp *lp, int *mask, const int *excluded) {
  GcStore *s = gc_store_of(lp);
  const int count = s && s->kind_count > GC_KIND_INDICATOR ? s->kinds[GC_KIND_INDICATOR].count : 0;
  // The mask is left untouched when there are no constraints.
  if (count == 0) return 0;
  const double eps = env->lp_params->eprhs, epint = env->mip_params->epint;
  const double gap = env->mip_params->indicator_strict_gap;
  WorkCounter *counter = env_counter(env);
  // Pending changes are applied first, so that the bounds, types and row count read below are
  // current.
  int st = lp_flush_change_cache(env, lp, 0);
  if (st) return st;
  // Step 3 can append rows, for which the caller's excluded array has no entries; this count
  // separates them from the rows it does cover.
  const int rows_at_start = lp->data->nrows;
  // Step 1: indicator columns binary (bounds as they are).
  for (int i = 0; i < count && !st; ++i) {
    const int z = column_of(indicator(s, i));
    if (z >= 0 && lp->data->ctype && lp->data->ctype[z] != 'B') {
      const char b = 'B';
      st = mip_change_ctypes(env, lp, 1, &z, &b);
    }
  }
  if (!st) st = lp_flush_change_cache(env, lp, 0);
  // Step 2: sides that always or never hold.
  for (int i = 0; i < count && !st; ++i) {
    IndicatorConstraint *c = indicator(s, i);
    const int z = column_of(c);
    const int type = gc_indicator_type(c);
    const ProblemData *d = lp->data;
    // Only a column whose bounds are consistent and meet the range 0 to 1 is analysed here. A
    // constraint without a column keeps its sense and is dealt with in step 3; one of type 0 gets
    // sense 0, the mark for settled.
    if (type == 0 || z < 0 || !(d->lb[z] <= 1 + eps && d->ub[z] >= -eps && d->ub[z] >= d->lb[z] - eps)) {
      if (type == 0) c->linear.sense = 0;
      continue;
    }
    if (c->linear.sense == 0) continue;
    double amin = 0, amax = 0;
    gc_linear_expr_bounds(&c->linear.expr, d->lb, d->ub, d->ctype, &amin, &amax, counter);
    const double b = c->linear.rhs;
    const bool comp = gc_indicator_complemented(c);
    // The active value is 1 normally and 0 when complemented, so fixing on raises the lower bound
    // in the first case and lowers the upper bound in the second; fix_off mirrors this.
    auto fix_on = [&] { return set_bound(env, lp, z, comp ? 'U' : 'L', comp ? 0.0 : 1.0); };
    auto fix_off = [&] { return set_bound(env, lp, z, comp ? 'L' : 'U', comp ? 1.0 : 0.0); };
    const char sense = c->linear.sense;
    // An equality is handled as its two inequalities, each of which can be settled on its own.
    bool hasL = sense == 'L' || sense == 'E', hasG = sense == 'G' || sense == 'E';
    char out = sense;
    bool done = false;
    if (hasL) {
      // The 'L' side holds for all values within the bounds, as x <= 5 does with x in [0, 4]. A
      // plain 'L' with a reverse direction then forces z active; for an equality the outcome still
      // depends on the 'G' side.
      if (amax <= b + eps) {
        if ((type & kReverse) && !hasG) st = fix_on();
        hasL = false;
      } else if (b + eps < amin) {
        // The activity cannot get down to b, so a forward direction can only be kept with z
        // inactive, which also settles the 'G' side of an equality.
        if (type & kForward) {
          st = fix_off();
          hasG = false;
        }
        hasL = false;
      } else if (!hasG) {
        // A plain 'L' that is still open stays as it is, and the tests of the 'G' side are
        // skipped.
        out = 'L';
        done = true;
      }
    }
    if (!done && !st) {
      if (hasG) {
        // The 'G' side is open when b lies inside the activity range. If the 'L' side was found to
        // hold always, an equality shrinks to its 'G' side.
        if (amin < b - eps && b - eps <= amax) {
          out = hasL ? 'E' : 'G';
        } else if (amin < b - eps && amax < b - eps) {
          // The activity cannot reach b, so the 'G' side always fails and a forward direction
          // leaves z only its inactive value.
          if (type & kForward) st = fix_off();
          out = hasL ? 'L' : 0;
        } else if (type & kReverse) {
          // With the 'G' side always true an equality is no more than its 'L' side: for x in [0,
          // 5], x = 0 becomes x <= 0, which needs no split later.
          if (hasL) {
            out = 'L';
          } else {
            st = fix_on();
            out = 0;
          }
        } else {
          out = hasL ? 'L' : 0;
        }
      } else if (!hasL) {
        out = 0;
      }
    }
    c->linear.sense = out;
  }
  // Step 3: fixed indicator columns and single binary terms.
  for (int i = 0; i < count && !st; ++i) {
    IndicatorConstraint *c = indicator(s, i);
    const int type = gc_indicator_type(c);
    const char sense = c->linear.sense;
    if (type == 0 || sense == 0) continue;
    const int z = column_of(c);
    const bool comp = gc_indicator_complemented(c);
    const ProblemData *d = lp->data;
    // A missing column counts as 0, hence as inactive, or as active when the constraint is
    // complemented.
    const bool inactive = (!comp && (z < 0 || d->ub[z] < 0.5)) || (comp && z >= 0 && d->lb[z] > 0.5);
    const bool act = (!comp && z >= 0 && d->lb[z] > 0.5) || (comp && (z < 0 || d->ub[z] < 0.5));
    const GcLinearExpr *a = &c->linear.expr;
    const double b = c->linear.rhs;
    if (inactive) {
      // With z inactive the reverse direction demands that the linear part fail, which is one row
      // at the threshold for 'L' or 'G'. An equality can fail on either side, which no single row
      // expresses, so it keeps its type and is left to the linearization.
      if ((type & kReverse) && sense != 'E') {
        double lo = 0, hi = 0;
        reverse_thresholds(a, d->ctype, b, gap, counter, &lo, &hi);
        st = sense == 'G' ? add_linear_row(env, lp, a, 'L', lo, nullptr) : add_linear_row(env, lp, a, 'G', hi, nullptr);
        set_type(c, 0);
      } else if (!(type & kReverse)) {
        // A forward direction alone demands nothing while z is inactive.
        set_type(c, 0);
      }
    } else if (act) {
      // With z active the forward direction is the linear part itself as a plain row, and the
      // reverse is satisfied whatever the activity.
      if (type & kForward) st = add_linear_row(env, lp, a, sense, b, nullptr);
      set_type(c, 0);
    } else if (a->list.count == 1) {
      const int y = a->list.columns[0];
      const char ty = d->ctype ? d->ctype[y] : 'C';
      if (!(ty == 'B' || (ty == 'I' && d->lb[y] >= 0 && d->ub[y] <= 1))) continue;
      const double alpha = a->coefs[0];
      if (alpha == 0) continue;
      char s1 = sense;
      // Dividing by a negative coefficient turns the inequality round, so s1 is the sense for y
      // itself.
      if (alpha < 0) s1 = sense == 'L' ? 'G' : sense == 'G' ? 'L' : 'E';
      const double t = b / alpha;
      // A threshold outside 0 to 1 does not separate the two values of y; such a constraint is
      // left for the linearization.
      if (t < -eps || t > 1 + eps) continue;
      int m = -1;
      // m is the one value of y at which the linear part holds. y <= 0.5 gives 0 and y >= 0.5
      // gives 1, while an equality at 0.5 matches neither value, keeps m at -1 and is passed over.
      if (s1 == 'L' && t < 1 - epint) m = 0;
      else if (s1 == 'G' && t > epint) m = 1;
      else if (s1 == 'E' && t <= eps) m = 0;
      else if (s1 == 'E' && t >= 1 - eps) m = 1;
      if (m < 0) continue;
      // For -2y >= -1 with both directions and z not complemented, s1 is 'L', t is 0.5 and m is 0,
      // so the row becomes -z - y = -1, that is z + y = 1.
      const char row_sense = type == kForward ? 'G' : type == kReverse ? 'L' : 'E';
      const int trigger = comp ? 0 : 1;
      st = pre_ind_add_binary_link_row(env, lp, z, row_sense, y, trigger, m);
      // The row replaces the constraint, so both sense and type are cleared to keep it from being
      // linearized as well.
      c->linear.sense = 0;
      set_type(c, 0);
    }
  }
  if (st) return st;
  // Step 4: locks.  Without a quadratic objective, quadratic constraints or
  // lazy constraints the counts below are complete; with any of them no
  // direction is dropped.
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  for (int i = 0; i < count; ++i) {
    const IndicatorConstraint *c = indicator(s, i);
    // From here the mask, not the constraint's type, says which directions remain; the constraints
    // themselves keep their type while step 5 clears mask bits.
    mask[i] = c->linear.sense != 0 ? gc_indicator_type(c) : 0;
  }
  if (lp->qp || lp->qconstrs || d->lazycons) return lp_flush_change_cache(env, lp, 0);
  // The lock counts read the matrix by column, so the rows just added must be in place before the
  // query data is prepared; d is fetched again afterwards.
  if ((st = lp_flush_change_cache(env, lp, 0)) || (st = lp_prepare_query(env, lp))) return st;
  d = lp->data;
  int64_t *up = mem_alloc_n<int64_t>(env, std::max(n, 1)), *down = mem_alloc_n<int64_t>(env, std::max(n, 1));
  int32_t *iup = mem_alloc_n<int32_t>(env, std::max(n, 1)), *idown = mem_alloc_n<int32_t>(env, std::max(n, 1));
  if (!up || !down || !iup || !idown) st = VRNERR_NO_MEMORY;
  if (!st) {
    // Costs are turned to minimization, so a positive cost resists raising a column in the same
    // way as an up-lock does.
    const double sigma = d->objsen >= 0 ? 1.0 : -1.0;
    for (int j = 0; j < n; ++j) {
      up[j] = down[j] = 0;
      iup[j] = idown[j] = 0;
      const double o = d->obj[j] * sigma;
      if (o > 1e-10) ++up[j];
      else if (o < -1e-10) ++down[j];
    }
    for (int i = 0; i < count; ++i) {
      const IndicatorConstraint *c = indicator(s, i);
      const int z = column_of(c);
      if (mask[i] == 0 || z < 0) continue;
      pre_ind_add_expression_locks(c, mask[i], c->linear.sense, up, down, 1, counter);
      const bool comp = gc_indicator_complemented(c);
      // Locks that z has through its role as indicator are kept apart from those it has as a term
      // of linear parts. Uncomplemented, raising z can break the forward direction and lowering it
      // the reverse; complemented, the two change places.
      if ((!comp && (mask[i] & kForward)) || (comp && (mask[i] & kReverse))) ++iup[z];
      if ((!comp && (mask[i] & kReverse)) || (comp && (mask[i] & kForward))) ++idown[z];
    }
    // Members of special ordered sets get an up-lock, because moving one off zero can break its
    // set.
    if (d->sos)
      for (int64_t k = 0; k < d->sos->begins[d->sos->count]; ++k) ++up[d->sos->members[k]];
    // Matrix locks of a column (rows the caller excludes left out).
    auto matrix_locks = [&](int j, int64_t *mu, int64_t *md) {
      *mu = *md = 0;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        const int r = d->matind[k];
        // The bound on r must be tested first: rows appended in step 3 lie beyond the excluded
        // array and are counted in any case.
        if (excluded && r < rows_at_start && excluded[r]) continue;
        const double a = d->matval[k];
        const char rs = d->sense[r];
        // A positive entry in an 'L' row blocks raising the column and one in a 'G' row blocks
        // lowering it; equality and ranged rows do both.
        if (rs == 'L' || rs == 'E' || rs == 'R') ++(a > 0 ? *mu : *md);
        if (rs == 'G' || rs == 'E' || rs == 'R') ++(a < 0 ? *mu : *md);
      }
      clk_charge(counter, 2u * static_cast<uint64_t>(d->matcnt[j]));
    };
    // Step 5: directions nothing else needs.
    bool dropped = true;
    // Dropping a direction removes locks from the columns of its linear part, and one of these may
    // be the indicator column of another constraint. Passes are therefore repeated until one drops
    // nothing; this ends because mask bits are only ever cleared.
    while (dropped && !st) {
      dropped = false;
      for (int i = 0; i < count && !st; ++i) {
        IndicatorConstraint *c = indicator(s, i);
        const int z = column_of(c);
        int dm = mask[i];
        if (c->linear.sense == 0 || dm == 0 || z < 0) continue;
        const bool comp = gc_indicator_complemented(c);
        // up_dir is the direction that raising z can violate, down_dir the one that lowering z can
        // violate.
        const int up_dir = comp ? kReverse : kForward, down_dir = comp ? kForward : kReverse;
        int own_up = (dm & up_dir) ? 1 : 0, own_down = (dm & down_dir) ? 1 : 0;
        int64_t mu = 0, md = 0;
        // The column scan is done only if the counts without matrix rows already match, since
        // matrix locks can only add to them and so spoil the match.
        if (own_up == up[z] + iup[z] || own_down == down[z] + idown[z]) matrix_locks(z, &mu, &md);
        const int before = dm;
        // If nothing but this constraint keeps z from rising, z can be raised whenever down_dir
        // asks for it, so that direction need not be enforced. Its locks are taken back at once,
        // so that later tests see the smaller counts.
        if (own_up == up[z] + iup[z] + mu && (dm & down_dir)) {
          pre_ind_add_expression_locks(c, down_dir, c->linear.sense, up, down, -1, counter);
          --idown[z];
          dm &= ~down_dir;
        }
        // Computed again because down_dir may just have gone. For a z with no cost and no rows and
        // both directions present, the first test drops the reverse and this one then drops the
        // forward direction too; the repair alone sets z.
        own_down = (dm & down_dir) ? 1 : 0;
        if (own_down == down[z] + idown[z] + md && (dm & up_dir)) {
          pre_ind_add_expression_locks(c, up_dir, c->linear.sense, up, down, -1, counter);
          --iup[z];
          dm &= ~up_dir;
        }
        if (dm == before) continue;
        mask[i] = dm;
        dropped = true;
        void *copy = nullptr;
        if ((st = gc_indicator_kind_ops.copy(env, nullptr, c, &copy))) break;
        // The copy carries the directions dropped from this constraint so far, not just those of
        // this pass: type 3 with 1 left in the mask gives a copy of type 2.
        set_type(static_cast<IndicatorConstraint *>(copy), gc_indicator_type(c) & ~dm);
        if ((st = gc_register_aux_handler(env, lp, &kDroppedDirectionHandler, copy))) {
          // A copy that could not be registered still belongs to this function and is released
          // here.
          release_indicator_copy(env, &copy);
          break;
        }
      }
    }
  }
  mem_free(env->allocator, &up);
  mem_free(env->allocator, &down);
  mem_free(env->allocator, &iup);
  mem_free(env->allocator, &idown);
  return st;
}

// ---------------------------------------------------------------------------
// Linearization

int pre_ind_add_expression_column(Environment *env, vrnlp *lp, const GcLinearExpr *a, const char *name, double scale,
                                  int *column) {
  // Pending additions are applied first, so that the current column count is the index the new
  // column will get.
  int st = lp_flush_change_cache(env, lp, 0);
  if (st) return st;
  const int n = lp->data->ncols;
  // The column is free; its value comes entirely from the row a'x - scale * e = 0 added below.
  const double lb = -1e20, ub = 1e20, obj = 0;
  const char type = 'C';
  const char *cname[1] = {name};
  // The expression's entries and the new column's.
  const int cnt = a->list.count;
  MemBlock<int> ind(env, cnt + 1);
  MemBlock<double> val(env, cnt + 1);
  if (!ind.p || !val.p) return VRNERR_NO_MEMORY;
  if ((st = gc_add_columns(env, lp, 1, &obj, &lb, &ub, &type, name ? cname : nullptr))) return st;
  for (int k = 0; k < cnt; ++k) {
    ind.p[k] = a->list.columns[k];
    val.p[k] = a->coefs[k];
  }
  ind.p[cnt] = n;
  val.p[cnt] = -scale;
  std::string rname = name ? std::string(name) + "_row" : std::string();
  if ((st = add_row(env, lp, cnt + 1, ind.p, val.p, 'E', 0.0, name ? rname.c_str() : nullptr))) return st;
  if ((st = lp_flush_change_cache(env, lp, 0))) return st;
  auto *r = mem_alloc_n<ExpressionColumnRecord>(env, 1);
  if (!r) return VRNERR_NO_MEMORY;
  *r = ExpressionColumnRecord{n, scale, {}};
  // The record takes its own copy of the expression because it outlives this call. Once registered
  // it belongs to the handler list; until then a failure frees it here. The caller's column index
  // is set only on success.
  if ((st = gc_linear_expr_copy(env, &r->expr, a)) ||
      (st = gc_register_aux_handler(env, lp, &kExpressionColumnHandler, r))) {
    void *p = r;
    pre_ind_free_expression_column(env, &p);
    return st;
  }
  *column = n;
  return 0;
}

int pre_ind_add_implication(Environment *env, vrnlp *lp, int z, int complemented, const GcLinearExpr *a, char sense,
                            const char *name, double lz, double uz, double rhs) {
  // A z already fixed needs no indicator entry: at its trigger value the linear part becomes a
  // plain row, at the other value nothing is required. lz and uz are the caller's reading of z's
  // bounds.
  if (lz > 0.5) return complemented ? 0 : add_linear_row(env, lp, a, sense, rhs, name);
  if (uz < 0.5) return complemented ? add_linear_row(env, lp, a, sense, rhs, name) : 0;
  // The set must already be attached to the problem, which pre_ind_linearize does before its loop.
  auto *set = static_cast<IndicatorSet *>(lp->data->indicators);
  int st = 0;
  int bigm_row = -1;
  const double cap = env->mip_params->bigm_cap;
  if (cap > 0) {
    const ProblemData *d = lp->data;
    double amin = 0, amax = 0;
    gc_linear_expr_bounds(a, d->lb, d->ub, d->ctype, &amin, &amax, env_counter(env));
    double w = 0;
    // z's entry first, then the expression's other entries.
    MemBlock<int> ind(env, a->list.count + 1);
    MemBlock<double> val(env, a->list.count + 1);
    if (!ind.p || !val.p) return VRNERR_NO_MEMORY;
    int len = 1;
    ind.p[0] = z;
    val.p[0] = 0.0;
    for (int k = 0; k < a->list.count; ++k) {
      // A coefficient of z inside the expression is gathered in w and merged with the big-M term,
      // so that the row has one entry for z.
      if (a->list.columns[k] == z) {
        w += a->coefs[k];
      } else {
        ind.p[len] = a->list.columns[k];
        val.p[len++] = a->coefs[k];
      }
    }
    const std::string base = name ? name : "";
    if (sense == 'L' || sense == 'E') {
      // M is the most by which a'x can exceed rhs. With amax = 10 and rhs = 4 the row is a'x + 6z
      // <= 10, which gives a'x <= 4 at z = 1 and nothing new at z = 0. Complemented, it is a'x -
      // 6z <= 4.
      const double M = std::min(amax - rhs, cap);
      val.p[0] = complemented ? w - M : w + M;
      const std::string rn = base + "_bigM1";
      if ((st = lp_flush_change_cache(env, lp, 0))) return st;
      bigm_row = lp->data->nrows;
      if ((st = add_row(env, lp, len, ind.p, val.p, 'L',
                        complemented ? rhs : rhs + M, name ? rn.c_str() : nullptr)))
        return st;
    }
    if (sense == 'G' || sense == 'E') {
      // The mirror case: with amin = 0 and rhs = 4 the row is a'x - 4z >= 0, which demands a'x >=
      // 4 only at z = 1.
      const double M = std::min(rhs - amin, cap);
      val.p[0] = complemented ? w + M : w - M;
      const std::string rn = base + "_bigM2";
      if ((st = lp_flush_change_cache(env, lp, 0))) return st;
      // For an equality both rows are added and this index, the later one, is what the set entry
      // gets.
      bigm_row = lp->data->nrows;
      if ((st = add_row(env, lp, len, ind.p, val.p, 'G',
                        complemented ? rhs : rhs - M, name ? rn.c_str() : nullptr)))
        return st;
    }
  }
  int bounded = -1;
  double bound = rhs;
  char bsense = sense;
  // A tiny coefficient is kept out of this branch because the bound is divided by it; such a term
  // gets an expression column instead.
  if (a->list.count == 1 && std::fabs(a->coefs[0]) > 1e-10) {
    const double alpha = a->coefs[0];
    bounded = a->list.columns[0];
    bound = rhs / alpha;
    // -2x <= 6 becomes x >= -3.
    if (alpha < 0) bsense = sense == 'L' ? 'G' : sense == 'G' ? 'L' : 'E';
    const char t = lp->data->ctype ? lp->data->ctype[bounded] : 'C';
    if (t == 'B' || t == 'I' || t == 'N') {
      // An integer column takes integer values only: its implied bound is
      // rounded inwards (cuts and probing take the bounds of integer columns
      // as integral), and an equality with a value that is not integral
      // cannot hold, so z stays at its inactive value.
      const double tol = 1e-6 * std::max(1.0, std::fabs(bound));
      // 2x <= 5 gives 2.5 and is rounded down to 2. The tolerance keeps a bound of 2.9999999,
      // which is 3 up to rounding error, from dropping to 2.
      if (bsense == 'L') {
        bound = std::floor(bound + tol);
      } else if (bsense == 'G') {
        bound = std::ceil(bound - tol);
      } else {
        const double near = std::round(bound);
        if (std::fabs(bound - near) > tol)
          return set_bound(env, lp, z, complemented ? 'L' : 'U', complemented ? 1.0 : 0.0);
        bound = near;
      }
    }
  } else {
    // Dividing by the mean coefficient size, but by no less than 1, keeps the new column's values
    // moderate. The bound must be divided by the same sigma: with sigma = 3, a'x <= 6 becomes e <=
    // 2.
    const double sigma = std::max(1.0, gc_linear_expr_mean_abs(a, env_counter(env)));
    if ((st = pre_ind_add_expression_column(env, lp, a, name, sigma, &bounded))) return st;
    bound = rhs / sigma;
  }
  return mip_add_indicator_to_set(env, set, z, bounded, complemented, bsense, bound, bigm_row, name);
}

namespace {

// Zeroed skip flags, big-M values from lp's bounds (clamped to [1e-10, 1e6])
// and both column indexes of set, over lp's columns.  0 or 1001.
int index_for_search(Environment *env, vrnlp *lp, IndicatorSet *set) {
  if (int st = lp_prepare_query(env, lp)) return st;
  const ProblemData *d = lp->data;
  const int n = d->ncols, k = std::max(set->count, 1);
  // Arrays from an earlier indexing are freed first; at least one element is allocated even for an
  // empty set.
  mem_free(env->allocator, &set->skip);
  mem_free(env->allocator, &set->big_m);
  set->skip = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(k), sizeof(int32_t)));
  set->big_m = mem_alloc_n<double>(env, k);
  if (!set->skip || !set->big_m) return VRNERR_NO_MEMORY;
  for (int i = 0; i < set->count; ++i) {
    const int s = set->constrained_column[i];
    // up and down are the largest possible violations of the implied bound on either side, and an
    // equality takes the larger. An upper bound of 10 with rhs 4 gives 6, while a column left at
    // 1e20 ends at the limit of 1e6.
    const double up = d->ub[s] - set->rhs[i], down = set->rhs[i] - d->lb[s];
    const double m = set->sense[i] == 'L' ? up : set->sense[i] == 'G' ? down : std::max(up, down);
    set->big_m[i] = std::clamp(m, 1e-10, 1e6);
  }
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(set->count));
  int st = mip_index_indicators_by_indicator_column(env, set, n, 1);
  if (!st) st = mip_index_indicators_by_constrained_column(env, set, n, 1);
  return st;
}

}  // namespace

int pre_ind_linearize(Environment *env, vrnlp *lp, const int *mask) {
  GcStore *s = gc_store_of(lp);
  const int count = s && s->kind_count > GC_KIND_INDICATOR ? s->kinds[GC_KIND_INDICATOR].count : 0;
  WorkCounter *counter = env_counter(env);
  // The first pass counts the entries the set may need: one for each direction, two for the
  // reverse of an equality. Constraints whose column turns out to be fixed use fewer.
  int room = 0;
  for (int i = 0; i < count; ++i) {
    const IndicatorConstraint *c = indicator(s, i);
    const int d = mask ? mask[i] : gc_indicator_type(c);
    if (d == 0 || c->linear.sense == 0) continue;
    if (d & kForward) room += 1;
    if (d & kReverse) room += c->linear.sense == 'E' ? 2 : 1;
  }
  clk_charge(counter, 2u * static_cast<uint64_t>(count));
  ProblemData *pd = lp->data;
  // An existing set is discarded, not extended, so the new one holds just the entries made below.
  if (pd->indicators) {
    auto *old = static_cast<IndicatorSet *>(pd->indicators);
    mip_free_indicator_set(env, &old);
    pd->indicators = nullptr;
  }
  IndicatorSet *set = nullptr;
  int st = mip_create_indicator_set(env, room, &set);
  if (st) return st;
  // The set is attached before it is filled because pre_ind_add_implication finds it through the
  // problem. It is attached even when empty, and the end of this function relies on that.
  pd->indicators = set;
  const double eps = env->lp_params->eprhs;
  const double gap = env->mip_params->indicator_strict_gap;
  clk_charge(counter, 6u * static_cast<uint64_t>(count));
  for (int i = 0; i < count && !st; ++i) {
    IndicatorConstraint *c = indicator(s, i);
    const int d = mask ? mask[i] : gc_indicator_type(c);
    const char sense = c->linear.sense;
    if (d == 0 || sense == 0) continue;
    const bool comp = gc_indicator_complemented(c);
    const char *name = gc_get_name(env, lp, GC_KIND_INDICATOR, i);
    int z = column_of(c);
    if (z < 0) {
      // No indicator column: one fixed at 0 stands for it.
      const double zero = 0, obj = 0;
      const char b = 'B';
      if ((st = gc_add_columns(env, lp, 1, &obj, &zero, &zero, &b, nullptr))) break;
      if ((st = lp_flush_change_cache(env, lp, 0))) break;
      z = lp->data->ncols - 1;
    } else if (lp->data->ctype && lp->data->ctype[z] != 'B') {
      const char t = lp->data->ctype[z];
      // This test has to come before the lower bound is reset to 0 on the next line. A lower bound
      // above 1 leaves 0 as the only value a binary could take, so the upper bound goes to 0.
      if ((t == 'S' || t == 'N') && lp->data->lb[z] > 1 + eps && (st = set_bound(env, lp, z, 'U', 0.0))) break;
      if ((t == 'S' || t == 'N') && (st = set_bound(env, lp, z, 'L', 0.0))) break;
      const char b = 'B';
      if ((st = mip_change_ctypes(env, lp, 1, &z, &b))) break;
      // The old bounds are cut to the binary range: an integer column with bounds -3 and 7 becomes
      // one with 0 and 1.
      const double l = std::max(0.0, lp->data->lb[z]), u = std::min(1.0, lp->data->ub[z]);
      if ((st = set_bound(env, lp, z, 'L', l)) || (st = set_bound(env, lp, z, 'U', u))) break;
    }
    // Read after the changes above, so that a column they fixed leads to plain rows instead of
    // indicator entries.
    const double lz = lp->data->lb[z], uz = lp->data->ub[z];
    const GcLinearExpr *a = &c->linear.expr;
    const double b = c->linear.rhs;
    if (a->list.count == 0) {
      // 0 (sense) b is decided at once.
      const bool holds = (sense == 'L' && b >= -eps) || (sense == 'G' && b <= eps) ||
                         (sense == 'E' && b >= -eps && b <= eps);
      // With no terms the activity is 0, so a forward direction that cannot hold fixes z at its
      // inactive value, and a reverse one whose linear part holds fixes it at its active value.
      if (!holds && (d & kForward)) st = set_bound(env, lp, z, comp ? 'L' : 'U', comp ? 1.0 : 0.0);
      if (holds && (d & kReverse)) st = set_bound(env, lp, z, comp ? 'U' : 'L', comp ? 0.0 : 1.0);
      continue;
    }
    if (d & kForward) st = pre_ind_add_implication(env, lp, z, comp ? 1 : 0, a, sense, name, lz, uz, b);
    if (st || !(d & kReverse)) continue;
    double lo = 0, hi = 0;
    // The reverse is stated by its contrapositive: z at its inactive value implies that the linear
    // part fails. This is why the calls below flip the complemented flag and swap the sense.
    reverse_thresholds(a, lp->data->ctype, b, gap, counter, &lo, &hi);
    std::string rname = name ? name : "";
    // The forward direction has already used the plain name, so the reverse gets a suffix to keep
    // the two apart.
    if (name && (d & kForward)) rname += ".split";
    const char *rn = name ? rname.c_str() : nullptr;
    if (sense == 'G') {
      st = pre_ind_add_implication(env, lp, z, comp ? 0 : 1, a, 'L', rn, lz, uz, lo);
    } else if (sense == 'L') {
      st = pre_ind_add_implication(env, lp, z, comp ? 0 : 1, a, 'G', rn, lz, uz, hi);
    } else {
      // An equality fails either below or above b, so the choice goes to two binaries. For 2x + 4y
      // = 6 over integers, lo is 4 and hi is 8; with a sigma of 3 the first binary implies e <=
      // 4/3 and the second e >= 8/3.
      const double sigma = std::max(1.0, gc_linear_expr_mean_abs(a, counter));
      lo /= sigma;
      hi /= sigma;
      int e = -1;
      if ((st = pre_ind_add_expression_column(env, lp, a, rn, sigma, &e))) break;
      // The helper has flushed its changes, so this count is the index of the first split binary
      // and k + 1 that of the second, as the record and the rows below assume.
      const int k = lp->data->ncols;
      auto *r = mem_alloc_n<EqualitySplitRecord>(env, 1);
      if (!r) {
        st = VRNERR_NO_MEMORY;
        break;
      }
      *r = EqualitySplitRecord{k, lo, hi, sigma, z, comp ? 0 : 1, {}};
      if ((st = gc_linear_expr_copy(env, &r->expr, a)) ||
          (st = gc_register_aux_handler(env, lp, &kEqualitySplitHandler, r))) {
        void *p = r;
        pre_ind_free_equality_split(env, &p);
        break;
      }
      const double zl[2] = {0, 0}, zu[2] = {1, 1}, obj[2] = {0, 0};
      const char bb[2] = {'B', 'B'};
      if ((st = gc_add_columns(env, lp, 2, obj, zl, zu, bb, nullptr)) || (st = lp_flush_change_cache(env, lp, 0)))
        break;
      // A one-term expression for e makes pre_ind_add_implication bound the column directly
      // instead of adding a further expression column. It is temporary and freed after both calls,
      // also when one fails.
      GcLinearExpr one{};
      if ((st = gc_linear_expr_init(env, &one, 1))) break;
      one.list.columns[0] = e;
      one.coefs[0] = 1.0;
      one.list.count = 1;
      st = pre_ind_add_implication(env, lp, k, 0, &one, 'L', rn, 0, 1, lo);
      std::string rn2 = rname;
      if (name && (d & kForward)) rn2 += "2";
      if (!st) st = pre_ind_add_implication(env, lp, k + 1, 0, &one, 'G', name ? rn2.c_str() : nullptr, 0, 1, hi);
      gc_linear_expr_free(env, &one);
      if (st) break;
      // The row makes exactly one split binary 1 while z is inactive and both 0 while it is
      // active: z + k + (k+1) = 1, or -z + k + (k+1) = 0 when complemented.
      const int ind[3] = {z, k, k + 1};
      const double val[3] = {comp ? -1.0 : 1.0, 1.0, 1.0};
      st = add_row(env, lp, 3, ind, val, 'E', comp ? 0.0 : 1.0, nullptr);
    }
  }
  if (!st) st = lp_flush_change_cache(env, lp, 0);
  if (!st && env->lp_params->aggind != 0 && env->lp_params->preind && env->lp_params->indicator_level >= 4)
    agg_indicator_columns(env, lp);
  // The search may run on this problem itself (presolve off or without
  // reductions): the set gets the indexes, skip flags and big-M values the
  // search reads.
  if (!st && static_cast<IndicatorSet *>(lp->data->indicators)->count > 0)
    st = index_for_search(env, lp, static_cast<IndicatorSet *>(lp->data->indicators));
  // On failure the set is freed and detached, so that no partly filled one stays with the problem.
  // Rows and columns already added are not taken back.
  if (st) {
    auto *old = static_cast<IndicatorSet *>(lp->data->indicators);
    mip_free_indicator_set(env, &old);
    lp->data->indicators = nullptr;
  }
  return st;
}

int pre_ind_reformulate(Environment *env, vrnlp *lp, const int *excluded) {
  GcStore *s = gc_store_of(lp);
  if (!s) return 0;
  const LpParams *P = env->lp_params;
  const int count = s->kind_count > GC_KIND_INDICATOR ? s->kinds[GC_KIND_INDICATOR].count : 0;
  // The analysis drops directions and fixes columns, so it runs only when presolve, the indicator
  // level and these two reduce settings permit it. Otherwise the null mask below makes the
  // linearization keep every direction of each constraint's type.
  if (P->preind && P->indicator_level != 0 && (P->reduce == 2 || P->reduce == 3)) {
    int *mask = mem_alloc_n<int>(env, std::max(count, 1));
    if (!mask) return VRNERR_NO_MEMORY;
    int st = pre_ind_analyze(env, lp, mask, excluded);
    if (!st) st = pre_ind_linearize(env, lp, mask);
    // The mask is needed only between the two calls and is freed whether or not they succeed.
    mem_free(env->allocator, &mask);
    return st;
  }
  return pre_ind_linearize(env, lp, nullptr);
}
