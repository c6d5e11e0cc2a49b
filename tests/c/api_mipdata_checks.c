/* The checks of the MIP arrays that are made whatever the data-check
 * parameter says, through the public header: a solution-pool range filter
 * over a column outside the problem (both families), an indicator constraint
 * whose sense is not 'L', 'G' or 'E', and a MIP start whose effort level is
 * no level are refused, and nothing of them is stored; the next solve runs
 * with what was stored before (the sanitizer build runs this program, so a
 * filter read past the solution vector would show). */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ctest_support.h"
#include "virnolib.h"

/* max x0 + 2x1 + 3x2, x0 + x1 + x2 <= 2, binaries. */
#define N 3
static VRNLPptr build(VRNENVptr env) {
  int status = 0;
  const double obj[N] = {1, 2, 3}, rhs[1] = {2}, val[N] = {1, 1, 1}, lb[N] = {0, 0, 0}, ub[N] = {1, 1, 1};
  const char sense[1] = {'L'};
  const int beg[N] = {0, 1, 2}, cnt[N] = {1, 1, 1}, ind[N] = {0, 0, 0};
  VRNLPptr lp = VRNcreateprob(env, &status, "checks");
  if (!lp) return NULL;
  if (VRNcopylp(env, lp, N, 1, VRN_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, NULL) ||
      VRNcopyctype(env, lp, "BBB")) {
    VRNfreeprob(env, &lp);
    return NULL;
  }
  return lp;
}

static VRNENVptr open_env(int datacheck) {
  VRNENVptr env = open_quiet_env();
  if (env) VRNsetintparam(env, VRN_PARAM_DATACHECK, datacheck);
  return env;
}

/* The optimum 5 (x1 = x2 = 1) is reached and the problem's stores hold what
 * the accepted calls stored. */
static void solves(VRNENVptr env, VRNLPptr lp, int filters) {
  double z = 0;
  CHECK(VRNgetsolnpoolnumfilters(env, lp) == filters);
  CHECK(VRNmipopt(env, lp) == 0);
  CHECK(VRNgetobjval(env, lp, &z) == 0 && fabs(z - 5) < 1e-9);
}

/* Range filters over columns -1 and N are refused in both families at either
 * data-check setting (1201, its line printed); one over the last column is
 * taken. */
static void range_filters(int datacheck) {
  VRNENVptr env = open_env(datacheck);
  VRNLPptr lp = build(env);
  const int bad[] = {N, -1, 1 << 30};
  const double one = 1;
  const int last = N - 1;
  size_t k;
  CHECK(lp != NULL);
  for (k = 0; k < sizeof bad / sizeof bad[0]; ++k) {
    captured[0] = '\0';
    CHECK(VRNaddsolnpoolrngfilter(env, lp, 0, 1, 1, &bad[k], &one, NULL) == 1201);
    CHECK(strstr(captured, "1201") != NULL);
    CHECK(VRNLaddsolnpoolrngfilter(env, lp, 0, 1, 1, &bad[k], &one, NULL) == 1201);
  }
  CHECK(VRNgetsolnpoolnumfilters(env, lp) == 0);
  CHECK(VRNaddsolnpoolrngfilter(env, lp, 0, 1, 1, &last, &one, "x2") == 0);
  solves(env, lp, 1);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

/* Indicator senses other than 'L', 'G', 'E' are refused with 1215 (its line
 * printed) and add nothing. */
static void indicator_senses(int datacheck) {
  VRNENVptr env = open_env(datacheck);
  VRNLPptr lp = build(env);
  const int col = 1;
  const double one = 1;
  const int bad[] = {'X', 'R', 'l', 0};
  size_t k;
  CHECK(lp != NULL);
  for (k = 0; k < sizeof bad / sizeof bad[0]; ++k) {
    captured[0] = '\0';
    CHECK(VRNaddindconstr(env, lp, 0, 0, 1, 0.0, bad[k], &col, &one, NULL) == 1215);
    CHECK(strstr(captured, "Illegal sense") != NULL);
  }
  CHECK(VRNgetnumindconstrs(env, lp) == 0);
  /* x0 = 1 -> x1 <= 0 leaves the optimum as it is. */
  CHECK(VRNaddindconstr(env, lp, 0, 0, 1, 0.0, 'L', &col, &one, NULL) == 0);
  CHECK(VRNgetnumindconstrs(env, lp) == 1);
  solves(env, lp, 0);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

/* Effort levels outside -1 .. 5 are refused with 1003 by VRNaddmipstarts and
 * VRNchgmipstarts, which then store nothing and change nothing. */
static void effort_levels(int datacheck) {
  VRNENVptr env = open_env(datacheck);
  VRNLPptr lp = build(env);
  const int beg = 0, cols[2] = {1, 2};
  const double vals[2] = {1, 1};
  const int bad[] = {-2, 6, 1000};
  const int good[] = {-1, 0, 5};   /* no level, auto, no check */
  int level = -7, nz = 0, b = 0, ind[2], surplus = 0, start = 0;
  double v[2];
  size_t k;
  CHECK(lp != NULL);
  for (k = 0; k < sizeof bad / sizeof bad[0]; ++k)
    CHECK(VRNaddmipstarts(env, lp, 1, 2, &beg, cols, vals, &bad[k], NULL) == 1003);
  CHECK(VRNgetnummipstarts(env, lp) == 0);
  for (k = 0; k < sizeof good / sizeof good[0]; ++k)
    CHECK(VRNaddmipstarts(env, lp, 1, 2, &beg, cols, vals, &good[k], NULL) == 0);
  CHECK(VRNgetnummipstarts(env, lp) == 3);
  for (k = 0; k < sizeof bad / sizeof bad[0]; ++k)
    CHECK(VRNchgmipstarts(env, lp, 1, &start, 0, NULL, NULL, NULL, &bad[k]) == 1003);
  CHECK(VRNgetmipstarts(env, lp, &nz, &b, ind, v, &level, 2, &surplus, 0, 0) == 0);
  CHECK(level == 0 && nz == 2);   /* -1 reads back as 0 */
  CHECK(VRNgetnummipstarts(env, lp) == 3);
  solves(env, lp, 0);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

int main(void) {
  int datacheck;
  for (datacheck = 0; datacheck <= 1; ++datacheck) {
    range_filters(datacheck);
    indicator_senses(datacheck);
    effort_levels(datacheck);
  }
  return checks_result();
}
