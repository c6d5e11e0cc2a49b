// neutral: the neutral answers the QP area gives for what the MIP side's
// quadratic data will hold once it is built.  Each definition is a weak
// stand-in (runtime/neutral.h).
#include "lu/lu.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

#define NEUTRAL __attribute__((weak))
#include "simplex/simplex.h"


