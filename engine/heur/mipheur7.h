// mipheur7: the heuristic sub-MIP, a problem restricted to given bounds, and the
// settings of auxiliary MIP solves.
//
// heur_build_submip makes a smaller MIP from a current problem under bounds:
// columns fixed at zero vanish, columns fixed at another value are substituted
// into the right-hand sides and the objective constant, rows that can no longer
// be violated are dropped, and SOS sets and indicator constraints are restricted
// the same way.  New columns keep the order of their indices in the current
// problem, kept rows the order of theirs.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// SOS sets handed to the builder.
struct SubmipSosStore {
  int32_t count;           // sets
  const char *types;       // [count] '1' or '2'
  const int64_t *begins;   // [count + 1] begins of the member lists
  const int32_t *members;  // member column indices
  const double *weights;   // member weights
};

// Indicator constraints handed to the builder: per constraint "when column
// indcol takes its active value, lincol sense rhs holds".
struct SubmipIndicatorStore {
  int32_t count;
  const char *sense;       // 'L', 'G' or 'E'
  const double *rhs;
  const int32_t *indcol;   // indicator column
  const int32_t *lincol;   // the one linear column (coefficient 1)
  const int32_t *active;   // +1: active at 1, -1: active at 0
};

// Builds the sub-MIP of cur under lb/ub in subenv (arguments as named; see the
// unit).  0, 1001, or the status of a failing problem operation; on failure no
// problem is left in *out.  *out stays null (status 0) when nothing is worth
// building.  colmap (one int per column of cur) is required; newcols, revmap
// (one int per sub-MIP column) and infeasible may be null.
int heur_build_submip(Environment *env, Environment *subenv, vrnlp *mip, vrnlp *cur, vrnlp **out,
                      const SubmipSosStore *sos, double sos_tol, const SubmipIndicatorStore *ind,
                      const char *ctype, const double *obj, const double *lb, const double *ub, const char *sense,
                      const int *cols, int ncols_listed, int keep_cuts, int force, int check_empty_rows, int *colmap,
                      int *newcols, int *revmap, int *infeasible);

// The quadratic objective of cur restricted to the sub-MIP sub: entries
// between kept columns are copied, those with a substituted column (value its
// lower bound) move into newobj (one entry per sub-MIP column) and *constant.
// Q holds both triangles, so each cross term counts twice at one half.  The
// objective of sub is then replaced by newobj.  0, 1001 or a status of the
// quadratic or objective change.
int heur_submip_restrict_qp(Environment *subenv, vrnlp *sub, vrnlp *cur, const double *lb, const double *ub,
                            double *newobj, double *constant, const int *colmap);

// The quadratic constraints of set restricted to the sub-MIP sub (each read
// as a <= constraint; a 'G' constraint is negated first): terms of substituted
// columns move into the right-hand side or become linear terms; a constraint
// with quadratic terms left is added as a quadratic constraint, one with only
// linear terms as a row, and one with nothing left sets *infeasible when its
// right-hand side is below -VRN_PARAM_EPRHS.  0, 1001 or the adding status.
int heur_submip_restrict_qconstrs(Environment *subenv, vrnlp *sub, const struct QconstrSet *set, const double *lb,
                                  const double *ub, const int *colmap, int *infeasible);

// Applies the settings of an auxiliary MIP solve to subenv (cut and symmetry
// switches, no incumbent files, hidden switches); charges no work.
void heur_set_submip_params(Environment *subenv);

// --- the sub-MIP heuristics of the dispatcher ------------------------------------
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;
struct MipSearchRecord;

// Ids 19 to 24, 26, 27, 32: a neighbourhood of kind `kind` around a reference
// point solved as a sub-MIP.
int heur_run_neighbourhood(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                           MipHolder *holder, MipCallbackData *data, MipNode *node, int kind, int id,
                           int max_free_columns, int max_submip_columns, uint64_t work_budget, int *found,
                           double *objective, int thread_slot, int slots, int log_tag, int64_t log_iterations,
                           int start_index);
// Id 30: evolution over a population of solutions.
int heur_evolve_solutions(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                          MipHolder *holder, MipCallbackData *data, MipNode *node, int *found, double *objective,
                          int thread_slot, int slots, int log_tag, int64_t log_iterations);
// Id 31: agreement of the incumbent and its two predecessors.
int heur_three_solution_agreement(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem,
                                  vrnlp *node_lp, MipHolder *holder, MipCallbackData *data, MipNode *node,
                                  int *found, double *objective, int thread_slot, int slots, int log_tag,
                                  int64_t log_iterations);
// Id 35: the zero-objective feasibility sub-MIP.
int heur_run_feasibility_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                                MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *data, MipNode *node,
                                int log_tag, int direct_offer, int split, int pass_through, int *found,
                                double *objective);
// Id 37: the integral-fixing feasibility sub-MIP.
int heur_integral_fixing_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                                MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *data, MipNode *node,
                                int pass_through, int *found, double *objective);
