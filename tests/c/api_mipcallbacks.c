/* The MIP callbacks driven from C through the public header: one table runs
 * every callback kind (branch, branch without solution, node, heuristic,
 * incumbent, solve, delete node, user cut, lazy constraint, informational) on
 * a small integer program, once with the callbacks seeing the presolved
 * problem (VRN_PARAM_MIPCBREDLP 1) and once the user's problem (0).  The
 * callbacks check what they are shown against values derived here (the
 * model's own rows, the brute-force optimum), and the runs must end at that
 * optimum.  A second table drives the refusals of the protocol, and a branch
 * callback that splits nodes on a row over two columns reaches the optimum
 * with every child's row holding at its nodes. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ctest_support.h"
#include "virnolib.h"

/* ---- the model ------------------------------------------------------------------
 * max 11x0 + 14x1 + 17x2 + 21x3 + 26x4 + 6x5 + 2x6
 *   r0: 13x0 + 17x1 + 19x2 + 23x3 + 29x4 + 7x5 + x6 <= 87.5
 *   r1:  5x0 + 11x1 -  3x2 +  7x3 +  2x4 + 9x5      <= 31.7
 *   r2:  2x0 -   x1 +  3x2        +   x4 - 2x5      >= -1
 * x0..x5 integer in [0, 5], x6 integer fixed at 1 (presolve removes it).
 * The lazy row x_LAZY_COL <= LAZY_RHS cuts the optimum off. */
#define N 7
#define M 3
static const double obj[N] = {11, 14, 17, 21, 26, 6, 2};
static const double rows[M][N] = {{13, 17, 19, 23, 29, 7, 1}, {5, 11, -3, 7, 2, 9, 0}, {2, -1, 3, 0, 1, -2, 0}};
static const char senses[M] = {'L', 'L', 'G'};
static const double rhs[M] = {87.5, 31.7, -1};
static const double lb[N] = {0, 0, 0, 0, 0, 0, 1};
static const double ub[N] = {5, 5, 5, 5, 5, 5, 1};
#define LAZY_COL 2
#define LAZY_RHS 2.0

static int row_ok(const double *x, int i, double tol) {
  double a = 0;
  int j;
  for (j = 0; j < N; ++j) a += rows[i][j] * x[j];
  return senses[i] == 'L' ? a <= rhs[i] + tol : a >= rhs[i] - tol;
}

/* x feasible for the model (columns integral within 1e-5, rows within 1e-6,
 * bounds), and for the lazy row when asked. */
static int feasible(const double *x, int with_lazy) {
  int i, j;
  for (j = 0; j < N; ++j) {
    if (fabs(x[j] - floor(x[j] + 0.5)) > 1e-5) return 0;
    if (x[j] < lb[j] - 1e-6 || x[j] > ub[j] + 1e-6) return 0;
  }
  for (i = 0; i < M; ++i)
    if (!row_ok(x, i, 1e-6)) return 0;
  if (with_lazy && x[LAZY_COL] > LAZY_RHS + 1e-6) return 0;
  return 1;
}

static double value_of(const double *x) {
  double z = 0;
  int j;
  for (j = 0; j < N; ++j) z += obj[j] * x[j];
  return z;
}

/* The best value below `below` over every integer point, by enumeration; its
 * point in *best_x when asked. */
static double best_below(int with_lazy, double below, double *best_x) {
  double best = -1e75, x[N];
  int code, j;
  for (code = 0; code < 46656; ++code) {
    int c = code;
    for (j = 0; j < 6; ++j) {
      x[j] = c % 6;
      c /= 6;
    }
    x[6] = 1;
    if (feasible(x, with_lazy) && value_of(x) < below && value_of(x) > best) {
      best = value_of(x);
      if (best_x) memcpy(best_x, x, sizeof x);
    }
  }
  return best;
}

/* The optimum. */
static double brute_force(int with_lazy, double *best_x) { return best_below(with_lazy, 1e75, best_x); }

/* The best value of the model below its optimum's. */
static double second_best(void) { return best_below(0, brute_force(0, NULL) - 1e-6, NULL); }

static VRNLPptr build(VRNENVptr env) {
  int status = 0, matbeg[N], matcnt[N], matind[N * M], k = 0, i, j;
  double matval[N * M];
  char ctype[N];
  VRNLPptr lp = VRNcreateprob(env, &status, "cbmodel");
  if (!lp) return NULL;
  for (j = 0; j < N; ++j) {
    matbeg[j] = k;
    for (i = 0; i < M; ++i)
      if (rows[i][j] != 0) {
        matind[k] = i;
        matval[k++] = rows[i][j];
      }
    matcnt[j] = k - matbeg[j];
    ctype[j] = 'I';
  }
  if (VRNcopylp(env, lp, N, M, VRN_MAX, obj, rhs, senses, matbeg, matcnt, matind, matval, lb, ub, NULL) ||
      VRNcopyctype(env, lp, ctype)) {
    VRNfreeprob(env, &lp);
    return NULL;
  }
  return lp;
}

/* ---- the run and its callbacks ------------------------------------------------------ */

enum kind {
  K_BRANCH_REBUILD,   /* branch: the engine's children made again (kept, with handles) */
  K_BRANCH_OWN,       /* branch: the callback's own split (replaces the engine's) */
  K_BRANCH_NOSOLN,    /* branch without solution: never called when every node LP is optimal */
  K_NODE,             /* node: every second call chooses the last queue node */
  K_HEURISTIC,        /* heuristic: the optimum offered at the first call (with the incumbent callback) */
  K_HEURISTIC_BAD,    /* heuristic: the node LP's bounds changed, an infeasible point offered for checking */
  K_INCUMBENT,        /* incumbent: every node candidate (111) checked */
  K_MIPSTART,         /* incumbent: a MIP start at the optimum is the first candidate (119) */
  K_MIPSTART_SUBMIP,  /* incumbent: a partial SolveMIP start, solved as a sub-MIP, gives the first candidate (119) */
  K_REJECT,           /* incumbent: every candidate at the optimum's value rejected */
  K_SOLVE,            /* solve: the callback solves the node LP itself */
  K_DELETENODE,       /* delete node: each call matches a node the branch callback made */
  K_USERCUT,          /* user cut: a valid rounded row added */
  K_LAZY,             /* lazy constraint: the row x_LAZY_COL <= LAZY_RHS */
  K_LAZY_MIPSTART,    /* lazy constraint: as K_LAZY, with a partial SolveMIP start whose candidates read source 119 */
  K_INFO,             /* informational */
  K_COUNT
};
static const char *const kind_names[K_COUNT] = {"branch(rebuild)", "branch(own)", "branch-nosoln", "node",
                                                 "heuristic", "heuristic(bad)", "incumbent", "mipstart",
                                                 "mipstart(submip)", "reject", "solve", "deletenode", "usercut",
                                                 "lazy", "lazy(mipstart)", "info"};

