// search_limits: the limits and gap tests that the search loops share.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;

// 1 when a node of bound x is still worth exploring, 0 when the gap is closed for x.
int mip_node_keep_test(Environment *env, MipObject *mip, double x);

// The limit check every search loop polls before a node, but for the tree's
// memory, which mip_check_limits (tree/node_store.h) tests after it: 0 to go
// on, -5 when the gap looked closed for the bound without its cap but not for
// the capped one (the caller goes on), or the stop status: 101/102/103 gap
// closed, 104 solution limit, 105/106 node limit, 107/108 time, 131/132
// deterministic time, 113/114 user abort, 203/204 the search's iteration
// budget.  The where-from 101 callbacks are run by the callers, whose areas
// hold them (the root cut loop, the tree), just before this check; the callback
// arguments are not read here.  *had_incumbent (may
// be null) receives 1 when an incumbent existed as the check began, else 0.
int mip_check_search_limits(Environment *env, vrnlp *lp, MipObject *mip, void *callback_data, int callback_arg,
                            int *had_incumbent);
