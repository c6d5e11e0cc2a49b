// mipheur: services every heuristic shares.  This build holds the cut adder
// of the heuristics; the solution tries and the termination test come with the
// heuristics themselves.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct CutPool;

// A cut a heuristic found: to_slot 0 puts it into the MIP object's first cut
// set (cut_set_1); otherwise it goes into slot `slot` of the cut manager, the
// slot is merged into the pool (the record's active position) and the new
// active cuts become rows of the node LP.  sense 'L' or 'G'; tag is the cut's
// rank; no coefficient-ratio limit.  The first nonzero status.
int heur_add_cut(Environment *env, MipObject *mip, vrnlp *node_lp, CutPool *pool, MipSearchRecord *search, int type,
                 double rhs, int nnz, int32_t *columns, double *values, char sense, int tag, int slot, int to_slot);
