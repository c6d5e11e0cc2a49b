// simplex: the face of the simplex area, what the other areas use of it.
//
// The area holds the primal simplex (primal/), the dual simplex (dual/) and
// what both use (shared/), each step of an iteration in its own unit (pricing,
// ratio test, basis update, norms), and the operations that pivot outside a
// run.  A run works on the problem's own
// records in one column space: model columns below ncols, range columns below
// ncols_ext, logical columns below nlogical_end, artificial columns after
// them; it scales the problem (A' = R^-1 A D^-1) and sets its fixed columns
// aside for the run.  The basis B is factored by lu/ (lu/lu.h), which reports
// to the simplex what its records need; the simplex's state lives in records
// the problem holds and frees: the PrimalState (primal/state.h) and the
// DualState (dual/driver.h) with their pricing records (dual/pricing.h,
// primal/pricing.h inside), and the nonbasic row copy (shared/row_copy.h).
//
// What the other areas call:
//   - the two simplex runs, spx_primal_simplex (primal/driver.h) and
//     opt_dual_simplex (dual/driver.h); the caller hands each the crossover for
//     a start of values without basis statuses and decides what runs around it;
//   - the factorization with the simplex's follow-up, spx_factor_basis
//     (shared/factor_repair.h);
//   - the tableau and pivot functions (shared/tableau.h), pivoting rows in and
//     columns out (shared/pivot_in.h, shared/pivot_out.h) and the set-up from
//     the current basis they share (shared/basis_setup.h);
//   - the checks of a held basic solution (shared/basic_solution_check.h) and
//     the predicates on a held simplex state (shared/state_predicates.h);
//   - the pieces the crossovers' pushes and exchanges share with the dual
//     simplex: the dual utilities (dual/services.h), the ratio-test record
//     (shared/ratio_record.h), the pricing bias (shared/pricing_bias.h), the
//     perturbation record (shared/perturbation.h) and the tolerance adjusters
//     (shared/tolerances.h);
//   - what the QP simplex shares with the LP runs: the bound check and the
//     removal of fixed columns for a run (shared/fixed_columns.h), the
//     rejection marks and the state services (shared/row_copy.h), the stall
//     record (shared/progress.h).
#pragma once

#include "simplex/shared/basic_solution_check.h"
#include "simplex/shared/basis_setup.h"
#include "simplex/shared/pricing_bias.h"
#include "simplex/dual/services.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/factor_repair.h"
#include "simplex/shared/fixed_columns.h"
#include "simplex/shared/perturbation.h"
#include "simplex/shared/tableau.h"
#include "simplex/shared/pivot_in.h"
#include "simplex/shared/pivot_out.h"
#include "simplex/primal/state.h"
#include "simplex/shared/row_copy.h"
#include "simplex/primal/driver.h"
#include "simplex/shared/progress.h"
#include "simplex/primal/ratio.h"
#include "simplex/shared/ratio_record.h"
#include "simplex/shared/superbasic_cleanup.h"
#include "simplex/shared/state_predicates.h"
#include "simplex/shared/solution_store.h"
#include "simplex/shared/tolerances.h"
