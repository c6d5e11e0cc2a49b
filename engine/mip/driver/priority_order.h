// priority_order: branching priority orders generated from the model when the user
// gave none (VRN_PARAM_MIPORDTYPE): 1 by decreasing cost, 2 by increasing bound
// range, 3 by increasing cost per coefficient count.
#pragma once

struct Environment;
struct vrnlp;

// The order of the type as three new arrays of *count entries (directions all
// 0), owned by the caller; on failure all null and *count 0.  The status of
// lp_prepare_query, 1003 for another type, 1001.
int mip_generate_order(Environment *env, vrnlp *lp, int type, int *count, int **indices, int **priorities,
                       int **directions);
