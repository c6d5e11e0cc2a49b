// cone_cut_step: the cones' step inside the root cut loop of a mixed-integer
// QCP whose node LP approximates the cones by tangent cuts: the root's QCP
// relaxation is solved, its solution offered as an incumbent, and the tangent
// cuts of the cones at it go into the root thread's cut slot, which the
// round installs with the other families' cuts.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;

// The step on node_lp (the root LP of problem; user_problem the problem the
// optimizer was handed).  *done 1 when the QCP relaxation ended optimal or
// infeasible; *accepted 1 when its solution became the incumbent; *cuts the
// tangent cuts put into slot 0 (only with separate).  Nothing happens without
// a node QCP or when the root loop set the cone list's stop flag.  0, 1001 or
// a failing call's status.
int qc_oa_root_cut_step(Environment *env, MipObject *mip, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp,
                        MipHolder *holder, const char *ctype, MipSearchRecord *rec, int separate, int *accepted,
                        int *done, int *cuts);
