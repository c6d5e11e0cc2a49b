// mipswitch: moving a search thread's node LP from the node it represents to
// another node.
//
// The search record's current bound-change list says how the LP's bounds
// differ from the global (root) bounds.  A switch resets exactly those columns
// to their global bounds, unpacks the target node (its parent's final basis
// and pricing norms go into the LP's start, its bound changes into the current
// list), drops the entries that do not tighten the global bounds and applies
// the rest.  Work is linear in the two lists: nothing is reloaded and no
// column outside them is visited.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipNode;
struct IndicatorSet;
struct BoundChangeList;

// Moves lp to target (null: only undoes the current changes).  global_lower
// and global_upper are the global column bounds (unscaled); spare is a work
// list of the caller.  0, 1001, 1802 for a node whose packed data disagree
// with the layout, or a bound setter's status.
int mip_switch_lp_to_node(Environment *env, vrnlp *node_problem, MipObject *mip, vrnlp *lp, MipHolder *holder,
                          const char *ctype, const IndicatorSet *indicators, const double *global_lower,
                          const double *global_upper, MipNode *target, BoundChangeList *spare);
