/* A shared Netlib model read, solved and queried from C through the public
 * header and the shared object alone: every solution, quality and counter
 * query gives the same answer through VRNS and VRNL as through VRN. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ctest_support.h"
#include "virnolib.h"

/* Upper limit for both columns and rows. Calls such as getbase take no array length, so main
   checks the model's size against it before any query. */
#define MAXN 256

/* What one family answers. */
struct answers {
  int stat, method, solntype, pfeas, dfeas, lpstat, sol_status, psb, dsb, sinfo_status;
  /* The objective as told by the solution call and by getobjval; the two are compared later. */
  double objval, objval2;
  double x[MAXN], pi[MAXN], dj[MAXN], slack[MAXN], ax[MAXN];
  /* Filled by the single solution call, while x, pi, dj and slack above come from their own range
     queries. */
  double sx[MAXN], spi[MAXN], sslack[MAXN], sdj[MAXN];
  int cstat[MAXN], rstat[MAXN];
  /* Indexed by the quality code itself, 1 to 63; slot 0 stays zero. */
  int dq_status[64], iq_status[64], pdq_status[64], piq_status[64];
  double dq[64], pdq[64];
  int iq[64], piq[64];
  /* Wide enough for the counters of each family, so that a count lands in the same bytes whichever
     family returned it. */
  long long itcnt, phase1, baritcnt, siftit, siftp1, cpp, cpe, cdp, cde;
  int numcols, numrows;
  long long numnz;
};

/* Pastes the family prefix P onto each call, so P = VRNS turns getx into VRNSgetx. It uses env,
   lp, n and m of the caller and needs a solved problem with n and m at most MAXN. The struct is
   zeroed first because the queries fill only part of it (48 of 256 slots of x here) and it is
   later compared as raw bytes. The quality statuses are stored rather than checked, since a code
   may be refused; what counts is that the families agree. */
