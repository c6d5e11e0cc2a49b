/* The node LP a MIP callback is shown (VRNgetcallbacknodelp) belongs to the
 * search: a callback that frees it, deletes its rows or columns, flips its
 * objective sense, or swaps one of its rows for another makes VRNmipopt fail
 * with 1006 (the callback error), and the search never reads a freed or
 * reshaped node LP (the sanitizer build runs this program).  VRNfreeprob of
 * the node LP inside the callback answers 1006 and frees nothing.  After each
 * refused run the user's problem still solves, without callbacks, to the
 * optimum found here by enumeration.  The table runs every change from the
 * solve callback and the free also from the user-cut and branch callbacks,
 * with the callbacks seeing the presolved problem and the user's. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ctest_support.h"
#include "virnolib.h"

/* ---- the model ------------------------------------------------------------------
 * max 11x0 + 14x1 + 17x2 + 21x3 + 26x4 + 6x5
 *   r0: 13x0 + 17x1 + 19x2 + 23x3 + 29x4 + 7x5 <= 87.5
 *   r1:  5x0 + 11x1 -  3x2 +  7x3 +  2x4 + 9x5 <= 31.7
 *   r2:  2x0 -   x1 +  3x2        +   x4 - 2x5 >= -1
 * x0..x5 integer in [0, 5]. */
#define N 6
#define M 3
static const double obj[N] = {11, 14, 17, 21, 26, 6};
static const double rows[M][N] = {{13, 17, 19, 23, 29, 7}, {5, 11, -3, 7, 2, 9}, {2, -1, 3, 0, 1, -2}};
static const char senses[M] = {'L', 'L', 'G'};
static const double rhs[M] = {87.5, 31.7, -1};

/* The optimum over every integer point of [0, 5]^6. */
static double brute_force(void) {
  double best = -1e75, x[N];
  int code, i, j;
  for (code = 0; code < 46656; ++code) {
    int c = code, ok = 1;
    double z = 0;
    for (j = 0; j < N; ++j) {
      x[j] = c % 6;
      c /= 6;
      z += obj[j] * x[j];
    }
    for (i = 0; i < M && ok; ++i) {
      double a = 0;
      for (j = 0; j < N; ++j) a += rows[i][j] * x[j];
      ok = senses[i] == 'L' ? a <= rhs[i] + 1e-9 : a >= rhs[i] - 1e-9;
    }
    if (ok && z > best) best = z;
  }
  return best;
}

static VRNLPptr build(VRNENVptr env) {
  int status = 0, matbeg[N], matcnt[N], matind[N * M], k = 0, i, j;
  double matval[N * M], lb[N], ub[N];
  char ctype[N];
  VRNLPptr lp = VRNcreateprob(env, &status, "nodelp");
  if (!lp) return NULL;
  for (j = 0; j < N; ++j) {
    matbeg[j] = k;
    for (i = 0; i < M; ++i)
      if (rows[i][j] != 0) {
        matind[k] = i;
        matval[k++] = rows[i][j];
      }
    matcnt[j] = k - matbeg[j];
    lb[j] = 0;
    ub[j] = 5;
    ctype[j] = 'I';
  }
  if (VRNcopylp(env, lp, N, M, VRN_MAX, obj, rhs, senses, matbeg, matcnt, matind, matval, lb, ub, NULL) ||
      VRNcopyctype(env, lp, ctype)) {
    VRNfreeprob(env, &lp);
    return NULL;
  }
  return lp;
}

/* ---- the changes ------------------------------------------------------------------ */

enum change {
  C_FREE,          /* VRNfreeprob of the node LP */
  C_DELETE_ROWS,   /* every row deleted */
  C_FLIP_SENSE,    /* the objective sense flipped */
  C_DELETE_COL,    /* the last column deleted */
  C_SWAP_ROW       /* the first row deleted and a new one added: the same row count */
};
static const char *const change_names[] = {"free", "delete rows", "flip sense", "delete column", "swap row"};

enum where { W_SOLVE, W_USERCUT, W_BRANCH };
static const char *const where_names[] = {"solve", "user cut", "branch"};

static struct {
  enum change change;
  int calls;        /* callback calls that made the change */
  int free_status;  /* what VRNfreeprob answered */
  int kept;         /* the handle VRNfreeprob was given still names the node LP */
} R;

