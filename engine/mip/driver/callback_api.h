// callback_api: the MIP callbacks of the parameter block (registration), the
// queries a callback makes about the node and the search, and the actions it
// takes: rows, branches and node handles.
//
// What a callback sees: with VRN_PARAM_MIPCBREDLP at 1 (the default), or when
// no presolve happened, indices and values are those of the problem the search
// solves; at 0 they are those of the user's problem, and rows, bounds and
// points are mapped through the presolve maps (an original problem that is not
// valid or holds no presolve data gives 1006).
//
// Every query first tests its where-from set (1003), then the callback data
// and the search parts it needs (3003), null outputs (1004) and ranges (1200,
// with the range message of the operation's public name).
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct CutPool;
struct CutSet;
struct MipCallbackData;
struct BoundChangeList;

// Cut kinds of the rows a callback adds.
constexpr int CALLBACK_CUT_FORCE = 15;    // VRN_USECUT_FORCE: a forced user cut or lazy constraint
constexpr int CALLBACK_CUT_PURGE = 26;    // VRN_USECUT_PURGE
constexpr int CALLBACK_CUT_FILTER = 27;   // VRN_USECUT_FILTER
constexpr int CALLBACK_CUT_LOCAL = 23;    // a local cut or a branching constraint

// --- registration (the frame has checked the environment) --------------------
// Setters store the pair (a null function switches the callback off); 0.
int brn_set_branch_callback(Environment *env, CallbackFn func, void *handle);
int brn_set_nosoln_callback(Environment *env, CallbackFn func, void *handle);
int brn_set_lazy_callback(Environment *env, CallbackFn func, void *handle);
int brn_set_usercut_callback(Environment *env, CallbackFn func, void *handle);
int brn_set_heuristic_callback(Environment *env, CallbackFn func, void *handle);
int brn_set_incumbent_callback(Environment *env, CallbackFn func, void *handle);
int brn_set_solve_callback(Environment *env, CallbackFn func, void *handle);
// Getters check the environment again: on failure both outputs are null and
// its status returned.  Outputs may be null.
int brn_get_branch_callback(Environment *env, CallbackFn *func, void **handle);
int brn_get_nosoln_callback(Environment *env, CallbackFn *func, void **handle);
int brn_get_lazy_callback(Environment *env, CallbackFn *func, void **handle);
int brn_get_usercut_callback(Environment *env, CallbackFn *func, void **handle);
int brn_get_heuristic_callback(Environment *env, CallbackFn *func, void **handle);
int brn_get_incumbent_callback(Environment *env, CallbackFn *func, void **handle);
int brn_get_solve_callback(Environment *env, CallbackFn *func, void **handle);
// Node callback.  family 0 (classic, int node index): the search calls the
// adapter, which passes the user function an int index; families 1 and 2 store
// the 64-bit function itself.  The getters return what their family set.
int brn_set_node_callback(Environment *env, CallbackFn func, void *handle, int family);
int brn_get_node_callback(Environment *env, CallbackFn *func, void **handle, int family);
// Delete-node callback, the same way.  A new function or handle first drops the
// MIP search data of every problem of the environment (their nodes carry
// handles of the old callback); while an optimization runs in the environment
// that is refused with 1006.
int brn_set_deletenode_callback(Environment *env, CallbackFn func, void *handle, int family);
int brn_get_deletenode_callback(Environment *env, CallbackFn *func, void **handle, int family);
// The classic adapters: record is the adapter record of the parameter block.
int brn_node_callback_adapter(Environment *env, void *cbdata, int wherefrom, void *record, int64_t *nodeindex,
                              int *useraction);
void brn_deletenode_callback_adapter(Environment *env, int wherefrom, void *record, int64_t seqnum, void *handle);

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

// --- branches from the branch callback ------------------------------------------
// VRNbranchcallbackbranchgeneral (and branchbds, branchconstraints): a user
// branch with bound changes and constraints; *seqnum its sequence number (-1
// when no record was taken).  3003, 1004, 1006 (a third branch), 1200, 1622,
// -1215 / -1201, 1121, 1001.
int brn_callback_branch_general(Environment *env, void *cbdata, int wherefrom, int varcnt, const int *varind,
                                const char *varlu, const double *varbd, int rcnt, int64_t nzcnt, const double *rhs,
                                const char *sense, const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                                double nodeest, void *userhandle, int64_t *seqnum);
