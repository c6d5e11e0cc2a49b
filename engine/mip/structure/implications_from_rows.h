// implications_from_rows: variable-bound implications read from the linear rows.
//
// When a binary of a row takes the value that uses up part of the row's slack,
// every non-binary column of the row is confined to a smaller range.  Each such
// consequence that removes more than a tenth of the column's range (any, for a
// two-entry row) is stored in the MIP object's own implication store as
// "binary at 0 or 1 implies an upper or lower bound on the column"; on the way
// the global bounds of the non-binary columns are tightened from the rows.
// Only a row's leading run of binaries (the row view lists binaries first) act
// as sources; the entries after it are the targets, except those the MIP
// object's types hold binary (an implied binary of a problem solved without
// presolve, continuous in the problem's own types): the clique table holds
// their literals, and a column is never both a literal and a target.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;

// 0, or the first nonzero status of an addition (1001).  Bounds tightened before
// a failure stay tightened.
int mip_implications_from_rows(Environment *env, vrnlp *lp, MipObject *mip);
