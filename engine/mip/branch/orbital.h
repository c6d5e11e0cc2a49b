// orbital: orbital branching.  When the search branches on a binary column of
// the problem's symmetry group, the down child may set the column's whole
// orbit (under the row exchanges still valid at the node's bounds) to 0: any
// solution with one of them at 1 has a symmetric image in the up child.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct ChildBranch;

// For the down child ('D') of a binary column j among the node's branches: the
// other columns of j's orbit under the row exchanges valid at the node's
// bounds (node_lp's) get upper bound 0 in that child.  Only for a group of
// binary columns, and not at symmetry level 5 without SOS sets.  *fixed (may be null) the
// bound changes added.  0, 1001 or 9012.
int sym_orbital_branching(Environment *env, vrnlp *lp, vrnlp *node_lp, ChildBranch *branches, int nbranches,
                          const char *ctype, int64_t *fixed);
