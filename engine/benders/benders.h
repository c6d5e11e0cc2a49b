// benders: Benders decomposition.  A problem's columns are partitioned (the
// long annotation "vrnBendersPartition", or automatically) into a master and
// independent subproblems; the master LP carries one eta column per subproblem
// with an objective, and the subproblem LPs give optimality cuts from their
// duals and feasibility cuts from their phase-one duals or Farkas
// certificates.  An LP is solved by the cut loop; a mixed-integer problem by
// the branch and cut on the master, which separates Benders cuts at its
// candidate solutions (the MIP search reaches this area through
// mip_benders_services).
#pragma once

#include <pthread.h>

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;
struct Stopwatch;

struct BendersMaster;
struct BendersSubproblemSet;

// The long annotation on the columns that gives the partition.
inline constexpr const char *kBendersAnnotation = "vrnBendersPartition";
// The method code of the Benders LP road and the status of a cut loop that
// found violated cuts but could add none.
inline constexpr int kAlgBenders = 13;
inline constexpr int kStatBendersNumBest = 41;
// The cut type of Benders cuts in the MIP cut counts and node log.
inline constexpr int kBendersCutType = 21;

// The Benders record of a problem (its Benders slot).
struct BendersData {
  int masterFlag;          // 1 for a master LP made by the decomposition
  unsigned char ownership; // 1 partition, 2 interiorPoint, 4 master, 8 subproblems owned
  int subproblemCount;     // k; -1 in a new record
  int *partition;          // one per column: 0 master, 1..k subproblem
  double *interiorPoint;   // start point of the cut loop, one per column, or null
  int state;               // 0 at creation; 2 after the cut loop ran on a MIP master
  BendersMaster *master;
  BendersSubproblemSet *subproblems;
};

struct BendersSubproblem {
  vrnlp *lp;               // the subproblem LP
  int index;
  int firstLinkedRow;
  int masterCount;         // m: columns 0..m-1 are copies of the master columns the
                           // subproblem's rows hold
  int structCount;         // n: structural columns end here, artificial columns follow
  int etaColumn;           // -1 none, -2 needed, else the master column
  int etaBounded;
  double etaLowerSum;
  double etaScale;
  int *origColumn;         // problem column of each subproblem column
  int *copyMaster;         // master column of each copy column, ascending
  double *copyValue;       // the master point on the copy columns
  int64_t *lowerLinkHead, *upperLinkHead;
  int *lowerLinkUsed, *upperLinkUsed;
  int *linkColumn;
  double *linkCoef;
  int64_t *linkNext;
  int64_t linkCount;
  double *ownLower, *ownUpper;
  double *rowRhs;
  int *boundIndex;
  char *boundChar;
  double *boundValue;
  int *indexList;
  char *fixChars;
  double *ownObjective;
  double *phaseObjective;
  int *cutIndex;
  double *cutValue;
  int cutCount;
  double cutRhs;
  double *rowDual;
  double *colValue;
  int state;               // 0 bounds stale, 1 bounds set, 2 solve failed, 3 solved
  int lpStatus;            // the LP's solution status after its last solve, kept when
                           // a large set frees the LP's workspace after each solve
  int64_t failedSolves, solves, workSpent, violations, passedOver;
  int homogeneous;
};

struct BendersSubproblemSet {
  BendersMaster *master;
  int count;
  BendersSubproblem **subproblems;
  int64_t sizeMeasure;
  int64_t totalFailed, totalSolves, totalWork, totalViolations, totalPassedOver;
  int masterColumns;
  double *core;
  double *masterObjective;
  double objectiveOffset;
  double *full;
  int fullColumns;
  double *masterPoint;
  double *separation;
  double *previous;
  double *masterLower, *masterUpper;
  double *masterX;
  double *bestFull;
  double bestObjective;
  int fullReady;           // 1 while full holds the complete full solution of the
                           // last candidate separation (no subproblem infeasible)
};

