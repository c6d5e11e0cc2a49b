// directed_rounding: the arithmetic of the linear-row propagator under directed
// rounding.  This unit alone is compiled with -frounding-math, so that the
// compiler neither folds nor reorders the operations across the mode changes.
// Every function is kept out of line (and out of other units), saves the
// caller's rounding mode, computes each quantity with the mode toward minus
// infinity (quantities that must not be too large) or toward plus infinity
// (those that must not be too small), and restores the caller's mode before it
// returns.  No other engine code runs while a mode is switched.
//
// When the start-up check finds the mode changes ineffective, the widen
// variants compute in round-to-nearest and move every single result one ulp
// outward with nextafter, which bounds the exact value just as well.
#include <cfenv>
#include <cmath>

#include "presolve/propagate/propagate_int.h"
#include "runtime/runtime.h"

#define PRND_NOINLINE __attribute__((noinline))

namespace {

constexpr double kTiny = 1e-10;

// One rounding direction: Dir -1 down, +1 up; W widens instead of switching.
template <int Dir, bool W>
struct Round {
  static double fix(double r) {
    if constexpr (W) return Dir > 0 ? std::nextafter(r, HUGE_VAL) : std::nextafter(r, -HUGE_VAL);
    return r;
  }
  static double add(double x, double y) { return fix(x + y); }
  static double mul(double x, double y) { return fix(x * y); }
  static double div(double x, double y) { return fix(x / y); }
};

// Switches to a direction for the life of the object and back afterwards.
struct ModeGuard {
  int saved;
  explicit ModeGuard(int mode) : saved(std::fegetround()) { std::fesetround(mode); }
  void set(int mode) { std::fesetround(mode); }
  ~ModeGuard() { std::fesetround(saved); }
};

template <bool W>
void scan_impl(const RowWatch *e, int count, const double *lower, const double *upper, double *min_activity,
               double *max_activity, double *max_range, int *min_inf, int *max_inf) {
  using Dn = Round<-1, W>;
  using Up = Round<+1, W>;
  ModeGuard g(W ? FE_TONEAREST : FE_DOWNWARD);
  double mn = 0, neg_range = 0;
  int mi = 0, xi = 0;
  for (int k = 0; k < count; ++k) {
    const double a = e[k].coef, l = lower[e[k].col], u = upper[e[k].col];
    const bool linf = l <= -kInf, uinf = u >= kInf;
    if (a > 0) {
      if (linf) ++mi; else mn = Dn::add(mn, Dn::mul(a, l));
      if (uinf) ++xi;
    } else {
      if (uinf) ++mi; else mn = Dn::add(mn, Dn::mul(a, u));
      if (linf) ++xi;
    }
    // (l - u) |a| rounded down is minus the range rounded up.
    const double r = Dn::mul(Dn::add(l, -u), std::fabs(a));
    if (r < neg_range) neg_range = r;
  }
  if (!W) g.set(FE_UPWARD);
  double mx = 0;
  for (int k = 0; k < count; ++k) {
    const double a = e[k].coef, l = lower[e[k].col], u = upper[e[k].col];
    if (a > 0) {
      if (u < kInf) mx = Up::add(mx, Up::mul(a, u));
    } else {
      if (l > -kInf) mx = Up::add(mx, Up::mul(a, l));
    }
  }
  *min_activity = mn;
  *max_activity = mx;
  *max_range = -neg_range;
  *min_inf = mi;
  *max_inf = xi;
}

template <bool W>
double update_impl(double acc, double x, double x0, double a, int dir) {
  if (dir < 0) {
    using Dn = Round<-1, W>;
    ModeGuard g(W ? FE_TONEAREST : FE_DOWNWARD);
    return Dn::add(Dn::add(acc, Dn::mul(x, a)), Dn::mul(-x0, a));
  }
  using Up = Round<+1, W>;
  ModeGuard g(W ? FE_TONEAREST : FE_UPWARD);
  return Up::add(Up::add(acc, Up::mul(x, a)), Up::mul(-x0, a));
}

template <bool W>
void candidates_impl(const RowWatch *e, int count, const double *lower, const double *upper, double limit,
                     double activity, int side, int one, double *cand, double *slack) {
  using Dn = Round<-1, W>;
  using Up = Round<+1, W>;
  ModeGuard g(W ? FE_TONEAREST : FE_UPWARD);
  // The slack is a quantity that must not be too small: up.  Side +1: rhs -
  // min_activity; side -1: max_activity - lhs.
  const double s = side > 0 ? Up::add(limit, -activity) : Up::add(activity, -limit);
  *slack = s;
  const int first = one >= 0 ? one : 0, last = one >= 0 ? one + 1 : count;
  // Numerators.  Side +1 bounds come from a.x_j <= a.x_j(bound) + s: the
  // numerator must not be too small (up).  Side -1 from a.x_j >= a.x_j(bound)
  // - s: the numerator must not be too large (down).
  if (side > 0) {
    for (int k = first; k < last; ++k) {
      const double a = e[k].coef;
      if (one >= 0) cand[k] = s;
      else if (a > kTiny) cand[k] = Up::add(Up::mul(a, lower[e[k].col]), s);
      else if (a < -kTiny) cand[k] = Up::add(Up::mul(a, upper[e[k].col]), s);
    }
  } else {
    if (!W) g.set(FE_DOWNWARD);
    for (int k = first; k < last; ++k) {
      const double a = e[k].coef;
      if (one >= 0) cand[k] = -s;
      else if (a > kTiny) cand[k] = Dn::add(Dn::mul(a, upper[e[k].col]), -s);
      else if (a < -kTiny) cand[k] = Dn::add(Dn::mul(a, lower[e[k].col]), -s);
    }
  }
  // Quotients: an upper bound (a * side > 0) up, a lower bound down.
  if (!W) g.set(FE_UPWARD);
  for (int k = first; k < last; ++k) {
    const double a = e[k].coef;
    if ((side > 0 && a > kTiny) || (side < 0 && a < -kTiny)) cand[k] = Up::div(cand[k], a);
  }
  if (!W) g.set(FE_DOWNWARD);
  for (int k = first; k < last; ++k) {
    const double a = e[k].coef;
    if ((side > 0 && a < -kTiny) || (side < 0 && a > kTiny)) cand[k] = Dn::div(cand[k], a);
  }
}

template <bool W>
double range_impl(const RowWatch *e, int count, const double *lower, const double *upper) {
  using Dn = Round<-1, W>;
  ModeGuard g(W ? FE_TONEAREST : FE_DOWNWARD);
  double neg = 0;
  for (int k = 0; k < count; ++k) {
    const double a = e[k].coef;
    if (std::fabs(a) <= kTiny) continue;
    const double r = Dn::mul(Dn::add(lower[e[k].col], -upper[e[k].col]), std::fabs(a));
    if (r < neg) neg = r;
  }
  return -neg;
}

}  // namespace

