// load: the problem object, its construction and destruction.
#pragma once

struct Environment;
struct vrnlp;

// Destroys the problem, removes its entry (kind 1) from its environment's object
// list and nulls *lp_p.
void lp_free_problem(Environment *env, vrnlp **lp_p);

// ---------------------------------------------------------------------------
// The problem records.  Columns live in one extended index space: 0 .. ncols-1
// model columns, ncols .. ncols_ext-1 range columns (one per ranged row, single
// entry -1), ncols_ext .. nlogical_end-1 slack columns (slack column ncols_ext+k
// belongs to row slackrow[k] with coefficient slackcoef[k]), and from
// nlogical_end up to ncols_total the artificial columns of the simplex (their
// row and coefficient 1.0 are kept in the slack table as well).

#include <cstdint>

#include "superbas.h"
#include "workvec.h"

struct LuFactor;
struct StartRecord;
struct ProtectedList;
struct PoolFilterSet;
struct SolutionPool;
struct PrimalState;
struct DualState;
struct NonbasicRowCopy;
struct PresolveRecord;
struct ConflictGroups;
struct MipHolder;
struct QpData;
struct QconstrSet;
struct MipQuadData;
struct BendersData;
struct ChangeCache;

// The model arrays of a problem and their capacities.
struct ProblemData {
  char *name;                  // problem name (NUL-terminated)
  int32_t nrows;               // number of rows
  int32_t ncols;               // number of model columns (without range columns)
  int32_t rowspace;            // row capacity of the row arrays (>= 1)
  int32_t colspace;            // column capacity of the column arrays (>= 1)
  int64_t nzspace;             // capacity of matind and matval (>= 1)
  int64_t rownamespace;        // bytes of the row-name store
  int64_t colnamespace;        // bytes of the column-name store
  int32_t objsen;              // 1 minimize, -1 maximize
  double *obj;                 // [colspace] objective coefficients
  double *rhs;                 // [rowspace] right-hand sides
  char *sense;                 // [rowspace] 'L', 'E', 'G', 'R'
  char *objname;               // objective row name or null
  char **rowname;              // [rowspace] row names into rownamestore, or null
  char **colname;              // [colspace] column names into colnamestore, or null
  char *rownamestore;          // characters of the row names
  char *colnamestore;          // characters of the column names
  int64_t *matbeg;             // [colspace] start of each column in matind/matval
  int32_t *matcnt;             // [colspace] entries of each column
  int32_t *matind;             // [nzspace] row index of each entry
  double *matval;              // [nzspace] value of each entry
  double *lb, *ub;             // [colspace] column bounds; magnitude 1e20 is infinite
  double *rngval;              // [rowspace] range values, or null
  char *ctype;                 // [colspace] column types, or null
  void *usercuts;              // user-cut store
  void *lazycons;              // lazy-constraint store
  void *sos;                   // SOS store
  void *gconstrs;              // general-constraint store
  void *indicators;            // indicator-constraint store
  int32_t *row_marks;          // [nrows] marks of the MIP code, or null
  int32_t *col_marks;          // [ncols_ext] marks of the MIP code, or null
  int32_t ncols_ext;           // ncols plus the range columns (end of the matrix columns)
  int32_t nlogical_end;        // ncols_ext plus the slack columns (end of the logical columns)
  int32_t ncols_total;         // nlogical_end plus the artificial columns
  int32_t pending_range_cols;  // ranged rows waiting for their range column
  int32_t slacks_built;        // 1 while the slack index is current
  int32_t nnoncont;            // columns whose type is not 'C'
  int32_t unit_structure;      // cached unit-structure test, -1 = not computed
  int32_t next_default_colname;  // number of the last default column name, -1 = scan first
  int32_t next_default_rowname;  // the same for rows
  int64_t *matend;             // [colspace] matbeg + matcnt, or null
  double *alt_lb, *alt_ub;     // optional second pair of bounds, or null
  int32_t *slackrow;           // [rowspace] row of each slack (and artificial) column
  double *slackcoef;           // [rowspace] coefficient: +1 'L' row, -1 'G' row, 1.0 artificial
  int32_t scalemode;           // scaling applied, -1 = none
  double *rowscale_applied;    // row factors applied to the data, or null
  double *colscale_applied;    // column factors applied to the data, or null
  double *rowscale;            // [rowspace] owned row factors, or null
  double *colscale;            // [colspace] owned column factors, or null
  double rfilemul;             // row-file multiplier of the basis factor (VRN_PARAM_RFILEMUL)
  double cfilemul;             // column-file multiplier of the basis factor (VRN_PARAM_CFILEMUL)
  double objoffset;            // objective constant
  int64_t lu_hint_a;           // eta entry reserve of the basis factor (entries); 1 at construction
  int64_t lu_hint_b;           // update reserve of the U column file (entries); 1 at construction
  int32_t itol_default;        // 1 until repairs reset the working tolerances
  double primal_itol0, dual_itol0;  // internal tolerances 1050 and 1049 at construction
  double primal_itol, dual_itol;    // working copies of them
  ChangeCache *change_cache;   // pending additions and changes
};

