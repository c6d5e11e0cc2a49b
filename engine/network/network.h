// network: the network problem object.
#pragma once

struct Environment;
struct vrnnet;

// Frees the network's data, removes its entry (kind 4) from its environment's
// object list and nulls *net_p; no failure.
void net_free_network(Environment *env, vrnnet **net_p);

struct IoStream;
struct vrnlp;

// A new, empty network object named name; null with *status on failure.
vrnnet *net_create_network(Environment *env, int *status, const char *name);
// Reads a network file (NET text format or DIMACS) from the stream into net.
int net_read_network_stream(Environment *env, vrnnet *net, IoStream *stream);
// Replaces the problem's data by the LP form of the network.
int lp_copy_network_to_lp(Environment *env, vrnlp *lp, vrnnet *net);
