// invalidation: the change kinds a model change or an optimizer step reports,
// and lp_invalidate, which drops exactly the data derived from the problem
// (status, solution record, factor, basis header, simplex states, row copy,
// presolve record, MIP object, pools, ...) that a change of the kind makes
// stale, and keeps the rest.
#pragma once

struct Environment;
struct vrnlp;
struct WorkCounter;

// Drops or adjusts the derived data that a change of the given kind makes stale.
void lp_invalidate(Environment *env, vrnlp *lp, int kind, WorkCounter *counter);

// Change kinds reported to lp_invalidate, one number each.  LPCHG_REFACTOR is
// reported when a basis factorization starts, and before a singularity repair
// or the selecting factorization's completion changes the basis or the
// artificial columns: the solution mark, the DualState's dual-key flag and the
// sifting state go; the factor, the BasisHeader and the column counts stay.
enum : int {
  LPCHG_NZ_CAPACITY = 1, LPCHG_COL_CAPACITY = 2, LPCHG_ROW_DATA = 3, LPCHG_BOUNDS = 4, LPCHG_NODE_BOUNDS = 5,
  LPCHG_NONBASIC_COEF = 6, LPCHG_CTYPES = 7, LPCHG_RHS = 8, LPCHG_NEW_COL_TYPES = 9,
  LPCHG_MIP_CONSTRAINTS = 11, LPCHG_OBJSEN = 12, LPCHG_OBJOFFSET = 13, LPCHG_OBJ = 16, LPCHG_COPY = 17,
  LPCHG_ADD_ROWS = 18, LPCHG_DEL_ROWS = 20, LPCHG_DEL_SET_ROWS = 23, LPCHG_NAMES = 24,
  LPCHG_QUAD_OBJ = 25, LPCHG_QUAD_COEF = 27, LPCHG_PROBTYPE = 28, LPCHG_ADD_COLS = 29,
  LPCHG_CACHE_COLS = 30, LPCHG_DEL_COLS = 32, LPCHG_DEL_SET_COLS = 33, LPCHG_SENSE = 34, LPCHG_COEF = 35,
  LPCHG_PRIMAL_PASS = 37, LPCHG_PIVOT = 38, LPCHG_DUAL_PASS = 39, LPCHG_BARRIER_PASS = 40,
  LPCHG_NETWORK_PASS = 41, LPCHG_NODE_LP = 42, LPCHG_START = 43, LPCHG_START_INTERNAL = 44,
  LPCHG_DUAL_NORMS = 45, LPCHG_STRONG_BRANCH = 46, LPCHG_PRIMAL_RUN = 47, LPCHG_DUAL_RUN = 49,
  LPCHG_BARRIER_RUN = 50, LPCHG_NETOPT_RUN = 51, LPCHG_SCALING = 52, LPCHG_MIP_RUN = 53,
  LPCHG_START_BASIS = 54, LPCHG_PERTURB = 55, LPCHG_REFACTOR = 56, LPCHG_SOLVE_FAILED = 57,
  LPCHG_SOLVE_UNFINISHED = 58, LPCHG_RNGVAL = 59, LPCHG_PROBTYPE_DATA = 61, LPCHG_QP_PASS = 62,
  LPCHG_QCONSTRS = 63, LPCHG_BENDERS_RUN = 65, LPCHG_NO_ADVANCE = 66
};

// The nonbasic row copy's valid flag (0 without a copy), and its flag set back
// after a change whose kind marks the copy invalid though the caller knows the
// copy still describes the basis.
int lp_row_copy_valid(const vrnlp *lp);
void lp_set_row_copy_valid(vrnlp *lp, int valid);

// Frees all derived data at once (the fixed problem only with fixed set).
void lp_free_derived_data(Environment *env, vrnlp *lp, int fixed);
