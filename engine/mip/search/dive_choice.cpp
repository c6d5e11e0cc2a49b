// dive_choice: the choice of the node a thread dives into (see dive_choice.h).
#include "mip/search/dive_choice.h"

#include <cmath>

// Scores the nodes a thread holds and picks the one it dives into next. The choice settles in turn
// whether a backtrack is forced, what estimate margin a switch to slot 3 must meet, and which rule
// applies to the children at hand; closing limits can still discard the result. The estimates
// serve only to compare slots 1, 3 and 4 with each other. No state survives a call, so equal
// inputs give equal choices.
double mip_dive_estimate(const DiveChoiceInput &in, const DiveCandidateView &c) {
  const double v = c.parent_objective;
  const double f = c.fractional;
  if (in.variable_select == 2) return v + c.estimate + 0.0001 * f;
  const double R = in.root_objective;
  // The strict test keeps the divisor positive. With R = 100, v = 110, K = 20 and f = 10, s is 1
  // and the estimate about 120.1.
  const double s = c.fractional < in.root_fractional ? (v - R) / (in.root_fractional - f) : v - R;
  return v + f * (s + (std::fabs(R) + 1) * 0.0001);
}

DiveChoice mip_dive_choice(const DiveChoiceInput &in) {
  DiveChoice out;
  const double B = in.best_bound, t = in.backtrack, C = in.incumbent_value;
  const double g = in.pruning_objective - B;
  const double h = in.incumbent ? g : C - B;
  // With B = 100, h = 50 and t = 0.1, T is 105: bounds below it count as near the best.
  const double T = t * h + B;
  const int64_t d = in.dives, K = in.root_fractional;
  const bool depth_first = in.node_select == 0;
  const bool at3 = in.current == 3;

  // Long dives and forced backtracks.
  const bool long_dive = in.node_select == 1 && in.mipemphasis == 0 && in.nodes > 200 * d;
  bool forced = false;
  if (t > 0) {
    // Order matters: the first two tests win over long_dive, which switches off the periodic ones
    // after it. K > 0 also guards the modulo.
    if (d < 2) forced = true;
    else if (in.node_select == 1 && d - in.dives_at_bound_move >= 20) forced = true;
    else if (long_dive) forced = false;
    else if (K > 0 && d % (5 * K) == 0) forced = true;
    else if (std::fabs(C) > 1e74 && d % 2 == 0) forced = true;
    else if (t >= 0.99 && d % 5 == 0) forced = true;
  }
  out.forced = forced;

  // The estimate margin.
  bool estimates = false;
  double factor = 0;
  if (in.favour_estimates) {
    if (in.dive_type == 2) {
      estimates = true;
      factor = -1;
    } else if (in.dive_type != 1 && in.branch_direction == 0) {
      if (forced) {
        estimates = true;
        factor = 0.0001;
      } else if (d % 10 == 0) {
        estimates = true;
        factor = 1;
      }
    }
  }
  double M = 0;
  // With h = 100 and K = 10 the margin is about 50 at factor 1; at factor -1 slot 3 wins even when
  // its estimate is 50 worse. The 1e-10 lets ties through when the product is zero.
  if (estimates) M = (h <= 1e72 ? h * 10.0 / static_cast<double>(K + 10) * factor : 0.0) - 1e-10;
  // The estimates of the candidates (the two children groups at index 3 are
  // compared by them whether or not the margin is on).
  const double E1 = in.c1.present ? mip_dive_estimate(in, in.c1) : 0.0;
  const double E3 = in.c3.present ? mip_dive_estimate(in, in.c3) : 0.0;
  const double E4 = in.c4.present ? mip_dive_estimate(in, in.c4) : 0.0;
  out.estimates = estimates;
  out.margin = M;

  // The first rule: no children, or no backtracking allowance.
  auto first_rule = [&]() -> int {
    if (at3) return !in.c4.present && in.c1.present ? DIVE_CHOOSE_C1 : DIVE_CHOOSE_NONE;
    if (in.c3.present && t > 0) {
      const DiveCandidateView &c = in.c3;
      if (depth_first || forced || c.bound < 0.2 * g + B || (c.fractional < 4 && (std::fabs(B) + 1) * 0.15 < g) ||
          c.bound < T)
        return DIVE_CHOOSE_C3_JUMP;
    }
    return DIVE_CHOOSE_NONE;
  };
  const int first = at3 ? DIVE_CHOOSE_C4 : DIVE_CHOOSE_C1;   // F by the current index
  int choice = DIVE_CHOOSE_NONE;
  if (in.children == 0 || t <= 0) {
    choice = first_rule();
  } else if (in.variable_branched || depth_first) {
    choice = in.first_child ? first : DIVE_CHOOSE_NONE;
  } else {
    if (!at3) {
      if (in.c3.present && estimates && M <= E1 - E3) choice = DIVE_CHOOSE_C3;
    } else if (in.c1.present && in.c4.present) {
      choice = E1 <= E4 + 1e-10 ? DIVE_CHOOSE_C1 : DIVE_CHOOSE_C4;
    }
    // At index 3 with slots 1 and 4 both present the estimates have already decided, so this is
    // skipped.
    if (choice == DIVE_CHOOSE_NONE) {
      const bool better = (std::fabs(B) + 1) * 0.1 < h &&
                          (in.fractional < in.parent_fractional || in.infeasibility < in.parent_infeasibility);
      if (in.first_child && (std::fabs(C) > 1e74 || better || in.z < T || forced)) choice = first;
      else choice = first_rule();
    }
  }
  if (long_dive && !forced) choice = DIVE_CHOOSE_NONE;
  // Limits on diving.
  if (in.dive_length > 10 * in.columns) choice = DIVE_CHOOSE_NONE;
  // Clears only the kind; the forced flag and margin are still reported.
  if (in.past_cutoff) choice = DIVE_CHOOSE_NONE;
  out.kind = choice;
  return out;
}