#define MAXMADE 4096
struct run {
  int kind, redlp;
  VRNLPptr lp;             /* the user's problem */
  int calls;               /* calls of the callback under test */
  int seen[20];            /* calls per where-from 100..119 */
  int first_incumbent_w;   /* where-from of the first incumbent-callback call, 0 none */
  int handles_seen;        /* branch calls whose node carried one of the made handles */
  int made;                /* user branches made */
  long long made_seq[MAXMADE];
  int deleted[MAXMADE];    /* delete-node calls per made branch */
  int foreign_deletes;     /* delete-node calls with a handle not made here */
  int refusal;             /* refusals tested: the status each gave */
  int third_branch, setdelete_in_run, nodestat_from_branch, nodex_from_node, index_beyond;
  int bad_index, bad_index_low, bad_kind;   /* statuses of refused user branches */
  int handle_set, handle_read;              /* node user handles set and read back in the node callback */
  long long last_nodecount;
  double offered;          /* objective of the solution the heuristic callback offered */
  int start_source;        /* lazy calls whose candidate came from a MIP start (source 119) */
};
static struct run R;

static void note(int w) {
  if (w >= 100 && w < 120) ++R.seen[w - 100];
}

/* The columns of the space the callback sees. */
static int seen_cols(VRNCENVptr env, void *cbdata, int w) {
  VRNCLPptr p = NULL;
  if (VRNgetcallbacklp(env, cbdata, w, &p) || !p) return -1;
  return VRNgetnumcols(env, p);
}

/* x of the space seen as a point of the model's columns. */
static int to_model(VRNCENVptr env, const double *x, int n, double *xo) {
  if (!R.redlp || n == N) {
    if (n != N) return 1;
    memcpy(xo, x, sizeof(double) * N);
    return 0;
  }
  return VRNuncrushx(env, R.lp, xo, x);
}

/* A row over the model's columns as a row of the space seen: *len entries, rhs
 * moved by the constant of the presolved form. */
static int row_in_space(VRNCENVptr env, int n, int len, const int *ind, const double *val, double *r, int *plen,
                        int *pind, double *pval) {
  double offset = 0;
  if (!R.redlp || n == N) {
    memcpy(pind, ind, sizeof(int) * (size_t)len);
    memcpy(pval, val, sizeof(double) * (size_t)len);
    *plen = len;
    return 0;
  }
  if (VRNcrushform(env, R.lp, len, ind, val, plen, &offset, pind, pval)) return 1;
  *r -= offset;
  return 0;
}

static int incumbent_cb(VRNCENVptr env, void *cbdata, int w, void *h, double objval, double *x, int *isfeas,
                        int *action) {
  double xo[N];
  int n = seen_cols(env, cbdata, w);
  (void)h;
  note(w);
  if (!R.first_incumbent_w) R.first_incumbent_w = w;
  if (R.kind == K_INCUMBENT || R.kind == K_MIPSTART || R.kind == K_MIPSTART_SUBMIP || R.kind == K_REJECT) ++R.calls;
  CHECK(w == 111 || w == 117 || w == 118 || w == 119);
  CHECK(*isfeas == 1 && *action == 0);
  CHECK(n > 0 && to_model(env, x, n, xo) == 0);
  /* The candidate is a point of the model, at the objective shown, never
   * better than the optimum. */
  CHECK(feasible(xo, 0));
  CHECK(fabs(objval - value_of(xo)) < 1e-6);
  CHECK(objval <= brute_force(0, NULL) + 1e-6);
  if (R.kind == K_REJECT && fabs(objval - brute_force(0, NULL)) < 1e-6) {
    *isfeas = 0;
    ++R.made;   /* rejections */
  }
  {
    /* The incumbent so far, when there is one: a point of the model at the best integer value. */
    int has = 0;
    double best = 0, xi[64], xm[N];
    CHECK(VRNgetcallbackinfo(env, cbdata, w, VRN_CALLBACK_INFO_MIP_FEAS, &has) == 0);
    if (has && n <= 64) {
      CHECK(VRNgetcallbackinfo(env, cbdata, w, VRN_CALLBACK_INFO_BEST_INTEGER, &best) == 0);
      CHECK(VRNgetcallbackincumbent(env, cbdata, w, xi, 0, n - 1) == 0 && to_model(env, xi, n, xm) == 0);
      CHECK(feasible(xm, 0) && fabs(value_of(xm) - best) < 1e-6);
    } else if (!has) {
      CHECK(VRNgetcallbackincumbent(env, cbdata, w, xi, 0, 0) == 1217);
    }
  }
  return 0;
}

