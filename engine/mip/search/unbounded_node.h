// unbounded_node: the verdict on an unbounded node relaxation that the special
// branching left with nothing to branch on (every SOS set satisfied by the
// bounds, every indicator column fixed with its active entry implied): the
// node's relaxation is then exact up to integrality, so an integral point of
// the node makes the MIP unbounded and a node without one is infeasible.
#pragma once

struct Environment;
struct MipObject;
struct MipSearchRecord;
struct vrnlp;

// branch_status is the special branching's answer: 118 (VRNMIP_UNBOUNDED)
// when its point (search->lp_x) is integral, else 0 with
// search->unbounded_test set.  The integral point, when it holds on lp, is
// offered to the incumbent (offer_problem is the problem the point maps back
// into) and *unbounded becomes 1.  Otherwise the node's integer points are
// sought by a sub-MIP of the node LP under its bounds with a zero objective:
// one found is offered and makes *unbounded 1 when it holds on lp; an
// infeasible sub-MIP makes *state 1 (the node closed); any other end sets
// search->node_unsettled (the node keeps its bound).  0, a time-limit status
// of the sub-MIP (108, 132), 1001, or a callee's status.
int mip_settle_unbounded_node(Environment *env, MipObject *mip, vrnlp *lp, vrnlp *offer_problem, vrnlp *node_lp,
                              MipSearchRecord *search, const char *ctype, int branch_status, int *unbounded,
                              int *state);
