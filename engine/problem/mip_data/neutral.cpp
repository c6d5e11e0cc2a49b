// neutral: the neutral answers of the problem services whose owners
// are built later.  Pool filters carry no names yet: filter i is "f<i+1>".
// Each definition is a weak stand-in (runtime/neutral.h).
#include <cstdio>

#include "problem/mip_data/queries.h"
#include "runtime/runtime.h"

NEUTRAL const char *mip_filter_name(vrnlp *, int i, char *buffer) {
  std::snprintf(buffer, 24, "f%lld", static_cast<long long>(i) + 1);
  return buffer;
}