// The result of the last continuous optimization, laid out for its method.
struct SolutionInfo {
  void *block;                 // the one allocation that holds the method's arrays
  int32_t bounds_modified;     // solution mark: working bounds changed in place (lp_clear_solution_mark clears it)
  int32_t available;           // a solution is available
  int32_t status_word;         // a further status word, 0 on every reset
  int32_t method;              // VRN_ALG_* code of the producing method (1 primal, 2 dual)
  int32_t pfeas;               // 1 when primal feasible
  int32_t dfeas;               // 1 when dual feasible
  int64_t itcnt;               // simplex iterations of the result
  int64_t result_words[9];     // further result scalars
  int32_t result_int;          // -1 after every reset
  double objval;               // objective value
  int64_t result_words2[4];    // further result scalars
  int32_t *cstat;              // [colspace + 3 nrows] status of every extended column: 0 lower, 1 basic, 2 upper, 3 free/superbasic
  double *x;                   // [colspace] column values (barrier)
  double *slack;               // [nrows] row values (barrier)
  double *pi;                  // [nrows] dual values
  double *dj;                  // [colspace + 3 nrows] reduced costs
  int32_t *head;               // [nrows] basis head: extended column basic at each position
  double *work_a;              // [nrows] basic costs by position
  double *work_b;              // [nrows] basic lower bounds by position
  double *work_c;              // [nrows] basic upper bounds by position
  double *xbasic;              // [nrows] values of the basic variables by position
  int32_t aux_int;             // 0 when made
  void *extra;                 // separately allocated array freed with the record
  int64_t aux_words[3];        // 0 when made
  SuperbasicList primal_superbasics;  // primal superbasic columns with their values
  SuperbasicList dual_superbasics;    // dual superbasic positions with their values
  PackedVector *cone_duals;    // [ncone_duals] barrier cone duals
  int32_t ncone_duals;         // number of those vectors
};

