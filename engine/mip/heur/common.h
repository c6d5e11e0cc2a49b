// common: services every heuristic shares.
//
// - The solution tries: an LP solution of the node LP becomes an incumbent
//   through heur_try_lp_solution, a point built without an LP through
//   heur_offer_checked_solution; both are the one offer path of the heuristics
//   (with a test hook that records each accepted point).
// - heur_check_termination: after a new incumbent, whether the search may stop.
// - The node-LP routines: heur_solve_with_fixings fixes the integer columns at
//   a rounded point and solves; heur_restore_node_lp puts the node LP back into
//   the state it had when it was packed (bounds, rows, basis, solution);
//   heur_try_node_lp_solution tries the node's own LP solution.
// - The cut adder of the heuristics and the fix-and-resolve dive (id 7).
// - The random numbers of the heuristics: one linear congruential generator.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct MipHolder;
struct MipCallbackData;
struct MipNode;
struct CutPool;
struct SosSetStore;
struct IndicatorSet;
struct WarmStart;

// --- random numbers ---------------------------------------------------------
// The 64-bit linear congruential generator of the heuristics over a state word
// the caller keeps (the schedule state of a search record, or the
// environment's): state := state * 6364136223846793005 + 1442695040888963407;
// a draw is bits 32 to 62 of the new state (an integer below 2^31), times 2^-31
// for a number in [0, 1).
class HeurLcg {
 public:
  explicit HeurLcg(uint64_t *state) : state_(state) {}
  static uint64_t step(uint64_t s) { return s * 6364136223846793005ULL + 1442695040888963407ULL; }
  uint32_t next_bits() {
    *state_ = step(*state_);
    return static_cast<uint32_t>((*state_ >> 32) & 0x7fffffffu);
  }
  double next() { return next_bits() * (1.0 / 2147483648.0); }

 private:
  uint64_t *state_;
};

// --- temporary parameter values ---------------------------------------------------
// A parameter of the environment changed through its setter for the lifetime
// of the scope and put back (through the setter) on every exit.  A value the
// setter refuses leaves the parameter as it was (status() is the setter's).
class HeurParamScope {
 public:
  HeurParamScope(Environment *env, int number, int32_t value);
  HeurParamScope(Environment *env, int number, int64_t value);
  HeurParamScope(Environment *env, int number, double value);
  ~HeurParamScope();
  HeurParamScope(const HeurParamScope &) = delete;
  HeurParamScope &operator=(const HeurParamScope &) = delete;
  int status() const { return status_; }

 private:
  Environment *env_;
  int number_;
  int kind_;   // 0 none to restore, 1 int, 2 long, 3 double
  int32_t int_;
  int64_t long_;
  double double_;
  int status_;
};

// --- the offer path and its test hook ------------------------------------------
// Source of a point that is not run through the dispatcher: the impact dive the
// node driver calls directly.
constexpr int HEUR_SOURCE_IMPACT_DIVE = 38;

// Called for every point a heuristic offers that the incumbent holder accepts
// (and, with source 0, for every node LP solution the search accepts): the
// user's problem of the search (nested searches report their own), source
// (the heuristic id of the running dispatcher call, 0 outside one), the point
// in the user's columns (mapped back through presolve when the search runs on
// a presolved problem), its objective in the user's sense and the
// deterministic ticks of the environment's work counter.
using HeurOfferHook = void (*)(void *data, const vrnlp *user_problem, int source, const double *x, int n,
                               double objective, double ticks);
// Installs the hook for the whole process (null removes it); tests only.
void heur_set_offer_hook(HeurOfferHook hook, void *data);
// The source the offers of this thread are recorded under.
int heur_current_source();
// Reports an accepted point x of `problem` (objective z in minimisation
// form) to the hook; data gives the user's problem.  Nothing without a hook.
void heur_report_accepted(Environment *env, vrnlp *problem, MipCallbackData *data, const double *x, double z);
// Sets the source of this thread's offers for its lifetime.
class HeurSourceScope {
 public:
  explicit HeurSourceScope(int source);
  ~HeurSourceScope();
  HeurSourceScope(const HeurSourceScope &) = delete;
  HeurSourceScope &operator=(const HeurSourceScope &) = delete;

 private:
  int saved_;
};

