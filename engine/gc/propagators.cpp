// propagators: the bound propagators of piecewise-linear constraints y = f(x) and
// of indicator constraints, attached to the bound-propagation engine through
// the attach-propagation slot of their kind tables.
//
// A piecewise-linear propagator watches x; it bounds x by the parts of the
// function that reach y's bounds, and y by the values f takes over x's
// bounds.  An indicator propagator watches the columns of its linear part; it
// fixes the indicator when the linear part cannot hold (or must hold), and
// propagates the linear part (or its violation) once the indicator is fixed.
// Every bound they derive is moved outward by a rounding step, so that no
// feasible point is cut off.
#include "gc/gc.h"

#include <cmath>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr double kUp = 1 + 0x1p-52;        // 1 + 2^-52
constexpr double kDown = 1 - 3 * 0x1p-53;  // 1 - 3 * 2^-53

inline size_t round16(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// A candidate lower bound moved down, an upper bound moved up.
inline double outward_lower(double b) { return b * (b > 0 ? kDown : kUp); }
inline double outward_upper(double b) { return b * (b > 0 ? kUp : kDown); }

struct PwlPropagator {
  Propagator head;
  int32_t kind;                 // 9
  const PwlConstraint *pwl;
  WatchEntry watch;             // on x
};

struct IndicatorPropagator {
  Propagator head;
  int32_t kind;                 // 6
  int32_t watch_count;
  int32_t reserved;             // -1
  const IndicatorConstraint *ind;
  RowWatch *watches;            // [watch_count] one per term of the linear part
  double *scratch;              // [watch_count] candidates of the linear part
};

int prop_noop_change(Propagator *, BoundPropagator *, WatchEntry *, int, double, double) { return 0; }

const PropagatorKind kPwlKind = {gc_pwl_prop_relink, gc_prop_noop, prop_noop_change, prop_noop_change,
                                 gc_pwl_propagate};
const PropagatorKind kIndicatorKind = {gc_indicator_prop_relink, gc_indicator_prop_init, prop_noop_change,
                                       prop_noop_change, gc_indicator_propagate};

inline void raise_lower(BoundPropagator *e, int v, double b) {
  if (b > pre_prop_lower(e)[v]) pre_prop_tighten_lower(e, v, b);
}
inline void lower_upper(BoundPropagator *e, int v, double b) {
  if (b < pre_prop_upper(e)[v]) pre_prop_tighten_upper(e, v, b);
}

// f at v on the segment from point k - 1 to point k (1 <= k < count; k =
// count: beyond the last point with its slope), taken from the segment's
// finite end (a ray has one), with the factor the bound-of-y rule uses.
inline double pwl_value_at(const PwlConstraint *p, int k, double v) {
  int at = k - 1;
  if (k < p->count && !(std::fabs(p->px[at]) < kInf && std::fabs(p->py[at]) < kInf)) at = k;
  return (v - p->px[at]) * kUp * p->slope[k - 1] + p->py[at];
}

}  // namespace

int gc_prop_noop(Propagator *, BoundPropagator *, WorkCounter *) { return 0; }

// ---------------------------------------------------------------------------
// Piecewise-linear constraints

int gc_pwl_attach_propagator(Environment *env, vrnlp *, void *context, void *record, GcStore *) {
  auto *e = static_cast<BoundPropagator *>(context);
  const auto *p = static_cast<const PwlConstraint *>(record);
  if (p->resultant.count != 1 || p->argument.count != 1 || p->resultant.columns[0] < 0 ||
      p->argument.columns[0] < 0 || p->count < 1)
    return 0;
  if (pre_prop_room(e) <= 0) return 0;
  void *block = nullptr;
  if (int st = pre_prop_alloc_block(env, e, sizeof(PwlPropagator), &block)) return st;
  auto *q = static_cast<PwlPropagator *>(block);
  q->head.kind = &kPwlKind;
  q->head.state = GC_KIND_PWL;
  q->kind = GC_KIND_PWL;
  q->pwl = p;
  q->watch.prop = pre_prop_count(e);
  pre_prop_append(e, &q->head);
  pre_prop_link_watch(e, p->argument.columns[0], &q->watch);
  return 0;
}

int gc_pwl_prop_relink(Propagator *head, BoundPropagator *e, WorkCounter *) {
  auto *q = reinterpret_cast<PwlPropagator *>(head);
  pre_prop_link_watch(e, q->pwl->argument.columns[0], &q->watch);
  return 0;
}

