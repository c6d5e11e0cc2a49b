// problem_record: the problem object (vrnlp) and the records it owns (ProblemData,
// SolutionInfo, BasisHeader, StartRecord, the factor's leading words), with the
// operations on them that the problem itself carries out: construction,
// range columns and the slack index, the solution, start and basis-header
// records, capacity growth, the whole-model copy, scaling, problem type and unit
// structure, cloning, coefficient clean-up and views of the column-wise matrix.
// The destruction of a problem and of its auxiliary problems is declared in
// problem/model/destroy.h, which comes with this header.
//
// Scaling divides by row factors r_i and column factors s_j (powers of two, so
// that applying and removing them is exact): a'_ij = a_ij / (r_i s_j),
// b'_i = b_i / r_i, c'_j = c_j / s_j, bounds l'_j = l_j s_j, u'_j = u_j s_j.
// Then x'_j = s_j x_j, row activities are divided by r_i, duals pi'_i = r_i pi_i
// and reduced costs d'_j = d_j / s_j, so that A' x' = b' and
// c' - A'^T pi' = d' hold exactly when A x = b and c - A^T pi = d do.
#pragma once

#include "problem/model/destroy.h"

// ---------------------------------------------------------------------------
// The problem records.  Columns live in one extended index space: 0 .. ncols-1
// model columns, ncols .. ncols_ext-1 range columns (one per ranged row, single
// entry -1), ncols_ext .. nlogical_end-1 slack columns (slack column ncols_ext+k
// belongs to row slackrow[k] with coefficient slackcoef[k]), and from
// nlogical_end up to ncols_total the artificial columns of the simplex (their
// row and coefficient 1.0 are kept in the slack table as well).

#include <cstdint>

#include "problem/model/superbasics.h"
#include "runtime/runtime.h"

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
struct SosSetStore;
struct AnnotationStore;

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
  SosSetStore *sos;            // special ordered sets, or null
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
  int64_t degenerate_cnt;      // degenerate simplex iterations
  int64_t phase1_cnt;          // simplex iterations made in phase 1
  int64_t sift_itcnt;          // sifting iterations
  int64_t sift_phase1_cnt;     // sifting phase-1 iterations
  int64_t cross_ppush, cross_pexch, cross_dpush, cross_dexch;  // crossover pushes and exchanges
  int64_t barrier_itcnt;       // barrier iterations of the result (kept through its crossover)
  int32_t diverging_index;     // variable at which the simplex proved unboundedness or infeasibility; -1 none
  double objval;               // objective value (the running phase objective during a simplex)
  double max_pinfeas_scaled;   // largest scaled primal infeasibility of the final solution
  double max_pinfeas;          // largest unscaled primal infeasibility
  double max_dinfeas_scaled;   // largest scaled dual infeasibility
  double max_dinfeas;          // largest unscaled dual infeasibility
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
  int32_t barrier_flag;        // 1 when extra holds the barrier's crossover ratios; 0 when made
  void *extra;                 // separately allocated array freed with the record; for a barrier
                               // solution the ratios [2 colspace + nrows]: column lower sides,
                               // column upper sides, rows (-1 where a side has no meaning)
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
  double tol;                  // pivot tolerance of the dual iteration, 1e-7 when made
  double infeas_floor;         // primal infeasibilities at or below it are not pivoted on (0 when made)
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
  // Fields of the simplex.
  int32_t saved_capacity;      // entries the fixed-column save area holds
  int32_t *saved_cols;         // [saved_capacity] fixed columns set aside (saved_lb, saved_ub alongside)
  int64_t shift_mark;          // iteration count of the last shift-and-retest pass
  int32_t rejection_class;     // candidates tried before recovery: 5 to 35 by row count
  int32_t batch_phase;         // phase in which the pivot batch last ran, -1 none
  int32_t dual_crash_pending;  // set by the dual crash, cleared by the dual set-up
  int32_t flip_on_start;       // the next dual start moves wrong-sided boxed columns to their other bound
  int64_t refactor_count;      // refactorizations made by the simplex
  double error_dual, error_primal;  // accumulated error estimates of the dual and primal steps
};