static int heuristic_cb(VRNCENVptr env, void *cbdata, int w, void *h, double *objval, double *x, int *checkfeas,
                        int *action) {
  int n = seen_cols(env, cbdata, w), j;
  double nodex[64], xopt[N], node_obj = 0;
  (void)h;
  note(w);
  ++R.calls;
  CHECK(w == 104 && n > 0 && n <= 64);
  /* What the callback is shown is the node LP's solution. */
  CHECK(VRNgetcallbacknodex(env, cbdata, w, nodex, 0, n - 1) == 0);
  CHECK(VRNgetcallbacknodeobjval(env, cbdata, w, &node_obj) == 0);
  for (j = 0; j < n; ++j) CHECK(fabs(nodex[j] - x[j]) < 1e-9);
  CHECK(fabs(*objval - node_obj) < 1e-9);
  /* The objective shown is the user's (a maximisation): the model's value at
   * the point shown, presolved or not. */
  {
    double xo[N];
    CHECK(to_model(env, x, n, xo) == 0 && fabs(*objval - value_of(xo)) < 1e-6);
  }
  if (R.kind == K_HEURISTIC_BAD) {
    /* Tightened bounds of the node LP must not outlive the call; a point
     * outside the model's bounds, offered for checking, is dropped. */
    VRNLPptr nodelp = NULL;
    int cols[2] = {0, 1};
    char kinds[2] = {'U', 'U'};
    double zeros[2] = {0, 0};
    CHECK(VRNgetcallbacknodelp(env, cbdata, w, &nodelp) == 0 && nodelp != NULL);
    if (nodelp) CHECK(VRNchgbds(env, nodelp, 2, cols, kinds, zeros) == 0);
    for (j = 0; j < n; ++j) x[j] = 5;
    *objval = 1e6;
    *checkfeas = 1;
    *action = VRN_CALLBACK_SET;
    return 0;
  }
  if (R.calls == 1) {
    /* The optimum, in the columns seen. */
    const double z = brute_force(0, xopt);
    if (n == N) memcpy(x, xopt, sizeof xopt);
    else CHECK(VRNcrushx(env, R.lp, xopt, x) == 0);
    *objval = z;
    *checkfeas = 1;
    *action = VRN_CALLBACK_SET;
    R.offered = z;
  }
  return 0;
}

/* The shown children of a column dichotomy: two children, one bounding the
 * branching column from above at an integer and the other from below at that
 * integer plus one; and what the node queries answer about the node LP's
 * solution. */
static void check_shown(VRNCENVptr env, void *cbdata, int w, int n, int brtype, int nodecnt, int bdcnt,
                        const int *nodebeg, const int *ind, const char *lu, const double *bd) {
  double x[64], nlb[64], nub[64], glb[64], gub[64], down, up;
  /* The space seen: six columns of the presolved problem, or the model's seven. */
  CHECK(n == (R.redlp ? N - 1 : N));
  int feas[64], j, q, depth = -1;
  char t[64];
  CHECK(brtype == '0' && nodecnt == 2 && bdcnt >= 2 && nodebeg[0] == 0 && nodebeg[1] >= 1);
  if (nodecnt != 2 || bdcnt < 2 || n > 64 || n <= 0) return;
  j = ind[0];
  CHECK(j >= 0 && j < n && ind[nodebeg[1]] == j && lu[0] != lu[nodebeg[1]]);
  if (j < 0 || j >= n) return;
  down = lu[0] == 'U' ? bd[0] : bd[nodebeg[1]];
  up = lu[0] == 'U' ? bd[nodebeg[1]] : bd[0];
  CHECK(up == down + 1 && down == floor(down));
  CHECK(VRNgetcallbacknodex(env, cbdata, w, x, 0, n - 1) == 0);
  CHECK(VRNgetcallbacknodeintfeas(env, cbdata, w, feas, 0, n - 1) == 0);
  CHECK(VRNgetcallbacknodelb(env, cbdata, w, nlb, 0, n - 1) == 0 &&
        VRNgetcallbacknodeub(env, cbdata, w, nub, 0, n - 1) == 0);
  CHECK(VRNgetcallbackgloballb(env, cbdata, w, glb, 0, n - 1) == 0 &&
        VRNgetcallbackglobalub(env, cbdata, w, gub, 0, n - 1) == 0);
  CHECK(VRNgetcallbackctype(env, cbdata, w, t, 0, n - 1) == 0);
  for (q = 0; q < n; ++q) {
    /* Integer bounds at the node hold the LP point rounded; they lie within the global ones. */
    CHECK(t[q] == 'I');
    CHECK(glb[q] <= nlb[q] && nub[q] <= gub[q] && nlb[q] <= nub[q]);
    CHECK(nlb[q] <= ceil(x[q] - 1e-9) && floor(x[q] + 1e-9) <= nub[q]);
    /* The fixed column is one presolve removes: implied integral in the user's space. */
    if (!R.redlp && q == 6) CHECK(feas[q] == VRN_IMPLIED_INTEGER_FEASIBLE);
    else CHECK(feas[q] == (fabs(x[q] - floor(x[q] + 0.5)) > 1e-5 ? VRN_INTEGER_INFEASIBLE : VRN_INTEGER_FEASIBLE));
  }
  CHECK(VRNgetcallbacknodeinfo(env, cbdata, w, 0, VRN_CALLBACK_INFO_NODE_DEPTH, &depth) == 0 && depth >= 0);
}

static int made_index(const void *h) {
  const int *p = (const int *)h;
  return p >= R.deleted && p < R.deleted + MAXMADE ? (int)(p - R.deleted) : -1;
}

static void deletenode_cb(VRNCENVptr env, int w, void *h, int seqnum, void *handle) {
  int k = made_index(handle);
  (void)env;
  (void)h;
  note(w);
  if (R.kind == K_DELETENODE) ++R.calls;
  CHECK(w == 112);
  if (!handle) return;
  if (k < 0 || R.made_seq[k] != seqnum) {
    ++R.foreign_deletes;
    return;
  }
  ++R.deleted[k];
}

