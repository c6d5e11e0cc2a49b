// mipvargcd: rounding of values onto the lattices of the var-GCD pairs
// (offset + integer multiples of step).
#include <cmath>

#include "presolve/presolve.h"

double pre_vargcd_round_up(const VarGcdPair *pairs, int column, double value, double tolerance) {
  if (!pairs) return value;
  const double s = pairs[column].step, o = pairs[column].offset;
  if (!(s > 0.0) || !(std::fabs(value) < 1e20)) return value;
  return o + s * std::ceil((value - o) / s - tolerance);
}

double pre_vargcd_round_down(const VarGcdPair *pairs, int column, double value, double tolerance) {
  if (!pairs) return value;
  const double s = pairs[column].step, o = pairs[column].offset;
  if (!(s > 0.0) || !(std::fabs(value) < 1e20)) return value;
  return o + s * std::floor((value - o) / s + tolerance);
}
