/*
 * lp_reference: solves one model through the C API and prints what the Python
 * LP tests read through the module, so that they can compare the two bit for bit.
 *
 *   lp_reference MODEL OPTIMIZER LPMETHOD PREIND
 *   lp_reference MODEL mipopt THREADS EPGAP
 *   lp_reference MODEL mipopt-observed THREADS EPGAP
 *
 * OPTIMIZER is primopt, dualopt, siftopt or lpopt; mipopt solves the model as
 * a MIP (deterministic parallel mode, THREADS threads, relative gap EPGAP) and
 * prints its status, objective, node count, ticks and solution; mipopt-observed
 * does the same with a MIP callback installed that only returns and an
 * incumbent callback that reads the incumbent in the user's columns as the
 * package's bridge shows it (uncrushed when the callbacks see the presolved
 * problem) and returns: the calls observing Python callbacks make.  Every
 * double is printed as the 16 hex digits of its bit pattern; every line is a
 * key and its values:
 *   status RC STAT           objective ST V      itcnt N
 *   rc:KEY ST                the status of the query whose values follow as KEY
 *   x, pi, slack, dj         the solution vectors
 *   cstat, rstat             the basis
 *   head, headx              the basis head and the values of the basic variables
 *   binvrow:I, binvcol:I     rows and columns of the basis inverse
 *   binvarow:I, binvacol:J   rows and columns of the tableau
 *   ftran, btran             the solves of fixed vectors with the basis
 *   nodes N, ticks T         (mipopt) the nodes processed and the environment's
 *                            deterministic time stamp after the solve
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "virnolib.h"

static void put_doubles(const char *key, const double *v, int n) {
  printf("%s", key);
  for (int i = 0; i < n; ++i) {
    uint64_t bits;
    memcpy(&bits, &v[i], sizeof bits);
    printf(" %016llx", (unsigned long long)bits);
  }
  printf("\n");
}

static void put_ints(const char *key, const int *v, int n) {
  printf("%s", key);
  for (int i = 0; i < n; ++i) printf(" %d", v[i]);
  printf("\n");
}

/* The rows (columns) whose basis-inverse and tableau rows are printed. */
static int picks(int count, int *out) {
  int k = 0;
  int cand[3] = {0, count / 2, count - 1};
  for (int i = 0; i < 3; ++i) {
    if (cand[i] < 0 || cand[i] >= count) continue;
    if (k > 0 && out[k - 1] == cand[i]) continue;
    out[k++] = cand[i];
  }
  return k;
}

static int observe_mip(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  (void)env, (void)cbdata, (void)wherefrom, (void)handle;
  return 0;
}

static int observe_incumbent(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, double objval, double *x,
                             int *isfeas, int *useraction) {
  (void)handle, (void)objval, (void)isfeas, (void)useraction;
  VRNCLPptr user = NULL, work = NULL;
  /* item 17: the user's problem */
  if (VRNSgetcallbackinfo(env, cbdata, wherefrom, 17, &user) || !user) return 1006;
  if (VRNSgetcallbacklp(env, cbdata, wherefrom, &work) || !work) return 1006;
  if (work == user) return 0;
  const int n = VRNSgetnumcols(env, user);
  double *shown = malloc(sizeof(double) * (size_t)(n > 0 ? n : 1));
  const int st = shown ? VRNSuncrushx(env, user, shown, x) : 1001;
  free(shown);
  return st ? 1006 : 0;
}

