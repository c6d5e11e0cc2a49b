// outside: the MIP object of a problem whose tree search runs outside this
// engine's search (the distributed master runs its own over remote workers):
// the search's figures are published in the problem's MIP object, where the
// queries and the informational callback read them, and the informational
// callbacks are asked between the outside search's steps.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Publishes best_bound (minimization form, -1e75 none), the nodes processed,
// the MIP iterations and the open nodes in the problem's current MIP object;
// nothing when the problem has none.
void mip_publish_outside_progress(Environment *env, vrnlp *lp, double best_bound, int64_t nodes,
                                  int64_t iterations, int64_t nodes_left);

// The informational MIP callbacks (where-from 101) on the problem's current
// MIP object: the user's answer, nonzero asking to stop; 0 without an object
// or without an informational callback.
int mip_call_outside_info_callback(Environment *env, vrnlp *lp);
