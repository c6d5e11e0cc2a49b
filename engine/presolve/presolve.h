// presolve: the face of the presolve area.  It declares nothing itself: it
// includes the public headers of the folders, which other areas reach only
// through it — the presolve record and its life cycle, the services presolve
// asks of the optimizers above it, postsolve, crush and the presolved start,
// the word compressor and the compressed original problem, bound
// propagation, the implied bounds for sifting, slacks and reduced costs of
// given vectors, the integer reductions and indicators other areas call, the
// LP road (pre_run_presolve, presolve on request, the QP presolve for the
// barrier) and the mixed-integer road.  The folders stack from the bottom:
// propagate/, records/, linear/, integer/, quadratic/, setup/, lp_road/,
// mip_road/; a folder includes its own and lower folders' headers, never this
// face.  What only presolve itself uses is in records/record_int.h,
// linear/linear.h, linear/aggregator_int.h, propagate/propagate_int.h,
// quadratic/quadratic.h, quadratic/plan.h, setup/setup.h and
// records/task_share.h.
//
// pre_run_presolve turns a continuous problem into its presolved (reduced)
// problem, kept with the problem's PresolveRecord; post_unpresolve maps the
// reduced problem's basis back to the problem as a start; the presolve road of
// the LP solve driver (lpopt/preroad.h) ties the two around the simplex runs.
#pragma once

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/mip_road/mip_road.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/cone_record.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/slacks.h"