// The words every basis factor object starts with, in every variant of the
// factorization (lu/): the problem owns the factor, reads whether it holds a
// usable factorization, and the factorization dispatches on the two variant
// flags.
struct LuFactor {
  int32_t extended;      // 1 when values are extended precision
  int32_t positions32;   // 1 when row- and column-file positions are 32-bit
  int32_t factored;      // 1 while the object holds a usable factorization of the current basis
  int32_t factor_kept;   // copy of factored taken by lu_keep_factor
  int32_t dim;           // basis dimension m (the row count when (re)initialised)
};

// The problem object.
struct vrnlp {
  vrnlp *self;                 // the object itself while valid
  Environment *root_env;       // root environment of the creating environment
  vrnlp *pool_holder;          // problem whose pool serves this one
  vrnlp *self_link;            // second link to the object itself
  int32_t solnstat;            // solution status of the last optimization
  int32_t probtype;            // VRNPROB_* type
  AnnotationStore *dbl_annotations;   // double annotations, or null
  AnnotationStore *long_annotations;  // int64 annotations, or null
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
  DualState *dual_state_aside; // a finished dual run's state kept for the next run, or null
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
  MipQuadData *quad_data;      // the MIP's linearised quadratic objective (mip_quad_data.h)
  vrnlp *indef_qp;             // auxiliary problem "indefqp"
  BendersData *benders;        // Benders record
  int32_t api_runs;            // optimizer calls of the API in progress on it (in use meanwhile)
  int32_t callback_holds;      // user callbacks running with it as their node LP (not freed meanwhile)
  int32_t free_refused;        // 1 once VRNfreeprob was refused while a callback held it
  int64_t shape_stamp;         // counts the changes of its row or column set and of its objective sense
};

// The advanced start of a problem; every array is null until a start of that
// kind is stored.  Values are kept in the problem's scaled space.
struct StartRecord {
  int32_t *cstat;              // [colspace] basis status of each column
  int32_t *rstat;              // [rowspace] basis status of each row
  double *x;                   // [colspace] primal start values of the columns
  double *rowact;              // [rowspace] primal start values of the rows
  double *dj;                  // [colspace] reduced costs
  double *pi;                  // [rowspace] dual values
  uint32_t barrier_flag;       // 1 when the barrier's crossover ratios below are held; 0 when made
  double *bar_lower;           // [colspace] barrier ratio of each column's lower side
  double *bar_upper;           // [colspace] barrier ratio of each column's upper side
  double *bar_rows;            // [rowspace] barrier ratio of each row (a range row: its column's two sides summed)
  double *cnorm;               // [colspace] primal pricing norms of the columns
  double *rnorm;               // [rowspace] primal pricing norms of the rows
  int32_t npnorm;              // primal norms given
  double *dnorm;               // [rowspace] dual pricing norms
  int32_t *dnorm_head;         // [rowspace] basis-head entry of each dual norm
  int32_t ndnorm;              // dual norms given
};

// Columns that presolve must keep.
struct ProtectedList {
  int32_t count;
  int32_t *cols;
};

// The last irreducible infeasible set of the conflict refiner (each array
// from the environment's allocator, the row arrays null in a one-column set).
struct IisResult {
  int32_t *rows;       // [nrows] rows of the set, ascending
  int32_t *rowstat;    // [nrows] 3 both sides, 4 the lower side, 5 the upper side
  int32_t *cols;       // [ncols] columns whose bounds are in the set, ascending
  int32_t *colstat;    // [ncols] 3 both bounds, 4 the lower, 5 the upper
  int32_t nrows;       // entries of the row arrays
  int32_t ncols;       // entries of the column arrays
  int32_t kind;        // 1 a minimal set, 2 the candidate set left by a limit
  int32_t setting;     // the row-priority switch (hidden 1018) when it was made
};

// Problem types.
constexpr int LP_PROB_LP = 0, LP_PROB_MILP = 1, LP_PROB_FIXEDMILP = 3, LP_PROB_NODELP = 4, LP_PROB_QP = 5,
              LP_PROB_MIQP = 7, LP_PROB_FIXEDMIQP = 8, LP_PROB_NODEQP = 9, LP_PROB_QCP = 10, LP_PROB_MIQCP = 11,
              LP_PROB_NODEQCP = 12, LP_PROB_FIXEDMIQCP = 13;

struct WorkCounter;

// ---- Construction

