// real_gcd: common divisors and multiples of real coefficients.  One rule serves
// every caller: equal values give themselves, integral values their integer
// gcd, multiples of 1/300 the gcd at that scale, anything else a Euclid on
// reals with a tolerance whose result must divide every value.
#include <cmath>
#include <cstdint>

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
#include "runtime/runtime.h"

namespace {

constexpr double kIntLimit = 2.1e9;

bool near_integer(double v, double tol) { return std::fabs(v - std::floor(v + 0.5)) <= tol; }

int64_t int_gcd(int64_t a, int64_t b) {
  while (b) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Euclid on two non-negative reals: remainders within tol of 0 or of the
// divisor end the descent.
double real_euclid(double a, double b, double tol) {
  if (a < b) std::swap(a, b);
  for (int guard = 0; b > tol && guard < 200; ++guard) {
    double r = std::fmod(a, b);
    if (r <= tol || r >= b - tol) r = 0;
    a = b;
    b = r;
  }
  return a;
}

// The common divisor of |v[0..n)| by the rule above, or 0.
double gcd_of(int n, const double *v, double tol, WorkCounter *counter) {
  if (n <= 0) return 0;
  if (counter) clk_charge(counter, 4 * static_cast<uint64_t>(n));
  const double first = std::fabs(v[0]);
  bool equal = true, integral = true, scaled = true;
  for (int k = 0; k < n; ++k) {
    const double a = std::fabs(v[k]);
    if (std::fabs(a - first) > tol) equal = false;
    if (!near_integer(a, tol) || a >= kIntLimit) integral = false;
    if (!near_integer(a * 300.0, tol * 300.0) || a * 300.0 >= kIntLimit) scaled = false;
  }
  if (equal) return first;
  if (integral || scaled) {
    const double f = integral ? 1.0 : 300.0;
    int64_t g = 0;
    for (int k = 0; k < n; ++k) g = int_gcd(static_cast<int64_t>(std::floor(std::fabs(v[k]) * f + 0.5)), g);
    return g > 0 ? static_cast<double>(g) / f : 0.0;
  }
  double g = 0;
  for (int k = 0; k < n; ++k) {
    const double a = std::fabs(v[k]);
    g = g == 0 ? a : real_euclid(g, a, tol);
    if (!(g > tol)) return 0;
  }
  for (int k = 0; k < n; ++k)
    if (!near_integer(std::fabs(v[k]) / g, tol)) return 0;
  return g;
}

}  // namespace

double mip_coef_gcd(int n, const double *values, WorkCounter *counter, double tolerance) {
  return gcd_of(n, values, tolerance, counter ? counter : clk_get_discard_counter());
}

double mip_real_gcd2(double a, double b, double tolerance) {
  const double v[2] = {a, b};
  return gcd_of(2, v, tolerance, nullptr);
}

double mip_real_lcm(double a, double b, double tolerance) {
  const double g = mip_real_gcd2(a, b, tolerance);
  return g > 0 ? std::fabs(a * b) / g : 0.0;
}

double mip_real_mod(double x, double b) {
  double r = x - std::floor(x / b) * b;
  if (r <= 1e-10 || r >= b - 1e-10) r = 0;
  return r;
}
