// paramrw: the parameter file (reading into a parameter set, writing the
// non-default parameters).  The reader is being completed; until then a
// parameter file cannot be opened.
#include "param.h"

int prm_read_copy_param(Environment *env, const char *path) { return path && *path ? 1423 : 1421; }