int gc_pwl_propagate(Propagator *head, BoundPropagator *e, int64_t, WorkCounter *wc) {
  const auto *q = reinterpret_cast<const PwlPropagator *>(head);
  const PwlConstraint *p = q->pwl;
  const int X = p->argument.columns[0], Y = p->resultant.columns[0];
  if (X < 0 || Y < 0) return 0;
  const int n = p->count;
  const double *px = p->px, *py = p->py, *slope = p->slope;
  const double *lo = pre_prop_lower(e), *up = pre_prop_upper(e);
  uint64_t work = 0;
  bool infeasible = false;
  auto finite_point = [&](int k) { return std::fabs(px[k]) < kInf && std::fabs(py[k]) < kInf; };
  // From the left end: the first point at or under ubY (or at or over lbY)
  // bounds x from below.
  {
    const double lbY = lo[Y], ubY = up[Y];
    const bool above = lbY <= py[0] && ubY < py[0], below = lbY > py[0];
    if (above || below) {
      int k = 1;
      for (; k < n; ++k, work += 2)
        if (above ? py[k] <= ubY : py[k] >= lbY) break;
      if (k >= n) {
        infeasible = true;
      } else if (finite_point(k) && slope[k - 1] != 0) {
        const double c = px[k] + ((above ? ubY : lbY) - py[k]) / slope[k - 1];
        raise_lower(e, X, outward_lower(std::fmin(c, px[k])));
      }
    }
  }
  // From the right end, symmetrically.
  if (!infeasible) {
    const double lbY = lo[Y], ubY = up[Y];
    const bool above = lbY <= py[n - 1] && ubY < py[n - 1], below = lbY > py[n - 1];
    if (above || below) {
      int k = n - 2;
      for (; k >= 0; --k, work += 2)
        if (above ? py[k] <= ubY : py[k] >= lbY) break;
      if (k < 0) {
        infeasible = true;
      } else if (finite_point(k) && slope[k] != 0) {
        const double c = px[k] + ((above ? ubY : lbY) - py[k]) / slope[k];
        lower_upper(e, X, outward_upper(std::fmax(c, px[k])));
      }
    }
  }
  if (infeasible) {
    // Crossing bounds on x tell the engine that no value of x is feasible.
    const double lbX = lo[X], ubX = up[X];
    double v = lbX > -kInf ? lbX : ubX;
    if (v >= kInf) v = 0;
    pre_prop_tighten_lower(e, X, v + 1);
    pre_prop_tighten_upper(e, X, v - 1);
    clk_charge(wc, work);
    return 0;
  }
  // Bounds of y: the values f takes at the ends of x's range and at the
  // points between.
  const double lbX = lo[X], ubX = up[X];
  int u = 0;
  double yl = py[0];
  if (lbX > -kInf) {
    u = 1;
    while (u < n && !(px[u] > lbX - kTiny)) ++u, work += 2;
    yl = n == 1 ? py[0] : pwl_value_at(p, u, lbX);
  }
  double low = yl >= kInf ? kInf : yl, high = std::fmax(yl, -kInf);
  int w = u;
  for (; w < n && px[w] <= ubX + kTiny; ++w, work += 2) {
    low = std::fmin(low, py[w]);
    high = std::fmax(high, py[w]);
  }
  double yr = py[n - 1];
  if (w < n) yr = w == 0 ? py[0] : pwl_value_at(p, w, ubX);
  low = std::fmin(low, yr);
  high = std::fmax(high, yr);
  if (low > -kInf && low < kInf) raise_lower(e, Y, outward_lower(low));
  if (high < kInf && high > -kInf) lower_upper(e, Y, outward_upper(high));
  clk_charge(wc, work);
  return 0;
}

// ---------------------------------------------------------------------------
// Indicator constraints

int gc_indicator_attach_propagator(Environment *env, vrnlp *, void *context, void *record, GcStore *) {
  auto *e = static_cast<BoundPropagator *>(context);
  const auto *c = static_cast<const IndicatorConstraint *>(record);
  if (pre_prop_room(e) <= 0) return 0;
  const bool has_z = c->indicator.count > 0 && c->indicator.columns[0] >= 0;
  const int nw = has_z ? c->linear.expr.list.count : 0;
  const size_t bytes = round16(sizeof(IndicatorPropagator)) + round16(sizeof(RowWatch) * nw) +
                       round16(sizeof(double) * (nw > 0 ? nw : 1));
  void *block = nullptr;
  if (int st = pre_prop_alloc_block(env, e, static_cast<int64_t>(bytes), &block)) return st;
  auto *q = static_cast<IndicatorPropagator *>(block);
  char *b = static_cast<char *>(block) + round16(sizeof(IndicatorPropagator));
  q->head.kind = &kIndicatorKind;
  q->head.state = GC_KIND_INDICATOR;
  q->kind = GC_KIND_INDICATOR;
  q->watch_count = nw;
  q->reserved = -1;
  q->ind = c;
  q->watches = reinterpret_cast<RowWatch *>(b);
  q->scratch = reinterpret_cast<double *>(b + round16(sizeof(RowWatch) * nw));
  const int64_t self = pre_prop_count(e);
  for (int k = 0; k < nw; ++k) {
    q->watches[k].link.next = nullptr;
    q->watches[k].link.prop = self;
    q->watches[k].coef = c->linear.expr.coefs[k];
    q->watches[k].col = c->linear.expr.list.columns[k];
  }
  pre_prop_append(e, &q->head);
  return gc_indicator_prop_relink(&q->head, e, env_counter(env));
}

