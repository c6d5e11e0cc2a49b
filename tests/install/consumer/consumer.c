/* A program built against an installed copy of the library: opens an
 * environment, loads a two-row LP and reads its size back. */
#include <stdio.h>

#include "virnolib.h"

int main(void) {
  int status = 0;
  VRNENVptr env = VRNopenVIRNO(&status);
  if (!env || status) {
    fprintf(stderr, "open failed: %d\n", status);
    return 1;
  }
  VRNLPptr lp = VRNcreateprob(env, &status, "installed");
  if (!lp || status) return 2;
  double obj[2] = {1.0, 2.0}, rhs[2] = {4.0, 6.0}, val[3] = {1.0, 1.0, 3.0};
  double lb[2] = {0.0, 0.0}, ub[2] = {10.0, 10.0};
  char sense[2] = {'L', 'G'};
  int beg[2] = {0, 2}, cnt[2] = {2, 1}, ind[3] = {0, 1, 1};
  status = VRNcopylp(env, lp, 2, 2, VRN_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, NULL);
  if (status) return 3;
  if (VRNgetnumrows(env, lp) != 2 || VRNgetnumcols(env, lp) != 2 || VRNgetnumnz(env, lp) != 3) return 4;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  printf("installed library version %d\n", VRN_VERSION);
  return 0;
}
