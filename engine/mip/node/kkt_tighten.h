// kkt_tighten: bound tightening at the nodes of a nonconvex quadratic search
// through the first-order conditions of the continuous problem.
#pragma once

#include <cstdint>

struct Environment;
struct MipObject;
struct MipNode;
struct MipSearchRecord;
struct vrnlp;

// The node's bounds on the first columns of the "kkt" problem of the MIP
// object's quadratic record (a thread's own copy in search), tightened there
// by bound propagation, integer rounding and complementarity until nothing
// changes; a KKT LP without a solution makes the node infeasible
// (*infeasible 1), otherwise each column the tightened bounds fix at a node
// bound becomes a node-local cut of node_lp.  The KKT problem's bounds are
// restored.  Nothing without a KKT problem.  0, 1001 or a failing status.
int mip_kkt_node_tighten(Environment *env, vrnlp *node_lp, MipObject *mip, MipSearchRecord *search, const char *ctype,
                         int *infeasible, int install);

// The node LP's bounds on the continuous columns among the KKT problem's
// first columns, folded into one nonzero word; 0 without a KKT problem.
uint64_t mip_kkt_node_key(Environment *env, vrnlp *node_lp, const MipObject *mip, const char *ctype);

// The tightening at a node of the search, gated.  A node whose branching
// and propagation moved only integer columns since the last tightening on
// its path, where that tightening changed nothing (no cut, not
// infeasible), is left alone: the integer columns are parameters of the
// first-order conditions, their new bounds reach the other columns through
// the rows the node propagation has just used, and the complementarity
// that makes the tightening bite reads only the continuous columns, whose
// bounds are those the quiet call saw.  Otherwise mip_kkt_node_tighten, and
// the node records for its children whether that call changed nothing
// (node->kkt_quiet_key).  Its outputs and statuses.
int mip_kkt_gated_tighten(Environment *env, vrnlp *node_lp, MipObject *mip, MipSearchRecord *search,
                          const char *ctype, MipNode *node, int *infeasible);

// Tests: a hook that sees the node's bounds and the tightened bounds of its
// first count columns (infeasible 1 when the node was found infeasible)
// before they are restored, and a switch that turns the tightening off (0)
// or on (1).
using KktTightenHook = void (*)(const double *node_lower, const double *node_upper, const double *lower,
                                const double *upper, int count, int infeasible);
void mip_set_kkt_tighten_hook(KktTightenHook hook);
void mip_set_kkt_tighten_enabled(int on);
int mip_kkt_tighten_enabled();