int gc_indicator_prop_relink(Propagator *head, BoundPropagator *e, WorkCounter *wc) {
  auto *q = reinterpret_cast<IndicatorPropagator *>(head);
  for (int k = 0; k < q->watch_count; ++k) pre_prop_link_watch(e, q->watches[k].col, &q->watches[k].link);
  clk_charge(wc, static_cast<uint64_t>(q->watch_count));
  return 0;
}

// The indicator's own bounds to [0, 1] are taken at the start of each run of
// gc_indicator_propagate: the engine calls this slot while it resets, where a
// tightening would stand in for the first full pass.
int gc_indicator_prop_init(Propagator *, BoundPropagator *, WorkCounter *) { return 0; }

int gc_indicator_propagate(Propagator *head, BoundPropagator *e, int64_t, WorkCounter *wc) {
  auto *q = reinterpret_cast<IndicatorPropagator *>(head);
  const IndicatorConstraint *c = q->ind;
  if (c->indicator.count < 1 || c->indicator.columns[0] < 0) return 0;
  const int z = c->indicator.columns[0];
  const double *lo = pre_prop_lower(e), *up = pre_prop_upper(e);
  if (lo[z] < 0) pre_prop_tighten_lower(e, z, 0.0);
  if (up[z] > 1) pre_prop_tighten_upper(e, z, 1.0);
  const char sense = c->linear.sense;
  const double r = c->linear.rhs;
  const double hi = sense == 'G' ? kInf : r, lo_r = sense == 'L' ? -kInf : r;
  const int type = gc_indicator_type(c);
  const bool forward = (type & 1) != 0, reverse = (type & 2) != 0;
  const double on = gc_indicator_complemented(c) ? 0.0 : 1.0, off = 1.0 - on;
  auto fix = [&](double v) {
    if (lo[z] < v) pre_prop_tighten_lower(e, z, v);
    if (up[z] > v) pre_prop_tighten_upper(e, z, v);
  };
  const bool fixed = std::fabs(lo[z] - up[z]) < kTiny;
  if (c->linear.expr.list.count == 0) {
    const bool holds = !(lo_r > 0 || hi < 0);
    if (!holds && forward) fix(off);
    else if (holds && reverse) fix(on);
    return 0;
  }
  double amin = 0, amax = 0;
  gc_linear_expr_bounds(&c->linear.expr, lo, up, pre_prop_types(e), &amin, &amax, wc);
  const double t = pre_prop_tolerance(e);
  if (forward) {
    if (!fixed && (amin > hi + t || amax < lo_r - t)) {
      fix(off);
    } else if (fixed && lo[z] == on) {
      if (sense == 'E') {
        pre_prop_linear_row(e, q->watches, q->watch_count, 'G', r, q->scratch, wc);
        pre_prop_linear_row(e, q->watches, q->watch_count, 'L', r, q->scratch, wc);
      } else {
        pre_prop_linear_row(e, q->watches, q->watch_count, sense, r, q->scratch, wc);
      }
    }
  }
  if (reverse) {
    const bool now_fixed = std::fabs(lo[z] - up[z]) < kTiny;
    if (!now_fixed) {
      const bool certain = amax - amin > kTiny ? (amin >= lo_r - t && amax <= hi + t)
                                               : (amin > lo_r - t && amax < hi + t);
      if (certain) fix(on);
    } else if (lo[z] == off && sense != 'E') {
      // The linear part must be violated: a 'G' part gives a x <= r, an 'L'
      // part a x >= r.
      pre_prop_linear_row(e, q->watches, q->watch_count, sense == 'G' ? 'L' : 'G', r, q->scratch, wc);
    }
  }
  return 0;
}