static int branch_cb(VRNCENVptr env, void *cbdata, int w, void *h, int brtype, int sos, int nodecnt, int bdcnt,
                     const int *nodebeg, const int *ind, const char *lu, const double *bd, const double *nodeest,
                     int *action) {
  int n = seen_cols(env, cbdata, w), k, st, seq = -1, stat = 0;
  void *uh = NULL;
  (void)h;
  (void)sos;
  note(w);
  ++R.calls;
  if (R.kind == K_BRANCH_NOSOLN) {
    CHECK(w == 113);
    return 0;
  }
  CHECK(w == 102);
  check_shown(env, cbdata, w, n, brtype, nodecnt, bdcnt, nodebeg, ind, lu, bd);
  if (VRNgetcallbacknodeinfo(env, cbdata, w, 0, VRN_CALLBACK_INFO_NODE_USERHANDLE, &uh) == 0 && made_index(uh) >= 0)
    ++R.handles_seen;
  if (R.calls == 1) {
    int zero = -1, prio[64], dir[64], q, sosnum = -1, depth = -1, sdepth = -2, bad = n;
    double up[64], down[64];
    char kind = 'X';
    /* Bounds on a column outside the space, or of an unknown kind, make no branch. */
    R.bad_index = VRNbranchcallbackbranchbds(env, cbdata, w, 1, &bad, lu, bd, 0, NULL, &seq);
    bad = -1;
    R.bad_index_low = VRNbranchcallbackbranchbds(env, cbdata, w, 1, &bad, lu, bd, 0, NULL, &seq);
    R.bad_kind = VRNbranchcallbackbranchbds(env, cbdata, w, 1, ind, &kind, bd, 0, NULL, &seq);
    /* No priority order: zeros; pseudocosts are estimates of a unit move, never negative. */
    CHECK(n <= 64 && VRNgetcallbackorder(env, cbdata, w, prio, dir, 0, n - 1) == 0);
    CHECK(VRNgetcallbackpseudocosts(env, cbdata, w, up, down, 0, n - 1) == 0);
    for (q = 0; q < n; ++q) {
      zero |= prio[q] | dir[q];
      CHECK(up[q] >= 0 && down[q] >= 0);
    }
    CHECK(zero == -1);
    CHECK(VRNgetcallbacksosinfo(env, cbdata, w, 5, 0, VRN_CALLBACK_INFO_SOS_NUM, &sosnum) == 0 && sosnum == 0);
    /* The node by its sequence number is the node by its index. */
    {
      int sq = -1;
      CHECK(VRNgetcallbacknodeinfo(env, cbdata, w, 0, VRN_CALLBACK_INFO_NODE_SEQNUM, &sq) == 0);
      CHECK(VRNgetcallbacknodeinfo(env, cbdata, w, 0, VRN_CALLBACK_INFO_NODE_DEPTH, &depth) == 0);
      CHECK(VRNgetcallbackseqinfo(env, cbdata, w, sq, VRN_CALLBACK_INFO_NODE_DEPTH, &sdepth) == 0 && sdepth == depth);
      /* Outside the node callback only index 0 names a node. */
      CHECK(VRNgetcallbacknodeinfo(env, cbdata, w, 1, VRN_CALLBACK_INFO_NODE_DEPTH, &depth) == 1003);
    }
  }
  /* A query outside its where-from set. */
  if (R.calls == 1) {
    R.nodestat_from_branch = VRNgetcallbacknodestat(env, cbdata, w, &stat);
    /* A new delete-node callback while the run holds nodes of the old one. */
    R.setdelete_in_run = VRNsetdeletenodecallbackfunc((VRNENVptr)env, deletenode_cb, &R.made);
  }
  if (nodecnt != 2 || R.made + 2 >= MAXMADE) return 0;
  if (R.kind == K_BRANCH_REBUILD || R.kind == K_DELETENODE) {
    /* The engine's two children again, bounds in reverse order. */
    for (k = 0; k < 2; ++k) {
      const int b = nodebeg[k], e = k + 1 < nodecnt ? nodebeg[k + 1] : bdcnt;
      int ri[16], q;
      char rl[16];
      double rb[16];
      for (q = 0; q < e - b && q < 16; ++q) {
        ri[q] = ind[e - 1 - q];
        rl[q] = lu[e - 1 - q];
        rb[q] = bd[e - 1 - q];
      }
      st = VRNbranchcallbackbranchbds(env, cbdata, w, e - b, ri, rl, rb, nodeest[k], &R.deleted[R.made], &seq);
      CHECK(st == 0 && seq >= 0);
      R.made_seq[R.made++] = seq;
    }
    /* At most two branches. */
    R.third_branch = VRNbranchcallbackbranchbds(env, cbdata, w, 1, ind, lu, bd, 0, NULL, &seq);
    *action = VRN_CALLBACK_SET;
    return 0;
  }
  if (R.kind == K_BRANCH_OWN) {
    /* The callback's own split on the first column it finds fractional. */
    double x[64];
    int j, f = -1;
    if (n > 64 || VRNgetcallbacknodex(env, cbdata, w, x, 0, n - 1)) return 0;
    for (j = n - 1; j >= 0 && f < 0; --j) {
      int feas = 0;
      if (VRNgetcallbacknodeintfeas(env, cbdata, w, &feas, j, j) == 0 && feas == VRN_INTEGER_INFEASIBLE) f = j;
    }
    CHECK(f >= 0);
    if (f < 0) return 0;
    {
      const char up = 'L', down = 'U';
      const double lo = floor(x[f]) + 1, hi = floor(x[f]);
      /* The up side as a one-column constraint (it becomes the bound), the
       * down side as a bound. */
      const int beg = 0;
      const double one = 1.0;
      const char ge = 'G';
      (void)up;
      CHECK(VRNbranchcallbackbranchconstraints(env, cbdata, w, 1, 1, &lo, &ge, &beg, &f, &one, 0.0, NULL, &seq) == 0);
      CHECK(VRNbranchcallbackbranchbds(env, cbdata, w, 1, &f, &down, &hi, 0.0, NULL, &seq) == 0);
    }
    *action = VRN_CALLBACK_SET;
  }
  return 0;
}

