/* A model loaded from C through VRNcopylpwnames reads back exactly through the
 * queries of the three families; bad input gets its status and leaves the
 * model alone; without an optimization every solution read answers "no
 * solution".  Public header and shared object only. */
#include <stdio.h>
#include <string.h>

#include "ctest_support.h"
#include "virnolib.h"

/* 3 columns, rows L, E, R (range 5). */
static const double obj[] = {1.0, -2.0, 3.5};
static const double rhs[] = {4.0, 6.0, 1.0};
static const char sense[] = {'L', 'E', 'R'};
/* Column form: column j owns cnt[j] entries of ind and val from beg[j] on. Column 1 starts at 2
   and holds rows 1 and 2 with -3 and 0.125; column 2 holds rows 0 and 2 with 7 and 1e-3. */
static const int beg[] = {0, 2, 4};
static const int cnt[] = {2, 2, 2};
static const int ind[] = {0, 1, 1, 2, 0, 2};
static const double val[] = {1.0, 250.0, -3.0, 0.125, 7.0, 1e-3};
/* The 1e30 bounds here and in ub lie beyond the library's infinity, so they read back as -1e20 and
   1e20 below, not as they were given. */
static const double lb[] = {0.0, -1e30, 2.0};
static const double ub[] = {10.0, 5.0, 1e30};
static const double rng[] = {0.0, 0.0, 5.0};
static const char *const cn[] = {"x", "yy", "zzz"};
static const char *const rn[] = {"r0", "r1", "r2"};

