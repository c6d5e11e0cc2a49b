// network: the network problem object (nodes with supplies, arcs with bounds
// and costs) and its conversion into the linear form of a problem.
#pragma once

struct Environment;
struct vrnlp;
struct vrnnet;

// A new, empty network object named name; null with *status on failure.
vrnnet *net_create_network(Environment *env, int *status, const char *name);
// Frees the network's data, removes its entry (kind 4) from its environment's
// object list and nulls *net_p; no failure.
void net_free_network(Environment *env, vrnnet **net_p);
// Replaces the problem's data by the LP form of the network.
int lp_copy_network_to_lp(Environment *env, vrnlp *lp, vrnnet *net);
