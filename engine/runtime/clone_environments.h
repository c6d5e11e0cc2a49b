// clone_environments: clone environments of the parallel workers and of the concurrent
// LP optimizer.
//
// A clone is a child environment with a copy of the parent's parameter blocks,
// the callbacks kept, a mutex and four message channels of its own, its own work
// counter (starting at the parent's count), one thread, its random seed raised
// by its index and no share in the parent's log file.  Every clone but the first
// has the informational callback cleared and the child state (2).
#pragma once

struct Environment;

// Replaces the environment's clones by `count` new ones.  0; 1001 for a negative
// count or when memory runs out; the status of the child creation.  On failure
// every clone made so far is freed and clone_count is 0.  Charges count units,
// plus 3 per clone when all were created.
int brn_create_clones(Environment *env, int count);
// Frees every clone (closing its clone log) and carries the largest clone tick
// count into the parent, unless either counter is the default counter.  Nothing
// for an invalid environment.
void brn_free_clones(Environment *env);
// Opens the clone log "<VRN_PARAM_WORKDIR>/clone<index>.log" of a clone when the
// parent's VRN_PARAM_CLONELOG asks for one (1, or 0 while the parent has a log
// file) and makes it the clone's log file; with header nonzero it prints
// "\nLog for '<name>' Clone_<index> (V<version>) <time>\n" on the clone's log
// channel.  The file is appended to, created with mode 0600 when new; a final
// path component that is a symbolic link, or anything but a regular file, is
// never opened.  A log that cannot be opened is skipped silently (0); the
// status of msg_set_log_file otherwise.
int brn_open_clone_log(Environment *parent, Environment *clone, const char *problem_name, int index, int header);
// The environment a clone belongs to: its parent when it is one of its
// parent's clones (a worker of a parallel search, a concurrent LP optimizer),
// else null.
Environment *brn_clone_parent(const Environment *env);