// An empty problem named name (empty for null): 0 rows, 0 columns, minimization,
// every capacity 1.  Null with *status set on failure.
vrnlp *lp_create_problem(Environment *env, int *status, const char *name);
// Builds a problem from caller arrays, which it takes over (each given pointer
// is nulled in the caller, also on failure).
vrnlp *lp_build_problem(Environment *env, int *status, char **name, int ncols, int nrows, int objsen,
                        double **obj, double **rhs, char **sense, int64_t **matbeg, int32_t **matcnt,
                        int32_t **matind, double **matval, double **lb, double **ub, double **rngval,
                        char ***colname, char **colnamestore, char ***rowname, char **rownamestore,
                        int colspace, int rowspace, int64_t nzspace, int64_t colnamespace,
                        int64_t rownamespace, char **ctype);

// ---- Range columns, slack index, column ends
int lp_build_range_columns(Environment *env, vrnlp *lp);
int lp_build_slack_index(Environment *env, vrnlp *lp);
void lp_drop_range_columns(vrnlp *lp, int n);
void lp_mark_slacks_stale(vrnlp *lp);
int lp_rebuild_column_ends(Environment *env, vrnlp *lp);
void lp_free_column_ends(Environment *env, vrnlp *lp);

// ---- Solution, start and basis-header records
int lp_init_solution_info(Environment *env, vrnlp *lp, int method);
void lp_free_solution_info(Environment *env, vrnlp *lp);
void lp_clear_solution_available(vrnlp *lp);
void lp_clear_status(vrnlp *lp);
int lp_alloc_start_record(Environment *env, vrnlp *lp);
void lp_free_start_record(Environment *env, vrnlp *lp);
int lp_grow_start_record(Environment *env, StartRecord *start, int old_colspace, int old_rowspace,
                         int new_colspace, int new_rowspace);
int lp_init_basis_header(Environment *env, vrnlp *lp, int dim, double markowitz);
void lp_free_basis_header(Environment *env, vrnlp *lp);
void lp_invalidate_bound_scan(vrnlp *lp);
void lp_clear_basis_header_mark(vrnlp *lp);
void lp_free_protected(Environment *env, vrnlp *lp);
void lp_free_iis(Environment *env, vrnlp *lp);
int lp_free_row_col_marks(Environment *env, vrnlp *lp);

// ---- Capacity growth and whole-model copy
int lp_grow_space(Environment *env, vrnlp *lp, double **obj, double **rhs, char **sense, int64_t **matbeg,
                  int32_t **matcnt, int32_t **matind, double **matval, double **lb, double **ub,
                  double **rngval, char ***colname, char **colnamestore, char ***rowname,
                  char **rownamestore, char **ctype, int colspace, int rowspace, int64_t nzspace,
                  int64_t colnamespace, int64_t rownamespace, int64_t qp_size);
int lp_reserve_capacity(Environment *env, vrnlp *lp, int cols, int rows, int64_t nz, int64_t colnamebytes,
                        int64_t rownamebytes, int generous);
int lp_copy_lp(Environment *env, vrnlp *lp, int ncols, int nrows, int objsen, const double *obj,
               const double *rhs, const char *sense, const int64_t *matbeg, const int *matcnt,
               const int *matind, const double *matval, const double *lb, const double *ub,
               const double *rngval, const char *const *colname, const char *const *rowname);
// lp_copy_lp with the model of src (a valid problem object other than lp):
// its counts, objective sense, objective, sides, senses, matrix, bounds, range
// values and, with names, its names.  Data a problem object holds are known
// good, so they are not checked again (a matrix whose begins are not in the
// shape the copy writes goes through lp_copy_lp's checks); the matrix and
// names are copied as blocks.  The same model, work and statuses as
// lp_copy_lp on src's arrays; 1009 also when src is not a valid problem, 1003
// when it is lp.
int lp_copy_lp_from_problem(Environment *env, vrnlp *lp, const vrnlp *src, bool names);
int lp_copy_objname(Environment *env, vrnlp *lp, const char *name);
// Replaces the model of lp by the one built in *src_p (a problem of the same
// environment that nobody else holds) and frees *src_p with lp's old model,
// as copying that model would: lp's MIP data and everything derived from its
// old model go, and lp takes the data, MIP side, quadratic parts, start, type
// and name of the source.  Nothing fails once the checks pass: 0; 1009 or the
// statuses of lp_copy_lp's problem checks (lp and *src_p then unchanged).
int lp_take_over_model(Environment *env, vrnlp *lp, vrnlp **src_p);
int lp_chg_probname(Environment *env, vrnlp *lp, const char *name);
int64_t lp_store_name(char *pos, const char *text);

