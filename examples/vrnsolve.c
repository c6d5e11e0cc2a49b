/*
 * vrnsolve: opens an environment, reports the library version and closes it.
 * Usage: vrnsolve [model-file]
 */
#include <stdio.h>

#include "virnolib.h"

int main(int argc, char **argv) {
  int status = 0;
  VRNENVptr env = VRNopenVIRNO(&status);
  if (!env) {
    fprintf(stderr, "Could not open the environment (status %d).\n", status);
    return 1;
  }
  int version = 0;
  VRNversionnumber(env, &version);
  printf("VIRNO library %s (%d)\n", VRNversion(env), version);
  if (argc > 1) printf("Model file: %s (solving is not available in this build)\n", argv[1]);
  status = VRNcloseVIRNO(&env);
  if (status) {
    fprintf(stderr, "Closing the environment failed (status %d).\n", status);
    return 1;
  }
  return 0;
}