static int node_cb(VRNCENVptr env, void *cbdata, int w, void *h, int *nodeindex, int *action) {
  int seq = -1, depth = -1, dummy = 0;
  double x[N];
  (void)h;
  note(w);
  ++R.calls;
  CHECK(w == 103 && *nodeindex >= 0);
  /* Index 0 is the engine's choice; one past the listed node and the queue names none. */
  CHECK(VRNgetcallbacknodeinfo(env, cbdata, w, 0, VRN_CALLBACK_INFO_NODE_SEQNUM, &seq) == 0 && seq >= 0);
  CHECK(VRNgetcallbacknodeinfo(env, cbdata, w, 0, VRN_CALLBACK_INFO_NODE_DEPTH, &depth) == 0 && depth >= 1);
  R.index_beyond = VRNgetcallbacknodeinfo(env, cbdata, w, *nodeindex + 1, VRN_CALLBACK_INFO_NODE_SEQNUM, &dummy);
  {
    /* A handle on the engine's node reads back, and a second one returns the first. */
    void *old = &old, *got = NULL;
    CHECK(VRNcallbacksetnodeuserhandle(env, cbdata, w, 0, &R.handle_set, &old) == 0);
    CHECK(VRNgetcallbacknodeinfo(env, cbdata, w, 0, VRN_CALLBACK_INFO_NODE_USERHANDLE, &got) == 0);
    if (got == &R.handle_set) ++R.handle_read;
    CHECK(VRNcallbacksetnodeuserhandle(env, cbdata, w, 0, NULL, &old) == 0 && old == &R.handle_set);
    CHECK(VRNcallbacksetnodeuserhandle(env, cbdata, w, -1, NULL, &old) == 1003);
  }
  R.nodex_from_node = VRNgetcallbacknodex(env, cbdata, w, x, 0, 0);
  if (R.calls % 2 == 0 && *nodeindex > 0) {
    /* The last node of the queue (index listed + queue - 1). */
    *action = VRN_CALLBACK_SET;
  }
  return 0;
}

static int solve_cb(VRNCENVptr env, void *cbdata, int w, void *h, int *action) {
  VRNLPptr nodelp = NULL;
  (void)h;
  note(w);
  ++R.calls;
  CHECK(w == 105);
  CHECK(VRNgetcallbacknodelp(env, cbdata, w, &nodelp) == 0 && nodelp != NULL);
  if (nodelp && VRNdualopt(env, nodelp) == 0) *action = VRN_CALLBACK_SET;
  return 0;
}

static int cut_cb(VRNCENVptr env, void *cbdata, int w, void *h, int *action) {
  int n = seen_cols(env, cbdata, w), plen = 0, pind[N], ind[N], j, stat = 0, src = 0;
  double pval[N], val[N], r, x[64];
  (void)h;
  note(w);
  ++R.calls;
  CHECK(n > 0 && n <= 64);
  if (R.kind == K_USERCUT) {
    CHECK(w == 106 || w == 114);
    CHECK(VRNgetcallbacknodestat(env, cbdata, w, &stat) == 0 && stat == 1);
    /* r0 rounded: its coefficients and columns are integral. */
    for (j = 0; j < N; ++j) {
      ind[j] = j;
      val[j] = rows[0][j];
    }
    r = floor(rhs[0]);
    CHECK(row_in_space(env, n, N, ind, val, &r, &plen, pind, pval) == 0);
    CHECK(VRNcutcallbackadd(env, cbdata, w, plen, r, 'L', pind, pval, VRN_USECUT_PURGE) == 0);
    return 0;
  }
  /* The lazy row, when the candidate violates it. */
  CHECK(w == 115 || w == 116);
  CHECK(VRNgetcallbacknodeinfo(env, cbdata, w, 0, VRN_CALLBACK_INFO_LAZY_SOURCE, &src) == 0);
  CHECK(w != 115 || src == 111 || src == 117 || src == 119);
  if (w == 115 && src == 119) ++R.start_source;
  /* Filtered rows are user cuts only. */
  R.refusal = VRNcutcallbackadd(env, cbdata, w, 0, 0, 'L', ind, val, VRN_USECUT_FILTER);
  if (VRNgetcallbacknodex(env, cbdata, w, x, 0, n - 1)) return 0;
  {
    double xo[N];
    if (w == 115 && to_model(env, x, n, xo) == 0 && xo[LAZY_COL] > LAZY_RHS + 1e-6) {
      ind[0] = LAZY_COL;
      val[0] = 1;
      r = LAZY_RHS;
      CHECK(row_in_space(env, n, 1, ind, val, &r, &plen, pind, pval) == 0);
      CHECK(VRNcutcallbackadd(env, cbdata, w, plen, r, 'L', pind, pval, VRN_USECUT_FORCE) == 0);
    }
  }
  *action = 0;
  return 0;
}

static int info_cb(VRNCENVptr env, void *cbdata, int w, void *h) {
  int nodes = -1, feas = -1;
  (void)h;
  note(w);
  ++R.calls;
  CHECK(w == 101);
  CHECK(VRNgetcallbackinfo(env, cbdata, w, VRN_CALLBACK_INFO_NODE_COUNT, &nodes) == 0);
  CHECK(nodes >= R.last_nodecount);
  R.last_nodecount = nodes;
  CHECK(VRNgetcallbackinfo(env, cbdata, w, VRN_CALLBACK_INFO_MIP_FEAS, &feas) == 0 && (feas == 0 || feas == 1));
  /* Nothing may change while an informational callback runs. */
  CHECK(VRNsetintparam((VRNENVptr)env, VRN_PARAM_MIPDISPLAY, 0) == 1804);
  return 0;
}

