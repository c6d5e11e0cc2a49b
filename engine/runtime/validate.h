// validate: validation of an environment handle, of a problem's membership in
// it, and of a begin/end index range.  env_check returns its status without
// printing (the API frame reports it); util_check_begin_end prints its own
// messages.  The problem checks themselves are the problem's
// (env_check_problem, problem/model/predicates.h).
#pragma once

struct Environment;
struct vrnlp;

// 0 when env is a valid environment (not null, general parameter block present,
// self pointer equal to its address) and, when lp is given, lp belongs to the
// root of env's chain; 1002 invalid environment, 1806 problem of another root,
// 1804 while an informational callback runs somewhere on env's parent chain.
int env_check(Environment *env, const vrnlp *lp);

// True when lower <= begin and end < upper.  Otherwise prints message 1205
// (begin below lower) and/or 1206 (end above upper - 1) with the routine name
// on the error channel and returns false.
bool util_check_begin_end(Environment *env, const char *routine, long long begin, long long end,
                          long long lower, long long upper);
