// mipclone: clone environments of the parallel workers and of the concurrent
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
