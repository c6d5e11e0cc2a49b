// populate: populate, which fills the problem's solution pool with many
// integer-feasible solutions instead of one optimum.
//
// Populate runs the MIP optimizer at most twice: phase I is an ordinary
// optimization; phase II runs the search again with the pool's run record
// saying "phase II", where the incumbent no longer prunes, integral nodes are
// held and branched further, and only the pool's gap bound closes nodes.
// Populate decides which phase to run, carries the node and iteration limits
// across the two runs, keeps the run record of the pool's filter set, and
// restores every parameter it changes.  A phase II that ends complete gives
// status 129 (130 when a pool gap bounds the solutions).
#pragma once

struct Environment;
struct vrnlp;
struct Stopwatch;

// Body of VRNpopulate.
int mip_populate(Environment *env, vrnlp *lp);
// The optimizer front's entry of populate (one run level deeper).
int opt_populate_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// The MIP object of a run on the problem: a fresh one; in populate's phase II
// it starts from the incumbent of the runs before (the search tree of those
// runs is not kept, the incumbent is).
int mip_populate_prepare_mip_object(Environment *env, vrnlp *lp);
// Drops the search a limit left on the problem (and the presolved problem
// kept for it), so that the next run starts from a new root.
void mip_drop_kept_search(Environment *env, vrnlp *lp);
