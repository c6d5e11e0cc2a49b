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
  int32_t slot_count;        // cone slots (one per entry of the cone analysis)
  int32_t removed_count;     // slots no longer active
  int32_t objective_cone;    // the slot of the objective's cone, or -1
  int64_t *col_beg;          // [col_count + 1] start of each column's cone list in col_list
  int32_t *col_cnt;          // [col_count] length of each column's cone list; negated once the column is fixed
  int32_t *col_list;         // per membership: the cone slot, or its complement ~slot for the cone's head
  double *constant;          // [slot_count] each cone's constant w (sum body^2 + w <= head^2)
  double *col_value;         // [col_count] value of a fixed member (1e20 while free), or null without duals
  int64_t *member_beg;       // [slot_count + 1] start of each cone's member codes, or null without duals
  int32_t *member_code;      // the members of each cone: column c for a body member, ~c for the head
  int32_t member_cone_count; // slot_count while the member lists are kept, else -1
  int32_t *active;           // [slot_count] the live slots in order
  int32_t active_count;      // their number
  ConeConstantDescriptor *descr;  // [slot_count] the fixed parts, or null
  int32_t num_qconstrs_at_setup;  // quadratic constraints of the problem when presolve set up
  int32_t objective_cone_flag;    // the objective became a cone
  int32_t flags1100;              // copy of the hidden parameter 1100 at set-up
  int32_t col_count;              // working-model columns the per-column arrays cover
  // The working model's columns and rows the load made ("QCV", "QCR") and those
  // the standard form made ("CV", "CR"; "NCV", "NCR" for a node problem).
  int32_t load_col0, load_cols, load_row0, load_rows;
  int32_t form_col0, form_cols, form_row0, form_rows;
  // The columns the cone disaggregation of the mixed-integer presolve made
  // ("QL"), before the standard form's.
  int32_t disagg_col0, disagg_cols;
  // The standard form's rows that carry the upper side of a ranged row (the
  // ranged row keeps its lower side): row form_row0 + form_rows - range_count
  // + k is the upper side of row range_source[k].  Null while none.
  int32_t *range_source;
  int32_t range_count;
  // What the load's columns stand for, for the crush of a point of the
  // problem: column load_col0 + k is load_def_const[k] + sum val * x (kind 0)
  // or sum val * x^2 (kind 1) over the entries load_def_beg[k] ..
  // load_def_beg[k + 1] - 1 of load_def_col / load_def_val, whose columns
  // are the problem's or earlier load columns.  Null when the load made no
  // column or a column's definition could not be read off its rows.
  int64_t *load_def_beg;
  int32_t *load_def_col;
  double *load_def_val;
  double *load_def_const;
  char *load_def_kind;
  // The standard form's columns: column form_col0 + k is a body column of
  // presolved cone form_cone[k] fixed at form_value[k] (the square root of the
  // cone's constant), or, with form_value[k] < 0, that cone's head.  Null
  // while the standard form made no column.
  int32_t *form_cone;
  double *form_value;
};

// Frees the cone part and nulls the slot (null ignored).
void pre_free_cone_record(Environment *env, ConeRecord **slot);

struct PresolveRecord;
// Pushes a postsolve record of a cone reduction on the record's stack: kind,
// index, the three values and count payload pairs (ints, doubles; a null
// array leaves its half zero).  0 or 1001.
int pre_push_cone_record(Environment *env, PresolveRecord *rec, int kind, int index, double value, double lower,
                         double upper, int count, const int32_t *ints, const double *doubles);
// Column j leaves the working model fixed at value (its four bounds become
// value first): the fixing record of a column and its removal.  0, 1001 or 1101.
int pre_fix_cone_column(Environment *env, PresolveRecord *rec, int j, double value);
// Column j leaves the working model fixed at value: for each live cone it is
// a member of (with the duals of the quadratic constraints kept), a record
// from which postsolve rebuilds its cone dual — index j for a body member, ~j
// for a head; value the cone's constant with the signed squares of its fixed
// members, this one included; upper and payload double 0 the fixed value;
// payload ints the cone slot and 2 (the record lists no members).  Pushed
// before the column is fixed.  0 or 1001.
int pre_push_cone_member_duals(Environment *env, PresolveRecord *rec, int j, double value);
// Marks in heads (n columns) the columns that head a cone as the cones were
// loaded, from the member lists the duals of the quadratic constraints keep;
// false, every mark 0, without those lists.
bool pre_mark_cone_heads(const PresolveRecord *rec, char *heads, int n);
// The cones see column j fixed at value: value squared joins the constant of
// each cone it is a body member of and leaves that of the cone it heads, its
// cone-list count is negated, and with the duals its value and the constant
// descriptors are kept.  No cone record, or j in no cone: nothing.
void pre_cone_member_fixed(PresolveRecord *rec, int j, double value);
