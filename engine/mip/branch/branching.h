// branching: the branching of a node.
//
// The node state that mip_classify_node_lp gives a solved node LP
// (node/classify.h, included here for the states) decides the branching:
// mip_branch_node fills the child branches of an open node: variable selection
// for a fractional LP solution, the special branching of a node whose LP was
// not solved or whose integral candidate was refused, and the branching of an
// integral LP solution that must still be split.  A fractional node that must
// be branched and yields no child ends the search with 3019: two children
// without a change would repeat the node forever, and closing it would claim a
// bound that was never proved.  A node is closed only by a proof (infeasible,
// or bound at the cutoff); an unsolved or refused node with nothing to split
// stays open (the search record's resolved_point and node_unsettled say how).
#pragma once

#include <cstdint>

#include "mip/node/classify.h"


struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct ChildBranch;
struct SosSetStore;
struct IndicatorSet;
struct MipSearchRecord;
struct WorkCounter;

// Branches the node of state *outcome: *nchildren child branches in
// *children (grown as needed; *capacity its size), *variable_branched 1 when
// a column dichotomy was chosen.  depth is the node's depth, node_counter the
// thread's node counter.  A state 3 or 5 node left without a child stays in
// that state: closed (state 1) only when its refusal proved its integer
// values (refusal_proven) or a Benders master's rules settle it.  0, 3019 for
// a fractional node that must be branched and gives no child, -3018 (printed)
// for a branching value beyond the integer limit, or a callee's status.
int mip_branch_node(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                    const SosSetStore *sos, const IndicatorSet *indicators, int64_t depth, int64_t node_counter,
                    int *outcome, int *variable_branched, ChildBranch **children, int *capacity, int *nchildren,
                    int all_fixed);
// A hook for tests: when set, mip_branch_node calls it after every column
// dichotomy it chose from a fractional LP solution, with the sub-MIP depth of
// the branching environment, the column (an index of the searched problem),
// the kind of the first child ('U' up, 'D' down) and whether strong branching
// settled the choice (its direction then comes before the priority order's).
using BranchChoiceHook = void (*)(int sub_mip_depth, int column, char first_child, int strong_decided);
void mip_set_branch_choice_hook(BranchChoiceHook hook);

// The special branching of a node of state 3 or 5: re-solves the node LP
// from its basis (its optimal objective becomes the search record's, its
// point the record's x), splits a general-integer column or branches on a
// violated set.  *state becomes 1 only for a relaxation that was unbounded
// and is now infeasible.  With nothing to split: a refused node whose refusal
// proved its integer values (refusal_proven), or a Benders master's refused
// node, is left to its caller to close; a node whose LP the solve brought to
// an optimum at a new point sets resolved_point (the point is the node's best
// and is to be offered); a solve stopped at its iteration limit leaves the
// node to be taken up again; any other node sets node_unsettled (neither
// closed nor branched: its bound stays open).  0, or a callee's status.
int brn_special_branch(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                       const SosSetStore *sos, const IndicatorSet *indicators, int prior_status, int *state,
                       ChildBranch **children, int *capacity, int *nchildren);
// Two children of kind 'A' of an integral LP solution that must still be
// branched: the first fixes every open integer column the solution puts at a
// bound where it lies, the second carries the row that asks at least one of
// them to leave its value.  Without such a column the first open general
// integer is split at its value, else the first set the bounds do not satisfy
// at its first nonzero member.  3019 when there is nothing to branch on (two
// unchanged children would repeat the node forever).
// point, when given, is the node's LP solution to branch at (else the node
// LP's own is read).
int brn_branch_integral_node(Environment *env, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                             const SosSetStore *sos, ChildBranch **children, int *capacity, int *nchildren,
                             const double *point = nullptr);
// The bounds alone satisfy the set: type '1' with fewer than two members whose
// bounds are not both 0, type '2' with fewer than two or two adjacent ones; 1
// for any other type.
int brn_sos_satisfied_by_bounds(const vrnlp *lp, const SosSetStore *sos, int set, WorkCounter *counter);
// The first member position with |x| >= tol (else the first of the largest
// |x|), one less for the last position of a type '2' set.
int64_t brn_sos_first_nonzero(const SosSetStore *sos, int set, const double *x, WorkCounter *counter, double tol);
// Two children on the first violated set: at the LP solution with
// use_solution, else at the columns' upper bounds.  *nchildren 0 when none is
// violated.
int brn_branch_first_violated_sos(Environment *env, MipObject *mip, vrnlp *node_lp, MipSearchRecord *search,
                                  const char *ctype, const SosSetStore *sos, const IndicatorSet *indicators,
                                  int use_solution, ChildBranch **children, int *capacity, int *nchildren);

