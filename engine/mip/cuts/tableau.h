// tableau: what the tableau-based separators share (Gomory fractional cuts,
// lift-and-project, disjunctive cuts): the fractional basic integer columns of
// an LP basis, the tableau row of a basic column as a base row of the cut
// kernel, and the auxiliary LP of a separator in a child environment.
//
// The tableau row of basis position p is the combination  y' (A x + logicals)
// = y' b  with y' = e_p' B^-1 (one transpose solve).  Written over the rows of
// a separation context (each row with its slack) it is an equation of the
// extended space whose coefficient on the basic column is 1 and on every other
// basic variable 0, so it is a base row on which any generator may work.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct SeparationContext;
struct SparseInequality;

// The integer structural columns basic in the LP's current basis whose basic
// value lies more than tol away from an integer: for each, its basis
// position, its column and the fractional part of its value (x - floor x), in
// basis-position order.  The arrays hold lp rows entries; head is a work array
// of as many ints.  0, or the status of the basis-head query.
int cut_tableau_fractional_basics(Environment *env, vrnlp *lp, const SeparationContext *ctx, double tol,
                                  int32_t *head, int32_t *position, int32_t *column, double *fraction, int *count);

// The tableau row of basis position `position` (basic column `column`) into
// base: y (lp rows doubles, a work array) gets the row multipliers, then base
// = sum of y_i times context row i over |y_i| > 1e-10 (fixed columns to the
// right-hand side).  *usable is 0 when a multiplier falls on an LP row the
// context does not hold, when a row's rank is CUT_RANK_LOCAL or more, or when
// the coefficient of the column is not 1 within 1e-10.  *rank is 1 plus the
// largest rank of the rows used.  *used_rows counts the rows combined.
int cut_tableau_base_row(Environment *env, vrnlp *lp, const SeparationContext *ctx, int position, int column,
                         double *y, SparseInequality *base, int *rank, int *usable, int64_t *used_rows);

// The context a tableau separator works on: ctx itself when it holds every
// row of lp; otherwise (a context over the model's rows while lp carries cut
// rows) a private copy of lp's rows, made in *own, whose cut rows carry the
// ranks of the MIP object's active pool cuts (as every context built from an
// LP's rows does).  The result is loaded;
// *own is freed by the caller with cut_free_sep_context (null when ctx was
// used).  0 or a status.
struct CutPool;
struct MipObject;
struct MipSearchRecord;
int cut_tableau_context(Environment *env, vrnlp *problem, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                        SeparationContext *ctx, SeparationContext **use, SeparationContext **own);

// An auxiliary LP of a separator: a child environment made with the mode bits
// env_mode (MIP_SUB_ENV_*, mip_create_sub_env) that runs on one thread,
// prints nothing, charges its work to the caller's counter and stops at
// det_limit ticks (none for 1e75), and an empty problem named name in it.
struct CutAuxLp {
  Environment *child;
  vrnlp *lp;
};
int cut_open_aux_lp(Environment *env, int env_mode, double det_limit, const char *name, CutAuxLp *aux);
// Frees the problem, then the child; both pointers nulled.  Safe on a
// half-built or already freed record.
void cut_close_aux_lp(Environment *env, CutAuxLp *aux);

// Writes one parameter of env back at the end of a scope: saved on
// construction, restored by the destructor whatever path the scope leaves by.
struct CutIntParamRestore {
  Environment *env;
  int number;
  int32_t saved;
  int ok;
  CutIntParamRestore(Environment *e, int param);
  ~CutIntParamRestore();
  CutIntParamRestore(const CutIntParamRestore &) = delete;
  CutIntParamRestore &operator=(const CutIntParamRestore &) = delete;
};
struct CutDoubleParamRestore {
  Environment *env;
  int number;
  double saved;
  int ok;
  CutDoubleParamRestore(Environment *e, int param);
  ~CutDoubleParamRestore();
  CutDoubleParamRestore(const CutDoubleParamRestore &) = delete;
  CutDoubleParamRestore &operator=(const CutDoubleParamRestore &) = delete;
};