#define QUERY(P, a)                                                                  \
  do {                                                                               \
    int k_;                                                                          \
    memset(&(a), 0, sizeof(a));                                                      \
    (a).numcols = P##getnumcols(env, lp);                                            \
    (a).numrows = P##getnumrows(env, lp);                                            \
    (a).numnz = P##getnumnz(env, lp);                                                \
    (a).sol_status = P##solution(env, lp, &(a).lpstat, &(a).objval, (a).sx, (a).spi, (a).sslack, (a).sdj); \
    (a).sinfo_status = P##solninfo(env, lp, &(a).method, &(a).solntype, &(a).pfeas, &(a).dfeas); \
    (a).stat = P##getstat(env, lp);                                                  \
    CHECK(P##getmethod(env, lp) == (a).method);                                      \
    CHECK(P##getobjval(env, lp, &(a).objval2) == 0);                                 \
    CHECK(P##getx(env, lp, (a).x, 0, n - 1) == 0);                                   \
    CHECK(P##getpi(env, lp, (a).pi, 0, m - 1) == 0);                                 \
    CHECK(P##getdj(env, lp, (a).dj, 0, n - 1) == 0);                                 \
    CHECK(P##getslack(env, lp, (a).slack, 0, m - 1) == 0);                           \
    CHECK(P##getax(env, lp, (a).ax, 0, m - 1) == 0);                                 \
    CHECK(P##getbase(env, lp, (a).cstat, (a).rstat) == 0);                           \
    for (k_ = 1; k_ < 64; ++k_) {                                                    \
      (a).dq_status[k_] = P##getdblquality(env, lp, &(a).dq[k_], k_);                \
      (a).iq_status[k_] = P##getintquality(env, lp, &(a).iq[k_], k_);                \
      (a).pdq_status[k_] = P##getsolnpooldblquality(env, lp, -1, &(a).pdq[k_], k_);  \
      (a).piq_status[k_] = P##getsolnpoolintquality(env, lp, -1, &(a).piq[k_], k_);  \
    }                                                                                \
    (a).itcnt = P##getitcnt(env, lp);                                                \
    (a).phase1 = P##getphase1cnt(env, lp);                                           \
    (a).baritcnt = P##getbaritcnt(env, lp);                                          \
    (a).siftit = P##getsiftitcnt(env, lp);                                           \
    (a).siftp1 = P##getsiftphase1cnt(env, lp);                                       \
    (a).cpp = P##getcrossppushcnt(env, lp);                                          \
    (a).cpe = P##getcrosspexchcnt(env, lp);                                          \
    (a).cdp = P##getcrossdpushcnt(env, lp);                                          \
    (a).cde = P##getcrossdexchcnt(env, lp);                                          \
    (a).psb = P##getpsbcnt(env, lp);                                                 \
    (a).dsb = P##getdsbcnt(env, lp);                                                 \
  } while (0)

/* About 23 KB each, kept in static storage instead of on the stack. */
static struct answers a0, a1, a2;

int main(void) {
  int status = -1, n, m, k, good = 0;
  VRNENVptr env = VRNopenVIRNO(&status);
  VRNLPptr lp;
  VRNCHANNELptr res = NULL, warn = NULL, err = NULL, logc = NULL;
  if (!env || status) {
    fprintf(stderr, "open failed: %d\n", status);
    return 1;
  }
  CHECK(VRNgetchannels(env, &res, &warn, &err, &logc) == 0);
  CHECK(VRNaddfuncdest(env, err, NULL, collect) == 0);
  lp = VRNcreateprob(env, &status, "sc50a");
  CHECK(lp != NULL && status == 0);
  /* VIRNO_SHARED_MODELS has to be a string literal supplied by the build, as it is joined to the
     path at compile time. */
  CHECK(VRNreadcopyprob(env, lp, VIRNO_SHARED_MODELS "/netlib/sc50a.mps.gz", NULL) == 0);
  n = VRNgetnumcols(env, lp);
  m = VRNgetnumrows(env, lp);
  CHECK(n == 48 && m == 50);
  /* CHECK only counts a failure and goes on, so an oversized model needs this real exit before the
     arrays are filled. */
  if (n > MAXN || m > MAXN) return 1;
  /* Solved once; the three query rounds then read the same result, which is why even iteration
     counts must match. */
  CHECK(VRNlpopt(env, lp) == 0);
  CHECK(VRNgetstat(env, lp) == 1);

  QUERY(VRN, a0);
  QUERY(VRNS, a1);
  QUERY(VRNL, a2);
  /* The 64-bit families answer what the classic one does, counts included. */
  CHECK(memcmp(&a0, &a1, sizeof a0) == 0);
  /* Equality with a0 in both comparisons also makes a1 and a2 equal. Doubles are compared by their
     bits, without tolerance. */
  CHECK(memcmp(&a0, &a2, sizeof a0) == 0);

  /* And the answers are those of an optimal solution. */
  CHECK(a0.sol_status == 0 && a0.lpstat == 1);
  CHECK(a0.objval == a0.objval2);
  /* A window of 0.0003 around the optimum, about -64.5751. */
  CHECK(a0.objval > -64.5753 && a0.objval < -64.5750);
  CHECK(a0.pfeas == 1 && a0.dfeas == 1 && a0.solntype == 1);
  /* Covers the whole arrays; the slots past n and m are zero on both sides. */
  CHECK(memcmp(a0.x, a0.sx, sizeof a0.x) == 0 && memcmp(a0.pi, a0.spi, sizeof a0.pi) == 0);
  CHECK(a0.itcnt > 0 && a0.numnz == 130);
  /* The byte comparison would also pass if every family refused every quality code, so the
     answered ones are counted. */
  for (k = 1; k < 64; ++k)
    if (a0.dq_status[k] == 0) ++good;
  CHECK(good > 10);
  CHECK(a0.dq_status[VRN_MAX_PRIMAL_RESIDUAL] == 0 && a0.dq[VRN_MAX_PRIMAL_RESIDUAL] < 1e-9);
  /* This solve is expected to have done no sifting and no primal crossover pushes, so the counters
     must read zero rather than leftover values. */
  CHECK(a0.siftit == 0 && a0.cpp == 0);

  /* The problem goes before the environment it was created in. */
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return checks_result();
}
