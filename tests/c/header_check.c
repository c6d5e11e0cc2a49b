/* A C program built against the public header and the shared object alone. */
#include <stdio.h>
#include <string.h>

#include "virnolib.h"

int main(void) {
  int status = -1;
  VRNENVptr env = VRNopenVIRNO(&status);
  if (!env || status != 0) {
    fprintf(stderr, "open failed: %d\n", status);
    return 1;
  }
  int v = 0;
  if (VRNversionnumber(env, &v) != 0 || v != VRN_VERSION) return 2;
  if (strcmp(VRNversion(env), "12.7.1.0") != 0) return 3;
  if (VRNcloseVIRNO(&env) != 0 || env != NULL) return 4;
  return 0;
}