/* Installs the callbacks of a kind. */
static void install(VRNENVptr env, int kind) {
  switch (kind) {
    case K_BRANCH_REBUILD:
    case K_BRANCH_OWN: CHECK(VRNsetbranchcallbackfunc(env, branch_cb, &R) == 0); break;
    case K_BRANCH_NOSOLN: CHECK(VRNsetbranchnosolncallbackfunc(env, branch_cb, &R) == 0); break;
    case K_NODE: CHECK(VRNsetnodecallbackfunc(env, node_cb, &R) == 0); break;
    case K_HEURISTIC:
    case K_HEURISTIC_BAD:
      CHECK(VRNsetheuristiccallbackfunc(env, heuristic_cb, &R) == 0);
      CHECK(VRNsetincumbentcallbackfunc(env, incumbent_cb, &R) == 0);
      break;
    case K_INCUMBENT:
    case K_MIPSTART:
    case K_MIPSTART_SUBMIP:
    case K_REJECT: CHECK(VRNsetincumbentcallbackfunc(env, incumbent_cb, &R) == 0); break;
    case K_SOLVE: CHECK(VRNsetsolvecallbackfunc(env, solve_cb, &R) == 0); break;
    case K_DELETENODE:
      CHECK(VRNsetdeletenodecallbackfunc(env, deletenode_cb, &R) == 0);
      CHECK(VRNsetbranchcallbackfunc(env, branch_cb, &R) == 0);
      break;
    case K_USERCUT: CHECK(VRNsetusercutcallbackfunc(env, cut_cb, &R) == 0); break;
    case K_LAZY:
    case K_LAZY_MIPSTART: CHECK(VRNsetlazyconstraintcallbackfunc(env, cut_cb, &R) == 0); break;
    case K_INFO: CHECK(VRNsetinfocallbackfunc(env, info_cb, &R) == 0); break;
    default: break;
  }
}

/* The where-from codes a kind's callbacks may see. */
static int wherefrom_allowed(int kind, int w) {
  switch (kind) {
    case K_BRANCH_REBUILD:
    case K_BRANCH_OWN: return w == 102;
    case K_BRANCH_NOSOLN: return w == 113;
    case K_NODE: return w == 103;
    case K_HEURISTIC: return w == 104 || w == 118 || w == 111 || w == 117;
    case K_HEURISTIC_BAD: return w == 104 || w == 111 || w == 117;
    case K_INCUMBENT: return w == 111 || w == 117;
    case K_MIPSTART:
    case K_MIPSTART_SUBMIP: return w == 111 || w == 117 || w == 119;
    case K_REJECT: return w == 111 || w == 117;
    case K_SOLVE: return w == 105;
    case K_DELETENODE: return w == 112 || w == 102;
    case K_USERCUT: return w == 106 || w == 114;
    case K_LAZY:
    case K_LAZY_MIPSTART: return w == 115 || w == 116;
    case K_INFO: return w == 101;
    default: return 0;
  }
}

static void run_kind(int kind, int redlp, int baseline_nodes) {
  VRNENVptr env = open_branching_env(redlp);
  double z = 0, x[N], xopt[N];
  const int lazy = kind == K_LAZY || kind == K_LAZY_MIPSTART;
  const double want = kind == K_REJECT ? second_best() : brute_force(lazy, NULL);
  int w, k, nodes;
  memset(&R, 0, sizeof R);
  R.kind = kind;
  R.redlp = redlp;
  R.lp = build(env);
  CHECK(R.lp != NULL);
  if (!R.lp) return;
  install(env, kind);
  if (kind == K_MIPSTART) {
    /* A complete start at the optimum: the first incumbent comes from it. */
    int beg = 0, idx[N], eff = 1;
    brute_force(0, xopt);
    for (k = 0; k < N; ++k) idx[k] = k;
    CHECK(VRNaddmipstarts(env, R.lp, 1, N, &beg, idx, xopt, &eff, NULL) == 0);
  }
  if (kind == K_MIPSTART_SUBMIP || kind == K_LAZY_MIPSTART) {
    /* The first two columns of the optimum at SolveMIP: the rest is the
     * restricted sub-MIP's to find. */
    int beg = 0, idx[2] = {0, 1}, eff = 3; /* SolveMIP */
    brute_force(lazy, xopt);
    CHECK(VRNaddmipstarts(env, R.lp, 1, 2, &beg, idx, xopt, &eff, NULL) == 0);
  }
  CHECK(VRNmipopt(env, R.lp) == 0);
  CHECK(VRNgetstat(env, R.lp) == 101 || VRNgetstat(env, R.lp) == 102);
  CHECK(VRNgetobjval(env, R.lp, &z) == 0);
  CHECK(fabs(z - want) < 1e-6);
  CHECK(VRNgetx(env, R.lp, x, 0, N - 1) == 0 && feasible(x, lazy) && fabs(value_of(x) - z) < 1e-6);
  nodes = VRNgetnodecnt(env, R.lp);
  for (w = 100; w < 120; ++w)
    if (R.seen[w - 100] && !wherefrom_allowed(kind, w)) {
      fprintf(stderr, "%s, MIPCBREDLP %d: where-from %d called %d times\n", kind_names[kind], redlp, w,
              R.seen[w - 100]);
      ++failures;
    }
  /* The kind's own outcome. */
  switch (kind) {
    case K_BRANCH_NOSOLN: CHECK(R.calls == 0); break;
    case K_BRANCH_REBUILD:
      CHECK(R.calls > 0 && R.made == 2 * R.calls);
      CHECK(R.third_branch == 1006);
      CHECK(R.nodestat_from_branch == 1003);
      CHECK(R.setdelete_in_run == 1006);
      CHECK(R.bad_index == 1200 && R.bad_index_low == 1200 && R.bad_kind == 1622);
      /* The kept children carry the handles given to their twins. */
      CHECK(R.handles_seen > 0);
      break;
    case K_BRANCH_OWN: CHECK(R.calls > 0); break;
    case K_NODE:
      CHECK(R.calls > 1);
      CHECK(R.index_beyond == 1200 && R.nodex_from_node == 1003);
      CHECK(R.handle_read == R.calls);
      break;
    case K_HEURISTIC:
      CHECK(R.calls > 0 && fabs(R.offered - want) < 1e-9);
      /* The offered optimum is the incumbent at once: its callback saw it as
       * the user's solution, and it prunes nodes. */
      CHECK(R.first_incumbent_w == 118);
      CHECK(nodes <= baseline_nodes);
      break;
    case K_HEURISTIC_BAD: CHECK(R.calls > 0 && R.seen[18] == 0 && nodes >= baseline_nodes); break;
    case K_INCUMBENT: CHECK(R.seen[11] > 0 && R.first_incumbent_w == 111); break;
    case K_MIPSTART: CHECK(R.seen[19] == 1 && R.first_incumbent_w == 119); break;
    case K_MIPSTART_SUBMIP: CHECK(R.seen[19] >= 1 && R.first_incumbent_w == 119); break;
    case K_REJECT: CHECK(R.made > 0); break;
    case K_SOLVE: CHECK(R.calls > 0); break;
    case K_DELETENODE:
      CHECK(R.made > 0 && R.foreign_deletes == 0);
      /* Every node made is deleted once, by the end of the run. */
      for (k = 0; k < R.made; ++k) CHECK(R.deleted[k] == 1);
      break;
    case K_USERCUT: CHECK(R.calls > 0); break;
    case K_LAZY:
      CHECK(R.seen[15] > 0 && R.refusal == 1003);
      break;
    case K_LAZY_MIPSTART: CHECK(R.start_source > 0 && R.refusal == 1003); break;
    case K_INFO: CHECK(R.calls > 0); break;
    default: break;
  }
  if (failures) fprintf(stderr, "after %s, MIPCBREDLP %d: %d failures (nodes %d)\n", kind_names[kind], redlp,
                        failures, nodes);
  VRNfreeprob(env, &R.lp);
  VRNcloseVIRNO(&env);
}