/* Makes the change on the node LP once per run. */
static void meddle(VRNCENVptr env, void *cbdata, int w) {
  VRNLPptr nodelp = NULL, handle;
  int n;
  if (R.calls > 0 || VRNgetcallbacknodelp(env, cbdata, w, &nodelp) || !nodelp) return;
  ++R.calls;
  switch (R.change) {
    case C_FREE:
      handle = nodelp;
      R.free_status = VRNfreeprob(env, &handle);
      R.kept = handle == nodelp;
      break;
    case C_DELETE_ROWS: CHECK(VRNdelrows(env, nodelp, 0, VRNgetnumrows(env, nodelp) - 1) == 0); break;
    case C_FLIP_SENSE: CHECK(VRNchgobjsen(env, nodelp, VRNgetobjsen(env, nodelp) == VRN_MAX ? VRN_MIN : VRN_MAX) == 0); break;
    case C_DELETE_COL:
      n = VRNgetnumcols(env, nodelp);
      CHECK(VRNdelcols(env, nodelp, n - 1, n - 1) == 0);
      break;
    case C_SWAP_ROW: {
      const double r = 1e6, v = 1;
      const char le = 'L';
      const int beg = 0, col = 0;
      CHECK(VRNdelrows(env, nodelp, 0, 0) == 0);
      CHECK(VRNaddrows(env, nodelp, 0, 1, 1, &r, &le, &beg, &col, &v, NULL, NULL) == 0);
      break;
    }
  }
}

static int solve_cb(VRNCENVptr env, void *cbdata, int w, void *h, int *action) {
  (void)h;
  (void)action;
  meddle(env, cbdata, w);
  return 0;
}

static int cut_cb(VRNCENVptr env, void *cbdata, int w, void *h, int *action) {
  (void)h;
  (void)action;
  meddle(env, cbdata, w);
  return 0;
}

static int branch_cb(VRNCENVptr env, void *cbdata, int w, void *h, int brtype, int sos, int nodecnt, int bdcnt,
                     const int *nodebeg, const int *ind, const char *lu, const double *bd, const double *nodeest,
                     int *action) {
  (void)h; (void)brtype; (void)sos; (void)nodecnt; (void)bdcnt; (void)nodebeg; (void)ind; (void)lu; (void)bd;
  (void)nodeest;
  (void)action;
  meddle(env, cbdata, w);
  return 0;
}

static void run(enum where where, enum change change, int redlp, double optimum) {
  VRNENVptr env = open_branching_env(redlp);
  VRNLPptr lp = env ? build(env) : NULL;
  double z = 0;
  int st;
  CHECK(lp != NULL);
  if (!lp) return;
  memset(&R, 0, sizeof R);
  R.change = change;
  if (where == W_SOLVE) CHECK(VRNsetsolvecallbackfunc(env, solve_cb, NULL) == 0);
  if (where == W_USERCUT) CHECK(VRNsetusercutcallbackfunc(env, cut_cb, NULL) == 0);
  if (where == W_BRANCH) CHECK(VRNsetbranchcallbackfunc(env, branch_cb, NULL) == 0);
  st = VRNmipopt(env, lp);
  if (R.calls != 1 || st != 1006 || (change == C_FREE && (R.free_status != 1006 || !R.kept))) {
    fprintf(stderr, "%s callback, %s, MIPCBREDLP %d: %d calls, optimize %d, free %d, handle kept %d\n",
            where_names[where], change_names[change], redlp, R.calls, st, R.free_status, R.kept);
    ++failures;
  }
  /* The user's problem is as it was: without callbacks it solves to the optimum. */
  CHECK(VRNsetsolvecallbackfunc(env, NULL, NULL) == 0);
  CHECK(VRNsetusercutcallbackfunc(env, NULL, NULL) == 0);
  CHECK(VRNsetbranchcallbackfunc(env, NULL, NULL) == 0);
  CHECK(VRNgetnumrows(env, lp) == M && VRNgetnumcols(env, lp) == N && VRNgetobjsen(env, lp) == VRN_MAX);
  CHECK(VRNmipopt(env, lp) == 0);
  CHECK(VRNgetobjval(env, lp, &z) == 0 && fabs(z - optimum) < 1e-6);
  CHECK(VRNfreeprob(env, &lp) == 0 && lp == NULL);
  VRNcloseVIRNO(&env);
}

int main(void) {
  const double optimum = brute_force();
  static const struct {
    enum where where;
    enum change change;
  } cases[] = {{W_SOLVE, C_FREE},         {W_USERCUT, C_FREE},     {W_BRANCH, C_FREE},
               {W_SOLVE, C_DELETE_ROWS},  {W_SOLVE, C_FLIP_SENSE}, {W_SOLVE, C_DELETE_COL},
               {W_SOLVE, C_SWAP_ROW},     {W_USERCUT, C_SWAP_ROW}, {W_BRANCH, C_DELETE_ROWS}};
  size_t c;
  int redlp;
  CHECK(optimum > 0);
  for (redlp = 1; redlp >= 0; --redlp)
    for (c = 0; c < sizeof cases / sizeof cases[0]; ++c) run(cases[c].where, cases[c].change, redlp, optimum);
  /* Freeing a problem outside any callback still works (the node LP's hold ended). */
  {
    VRNENVptr env = open_branching_env(1);
    VRNLPptr lp = build(env);
    CHECK(lp != NULL && VRNfreeprob(env, &lp) == 0 && lp == NULL);
    VRNcloseVIRNO(&env);
  }
  return checks_result();
}
