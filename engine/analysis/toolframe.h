// toolframe: the frame the analysis tools run in.
//
// The conflict refiner, FeasOpt and robust optimization change the caller's
// environment and problem for their run and must give both back whole on every
// path, failures and limits included.  This unit holds what they share:
//  - ParamGuard: parameters changed for a run, each saved at its first change
//    and written back, in reverse order, when the guard ends;
//  - ana_solve_by_type: one solve of a problem by its type (MIP, QCP, QP, LP);
//  - ana_point_holds: a point judged on the rows, bounds and quadratic
//    constraints of a problem;
//  - CutDetachment: the lazy constraints, user cuts and the two cut callbacks
//    taken off the problem and the environment for a run and put back after;
//  - ModelSnapshot: the counts, bounds, row data, objective and problem type
//    of a problem, and the routine that drops the rows, columns and
//    constraints a tool added and writes the rest back;
//  - SavedQuadratic: a quadratic objective taken off a problem for a run and
//    put back after it.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct Qconstr;
struct vrnlp;

// ---------------------------------------------------------------------------
// Parameters of a run

// Saves each parameter the first time it is touched and restores every saved
// one when restore() runs or the guard goes out of scope.  The values are put
// back as they were stored, so a value outside the public range (the internal
// conflict algorithm 7) comes back too; the screen output (1035) and the
// random seed (1124) go through their setters for their side effects.
class ParamGuard {
 public:
  explicit ParamGuard(Environment *env) : env_(env) {}
  ~ParamGuard() { restore(); }
  ParamGuard(const ParamGuard &) = delete;
  ParamGuard &operator=(const ParamGuard &) = delete;

  // Saves the current value (first call only) without changing it; 1013 for
  // an unknown number, 1001 when a string copy cannot be allocated or the
  // guard is full.
  int save(int number);
  // Save, then set through the range-checked setter; the setter's status.
  int set_int(int number, int32_t value);
  int set_long(int number, int64_t value);
  int set_double(int number, double value);
  int set_str(int number, const char *text);
  // Save, then store the value without range checks (internal values).
  int force_int(int number, int32_t value);
  // Writes every saved value back (last saved first) and forgets them; 0 or
  // the first failing setter's status.  Safe to call more than once.
  int restore();

 private:
  static constexpr int kCapacity = 48;
  struct Entry {
    int32_t number;   // parameter number
    int32_t type;     // VRN_PARAMTYPE_* of the entry
    union {
      int32_t i;
      int64_t l;
      double d;
      char *s;        // copy of a string value (environment allocator)
    } v;
  };
  int find(int number) const;
  Environment *env_;
  Entry saved_[kCapacity];
  int count_ = 0;
};

// ---------------------------------------------------------------------------
// One solve by problem type

// Solves the problem by its type: a mixed-integer problem by the MIP
// optimizer, a quadratically constrained one by the barrier (no crossover),
// a QP by the QP optimizer of VRN_PARAM_QPMETHOD, an LP by the LP optimizer
// of VRN_PARAM_LPMETHOD; each inside its own run-limit frame, the result in
// the problem's solution status.  0 or the optimizer's status.
int ana_solve_by_type(Environment *env, vrnlp *lp);

// Whether x (one value per column, the user's units) satisfies the rows and
// bounds of the problem on its own data, scaled or not: each row's activity
// within tol times the size of its terms (1 + sum |a_ij x_j| + |side|) of
// its sides, each finite bound within tol (1 + |bound|), and each quadratic
// constraint within tol times the size of its terms.  A value that is not
// finite satisfies nothing.  Integrality and the other constraints are not
// judged.  0 with *holds, or 1001 or a failing query.
int ana_point_holds(Environment *env, vrnlp *lp, const double *x, double tol, bool *holds);
// The amount by which x violates quadratic constraint c (0 when it holds, an
// infinite value when its activity is not finite), its linear terms on
// columns ncols and beyond left out; *size (when given) receives the size
// of its terms, |rhs| plus the magnitudes of the terms counted.
double ana_qconstr_violation(Environment *env, const Qconstr *c, const double *x, int ncols, double *size);

// ---------------------------------------------------------------------------
// Lazy constraints, user cuts and cut callbacks

