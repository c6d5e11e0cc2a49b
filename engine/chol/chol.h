// chol: the face of the sparse Cholesky area: the fill-reducing orderings of a
// symmetric matrix and their control (ordering.h), and the indefinite factor of
// a problem's Q (cholq.h).
#pragma once

#include "chol/cholq.h"
#include "chol/ordering.h"
