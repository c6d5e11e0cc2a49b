// mipuctrl: the user-cut and lazy-constraint callbacks of the MIP parameter
// block, the rows a cut callback adds, and the node-solution query of a
// callback.
//
// What a callback sees: with VRN_PARAM_MIPCBREDLP at 1 (the default), or when
// no presolve happened, indices and values are those of the problem the search
// solves; at 0 they are those of the user's problem, and rows and points are
// mapped through the presolve maps.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct CutPool;
struct CutSet;
struct MipCallbackData;

// Cut kinds of the rows a callback adds.
constexpr int CALLBACK_CUT_FORCE = 15;    // VRN_USECUT_FORCE: a forced user cut or lazy constraint
constexpr int CALLBACK_CUT_PURGE = 26;    // VRN_USECUT_PURGE
constexpr int CALLBACK_CUT_FILTER = 27;   // VRN_USECUT_FILTER
constexpr int CALLBACK_CUT_LOCAL = 23;    // a local cut

// --- registration (the frame has checked the environment) --------------------
// Setters store the pair (a null function switches the callback off); 0.
int brn_set_lazy_callback(Environment *env, CallbackFn func, void *handle);
int brn_set_usercut_callback(Environment *env, CallbackFn func, void *handle);
// Getters check the environment again: on failure both outputs are null and
// its status returned.  Outputs may be null.
int brn_get_lazy_callback(Environment *env, CallbackFn *func, void **handle);
int brn_get_usercut_callback(Environment *env, CallbackFn *func, void **handle);

// --- rows from callbacks ------------------------------------------------------
// VRNcutcallbackadd: a global row into the thread's slot of the cut manager.
// 1003 (negative count, where-from outside 106/114/115/116, purgeability 2 from
// a lazy call or outside 0..2), 3003 (no search data), 1004 (null arrays),
// -1215 / -1201 (printed), 1006, 1121, 1001.
int brn_cb_add_cut(Environment *env, void *cbdata, int wherefrom, int nzcnt, double rhs, int sense,
                   const int *cutind, const double *cutval, int purgeable);
// VRNcutcallbackaddlocal: at the root a forced global cut; later a local cut of
// the node (the search record's local-cut set).  Statuses as above.
int brn_cb_add_local_cut(Environment *env, void *cbdata, int wherefrom, int nzcnt, double rhs, int sense,
                         const int *cutind, const double *cutval);
// The common row adder: checks the sense (-1215 printed) and the indices of the
// space seen (-1201 printed), crushes an original-space row into the solved
// problem (1121 when it cannot be), negates 'G' into 'L', and inserts the cut
// of the given kind into the pool's slot and/or the set.  Three work units per
// nonzero copied, one per negated coefficient.
int brn_add_callback_row(Environment *env, MipCallbackData *data, int nzcnt, int sense, const int *ind,
                         const double *val, double rhs, int kind, CutPool *pool, int slot, CutSet *set);

// --- queries ------------------------------------------------------------------
// VRNgetcallbacknodex: the node LP's x, or its unbounded direction when it is
// unbounded, for columns begin..end of the space seen.  1003 (node and
// delete-node where-from), 3003, 1004, 1200 (range, printed), 1217, 1006, 1001.
int brn_cb_node_x(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end);
