// cone_scratch: the work arrays the cone separators (mip/structure/cone_cuts.h)
// keep in a MIP object from call to call.
//
// The separators run at every node's cut loop; their arrays are sized at the
// first call and grow only when a later call needs more, so that a search
// allocates for them a bounded number of times, not once per call.  A MIP
// object is worked on by one thread at a time (every search worker has its own
// copy, which starts without scratch), so the arrays need no lock.  Every block
// comes from the environment's allocator and goes back to it with the object.
#pragma once

#include <cstdint>

#include "qcp/qcp.h"

struct Environment;
struct MipObject;

struct ConeCutScratch {
  int64_t cut_capacity = 0;   // entries of cut_ind and cut_val
  int32_t *cut_ind = nullptr;
  double *cut_val = nullptr;
  int64_t flag_capacity = 0;  // entries of flags
  char *flags = nullptr;
  DisaggConeRowsBuffer rows;  // the disaggregated cones' rows, filled afresh by every call
};

// The MIP object's scratch, made empty at the first call; null (with *status
// 1001) when it cannot be had.
ConeCutScratch *mip_cone_cut_scratch(Environment *env, MipObject *mip, int *status);
// Makes the cut arrays hold at least n entries (kept when they do, their
// entries not kept when they grow); false when memory failed.
bool mip_cone_scratch_fit_cut(Environment *env, ConeCutScratch *s, int64_t n);
// The same for the flag array.
bool mip_cone_scratch_fit_flags(Environment *env, ConeCutScratch *s, int64_t n);
// Frees the arrays of s; s is empty afterwards.
void mip_clear_cone_cut_scratch(Environment *env, ConeCutScratch *s);
// Frees the MIP object's scratch, if any, and nulls its pointer.
void mip_free_cone_cut_scratch(Environment *env, MipObject *mip);
