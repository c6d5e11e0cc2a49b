// simplex: the face of the simplex area, what the other areas use of it.
//
// The area holds the primal and the dual simplex side by side, each step of an
// iteration in its own unit (pricing, ratio test, basis update, norms), and the
// operations that pivot outside a run.  A run works on the problem's own
// records in one column space: model columns below ncols, range columns below
// ncols_ext, logical columns below nlogical_end, artificial columns after
// them; it scales the problem (A' = R^-1 A D^-1) and sets its fixed columns
// aside for the run.  The basis B is factored by lu/ (lu/lu.h), which reports
// to the simplex what its records need; the simplex's state lives in records
// the problem holds and frees: the PrimalState (poptutil.h) and the DualState
// (dualopt.h) with their pricing records (dprice.h, pprice.h inside), and the
// nonbasic row copy (price.h).
//
// What the other areas call:
//   - the two simplex runs, spx_primal_simplex (primopt.h) and
//     opt_dual_simplex (dualopt.h); the caller hands each the crossover for a
//     start of values without basis statuses and decides what runs around it;
//   - the factorization with the simplex's follow-up, spx_factor_basis
//     (factor_repair.h);
//   - the tableau and pivot functions (pivot.h), pivoting rows in and columns
//     out (pivotin.h, pivotout.h) and the set-up from the current basis they
//     share (basissetup.h);
//   - the checks of a held basic solution (basiccheck.h) and the predicates on
//     a held simplex state (simpstate.h);
//   - the pieces the crossovers' pushes and exchanges share with the dual
//     simplex: the dual utilities (doptutil.h), the ratio-test record
//     (ratio.h), the pricing bias (bias.h), the perturbation record
//     (perturb.h) and the tolerance adjusters (tolerance.h);
//   - what the QP simplex shares with the LP runs: the bound check and the
//     removal of fixed columns for a run (fixedcols.h), the rejection marks
//     and the state services (price.h), the stall record (progress.h).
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
#include "simplex/shared/superbasic_cleanup.h"
#include "simplex/shared/state_predicates.h"
#include "simplex/shared/solution_store.h"
#include "simplex/shared/tolerances.h"