/* ---- refusals ----------------------------------------------------------------------- */

/* 0 a non-error return, 1 FAIL before any incumbent, 2 FAIL after an incumbent, 3 an index beyond the nodes,
 * 4 the incumbent callback's FAIL at the first candidate */
static int fail_mode, fail_calls;

static int refusing_solve_cb(VRNCENVptr env, void *cbdata, int w, void *h, int *action) {
  (void)env;
  (void)cbdata;
  (void)w;
  (void)h;
  (void)action;
  return 5;
}

static int refusing_node_cb(VRNCENVptr env, void *cbdata, int w, void *h, int *nodeindex, int *action) {
  (void)env;
  (void)cbdata;
  (void)w;
  (void)h;
  if (fail_mode == 1) *action = VRN_CALLBACK_FAIL;
  if (fail_mode == 3) {
    *nodeindex += 1;   /* one past the listed node and the queue */
    *action = VRN_CALLBACK_SET;
  }
  return 0;
}

static int refusing_incumbent_cb(VRNCENVptr env, void *cbdata, int w, void *h, double objval, double *x,
                                 int *isfeas, int *action) {
  (void)env;
  (void)cbdata;
  (void)w;
  (void)h;
  (void)objval;
  (void)x;
  (void)isfeas;
  if (fail_mode == 4 || ++fail_calls == 2) *action = VRN_CALLBACK_FAIL;
  return 0;
}

