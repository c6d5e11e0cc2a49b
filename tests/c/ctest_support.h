/* Shared pieces of the C programs of the API: a check that counts failures
 * and goes on, and a message destination that collects what it is given. */
#ifndef CTEST_SUPPORT_H
#define CTEST_SUPPORT_H

#include <stdio.h>
#include <string.h>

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

/* The program's exit status: 1 (after a count on stderr) when a check failed. */
static int checks_result(void) {
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}

#endif
