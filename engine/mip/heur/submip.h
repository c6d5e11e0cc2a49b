// submip: the heuristic sub-MIP, a problem restricted to given bounds, and the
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

struct WorkCounter;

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

// --- the sub-MIP heuristics of the dispatcher ------------------------------------
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;
struct MipSearchRecord;

// The neighbourhood kind handed to the sub-MIP driver.
enum SubmipKind {
  SUBMIP_AGREEMENT = 0,      // columns fixed where the LP solution and the incumbent agree
  SUBMIP_RANDOM = 1,         // random columns fixed at the incumbent (or a pool solution)
  SUBMIP_INTEGRAL_LP = 2,    // columns whose LP value is integral fixed there
  SUBMIP_POOL = 3,           // bounds chosen by the solution pool; values kept exactly
  SUBMIP_START = 4,          // as 0 around a stored MIP start
  SUBMIP_NODE_FIXED = 5,     // the columns the current node has fixed
  SUBMIP_AGREEMENT3 = 6,     // columns fixed where three solutions agree
  SUBMIP_POPULATION = 7,     // columns fixed from a population of solutions
  SUBMIP_DUAL = 8,           // reduced-cost bounds and equality rows from the duals; feasibility only
};

// The result class of one sub-MIP.
enum SubmipOutcome {
  SUBMIP_ERROR = 0,          // an error before the sub-MIP was solved
  SUBMIP_IMPROVED = 1,       // a new incumbent, the sub-MIP not proven optimal
  SUBMIP_OPTIMAL = 2,        // the sub-MIP ended optimal (101, 102)
  SUBMIP_INFEASIBLE = 3,     // the sub-MIP ended infeasible (103)
  SUBMIP_NO_SOLVE = 4,       // 119, or crossed global bounds, or an infeasible restriction
  SUBMIP_STOPPED = 5,        // stopped for another reason without an incumbent
  SUBMIP_TOO_LARGE = 6,      // more columns than the caller allows
};

// Solves the problem restricted to lb/ub (clamped into the global bounds in
// place) as a sub-MIP in rounds, completes each sub-MIP solution on the node
// LP and tries it as incumbent.  senses (may be null) replaces the row senses;
// column_limit bounds the sub-MIP's columns after its presolve.  Outputs:
// found, objective (1e75 when nothing is known), x (may be null: the values of
// the non-continuous columns), the sub-MIP status (-1 without one), outcome
// (may be null).  0, 1001, 9034 or a status of a failing step.
int heur_solve_submip(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                      MipCallbackData *callback, MipNode *node, int kind, int column_limit, double *lb, double *ub,
                      const char *senses, int *found, double *objective, double *x, int *submip_status,
                      int thread_slot, int slots, int log_tag, int64_t log_iterations, int *outcome);
// The calls of heur_solve_submip in this process so far, and the sub-MIP
// solves (rounds) they started, at every depth of sub-MIPs.  Tests read them.
int64_t heur_submip_calls();
int64_t heur_submip_rounds();

// The neighbourhood heuristics (ids 19 to 24, 26, 27, 32): neighbourhoods
// around a reference point, propagated and solved by heur_solve_submip in at
// most five passes, the fix fraction of the id adapted by each outcome.
int heur_run_neighbourhood(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                           MipHolder *holder, MipCallbackData *callback, MipNode *node, int kind, int id,
                           int free_limit, int column_limit, uint64_t work_budget, int *found, double *objective,
                           int thread_slot, int slots, int log_tag, int64_t log_iterations, int start_index);
// The bounds of one neighbourhood (lb/ub out; senses out for kind 8, may be
// null otherwise), propagated; *free_count the columns left free, *infeasible
// set when propagation proved the neighbourhood empty, *adapt 1 for the kinds
// whose fraction adapts (0, 1, 4).  0, 1001 or a read's status.
int heur_build_neighbourhood(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                             MipHolder *holder, const double *x, int kind, int id, double *lb, double *ub,
                             char *senses, int *free_count, int *infeasible, int start_index, int *adapt);
