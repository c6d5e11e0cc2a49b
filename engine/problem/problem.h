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
//   mipucut.h, miplazy.h, miputil.h, mippool.h, mippoolfilter.h, mipstart.h), general
//   constraints (constraints.h) and set variables (setvar.h), quadratic data (qpdata.h, qpload.h, qcdata.h,
//   socpqry.h), the network object (network.h) and the superbasic lists of the
//   solution record (superbas.h).
#pragma once

#include "problem/model/addition.h"
#include "problem/model/api_check.h"
#include "problem/model/artificial.h"
#include "problem/model/change_cache.h"
#include "problem/model/capacity.h"
#include "problem/model/change.h"
#include "problem/model/column_form.h"
#include "problem/mip_data/general_constraints.h"
#include "problem/model/deletion.h"
#include "problem/model/destroy.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/sos_measures.h"
#include "problem/mip_data/lazy_constraints.h"
#include "problem/mip_data/holder.h"
#include "problem/mip_data/solution_pool.h"
#include "problem/mip_data/pool_filters.h"
#include "problem/mip_data/indicators.h"
#include "problem/mip_data/queries.h"
#include "problem/mip_data/sos_sets.h"
#include "problem/mip_data/mip_starts.h"
#include "problem/mip_data/type_changes.h"
#include "problem/mip_data/user_cuts.h"
#include "problem/miputil.h"
#include "problem/model/names.h"
#include "problem/network.h"
#include "problem/permute.h"
#include "problem/model/predicates.h"
#include "problem/statistics.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "problem/quadratic/q_data.h"
#include "problem/quadratic/q_load.h"
#include "problem/quality.h"
#include "problem/model/query.h"
#include "problem/mip_data/set_variables.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/model/solution.h"
#include "problem/model/start.h"
#include "problem/model/superbasics.h"
#include "problem/name_patterns.h"
#include "problem/row_infeasibility.h"