// What ana_detach_cuts took off, for ana_reattach_cuts.
struct CutDetachment {
  void *usercuts;            // the problem's user-cut store
  void *lazycons;            // the problem's lazy-constraint store
  CallbackFn lazy;           // lazy-constraint callback of the MIP block
  void *lazy_handle;         // its handle
  CallbackFn usercut;        // user-cut callback of the MIP block
  void *usercut_handle;      // its handle
  int32_t had_lazy;          // 1 when the problem held lazy constraints
  int32_t had_usercuts;      // 1 when the problem held user cuts
  int32_t had_callbacks;     // 1 when either cut callback was set
  int32_t active;            // 1 between detach and reattach
};

// Takes the lazy constraints and user cuts off the problem (the stores are
// kept aside, not freed) and clears the two cut callbacks of the environment.
void ana_detach_cuts(Environment *env, vrnlp *lp, CutDetachment *cuts);
// Puts back what ana_detach_cuts took; nothing when it is not active.
void ana_reattach_cuts(Environment *env, vrnlp *lp, CutDetachment *cuts);

// ---------------------------------------------------------------------------
// Model restore

// What ana_save_model keeps besides the counts and the problem type.
constexpr unsigned ANA_SAVE_BOUNDS = 1u;      // column bounds
constexpr unsigned ANA_SAVE_ROWS = 2u;        // senses, right-hand sides, range values
constexpr unsigned ANA_SAVE_OBJECTIVE = 4u;   // objective coefficients
constexpr unsigned ANA_SAVE_TYPES = 8u;       // column types
constexpr unsigned ANA_SAVE_ALL = 15u;

// Kinds of constraints counted by the snapshot: the member kinds of the
// conflict refiner (4 quadratic, 5 SOS, 6 indicator, 7..26 general).
constexpr int ANA_KIND_SLOTS = 27;

// The state of a problem before a tool changed it (model units throughout).
struct ModelSnapshot {
  unsigned what;                        // ANA_SAVE_* bits of what is held
  int32_t rows, cols;                   // row and column counts
  int32_t probtype;                     // problem type
  int32_t kind_counts[ANA_KIND_SLOTS];  // constraints of kinds 4..26 (entries 0..3 unused)
  double *lb, *ub;                      // [cols] bounds, or null
  char *sense;                          // [rows] senses, or null
  double *rhs;                          // [rows] right-hand sides, or null
  double *rngval;                       // [rows] range values, or null (also when the problem has none)
  double *obj;                          // [cols] objective, or null
  char *ctype;                          // [cols] column types, or null (also when the problem has none)
};

// Fills the snapshot; 1001 when memory is short (nothing left allocated), or
// the status of a failing query.
int ana_save_model(Environment *env, vrnlp *lp, unsigned what, ModelSnapshot *snap);
// Deletes the constraints beyond the saved counts (newest first), the rows and
// the columns beyond them, brings the problem type, column types, bounds, row
// data and objective back as saved.  Runs to the end; 0 or the first failure.
int ana_restore_model(Environment *env, vrnlp *lp, const ModelSnapshot *snap);
// Frees the arrays of the snapshot (a zeroed snapshot is fine).
void ana_free_model_snapshot(Environment *env, ModelSnapshot *snap);

// ---------------------------------------------------------------------------
// Quadratic objective

// The quadratic objective of a problem in column form over its first `cols`
// columns, user units (all null when it has none).
struct SavedQuadratic {
  int32_t cols;    // columns it was read over
  int64_t nz;      // entries
  int64_t *beg;    // [cols] first entry of each column
  int32_t *cnt;    // [cols] entries of each column
  int32_t *ind;    // [nz] row of each entry
  double *val;     // [nz] value of each entry
};

// Reads the quadratic objective over columns 0..cols-1 (nothing held when
// the problem has no entries); 0, 1001 or a failing query.
int ana_save_quadratic(Environment *env, vrnlp *lp, int cols, SavedQuadratic *q);
// Installs the saved matrix as the problem's quadratic objective, the
// columns beyond the saved ones empty; with nothing held (or null) the
// problem's quadratic objective is dropped.
int ana_install_quadratic(Environment *env, vrnlp *lp, const SavedQuadratic *q);
// Drops the problem's quadratic objective (its type follows: a QP becomes an
// LP, an MIQP a MILP).
int ana_drop_quadratic(Environment *env, vrnlp *lp);
void ana_free_quadratic(Environment *env, SavedQuadratic *q);
// 1/2 x'Qx of the problem's quadratic objective over its first n columns
// (x in user units); 0 without one.  0 or a failing query.
int ana_quadratic_value(Environment *env, vrnlp *lp, const double *x, int n, double *value);
