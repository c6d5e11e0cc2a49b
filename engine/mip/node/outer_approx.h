// outer_approx: the outer approximation of the cones of a mixed-integer QCP at
// the root.  The node LP carries only linear rows; the cones are enforced by
// their tangent cuts (structure/cone_cuts.h).  The root loop cuts at the root
// LP point and at the solution of the root's QCP relaxation and judges whether
// the LP outer approximation can carry the search, or the nodes are to be
// solved as QCP relaxations instead.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;
struct MipCallbackData;
struct SosSetStore;
struct IndicatorSet;

// What the root loop saw, from which it settles its verdict.
struct QcOaRootTrace {
  int32_t verdict;        // set by the passes: 1 converged (no cut, nothing violated, no row), -1 LP lost, 0 none
  int32_t qcp_reached;    // the QCP step ran
  int32_t qcp_status;     // the QCP relaxation's solution status (0 when it was not solved)
  int32_t inconsistent;   // the LP bound lay above the QCP value after the QCP step
  int32_t bound_drop;     // the LP bound lay far below the QCP value after the QCP step
  int32_t pass_limit;     // R: 7, 0 or 16 plain passes before the QCP step
  double max_violation;   // largest scaled violation of the last separation (1e75 for none)
  double start_objective; // z0: the root LP objective at entry (1e75 when not optimal)
  double end_objective;   // z1: the LP objective at the end (1e75 when not optimal)
};

// The verdict of a trace, in this order: an unsettled loop whose last
// violations are all below 0.005 converged (1); an inconsistency gives 1 and
// the stop flag, else a bound drop -1; a QCP step whose relaxation ended
// neither solved nor infeasible, with nothing settled, gives 1 and the stop
// flag; anything still unsettled is -1.  *no_progress is -1 for a verdict 1
// when fewer than 16 plain passes were asked and the QCP step was not reached,
// or when the start and end objectives agree within 1e-6 relative; else 0.
int qc_oa_root_verdict(const QcOaRootTrace *trace, int *stop_flag, int *no_progress);

// The root loop on the solved root LP node_lp (its objective in *objective,
// its x in x, node_lp's column count): separation passes of mode 1 with the
// LP re-solved after each, then once the root QCP relaxation with cuts at its
// solution, then passes until convergence; hidden parameter 2186 sets the
// plain passes (0: 7, 1: none, 2: 16).  Cuts go through the root thread's slot
// of the cut pool and stay as rows.  *verdict 1 when the LP outer
// approximation can carry the search, -1 when not; *no_progress as
// qc_oa_root_verdict.  The cone list's stop_flag and per_piece are written
// here.  trace may be null.  0, 1001 or a failing call's status.
int qc_oa_root(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
               const char *ctype, MipSearchRecord *rec, double *objective, double *x, int64_t *iterations,
               int *verdict, int *no_progress, QcOaRootTrace *trace);

// The node step's judgement of the node QCP's answer at a node whose LP point
// a cone refuses (lp_state the node LP's class, integral or fractional).
// Returns 1 when the QCP decided the node, which then goes on on its QCP
// relaxation: infeasible closes it; an optimum at or above the cutoff cuts it
// off; an integral optimum is the node's integral solution; a fractional one
// makes the node branched with the QCP value as its bound (an integral LP
// point the cones refuse is then a refused candidate).  Any other status
// returns 0, lp_state in *state: the node's LP is cut until it meets the
// cones.
int qc_oa_node_verdict(int qcp_status, double qcp_objective, double cutoff, int qcp_integral, int lp_state,
                       int *state);

// The incumbent offer of the node step's cut loop, which the search gives
// (the offer path with its check on the problem's rows is the heuristics'):
// offer(context, x, &found) offers x, a point of the node QCP's columns with
// each head on its cone, as an incumbent once it meets every row, bound,
// integrality and cone of the problem; found 1 when the holder took it.  0 or
// the offer's status.
struct QcOaCandidateOffer {
  int (*offer)(void *context, const double *x, int *found);
  void *context;
};

// qc_oa_node's answer when it changed the node LP and put it back without
// deciding the node.
constexpr int QC_OA_NODE_RESTORED = -5;

// The node step of the outer approximation, for a node of class lp_state
// whose optimal node LP (objective and x in holder's search record) lies
// below the cutoff.  When its point leaves a cone, the node LP's warm start
// is saved and the node's QCP relaxation is solved and judged by
// qc_oa_node_verdict: on *switched 1 with an integral verdict the search
// record holds the QCP solution (each head raised onto its cone) and its
// objective; with a fractional one the record's objective is raised to the
// QCP value.  Otherwise the lazy-constraint loop (callback data, slot 0)
// cuts the cones until the LP point meets them or the node closes
// (*lazy_ok: its last check accepted the point), and the node is classified
// (sos, indicators) into *state.  In direct mode (a worker's cut pool
// without a shared set) the lazy-constraint loop runs first (the tangents it
// finds stay in the thread's slot) and a node it leaves unfinished, its point
// still outside a cone, is judged by its QCP relaxation; when that decides
// nothing, the node's own cut loop puts the cuts straight into the node LP
// round by round (each round first checks its point by
// qc_check_candidate_cones and, when the check finds a point below the
// cutoff, offers it through offer; a null offer offers nothing), solving
// again from a fresh factorization (hidden parameter 1017 at 0) where a re-solve took no iteration or moved no integer column
// while 1017 was set.  Then the rows the LP gained in this call:
// with a worker's cut pool without a shared set, a node fractional before
// and after gets the LP back with its entry rows and warm start
// (cut_drop_added_rows), classified again, and the call returns
// QC_OA_NODE_RESTORED; else the gained cut rows whose slack is basic are
// purged and the LP solved again.  An unfinished node is finally solved once
// more with hidden parameter 1017 at 0 when 1017 was set and hidden parameter
// 2136 is at least 0; 1017 is put back on every way out.  *iterations grows
// by the re-solves' iterations.  0, QC_OA_NODE_RESTORED, 1001 or a callee's
// status.
int qc_oa_node(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
               MipCallbackData *callback, const char *ctype, const SosSetStore *sos, const IndicatorSet *indicators,
               double cutoff, int lp_state, int *state, int *switched, int *lazy_ok, int64_t *iterations,
               const QcOaCandidateOffer *offer);

// A hook for tests: when set, it is called each time qc_oa_node gives the
// node LP back as it came (before it returns QC_OA_NODE_RESTORED), on the
// thread that ran the node step.
using OaNodeRestoreHook = void (*)();
void qc_set_oa_node_restore_hook(OaNodeRestoreHook hook);

// A hook for tests: when set, the node step's cut loop of the direct mode
// calls it with 0 when it starts, with 1 when it solves the node LP once more
// from a fresh factorization after a re-solve that took no iteration, and
// with 2 when it does so after a round that moved no integer column, with 3
// when a round's check offers a point as an incumbent.
using OaNodeLoopHook = void (*)(int event);
void qc_set_oa_node_loop_hook(OaNodeLoopHook hook);

// 1 when the root loop found the LP outer approximation not to be trusted
// (the cone list's stop_flag); 0 otherwise or without a cone list.
int qc_mip_cones_stop_flag(const MipObject *mip);
