// Seed 2859 of the scaled LP sweep: a bounded 6x8 LP built from a primal-dual
// pair that meets the optimality conditions exactly, with entries, costs and
// sides over eleven orders of magnitude.  Its optimum is primal degenerate
// (four positive columns, six tight rows), so its optimal duals form a face
// that reaches far out, and presolve removes every row and column of it.
#pragma once

#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace vtest {

inline const DenseLp &degenerate_sweep_lp() {
  static const DenseLp lp = {
      "seed2859", 1,
      {44.155117950209153, 0.00031732367197513417, -400503.16552715236, 50899.690667770927, 0.15288053624109341, 0.78155840233484808, 52.319958740959578, -236349.47815059952},
      std::vector<double>(8, 0.0), std::vector<double>(8, 1e20),
      {{0, 0, 1.0359860243536327e-05, 170916.67457526643, 0, 0, 0.16676752699344724, 0},
       {0, 0, -246762.77846903977, -6.3428298979265597e-05, 0.094166272033696471, 0, 0, -353641.12687406247},
       {-0.10742334006131465, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 16831.725533330526, 0, 828.23005095921781, -1.0253352177664906e-06, 0},
       {162.92394920794231, 0, 0, 15296.593410035268, 0, 0, 0, 0},
       {0, 0.10933648677795069, 0.058721492128128029, 48.814409995720339, 0, 0, 0, 0}},
      "EEEGGE",
      {2412.1889124233062, -8.9517912697440204e-07, -52.872885229864139, 98143.611105345524, 80405.713548435844, 0.70052944312738075},
      {}, VRN_STAT_OPTIMAL, 22543.535002630204};
  return lp;
}

}  // namespace vtest