struct BendersMaster {
  vrnlp *problem;          // the decomposed problem (not owned)
  vrnlp *masterLp;         // owned
  int pureInteger;
  int masterRows;
  int masterCount;
  int *partition;
  int *position;
  int *masterFull;
  double *startPoint;
  BendersSubproblemSet *set;
  int64_t cycle, lastLogCycle, lastLogWork, nextLogWork;
  int64_t iterations;
  // Serialises the offers of full solutions to the decomposed problem: the
  // master's search workers may finish candidates at once.  One lock per
  // decomposition, so that runs on other problems never wait on it.
  pthread_mutex_t offerLock;
  int offerLockReady;      // 1 once offerLock is initialised
};

// ---- Records
int bd_new_benders_data(Environment *env, BendersData **out);
int bd_new_subproblem(Environment *env, BendersSubproblem **out);
int bd_new_subproblem_set(Environment *env, int n, BendersSubproblemSet **out);
int bd_copy_benders_data(Environment *env, BendersData **out, const BendersData *from);
void bd_free_benders_data(Environment *env, BendersData **record_p);
void bd_free_master(Environment *env, BendersMaster **master_p);
void bd_free_subproblem_set(Environment *env, BendersSubproblemSet **set_p);
void bd_free_subproblem(Environment *env, BendersSubproblem **item_p);
// (masterFlag is 0, the record) when the problem has a record.
bool bd_has_decomposition_data(const vrnlp *lp, BendersData **record);
// True when the problem is the master of a Benders decomposition.
int bd_is_master_problem(const vrnlp *lp);
bool bd_decomposition_ready(const vrnlp *lp);
BendersSubproblemSet *bd_get_subproblem_set(const BendersData *record);

// ---- Partition
int bd_read_partition(Environment *env, vrnlp *lp, int use_annotation, int annotation_required);
int bd_split_subproblems(Environment *env, vrnlp *lp, int *count, int *partition);
// Makes sure the problem holds the partition annotation, creating it from
// the automatic partition (the Benders annotation file's writer calls it).
int bd_check_partition_annotation(Environment *env, vrnlp *lp);
int bd_store_partition_annotation(Environment *env, vrnlp *lp, const BendersMaster *master);

// ---- Master and subproblems
int bd_build_master_and_subproblems(Environment *env, vrnlp *lp);
// Whether the build would find a decomposition in the problem's partition, as
// it stands: no row with columns of two subproblems, some subproblem of more
// than 2 rows and 2 columns, a master column.  Prints nothing (the build
// prints the warning of a failure).
bool bd_decomposition_has_subproblems(Environment *env, const vrnlp *lp);

