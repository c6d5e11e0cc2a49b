/* Shared pieces of the C programs of the API: a check that counts failures
 * and goes on, a message destination that collects what it is given, and the
 * environments the MIP programs open. */
#ifndef CTEST_SUPPORT_H
#define CTEST_SUPPORT_H

#include <stdio.h>
#include <string.h>

#include "virnolib.h"

/* Number of checks that failed so far. */
static int failures = 0;
/* Reports a failed condition with its place and counts it; the program goes on. */
#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) {                                                         \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                          \
    }                                                                      \
  } while (0)

/* The texts given to collect, joined (as much as fits; clear by captured[0] = '\0'). */
static char captured[4096];
/* A function destination for message channels that appends to captured. */
static void collect(void *handle, const char *msg) {
  (void)handle;
  if (strlen(captured) + strlen(msg) < sizeof captured) strcat(captured, msg);
}

/* An environment whose error channel goes to collect, with the MIP log off;
 * null when it cannot be opened. */
static inline VRNENVptr open_quiet_env(void) {
  int status = 0;
  VRNENVptr env = VRNopenVIRNO(&status);
  VRNCHANNELptr res = NULL, warn = NULL, err = NULL, logc = NULL;
  if (!env) return NULL;
  VRNgetchannels(env, &res, &warn, &err, &logc);
  VRNaddfuncdest(env, err, NULL, collect);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  return env;
}

/* The environment of the callback programs: as open_quiet_env, on one thread,
 * with no heuristics and no cut passes (the nodes are branched), and the
 * callbacks shown the presolved problem (redlp 1) or the user's (0). */
static inline VRNENVptr open_branching_env(int redlp) {
  VRNENVptr env = open_quiet_env();
  if (!env) return NULL;
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
  VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
  VRNsetintparam(env, VRN_PARAM_MIPCBREDLP, redlp);
  return env;
}

/* The program's exit status: 1 (after a count on stderr) when a check failed. */
static int checks_result(void) {
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}

#endif
