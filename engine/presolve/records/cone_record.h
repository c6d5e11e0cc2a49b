// cone_record: the cone part of the presolve record — the cones of a
// quadratically constrained problem as presolve keeps them while it reduces the
// working copy: each cone slot's columns and constant, the members by column,
// the live cones, and what the records of the dual values need.
#pragma once

#include <cstdint>

struct Environment;

// A cone whose members became partly fixed: the fixed members' contribution.
struct ConeConstantDescriptor {
  const int32_t *members;   // the cone's member list
  int32_t fixed_count;      // members fixed so far
  int32_t member_count;     // members of the cone
  double constant;          // the fixed members' constant
};

struct ConeRecord {
  int32_t slot_count;        // cone slots
  int32_t removed_count;     // slots removed
  int32_t objective_cone;    // the slot of the objective's cone, or -1
  int64_t *col_beg;          // [slot_count + 1] start of each slot's columns in col_list
  int32_t *col_cnt;          // [slot_count] columns of each slot
  int32_t *col_list;         // the slots' columns, head first
  double *constant;          // [slot_count] each slot's constant
  double *col_value;         // per entry of col_list its coefficient
  int64_t *member_beg;       // [columns + 1] start of each column's cone codes in member_code
  int32_t *member_code;      // the cones each column is a member of
  int32_t member_cone_count; // entries of member_code
  int32_t *active;           // the live slots
  int32_t active_count;      // their number
  ConeConstantDescriptor *descr;  // [slot_count] the fixed parts, or null
  int32_t num_qconstrs_at_setup;  // quadratic constraints of the problem when presolve set up
  int32_t objective_cone_flag;    // the objective became a cone
  int32_t flags1100;              // copy of the hidden parameter 1100 at set-up
};

// Frees the cone part and nulls the slot (null ignored).
void pre_free_cone_record(Environment *env, ConeRecord **slot);