int main(void) {
  int status = -1, j;
  VRNENVptr env = VRNopenVIRNO(&status);
  VRNLPptr lp;
  VRNCHANNELptr res = NULL, warn = NULL, err = NULL, logc = NULL;
  double v[8], a = 0;
  char s[8], buf[64];
  char *names[3];
  /* Room for the three names with their terminators: 2 + 3 + 4 = 9 bytes. */
  char store[16];
  int surplus = 0, nz = 0, cb[3], ci[8], rb[3], ri[8], idx = -1;
  double cv[8], rv[8];
  VRNLONG lnz = 0, lsur = 0, lcb[3];
  int solstat = 0, m = 0, t = 0, pf = 0, df = 0;

  if (!env || status != 0) {
    fprintf(stderr, "open failed: %d\n", status);
    return 1;
  }
  CHECK(VRNgetchannels(env, &res, &warn, &err, &logc) == 0);
  /* Must come before the bad calls below, whose message texts are looked up in captured. */
  CHECK(VRNaddfuncdest(env, err, NULL, collect) == 0);

  lp = VRNcreateprob(env, &status, "demo");
  CHECK(lp != NULL && status == 0);
  CHECK(VRNcopylpwnames(env, lp, 3, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, cn, rn) == 0);

  CHECK(VRNgetnumcols(env, lp) == 3);
  CHECK(VRNSgetnumrows(env, lp) == 3);
  CHECK(VRNLgetnumnz(env, lp) == 6);
  CHECK(VRNgetobjsen(env, lp) == 1);
  CHECK(VRNgetprobtype(env, lp) == 0);
  /* Compared byte for byte, so a value that was rescaled or rounded on its way through the problem
     fails. */
  CHECK(VRNgetobj(env, lp, v, 0, 2) == 0 && memcmp(v, obj, sizeof obj) == 0);
  CHECK(VRNgetrhs(env, lp, v, 0, 2) == 0 && memcmp(v, rhs, sizeof rhs) == 0);
  CHECK(VRNgetsense(env, lp, s, 0, 2) == 0 && memcmp(s, sense, 3) == 0);
  CHECK(VRNgetlb(env, lp, v, 0, 2) == 0 && v[0] == 0.0 && v[1] == -1e20 && v[2] == 2.0);
  CHECK(VRNgetub(env, lp, v, 0, 2) == 0 && v[0] == 10.0 && v[1] == 5.0 && v[2] == 1e20);
  CHECK(VRNgetrngval(env, lp, v, 0, 2) == 0 && v[2] == 5.0);
  CHECK(VRNgetcoef(env, lp, 1, 0, &a) == 0 && a == 250.0);
  /* Row 0 has no entry in column 1; an absent coefficient reads as zero with status 0. */
  CHECK(VRNgetcoef(env, lp, 0, 1, &a) == 0 && a == 0.0);

  /* Columns and rows: the row form is the transpose of the column form. */
  CHECK(VRNgetcols(env, lp, &nz, cb, ci, cv, 8, &surplus, 0, 2) == 0 && nz == 6 && surplus == 2);
  CHECK(VRNgetrows(env, lp, &nz, rb, ri, rv, 8, &surplus, 0, 2) == 0 && nz == 6);
  for (j = 0; j < 3; ++j) {
    /* The query returns starts only, so the last column has no successor to end it and takes the
       total of 6 entries. */
    int k, end = j < 2 ? cb[j + 1] : 6;
    for (k = cb[j]; k < end; ++k) {
      int q, row = ci[k], rend = row < 2 ? rb[row + 1] : 6, hit = 0;
      /* Scans the row for this column and value. The order of entries within a row is left open;
         with 6 entries on both sides, finding each one is enough. */
      for (q = rb[row]; q < rend; ++q)
        if (ri[q] == j && rv[q] == cv[k]) hit = 1;
      CHECK(hit);
    }
  }
  /* Starts count from the first returned entry, not from the whole matrix: columns 1 and 2 give 4
     entries, and column 2 begins at 2 although beg[2] is 4. */
  CHECK(VRNLgetcols(env, lp, &lnz, lcb, ci, cv, 8, &lsur, 1, 2) == 0 && lnz == 4 && lcb[1] == 2);
  /* Too little room: 1207 and the negative surplus, nothing printed for space 0. */
  CHECK(VRNgetcols(env, lp, &nz, cb, ci, cv, 0, &surplus, 0, 2) == 1207 && surplus == -6);
  /* Row 0 has two entries (columns 0 and 2), so room for one leaves a surplus of 1 - 2 = -1. */
  CHECK(VRNgetrows(env, lp, &nz, rb, ri, rv, 1, &surplus, 0, 0) == 1207 && surplus == -1);

  /* Names. */
  CHECK(VRNgetcolname(env, lp, names, store, sizeof store, &surplus, 0, 2) == 0);
  CHECK(strcmp(names[0], "x") == 0 && strcmp(names[2], "zzz") == 0);
  CHECK(VRNgetrowname(env, lp, names, store, 0, &surplus, 0, 2) == 1207 && surplus < 0);
  CHECK(VRNgetcolindex(env, lp, "yy", &idx) == 0 && idx == 1);
  CHECK(VRNgetrowindex(env, lp, "r2", &idx) == 0 && idx == 2);
  CHECK(VRNgetprobname(env, lp, buf, sizeof buf, &surplus) == 0 && strcmp(buf, "demo") == 0);

  /* Status texts. */
  CHECK(VRNgetstatstring(env, 102, buf) != NULL && strcmp(buf, "integer optimal, tolerance") == 0);
  /* A status number without a text gives a null pointer rather than an empty string. */
  CHECK(VRNgetstatstring(env, 7, buf) == NULL);

  /* Bad input: the status, its message, and the model stays. */
  captured[0] = '\0';
  CHECK(VRNgetobj(env, lp, v, -1, 3) == 1200);
  CHECK(strstr(captured, "'begin' value -1 is less than 0") != NULL);
  /* One call reports both bad ends of the range, so both lines are found in the same capture. */
  CHECK(strstr(captured, "'end' value 3 is greater than 2") != NULL);
  CHECK(VRNcopylp(env, lp, -1, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng) == 1003);
  CHECK(VRNcopylp(env, lp, 3, 3, 1, NULL, rhs, sense, beg, cnt, ind, val, lb, ub, rng) == 1004);
  CHECK(VRNgetobj(env, lp, NULL, 0, 2) == 1004);
  CHECK(VRNgetnumcols(env, lp) == 3);
  /* The refused loads above carried no names; finding "yy" shows that they did not clear the
     stored ones either. */
  CHECK(VRNgetcolindex(env, lp, "yy", &idx) == 0 && idx == 1);
  /* The duplicate entry below is looked for with the data check switched on. */
  CHECK(VRNsetintparam(env, VRN_PARAM_DATACHECK, 1) == 0);
  {
    /* Column 0 takes the first two entries, which now both name row 0. */
    static const int dup[] = {0, 0, 1, 2, 0, 2};
    CHECK(VRNcopylp(env, lp, 3, 3, 1, obj, rhs, sense, beg, cnt, dup, val, lb, ub, rng) == 1222);
  }
  CHECK(VRNsetintparam(env, VRN_PARAM_DATACHECK, 0) == 0);
  /* Had the duplicate matrix been stored, column 0 would have no entry in row 1 and this would not
     read 250. */
  CHECK(VRNgetcoef(env, lp, 1, 0, &a) == 0 && a == 250.0);

  /* No optimization ran: every solution read answers "no solution". */
  CHECK(VRNsolution(env, lp, &solstat, &a, v, NULL, NULL, NULL) == 1217);
  CHECK(VRNgetx(env, lp, v, 0, 2) == 1217);
  CHECK(VRNSgetpi(env, lp, v, 0, 2) == 1217);
  CHECK(VRNLgetslack(env, lp, v, 0, 2) == 1217);
  CHECK(VRNgetdj(env, lp, v, 0, 2) == 1217);
  CHECK(VRNgetobjval(env, lp, &a) == 1217);
  /* Unlike the reads above, this one succeeds without a solution and says so through its values:
     method -1 and zeros. */
  CHECK(VRNsolninfo(env, lp, &m, &t, &pf, &df) == 0 && m == -1 && t == 0 && pf == 0 && df == 0);
  /* Column 3 is past the end; the range error wins over "no solution" (1217). */
  CHECK(VRNgetx(env, lp, v, 0, 3) == 1200);

  /* Loading without names leaves the problem without names. */
  CHECK(VRNcopylp(env, lp, 3, 3, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, NULL) == 0);
  /* The sense changed from 1 to -1, so the second load really replaced the model. */
  CHECK(VRNgetobjsen(env, lp) == -1);
  CHECK(VRNgetcolname(env, lp, names, store, sizeof store, &surplus, 0, 0) != 0);

  CHECK(VRNfreeprob(env, &lp) == 0 && lp == NULL);
  CHECK(VRNcloseVIRNO(&env) == 0);
  return checks_result();
}
