// search_limits: the limits and gap tests that the search loops share.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;

// 1 when a node of bound x is still worth exploring, 0 when the gap is closed for x.
int mip_node_keep_test(Environment *env, MipObject *mip, double x);

// The limit check every search loop polls before a node: 0 to go on, -5 when
// the gap looked closed for the bound without its cap but not for the capped
// one (the caller goes on), or the stop status: 101/102/103 gap closed, 104
// solution limit, 105/106 node limit, 107/108 time, 131/132 deterministic
// time, 113/114 user abort, 111/112 tree memory, 203/204 the search's
// iteration budget.  callback_arg < 0: no informational callback.
// tree_memory: bytes of the tree the caller accounts for (0 at the root).
int mip_check_limits(Environment *env, vrnlp *lp, MipObject *mip, void *callback_data, int callback_arg,
                     double tree_memory);
