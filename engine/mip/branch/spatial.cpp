// spatial: scoring of the candidates of a spatial branching (see spatial.h).
#include "mip/branch/spatial.h"

#include <algorithm>
#include <cmath>

#include "mip/records/object.h"
#include "mip/records/pseudocosts.h"
#include "runtime/runtime.h"

void brn_score_quadratic_candidate(Environment *env, MipObject *mip, QuadCandidate *c, int score_rule,
                                   int distance_rule, double inner, double min_range, double weight,
                                   QuadCandidate *best) {
  const double t = c->value;
  double lo = t, hi = t, largest = 0, largest_signed = 0, sum = 0, smallest = 1e10;
  for (int k = 0; k < c->term_count; ++k) {
    const int z = c->products[k];
    if (z < 0) continue;
    const int y = c->factors[k];
    const double C = c->values[z], A = c->coefficients[k];
    const double B = y == c->column ? t : c->values[y];
    if (y == c->column) {
      const double r = std::sqrt(std::max(C, 0.0));
      lo = std::min(lo, -r);
      hi = std::max(hi, r);
    } else {
      double d = C / std::max(1e-5, std::fabs(B));
      if (B < 0) d = -d;
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    const double D = t * B - C;
    double F = A * c->sense * D;
    if (score_rule == 5) F /= std::fabs(B + t) + 1;
    if (F >= 0) {
      largest = std::max(largest, F);
      largest_signed = std::max({largest_signed, A * c->sense >= 0 ? D : -D, 0.0});
      sum += F;
      if (F > 1e-10 && F < smallest) smallest = F;
    }
  }
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(c->term_count));
  c->lo = lo;
  c->hi = hi;
  c->largest = largest;
  c->sum = sum;
  c->smallest = smallest;
  if (largest_signed <= 0) {
    c->score = c->down_distance = c->up_distance = 0;
    return;
  }
  // The branching point: the midpoint moved towards the value, kept away from the bounds.
  const double m = (c->lower + c->upper) / 2;
  const double L = c->lower + inner * c->range, U = c->upper - inner * c->range;
  double p = m;
  if (U > 100 * min_range + L) p = std::clamp((1 - weight) * m + weight * std::max(c->lower, std::min(c->upper, t)), L, U);
  c->point = p;
  switch (distance_rule) {
    case 2:
      c->down_distance = (p - c->lower) * sum;
      c->up_distance = (c->upper - p) * sum;
      break;
    case 3:
      c->down_distance = p - lo;
      c->up_distance = hi - p;
      break;
    case 4:
      c->down_distance = p - c->lower;
      c->up_distance = c->upper - p;
      break;
    default: c->down_distance = c->up_distance = c->range * sum;
  }
  switch (score_rule) {
    case 0: {
      PseudocostTable *table = mip ? mip->pseudocosts : nullptr;
      const double d = table ? brn_pseudocost_estimate(env, table, c->column, -c->down_distance) : c->down_distance;
      const double u = table ? brn_pseudocost_estimate(env, table, c->column, c->up_distance) : c->up_distance;
      c->score = brn_score_product(d, u);
      break;
    }
    case 2: c->score = c->range * sum; break;
    case 3: c->score = hi - lo; break;
    case 4: c->score = c->range; break;
    default: c->score = sum;
  }
  if (sum > min_range && c->score > best->score) *best = *c;
}