// The fix fraction and step of heuristic id moved by a sub-MIP outcome.
void heur_adapt_fix_fraction(Environment *env, MipSearchRecord *search, int id, int outcome);

// The zero-objective feasibility sub-MIP: the problem copied without its
// objective (split: first without the rows of the objective's columns, then
// the objective columns as a sub-MIP around that point) and solved under a
// small node limit; the point is completed on the node LP, or with direct
// offer checked and offered as it is.  found and objective may be null.
// 0 or 1001; any other failure finds nothing.  At a node (node given) the
// caller stores the node LP before and restores it after, as for heuristic 37.
int heur_feasibility_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                            MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *callback, MipNode *node,
                            int log_tag, int pass, int direct_offer, int pump, int cuts_off, int split, int *found,
                            double *objective);
// The tree workers' task: the whole problem with the feasibility pump on.
int heur_tree_feasibility_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                                 MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *callback, MipNode *node,
                                 int log_tag, int pass);
// Heuristic 35 (split 1) and the before-LP job 14 (direct offer, split 0).
int heur_run_feasibility_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                                MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *callback, MipNode *node,
                                int log_tag, int direct_offer, int split, int pass, int *found, double *objective);
// Heuristic 37: when nine tenths of the integer columns are integral in the
// LP, those are fixed and the rest solved with a zero objective.
int heur_integral_fixing_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                                MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *callback, MipNode *node,
                                int pass, int *found, double *objective);

// Heuristic 30: mutation, hull and crossover sub-MIPs over a population of up
// to ten solutions from the incumbent and its history.
int heur_evolve_solutions(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                          MipHolder *holder, MipCallbackData *callback, MipNode *node, int *found, double *objective,
                          int thread_slot, int slots, int log_tag, int64_t log_iterations);
// Heuristic 31: the integer columns on which the incumbent and the first two
// earlier incumbents agree fixed, the rest solved (once per incumbent update).
// Its entry test: 1 when it has work now (three solutions held and an incumbent
// update it has not seen), 0 when it would return at once without any.
int heur_three_solution_agreement_due(const MipObject *mip, const MipSearchRecord *search);
int heur_three_solution_agreement(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem,
                                  vrnlp *node_lp, MipHolder *holder, MipCallbackData *callback, MipNode *node,
                                  int *found, double *objective, int thread_slot, int slots, int log_tag,
                                  int64_t log_iterations);
// The spare slot values[*count] joins the sorted population unless it is
// empty or repeats a held solution of equal objective; the population keeps
// at most 19 solutions.
void heur_population_insert(vrnlp *problem, double **values, double *objectives, int *count, WorkCounter *counter);

// The sub-MIP heuristic schedules: which heuristic ids are due by the
// parameters, frequencies, node counts and the incumbent, each run through
// the dispatcher.  found and objective report the last heuristic that found
// an incumbent; the first nonzero status ends a schedule.
// Every stored MIP start awaiting repair: heuristics 11 and 26 on it.
int heur_repair_starts(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                       MipHolder *holder, MipCallbackData *callback, MipNode *node, int *found, double *objective,
                       int thread_slot, int slots, int log_tag, int64_t log_iterations);
// Heuristics 27, 24, 28, 32, one of 19 to 22, 35, the start repair with its
// log line, and 29 (root 1 at the root; full 0 only in the root cut loop).
int heur_run_submip_schedule(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                             MipHolder *holder, MipCallbackData *callback, MipNode *node, int *found,
                             double *objective, int thread_slot, int slots, int log_tag, int64_t log_iterations,
                             int root, int full);
// Heuristics 23, 30 and 31 at the nodes.
int heur_run_node_submip_schedule(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem,
                                  vrnlp *node_lp, MipHolder *holder, MipCallbackData *callback, MipNode *node,
                                  int *found, double *objective, int thread_slot, int slots, int log_tag,
                                  int64_t log_iterations);
