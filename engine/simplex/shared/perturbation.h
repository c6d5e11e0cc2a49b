// perturbation: bound and cost shifting and the perturbation of the simplex states.
//
// Shifting moves one bound (primal) or one cost (dual) by a small amount when a
// basic variable is found infeasible or a reduced cost has the wrong sign;
// perturbation moves the bounds of the basic variables (primal) or the costs of
// the nonbasic columns (dual) by random amounts to break degeneracy.  Both are
// undone together, with a message, before a final solution is reported.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// The shift and perturbation record of a simplex state (embedded).
struct ShiftRecord {
  int32_t perturbed;             // 1 while a perturbation is in force
  int64_t perturbation_count;    // perturbations started since initialisation
  int32_t enabled;               // 1 = shifting allowed
  int64_t shift_count;           // shifts made (primal: attempted)
  int64_t shift_limit;           // shifting of all infeasibilities stops at this count
  double magnitude;              // size of the next perturbation
  double saved_objective_offset; // objective offset in force when the first shift or perturbation began
  int32_t offset_saved;          // 1 while saved_objective_offset holds that value
};

constexpr int64_t SPX_SHIFT_UNLIMITED = 9223372036800000000LL;

// Not perturbed, counts 0, enabled, unlimited, magnitude VRN_PARAM_EPPER.
void spx_init_shift_record(ShiftRecord *record, Environment *env);
// enabled := enabled, shift_count := 0, shift_limit := 0.
void spx_reset_shift_record(ShiftRecord *record, int enabled);
// Shifts the bound of the basic variable at a position; 1 shifted, 0 not.
int spx_shift_primal_position(ShiftRecord *record, vrnlp *lp, int position);
// Shifts every basic variable outside its bounds by more than ratio_feas_tol.
void spx_shift_primal_infeasibilities(ShiftRecord *record, vrnlp *lp, WorkCounter *counter);
// Shifts the working cost of a dual-infeasible column; 1 shifted, 0 not.
int spx_shift_dual_column(ShiftRecord *record, vrnlp *lp, int column);
// Shifts every dual-infeasible nonbasic column.
void spx_shift_dual_infeasibilities(ShiftRecord *record, vrnlp *lp, WorkCounter *counter);
// Moves superbasic columns outside their working bounds onto shifted bounds.
void spx_shift_superbasics(ShiftRecord *record, vrnlp *lp, WorkCounter *counter);
// Adds an amount to the working cost of a column.
void spx_shift_cost(ShiftRecord *record, vrnlp *lp, int column, double amount);
// Start the primal / dual perturbation.
void spx_start_primal_perturbation(ShiftRecord *record, Environment *env, vrnlp *lp);
void spx_start_dual_perturbation(ShiftRecord *record, Environment *env, vrnlp *lp);
// Perturb the entering column (primal) / the leaving column (dual) of a pivot;
// the primal one returns the change of the basic value at the pivot position.
double spx_perturb_primal_column(ShiftRecord *record, Environment *env, vrnlp *lp, int column);
void spx_perturb_dual_column(ShiftRecord *record, Environment *env, vrnlp *lp, int column);
// Remove the primal / dual perturbation or shifts.
void spx_remove_primal_perturbation(ShiftRecord *record, Environment *env, vrnlp *lp);
void spx_remove_dual_perturbation(ShiftRecord *record, Environment *env, vrnlp *lp);
