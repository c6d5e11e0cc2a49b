// components: independent components of a MIP and their separate solution.
//
// A component is a set of columns and rows that shares no matrix entry, SOS
// set or quadratic term with the rest.  mip_find_components labels them
// (breadth first from each unlabelled column in index order); the component
// solver fixes what dual arguments allow in every component but the largest,
// solves each remaining small one as a sub-MIP in a child environment, and
// fixes its columns at the sub-MIP's proven optimum.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct NodeLogHandle;

// Labels: labels[0..n-1] the columns, labels[n..n+m-1] the rows: -1 never
// reached, 0 a fixed (bounds within 1e-10) or excluded column, 1..K the
// components.  colcount and rowcount need n + 1 entries (K + 1 are used; entry
// 0 of colcount counts label 0).  *main: the first component with the most
// columns, -1 when K < 2.  With a MIP object that holds its row view, the view
// and the object's bounds are read; otherwise the problem's rows and bounds.
// 0 or 1001 (K is then 0).
int mip_find_components(Environment *env, vrnlp *lp, MipObject *mip, const char *excluded, int *K, int *main,
                        int *labels, int *colcount, int *rowcount);
// begin (K + 2 entries): begin[k] the first position of label k, begin[K+1]
// the total; list: the items of each label in input order (items labelled -1
// are left out).  0 or 1001.
int mip_group_by_component(Environment *env, int count, int K, const int *labels, const int *counts, int *begin,
                           int *list);

// Dual fixing inside one component (bounds of the MIP object; incumbent copy
// may be null; sos_flags may be null).  *fixed grows by the columns fixed;
// *whole is 1 when every column of the component is fixed.
int mip_fix_component_dual(Environment *env, vrnlp *lp, MipObject *mip, double *incumbent, int component,
                           const int *labels, const int *colcount, const int *rowcount, const int *colbegin,
                           const int *collist, const int *rowbegin, const int *rowlist, const char *sos_flags,
                           int *fixed, int *whole);

// The component solver (mode -1 nothing; 0 and 1 light; 2 and 3 more work).
// root_lp: the root relaxation when the search has one (bounds reloaded into
// it), or null.  With an incumbent inside the bounds, a component solution
// better than the incumbent's part is combined with the incumbent's other
// values, checked and offered to the MIP object's incumbent holder (with or
// without a root relaxation).  0, 1001, a failing service's status, a
// stop status, 101/103 when a component is infeasible (101 with an incumbent).
int mip_solve_components(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, vrnlp *root_lp,
                         NodeLogHandle *node_log, int mode, uint64_t work_base, int *unsolved);