// Test knobs (process-wide): with a filter id set, the node heuristic driver
// of a search at sub-MIP depth 0 runs that one id at the root and nothing at
// other nodes (the impact dive
// counts as HEUR_SOURCE_IMPACT_DIVE); with the restore check on, every release
// of a node pack verifies that the node LP is back in its packed state and
// counts the releases where it is not.
void heur_set_test_filter(int id, int first_id = 0);
int heur_test_filter();
// The id the filter runs before its own (0 none): a heuristic that needs an
// incumbent gets one from it.
int heur_test_filter_first();
void heur_set_restore_check(int on);
int64_t heur_restore_failures();
// Node-LP snapshots taken by node packs so far (nested packs of the same LP
// reuse the outer one and take none).
int64_t heur_node_pack_snapshots();
// With a value of zero or more, the sub-MIP schedules read that many seconds
// in place of the search's stopwatch (negative: the stopwatch itself).
void heur_set_test_elapsed(double seconds);
// The seconds the search's stopwatch shows, or the test value.
double heur_schedule_elapsed(Environment *env, const MipSearchRecord *search);

// --- the node-LP pack ---------------------------------------------------------
// What a heuristic must put back: the node LP's row count, its stored column
// bounds, its basis and the search record's view of its solution.  Packs nest
// (a heuristic inside a dispatcher call packs the same LP once: the outer pack
// serves it); the innermost pack of a node LP is the one heur_restore_node_lp
// restores.
struct HeurNodePack {
  vrnlp *node_lp;
  MipSearchRecord *search;
  int32_t ncols, nrows;
  double *lb, *ub;          // [ncols] the stored (possibly scaled) bounds
  double *rhs;              // [nrows] the stored right-hand sides
  double *cscale, *rscale;  // [ncols], [nrows] the scale factors of the stored data (1 unscaled)
  int32_t *cstat, *rstat;   // the basis, or null when the LP had none
  WarmStart *norms;         // the pricing norms of that basis, or null
  double *x;                // [ncols] the search record's LP point
  double objective;         // the search record's LP objective
  int32_t solnstat;         // the LP's solution status
  int32_t fractional_count; // the search record's scan of the node
  int32_t infeasibility_count;
  double infeasibility_sum;
  int32_t packed;           // 1 while the pack holds a state
  int32_t owner;            // 1 when this pack took the snapshot (0: it reuses an outer pack)
  HeurNodePack *outer;      // the pack active when this one was made
};

// Packs node_lp (once per nesting: an active pack of the same LP is reused).
// 0 or 1001.
int heur_pack_node_lp(Environment *env, vrnlp *node_lp, MipSearchRecord *search, HeurNodePack *pack);
// Releases the pack (after restoring the node LP when it still differs from
// the packed state) and makes the outer pack active again; the first nonzero of
// status and the restore's.
int heur_release_node_pack(Environment *env, MipObject *mip, vrnlp *problem, MipHolder *holder,
                           MipCallbackData *data, HeurNodePack *pack, int status);

// The RAII form: packs on construction (status()), releases on every exit.
class HeurNodeGuard {
 public:
  HeurNodeGuard(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                MipCallbackData *data);
  ~HeurNodeGuard();
  HeurNodeGuard(const HeurNodeGuard &) = delete;
  HeurNodeGuard &operator=(const HeurNodeGuard &) = delete;
  int status() const { return status_; }
  // Releases now; returns the first nonzero of st and the release's status.
  int finish(int st);

 private:
  Environment *env_;
  MipObject *mip_;
  vrnlp *problem_;
  MipHolder *holder_;
  MipCallbackData *data_;
  HeurNodePack pack_;
  int status_;
  bool done_;
};

// --- solution tries and termination -----------------------------------------------
// Tries the node LP's current solution (objective *lp_objective) as an
// incumbent: lazy constraints, integrality (columns, SOS sets, indicators),
// the working bounds (unless skip_bound_check) and the cutoff; *found 1 and
// *incumbent_objective its objective when the holder accepted it.
// accept_mode is the kind word of the acceptance, accept_out its result code.
int heur_try_lp_solution(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, int skip_bound_check, int accept_mode, double *lp_objective,
                         int *found, int *accept_out, double *incumbent_objective, int thread_slot, int try_improve);
// Offers x (a point of point_problem) built without an LP: with check_model it
// must satisfy that problem's MIP, with check_lazy its lazy constraints.
// *objective (the point's objective in minimisation form) is written even when
// the holder rejects it.  found and objective may be null.
int heur_offer_checked_solution(Environment *env, MipObject *mip, vrnlp *offer_problem, vrnlp *point_problem,
                                MipSearchRecord *search, int thread_slot, int check_model, int check_lazy,
                                int offer_tag, const double *x, int *found, double *objective);
