// classify: the judgement of a solved node LP.
//
// mip_classify_node_lp turns the node LP into a node state (below): the LP's
// status, the cutoff, the search's best bound and the fractional scan decide
// it, and one rule honours both flags that force a branching of an integral
// LP solution (the search record's forced-branch flag and its product-term
// violation flag).
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct SosSetStore;
struct IndicatorSet;

// Node states of the search.
constexpr int MIP_STATE_UNJUDGED = -1;
constexpr int MIP_STATE_INTEGRAL = 0;      // integral LP solution: a candidate incumbent
constexpr int MIP_STATE_INFEASIBLE = 1;    // LP infeasible: the node is closed
constexpr int MIP_STATE_CUTOFF = 2;        // objective limit, LP objective or best bound at the cutoff
constexpr int MIP_STATE_UNSOLVED = 3;      // LP neither optimal nor at its objective limit
constexpr int MIP_STATE_FRACTIONAL = 4;    // to be branched
constexpr int MIP_STATE_REFUSED = 5;       // integral candidate the incumbent acceptance did not take

// The LP solution status is infeasible (3).
bool mip_lp_status_infeasible(const vrnlp *lp);

// Classifies the node LP (the search record of holder holds its objective in
// lp_objective) against the cutoff; *outcome receives the node state, the
// search record the fractional scan.  0 or a scan status.
int mip_classify_node_lp(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, void *callback_data,
                         const char *ctype, double cutoff, const SosSetStore *sos, const IndicatorSet *indicators,
                         int *outcome);
