// mipnodecuts: the cut rounds at a fractional node of the search.
//
// A family runs at a node when its switch forces it (value above 1) or when
// the family gate lets it: the gate opens for family k when the thread's count
// of ended dives is a multiple of (failures_k / 10 + 1), failures_k counting
// the family's unsuccessful tries at earlier nodes, and only at the gating
// level the family asks for (level 1 once five nodes were processed with
// hidden parameter 2157 at least 0, level 2 with 2157 at least 2, level 3 with
// 2157 at least 3).  The families run one by one through the separation round
// over a context with the node LP's rows and the global bounds, so that every
// cut is globally valid; the new cuts go to the pool and into the node LP as
// rows, and the node LP is solved and classified again.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;
struct NodeLpFailure;

struct NodeCutArgs {
  vrnlp *user_problem;        // the problem handed to the MIP optimizer
  vrnlp *problem;             // the MIP problem the search runs on
  vrnlp *node_lp;             // the node's LP, solved
  MipObject *mip;
  MipHolder *holder;
  const char *ctype;
  int slot;                   // the thread's slot of the cut pool
  int worker;                 // the thread's number (the separators' per-thread value)
};

// The cut rounds of a node of state *state (nothing unless 4, fractional).
// rec->lp_objective, rec->lp_x and *state follow the last solve; *iterations
// grows by the re-solves' iterations; *installed: cut rows added.  0 or an
// error.
int mip_node_cut_rounds(Environment *env, const NodeCutArgs *args, MipSearchRecord *rec, NodeLpFailure *failure,
                        int full_rounds, int64_t *iterations, int *state, int *installed);

// The family gate: 1 when family k may run at this node.
int mip_gate_cut_family(const MipSearchRecord *rec, int k);
