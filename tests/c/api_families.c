/* The environment, channel and parameter operations of the VRN, VRNS and VRNL
 * families (and the extended ones) from C, through the public header and the
 * shared object alone. */
#include <stdio.h>
#include <string.h>

#include "ctest_support.h"
#include "virnolib.h"

/* Seeks to the end of the file and takes the offset there as its size in bytes; binary mode keeps
   that offset a plain byte count. A file that cannot be opened gives -1, which fails the exact
   size checks in main as well as the check for more than 0. */
static long file_size(const char *path) {
  FILE *f = fopen(path, "rb");
  long n;
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fclose(f);
  return n;
}

/* The parameters of every type through one family's setters and getters. */
#define PARAM_ROUND_TRIP(P)                                                   \
  do {                                                                        \
    int iv = 0;                                                               \
    VRNLONG lv = 0;                                                           \
    double dv = 0;                                                            \
    char sv[VRN_STR_PARAM_MAX];                                               \
    int type = 0, num = 0, def = 0, lo = 0, hi = 0;                           \
    CHECK(P##setintparam(env, VRN_PARAM_THREADS, 2) == 0);                    \
    CHECK(P##getintparam(env, VRN_PARAM_THREADS, &iv) == 0 && iv == 2);       \
    CHECK(P##setlongparam(env, VRN_PARAM_ITLIM, 5000000000LL) == 0);          \
    CHECK(P##getlongparam(env, VRN_PARAM_ITLIM, &lv) == 0 && lv == 5000000000LL); \
    CHECK(P##setdblparam(env, VRN_PARAM_EPOPT, 1e-8) == 0);                   \
    CHECK(P##getdblparam(env, VRN_PARAM_EPOPT, &dv) == 0 && dv == 1e-8);      \
    CHECK(P##setstrparam(env, VRN_PARAM_CPUMASK, "00ff") == 0);               \
    CHECK(P##getstrparam(env, VRN_PARAM_CPUMASK, sv) == 0 && strcmp(sv, "00ff") == 0); \
    CHECK(P##getparamtype(env, VRN_PARAM_ITLIM, &type) == 0 && type == VRN_PARAMTYPE_LONG); \
    CHECK(P##getparamnum(env, "VRN_PARAM_THREADS", &num) == 0 && num == VRN_PARAM_THREADS); \
    CHECK(P##getparamname(env, VRN_PARAM_EPOPT, sv) == 0 && strcmp(sv, "VRN_PARAM_EPOPT") == 0); \
    CHECK(P##infointparam(env, VRN_PARAM_THREADS, &def, &lo, &hi) == 0 && def == 0); \
    CHECK(P##setintparam(env, 999, 1) == 1013);                               \
    CHECK(P##setdefaults(env) == 0);                                          \
    CHECK(P##getintparam(env, VRN_PARAM_THREADS, &iv) == 0 && iv == 0);       \
  } while (0)

int main(void) {
  int status = -1;
  /* status starts at -1, so the test for 0 below also shows that the open call wrote it. */
  VRNENVptr env = VRNopenVIRNO(&status);
  VRNCHANNELptr res = NULL, warn = NULL, err = NULL, logc = NULL;
  FILE *fp;
  char buf[1024];
  int v = 0, width = 0, flag = -1, cnt = -1, surplus = -1;
  VRNLONG lsurplus = 0;

  if (!env || status != 0) {
    fprintf(stderr, "open failed: %d\n", status);
    return 1;
  }
  CHECK(strcmp(VRNversion(env), "12.7.1.0") == 0);
  CHECK(VRNSversionnumber(env, &v) == 0 && v == 12070100);

  /* The prefix is pasted onto each call name, so VRNS yields VRNSsetintparam. Every expansion ends
     by restoring the defaults, so the next family does not start from the values this one set. */
  PARAM_ROUND_TRIP(VRN);
  PARAM_ROUND_TRIP(VRNS);
  PARAM_ROUND_TRIP(VRNL);

  /* Channel output to a function and to a file. */
  CHECK(VRNgetchannels(env, &res, &warn, &err, &logc) == 0 && res && warn && err && logc);
  /* Attached only after the round trips, which also set the bad parameter 999; the comparison
     below expects the text of a single error. */
  CHECK(VRNaddfuncdest(env, err, NULL, collect) == 0);
  CHECK(VRNSsetintparam(env, 999, 0) == 1013);
  CHECK(strcmp(captured,
               "VIRNO Error  1013: Bad parameter number to VIRNO parameter routine.\n") == 0);
  fp = VRNfopen("results.txt", "w");
  CHECK(fp != NULL);
  CHECK(VRNLaddfpdest(env, res, fp) == 0);
  /* The return value is the length of the formatted text: "7 and text" is 10 characters, and the
     newline makes 11. */
  CHECK(VRNmsg(res, "%d and %s\n", 7, "text") == 11);
  CHECK(VRNSmsgstr(res, "second line\n") == 12);
  CHECK(VRNflushchannel(env, res) == 0);
  /* The stream leaves the channel before it is closed, so the channel never holds a closed FILE. */
  CHECK(VRNdelfpdest(env, res, fp) == 0);
  CHECK(VRNfclose(fp) == 0);
  /* 11 bytes from the first message and 12 from the second. */
  CHECK(file_size("results.txt") == 23);
  CHECK(VRNdelfuncdest(env, err, NULL, collect) == 0);

  /* A parameter file written and read back, in each family. */
  CHECK(VRNsetintparam(env, VRN_PARAM_THREADS, 3) == 0);
  CHECK(VRNwriteparam(env, "p.prm") == 0);
  /* Moves the value away from the 3 just written, so that reading 3 back below can only come from
     the file. */
  CHECK(VRNSsetintparam(env, VRN_PARAM_THREADS, 1) == 0);
  CHECK(VRNLreadcopyparam(env, "p.prm") == 0);
  CHECK(VRNgetintparam(env, VRN_PARAM_THREADS, &v) == 0 && v == 3);
  /* With no room for results the call reports 1207, and the surplus is the space given minus the
     space needed: 0 - 1, as THREADS is the one parameter changed since the defaults were restored. */
  CHECK(VRNgetchgparam(env, &cnt, NULL, 0, &surplus) == 1207 && surplus == -1);
  CHECK(VRNLreadcopyparam(env, "no-such-file.prm") != 0);
  /* The failed read must leave the earlier value in place. */
  CHECK(VRNgetintparam(env, VRN_PARAM_THREADS, &v) == 0 && v == 3);

  /* The extended family: its own parameter writer, log file and queries. */
  CHECK(VRNEwriteparam(env, "e.prm") == 0);
  CHECK(file_size("e.prm") > 0);
  CHECK(VRNSEgetnulbytes(env, &width) == 0 && width == 1);
  CHECK(VRNLEencodedstrparam(env, VRN_PARAM_CPUMASK, &flag) == 0 && flag == 1);
  CHECK(VRNEsetlogfilename(env, "log.txt") == 0);
  CHECK(VRNmsgstr(warn, "to the log\n") == 11);
  /* A null name ends the logging before the size is taken; the file then holds just the 11 bytes
     sent to the warning channel. */
  CHECK(VRNSEsetlogfilename(env, NULL) == 0);
  CHECK(file_size("log.txt") == 11);
  CHECK(VRNEgetbigreal() == 1e75);

  /* Error strings with and without an environment. */
  CHECK(strcmp(VRNgeterrorstring(env, 1001, buf), "VIRNO Error  1001: Out of memory.\n") == 0);
  /* An unknown code gives a null pointer instead of a text, here also without an environment. */
  CHECK(VRNLgeterrorstring(NULL, 100000, buf) == NULL);

  /* A child environment and its close. */
  {
    VRNENVptr child = VRNSparenv(env, &status);
    CHECK(child != NULL && status == 0);
    /* The child is released while its parent is still open, and the call clears the caller's
       pointer. */
    CHECK(VRNLfreeparenv(env, &child) == 0 && child == NULL);
  }
  (void)lsurplus;
  CHECK(VRNLcloseVIRNO(&env) == 0 && env == NULL);
  /* env is already null here, and closing it again must still succeed. */
  CHECK(VRNcloseVIRNO(&env) == 0);
  return checks_result();
}
