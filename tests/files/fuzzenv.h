// The environment of a fuzz target: opened once per process, with the screen
// output off (a failed open stops the target).
#pragma once

#include <cstdlib>

#include "virnolib.h"

inline VRNENVptr fuzz_environment() {
  static VRNENVptr env = [] {
    int st = 0;
    VRNENVptr e = VRNopenVIRNO(&st);
    if (!e) std::abort();
    VRNsetintparam(e, VRN_PARAM_SCRIND, 0);
    return e;
  }();
  return env;
}
