// invalidation: drops exactly the derived data that a change kind makes stale.
//
// The knowledge is kept as data: every change kind names one action set, and
// each action releases, empties or marks stale one derived item.  A kind the
// table does not list (below 1, above 66, the unused numbers) changes nothing;
// only kind 66 goes on down the chain of fixed problems.
#include "problem/model/invalidation.h"

#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/services.h"
#include "runtime/runtime.h"
// The actions that release or mark stale the derived records the optimizers
// make and the problem owns (factor, simplex states, row copy, dual norms,
// presolve and sifting records, the barrier's cached workspace, the conflict,
// the MIP object) reach their owners through lp_release_services
// (services.h); a null entry is an owner the build leaves out, whose records
// the problem never holds.

namespace {

// Turns a change kind into clean-up work on one problem: lp_invalidate picks the kind's row in
// kKinds and hands its entries, left to right, to run, which carries out one action per call. The
// tail and derived actions stand for longer fixed sequences, kept in model_tail and
// lp_free_derived_data, and these call back into run for the records with optional owners. All
// state lives in the problem itself, and no result is returned, so a caller learns of the effect
// only from what lp still holds. The order inside a row counts where one action can hand data to
// another, as freeing the fixed problem can do with its start record.
enum Action : uint8_t {
  // Must stay 0: a row shorter than kMaxActions is filled with zeros by the language, and these
  // zeros end the walk in lp_invalidate. An empty row therefore begins with A_END and runs
  // nothing.
  A_END = 0,
  A_FREE_FIXED,        // the fixed problem
  A_FREE_RELAX,        // the continuous relaxation
  A_CLEAR_STATUS,      // solnstat = 0
  A_CLEAR_BOUNDSMOD,   // SolutionInfo bounds_modified = 0
  A_CLEAR_AVAILABLE,   // SolutionInfo available = 0
  A_FREE_SOLINFO,
  A_BOUND_SCAN_STALE,  // BasisHeader scan_valid = 0
  A_CLEAR_BH_MARK,     // BasisHeader mark = 0
  A_FREE_BH,
  A_FREE_FACTOR,
  // Milder than A_FREE_FACTOR. The rows that use it (42, 43, 44 and 52) leave the BasisHeader in
  // place and clear the solution's available flag instead of freeing SolutionInfo.
  A_EMPTY_FACTOR,
  A_FREE_PRIMAL_STATE,
  A_FREE_DUAL_STATE,
  A_DUAL_KEYS_STALE,
  A_DUAL_NORMS_STALE,
  // The row copy has three grades of treatment: marked invalid, reset, or freed outright. No row
  // asks for more than one of them.
  A_ROW_COPY_INVALID,
  A_ROW_COPY_RESET,
  A_FREE_ROW_COPY,
  A_FREE_BARRIER,
  A_FREE_SIFTING,
  A_FREE_BENDERS,
  A_DISCARD_PRESOLVE,
  A_FREE_MIP_OBJECT,
  A_RELEASE_SYMMETRY,
  // The level is the number handed to the solution pool with the note of the change. Rows that
  // free the pool itself (17, 57 and 66) send no level.
  A_POOL_LEVEL1,
  A_POOL_LEVEL2,
  A_POOL_LEVEL3,
  A_FREE_IIS,
  A_FREE_CONFLICT,
  A_FREE_QP_INNER,
  A_TELL_QP_INNER,
  A_CLEAR_QP_INNER_FLAG,
  A_FREE_Q_FACTORS,
  A_RESET_STRUCTURE,
  A_FREE_MARKS,
  A_FREE_START,
  A_FREE_PROTECTED,
  A_DROP_SCALING,
  A_FREE_POOL_FILTERS,
  A_FREE_POOL_TYPES,
  A_FREE_POOL,
  A_FREE_MIP_SEARCH,
  // Covers neither the structure reset, the row and column marks nor the pool, so a row that needs
  // those lists them after it.
  A_DERIVED_ALL,       // lp_free_derived_data with the fixed problem
  // Exists for kind 66, whose walk goes on into lp->fixed_lp after the row has run; freeing the
  // fixed problem here would cut that chain.
  A_DERIVED_NOFIXED,   // lp_free_derived_data without it
  A_TAIL1,             // the model tail with pool level 1
  A_TAIL3,             // the model tail with pool level 3
};

// The longest row, kind 35, holds 20 actions, which leaves room for 4 more. A row with over 24
// entries does not compile, and one with exactly 24 has no A_END, which is why the loop in
// lp_invalidate also tests the index.
constexpr int kMaxActions = 24;
using Row = uint8_t[kMaxActions];

// One action set per change kind; an empty row is a kind that changes nothing.
const Row kKinds[67] = {
    /* 0 */ {},
    /* 1 */ {A_FREE_FIXED, A_DISCARD_PRESOLVE, A_FREE_BARRIER, A_FREE_MIP_OBJECT, A_POOL_LEVEL1,
             A_RELEASE_SYMMETRY, A_RESET_STRUCTURE},
    /* 2 */ {A_FREE_FIXED, A_FREE_FACTOR, A_FREE_SOLINFO, A_DISCARD_PRESOLVE, A_FREE_BARRIER, A_FREE_MIP_OBJECT,
             A_POOL_LEVEL1, A_RELEASE_SYMMETRY, A_RESET_STRUCTURE},
    /* 3 (as 59) */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_RESET, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE,
     A_BOUND_SCAN_STALE, A_CLEAR_BH_MARK, A_TAIL1},
    /* 4 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_FREE_SIFTING, A_ROW_COPY_INVALID, A_CLEAR_BOUNDSMOD,
     A_DUAL_KEYS_STALE, A_CLEAR_BH_MARK, A_FREE_IIS, A_FREE_CONFLICT, A_DISCARD_PRESOLVE, A_FREE_BARRIER,
     A_FREE_MIP_OBJECT, A_POOL_LEVEL1, A_RELEASE_SYMMETRY, A_CLEAR_QP_INNER_FLAG, A_FREE_BENDERS, A_FREE_MARKS},
    /* 5 */
    {A_FREE_RELAX, A_CLEAR_STATUS, A_FREE_SIFTING, A_ROW_COPY_INVALID, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE,
     A_BOUND_SCAN_STALE, A_CLEAR_BH_MARK, A_FREE_IIS, A_FREE_CONFLICT, A_DISCARD_PRESOLVE, A_FREE_BARRIER,
     A_FREE_MIP_OBJECT, A_POOL_LEVEL1, A_RELEASE_SYMMETRY, A_FREE_QP_INNER, A_FREE_MARKS},
    /* 6 */ {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_RESET, A_TAIL1},
    /* 7 */ {A_DERIVED_ALL, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 8 */ {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_TAIL1},
    /* 9 */ {A_DERIVED_ALL, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 10 */ {},
    /* 11 */ {A_DERIVED_ALL, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 12 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE, A_DISCARD_PRESOLVE,
     A_FREE_BARRIER, A_FREE_MIP_OBJECT, A_POOL_LEVEL1, A_FREE_QP_INNER, A_FREE_Q_FACTORS, A_FREE_BENDERS,
     A_FREE_SIFTING},
    /* 13 */
    {A_FREE_FIXED, A_FREE_RELAX, A_FREE_SIFTING, A_CLEAR_STATUS, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE,
     A_DISCARD_PRESOLVE, A_FREE_BARRIER, A_FREE_MIP_OBJECT, A_POOL_LEVEL1, A_FREE_QP_INNER, A_FREE_Q_FACTORS,
     A_FREE_BENDERS, A_FREE_MARKS},
    /* 14 */ {},
    /* 15 */ {},
    /* 16 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_FREE_SIFTING, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE,
     A_DISCARD_PRESOLVE, A_FREE_BARRIER, A_FREE_MIP_OBJECT, A_POOL_LEVEL2, A_RELEASE_SYMMETRY, A_FREE_QP_INNER,
     A_FREE_BENDERS, A_FREE_MARKS},
    /* 17 */
    {A_DERIVED_ALL, A_FREE_START, A_FREE_PROTECTED, A_DROP_SCALING, A_RESET_STRUCTURE, A_FREE_POOL_FILTERS,
     A_FREE_POOL, A_FREE_MARKS},
    /* 18 */ {A_DERIVED_ALL, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 19 */ {},
    /* 20 */ {A_DERIVED_ALL, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 21 */ {},
    /* 22 */ {},
    /* 23 */ {A_DERIVED_ALL, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 24 */ {A_FREE_FIXED, A_FREE_RELAX},
    /* 25 */ {A_DERIVED_ALL, A_FREE_Q_FACTORS, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 26 */ {},
    /* 27 */ {A_DERIVED_ALL, A_FREE_Q_FACTORS, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 28 */ {A_DERIVED_ALL, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 29 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_AVAILABLE, A_CLEAR_STATUS, A_ROW_COPY_RESET, A_FREE_PRIMAL_STATE,
     A_FREE_DUAL_STATE, A_FREE_BH, A_TAIL3},
    /* 30 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_RESET, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE,
     A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO, A_TAIL3},
    /* 31 */ {},
    /* 32 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_RESET, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE,
     A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO, A_TAIL1},
    /* 33 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_RESET, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE,
     A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO, A_TAIL1},
    /* 34 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_RESET, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE,
     A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO, A_TAIL1},
    /* 35 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_RESET, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE,
     A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO, A_FREE_IIS, A_FREE_CONFLICT, A_DISCARD_PRESOLVE, A_FREE_BARRIER,
     A_FREE_MIP_OBJECT, A_POOL_LEVEL1, A_RELEASE_SYMMETRY, A_FREE_QP_INNER, A_RESET_STRUCTURE, A_FREE_BENDERS,
     A_FREE_MARKS},
    /* 36 */ {},
    /* 37 */ {A_CLEAR_STATUS, A_CLEAR_BOUNDSMOD, A_FREE_DUAL_STATE, A_FREE_BARRIER, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 38 */ {A_CLEAR_STATUS, A_FREE_PRIMAL_STATE, A_FREE_BARRIER, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 39 */ {A_CLEAR_STATUS, A_FREE_PRIMAL_STATE, A_FREE_BARRIER, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 40 */
    {A_CLEAR_STATUS, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE, A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO,
     A_FREE_ROW_COPY, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 41 */
    {A_CLEAR_STATUS, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE, A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO,
     A_FREE_ROW_COPY, A_FREE_BARRIER, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 42 (as 43) */
    {A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_INVALID, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE, A_DUAL_NORMS_STALE,
     A_EMPTY_FACTOR, A_CLEAR_AVAILABLE, A_FREE_BARRIER, A_DISCARD_PRESOLVE, A_FREE_MIP_OBJECT, A_POOL_LEVEL1,
     A_TELL_QP_INNER, A_FREE_SIFTING},
    /* 43 */
    {A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_INVALID, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE, A_DUAL_NORMS_STALE,
     A_EMPTY_FACTOR, A_CLEAR_AVAILABLE, A_FREE_BARRIER, A_DISCARD_PRESOLVE, A_FREE_MIP_OBJECT, A_POOL_LEVEL1,
     A_TELL_QP_INNER, A_FREE_SIFTING},
    /* 44 */
    {A_CLEAR_STATUS, A_ROW_COPY_INVALID, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE, A_DUAL_NORMS_STALE, A_EMPTY_FACTOR,
     A_CLEAR_AVAILABLE, A_FREE_BARRIER, A_TELL_QP_INNER, A_FREE_SIFTING},
    /* 45 */ {A_DUAL_NORMS_STALE},
    /* 46 */
    {A_CLEAR_STATUS, A_DUAL_KEYS_STALE, A_DUAL_NORMS_STALE, A_FREE_PRIMAL_STATE, A_FREE_FACTOR, A_FREE_SOLINFO,
     A_FREE_ROW_COPY, A_FREE_BARRIER, A_FREE_BENDERS},
    /* 47..51 (as 41, 48 unused) */
    {A_CLEAR_STATUS, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE, A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO,
     A_FREE_ROW_COPY, A_FREE_BARRIER, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 48 */ {},
    /* 49 */
    {A_CLEAR_STATUS, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE, A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO,
     A_FREE_ROW_COPY, A_FREE_BARRIER, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 50 */
    {A_CLEAR_STATUS, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE, A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO,
     A_FREE_ROW_COPY, A_FREE_BARRIER, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 51 */
    {A_CLEAR_STATUS, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE, A_FREE_BH, A_FREE_FACTOR, A_FREE_SOLINFO,
     A_FREE_ROW_COPY, A_FREE_BARRIER, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 52 */
    {A_ROW_COPY_INVALID, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE, A_BOUND_SCAN_STALE, A_CLEAR_BH_MARK,
     A_DUAL_NORMS_STALE, A_EMPTY_FACTOR, A_CLEAR_AVAILABLE, A_FREE_SIFTING},
    /* 53 */
    {A_FREE_RELAX, A_CLEAR_STATUS, A_DISCARD_PRESOLVE, A_FREE_MIP_OBJECT, A_RELEASE_SYMMETRY, A_FREE_SIFTING},
    /* 54 */ {A_ROW_COPY_INVALID, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE, A_DUAL_NORMS_STALE, A_FREE_SIFTING},
    /* 55 */ {A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE, A_FREE_SIFTING},
    /* 56 */ {A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE, A_FREE_SIFTING},
    /* 57 */ {A_DERIVED_ALL, A_FREE_START, A_FREE_POOL_FILTERS, A_FREE_POOL},
    /* 58 */ {A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE, A_FREE_BH, A_FREE_FACTOR, A_FREE_ROW_COPY},
    /* 59 */
    {A_FREE_FIXED, A_FREE_RELAX, A_CLEAR_STATUS, A_ROW_COPY_RESET, A_CLEAR_BOUNDSMOD, A_DUAL_KEYS_STALE,
     A_BOUND_SCAN_STALE, A_CLEAR_BH_MARK, A_TAIL1},
    /* 60 */ {},
    /* 61 */ {A_DERIVED_ALL, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 62 */ {A_CLEAR_STATUS, A_FREE_SIFTING, A_FREE_BENDERS},
    /* 63 */ {A_DERIVED_ALL, A_FREE_START, A_RESET_STRUCTURE, A_POOL_LEVEL1, A_FREE_MARKS},
    /* 64 */ {},
    /* 65 */
    {A_CLEAR_STATUS, A_FREE_PRIMAL_STATE, A_FREE_DUAL_STATE, A_FREE_BARRIER, A_FREE_BH, A_FREE_FACTOR,
     A_FREE_SOLINFO, A_FREE_ROW_COPY, A_FREE_SIFTING},
    /* 66 */
    {A_FREE_MIP_SEARCH, A_DERIVED_NOFIXED, A_FREE_START, A_TELL_QP_INNER, A_RESET_STRUCTURE, A_DROP_SCALING,
     A_FREE_Q_FACTORS, A_FREE_POOL_TYPES, A_FREE_POOL},
};

// Holds the null test for the optional owner in one place, since both the A_FREE_FACTOR action and
// lp_free_derived_data come through here.
void free_factor(Environment *env, vrnlp *lp) {
  if (lp_release_services.free_factor) lp_release_services.free_factor(env, lp);
}

// Leaves the choice of what an emptied factor keeps to its owner; without an owner the call does
// nothing.
void empty_factor(Environment *env, vrnlp *lp) {
  if (lp_release_services.empty_factor) lp_release_services.empty_factor(env, lp);
}

// Declared ahead because run and model_tail call each other. The recursion ends after one level,
// as model_tail passes only single actions and no tail or derived one.
void model_tail(Environment *env, vrnlp *lp);

// Takes a plain int, so table bytes and enumerators both fit. Actions with an optional owner test
// their service entry first, the others call the model's own routine directly.
void run(Environment *env, vrnlp *lp, int action) {
  switch (action) {
    // This may hand the fixed problem's start record to lp when lp has neither a start nor a MIP
    // side. A row that must also lose the start therefore needs A_FREE_START after the fixed
    // problem is freed, as kinds 17, 57 and 63 have it after A_DERIVED_ALL; the other way round,
    // the start taken over would survive.
    case A_FREE_FIXED: lp_free_fixed_problem(env, lp); break;
    case A_FREE_RELAX: lp_free_relaxation(env, lp); break;
    case A_CLEAR_STATUS: lp_clear_status(lp); break;
    case A_CLEAR_BOUNDSMOD: lp_clear_solution_mark(lp); break;
    // Lowers the flag but keeps the record, unlike A_FREE_SOLINFO. Kind 29 uses this one and keeps
    // the factor too, while kind 30 frees both the record and the factor.
    case A_CLEAR_AVAILABLE: lp_clear_solution_available(lp); break;
    case A_FREE_SOLINFO: lp_free_solution_info(env, lp); break;
    case A_BOUND_SCAN_STALE: lp_invalidate_bound_scan(lp); break;
    case A_CLEAR_BH_MARK: lp_clear_basis_header_mark(lp); break;
    case A_FREE_BH: lp_free_basis_header(env, lp); break;
    case A_FREE_FACTOR: free_factor(env, lp); break;
    case A_EMPTY_FACTOR: empty_factor(env, lp); break;
    case A_FREE_PRIMAL_STATE:
      if (lp_release_services.free_primal_state) lp_release_services.free_primal_state(env, lp);
      break;
    case A_FREE_DUAL_STATE:
      if (lp_release_services.free_dual_state) lp_release_services.free_dual_state(env, lp);
      break;
    // The action and the service differ in name: the dual keys are marked through
    // dual_costs_stale. The norms have their own mark, so kind 55 can make the keys stale and
    // leave the norms alone.
    case A_DUAL_KEYS_STALE:
      if (lp_release_services.dual_costs_stale) lp_release_services.dual_costs_stale(lp);
      break;
    case A_DUAL_NORMS_STALE:
      if (lp_release_services.dual_norms_stale) lp_release_services.dual_norms_stale(lp);
      break;
    case A_ROW_COPY_INVALID:
      if (lp_release_services.row_copy_invalid) lp_release_services.row_copy_invalid(lp);
      break;
    case A_ROW_COPY_RESET:
      if (lp_release_services.row_copy_reset) lp_release_services.row_copy_reset(lp);
      break;
    case A_FREE_ROW_COPY:
      if (lp_release_services.free_row_copy) lp_release_services.free_row_copy(env, lp);
      break;
    case A_FREE_IIS: lp_free_iis(env, lp); break;
    case A_FREE_CONFLICT:
      // Passes the address of the field, not the problem, as lp_destroy_problem does for the same
      // record.
      if (lp_release_services.free_conflict) lp_release_services.free_conflict(env, &lp->conflict);
      break;
    case A_RESET_STRUCTURE: lp_reset_unit_structure(lp); break;
    case A_FREE_MARKS: lp_free_row_col_marks(env, lp); break;
    case A_FREE_START: lp_free_start_record(env, lp); break;
    case A_FREE_PROTECTED: lp_free_protected(env, lp); break;
    // Both rows that carry this action, 17 and 66, place it after the derived data and the start
    // record have gone.
    case A_DROP_SCALING: lp_drop_scaling(env, lp); break;
    case A_DERIVED_ALL: lp_free_derived_data(env, lp, 1); break;
    case A_DERIVED_NOFIXED: lp_free_derived_data(env, lp, 0); break;
    // Kind 8 (LPCHG_RHS) shows the effect: the fixed problem, the relaxation and the status go
    // first, then the 11 actions of model_tail, and last the pool is told level 1. The simplex
    // states, basis header, factor and row copy are not touched.
    case A_TAIL1:
      model_tail(env, lp);
      if (lp_mip_data_upkeep.pool_note_model_change) lp_mip_data_upkeep.pool_note_model_change(env, lp, 1);
      break;
    // Reached by kinds 29 and 30, which add columns or cache them; the sole difference from
    // A_TAIL1 is the level given to the pool.
    case A_TAIL3:
      model_tail(env, lp);
      if (lp_mip_data_upkeep.pool_note_model_change) lp_mip_data_upkeep.pool_note_model_change(env, lp, 3);
      break;
    case A_POOL_LEVEL1: if (lp_mip_data_upkeep.pool_note_model_change) lp_mip_data_upkeep.pool_note_model_change(env, lp, 1); break;
    case A_POOL_LEVEL2: if (lp_mip_data_upkeep.pool_note_model_change) lp_mip_data_upkeep.pool_note_model_change(env, lp, 2); break;
    case A_POOL_LEVEL3: if (lp_mip_data_upkeep.pool_note_model_change) lp_mip_data_upkeep.pool_note_model_change(env, lp, 3); break;
    case A_FREE_POOL: if (lp_mip_data_upkeep.pool_free) lp_mip_data_upkeep.pool_free(env, &lp->solution_pool); break;
    case A_FREE_POOL_FILTERS: if (lp_mip_data_upkeep.pool_filters_free) lp_mip_data_upkeep.pool_filters_free(env, &lp->pool_filters); break;
    case A_FREE_POOL_TYPES:
      // The filter record is passed by value and stays in the problem, losing only its types,
      // hence the test for null here. A_FREE_POOL_FILTERS passes the address instead and needs no
      // such test of the field.
      if (lp->pool_filters && lp_mip_data_upkeep.pool_filters_drop_types)
        lp_mip_data_upkeep.pool_filters_drop_types(env, lp->pool_filters);
      break;
    case A_FREE_MIP_OBJECT:
      if (lp_release_services.free_mip_object) lp_release_services.free_mip_object(env, lp);
      break;
    // lp->mip goes to the service as it stands at this moment, so a problem without a MIP side
    // passes null.
    case A_RELEASE_SYMMETRY: if (lp_mip_data_upkeep.release_symmetry_group) lp_mip_data_upkeep.release_symmetry_group(env, lp->mip); break;
    case A_FREE_MIP_SEARCH: if (lp_mip_data_upkeep.free_problem_mip_data_partial) lp_mip_data_upkeep.free_problem_mip_data_partial(env, lp, 3); break;
    case A_DISCARD_PRESOLVE:
      if (lp_release_services.discard_presolve) lp_release_services.discard_presolve(env, lp);
      break;
    case A_FREE_BENDERS:
      if (lp_release_services.free_benders) lp_release_services.free_benders(env, lp);
      break;
    case A_FREE_SIFTING:
      if (lp_release_services.free_sifting_state) lp_release_services.free_sifting_state(env, lp);
      break;
    case A_FREE_BARRIER:
      if (lp_release_services.release_barrier_workspace) lp_release_services.release_barrier_workspace(env, lp);
      break;
    // The inner problem has three grades of treatment: freed here, told that it is out of date by
    // A_TELL_QP_INNER (kinds 42, 43, 44 and 66), or only stripped of its bounds flag by
    // A_CLEAR_QP_INNER_FLAG. Thus LPCHG_BOUNDS keeps it with the flag cleared, while
    // LPCHG_NODE_BOUNDS frees it.
    case A_FREE_QP_INNER: if (lp_quadratic_upkeep.free_kkt_problem) lp_quadratic_upkeep.free_kkt_problem(env, lp); break;
    case A_TELL_QP_INNER: if (lp_quadratic_upkeep.invalidate_kkt_problem) lp_quadratic_upkeep.invalidate_kkt_problem(env, lp); break;
    case A_CLEAR_QP_INNER_FLAG: if (lp_quadratic_upkeep.clear_kkt_bounds_flag) lp_quadratic_upkeep.clear_kkt_bounds_flag(lp); break;
    case A_FREE_Q_FACTORS: if (lp_quadratic_upkeep.free_q_factors) lp_quadratic_upkeep.free_q_factors(env, lp); break;
    // An action without a case ends up here and does nothing. As the switch is on an int, the
    // compiler does not warn about a forgotten enumerator, so a new action needs its case added by
    // hand.
    default:
      // The simplex states, the row copy, the presolve, pool,
      // QP, Benders and conflict records are made only by their own
      // subsystems; a problem that holds none of them has nothing to release.
      break;
  }
}

// The part shared by model changes that decide for themselves what happens to the status, simplex
// states, basis and row copy. It leaves those alone and leaves the pool note to its caller, since
// the level differs between A_TAIL1 and A_TAIL3.
void model_tail(Environment *env, vrnlp *lp) {
  run(env, lp, A_FREE_IIS);
  run(env, lp, A_FREE_CONFLICT);
  run(env, lp, A_DISCARD_PRESOLVE);
  run(env, lp, A_FREE_BARRIER);
  run(env, lp, A_FREE_MIP_OBJECT);
  run(env, lp, A_RELEASE_SYMMETRY);
  run(env, lp, A_FREE_QP_INNER);
  run(env, lp, A_FREE_SIFTING);
  run(env, lp, A_FREE_BENDERS);
  run(env, lp, A_RESET_STRUCTURE);
  run(env, lp, A_FREE_MARKS);
}

}  // namespace

// Goes further than model_tail, taking the status, simplex states, basis header, factor, solution
// record and row copy as well, but it does not reset the structure or free the marks. The
// problem's own start record, scaling and pool also stay; callers that want them gone must say so
// separately.
void lp_free_derived_data(Environment *env, vrnlp *lp, int fixed) {
  // With fixed set, lp can come out of this call holding a start record it did not have before,
  // taken from the fixed problem. With 0 the link lp->fixed_lp stays intact.
  if (fixed) lp_free_fixed_problem(env, lp);
  lp_free_relaxation(env, lp);
  lp_clear_status(lp);
  run(env, lp, A_FREE_PRIMAL_STATE);
  run(env, lp, A_FREE_DUAL_STATE);
  lp_free_basis_header(env, lp);
  free_factor(env, lp);
  lp_free_solution_info(env, lp);
  run(env, lp, A_FREE_ROW_COPY);
  lp_free_iis(env, lp);
  run(env, lp, A_FREE_CONFLICT);
  run(env, lp, A_DISCARD_PRESOLVE);
  run(env, lp, A_FREE_BARRIER);
  run(env, lp, A_FREE_MIP_OBJECT);
  run(env, lp, A_RELEASE_SYMMETRY);
  run(env, lp, A_FREE_QP_INNER);
  run(env, lp, A_FREE_SIFTING);
  run(env, lp, A_FREE_BENDERS);
}

namespace {

// The kinds that change the row or column set of the problem or its objective
// sense: what a caller that lends the problem out (a node LP shown to a user
// callback) must see unchanged when it gets the problem back.
bool changes_shape(int kind) {
  // Changes of values alone, such as LPCHG_BOUNDS, LPCHG_OBJ or LPCHG_COEF, give false, so an
  // unchanged stamp does not prove that the numbers are unchanged.
  switch (kind) {
    case LPCHG_ADD_ROWS: case LPCHG_DEL_ROWS: case LPCHG_DEL_SET_ROWS: case LPCHG_ADD_COLS: case LPCHG_DEL_COLS:
    case LPCHG_DEL_SET_COLS: case LPCHG_OBJSEN: case LPCHG_COPY: case LPCHG_PROBTYPE: return true;
    default: return false;
  }
}

}  // namespace

// The row copy is the simplex's record: its flag is read and set by its owner.
int lp_row_copy_valid(const vrnlp *lp) {
  // A caller that means to restore the flag has to read it before lp_invalidate, because kinds
  // such as 44 and 54 mark the copy invalid on the way. The 0 also covers the case of no
  // registered owner.
  return lp_release_services.row_copy_valid ? lp_release_services.row_copy_valid(lp) : 0;
}

// Only makes sense after a kind that keeps the copy. Rows with A_FREE_ROW_COPY, or with a derived
// action, have released it, and there is nothing left to vouch for.
void lp_set_row_copy_valid(vrnlp *lp, int valid) {
  if (lp_release_services.set_row_copy_valid) lp_release_services.set_row_copy_valid(lp, valid);
}

// The work counter is accepted but unnamed and unused, so no work is charged here. An invalid
// problem or a kind outside 1 to 66 passes through without running any action.
void lp_invalidate(Environment *env, vrnlp *lp, int kind, WorkCounter *) {
  // Counted once per call, before any action and outside the loop, so the stamp belongs to the
  // problem the caller named and not to its fixed problems. LPCHG_DEL_COLS raises it by 1,
  // LPCHG_BOUNDS by nothing.
  if (lp_is_valid(lp) && changes_shape(kind)) ++lp->shape_stamp;
  // The range test guards the index into the 67 rows of kKinds; a larger table needs this bound
  // raised with it. The validity test also ends the walk when the last problem's fixed_lp is null.
  while (lp_is_valid(lp) && kind >= 1 && kind <= 66) {
    // For kind 56 the loop runs three actions at k = 0, 1 and 2, then finds the zero at k = 3 and
    // stops.
    for (int k = 0; k < kMaxActions && kKinds[kind][k] != A_END; ++k) run(env, lp, kKinds[kind][k]);
    if (kind != LPCHG_NO_ADVANCE) break;
    // Read only after the row has run, which works because row 66 keeps the fixed problem. With
    // one fixed problem the loop makes two passes, first on lp and then on its fixed problem, and
    // each applies the full row 66.
    lp = lp->fixed_lp;
  }
}
