// sep_mir_flow: the MIR and flow-cover separator by row aggregation (see
// sep_mir_flow.cpp for the method).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct CutPool;

// Separates MIR and flow-cover cuts from aggregations of the rows of the
// context's LP and adds them to the cut set of the manager's slot (none
// without a manager).  family: 1 flow covers, 2 MIR, 3 both, 0 the default
// kinds; max_calls: generator calls per start row (VRN_PARAM_AGGCUTLIM).
// *out_cuts / *out_nnz: what the driver added.  0, 1001, a stop status or a
// callee's status.
int cut_separate_mir_flow(Environment *env, vrnlp *problem, vrnlp *lp, MipSearchRecord *state, MipObject *mip,
                          SeparationContext *ctx, int max_cuts, int64_t max_nnz, int family, int max_calls,
                          CutPool *manager, int slot, int callback_context, int *out_cuts, int64_t *out_nnz);