// A cut a heuristic found: to_slot 0 puts it into the MIP object's first cut
// set (cut_set_1); otherwise it goes into slot `slot` of the cut manager, the
// slot is merged into the pool (the record's active position) and the new
// active cuts become rows of the node LP.  sense 'L' or 'G'; tag is the cut's
// rank; no coefficient-ratio limit.  The first nonzero status.
int heur_add_cut(Environment *env, MipObject *mip, vrnlp *node_lp, CutPool *pool, MipSearchRecord *search, int type,
                 double rhs, int nnz, int32_t *columns, double *values, char sense, int tag, int slot, int to_slot);
// 0 while the search goes on; else its stop status: 101/102 when the gap is
// closed, a mapped stop request (108, 132, 114), 104 at the solution limit or
// at VRN_PARAM_POLISHAFTERINTSOL incumbents.
int heur_check_termination(Environment *env, vrnlp *problem, MipObject *mip, int64_t solution_limit);

// --- node-LP routines -------------------------------------------------------------
// Fixes the integer columns of node_lp at point (rounded to the nearest
// integer; SOS members not chosen at 0), optionally stores a start basis
// (cstat, and rstat_count row statuses, the missing rows basic), solves the LP
// and tries an integral optimum below the cutoff.  The node LP keeps the
// fixings: the caller restores it.  solve_out and reference are unused here.
int heur_solve_with_fixings(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                            MipCallbackData *lp_ctx, const double *point, int skip_bound_check, int accept_mode,
                            const int *cstat, int rstat_count, const int *rstat, const double *reference,
                            void *solve_out, int *found, int *accept_out, double *incumbent_objective,
                            int thread_slot);
// Puts node_lp back into the state of its innermost pack (rows from the pack's
// row count to row_end - 1 deleted when row_end > 0, bounds, basis, then the
// LP re-solved without the heuristic's work deadline and the search record's
// solution view restored).  Without a pack only the rows go, and only with a
// node: those from the node's row count at its packing (never below the
// problem's rows) to row_end - 1.  Returns the first nonzero of status and
// its own.
int heur_restore_node_lp(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, const char *ctype, const SosSetStore *sos,
                         const IndicatorSet *indicators, MipNode *node, int row_end, int status);
// Tries the node's own LP solution (packing the node when force_pack is set or
// a branch callback is installed).
int heur_try_node_lp_solution(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                              MipCallbackData *lp_ctx, MipNode *node, int *found, double *incumbent_objective,
                              int thread_slot, int force_pack);

// --- shared pieces of the LP-based heuristics ----------------------------------------
// Integer infeasibilities of the node LP solution x: fractional 'B'/'I'
// columns, violated SOS sets, violated indicator constraints.
int heur_count_infeasibilities(Environment *env, vrnlp *problem, vrnlp *node_lp, const double *x, double tolerance,
                               int *count);
// The try of an LP point the heuristic got: the integer infeasibilities of x
// (into *infeasible when given) and, when there are none, heur_try_lp_solution
// (bounds checked, acceptance kind 0) with *lp_objective; *found and
// *objective its result (0 and 1e75 otherwise).
int heur_try_if_integral(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, const double *x, double tolerance, double *lp_objective,
                         int *infeasible, int *found, double *objective, int thread_slot);
// An array of the environment's allocator for one scope (null when it could
// not be had: test with ok()).
template <class T> struct HeurArray {
  Environment *env;
  T *p = nullptr;
  HeurArray(Environment *e, int64_t n);
  ~HeurArray();
  HeurArray(const HeurArray &) = delete;
  HeurArray &operator=(const HeurArray &) = delete;
  T &operator[](int64_t k) { return p[k]; }
  const T &operator[](int64_t k) const { return p[k]; }
  bool ok() const { return p != nullptr; }
};
// The basis head of the LP's simplex solution (one extended column per row
// position; slacks and range columns beyond the model columns), or null when
// the LP holds none.
const int32_t *heur_basis_head(const vrnlp *lp);
// Solves node_lp with the search record's node algorithm; the objective
// (minimisation form) into *objective, the point into x (may be null).
int heur_solve_node_lp(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                       MipCallbackData *lp_ctx, double *objective, double *x);

// --- heuristic id 7 ---------------------------------------------------------------
// Dives from the node LP by fixing integer columns near their LP values in
// rounds (extreme fractionalities, randomized rounding, then nearest rounding)
// and tries each integral LP solution.
int heur_fix_and_resolve_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                              MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, int *found,
                              double *objective, int thread_slot);
