// incumbent_sync: the incumbents of a MIP object carried between holders: the
// replay of the history into a presolved problem, and the synchronisation of a
// worker's holder with the master's (merge into the master, refresh from it),
// with the search's updates after a better record arrives.
#pragma once

struct Environment;
struct vrnlp;
struct IncumbentHolder;

// Offers the history's incumbents (oldest first) and the current one of lp's
// MIP object to the presolved problem.  0 or a status.
int mip_replay_incumbents(Environment *env, vrnlp *lp, vrnlp *presolved);
// The worker's new history entries and, when better, its record go to the
// master (counts added); the master's better record and its history come to
// the worker.
void mip_incumbent_merge_into(IncumbentHolder *worker, IncumbentHolder *master, Environment *env);
void mip_incumbent_refresh_from(IncumbentHolder *worker, IncumbentHolder *master, Environment *env);