PRND_NOINLINE void prnd_row_scan(const RowWatch *entries, int count, const double *lower, const double *upper,
                                 int widen, double *min_activity, double *max_activity, double *max_range,
                                 int *min_inf, int *max_inf) {
  if (widen) scan_impl<true>(entries, count, lower, upper, min_activity, max_activity, max_range, min_inf, max_inf);
  else scan_impl<false>(entries, count, lower, upper, min_activity, max_activity, max_range, min_inf, max_inf);
}

PRND_NOINLINE double prnd_update_activity(double acc, double x, double x0, double a, int dir, int widen) {
  return widen ? update_impl<true>(acc, x, x0, a, dir) : update_impl<false>(acc, x, x0, a, dir);
}

PRND_NOINLINE void prnd_row_candidates(const RowWatch *entries, int count, const double *lower,
                                       const double *upper, double limit, double activity, int side,
                                       int one_entry, int widen, double *cand, double *slack) {
  if (widen) candidates_impl<true>(entries, count, lower, upper, limit, activity, side, one_entry, cand, slack);
  else candidates_impl<false>(entries, count, lower, upper, limit, activity, side, one_entry, cand, slack);
}

PRND_NOINLINE double prnd_row_max_range(const RowWatch *entries, int count, const double *lower,
                                        const double *upper, int widen) {
  return widen ? range_impl<true>(entries, count, lower, upper) : range_impl<false>(entries, count, lower, upper);
}

PRND_NOINLINE void prnd_third(double *down, double *up, int widen) {
  // The operands pass through volatile storage so that nothing is known about
  // them at compile time.
  volatile double one = 1.0, three = 3.0;
  if (widen) {
    *down = Round<-1, true>::div(one, three);
    *up = Round<+1, true>::div(one, three);
    return;
  }
  ModeGuard g(FE_DOWNWARD);
  *down = one / three;
  g.set(FE_UPWARD);
  *up = one / three;
}