// VRNbranchcallbackbranchasVIRNO: a user branch repeating the engine's child num.
int brn_cb_branch_as_default(Environment *env, void *cbdata, int wherefrom, int num, void *userhandle,
                             int64_t *seqnum);
// The bound entries of a user branch into its list, by column type of the
// space seen; 1200 for a column outside it (checked before its type is read),
// 1622 for a kind other than 'L', 'U', 'B'.
int brn_add_branch_bounds(Environment *env, MipCallbackData *data, int count, const int *indices, const char *kinds,
                          const double *bounds, BoundChangeList *list, CutSet *constraints);
// VRNgetcallbackbranchconstraints: the constraints of the engine's child k.
int brn_cb_get_branch_constraints(Environment *env, void *cbdata, int wherefrom, int k, int *count, int64_t *nzcnt,
                                  double *rhs, char *sense, int64_t *rmatbeg, int *rmatind, double *rmatval,
                                  int64_t space, int64_t *surplus);
// Constraint count of the engine's child k for the classic frame's buffers;
// -1 with *status set on failure.
int brn_callback_branch_constraint_count(Environment *env, void *cbdata, int wherefrom, int k, int *status);
// VRNcallbacksetuserhandle / VRNcallbacksetnodeuserhandle.
int brn_cb_set_user_handle(Environment *env, void *cbdata, int wherefrom, void *handle, void **old);
int brn_cb_set_node_user_handle(Environment *env, void *cbdata, int wherefrom, int64_t nodeindex, void *handle,
                                void **old);

// --- queries ------------------------------------------------------------------
// VRNgetcallbacknodex: the node LP's x, or its unbounded direction when it is
// unbounded, for columns begin..end of the space seen.  1003 (node and
// delete-node where-from), 3003, 1004, 1200 (range, printed), 1217, 1006, 1001.
int brn_cb_node_x(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end);
int brn_cb_node_lp(Environment *env, void *cbdata, int wherefrom, vrnlp **nodelp);
int brn_cb_lp(Environment *env, void *cbdata, int wherefrom, const vrnlp **lp);
int brn_cb_node_info(Environment *env, void *cbdata, int wherefrom, int64_t nodeindex, int which, void *result);
int brn_cb_seq_info(Environment *env, void *cbdata, int wherefrom, int64_t seqnum, int which, void *result);
int brn_cb_node_objval(Environment *env, void *cbdata, int wherefrom, double *objval);
int brn_cb_node_intfeas(Environment *env, void *cbdata, int wherefrom, int *feas, int begin, int end);
int brn_cb_node_lb(Environment *env, void *cbdata, int wherefrom, double *lb, int begin, int end);
int brn_cb_node_ub(Environment *env, void *cbdata, int wherefrom, double *ub, int begin, int end);
int brn_cb_global_lb(Environment *env, void *cbdata, int wherefrom, double *lb, int begin, int end);
int brn_cb_global_ub(Environment *env, void *cbdata, int wherefrom, double *ub, int begin, int end);
int brn_cb_ctype(Environment *env, void *cbdata, int wherefrom, char *xctype, int begin, int end);
int brn_cb_order(Environment *env, void *cbdata, int wherefrom, int *priority, int *direction, int begin, int end);
int brn_cb_pseudocosts(Environment *env, void *cbdata, int wherefrom, double *uppc, double *downpc, int begin,
                       int end);
int brn_cb_incumbent(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end);
int brn_cb_sos_info(Environment *env, void *cbdata, int wherefrom, int sosindex, int member, int which,
                    void *result);
int brn_cb_indicator_info(Environment *env, void *cbdata, int wherefrom, int iindex, int which, void *result);
int brn_cb_node_stat(Environment *env, void *cbdata, int wherefrom, int *nodestat);
// Whether an indicator with binary value v is active: activation value a > 0
// needs v within the integrality tolerance of 1, a < 0 within it of 0; a == 0
// never.
bool brn_indicator_is_active(double v, double activation, double epint);
