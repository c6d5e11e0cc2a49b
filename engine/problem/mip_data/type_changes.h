// type_changes: changes of the column types and of the problem type.
#pragma once

struct Environment;
struct vrnlp;

// Body of VRNchgctype: sets the letters of the listed columns (columns still in
// the change cache included).  A column leaving 'S' or 'N' for 'B', 'C' or 'I'
// gets the lower bound 0.  With the data check on: indices in range (1201),
// letters among B, C, I, N, S (-3021).
int mip_change_ctypes(Environment *env, vrnlp *lp, int count, const int *indices, const char *ctypes);
// Body of VRNcopyctype: replaces the letters of all structural columns; bounds
// stay as they are.
int mip_copy_ctypes(Environment *env, vrnlp *lp, const char *ctypes);
// Body of VRNchgprobtype: changes the problem type by adding or dropping data
// (1022 for an unknown type; 1024, 1029 for fixing a problem of another kind).
// Fixing values (or null: the incumbent's) serve the fixed types.
int mip_change_problem_type(Environment *env, vrnlp *lp, int type, const double *values);
// Body of VRNchgprobtypesolnpool: a fixed type (3 or 8) at the solution of the
// pool with that index (-1 the incumbent).
int mip_change_problem_type_pool(Environment *env, vrnlp *lp, int type, int index);
// Builds the fixed problem beside a mixed-integer problem and sets its type.
int mip_build_fixed_problem(Environment *env, vrnlp *lp, const double *values);
