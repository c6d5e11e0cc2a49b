// api_diag: the diagnostics of the extended family that are exported directly
// (VRNEgetprobstats, VRNEgethist, VRNEgetqualitymetrics).  Each checks the
// environment handle itself, skips the checks of the table operations and
// follows its own result convention.
#include "api/api.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// VRNEgetprobstats: 0, 1 when the statistics could not be gathered, 1002 for a
// bad environment handle, 1009 for a missing problem, 1810 when a 64-bit count
// does not fit its int (every output still written, that one clipped).  Null
// outputs are skipped.
int api_get_prob_stats(VRNCENVptr handle, VRNLPptr lp, int *is1, int *is2, int *is3, int *is4, int *is5, int *is6, int *is7, int *is8, int *is9, int *is10, int *is11, int *is12, int *is13, int *is14, int *is15, int *is16, int *is17, int *is18, int *is19, int *is20, int *is21, int *is22, int *is23, int *is24, int *is25, int *is26, int *is27, int *is28, int *is29, int *is30, int *is31, int *is32, int *is33, double *ds1, double *ds2, double *ds3, double *ds4, double *ds5, double *ds6, double *ds7, double *ds8, double *ds9, double *ds10, double *ds11, double *ds12, double *ds13, double *ds14, double *ds15, double *ds16, double *ds17, double *ds18, double *ds19, double *ds20, double *ds21, double *ds22, double *ds23, double *ds24, double *ds25, double *ds26, double *ds27, double *ds28, double *ds29, double *ds30, int *js1, int *js2, int *js3, int *js4, int *js5, int *js6, int *js7, int *js8, int *js9, int *js10, int *js11, int *js12, int *js13, int *js14, int *js15, int *js16, int *js17, int *js18, int *js19) {
  Environment *env = api_resolve(handle);
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  ProbStats s;
  if (lp_get_prob_stats(env, lp, &s) != 0) return 1;
  int *const counts[PS_COUNTS] = {is1, is2, is3, is4, is5, is6, is7, is8, is9, is10, is11, is12, is13, is14, is15, is16, is17, is18, is19, is20, is21, is22, is23, is24, is25, is26, is27, is28, is29, is30, is31, is32, is33, js1, js2, js3, js4, js5, js6, js7, js8, js9, js10, js11, js12, js13, js14, js15, js16, js17, js18, js19};
  double *const extremes[PS_EXTREMES] = {ds1, ds2, ds3, ds4, ds5, ds6, ds7, ds8, ds9, ds10, ds11, ds12, ds13, ds14, ds15, ds16, ds17, ds18, ds19, ds20, ds21, ds22, ds23, ds24, ds25, ds26, ds27, ds28, ds29, ds30};
  int status = 0;
  for (int k = 0; k < PS_COUNTS; ++k) {
    int v = 0;
    if (util_narrow_to_int(s.count[k], &v) != 0) status = VRNERR_OVERFLOW;
    if (counts[k]) *counts[k] = v;
  }
  for (int k = 0; k < PS_EXTREMES; ++k)
    if (extremes[k]) *extremes[k] = s.extreme[k];
  return status;
}

// VRNEgethist: 0 on success, 1 on every failure.
int api_get_hist(VRNCENVptr handle, VRNLPptr lp, int key, int *hist) {
  Environment *env = api_resolve(handle);
  if (!env) return 1;
  return lp_get_hist(env, lp, key, hist);
}

// VRNEgetqualitymetrics: the flags and metrics 0 to 23 cleared, then the
// figures of the current solution; every status returned unprinted.
int api_get_quality_metrics(VRNCENVptr handle, VRNCLPptr lp, int soln, double *metrics, int *flags) {
  Environment *env = api_resolve(handle);
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!metrics || !flags) return VRNERR_NULL_POINTER;
  for (int k = 0; k < 10; ++k) flags[k] = 0;
  for (int k = 0; k < 24; ++k) metrics[k] = 0;
  return lp_get_quality_metrics(env, const_cast<vrnlp *>(lp), soln, metrics, flags);
}
