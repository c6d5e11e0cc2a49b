// cut_switch: the big-M test of the root, which switches the automatic cut
// families off on a model whose root LP is held up by big-M links.
//
// A model of binaries switching continuous columns through rows
//   x_j - M y <= 0   with |M| >= 1000 |1|,
// whose many fractional binaries sit at x_j / M, and whose continuous rows
// ask a fractional amount that a column's range exceeds a thousandfold, gives
// the separators little: every cut they find on such a point is a weak image
// of a big-M row.  The test reads the root LP once, before the first cut
// round, and proves the structure from the rows that hold the LP's point:
//   columns: the basic binaries nB and the basic continuous columns nC;
//   rows: t tight rows (equality, or a nonbasic slack); among those with
//   entries (e), the two-entry rows of a binary and a continuous column (p),
//   of which q have the binary's coefficient a thousand times the other's,
//   and the rows led by a continuous column (k, no integer entry);
// and, when 2 nB < t, 2 nB < nC, 9e < 10(k + p), 2e < 5q and 9p < 10q, one
// continuous row with a fractional right-hand side r and a column of a
// big-M row in it whose range times coefficient over r reaches 1000.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;

// The test on the root LP node_lp of the MIP problem `problem` (its senses and
// right-hand sides; the MIP object's column kinds, row view and root bounds),
// fractional the root's fractional count.  It runs only on the first pass, outside emphasis
// 3 (best bound), with cut passes not off and some cut family automatic, on a
// model with rows and without general integers, more than 500 fractional
// columns and more non-binary columns than twice as many.  On proof, every
// automatic family (cliques, covers, BQP, RLT, implied and local implied
// bounds, flow covers, MIR, flow paths, GUB covers, Gomory (when its passes
// are not asked for), zero-half, multi-commodity flow, lift-and-project) is
// switched off in the environment and the MIP object's cut switches are read
// again.  *proved (may be null): 1 when the families went off.  0 or an
// error status.
int mip_root_cut_switch_test(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, int fractional,
                             int *proved);