// The working header of the simplex basis.
struct BasisHeader {
  int32_t dim;                 // length of the pricing lists
  int32_t *colmark;            // [nlogical_end] 2 fixed, 32 fixed because of singularity, 33 rejected
  int32_t scan_valid;          // the cached bound scan is current
  int64_t scan_nzsum;          // nonzeros of the non-fixed columns (the matrix count of the bound scan)
  int32_t scan_count_a;        // free columns
  double *xb;                  // [nrows] right-hand side of the basic values
  int64_t itlim;               // iteration limit
  int32_t nrows_seen;          // row count copied by the simplex settings
  double tilim;                // time limit
  double objlim;               // objective limit
  int32_t counter_a, counter_b;  // two counters
  int32_t mark;                // flag cleared by lp_clear_basis_header_mark
  int32_t aux_int;             // unnamed word
  int32_t scan_count_b;        // fixed columns
  double *saved_lb, *saved_ub, *saved_rhs, *saved_aux;  // bounds and right-hand sides saved by the simplex
  double saved_objoffset;      // objective constant saved with them
  WorkVector work;             // dimension nrows
  int32_t entering;            // entering column of the last pivot, -1 none
  int32_t pivot_row;           // leaving basis position of the last pivot, -1 none
  int32_t leaving;             // leaving column of the last pivot, -1 none
  int32_t *list_a, *list_b;    // [dim] pricing lists
  double *list_c, *list_d, *list_e;  // [dim] pricing lists
  int32_t *list_f;             // [dim] pricing list
  int64_t aux_count_a;         // 0 after every reset
  double markowitz;            // Markowitz threshold of the factorizations
  double feastol_used;         // feasibility tolerance of the current solution (zeroed by every factorization)
  double opttol_used;          // optimality tolerance of the current solution (zeroed by every factorization)
  double tol;                  // a tolerance, 1e-7 when made
  int32_t aux_mark;            // -1 after every reset
  int64_t aux_count_b;         // 0 after every reset
  double singtol;              // singularity tolerance (pivot tolerance of the factorizations)
  int32_t singlim;             // singularity repair limit
  int32_t nrepairs;            // basis repairs done
  int32_t row_level;           // set by the dual simplex settings
  int32_t aux_int2;            // 0 after every reset
  // Fields the basis factorization reads and writes.
  int64_t factor_count;        // successful factorizations
  int32_t fix_threshold;       // repairs beyond this count fix the leaving variables
  double *pivot_values;        // [nrows] pivot element of the current pivot, stored at the leaving position
};

// The problem object.
struct vrnlp {
  vrnlp *self;                 // the object itself while valid
  Environment *root_env;       // root environment of the creating environment
  vrnlp *pool_holder;          // problem whose pool serves this one
  vrnlp *self_link;            // second link to the object itself
  int32_t solnstat;            // solution status of the last optimization
  int32_t probtype;            // VRNPROB_* type
  void *dbl_annotations;       // real-valued annotation store
  void *long_annotations;      // integer-valued annotation store
  ProblemData *data;           // the model arrays
  StartRecord *start;          // advanced start
  ProtectedList *protected_cols;  // columns presolve must keep
  SolutionInfo *solinfo;       // result of the last continuous optimization
  PoolFilterSet *pool_filters;  // solution-pool filters
  SolutionPool *solution_pool;  // solution pool
  LuFactor *factor;            // basis factor; its two flags select the variant
  BasisHeader *basis_header;   // simplex basis header
  PrimalState *primal_state;   // primal simplex state
  void *qp_simplex_state;      // QP simplex state (non-null while the QP simplex works)
  void *iis;                   // last IIS of the conflict refiner
  ConflictGroups *conflict;    // conflict refiner record
  DualState *dual_state;       // dual simplex state
  NonbasicRowCopy *row_copy;   // row-wise copy of the nonbasic columns
  PresolveRecord *presolve;    // presolve record
  int32_t copy_kind;           // 0 user problem; other values mark private copies
  void *attachments;           // objects attached to the problem
  void *unnamed;               // null at construction
  MipHolder *mip;              // MIP side of the problem
  void *run_record;            // shared run record
  vrnlp *fixed_lp;             // fixed problem beside a problem of a fixed type
  vrnlp *relaxation_lp;        // continuous relaxation of a mixed-integer problem
  void *mip_aux;               // auxiliary MIP block
  void *barrier_ws;            // barrier workspace
  QpData *qp;                  // quadratic objective
  void *qp_aux;                // auxiliary QP block
  void *sifting;               // sifting state
  QconstrSet *qconstrs;        // quadratic constraints
  vrnlp *node_qcp;             // auxiliary problem "nodeqcp"
  MipQuadData *mip_quad;       // the MIP's quadratic record
  vrnlp *indef_qp;             // auxiliary problem "indefqp"
  BendersData *benders;        // Benders record
};

// Refactorization interval of the simplex: with VRN_PARAM_REINV = r != 0 the
// interval r - 1 and flag 0, else the parameter's maximum 10000 and flag 1.  The
// flag is written only when its address is given.
void lp_get_refactor_interval(Environment *env, int *interval, int *automatic);
// Clears the solution mark (bounds_modified) of the problem's SolutionInfo.
void lp_clear_solution_mark(vrnlp *lp);
