// orbital: orbital branching.  When the search branches on an integer column
// of the problem's symmetry group at value x, the down child may bound the
// column's whole orbit (under the row exchanges that keep the node's bounds)
// by floor(x), 0 for a binary: any solution of the node with one of them above
// that has a symmetric image of the same objective in the up child.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct ChildBranch;

// For the down child ('D') of a binary or general integer column j among the
// node's branches: the other columns of j's
// orbit under the row exchanges whose rows agree on both bounds of node_lp
// (compared unscaled) at every position get the down child's upper bound of
// j (0 for a binary, floor(value) otherwise).  Not at symmetry level 5
// without SOS sets.  *fixed (may be null) the bound changes added.  0, 1001
// or 9012.
int sym_orbital_branching(Environment *env, vrnlp *lp, vrnlp *node_lp, ChildBranch *branches, int nbranches,
                          const char *ctype, int64_t *fixed);
