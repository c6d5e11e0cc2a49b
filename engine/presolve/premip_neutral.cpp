// premip_neutral: the neutral answers of the record-level mixed-integer
// reductions whose owners are built later.  Each stand-in finds nothing to do:
// it changes nothing and answers 0 (a count of 0 where one is asked for).
// Each definition is a weak stand-in (runtime/neutral.h).
#include "presolve/presolve.h"
#include "runtime/runtime.h"

<<<<<<< HEAD
NEUTRAL int pre_strengthen_bounds_from_rows(Environment *, vrnlp *, Stopwatch *) { return 0; }
NEUTRAL void pre_strengthen_coefficients(PresolveRecord *, WorkCounter *) {}
NEUTRAL int pre_scale_integer_rows(Environment *, vrnlp *) { return 0; }
NEUTRAL int pre_fix_singleton_columns_by_dual(Environment *, vrnlp *) { return 0; }
NEUTRAL int pre_reduce_sos(Environment *, vrnlp *, PresolveRecord *) { return 0; }
NEUTRAL int pre_clique_implied_bounds(Environment *, vrnlp *, int, double *) { return 0; }
NEUTRAL int pre_disaggregate_switched_rows(Environment *, PresolveRecord *, int, int, int) { return 0; }
// No singleton column is tried: the count says too few were found.
NEUTRAL int pre_dual_bounds_from_singletons(Environment *, PresolveRecord *, int *count) {
  *count = -1;
  return 0;
}
NEUTRAL int pre_vargcd_detect_equalities(Environment *, PresolveRecord *, int) { return 0; }
NEUTRAL int pre_vargcd_detect_inequalities(Environment *, PresolveRecord *, int) { return 0; }
// Without lattice records there is nothing to reset.
NEUTRAL void pre_vargcd_reset_from_types(Environment *, PresolveRecord *) {}
NEUTRAL void pre_coef_tighten(PresolveRecord *, WorkCounter *) {}
=======
NEUTRAL int pre_two_value_columns_to_binary(Environment *, PresolveRecord *) { return 0; }
NEUTRAL int pre_lift_binary_knapsacks(Environment *, PresolveRecord *) { return 0; }
NEUTRAL int pre_remove_transitive_implications(Environment *, PresolveRecord *) { return 0; }
NEUTRAL int pre_reduce_sos(Environment *, vrnlp *, PresolveRecord *) { return 0; }
NEUTRAL int pre_fix_singleton_integer_rows(Environment *, vrnlp *) { return 0; }
NEUTRAL int pre_disaggregate_switched_rows(Environment *, PresolveRecord *, int, int, int) { return 0; }
NEUTRAL int pre_fix_dominated_binaries(Environment *, PresolveRecord *) { return 0; }
NEUTRAL int pre_fix_dominated_columns(Environment *, PresolveRecord *) { return 0; }
NEUTRAL int pre_switch_aggregate(Environment *, PresolveRecord *) { return 0; }
NEUTRAL int pre_row_subset_dominance(Environment *, vrnlp *, PresolveRecord *, double *) { return 0; }
>>>>>>> wt-35c
NEUTRAL int pre_sparsify_contained_rows(Environment *, vrnlp *, PresolveRecord *, double *) { return 0; }
NEUTRAL int pre_pair_equality_rows(Environment *, PresolveRecord *) { return 0; }
