// problem: the face of the problem area, the model data of every problem kind
// and everything the problem itself does with it.  Other areas include this
// header (or the single headers it lists); model/change_int.h stays inside the
// area.  The area holds three folders and, directly under it, the operations
// on a whole problem that read every kind:
//
// - model/: the problem object and its records (problem_record.h), its
//   destruction (destroy.h), predicates and handle checks (predicates.h),
//   invalidation of derived data (invalidation.h), the change cache and query
//   preparation (change_cache.h), the column form of matrices collected in
//   other shapes (column_form.h); model changes: additions (addition.h),
//   deletions (deletion.h), changes (change.h), names (names.h), room for
//   additions (capacity.h), the advanced start (start.h), artificial columns
//   (artificial.h), the argument checks of loading and changing
//   (api_check.h); the record of a MIP's linearised quadratic objective
//   (mip_quad_data.h); queries and the solution (query.h, solution.h) with the
//   superbasic lists of the solution record (superbasics.h);
// - mip_data/: the MIP side (holder.h, queries.h, sos_sets.h, sos_measures.h,
//   type_changes.h, user_cuts.h, lazy_constraints.h, solution_pool.h,
//   pool_filters.h, mip_starts.h, indicators.h), general constraints
//   (general_constraints.h) and set variables (set_variables.h);
// - quadratic/: the quadratic objective (q_data.h, q_load.h) and quadratic
//   constraints (quadratic_constraints.h, quadratic_constraint_queries.h,
//   cone_disaggregation.h);
// - directly under problem/: permutation (permute.h), the quality and the
//   statistics of a problem (quality.h, statistics.h), the name patterns
//   (name_patterns.h), the row infeasibilities (row_infeasibility.h);
// - the service tables through which the problem reaches what the areas above
//   it own (services.h).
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
#include "problem/model/names.h"
#include "problem/permute.h"
#include "problem/model/predicates.h"
#include "problem/statistics.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "problem/quadratic/cone_disaggregation.h"
#include "problem/quadratic/q_data.h"
#include "problem/model/mip_quad_data.h"
#include "problem/quadratic/q_load.h"
#include "problem/quality.h"
#include "problem/model/query.h"
#include "problem/model/services.h"
#include "problem/mip_data/set_variables.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/model/solution.h"
#include "problem/model/start.h"
#include "problem/model/superbasics.h"
#include "problem/name_patterns.h"
#include "problem/optimizer_data_check.h"
#include "problem/row_infeasibility.h"
