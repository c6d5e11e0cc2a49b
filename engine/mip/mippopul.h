// mippopul: populate, which fills the problem's solution pool with many
// integer-feasible solutions instead of one optimum.
//
// Populate runs the MIP optimizer at most twice: phase I is an ordinary
// optimization; phase II runs the optimizer again with the pool's run record
// saying "phase II", where the optimizer enumerates solutions instead of
// searching for a better one (mip_populate_enumerate).  Populate decides which
// phase to run, carries the node and iteration limits across the two runs,
// keeps the run record of the pool's filter set, and restores every parameter
// it changes.
#pragma once

struct Environment;
struct vrnlp;
struct Stopwatch;

// Body of VRNpopulate.
int mip_populate(Environment *env, vrnlp *lp);
// The optimizer front's entry of populate (one run level deeper).
int opt_populate_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// The optimizer's run in phase II: every solution whose objective lies within
// the pool's gaps of the best one is found and offered to the problem's MIP
// object (and so to its working pool).  Each solution found is excluded from
// the next search by a row over the binary columns, so solutions that differ
// only in general-integer columns are not all enumerated.  The problem's MIP
// status: 129 when the enumeration is complete (103 without any solution), 128
// when the populate limit stops it, or the status of a limit of the run.
int mip_populate_enumerate(Environment *env, vrnlp *lp);
