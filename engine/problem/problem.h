// problem: the face of the problem area, the model data of every problem kind
// and everything the problem itself does with it.  Other areas include this
// header (or the single headers it lists); changeint.h stays inside the area.
//
// - the problem object and its records (lprecord.h), its destruction
//   (destroy.h), predicates and handle checks (predicates.h), invalidation of
//   derived data (invalidation.h), the change cache and query preparation
//   (cache.h), the column form of matrices collected in other shapes
//   (colform.h);
// - model changes: additions (addition.h), deletions (deletion.h), changes
//   (change.h), names (names.h), room for additions (capacity.h), the advanced
//   start (start.h), permutation (permute.h), artificial columns
//   (artificial.h), the argument checks of loading and changing (api_check.h);
// - queries, the solution, its quality and statistics (query.h, solution.h,
//   quality.h, probstats.h);
// - the MIP side (mipload.h, mipquery.h, mipsos.h, mipuchg.h, mip/branch/sos_branch.h,
//   mipucut.h, miplazy.h, mippool.h, mippoolfilter.h, mipstart.h), general
//   constraints (constraints.h) and set variables (setvar.h), quadratic data (qpdata.h, qpload.h, qcdata.h,
//   socpqry.h) and the superbasic lists of the solution record (superbas.h);
// - the service tables through which the problem reaches what the areas above
//   it own (services.h).
#pragma once

#include "problem/addition.h"
#include "problem/api_check.h"
#include "problem/artificial.h"
#include "problem/cache.h"
#include "problem/capacity.h"
#include "problem/change.h"
#include "problem/colform.h"
#include "problem/constraints.h"
#include "problem/deletion.h"
#include "problem/destroy.h"
#include "problem/invalidation.h"
#include "problem/lprecord.h"
#include "problem/mipbbsos.h"
#include "problem/miplazy.h"
#include "problem/mipload.h"
#include "problem/mippool.h"
#include "problem/mippoolfilter.h"
#include "problem/mipivar.h"
#include "problem/mipquery.h"
#include "problem/mipsos.h"
#include "problem/mipstart.h"
#include "problem/mipuchg.h"
#include "problem/mipucut.h"
#include "problem/names.h"
#include "problem/permute.h"
#include "problem/predicates.h"
#include "problem/probstats.h"
#include "problem/qcdata.h"
#include "problem/qpdata.h"
#include "problem/qpload.h"
#include "problem/quality.h"
#include "problem/query.h"
#include "problem/services.h"
#include "problem/setvar.h"
#include "problem/socpqry.h"
#include "problem/solution.h"
#include "problem/start.h"
#include "problem/superbas.h"