/* The MIP run: the calls the Python MIP tests make, in the same order. */
static int mip_run(const char *model, int threads, double epgap, int observed) {
  int st = 0;
  VRNENVptr env = VRNSopenVIRNO(&st);
  if (!env || st) return 3;
  VRNSsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNSsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  VRNSsetdblparam(env, VRN_PARAM_EPGAP, epgap);
  VRNLPptr lp = VRNScreateprob(env, &st, "model");
  if (!lp || st) return 3;
  if (VRNSreadcopyprob(env, lp, model, NULL)) return 4;
  if (observed) {
    VRNSsetmipcallbackfunc(env, observe_mip, NULL);
    VRNSsetincumbentcallbackfunc(env, observe_incumbent, NULL);
  }
  int rc = VRNSmipopt(env, lp);
  const int n = VRNSgetnumcols(env, lp);
  double *x = calloc((size_t)n + 1, sizeof(double));
  if (!x) return 5;
  double obj = 0.0, ticks = 0.0;
  printf("status %d %d\n", rc, VRNSgetstat(env, lp));
  int ost = VRNSgetobjval(env, lp, &obj);
  printf("objective %d", ost);
  put_doubles("", &obj, 1);
  printf("nodes %lld\n", (long long)VRNSgetnodecnt(env, lp));
  VRNSgetdettime(env, &ticks);
  put_doubles("ticks", &ticks, 1);
  printf("rc:x %d\n", VRNSgetx(env, lp, x, 0, n - 1));
  put_doubles("x", x, n);
  free(x);
  VRNSfreeprob(env, &lp);
  VRNScloseVIRNO(&env);
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: lp_reference MODEL OPTIMIZER LPMETHOD PREIND\n");
    return 2;
  }
  if (!strcmp(argv[2], "mipopt") || !strcmp(argv[2], "mipopt-observed"))
    return mip_run(argv[1], atoi(argv[3]), atof(argv[4]), argv[2][6] != 0);
  int st = 0;
  VRNENVptr env = VRNSopenVIRNO(&st);
  if (!env || st) return 3;
  VRNSsetintparam(env, VRN_PARAM_LPMETHOD, atoi(argv[3]));
  VRNSsetintparam(env, VRN_PARAM_PREIND, atoi(argv[4]));
  VRNSsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  VRNLPptr lp = VRNScreateprob(env, &st, "model");
  if (!lp || st) return 3;
  if (VRNSreadcopyprob(env, lp, argv[1], NULL)) return 4;
  const char *opt = argv[2];
  int rc;
  if (!strcmp(opt, "primopt"))
    rc = VRNSprimopt(env, lp);
  else if (!strcmp(opt, "dualopt"))
    rc = VRNSdualopt(env, lp);
  else if (!strcmp(opt, "siftopt"))
    rc = VRNSsiftopt(env, lp);
  else if (!strcmp(opt, "lpopt"))
    rc = VRNSlpopt(env, lp);
  else
    return 2;
  const int n = VRNSgetnumcols(env, lp), m = VRNSgetnumrows(env, lp);
  double *x = calloc((size_t)n + 1, sizeof(double)), *dj = calloc((size_t)n + 1, sizeof(double));
  double *pi = calloc((size_t)m + 1, sizeof(double)), *slack = calloc((size_t)m + 1, sizeof(double));
  double *headx = calloc((size_t)m + 1, sizeof(double)), *v = calloc((size_t)(n > m ? n : m) + 1, sizeof(double));
  int *cstat = calloc((size_t)n + 1, sizeof(int)), *rstat = calloc((size_t)m + 1, sizeof(int));
  int *head = calloc((size_t)m + 1, sizeof(int));
  if (!x || !dj || !pi || !slack || !headx || !v || !cstat || !rstat || !head) return 5;
  double obj = 0.0;
  printf("status %d %d\n", rc, VRNSgetstat(env, lp));
  int ost = VRNSgetobjval(env, lp, &obj);
  printf("objective %d", ost);
  put_doubles("", &obj, 1);
  printf("itcnt %lld\n", (long long)VRNSgetitcnt(env, lp));
  printf("rc:x %d\n", VRNSgetx(env, lp, x, 0, n - 1));
  put_doubles("x", x, n);
  printf("rc:pi %d\n", VRNSgetpi(env, lp, pi, 0, m - 1));
  put_doubles("pi", pi, m);
  printf("rc:slack %d\n", VRNSgetslack(env, lp, slack, 0, m - 1));
  put_doubles("slack", slack, m);
  printf("rc:dj %d\n", VRNSgetdj(env, lp, dj, 0, n - 1));
  put_doubles("dj", dj, n);
  printf("rc:base %d\n", VRNSgetbase(env, lp, cstat, rstat));
  put_ints("cstat", cstat, n);
  put_ints("rstat", rstat, m);
  printf("rc:bhead %d\n", VRNSgetbhead(env, lp, head, headx));
  put_ints("head", head, m);
  put_doubles("headx", headx, m);
  int rows[3], cols[3];
  int kr = picks(m, rows), kc = picks(n, cols);
  char key[64];
  for (int k = 0; k < kr; ++k) {
    memset(v, 0, sizeof(double) * (size_t)m);
    snprintf(key, sizeof key, "binvrow:%d", rows[k]);
    printf("rc:%s %d\n", key, VRNSbinvrow(env, lp, rows[k], v));
    put_doubles(key, v, m);
    memset(v, 0, sizeof(double) * (size_t)m);
    snprintf(key, sizeof key, "binvcol:%d", rows[k]);
    printf("rc:%s %d\n", key, VRNSbinvcol(env, lp, rows[k], v));
    put_doubles(key, v, m);
    memset(v, 0, sizeof(double) * (size_t)n);
    snprintf(key, sizeof key, "binvarow:%d", rows[k]);
    printf("rc:%s %d\n", key, VRNSbinvarow(env, lp, rows[k], v));
    put_doubles(key, v, n);
  }
  for (int k = 0; k < kc; ++k) {
    memset(v, 0, sizeof(double) * (size_t)m);
    snprintf(key, sizeof key, "binvacol:%d", cols[k]);
    printf("rc:%s %d\n", key, VRNSbinvacol(env, lp, cols[k], v));
    put_doubles(key, v, m);
  }
  for (int i = 0; i < m; ++i) v[i] = 1.0 / (double)(i + 1);
  printf("rc:ftran %d\n", VRNSftran(env, lp, v));
  put_doubles("ftran", v, m);
  for (int i = 0; i < m; ++i) v[i] = (double)(i % 3) - 1.0;
  printf("rc:btran %d\n", VRNSbtran(env, lp, v));
  put_doubles("btran", v, m);
  free(x);
  free(dj);
  free(pi);
  free(slack);
  free(headx);
  free(v);
  free(cstat);
  free(rstat);
  free(head);
  VRNSfreeprob(env, &lp);
  VRNScloseVIRNO(&env);
  return 0;
}