static void refusals(int redlp) {
  struct {
    int mode;
    int optimize_status;   /* what VRNmipopt returns */
    int mip_status;        /* and the solution status when it returns 0 */
  } cases[] = {{0, 1006, 0}, {1, 0, 114}, {2, 0, 113}, {3, 1200, 0}, {4, 0, 114}};
  size_t c;
  for (c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    VRNENVptr env = open_branching_env(redlp);
    VRNLPptr lp = build(env);
    int st;
    fail_mode = cases[c].mode;
    fail_calls = 0;
    if (fail_mode == 0) VRNsetsolvecallbackfunc(env, refusing_solve_cb, NULL);
    if (fail_mode == 1 || fail_mode == 3) VRNsetnodecallbackfunc(env, refusing_node_cb, NULL);
    if (fail_mode == 2 || fail_mode == 4) VRNsetincumbentcallbackfunc(env, refusing_incumbent_cb, NULL);
    captured[0] = '\0';
    st = VRNmipopt(env, lp);
    if (st != cases[c].optimize_status || (st == 0 && VRNgetstat(env, lp) != cases[c].mip_status)) {
      fprintf(stderr, "refusal %d, MIPCBREDLP %d: optimize %d, status %d\n", fail_mode, redlp, st,
              VRNgetstat(env, lp));
      ++failures;
    }
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

/* ---- branches on a row --------------------------------------------------------------------
 * The branch callback splits a node whose LP point has s = x1 + x2 fractional into the children s <= floor(s)
 * and s >= floor(s) + 1 (rows over two columns, in the space the callback sees); every other node it branches
 * as the engine proposes.  Every child carries a tag naming its parent's tag and its row, so that at each node
 * the callback reaches the rows of all the node's ancestors: each must hold at the node LP's point.  The run
 * ends at the brute-force optimum. */
#define MAXTAGS 8192
struct row_tag {
  const struct row_tag *parent;
  int side;        /* 0 none, 1 s <= bound, 2 s >= bound */
  double bound;
};
static struct {
  int redlp;
  VRNLPptr lp;
  struct row_tag tags[MAXTAGS];
  int used;
  int row_branches, rows_checked, broken;
} RB;

static int row_branch_cb(VRNCENVptr env, void *cbdata, int w, void *h, int brtype, int sos, int nodecnt, int bdcnt,
                         const int *nodebeg, const int *ind, const char *lu, const double *bd, const double *nodeest,
                         int *action) {
  int n = seen_cols(env, cbdata, w), k, seq = -1;
  double x[64], xo[N], sum;
  void *uh = NULL;
  const struct row_tag *here, *t;
  (void)h; (void)brtype; (void)sos; (void)bdcnt; (void)nodebeg; (void)ind; (void)lu; (void)bd; (void)nodeest;
  CHECK(w == 102 && n > 0 && n <= 64);
  if (w != 102 || n <= 0 || n > 64) return 0;
  CHECK(VRNgetcallbacknodex(env, cbdata, w, x, 0, n - 1) == 0);
  R.redlp = RB.redlp;
  R.lp = RB.lp;
  CHECK(to_model(env, x, n, xo) == 0);
  sum = xo[1] + xo[2];
  CHECK(VRNgetcallbacknodeinfo(env, cbdata, w, 0, VRN_CALLBACK_INFO_NODE_USERHANDLE, &uh) == 0);
  here = (const struct row_tag *)uh;
  /* The rows of the node and its ancestors hold at its point. */
  for (t = here; t; t = t->parent) {
    if (t->side == 0) continue;
    ++RB.rows_checked;
    if (t->side == 1 ? sum > t->bound + 1e-6 : sum < t->bound - 1e-6) ++RB.broken;
  }
  if (RB.used + 2 > MAXTAGS) return 0;
  if (sum - floor(sum) > 1e-6 && ceil(sum) - sum > 1e-6) {
    int side;
    for (side = 1; side <= 2; ++side) {
      const int cols[2] = {1, 2};
      const double ones[2] = {1, 1};
      int pind[N], plen = 0, beg = 0;
      double pval[N], r = side == 1 ? floor(sum) : floor(sum) + 1;
      const char sense = side == 1 ? 'L' : 'G';
      struct row_tag *tag = &RB.tags[RB.used++];
      tag->parent = here;
      tag->side = side;
      tag->bound = r;
      CHECK(row_in_space(env, n, 2, cols, ones, &r, &plen, pind, pval) == 0);
      CHECK(plen == 2);
      CHECK(VRNbranchcallbackbranchconstraints(env, cbdata, w, 1, plen, &r, &sense, &beg, pind, pval, 0.0, tag,
                                               &seq) == 0);
    }
    ++RB.row_branches;
    *action = VRN_CALLBACK_SET;
    return 0;
  }
  /* The engine's children, tagged. */
  for (k = 0; k < nodecnt && RB.used < MAXTAGS; ++k) {
    struct row_tag *tag = &RB.tags[RB.used++];
    tag->parent = here;
    tag->side = 0;
    tag->bound = 0;
    CHECK(VRNbranchcallbackbranchasVIRNO(env, cbdata, w, k, tag, &seq) == 0);
  }
  *action = VRN_CALLBACK_SET;
  return 0;
}

static void row_branches(int redlp, double opt) {
  VRNENVptr env = open_branching_env(redlp);
  VRNLPptr lp = build(env);
  double z = 0, x[N];
  memset(&RB, 0, sizeof RB);
  RB.redlp = redlp;
  RB.lp = lp;
  CHECK(VRNsetbranchcallbackfunc(env, row_branch_cb, NULL) == 0);
  CHECK(VRNmipopt(env, lp) == 0);
  CHECK(VRNgetstat(env, lp) == VRNMIP_OPTIMAL);
  CHECK(VRNgetobjval(env, lp, &z) == 0 && fabs(z - opt) < 1e-6);
  CHECK(VRNgetx(env, lp, x, 0, N - 1) == 0 && feasible(x, 0) && fabs(value_of(x) - z) < 1e-6);
  if (RB.row_branches == 0 || RB.rows_checked == 0 || RB.broken != 0) {
    fprintf(stderr, "row branches, MIPCBREDLP %d: %d branches, %d rows checked, %d broken\n", redlp,
            RB.row_branches, RB.rows_checked, RB.broken);
    ++failures;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

/* ---- registration ----------------------------------------------------------------------- */

static int classic_node(VRNCENVptr env, void *cbdata, int w, void *h, int *nodeindex, int *action) {
  (void)env; (void)cbdata; (void)w; (void)h; (void)nodeindex; (void)action;
  return 0;
}
static int wide_node(VRNCENVptr env, void *cbdata, int w, void *h, VRNLONG *nodeindex, int *action) {
  (void)env; (void)cbdata; (void)w; (void)h; (void)nodeindex; (void)action;
  return 0;
}

static void registration(void) {
  VRNENVptr env = open_branching_env(1);
  VRNNODECALLBACKFUNC f = NULL;
  VRNNODECALLBACKFUNC64 f64 = NULL;
  void *h = NULL;
  int handle = 0;
  /* The classic node callback reads back as given; the 64-bit family sees the adapter. */
  CHECK(VRNsetnodecallbackfunc(env, classic_node, &handle) == 0);
  CHECK(VRNgetnodecallbackfunc(env, &f, &h) == 0 && f == classic_node && h == &handle);
  CHECK(VRNSgetnodecallbackfunc(env, &f64, &h) == 0 && f64 != NULL && f64 != (VRNNODECALLBACKFUNC64)wide_node &&
        h != &handle);
  /* A 64-bit registration leaves the classic fields null. */
  CHECK(VRNSsetnodecallbackfunc(env, wide_node, &handle) == 0);
  CHECK(VRNgetnodecallbackfunc(env, &f, &h) == 0 && f == NULL && h == NULL);
  CHECK(VRNLgetnodecallbackfunc(env, &f64, &h) == 0 && f64 == wide_node && h == &handle);
  CHECK(VRNsetnodecallbackfunc(env, NULL, NULL) == 0);
  CHECK(VRNLgetnodecallbackfunc(env, &f64, &h) == 0 && f64 == NULL && h == NULL);
  VRNcloseVIRNO(&env);
}

int main(void) {
  double xopt[N];
  const double opt = brute_force(0, xopt);
  const double opt_lazy = brute_force(1, NULL);
  int redlp, kind;
  CHECK(opt > 0 && opt_lazy < opt);
  registration();
  for (redlp = 1; redlp >= 0; --redlp) {
    VRNENVptr env = open_branching_env(redlp);
    VRNLPptr lp = build(env);
    double z = 0;
    int baseline;
    CHECK(lp != NULL && VRNmipopt(env, lp) == 0);
    CHECK(VRNgetobjval(env, lp, &z) == 0 && fabs(z - opt) < 1e-6);
    baseline = VRNgetnodecnt(env, lp);
    CHECK(baseline > 1);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
    for (kind = 0; kind < K_COUNT; ++kind) run_kind(kind, redlp, baseline);
    refusals(redlp);
    row_branches(redlp, opt);
  }
  return checks_result();
}