// ---- Scaling
void lp_scale_problem(Environment *env, vrnlp *lp, int mode);
void lp_unscale_temporarily(Environment *env, vrnlp *lp);
void lp_drop_scaling(Environment *env, vrnlp *lp);
int lp_remove_scaling(Environment *env, vrnlp *lp);
void lp_apply_scaling(vrnlp *lp, WorkCounter *counter);
void lp_unscale_lp_data(vrnlp *lp, WorkCounter *counter);
void lp_scale_start(vrnlp *lp, WorkCounter *counter);
void lp_unscale_start(vrnlp *lp, WorkCounter *counter);
bool lp_scaling_needed(const ProblemData *d, WorkCounter *counter);
int lp_compute_equilibration_scaling(Environment *env, vrnlp *lp);
int lp_compute_geometric_scaling(Environment *env, vrnlp *lp);
// Rounds a scale factor to the nearest power of two as the scaling does.
double lp_round_scale_factor(double v);

// ---- Views of the column-wise matrix
// View of column j (structural or range column below the matrix column count,
// else the one-entry slack column j - count); nothing is copied or charged.
void util_get_matrix_column(const vrnlp *lp, int j, PackedVector *out);
// out = -sum over the entries (j, x) of in of x * column j, entries in
// first-touch order; row_slot (one int per row) must be all zero on entry and
// is all zero again on return.  Charge 4 * (ordinary column lengths visited)
// + 4 * in count + 2 * out count.
void util_neg_matrix_times_packed(const vrnlp *lp, PackedVector *out, const PackedVector *in,
                                  int *row_slot, WorkCounter *counter);

// ---- Problem type and unit structure
void lp_update_problem_type(vrnlp *lp);
void lp_reset_unit_structure(vrnlp *lp);
// Fills unit_structure when it is -1 (see problem_record.cpp); readers then read the field.
void lp_test_unit_structure(vrnlp *lp);
// Reproducible 1e-15 relative perturbation of a freshly read model (rhs, obj,
// matrix values), seeded from internal parameter 1108.
void lp_perturb_loaded_data(Environment *env, vrnlp *lp);

// Refactorization interval of the simplex: with VRN_PARAM_REINV = r != 0 the
// interval r - 1 and flag 0, else the parameter's maximum 10000 and flag 1.  The
// flag is written only when its address is given.
void lp_get_refactor_interval(Environment *env, int *interval, int *automatic);
// Clears the solution mark (bounds_modified) of the problem's SolutionInfo.
void lp_clear_solution_mark(vrnlp *lp);

// ---- Cloning and coefficient clean-up
// An independent copy of the model (arrays as stored), objective constant and
// name, type and row/column marks; null with *status on failure.
vrnlp *lp_clone_core(Environment *env, vrnlp *src, int *status);
// A whole copy of a problem in env, as the search's workers use it: the core
// model as stored (lp_clone_core), the scale factors with their state (applied
// when the source's are), the quadratic objective, and the auxiliary "nodeqcp"
// and "indefqp" problems copied the same way; the copy's type is the source's.
// Null with *status on failure (nothing left).
vrnlp *lp_clone_problem(Environment *env, vrnlp *src, int *status);
// Gives copy (whose model was copied from src as stored) src's scaling state
// and its own copy of src's scale factors, applied when src's are; 0 or 1001.
int lp_copy_scale_factors(Environment *env, vrnlp *copy, const vrnlp *src);
// Body of VRNcloneprob: an unscaled copy for the caller.
vrnlp *lp_clone_prob(Environment *env, vrnlp *src, int *status);
// Body of VRNcleanup: drops matrix entries and zeroes values below eps; 1003 for
// an eps that is not a number.
int lp_cleanup_coefficients(Environment *env, vrnlp *lp, double eps);
void lp_drop_small_entries(int *count, double *values, int *indices, WorkCounter *counter, double eps);
void lp_zero_small_values(int count, double *array, WorkCounter *counter, double eps);

// Objects begin..end of the kind were deleted: both stores follow.
void lp_annotations_delete_range(vrnlp *lp, int kind, int begin, int end);
// The objects of the kind whose new index is negative were deleted.
void lp_annotations_compact(vrnlp *lp, int kind, const int *new_index);
// Frees both stores of the problem.
void lp_annotations_free(Environment *env, vrnlp *lp);
