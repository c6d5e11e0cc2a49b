// solution_checks: the two checks of modeling assistance run after the
// optimizer (see checks_int.h): the condition numbers of the bases of the
// solve and the MIP gap tolerances of an optimal MIP solution.  The MIP side
// answers through mip_analysis_services (checks.h); none of this is charged to
// the environment's deterministic clock (the after-hook runs it uncounted).
#include <cmath>
#include <cstdint>

#include "checks/checks_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {
constexpr int kMipOptimalTol = 102;   // MIP solution status: optimal within the gap tolerances
}  // namespace

void chk_check_condition_numbers(Environment *env, vrnlp *lp) {
  static constexpr int32_t kCodes[3] = {VRNMI_KAPPA_SUSPICIOUS, VRNMI_KAPPA_UNSTABLE, VRNMI_KAPPA_ILLPOSED};
  static constexpr double kThresholds[3] = {1e7, 1e10, 1e14};
  if (lp_is_mip(lp)) {
    // Counts: bases estimated, then the suspicious, unstable and ill-posed ones.
    int64_t counts[4] = {0, 0, 0, 0};
    if (!mip_analysis_services.kappa_counts || mip_analysis_services.kappa_counts(env, lp, counts) || counts[0] == 0) return;
    for (int k = 0; k < 3; ++k) {
      if (counts[k + 1] <= 0) continue;
      KappaIssueData data{counts[k + 1], counts[0] > 1 ? counts[0] : 1, kThresholds[k]};
      chk_report(env, kCodes[k], &data);
    }
    return;
  }
  double kappa = -1;
  if (lp_estimate_kappa(env, lp, &kappa) || kappa == -1) return;
  for (int k = 2; k >= 0; --k) {
    if (kappa > kThresholds[k]) {
      KappaIssueData data{1, 1, kThresholds[k]};
      chk_report(env, kCodes[k], &data);
      return;
    }
  }
}

void chk_check_gap_tolerances(Environment *env, vrnlp *lp) {
  if (!lp_is_mip(lp) || lp_get_stat(lp) != kMipOptimalTol) return;
  const MipParams *M = env->mip_params;
  if (!prm_is_default_double(env, VRN_PARAM_EPGAP, M->epgap) ||
      !prm_is_default_double(env, VRN_PARAM_EPAGAP, M->epagap))
    return;
  double z = 0, b = 0;
  if (lp_get_objval(env, lp, &z)) return;
  if (!mip_analysis_services.best_objective || mip_analysis_services.best_objective(env, lp, &b)) return;
  const double o = lp->data->objoffset;
  const int32_t code = chk_gap_tolerance_code(M->epgap, M->epagap, o, z, b);
  if (!code) return;
  GapIssueData data{M->epgap, M->epagap, o};
  chk_report(env, code, &data);
}

int32_t chk_gap_tolerance_code(double rel, double abs, double o, double z, double b) {
  const double g = std::fabs(z - b);
  if (abs * 1.0000000000001 > g) return 0;                 // optimal within the absolute tolerance too
  if (!(g < rel * (std::fabs(z) + 1e-10))) return 0;        // not optimal within the relative one
  const double A = rel * (std::fabs(z - o) + 1e-10);
  const double B = std::fabs(((z - b) - o) + o);            // the gap with the offset taken out of both values
  if (A <= B) return VRNMI_EPGAP_OBJOFFSET;
  const double r = 0.1 * rel;
  if (r <= 1e-10 || r * (std::fabs(z) + 1e-10) > g) return 0;
  return VRNMI_EPGAP_LARGE;
}