// ---- Entry and drivers
// The Benders optimizer: checks, strategy, partition, then the LP road.
int bd_optimize(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
bool bd_problem_is_eligible(Environment *env, vrnlp *lp);
bool bd_decomposition_applies(Environment *env, vrnlp *lp);
// An LP by decomposition: master, subproblems and the cut loop.
int bd_solve_lp(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int bd_compute_interior_point(Environment *env, vrnlp *lp, Stopwatch *stopwatch);

// ---- The branch-and-cut road of a mixed-integer problem
struct CutSet;
// A worker's own copy of a subproblem (its LP cloned) and of a subproblem set
// (master, partition and maps shared, read only).
int bd_copy_subproblem(Environment *env, const BendersSubproblem *from, BendersSubproblem **out);
int bd_copy_subproblem_set(Environment *env, const BendersSubproblemSet *from, BendersSubproblemSet **out);
// The transformed sizes of the MIP object of the problem a master was made
// from; -1 each when there is none.
void bd_source_dimensions(const vrnlp *lp, int *rows, int *columns, int64_t *nonzeros);
int bd_master_is_pure_integer(const vrnlp *lp);
// The Benders cuts at a point x of the node problem (the master or its
// presolved problem), added to cuts over the node problem's columns.
int bd_separate_cuts(Environment *env, vrnlp *nodeProblem, MipObject *mip, BendersSubproblemSet *set, int candidate,
                     int strict, double tolerance, int cutBudget, int64_t nonzeroBudget, const double *x, CutSet *cuts,
                     int stabilise, int *cutsAdded, int64_t *nonzerosAdded, int *violated, int *statusFlag);
// A full solution of the decomposed problem checked on it (and on its
// source problem when asked), and offered to its incumbent store.
int bd_check_full_solution(Environment *env, vrnlp *problem, vrnlp *source, const double *x, int *feasible);
// The offer goes to the master's decomposed problem under the master's own
// offer lock.
int bd_offer_full_solution(Environment *env, BendersMaster *master, const double *x, double objective,
                           int *accepted);
// Root preparation: the build and the cut loop on the master's relaxation.
int bd_start_decomposition(Environment *env, vrnlp *lp, Stopwatch *sw, int64_t *iterations, int64_t *work);
// The master solved by the MIP optimizer with Benders cuts in its search.
int bd_solve_master_mip(Environment *env, vrnlp *lp, Stopwatch *sw, Stopwatch *search);
// The master's results carried into the decomposed problem.
int bd_carry_master_results(Environment *env, vrnlp *lp);
// A mixed-integer problem by decomposition: with presolve on, of its
// presolved problem when that can be decomposed.
int bd_solve_mip(Environment *env, vrnlp *lp, Stopwatch *sw);
// Diagnostics for tests: 1 when the last bd_solve_mip on this thread
// decomposed the presolved problem, else 0.
int bd_mip_road_last_presolved();
// Diagnostics for tests: the next count guarded subproblem solves inside
// candidate separations (on any thread) fail as an optimizer failure would;
// -1 fails every one, 0 none.
void bd_fail_candidate_solves(int64_t count);
// Diagnostics for tests and benches: counts since the process started.
struct BendersSearchTally {
  int64_t robustRetries;        // candidates the last attempt at their failed subproblems was run for
  int64_t robustSettled;        // of them, settled by it (a cut, or every subproblem solved)
  int64_t unsettled;            // candidates refused without a cut, a subproblem left unsolved
  int64_t completions;          // node completions run (refused nodes without children)
  int64_t completionsFound;     // of them, full solutions the search took
  int64_t completionsSettled;   // of them, nodes they settled
  int64_t fixedNodeSolves;      // nodes with every integer column fixed settled by the full LP
  int64_t fixedNodesSettled;    // of them, settled
  int64_t bestOffers;           // best separation solutions offered (heuristic 36)
  int64_t bestFound;            // of them, taken by the search
};
BendersSearchTally bd_search_tally();
// The MIP starts of the decomposed problem, checked on it as full solutions
// (a start of the master columns alone completed by the subproblems), given to
// the master as starts with their eta values.
int bd_pass_mip_starts(Environment *env, BendersMaster *master);
// The record of the presolved copy of lp (presolve calls it): the partition
// over the presolved columns; colMap[j] is the presolved column of column j
// of lp, -1 for a removed one.
int bd_crush_benders_data(Environment *env, const vrnlp *lp, const int *colMap, int presolvedColumns,
                          BendersData **out);
// The root loop's figures (iterations, root bound) of the decomposed
// problem's MIP object added to a master search's object.
void bd_add_master_statistics(const vrnlp *lp, MipObject *mip);

// ---- The Benders heuristics of the master's search
// The best full solution the separation met, offered to the decomposed
// problem and (its master image) to the running search; offered once.
int bd_heur_offer_best_solution(Environment *env, MipObject *mip, vrnlp *masterProblem, vrnlp *nodeProblem,
                                MipSearchRecord *search, int tag, int thread_slot, int *found, double *objective);
// A node whose LP solution needs no branching completed by solving the
// subproblems at its point; *unresolved 1 when some subproblem stayed
// unsolved.
int bd_heur_complete_node_solution(Environment *env, vrnlp *nodeProblem, MipObject *mip, MipSearchRecord *search,
                                   int tag, int *found, double *objective, int *unresolved);
// A refused node whose candidate separation left a subproblem unsolved and
// gave no cut.  fixed 0: the subproblems once more at the node point (a full
// solution found is offered); *unresolved 0 when the node's eta values cover
// their costs, which settles the node.  fixed 1 (every integer column fixed
// at the node): the decomposed problem's LP with the master's integer
// columns fixed settles it (its optimum offered); *unresolved 1 when that LP
// could not be solved either.
int bd_settle_unsettled_node(Environment *env, vrnlp *nodeProblem, MipObject *mip, MipSearchRecord *search, int tag,
                             int fixed, int *found, double *objective, int *unresolved);
// The full solution of an accepted candidate (written by its separation)
// checked on the decomposed problem and offered to it.
int bd_offer_candidate_solution(Environment *env, MipObject *mip, MipSearchRecord *search);
